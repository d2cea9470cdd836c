#include "engine/core/PDFXRefReader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

// ---- TPDFByteViewStream -------------------------------------------------------------------------

int64_t TPDFByteViewStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = static_cast<int64_t>(Bytes_.size());
  if (Count <= 0 || Pos_ >= size || Pos_ < 0) return 0;
  const int64_t n = std::min(Count, size - Pos_);
  std::memcpy(Buffer, Bytes_.data() + Pos_, static_cast<size_t>(n));
  Pos_ += n;
  return n;
}

int64_t TPDFByteViewStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == plat::soCurrent) base = Pos_;
  else if (Origin == plat::soEnd) base = static_cast<int64_t>(Bytes_.size());
  const int64_t pos = base + Offset;
  if (pos < 0) return -1;
  Pos_ = pos;
  return Pos_;
}

void TPDFByteViewStream::SetSize(int64_t) { throw plat::EStreamError("a byte view cannot be resized"); }

// ---- Helpers -------------------------------------------------------------------------------------

namespace {

constexpr int64_t kMaxDigitRun = 18;  // longer digit runs are not numbers the reader can use

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsLineEnd(char C) { return C == '\r' || C == '\n' || C == '\0'; }

// Decimal value of Text trimmed of bytes up to 0x20: optional sign, then digits only. Invalid
// text (empty, other characters, more digits than a 64-bit value holds safely) gives 0.
int64_t DecimalOrZero(std::string_view Text) {
  size_t b = 0, e = Text.size();
  while (b < e && static_cast<unsigned char>(Text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(Text[e - 1]) <= 0x20) --e;
  Text = Text.substr(b, e - b);
  bool negative = false;
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) {
    negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty() || static_cast<int64_t>(Text.size()) > kMaxDigitRun) return 0;
  int64_t v = 0;
  for (char c : Text) {
    if (!IsDigit(c)) return 0;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// The value of a numeric object rounded to a whole number (halves to even, clamped); false when
// Obj is not a number.
bool WholeNumber(TPDFObject* Obj, int64_t& Value) {
  auto* num = PDFCast<TPDFNumeric>(Obj);
  if (!num) return false;
  Value = num->GetInteger();
  return true;
}

bool IsWhiteByte(int C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == 0; }

}  // namespace

// Buffered random access to the bytes of the reader's stream (-1 past the end).
class TPDFXRefReader::TByteCursor {
 public:
  TByteCursor(TPDFXRefReader& Reader, int64_t Size) : Reader_(Reader), Size_(Size) {}
  int At(int64_t Pos) {
    if (Pos < 0 || Pos >= Size_) return -1;
    if (Pos < Start_ || Pos >= Start_ + static_cast<int64_t>(Buffer_.size())) {
      Start_ = Pos;
      Buffer_ = Reader_.ReadBytes(Pos, 65536);
      if (Buffer_.empty()) return -1;
    }
    return static_cast<unsigned char>(Buffer_[static_cast<size_t>(Pos - Start_)]);
  }
  bool StartsWith(int64_t Pos, std::string_view Text) {
    for (size_t i = 0; i < Text.size(); ++i)
      if (At(Pos + static_cast<int64_t>(i)) != static_cast<unsigned char>(Text[i])) return false;
    return true;
  }
  std::string Text(int64_t Pos, int64_t Count) {
    std::string out;
    for (int64_t i = 0; i < Count; ++i) {
      const int c = At(Pos + i);
      if (c < 0) break;
      out += static_cast<char>(c);
    }
    return out;
  }

 private:
  TPDFXRefReader& Reader_;
  int64_t Size_;
  int64_t Start_ = 0;
  std::string Buffer_;
};

// "offset generation kind" at Pos: up to 10 digits, blanks or tabs, up to 5 digits, blanks or
// tabs, "n" or "f". The position after the kind, or -1 when the text is not so.
int64_t TPDFXRefReader::ReadEntryFields(TByteCursor& Cur, int64_t Pos, int64_t& Field2, int64_t& Field3, char& Kind) {
  auto digits = [&](int64_t MaxCount, int64_t& Value) {
    const int64_t b = Pos;
    Value = 0;
    while (IsDigit(static_cast<char>(Cur.At(Pos))) && Pos - b < MaxCount) Value = Value * 10 + (Cur.At(Pos++) - '0');
    return Pos > b && !IsDigit(static_cast<char>(Cur.At(Pos)));
  };
  auto blanks = [&]() {
    const int64_t b = Pos;
    while (Cur.At(Pos) == ' ' || Cur.At(Pos) == '\t') ++Pos;
    return Pos > b;
  };
  if (!digits(10, Field2) || !blanks() || !digits(5, Field3) || !blanks()) return -1;
  const int k = Cur.At(Pos);
  if (k != 'n' && k != 'f') return -1;
  Kind = static_cast<char>(k);
  return Pos + 1;
}

// ---- TPDFXRefReader ------------------------------------------------------------------------------

TPDFXRefReader::TPDFXRefReader(plat::TStream& Stream) : Stream_(Stream) {}

int64_t TPDFXRefReader::StreamSize() { return std::max<int64_t>(0, Stream_.GetSize()); }

std::string TPDFXRefReader::ReadBytes(int64_t Offset, int64_t Count) {
  if (Offset < 0) Offset = 0;
  const int64_t size = StreamSize();
  if (Count <= 0 || Offset >= size) return {};
  const int64_t n = std::min(Count, size - Offset);
  std::string out(static_cast<size_t>(n), '\0');
  if (Stream_.Seek(Offset, plat::soBeginning) != Offset) return {};
  int64_t got = 0;
  while (got < n) {
    const int64_t r = Stream_.Read(out.data() + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  out.resize(static_cast<size_t>(got));
  return out;
}

int64_t TPDFXRefReader::FindStartXRef() {
  const int64_t size = StreamSize();
  if (size <= 0) return 0;

  // 1. A cut-off end-of-file marker in the last 10 bytes ends the search region where it starts.
  int64_t regionEnd = -1;
  {
    const int64_t tailStart = std::max<int64_t>(0, size - 10);
    const std::string tail = ReadBytes(tailStart, 10);
    const size_t p = tail.find("%%E");
    if (p != std::string::npos && tail.compare(p, 5, "%%EOF") != 0) {
      // Backwards, byte by byte, from two bytes before the end: the last "%%E" of the file.
      const std::string last = ReadBytes(std::max<int64_t>(0, size - 12), 12);
      const size_t q = last.rfind("%%E");
      if (q != std::string::npos) regionEnd = std::max<int64_t>(0, size - 12) + static_cast<int64_t>(q);
    }
  }

  // 2. Otherwise the last complete "%%EOF", found in 1024-byte windows moving backwards (each
  //    window overlaps the later one by 4 bytes so that a marker across them is found).
  if (regionEnd < 0) {
    int64_t winEnd = size;
    while (true) {
      const int64_t winStart = std::max<int64_t>(0, winEnd - 1024);
      const std::string win = ReadBytes(winStart, winEnd - winStart);
      const size_t p = win.rfind("%%EOF");
      if (p != std::string::npos) {
        regionEnd = winStart + static_cast<int64_t>(p);
        break;
      }
      if (winStart == 0) return 0;
      winEnd = winStart + 4;
    }
  }

  // 3. The last "startxref" before the end of the region, in windows overlapping by 8 bytes.
  int64_t keyword = -1;
  {
    int64_t winEnd = regionEnd;
    while (winEnd > 0) {
      const int64_t winStart = std::max<int64_t>(0, winEnd - 1024);
      const std::string win = ReadBytes(winStart, winEnd - winStart);
      const size_t p = win.rfind("startxref");
      if (p != std::string::npos) {
        keyword = winStart + static_cast<int64_t>(p);
        break;
      }
      if (winStart == 0) break;
      winEnd = winStart + 8;
    }
  }
  if (keyword < 0) return 0;

  // 4. The last line between the keyword and the region end whose value is at least 1.
  const int64_t from = keyword + 9;
  const std::string text = ReadBytes(from, regionEnd - from);
  int64_t result = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = i;
    while (j < text.size() && !IsLineEnd(text[j])) ++j;
    std::string_view line(text.data() + i, j - i);
    const size_t pct = line.find('%');
    if (pct != std::string_view::npos) line = line.substr(0, pct);
    const int64_t v = DecimalOrZero(line);
    if (v >= 1) result = v;
    if (j >= text.size()) break;
    // CR LF counts as one line end.
    if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return result;
}

bool TPDFXRefReader::ReadXRef(int64_t Offset) {
  // The chain is walked with an explicit stack in the order of the recursive definition: a
  // section, then everything of its /XRefStm, then everything of its /Prev. A failure makes the
  // section and every section whose /Prev led to it fail (newest reported last); the section that
  // carried an /XRefStm ignores the result of that stream.
  struct TFrame {
    int64_t Offset;
    int Parent;  // the frame whose /Prev this is; -1 for the head of a chain
  };
  std::vector<TFrame> frames{{Offset, -1}};
  std::vector<char> failed{0};
  std::vector<int> stack{0};
  std::unordered_map<int64_t, bool> done;  // offset -> whether its section itself was read

  auto fail = [&](int From) {
    for (int j = From; j >= 0; j = frames[j].Parent) {
      if (failed[j]) break;
      failed[j] = 1;
      if (OnOffset) OnOffset(-frames[j].Offset);
    }
  };
  auto push = [&](int64_t Off, int Parent) {
    frames.push_back({Off, Parent});
    failed.push_back(0);
    stack.push_back(static_cast<int>(frames.size()) - 1);
  };

  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int64_t off = frames[i].Offset;
    if (off < 0) {  // nothing can be read before the start of the stream
      fail(i);
      continue;
    }
    auto seen = done.find(off);
    if (seen != done.end()) {
      // A chain that returns to an offset already read ends there; its entries were reported.
      if (!seen->second) fail(i);
      continue;
    }
    const TSectionResult r = ReadSection(off);
    done[off] = r.Ok;
    if (!r.Ok) {
      fail(i);
      continue;
    }
    if (r.HasPrev) push(r.Prev, i);
    if (r.HasXRefStm) push(r.XRefStm, -1);
  }
  return !failed[0];
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadSection(int64_t Offset) {
  if (OnOffset) OnOffset(Offset);
  // An offset that points at white space before the section is taken from the end of it.
  int64_t at = Offset;
  {
    TByteCursor cur(*this, StreamSize());
    while (IsWhiteByte(cur.At(at))) ++at;
  }
  const int64_t winStart = at < 10 ? 0 : at - 10;
  const std::string win = ReadBytes(winStart, 40);

  // An "xref" directly preceded by "t" is the tail of "startxref" and does not count.
  size_t xref = std::string::npos;
  for (size_t p = win.find("xref"); p != std::string::npos; p = win.find("xref", p + 1)) {
    if (p > 0 && win[p - 1] == 't') continue;
    xref = p;
    break;
  }
  const size_t obj = win.find(" obj");
  if (xref == std::string::npos) {
    if (obj == std::string::npos) return {};
    return ReadStream(winStart + static_cast<int64_t>(obj) + 4);
  }
  if (obj != std::string::npos && obj < xref) return {};
  return ReadTable(winStart + static_cast<int64_t>(xref) + 4);
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadTable(int64_t Start) {
  const int64_t size = StreamSize();
  int64_t P = Start;

  // Subsections.
  while (P < size) {
    const std::string hdr = ReadBytes(P, 20);
    if (hdr.empty()) break;
    if (hdr.substr(0, 3).find('%') != std::string::npos || hdr.find("trailer") != std::string::npos) break;
    // First number and count, both inside the 20-byte header window.
    size_t i = 0;
    auto run = [&](int64_t& Value) {
      while (i < hdr.size() && !IsDigit(hdr[i])) ++i;
      const size_t b = i;
      while (i < hdr.size() && IsDigit(hdr[i])) ++i;
      if (i == b || i - b > 10) return false;
      Value = DecimalOrZero(std::string_view(hdr).substr(b, i - b));
      return true;
    };
    int64_t first = -1, count = 0;
    if (!run(first) || !run(count)) break;
    if (first < 0 || count < 1) break;
    // At least one byte, then every further non-digit up to the first entry.
    TByteCursor cur(*this, size);
    P += static_cast<int64_t>(i) + 1;
    while (cur.At(P) >= 0 && !IsDigit(static_cast<char>(cur.At(P)))) ++P;

    // Entries. Each is read as its three fields "offset generation kind" separated by blanks
    // and tabs, with anything else on the rest of its line ignored; an entry that does not read
    // so is taken at the fixed positions of a 20-byte entry (offset at 0, generation at 11, kind
    // at 17). Entries of 19 or 20 bytes with any line end, entries without a line end, and
    // entries with odd spacing or comments all read; a line that is a comment is skipped. Every entry consumes bytes, so a huge
    // count ends at the end of the stream.
    int64_t Q = P;
    for (int64_t k = 0; k < count; ++k) {
      int64_t q = Q;
      while (IsWhiteByte(cur.At(q))) ++q;
      // A comment between entries runs to the end of its line and is no entry.
      while (cur.At(q) == '%') {
        while (cur.At(q) >= 0 && cur.At(q) != '\r' && cur.At(q) != '\n') ++q;
        while (IsWhiteByte(cur.At(q))) ++q;
      }
      if (cur.At(q) < 0 || cur.StartsWith(q, "trailer")) break;
      int64_t field2 = 0, field3 = 0;
      char kind = 0;
      int64_t after = ReadEntryFields(cur, q, field2, field3, kind);
      if (after < 0) {
        if (q + 18 > size) break;
        field2 = DecimalOrZero(cur.Text(q, 10));
        field3 = DecimalOrZero(cur.Text(q + 11, 5));
        kind = static_cast<char>(cur.At(q + 17));
        after = q + 18;
      } else if (!IsDigit(static_cast<char>(cur.At(after)))) {
        // The rest of the line (a comment, stray text) is not part of the table.
        while (cur.At(after) >= 0 && cur.At(after) != '\r' && cur.At(after) != '\n' && !cur.StartsWith(after, "trailer"))
          ++after;
      }
      Entry(first + k, field2, kind, field3);
      Q = after;
      while (cur.At(Q) == '\r' || cur.At(Q) == '\n' || cur.At(Q) == ' ') ++Q;
    }
    P = Q;
  }

  // The keyword "trailer", searched forward from P up to the end of the stream.
  int64_t trailer = -1;
  for (int64_t pos = P, chunkSize = 1024; pos < size; chunkSize = std::min<int64_t>(chunkSize * 2, 1 << 20)) {
    const std::string chunk = ReadBytes(pos, chunkSize);
    const size_t p = chunk.find("trailer");
    if (p != std::string::npos) {
      trailer = pos + static_cast<int64_t>(p);
      break;
    }
    if (static_cast<int64_t>(chunk.size()) < chunkSize) break;
    pos += static_cast<int64_t>(chunk.size()) - 6;
  }
  if (trailer < 0) return {};

  // The trailer dictionary in the 2048 bytes after the keyword. A dictionary that runs past them
  // is read again from a larger window, so that a long trailer does not lose its later keys.
  constexpr int64_t kTrailerWindowCap = int64_t{1} << 24;
  for (int64_t window = 2048;; window *= 2) {
    const std::string text = ReadBytes(trailer + 7, window);
    const bool atEnd = trailer + 7 + static_cast<int64_t>(text.size()) >= size;
    if (text.find("<<") == std::string::npos) return {};
    if (text.find(">>") == std::string::npos) {
      if (atEnd || window >= kTrailerWindowCap) return {};
      continue;
    }
    TPDFStructure pool;
    size_t consumed = 0;
    TPDFObject* obj = pool.ParseObjectEx(text, consumed);
    if (!atEnd && consumed >= text.size() && window < kTrailerWindowCap) continue;
    auto* dict = PDFCast<TPDFDictionary>(obj);
    if (!dict) return {};
    if (OnTrailer) OnTrailer(dict->WriteToString());
    TSectionResult result;
    int64_t v = 0;
    if (WholeNumber(dict->GetValue("XRefStm", false), v)) {
      HasXRefStm = true;
      result.HasXRefStm = true;
      result.XRefStm = v;
    }
    if (WholeNumber(dict->GetValue("Prev", false), v)) {
      result.HasPrev = true;
      result.Prev = v;
    }
    result.Ok = true;
    return result;
  }
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadStream(int64_t Start) {
  const int64_t size = StreamSize();
  TPDFStructure pool;

  // The dictionary and the "stream" keyword after it, in windows growing geometrically from
  // 20,480 bytes (a window that holds both is not read again).
  std::string win;
  TPDFObject* obj = nullptr;
  size_t consumed = 0;
  size_t streamKw = std::string::npos;
  for (int64_t window = 20480;; window *= 2) {
    win = ReadBytes(Start, window);
    const bool atEnd = Start + static_cast<int64_t>(win.size()) >= size;
    pool.Clear();
    consumed = 0;
    obj = pool.ParseObjectEx(win, consumed);
    streamKw = std::string::npos;
    if (PDFCast<TPDFDictionary>(obj) && consumed <= win.size()) {
      // Past the dictionary; a stray ">>" before "stream" is skipped over.
      streamKw = win.find("stream", consumed);
    }
    if (streamKw != std::string::npos || atEnd) break;
  }
  auto* dict = PDFCast<TPDFDictionary>(obj);
  int64_t sizeValue = 0;
  if (!dict || dict->GetTypeName() != "XRef" || !WholeNumber(dict->GetValue("Size", false), sizeValue))
    return {};

  // Sections: /Index pairs, or (0, Size).
  std::vector<std::pair<int64_t, int64_t>> sections;
  if (auto* index = PDFCast<TPDFArray>(dict->GetValue("Index", false))) {
    const int32_t n = index->GetCount();
    for (int32_t k = 0; k + 1 < n; k += 2) {
      int64_t a = 0, b = 0;
      if (!WholeNumber(index->GetItem(k), a)) a = 0;
      if (!WholeNumber(index->GetItem(k + 1), b)) b = 0;
      sections.emplace_back(a, b);
    }
  } else {
    sections.emplace_back(0, sizeValue);
  }
  int64_t prev = 0;
  if (!WholeNumber(dict->GetValue("Prev", false), prev)) prev = 0;
  int64_t w[3] = {0, 0, 0};
  bool haveWidths = false;
  if (auto* wa = PDFCast<TPDFArray>(dict->GetValue("W", false)); wa && wa->GetCount() >= 3) {
    haveWidths = true;
    for (int k = 0; k < 3; ++k)
      if (!WholeNumber(wa->GetItem(k), w[k])) w[k] = 0;
  }

  // The data: /Length bytes (a direct number) after the line end that follows "stream".
  std::string decoded;
  bool haveData = false;
  int64_t length = 0;
  if (streamKw != std::string::npos && WholeNumber(dict->GetValue("Length", false), length)) {
    size_t d = streamKw + 6;
    while (d < win.size() && (win[d] == '\0' || win[d] == '\t' || win[d] == '\f' || win[d] == ' ')) ++d;
    bool lineEnd = false;
    if (d < win.size() && win[d] == '\r') {
      ++d;
      if (d < win.size() && win[d] == '\n') ++d;
      lineEnd = true;
    } else if (d < win.size() && win[d] == '\n') {
      ++d;
      lineEnd = true;
    }
    if (lineEnd) {
      const std::string raw = ReadBytes(Start + static_cast<int64_t>(d), std::max<int64_t>(0, length));
      TPDFStream* stream = pool.NewStreamWithDictionary(raw, dict);
      decoded = stream->GetDecodedData();
      haveData = true;
    }
  }

  // Entries, read big-endian from the decoded bytes; never past the data.
  const bool widthsOk = haveWidths && w[0] >= 0 && w[1] >= 0 && w[2] >= 0 && w[0] <= 8 && w[1] <= 8 && w[2] <= 8;
  const int64_t entrySize = w[0] + w[1] + w[2];
  if (haveData && widthsOk && entrySize > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(decoded.data());
    const int64_t total = static_cast<int64_t>(decoded.size());
    int64_t pos = 0;
    auto field = [&](int64_t Width) -> int64_t {
      uint64_t v = 0;
      for (int64_t k = 0; k < Width; ++k) v = (v << 8) | bytes[pos++];
      return static_cast<int64_t>(v & 0xFFFFFFFFu);
    };
    for (const auto& [first, count] : sections) {
      if (first < 0 || count <= 0) continue;
      const int64_t fits = (total - pos) / entrySize;
      const int64_t n = std::min(count, fits);
      for (int64_t k = 0; k < n; ++k) {
        const int64_t type = w[0] == 0 ? 1 : field(w[0]);
        const int64_t f2 = field(w[1]);
        const int64_t f3 = field(w[2]);
        switch (type) {
          case 0: Entry(first + k, f2, KindFree, f3); break;
          case 1: Entry(first + k, f2, KindInUse, f3); break;
          case 2: Entry(first + k, f2, KindCompressed, f3); break;
          default: Entry(first + k, 0, KindOther, 0); break;
        }
      }
      if (n < count) break;  // the data is used up
    }
  }

  if (OnTrailer) OnTrailer(dict->WriteToString());
  TSectionResult result;
  result.Ok = true;
  if (prev >= 1) {
    result.HasPrev = true;
    result.Prev = prev;
  }
  return result;
}
