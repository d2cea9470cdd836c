// The direct-access reader: header, cross-reference chain, object text, object streams, stream
// data, the object cache and the preparation of the trailer for an update.
#include "engine/core/SmartPDFReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFXRefReader.h"
#include "platform/Random.h"

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsBlankNoEol(char C) { return C == '\0' || C == '\t' || C == '\f' || C == ' '; }

// Decimal integer of a run of digits (at most 18 of them count); -1 for an empty or non-digit run.
int64_t DigitsValue(std::string_view Text) {
  if (Text.empty()) return -1;
  int64_t v = 0;
  int used = 0;
  for (char c : Text) {
    if (!IsDigit(c)) return -1;
    if (used < 18) v = v * 10 + (c - '0');
    ++used;
  }
  return v;
}

// Integer of a fixed-width field of an entry ("0000012345"), 0 when not numeric.
int64_t FieldValue(std::string_view Text) {
  const std::string t = TrimStr(Text);
  const int64_t v = DigitsValue(t);
  return v < 0 ? 0 : v;
}

// The value of a number (or 0) rounded to an integer, clamped to the 64-bit range.
int64_t NumberOf(const TPDFObject* Obj, int64_t Default = 0) {
  const auto* n = PDFCast<TPDFNumeric>(Obj);
  return n ? n->GetInteger() : Default;
}

class TCounter {
 public:
  explicit TCounter(int32_t& Value) : Value_(Value) { ++Value_; }
  ~TCounter() { --Value_; }
  TCounter(const TCounter&) = delete;
  TCounter& operator=(const TCounter&) = delete;

 private:
  int32_t& Value_;
};

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

TSmartPDFReader::TSmartPDFReader(plat::TStream& Stream) : Stream_(Stream) {
  FileSize_ = std::max<int64_t>(0, Stream_.GetSize());
  // An object number needs at least a few bytes of file (a table entry or a stream row); numbers
  // beyond what the file can hold are ignored, so a tiny hostile file cannot claim a huge table.
  NumberCap_ = std::min<int64_t>(MaxObjectNumber, std::max<int64_t>(FileSize_ * 8, int64_t{1} << 20));
  Pool_.OnLookup = [this](TPDFIndRef*, int32_t Number, int32_t) { return GetObject(Number); };
  ReadHeader();
  if (Version_.empty()) {
    State_ = StateNoHeader;
    return;
  }
  ReadXRefChain();
  Trailer_ = Trailers_.empty() ? nullptr : Trailers_.front();
  // Bytes before the header: the offsets may count from the "%PDF-". When the catalog cannot be
  // read as the offsets stand, they are taken from the header; that reading stays when it works.
  if (HeaderPos_ > 0 && !(State_ == StateUsable && TrailerDictionary("Root"))) {
    auto readFrom = [&](int64_t Base) {
      Base_ = Base;
      FileSize_ = std::max<int64_t>(0, Stream_.GetSize()) - Base;
      Table_.clear();
      Offsets_ = TSortedNumberList();
      Trailers_.clear();
      DropCaches();
      XRefStreamFlag_ = 0;
      ReadXRefChain();
      Trailer_ = Trailers_.empty() ? nullptr : Trailers_.front();
    };
    readFrom(HeaderPos_);
    if (!(State_ == StateUsable && TrailerDictionary("Root"))) readFrom(0);
  }
  Encrypted_ = Trailer_ && Trailer_->GetValue("Encrypt", false) != nullptr;
}

std::string TSmartPDFReader::ReadAt(int64_t Offset, int64_t Count) {
  if (Offset < 0) {
    Count += Offset;
    Offset = 0;
  }
  if (Offset >= FileSize_ || Count <= 0) return {};
  Count = std::min(Count, FileSize_ - Offset);
  std::string out(static_cast<size_t>(Count), '\0');
  if (Stream_.Seek(Offset + Base_, plat::soBeginning) != Offset + Base_) return {};
  int64_t got = 0;
  while (got < Count) {
    const int64_t n = Stream_.Read(out.data() + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  out.resize(static_cast<size_t>(got));
  return out;
}

// ---- Header ------------------------------------------------------------------------------------

void TSmartPDFReader::ReadHeader() {
  const std::string head = ReadAt(0, 1024);
  auto versionAfter = [&](size_t Pos) {
    const std::string ten = head.substr(std::min(Pos, head.size()), 10);
    size_t e = 0;
    while (e < ten.size() && (IsDigit(ten[e]) || ten[e] == '.')) ++e;
    const std::string run = ten.substr(0, e);
    return !run.empty() && IsNumericString(run) && run != "." ? run : std::string();
  };
  const size_t pdf = head.find("%PDF-");
  if (pdf != std::string::npos) {
    Version_ = versionAfter(pdf + 5);
    HeaderPos_ = static_cast<int64_t>(pdf);
  }
  const size_t ps = head.find("%!PS-Adobe-");
  if (ps != std::string::npos) {
    const std::string twenty = head.substr(ps + 11, 20);
    const size_t p = twenty.find("PDF-");
    if (p != std::string::npos) {
      const std::string v = versionAfter(ps + 11 + p + 4);
      if (!v.empty()) Version_ = v;
    }
  }
}

// ---- Cross-reference chain ---------------------------------------------------------------------

void TSmartPDFReader::ReadXRefChain() {
  int64_t start = 0;
  try {
    TPDFXRefReader finder(Stream_);
    start = finder.FindStartXRef();
  } catch (...) {
    start = 0;
  }
  StartXRef_ = start;
  if (start < 1) {
    State_ = StateBadXRef;
    return;
  }
  bool ok = true;
  std::unordered_set<int64_t> visited;
  int64_t offset = start;
  for (int32_t sections = 0; offset >= 1; ++sections) {
    // A /Prev that returns to a section already read, or a chain longer than any real file has,
    // ends the chain there.
    if (sections >= MaxSections || !visited.insert(offset).second) break;
    int64_t prev = 0;
    if (!ReadXRefSection(offset, prev, false)) {
      ok = false;
      break;
    }
    offset = prev;
  }
  State_ = ok && !Trailers_.empty() ? StateUsable : StateBadXRef;
  RepairNumberingShift();
  Offsets_.Sort();
}

void TSmartPDFReader::RepairNumberingShift() {
  if (Table_.size() < 3) return;
  const TSmartPDFXRefEntry& e0 = Table_[0];
  const TSmartPDFXRefEntry& e1 = Table_[1];
  if (!(e0.Field2 == 0 && e0.Field3 == 0 && e1.Field2 == 0 && e1.Field3 == 65535)) return;
  if (ReadAt(Table_[2].Field2, 7) != "1 0 obj") return;
  Table_.erase(Table_.begin());
  for (auto& e : Table_) e.Number -= 1;
  // Entries that were not set stay unset (their number no longer matches either way).
}

void TSmartPDFReader::SetEntry(int64_t Number, char Type, int64_t Field2, int64_t Field3) {
  if (Number < 0 || Number > NumberCap_) return;
  const size_t n = static_cast<size_t>(Number);
  if (Table_.size() <= n) Table_.resize(n + 1);
  TSmartPDFXRefEntry& e = Table_[n];
  if (e.Number == static_cast<int32_t>(Number)) return;  // set by a newer section
  e.Number = static_cast<int32_t>(Number);
  e.Type = Type;
  e.Field2 = Field2;
  e.Field3 = static_cast<int32_t>(std::clamp<int64_t>(Field3, INT32_MIN, INT32_MAX));
  if (Type == 'n') Offsets_.Add(Field2);
}

bool TSmartPDFReader::ReadXRefSection(int64_t Offset, int64_t& Prev, bool EntriesOnly) {
  Prev = 0;
  Offsets_.Add(Offset);
  const int64_t winStart = std::max<int64_t>(0, Offset - 10);
  std::string win = ReadAt(winStart, 30);
  size_t x = win.find("xref");
  const size_t tx = win.find("txref");
  const size_t dict = win.find("<<");
  // The "xref" of a preceding "startxref" is not the table: search behind it.
  if (tx != std::string::npos && x != std::string::npos && tx < x && dict == std::string::npos)
    x = win.find("xref", tx + 5);
  const bool table = (x != std::string::npos && (dict == std::string::npos || dict > x)) ||
                     win.find("xref\n0 0") != std::string::npos;
  if (table && !EntriesOnly) {
    size_t at = x != std::string::npos ? x : win.find("xref\n0 0");
    int64_t xrefStm = 0;
    if (!ReadXRefTable(winStart + static_cast<int64_t>(at) + 4, Prev, xrefStm)) return false;
    if (xrefStm > 0 && xrefStm != Offset) {
      // A hybrid file: the objects listed only in the cross-reference stream. The table's entries
      // were stored first and win.
      int64_t ignored = 0;
      ReadXRefSection(xrefStm, ignored, true);
    }
    return true;
  }
  if (dict != std::string::npos) return ReadXRefStream(winStart + static_cast<int64_t>(dict), Prev, EntriesOnly);
  // An offset that falls into the blanks before a cross-reference stream object ("N G obj <<"
  // after white space only, as linearized files padded later have it).
  const std::string ahead = ReadAt(Offset, 1024);
  size_t i = 0;
  while (i < ahead.size() && (ahead[i] == ' ' || ahead[i] == '\r' || ahead[i] == '\n' || ahead[i] == '\t' ||
                              ahead[i] == '\0' || ahead[i] == '\f'))
    ++i;
  if (i < ahead.size() && IsDigit(ahead[i])) {
    const size_t obj = ahead.find("obj", i);
    const size_t open = ahead.find("<<", i);
    if (obj != std::string::npos && open != std::string::npos && obj < open && obj - i < 24)
      return ReadXRefStream(Offset + static_cast<int64_t>(open), Prev, EntriesOnly);
  }
  return false;
}

bool TSmartPDFReader::ReadSubsectionHeader(int64_t& Position, int64_t& Start, int64_t& Count) {
  const std::string t = ReadAt(Position, 20);
  if (t.substr(0, 3).find('%') != std::string::npos || t.find("trailer") != std::string::npos) return false;
  size_t i = 0;
  while (i < t.size() && !IsDigit(t[i])) ++i;
  size_t b = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  Start = DigitsValue(std::string_view(t).substr(b, i - b));
  while (i < t.size() && !IsDigit(t[i])) ++i;
  b = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  Count = DigitsValue(std::string_view(t).substr(b, i - b));
  if (Start < 0 || Count < 0) {
    Start = -1;
    Count = 0;
    return false;
  }
  if (i >= t.size() || (t[i] != '\n' && t[i] != '\r' && t[i] != ' ')) return false;
  while (i < t.size() && !IsDigit(t[i]) && t[i] != '-') ++i;
  Position += static_cast<int64_t>(i);
  return Start >= 0 && Count > 0;
}

int64_t TSmartPDFReader::SkipLine(int64_t Position) {
  // Up to the line end, then past every line end and blank after it.
  for (;;) {
    const std::string buf = ReadAt(Position, 65536);
    if (buf.empty()) return Position;
    const size_t end = buf.find_first_of("\r\n");
    if (end == std::string::npos) {
      Position += static_cast<int64_t>(buf.size());
      continue;
    }
    size_t q = end;
    while (q < buf.size() && (buf[q] == '\r' || buf[q] == '\n' || buf[q] == ' ' || buf[q] == '\t')) ++q;
    return Position + static_cast<int64_t>(q);
  }
}

bool TSmartPDFReader::ReadXRefTable(int64_t Position, int64_t& Prev, int64_t& XRefStm) {
  int64_t pos = Position;
  while (true) {
    int64_t start = 0, count = 0;
    int64_t headerPos = pos;
    if (!ReadSubsectionHeader(headerPos, start, count)) break;
    pos = headerPos;
    // A count larger than the bytes left can hold (entries are 19 or 20 bytes) is cut to them.
    count = std::min<int64_t>(count, (FileSize_ - pos) / 19 + 1);
    if (count <= 0) break;
    // Entries are read in blocks so that a large table needs no large buffer. Each entry is an
    // offset, a generation and a type letter separated by blanks, ended by a line end: entries of
    // 19, 20 or 21 bytes and odd spacing are read alike.
    int64_t number = start;
    int64_t left = count;
    bool broken = false;
    while (left > 0 && !broken) {
      const int64_t chunk = std::min<int64_t>(left, 4096);
      const std::string buf = ReadAt(pos, chunk * 24 + 64);
      size_t p = 0;
      int64_t done = 0;
      auto blank = [&](size_t At) { return At < buf.size() && (buf[At] == ' ' || buf[At] == '\r' || buf[At] == '\n' || buf[At] == '\t'); };
      auto digits = [&](size_t& At, int64_t& Value) {
        const size_t b = At;
        while (At < buf.size() && IsDigit(buf[At])) ++At;
        Value = At > b ? DigitsValue(std::string_view(buf).substr(b, std::min<size_t>(At - b, 18))) : -1;
        return At > b;
      };
      bool comment = false;
      for (; done < chunk; ++done) {
        size_t q = p;
        while (blank(q)) ++q;
        // A comment line is no entry: the reading goes on after it (it may be longer than the
        // block read).
        if (q < buf.size() && buf[q] == '%') {
          comment = true;
          p = q;
          break;
        }
        if (q >= buf.size() || buf.compare(q, 7, "trailer") == 0) break;
        int64_t field2 = 0, field3 = 0;
        bool good = digits(q, field2);
        while (good && q < buf.size() && (buf[q] == ' ' || buf[q] == '\t')) ++q;
        good = good && digits(q, field3);
        while (good && q < buf.size() && (buf[q] == ' ' || buf[q] == '\t')) ++q;
        good = good && q < buf.size() && (buf[q] == 'n' || buf[q] == 'f');
        // A damaged line leaves its number unset; the next line is the next number.
        if (good) SetEntry(number, buf[q], field2, field3);
        if (q < buf.size()) ++q;
        // The rest of the line (blanks, or text some writers put there) and its end.
        while (q < buf.size() && buf[q] != '\r' && buf[q] != '\n') ++q;
        if (q < buf.size() && buf[q] == '\r') ++q;
        if (q < buf.size() && buf[q] == '\n') ++q;
        ++number;
        p = q;
      }
      pos += static_cast<int64_t>(p);
      left -= done;
      if (comment) {
        pos = SkipLine(pos);
        continue;
      }
      if (done < chunk) broken = true;
    }
  }
  const int64_t trailerPos = FindTrailer(pos);
  TPDFDictionary* trailer = trailerPos >= 0 ? ReadDictionaryAt(trailerPos, 2048) : nullptr;
  Trailers_.push_back(trailer);
  if (!trailer) return false;
  Prev = NumberOf(trailer->GetValue("Prev", false));
  XRefStm = NumberOf(trailer->GetValue("XRefStm", false));
  return true;
}

int64_t TSmartPDFReader::FindTrailer(int64_t Position) {
  int64_t pos = std::max<int64_t>(0, Position);
  constexpr int64_t kBlock = 65536;
  while (pos + 7 <= FileSize_) {
    const std::string buf = ReadAt(pos, kBlock + 6);
    const size_t p = buf.find("trailer");
    if (p != std::string::npos) return pos + static_cast<int64_t>(p);
    if (static_cast<int64_t>(buf.size()) < kBlock + 6) break;
    pos += kBlock;
  }
  return -1;
}

TPDFDictionary* TSmartPDFReader::ReadDictionaryAt(int64_t Position, int64_t Count) {
  std::string t = ReadAt(Position, Count);
  const size_t open = t.find("<<");
  if (open == std::string::npos || t.find(">>") == std::string::npos) return nullptr;
  t.erase(0, open);
  const size_t close = t.rfind(">>");
  if (close == std::string::npos) return nullptr;
  t.resize(close + 2);
  if (!t.starts_with("<<")) return nullptr;
  return PDFCast<TPDFDictionary>(Pool_.ParseObject(t));
}

bool TSmartPDFReader::ReadXRefStream(int64_t Position, int64_t& Prev, bool EntriesOnly) {
  // 1. The dictionary and the "stream" keyword behind it, in windows that double in size.
  std::string text;
  TPDFDictionary* dict = nullptr;
  size_t dataKeyword = std::string::npos;
  // The keyword must follow the dictionary closely: a damaged section never makes the reader
  // search (and hold) the rest of the file.
  constexpr int64_t kMaxWindow = int64_t{64} << 20;
  for (int64_t block = 20480;; block = std::min<int64_t>(block * 2, kMaxWindow)) {
    text = ReadAt(Position, block);
    size_t consumed = 0;
    TPDFStructure probe;
    auto* d = PDFCast<TPDFDictionary>(probe.ParseObjectEx(text, consumed));
    const bool complete = static_cast<int64_t>(text.size()) < block;  // the window reached the end
    if (d && consumed < text.size()) {
      const size_t kw = text.find("stream", consumed);
      if (kw != std::string::npos && kw - consumed <= 64) {
        dataKeyword = kw;
        dict = PDFCast<TPDFDictionary>(Pool_.ParseObject(std::string_view(text).substr(0, consumed)));
        break;
      }
      if (text.size() - consumed > 70) break;  // something else follows the dictionary
    }
    if (complete || block >= kMaxWindow) break;
  }
  if (!dict || dict->GetTypeName() != "XRef") return false;
  if (!EntriesOnly) {
    XRefStreamFlag_ = 1;
    Trailers_.push_back(dict);
  }

  // 2. /Size, /Index, /Prev and /W.
  auto* size = PDFCast<TPDFNumeric>(dict->GetValue("Size", false));
  if (!size) return false;
  std::vector<std::pair<int64_t, int64_t>> pairs;
  if (auto* index = PDFCast<TPDFArray>(dict->GetValue("Index", false))) {
    for (int32_t i = 0; i + 1 < index->GetCount(); i += 2)
      pairs.emplace_back(NumberOf(index->GetItem(i)), NumberOf(index->GetItem(i + 1)));
  } else {
    pairs.emplace_back(0, size->GetInteger());
  }
  Prev = EntriesOnly ? 0 : NumberOf(dict->GetValue("Prev", false));
  int64_t w[3] = {0, 0, 0};
  auto* wArr = PDFCast<TPDFArray>(dict->GetValue("W", false));
  const bool haveW = wArr && wArr->GetCount() >= 3;
  if (haveW)
    for (int i = 0; i < 3; ++i) w[i] = std::clamp<int64_t>(NumberOf(wArr->GetItem(i)), 0, 32);

  // 3. The data after "stream": blanks, then one line end.
  std::string data;
  int64_t d = static_cast<int64_t>(dataKeyword) + 6;
  const int64_t tlen = static_cast<int64_t>(text.size());
  while (d < tlen && IsBlankNoEol(text[d])) ++d;
  bool eol = false;
  if (d < tlen && text[d] == '\r') {
    ++d;
    if (d < tlen && text[d] == '\n') ++d;
    eol = true;
  } else if (d < tlen && text[d] == '\n') {
    ++d;
    eol = true;
  }
  auto* length = PDFCast<TPDFNumeric>(dict->GetValue("Length", false));
  if (eol && length && length->GetInteger() > 0) {
    const int64_t l = std::min<int64_t>(length->GetInteger(), FileSize_);
    TPDFStructure temp;
    TPDFDictionary* copy = PDFCast<TPDFDictionary>(temp.ParseObject(dict->WriteToString()));
    TPDFStream* s = temp.NewStreamWithDictionary(ReadAt(Position + d, l), copy);
    data = s->GetDecodedData();
  }
  if (!haveW) return true;

  // 4. Rows.
  const int64_t rowWidth = w[0] + w[1] + w[2];
  if (rowWidth > 0) {
    const int64_t rows = static_cast<int64_t>(data.size()) / rowWidth;
    int64_t row = 0;
    auto field = [&](int64_t At, int64_t Width) -> uint64_t {
      uint64_t v = 0;
      for (int64_t i = 0; i < Width; ++i) v = (v << 8) | static_cast<uint8_t>(data[static_cast<size_t>(At + i)]);
      return v;
    };
    for (const auto& [start, count] : pairs) {
      if (start < 0 || count <= 0) continue;
      const int64_t n = std::min(count, rows - row);
      for (int64_t i = 0; i < n; ++i, ++row) {
        const int64_t at = row * rowWidth;
        const uint64_t type = w[0] == 0 ? 1 : field(at, w[0]);
        const uint64_t f2 = field(at + w[0], w[1]);
        const uint64_t f3 = field(at + w[0] + w[1], w[2]);
        const int64_t number = start + i;
        const auto f2s = static_cast<int64_t>(f2 & 0x7FFFFFFFFFFFFFFFull);
        const auto f3s = static_cast<int64_t>(f3 & 0xFFFFFFFFull);
        if (type == 0) SetEntry(number, 'f', f2s, f3s);
        else if (type == 1) SetEntry(number, 'n', f2s, w[2] == 0 ? 0 : f3s);
        else if (type == 2) SetEntry(number, 'c', f2s, f3s);
      }
      if (row >= rows) break;
    }
  }
  return true;
}

// ---- Objects -----------------------------------------------------------------------------------

std::string TSmartPDFReader::GetObjectText(int32_t N) {
  if (N < 1 || N >= static_cast<int32_t>(Table_.size())) return {};
  const TSmartPDFXRefEntry e = Table_[static_cast<size_t>(N)];
  if (e.Number != N) return {};
  if (e.Type == 'c') {
    if (e.Field2 < 1 || e.Field2 > MaxObjectNumber) return {};
    return ObjectFromObjectStream(static_cast<int32_t>(e.Field2), N, e.Field3);
  }
  if (e.Type != 'n' || e.Field2 <= 0 || e.Field2 >= FileSize_) return {};
  const int64_t next = Offsets_.NextAbove(e.Field2);
  const int64_t end = next > e.Field2 ? next : FileSize_;
  std::string text = ReadAt(e.Field2, end - e.Field2);
  // The header: number, generation and "obj", each run found after any other characters (an
  // entry a few bytes early still finds it). An object whose header names another number or
  // generation is not this object (the whole-file document makes the same check).
  const size_t len = text.size();
  size_t i = 0;
  auto run = [&]() {
    while (i + 1 < len && !(IsDigit(text[i]) || text[i] == '.')) ++i;
    const size_t b = i;
    while (i + 1 < len && (IsDigit(text[i]) || text[i] == '.')) ++i;
    return DigitsValue(std::string_view(text).substr(b, i - b));
  };
  const int64_t number = run();
  const int64_t generation = run();
  auto isWhite = [](char C) { return C == '\0' || C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' '; };
  while (i < len && isWhite(text[i])) ++i;
  if (number != N || generation != e.Field3 || text.compare(i, 3, "obj") != 0) return {};
  const char after = i + 3 < len ? text[i + 3] : ' ';
  if (!(isWhite(after) || after == '(' || after == '<' || after == '[' || after == '/')) return {};
  text.erase(0, i + 3);
  return text;
}

TSmartPDFReader::TObjectStreamCacheEntry* TSmartPDFReader::LoadObjectStream(int32_t StreamNumber) {
  auto it = ObjectStreams_.find(StreamNumber);
  if (it != ObjectStreams_.end()) return &it->second;
  // A container that is being loaded (listed inside itself, or reached again through its own
  // /Length) gives nothing.
  if (!StreamsInProgress_.insert(StreamNumber).second) return nullptr;
  auto* stream = PDFCast<TPDFStream>(GetObject(StreamNumber));
  StreamsInProgress_.erase(StreamNumber);
  TObjectStreamCacheEntry entry;
  entry.Stream = stream;
  if (stream) {
    if (Encrypted_ && DecryptObjectStream) DecryptObjectStream(StreamNumber, stream);
    // Kept decoded for the reader's life.
    std::string decoded = stream->GetDecodedData();
    stream->Dictionary->RemoveKey("Filter");
    stream->Dictionary->RemoveKey("DecodeParms");
    stream->SetRawData(std::move(decoded));
    TPDFDictionary* d = stream->Dictionary;
    auto* n = PDFCast<TPDFNumeric>(d->GetValue("N", false));
    auto* first = PDFCast<TPDFNumeric>(d->GetValue("First", false));
    // Any stream named as container is read as one (a wrong /Type is a common damage); the object
    // numbers in its list keep other streams from giving objects.
    if (n && first && first->GetInteger() > 0 && n->GetInteger() > 0) {
      entry.Count = n->GetInteger();
      entry.First = std::clamp<int64_t>(first->GetInteger(), 0, static_cast<int64_t>(stream->Data.size()));
      TPDFStructure temp;
      std::string list = "[ ";
      list.append(stream->Data, 0, static_cast<size_t>(entry.First));
      list += " ]";
      if (auto* arr = PDFCast<TPDFArray>(temp.ParseObject(list))) {
        const int64_t pairs = std::min<int64_t>(entry.Count, arr->GetCount() / 2);
        entry.Usable = pairs > 0;
        entry.Pairs.reserve(static_cast<size_t>(pairs));
        for (int64_t k = 0; k < pairs; ++k)
          entry.Pairs.emplace_back(NumberOf(arr->GetItem(static_cast<int32_t>(2 * k)), -1),
                                   NumberOf(arr->GetItem(static_cast<int32_t>(2 * k + 1))));
      }
    }
  }
  return &ObjectStreams_.emplace(StreamNumber, std::move(entry)).first->second;
}

std::string TSmartPDFReader::ObjectFromObjectStream(int32_t StreamNumber, int32_t N, int32_t Index) {
  TObjectStreamCacheEntry* entry = LoadObjectStream(StreamNumber);
  if (!entry || !entry->Usable) return {};
  const int64_t pairs = static_cast<int64_t>(entry->Pairs.size());
  int64_t k = Index;
  if (k < 0 || k >= pairs || entry->Pairs[static_cast<size_t>(k)].first != N) {
    // An index that does not name the object (a damaged table): the object is looked up by its
    // number among the pairs of the stream.
    k = -1;
    for (int64_t j = 0; j < pairs && k < 0; ++j)
      if (entry->Pairs[static_cast<size_t>(j)].first == N) k = j;
    if (k < 0) return {};
  }
  const std::string& data = entry->Stream->Data;
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t offset = entry->Pairs[static_cast<size_t>(k)].second;
  const int64_t end = k + 1 < entry->Count && k + 1 < pairs ? entry->Pairs[static_cast<size_t>(k) + 1].second - offset : size;
  const int64_t from = std::clamp<int64_t>(entry->First + offset, 0, size);
  const int64_t count = std::clamp<int64_t>(end, 0, size - from);
  return data.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

TPDFObject* TSmartPDFReader::ParseObject(int32_t N, std::string_view Text, TPDFStructure& Pool) {
  size_t consumed = 0;
  TPDFObject* value = Pool.ParseObjectEx(Text, consumed);
  int64_t start = 0, length = 0;
  if (auto* dict = PDFCast<TPDFDictionary>(value);
      dict && FindStreamData(Text, static_cast<int64_t>(consumed), dict, start, length)) {
    TPDFStream* stream = Pool.NewStreamWithDictionary(
        std::string(Text.substr(static_cast<size_t>(start), static_cast<size_t>(length))), dict);
    value = stream;
  }
  value->SetIndirect(N, ObjectGeneration(N));
  return value;
}

bool TSmartPDFReader::FindStreamData(std::string_view Text, int64_t ValueEnd, TPDFDictionary* Dict, int64_t& Start,
                                     int64_t& Length) {
  const int64_t len = static_cast<int64_t>(Text.size());
  if (Text.find("stream") == std::string_view::npos) return false;
  if (ValueEnd < 0) {
    TPDFStructure temp;
    size_t consumed = 0;
    temp.ParseObjectEx(Text, consumed);
    ValueEnd = static_cast<int64_t>(consumed);
  }
  // 1. The keyword after the dictionary (at least 13 characters must follow it), before any
  //    "endobj".
  if (len - ValueEnd < 13) return false;
  const size_t kw = Text.find("stream", static_cast<size_t>(ValueEnd));
  if (kw == std::string_view::npos) return false;
  const size_t endobj = Text.find("endobj", static_cast<size_t>(ValueEnd));
  if (endobj != std::string_view::npos && endobj < kw) return false;
  // 2. Blanks and one line end; data that follows the keyword without a line end starts there.
  int64_t d = static_cast<int64_t>(kw) + 6;
  while (d < len && IsBlankNoEol(Text[d])) ++d;
  if (d < len && Text[d] == '\r') {
    ++d;
    if (d < len && Text[d] == '\n') ++d;
  } else if (d < len && Text[d] == '\n') {
    ++d;
  }
  Start = d;
  // 3. /Length, resolved through the reader. Without a usable one (missing, not a number, an
  //    object that is missing or being read) the data runs up to "endstream".
  TPDFObject* lengthObj = Dict->GetValue("Length", false);
  if (auto* ref = PDFCast<TPDFIndRef>(lengthObj)) lengthObj = GetObject(ref->ObjectNumber);
  auto* lengthNum = PDFCast<TPDFNumeric>(lengthObj);
  if (!lengthNum) {
    const size_t end = Text.find("endstream", static_cast<size_t>(d));
    if (end == std::string_view::npos) return false;
    Length = static_cast<int64_t>(end) - d;
    return true;
  }
  int64_t l = std::max<int64_t>(0, lengthNum->GetInteger());
  // 4. A length past the end of the text ends at an "endstream" near the end of the text.
  int64_t c;
  if (l > len - d) {
    int64_t found = -1;
    for (int64_t p = len - 1; p >= std::max<int64_t>(0, len - 20); --p) {
      if (Text.substr(static_cast<size_t>(p)).starts_with("endstream")) {
        found = p;
        break;
      }
    }
    if (found < d) return false;
    l = found - d;
    c = found;
  } else {
    c = d + l;
  }
  // 5. "endstream" right after the data (a blank or a line end between), or further on: then the
  //    data runs up to the keyword (a /Length that is too short).
  if (c < len && IsBlankNoEol(Text[c])) ++c;
  if (c < len && Text[c] == 'n') --c;
  if (c < len && Text[c] == '\r') ++c;
  if (c < len && Text[c] == '\n') ++c;
  const size_t end = Text.find("endstream", static_cast<size_t>(c));
  if (end == std::string_view::npos) {
    Length = l;  // no keyword at all: a length that fits the text is taken as it is
    return true;
  }
  const int64_t upToKeyword = static_cast<int64_t>(end) - d;
  Length = static_cast<int64_t>(end) == c ? std::min(l, upToKeyword) : upToKeyword;
  return true;
}

TPDFObject* TSmartPDFReader::GetCachedObject(int32_t N) {
  for (size_t i = 0; i < CacheNumbers_.size(); ++i)
    if (CacheNumbers_[i] == N) return CacheObjects_[i];
  // An object asked for while it is being read (a /Length naming its own object) has no value yet.
  if (Depth_ >= MaxReadDepth || !InProgress_.insert(N).second) return nullptr;
  TPDFObject* value = nullptr;
  {
    TCounter depth(Depth_);
    value = ParseObject(N, GetObjectText(N), Pool_);
  }
  InProgress_.erase(N);
  if (static_cast<int32_t>(CacheNumbers_.size()) < CacheCapacity) {
    CacheNumbers_.push_back(N);
    CacheObjects_.push_back(value);
  } else {
    CacheNumbers_.erase(CacheNumbers_.begin());
    CacheObjects_.erase(CacheObjects_.begin());
    CacheNumbers_.push_back(N);
    CacheObjects_.push_back(value);
  }
  return value;
}

TPDFObject* TSmartPDFReader::GetObject(int32_t N, TPDFStructure* Pool) {
  if (State_ != StateUsable && Table_.empty()) return nullptr;
  if (!Pool) return GetCachedObject(N);
  if (Depth_ >= MaxReadDepth || !InProgress_.insert(N).second) return nullptr;
  TPDFObject* value = nullptr;
  {
    TCounter depth(Depth_);
    value = ParseObject(N, GetObjectText(N), *Pool);
  }
  InProgress_.erase(N);
  return value;
}

int32_t TSmartPDFReader::ObjectGeneration(int32_t N) const {
  if (N < 1 || N >= static_cast<int32_t>(Table_.size())) return 0;
  const TSmartPDFXRefEntry& e = Table_[static_cast<size_t>(N)];
  return e.Number == N && (e.Type == 'n' || e.Type == 'f') ? e.Field3 : 0;
}

bool TSmartPDFReader::IsCompressedObject(int32_t N) const {
  if (N < 0 || N >= static_cast<int32_t>(Table_.size())) return false;
  const TSmartPDFXRefEntry& e = Table_[static_cast<size_t>(N)];
  return e.Number == N && e.Type == 'c';
}

// ---- Trailers ----------------------------------------------------------------------------------

TPDFObject* TSmartPDFReader::FindInTrailers(std::string_view Key) {
  for (TPDFDictionary* t : Trailers_)
    if (t)
      if (TPDFObject* v = t->GetValue(Key, false)) return v;
  return nullptr;
}

TPDFDictionary* TSmartPDFReader::TrailerDictionary(std::string_view Key) {
  TPDFObject* v = FindInTrailers(Key);
  if (auto* ref = PDFCast<TPDFIndRef>(v)) v = GetObject(ref->ObjectNumber);
  return PDFCast<TPDFDictionary>(v);
}

TPDFIndRef* TSmartPDFReader::TrailerRef(std::string_view Key) { return PDFCast<TPDFIndRef>(FindInTrailers(Key)); }

void TSmartPDFReader::PrepareTrailer() {
  TPDFDictionary* t = Trailer_;
  if (!t) return;
  // 1. /Size.
  t->SetValue("Size", Pool_.NewNumeric(HighestObjectNumber() + 1));
  // 2, 3. /Info and /Root from older trailers.
  for (const char* key : {"Info", "Root"}) {
    if (t->GetValue(key, false)) continue;
    if (TPDFIndRef* ref = TrailerRef(key)) t->SetValue(key, Pool_.NewIndRef(ref->ObjectNumber, ref->Generation));
    else t->RemoveKey(key);
  }
  // 4. A new second /ID string. An encrypted file that has no /ID gets none: its keys were made
  //    without one, and readers would derive other keys from a new /ID.
  const std::string fresh = plat::CurrentRandom().Bytes(16);
  TPDFObject* id = t->GetValue("ID", false);
  TPDFObject* idValue = id;
  if (auto* ref = PDFCast<TPDFIndRef>(idValue)) idValue = GetObject(ref->ObjectNumber);
  if (auto* arr = PDFCast<TPDFArray>(idValue); arr && arr->GetCount() >= 2) {
    if (auto* s = PDFCast<TPDFString>(arr->GetItem(1))) {
      s->SetValue(fresh);
      s->Mode = PDFStringHex;
    }
  } else if (!id && !FindInTrailers("Encrypt")) {
    TPDFArray* arr2 = Pool_.NewArray();
    arr2->Add(Pool_.NewString(fresh, PDFStringHex));
    arr2->Add(Pool_.NewString(fresh, PDFStringHex));
    t->SetValue("ID", arr2);
    if (RefreshID) RefreshID(*this);
  }
  // 5. The keys of a cross-reference stream (and of the section this trailer closed).
  for (const char* key : {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index", "XRefStm"}) t->RemoveKey(key);
}

void TSmartPDFReader::DropCaches() {
  CacheNumbers_.clear();
  CacheObjects_.clear();
  ObjectStreams_.clear();
}
