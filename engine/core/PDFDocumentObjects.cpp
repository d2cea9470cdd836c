// Parsing one indirect object of a whole-file document: its text (a slice of the file, or a piece
// of a decoded object stream), its header check, the stream body with the /Length repair, and the
// decryption on first access.
#include <algorithm>
#include <charconv>

#include "engine/core/PDFDocument.h"

namespace {

bool IsWhite(char C) { return C == '\0' || C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' '; }
bool IsNumberChar(char C) { return (C >= '0' && C <= '9') || C == '.'; }

// Decimal value of a run of "0123456789."; 0 when it is not a plain integer.
int64_t RunValue(std::string_view Run) {
  if (Run.empty() || Run.size() > 10) return 0;
  int64_t v = 0;
  for (char c : Run) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Counts a nested parse (an object parsed while another one is being parsed) for its lifetime.
class TDepthGuard {
 public:
  explicit TDepthGuard(int32_t& Depth) : Depth_(Depth) { ++Depth_; }
  ~TDepthGuard() { --Depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& Depth_;
};

std::string HeaderText(int32_t Number, int32_t Generation) {
  return std::to_string(Number) + " " + std::to_string(Generation) + " obj\r";
}

}  // namespace

// ---- TPDFIndObj ----------------------------------------------------------------------------------

TPDFObject* TPDFIndObj::GetParsed() {
  if (!Parsed) {
    // A chain of objects that each need another one to be parsed (a /Length in the next object,
    // a container inside another container) ends here; the object stays unparsed for later.
    if (Document->ParseDepth_ >= TPDFDocument::MaxParseDepth) return nullptr;
    TDepthGuard guard(Document->ParseDepth_);
    Document->ParseIndObj(*this);
  }
  // ParsedValue is nullptr while the object is being parsed (a /Length that names its own object).
  if (ParsedValue) Document->DecryptOnce(*this);
  return ParsedValue;
}

// ---- Decryption ----------------------------------------------------------------------------------

void TPDFDocument::DecryptOnce(TPDFIndObj& Obj) {
  if (Obj.CryptDone || !Obj.ParsedValue || !Security || InSecurityQuery_) return;
  // The handler may read the encryption dictionary through this document while it answers.
  InSecurityQuery_ = true;
  const bool decrypt = IsStandardEncrypted() && PasswordAccepted();
  InSecurityQuery_ = false;
  if (!decrypt) return;
  Obj.CryptDone = true;
  const std::string key = ComputeObjectKey(Obj.Number, Obj.Generation);
  if (!key.empty()) DecryptObjectTree(key, Obj.ParsedValue);
}

// ---- Object text ---------------------------------------------------------------------------------

std::string_view TPDFDocument::ObjectText(TPDFIndObj& Obj, std::string& Storage) {
  if (Obj.Compressed) {
    Storage = CompressedObjectText(Obj);
    return Storage;
  }
  const int64_t size = FileSize();
  if (Obj.SourceOffset <= 0 || Obj.SourceOffset >= size) return {};
  const int64_t len = std::clamp<int64_t>(Obj.SourceLength, 0, size - Obj.SourceOffset);
  return std::string_view(FileBytes).substr(static_cast<size_t>(Obj.SourceOffset), static_cast<size_t>(len));
}

std::string TPDFDocument::CompressedObjectText(TPDFIndObj& Obj) {
  std::string fallback = std::to_string(Obj.Number) + " " + std::to_string(Obj.Generation) + " obj\rnull\rendobj";
  TPDFIndObj* container = GetIndObj(Obj.StreamNumber);
  if (!container) return fallback;
  // Any stream named as container is read as one (a wrong /Type is a common damage); the check
  // of the object number in its offset list below keeps other streams from giving objects.
  auto* stream = PDFCast<TPDFStream>(container->GetParsed());
  if (!stream) return fallback;

  std::shared_ptr<TPDFObjectStream> holder = stream->Linked;
  if (!holder) {
    holder = std::make_shared<TPDFObjectStream>();
    holder->FirstOffset = stream->Dictionary->GetInteger("First", 0);
    holder->ObjectCount = stream->Dictionary->GetInteger("N", 0);
    holder->Data = stream->GetDecodedData();
    const size_t first = static_cast<size_t>(std::clamp<int64_t>(holder->FirstOffset, 0, static_cast<int64_t>(holder->Data.size())));
    std::string list = "[ ";
    list.append(holder->Data, 0, first);
    list += " ]";
    holder->Offsets = PDFCast<TPDFArray>(Pool.ParseObject(list));
    stream->Linked = holder;
    ObjectStreams.push_back(holder);
  }

  const TPDFArray* offsets = holder->Offsets;
  const int64_t n = holder->ObjectCount;
  if (!offsets || holder->FirstOffset <= 0 || n <= 0) return fallback;
  int64_t k = Obj.StreamIndex;
  auto numberAt = [&](int64_t K) { return PDFCast<TPDFNumeric>(offsets->GetItem(static_cast<int32_t>(2 * K))); };
  auto* number = k >= 0 && k < n && offsets->GetCount() >= 2 * n ? numberAt(k) : nullptr;
  if (!number || number->GetValue() != static_cast<double>(Obj.Number)) {
    // An index that does not name the object (a damaged table): the object is looked up by its
    // number among the pairs of the stream.
    if (!holder->NumbersIndexed) {
      holder->NumbersIndexed = true;
      const int64_t pairs = std::min<int64_t>(n, offsets->GetCount() / 2);
      for (int64_t j = 0; j < pairs; ++j)
        if (auto* num = numberAt(j); num && num->GetValue() >= 1 && num->GetValue() <= MaxFileObjectNumber)
          holder->PositionOfNumber.emplace(static_cast<int32_t>(num->GetValue()), static_cast<int32_t>(j));
    }
    auto it = holder->PositionOfNumber.find(Obj.Number);
    if (it == holder->PositionOfNumber.end()) return fallback;
    k = it->second;
  }
  auto* offset = PDFCast<TPDFNumeric>(offsets->GetItem(static_cast<int32_t>(2 * k + 1)));
  if (!offset) return fallback;
  const int64_t dataSize = static_cast<int64_t>(holder->Data.size());
  const int64_t o = offset->GetInteger();
  int64_t e = dataSize;
  if (k < n - 1) {
    if (auto* next = PDFCast<TPDFNumeric>(offsets->GetItem(static_cast<int32_t>(2 * k + 3)))) e = next->GetInteger();
  }
  // Cut to the data: a start or end outside it gives less text, never a read past it.
  const int64_t from = std::clamp<int64_t>(int64_t{holder->FirstOffset} + o, 0, dataSize);
  const int64_t count = std::clamp<int64_t>(e - o, 0, dataSize - from);
  std::string text = HeaderText(Obj.Number, Obj.Generation);
  text.append(holder->Data, static_cast<size_t>(from), static_cast<size_t>(count));
  return text;
}

// ---- Parsing -------------------------------------------------------------------------------------

void TPDFDocument::ParseIndObj(TPDFIndObj& Obj) {
  Obj.Parsed = true;  // first: an object that needs itself while parsing finds no value
  std::string storage;
  const std::string_view text = ObjectText(Obj, storage);
  if (Obj.Compressed) Obj.CryptDone = true;  // its container was decrypted as a whole

  // Header: number, generation, keyword. The last character of the text never belongs to a run.
  const size_t len = text.size();
  size_t i = 0;
  auto run = [&]() {
    while (i + 1 < len && !IsNumberChar(text[i])) ++i;
    const size_t b = i;
    while (i + 1 < len && IsNumberChar(text[i])) ++i;
    return text.substr(b, i - b);
  };
  const int64_t number = RunValue(run());
  const int64_t generation = RunValue(run());
  while (i < len && IsWhite(text[i])) ++i;
  std::string_view keyword;
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("obj(") || rest.starts_with("obj<<") || rest.starts_with("obj[") || rest.starts_with("obj/")) {
    keyword = rest.substr(0, 3);
    i += 3;
  } else {
    size_t e = i;
    while (e < len && !IsWhite(text[e])) ++e;
    keyword = text.substr(i, e - i);
    i = e;
  }
  while (i < len && IsWhite(text[i])) ++i;

  TPDFObject* value = nullptr;
  if (number == Obj.Number && generation == Obj.Generation && keyword == "obj") {
    const std::string_view body = text.substr(i);
    size_t consumed = 0;
    value = Pool.ParseObjectEx(body, consumed);
    int64_t start = 0, length = 0;
    if (auto* dict = PDFCast<TPDFDictionary>(value);
        dict && FindStreamBody(body, static_cast<int64_t>(consumed), dict, start, length)) {
      TPDFStream* stream = Pool.NewStreamWithDictionary(std::string(), dict);
      stream->SetRawData(StreamBytes(body.substr(static_cast<size_t>(start), static_cast<size_t>(length))));
      value = stream;
    }
  } else {
    value = Pool.NewNull();
  }
  value->SetIndirect(static_cast<int32_t>(number), static_cast<int32_t>(generation));
  Obj.ParsedValue = value;
}

std::string TPDFDocument::StreamBytes(std::string_view Body) const {
  // A large body read from the file is copied through the source, which lets the system take
  // back the file's pages as they are copied: the data is then in memory once.
  constexpr size_t kLargeBody = size_t{1} << 20;
  const std::string_view all = Source ? Source->View() : std::string_view();
  const auto from = reinterpret_cast<uintptr_t>(Body.data()), base = reinterpret_cast<uintptr_t>(all.data());
  if (Body.size() < kLargeBody || Body.size() > all.size() || from < base || from - base > all.size() - Body.size())
    return std::string(Body);
  std::string bytes;
  Source->CopyOut(static_cast<size_t>(from - base), Body.size(), bytes);
  return bytes;
}

bool TPDFDocument::FindStreamBody(std::string_view Text, int64_t ValueEnd, TPDFDictionary* Dict, int64_t& BodyStart,
                                  int64_t& BodyLength) {
  const int64_t len = static_cast<int64_t>(Text.size());
  // 1. The "stream" keyword after the dictionary, before any "endobj" (the text may run on into
  //    objects the table does not list).
  if (len - ValueEnd <= 12) return false;
  const size_t kw = Text.find("stream", static_cast<size_t>(ValueEnd));
  if (kw == std::string_view::npos) return false;
  // (Only the text before the keyword is searched: a long stream body is not scanned here.)
  if (Text.substr(0, kw).find("endobj", static_cast<size_t>(ValueEnd)) != std::string_view::npos) return false;
  // 2. Blanks, then one line end. Data that follows the keyword on its own line is taken from
  //    there (a missing line end is a common damage).
  int64_t d = static_cast<int64_t>(kw) + 6;
  while (d < len && (Text[d] == '\0' || Text[d] == '\t' || Text[d] == '\f' || Text[d] == ' ')) ++d;
  if (d < len && Text[d] == '\r') {
    ++d;
    if (d < len && Text[d] == '\n') ++d;
  } else if (d < len && Text[d] == '\n') {
    ++d;
  }
  BodyStart = d;
  // 3. /Length, direct or in another object. Without a usable length (missing, not a number, an
  //    object that is missing or names itself) the data runs up to "endstream".
  TPDFObject* lengthObj = Dict->GetValue("Length", false);
  if (auto* ref = PDFCast<TPDFIndRef>(lengthObj)) {
    TPDFIndObj* target = GetIndObj(ref->ObjectNumber);
    lengthObj = target ? target->GetParsed() : nullptr;
  }
  auto* lengthNum = PDFCast<TPDFNumeric>(lengthObj);
  if (!lengthNum) {
    const size_t end = Text.find("endstream", static_cast<size_t>(d));
    if (end == std::string_view::npos) return false;
    BodyLength = static_cast<int64_t>(end) - d;
    return true;
  }
  int64_t l = std::max<int64_t>(0, lengthNum->GetInteger());
  // 4. A length past the end of the text ends at an "endstream" near the end.
  int64_t c;
  if (l > len - d) {
    int64_t found = -1;
    for (int64_t p = len - 1; p >= std::max<int64_t>(0, len - 20); --p) {
      if (Text.substr(static_cast<size_t>(p)).starts_with("endstream")) {
        found = p;
        break;
      }
    }
    if (found >= d) {
      l = found - d;
      c = found;
    } else {
      c = len - 21;
    }
  } else {
    c = d + l;
  }
  if (c < d) return false;
  // 5. "endstream" right after the data (one blank or line end allowed), or K bytes later.
  if (c < len && (Text[c] == '\0' || Text[c] == '\t' || Text[c] == '\f' || Text[c] == ' ')) ++c;
  if (c < len && Text[c] == 'n') --c;
  if (c < len && Text[c] == '\r') ++c;
  if (c < len && Text[c] == '\n') ++c;
  const int64_t from = c;
  const size_t end = Text.find("endstream", static_cast<size_t>(from));
  if (end == std::string_view::npos) {
    // No keyword at all (a damaged one): a length that fits the text is taken as it is.
    if (l > len - d) return false;
    BodyLength = l;
    return true;
  }
  // Found at once: the body is L bytes (never past the keyword). Found further on: the data runs
  // up to the keyword, the line end before it included.
  const int64_t upToKeyword = static_cast<int64_t>(end) - d;
  BodyLength = static_cast<int64_t>(end) == from ? std::min(l, upToKeyword) : upToKeyword;
  return true;
}
