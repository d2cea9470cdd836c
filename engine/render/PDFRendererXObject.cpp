// XObjects, inline images and marked content. Drawing them is not built yet: "Do" takes its name,
// an inline image is read past its data so that the tokens after "EI" are interpreted as content,
// and marked-content operators take their operands.
#include <algorithm>
#include <cstring>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/render/PDFRenderer.h"

namespace {

inline bool IsWhite(char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

// Components of an inline image's colour space name (0 when the name does not tell).
int32_t ComponentsOf(std::string_view Name) {
  if (Name == "/G" || Name == "/DeviceGray" || Name == "/CalGray") return 1;
  if (Name == "/RGB" || Name == "/DeviceRGB" || Name == "/CalRGB") return 3;
  if (Name == "/CMYK" || Name == "/DeviceCMYK") return 4;
  return 0;
}

}  // namespace

void TPDFRenderer::XObjectOperator(TPDFOperator Op) {
  using O = TPDFOperator;
  switch (Op) {
    case O::Do: PopString(); return;
    case O::BI: SkipInlineImage(); return;
    case O::BMC: PopString(); return;
    case O::BDC:
      PopString();
      PopString();
      return;
    case O::EMC: return;
    default: return;
  }
}

void TPDFRenderer::SkipInlineImage() {
  // The dictionary: keys and values up to "ID".
  int64_t width = 0, height = 0, bits = 0;
  int32_t components = 0;
  bool filtered = false, mask = false, sawId = false;
  std::string_view key;
  for (;;) {
    const std::string_view t = NextToken();
    if (t.empty()) return;
    if (t == "ID") {
      sawId = true;
      break;
    }
    if (t == "[" || t == "]") continue;
    if (!key.empty()) {
      if (key == "/W" || key == "/Width") width = int64_t(StrToFloatPDF(t));
      else if (key == "/H" || key == "/Height") height = int64_t(StrToFloatPDF(t));
      else if (key == "/BPC" || key == "/BitsPerComponent") bits = int64_t(StrToFloatPDF(t));
      else if (key == "/IM" || key == "/ImageMask") mask = t == "true";
      else if (key == "/CS" || key == "/ColorSpace") components = ComponentsOf(t);
      else if (key == "/F" || key == "/Filter") filtered = true;
      key = {};
      continue;
    }
    if (!t.empty() && t[0] == '/') key = t;
  }
  if (!sawId) return;
  const std::string& text = run_->Content;
  const size_t n = text.size();
  // The data starts after the one white-space byte that follows "ID".
  size_t pos = std::min(run_->Tokens.Pos + 1, n);
  if (mask) {
    components = 1;
    bits = 1;
  }
  if (!filtered && components > 0 && width > 0 && height > 0 && bits > 0 && bits <= 16 && width < (1 << 24) &&
      height < (1 << 24)) {
    const int64_t row = (width * components * bits + 7) / 8;
    const int64_t size = row * height;
    if (size <= int64_t(n - pos)) pos += size_t(size);
  }
  // "EI" with white space (or the start of the data) before it and white space or the end after it.
  for (size_t at = pos; at + 1 < n; ++at) {
    const void* hit = std::memchr(text.data() + at, 'E', n - at - 1);
    if (!hit) break;
    at = size_t(static_cast<const char*>(hit) - text.data());
    if (text[at + 1] != 'I') continue;
    const bool before = at == pos || IsWhite(text[at - 1]);
    const bool after = at + 2 >= n || IsWhite(text[at + 2]);
    if (before && after) {
      run_->Tokens.Pos = at + 2;
      return;
    }
  }
  run_->Tokens.Pos = n;
}
