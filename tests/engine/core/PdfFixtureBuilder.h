#pragma once
// Builds small PDF files as text for the loading tests: objects are placed one after the other and
// the cross-reference section (a classic table or a cross-reference stream) is computed from their
// real offsets, so a test can then damage exactly one thing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace orvtest {

struct TPdfObjectText {
  int32_t Number = 0;
  std::string Body;  // the text between "N G obj\n" and "\nendobj"
  int32_t Generation = 0;
};

class TPdfFixtureBuilder {
 public:
  std::string Header = "%PDF-1.4\n";
  std::vector<TPdfObjectText> Objects;

  TPdfFixtureBuilder& Add(int32_t Number, std::string Body, int32_t Generation = 0) {
    Objects.push_back({Number, std::move(Body), Generation});
    return *this;
  }

  // The file bytes up to the cross-reference section; Offsets receives the offset of each object.
  std::string Body(std::map<int32_t, int64_t>& Offsets) const {
    std::string out = Header;
    for (const auto& o : Objects) {
      Offsets[o.Number] = static_cast<int64_t>(out.size());
      out += std::to_string(o.Number) + " " + std::to_string(o.Generation) + " obj\n" + o.Body + "\nendobj\n";
    }
    return out;
  }

  // A complete file with one classic table numbered 0..max. Entries are 20 bytes with EntryEnd
  // ("\r\n", " \n", "\n\n"; a one-byte "\r" or "\n" gives 19-byte entries). TrailerExtra goes into
  // the trailer dictionary after /Size.
  std::string WithTable(const std::string& TrailerExtra, const std::string& EntryEnd = "\r\n") const {
    std::map<int32_t, int64_t> offsets;
    std::string out = Body(offsets);
    const int64_t xref = static_cast<int64_t>(out.size());
    out += Table(offsets, EntryEnd);
    out += "trailer\n<< /Size " + std::to_string(MaxNumber() + 1) + " " + TrailerExtra + " >>\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  // The table text ("xref", one subsection 0..max) for the given offsets.
  std::string Table(const std::map<int32_t, int64_t>& Offsets, const std::string& EntryEnd = "\r\n") const {
    const int32_t max = MaxNumber();
    std::string out = "xref\n0 " + std::to_string(max + 1) + "\n";
    for (int32_t n = 0; n <= max; ++n) {
      auto it = Offsets.find(n);
      if (it == Offsets.end()) out += Entry(0, n == 0 ? 65535 : 0, 'f', EntryEnd);
      else out += Entry(it->second, GenerationOf(n), 'n', EntryEnd);
    }
    return out;
  }

  // A complete file whose cross-reference is a stream object (number max + 1) with /W [1 4 2],
  // without /Index, compressed with zlib.
  std::string WithXRefStream(const std::string& DictExtra) const {
    std::map<int32_t, int64_t> offsets;
    std::string out = Body(offsets);
    const int32_t self = MaxNumber() + 1;
    const int64_t xref = static_cast<int64_t>(out.size());
    offsets[self] = xref;
    std::string rows;
    for (int32_t n = 0; n <= self; ++n) {
      auto it = offsets.find(n);
      if (it == offsets.end()) rows += Row(0, 0, n == 0 ? 65535 : 0);
      else rows += Row(1, static_cast<uint32_t>(it->second), static_cast<uint16_t>(GenerationOf(n)));
    }
    const std::string data = Deflate(rows);
    out += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
           " /W [1 4 2] /Filter /FlateDecode /Length " + std::to_string(data.size()) + " " + DictExtra +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  // A complete file whose cross-reference stream (object max + 1, W [1 4 2], rows not
  // compressed, no /Index) comes first, right after the header, as in a linearized file: a reader
  // that takes growing windows from its start until the end of the file reads the file many times.
  std::string WithXRefStreamFirst(const std::string& DictExtra) const {
    const int32_t self = MaxNumber() + 1;
    const size_t rowsSize = static_cast<size_t>(self + 1) * 7;
    auto xrefObject = [&](const std::string& Rows) {
      return std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) + " /W [1 4 2] /Length " +
             std::to_string(rowsSize) + " " + DictExtra + " >>\nstream\n" + Rows + "\nendstream\nendobj\n";
    };
    const std::string head = Header;
    const size_t objectsStart = head.size() + xrefObject(std::string(rowsSize, '\0')).size();
    std::map<int32_t, int64_t> offsets;
    TPdfFixtureBuilder shifted = *this;
    shifted.Header.assign(objectsStart, ' ');  // placeholder of the same length
    const std::string body = shifted.Body(offsets);
    offsets[self] = static_cast<int64_t>(head.size());
    std::string rows;
    for (int32_t n = 0; n <= self; ++n) {
      auto it = offsets.find(n);
      if (it == offsets.end()) rows += Row(0, 0, n == 0 ? 65535 : 0);
      else rows += Row(1, static_cast<uint32_t>(it->second), static_cast<uint16_t>(GenerationOf(n)));
    }
    return head + xrefObject(rows) + body.substr(objectsStart) + "startxref\n" + std::to_string(head.size()) + "\n%%EOF\n";
  }

  int32_t MaxNumber() const {
    int32_t max = 0;
    for (const auto& o : Objects) max = std::max(max, o.Number);
    return max;
  }
  int32_t GenerationOf(int32_t Number) const {
    for (const auto& o : Objects)
      if (o.Number == Number) return o.Generation;
    return 0;
  }

  static std::string Entry(int64_t Offset, int32_t Generation, char Kind, const std::string& End = "\r\n") {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010lld %05d %c", static_cast<long long>(Offset), Generation, Kind);
    return buf + End;
  }
  // One cross-reference stream row with widths 1, 4, 2.
  static std::string Row(uint8_t Type, uint32_t Field2, uint16_t Field3) {
    std::string r(7, '\0');
    r[0] = static_cast<char>(Type);
    for (int i = 0; i < 4; ++i) r[1 + i] = static_cast<char>((Field2 >> (8 * (3 - i))) & 0xFF);
    r[5] = static_cast<char>(Field3 >> 8);
    r[6] = static_cast<char>(Field3 & 0xFF);
    return r;
  }
  static std::string Deflate(const std::string& Data) {
    uLongf size = compressBound(static_cast<uLong>(Data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Data.data()),
              static_cast<uLong>(Data.size()), 6);
    out.resize(size);
    return out;
  }
};

// The usual minimal document: catalog 1, pages 2, one page 3.
inline TPdfFixtureBuilder MinimalDocument() {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return b;
}

}  // namespace orvtest
