// Reading an inline image (BI ... ID data EI) from content text: the abbreviated dictionary, then
// the end of the binary data, found from what the filter tells about it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/images/PDFImageDecoder.h"

#include "engine/core/OrvelPDFLimits.h"

namespace {

inline bool IsWhite(char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }
inline bool IsTokenEnd(char C) { return IsWhite(C) || C == '(' || C == '/' || C == '<' || C == '[' || C == ']'; }

// Inline-image candidates for the Flate end search that are inflated at most.
constexpr int kMaxFlateCandidates = 64;
// Keys and values read before "ID" at most (a dictionary never needs many).
constexpr int kMaxDictionaryTokens = 4096;

// The tokens of the inline dictionary: literal strings with nesting, "<" up to the next ">" with
// every ">" after it, the one-byte tokens "'", "[" and "]", and runs up to white space or a
// delimiter.
struct TInlineTokens {
  std::string_view Text;
  size_t Pos = 0;
  size_t Start = 0;  // where the last token began

  std::string_view Next() {
    const size_t n = Text.size();
    while (Pos < n && IsWhite(Text[Pos])) ++Pos;
    Start = Pos;
    if (Pos >= n) return {};
    const size_t p = Pos;
    const char c = Text[p];
    size_t q = p + 1;
    if (c == '(') {
      int depth = 1;
      while (q < n && depth > 0) {
        if (Text[q] == '\\') {
          q += 2;
          continue;
        }
        if (Text[q] == '(') ++depth;
        else if (Text[q] == ')') --depth;
        ++q;
      }
      q = std::min(q, n);
    } else if (c == '<') {
      const size_t close = Text.find('>', p + 1);
      q = close == std::string_view::npos ? n : close + 1;
      while (q < n && Text[q] == '>') ++q;
    } else if (c == '\'' || c == '[' || c == ']') {
      // one byte
    } else {
      while (q < n && !IsTokenEnd(Text[q])) ++q;
    }
    Pos = q;
    return Text.substr(p, q - p);
  }
};

std::string ExpandAbbreviation(std::string_view Name) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"/G", "/DeviceGray"},       {"/RGB", "/DeviceRGB"},          {"/CMYK", "/DeviceCMYK"},
      {"/I", "/Indexed"},          {"/AHx", "/ASCIIHexDecode"},     {"/A85", "/ASCII85Decode"},
      {"/LZW", "/LZWDecode"},      {"/Fl", "/FlateDecode"},         {"/RL", "/RunLengthDecode"},
      {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
  for (const auto& [abbr, full] : kNames)
    if (Name == abbr) return std::string(full);
  return std::string(Name);
}

// An array value after its "[": the elements up to the matching "]", joined with single blanks
// between "[ " and " ]" (names expanded when Expand is set).
std::string ReadArray(TInlineTokens& T, bool Expand) {
  std::string out = "[";
  int depth = 1;
  for (int guard = 0; guard < kMaxDictionaryTokens; ++guard) {
    const std::string_view t = T.Next();
    if (t.empty()) break;
    if (t == "]" && --depth == 0) break;
    if (t == "[") ++depth;
    out += ' ';
    out += Expand && t[0] == '/' ? ExpandAbbreviation(t) : std::string(t);
  }
  out += " ]";
  return out;
}

int32_t NumberToken(std::string_view T) {
  const double v = StrToFloatPDF(T);
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(v, -2147483647.0, 2147483647.0));
}

int32_t ComponentsOf(const std::string& ColorSpace) {
  if (ColorSpace == "/RGB" || ColorSpace == "/DeviceRGB") return 3;
  if (ColorSpace == "/CMYK" || ColorSpace == "/DeviceCMYK") return 4;
  return 1;
}

// "EI" at At with white space before it and white space or the end after it.
bool IsEndMarker(std::string_view Text, size_t At, size_t DataStart) {
  if (At + 1 >= Text.size() || Text[At] != 'E' || Text[At + 1] != 'I') return false;
  const bool before = At > DataStart && IsWhite(Text[At - 1]);
  const bool after = At + 2 >= Text.size() || IsWhite(Text[At + 2]);
  return before && after;
}

// The first end marker at or after From; npos when there is none.
size_t FindEndMarker(std::string_view Text, size_t From, size_t DataStart) {
  for (size_t at = From; at + 1 < Text.size(); ++at) {
    const void* hit = std::memchr(Text.data() + at, 'E', Text.size() - at - 1);
    if (!hit) return std::string_view::npos;
    at = size_t(static_cast<const char*>(hit) - Text.data());
    if (IsEndMarker(Text, at, DataStart)) return at;
  }
  return std::string_view::npos;
}

// After a data end whose place is known: the "EI" token that follows (only white space and stray
// tokens between). npos when there is none.
size_t EndMarkerAfter(std::string_view Text, size_t From) {
  TInlineTokens t{Text, From};
  for (int guard = 0; guard < 16; ++guard) {
    const std::string_view tok = t.Next();
    if (tok.empty()) return std::string_view::npos;
    if (tok == "EI") return t.Start;
  }
  return std::string_view::npos;
}

// The end of JPEG data that starts at From (just after FF D9), or npos. Restart markers, fill
// bytes (FF FF) and stuffed zeros (FF 00) inside the scan data are passed over.
size_t JpegEnd(std::string_view Text, size_t From) {
  const size_t n = Text.size();
  size_t p = From;
  while (p + 1 < n && !(uint8_t(Text[p]) == 0xFF && uint8_t(Text[p + 1]) == 0xD8)) ++p;
  if (p + 1 >= n) return std::string_view::npos;
  p += 2;
  bool inScan = false;
  while (p + 1 < n) {
    if (uint8_t(Text[p]) != 0xFF) {
      if (!inScan) return std::string_view::npos;
      ++p;
      continue;
    }
    const uint8_t m = uint8_t(Text[p + 1]);
    if (m == 0xD9) return p + 2;
    if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      // Scan data, a fill byte, a restart marker or TEM: no length follows.
      p += (m == 0xFF) ? 1 : 2;
      continue;
    }
    if (p + 3 >= n) return std::string_view::npos;
    const size_t len = (size_t(uint8_t(Text[p + 2])) << 8) | uint8_t(Text[p + 3]);
    if (len < 2) return std::string_view::npos;
    p += 2 + len;
    inScan = m == 0xDA;
  }
  return std::string_view::npos;
}

}  // namespace

bool ParseInlineImage(const std::string& Content, size_t& Position, TPDFInlineImage& Image, TPDFDictionary* Resources) {
  const bool share = Image.ShareData;
  Image = TPDFInlineImage();
  Image.ShareData = share;
  const std::string_view text = Content;
  TInlineTokens t{text, std::min(Position, text.size())};
  bool sawId = false;
  for (int guard = 0; guard < kMaxDictionaryTokens; ++guard) {
    const std::string_view key = t.Next();
    if (key.empty()) break;
    if (key == "ID") {
      sawId = true;
      break;
    }
    if (key == "/W" || key == "/Width") {
      Image.Width = NumberToken(t.Next());
    } else if (key == "/H" || key == "/Height") {
      Image.Height = NumberToken(t.Next());
    } else if (key == "/BPC" || key == "/BitsPerComponent") {
      Image.BitsPerComponent = NumberToken(t.Next());
    } else if (key == "/IM" || key == "/ImageMask") {
      if (t.Next() == "true") {
        Image.ImageMask = true;
        Image.ColorSpace = "/DeviceGray";
      }
    } else if (key == "/I" || key == "/Interpolate") {
      Image.Interpolate = t.Next() == "true";
    } else if (key == "/CS" || key == "/ColorSpace") {
      const std::string_view v = t.Next();
      if (v == "[") {
        Image.ColorSpace = ReadArray(t, true);
      } else if (!v.empty() && v[0] == '/') {
        Image.ColorSpace = ExpandAbbreviation(v);
        static const std::string_view kDevice[] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Indexed"};
        const bool device = std::find(std::begin(kDevice), std::end(kDevice), Image.ColorSpace) != std::end(kDevice);
        if (!device && Resources) {
          // A named colour space of the resources.
          auto* spaces = PDFCast<TPDFDictionary>(Resources->GetValue("ColorSpace", true));
          if (spaces) {
            TPDFObject* cs = spaces->GetValue(std::string_view(Image.ColorSpace).substr(1), true);
            if (cs) Image.ColorSpaceObject = cs;
          }
        }
      }
    } else if (key == "/D" || key == "/Decode") {
      if (t.Next() == "[") Image.Decode = ReadArray(t, false);
    } else if (key == "/F" || key == "/Filter") {
      const std::string_view v = t.Next();
      if (v == "[") Image.Filter = ReadArray(t, true);
      else if (!v.empty() && v[0] == '/') Image.Filter = ExpandAbbreviation(v);
    } else if (key == "/DP" || key == "/DecodeParms") {
      const std::string_view v = t.Next();
      if (v == "[") Image.DecodeParms = ReadArray(t, false);
      else if (!v.empty()) Image.DecodeParms = "[ " + std::string(v) + " ]";
    }
  }
  if (!sawId) return false;

  // The data begins after the one byte that follows "ID".
  const size_t n = text.size();
  const size_t start = std::min(t.Pos + 1, n);
  size_t end = std::string_view::npos;     // the data's end when known
  size_t marker = std::string_view::npos;  // where "EI" is
  const std::string& filter = Image.Filter;
  if (filter == "/DCTDecode") {
    end = JpegEnd(text, start);
    if (end != std::string_view::npos) marker = EndMarkerAfter(text, end);
  } else if (filter.find("/ASCII85Decode") != std::string::npos) {
    const size_t eod = text.find("~>", start);
    if (eod != std::string_view::npos) {
      end = eod + 2;
      marker = EndMarkerAfter(text, end);
    }
  } else if (filter == "/FlateDecode") {
    const int64_t comps = ComponentsOf(Image.ColorSpace);
    const int64_t w = std::max<int64_t>(Image.Width, 0), h = std::max<int64_t>(Image.Height, 0);
    const int64_t bits = std::clamp<int64_t>(Image.BitsPerComponent, 0, 32);
    // In 64 bits without overflow for any claimed size; no image holds more than the decoded-stream
    // budget, so no candidate is inflated past it.
    const int64_t rowBytes = (w * comps * bits + 7) / 8;  // w < 2^31, comps * bits <= 32 * 32
    const int64_t cap = TOrvelPDFLimits::DecodedStreamCap();
    const int64_t expected = rowBytes > 0 && h > cap / rowBytes ? cap : h * rowBytes;
    size_t from = start;
    for (int i = 0; i < kMaxFlateCandidates; ++i) {
      const size_t at = FindEndMarker(text, from, start);
      if (at == std::string_view::npos) break;
      if (at + 2 >= n) {
        marker = at;
        break;
      }
      // Inflated where the data lies and only counted, as far as the image's size.
      TPDFInflateReader reader(text.data() + start, int64_t(at - start));
      char scratch[1 << 14];
      int64_t inflated = 0;
      while (inflated < expected - 4) {
        const int64_t got = reader.Read(scratch, std::min<int64_t>(sizeof scratch, expected - 4 - inflated));
        if (got <= 0) break;
        inflated += got;
      }
      if (inflated >= expected - 4) {
        marker = at;
        break;
      }
      from = at + 2;
    }
  } else if (filter.empty()) {
    const int64_t comps = Image.ImageMask ? 1 : ComponentsOf(Image.ColorSpace);
    const int64_t bits = Image.ImageMask ? 1 : std::clamp<int64_t>(Image.BitsPerComponent, 0, 32);
    const int64_t w = std::max<int64_t>(Image.Width, 0), h = std::max<int64_t>(Image.Height, 0);
    if (w > 0 && h > 0 && bits > 0 && w < (int64_t{1} << 24) && h < (int64_t{1} << 24)) {
      const int64_t size = h * ((w * comps * bits + 7) / 8);
      if (size <= int64_t(n - start)) {
        end = start + size_t(size);
        marker = EndMarkerAfter(text, end);
        if (marker == std::string_view::npos) end = std::string_view::npos;
      }
    }
  }
  if (marker == std::string_view::npos) {
    end = std::string_view::npos;
    marker = FindEndMarker(text, start, start);
  }
  if (marker == std::string_view::npos) {
    Position = n;
    return false;
  }
  if (end == std::string_view::npos || end > marker) {
    // The white-space byte before "EI" belongs to the separator, not to the data.
    end = marker > start ? marker - 1 : start;
  }
  Image.DataStart = int32_t(std::min<size_t>(start + 1, 2147483647));
  Image.DataEnd = int32_t(std::min<size_t>(end, 2147483647));
  Image.DataView = text.substr(start, end - start);
  if (Image.ShareData) Image.Data.clear();
  else Image.Data.assign(Image.DataView);
  Position = marker + 2;
  return true;
}
