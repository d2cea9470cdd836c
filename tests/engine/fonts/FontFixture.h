#pragma once
// Small font fixtures for the document-font tests: a list of numbered objects that becomes both a
// PDF file (for outside tools) and a pool of values with a reference resolver (for TPDFFont), plus
// a reader of `mutool trace` glyph positions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

namespace orvtest {

struct TFixtureObject {
  TFixtureObject(int32_t Number, std::string Text) : Number(Number), Text(std::move(Text)) {}
  TFixtureObject(int32_t Number, std::string Text, std::string Stream)
      : Number(Number), Text(std::move(Text)), Stream(std::move(Stream)) {}
  int32_t Number = 0;
  std::string Text;                   // the value; for a stream its dictionary "<< ... >>"
  std::optional<std::string> Stream;  // raw stream data (unfiltered); /Length is added
};

// A PDF file of the objects with a classic cross-reference table; object 1 must be the catalog.
inline std::string BuildPdf(const std::vector<TFixtureObject>& Objects) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::map<int32_t, size_t> offsets;
  int32_t size = 1;
  for (const TFixtureObject& o : Objects) {
    offsets[o.Number] = out.size();
    size = std::max(size, o.Number + 1);
    out += std::to_string(o.Number) + " 0 obj\n";
    if (o.Stream) {
      std::string dict = o.Text;
      dict.insert(dict.find("<<") + 2, " /Length " + std::to_string(o.Stream->size()));
      out += dict + "\nstream\n" + *o.Stream + "\nendstream\nendobj\n";
    } else {
      out += o.Text + "\nendobj\n";
    }
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  char line[32];
  for (int32_t n = 1; n < size; ++n) {
    const auto it = offsets.find(n);
    if (it == offsets.end()) {
      out += "0000000000 65535 f \n";
    } else {
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
      out += line;
    }
  }
  out += "trailer\n<< /Root 1 0 R /Size " + std::to_string(size) + " >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// The objects as pooled values; references resolve by object number, and new indirect objects
// get the next free number.
class TFixturePool {
 public:
  TPDFStructure Pool;
  std::map<int32_t, TPDFObject*> Objects;
  int32_t NextNumber = 1000;

  TFixturePool() {
    Pool.OnLookup = [this](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
      const auto it = Objects.find(Number);
      return it == Objects.end() ? nullptr : it->second;
    };
    Pool.OnNewIndirect = [this](TPDFObject* Obj, int32_t& Number, int32_t& Generation) {
      Number = NextNumber++;
      Generation = 0;
      Obj->SetIndirect(Number, 0);
      Objects[Number] = Obj;
    };
  }
  explicit TFixturePool(const std::vector<TFixtureObject>& List) : TFixturePool() {
    for (const TFixtureObject& o : List) Add(o);
  }

  TPDFObject* Add(const TFixtureObject& o) {
    TPDFObject* value = Pool.ParseObject(o.Text);
    if (o.Stream) value = Pool.NewStreamWithDictionary(*o.Stream, PDFCast<TPDFDictionary>(value));
    value->SetIndirect(o.Number, 0);
    Objects[o.Number] = value;
    return value;
  }
  TPDFIndRef* Ref(int32_t Number) { return Pool.NewIndRef(Number, 0); }
};

// One glyph of `mutool trace`: the page it is on and its origin in PDF user space.
struct TTraceGlyph {
  int32_t Page = 0;
  double X = 0;
  double Y = 0;
};

inline std::optional<double> TraceAttribute(const std::string& Line, const std::string& Name) {
  const std::string key = " " + Name + "=\"";
  const size_t at = Line.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(Line.c_str() + at + key.size(), nullptr);
}

// The glyphs of every page in drawing order.
inline std::vector<TTraceGlyph> ParseTrace(const std::string& Text) {
  std::vector<TTraceGlyph> glyphs;
  int32_t page = 0;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(start, end - start);
    start = end + 1;
    if (line.find("<page ") != std::string::npos) {
      page = static_cast<int32_t>(TraceAttribute(line, "number").value_or(0));
    } else if (line.find("<g ") != std::string::npos) {
      const auto x = TraceAttribute(line, "x");
      const auto y = TraceAttribute(line, "y");
      if (x && y) glyphs.push_back({page, *x, *y});
    }
  }
  return glyphs;
}

}  // namespace orvtest
