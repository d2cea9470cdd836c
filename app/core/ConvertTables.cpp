/*
 * Holds the fixed tables and name rules of the conversion tab. Format numbers map to extensions in
 * the same order as the format combo's items, and combo texts are read as integers. Output folders
 * and page-file names are built from a folder that is given a trailing slash.
 */
#include "app/core/ConvertTables.h"

#include "app/core/Paths.h"
#include "app/core/TextTools.h"

#include <charconv>
#include <limits>

#include "engine/core/OrvelPDFTextCodecs.h"

// Two pairs of format numbers share an extension (3 and 8, 7 and 10), so the extension alone does
// not tell which format was chosen.
std::u16string GetImageFormatExtension(int32_t Format) {
  switch (Format) {
    case 0: return u".bmp";
    case 1: return u".jpg";
    case 2: return u".wmf";
    case 3:
    case 8: return u".emf";
    case 4: return u".eps";
    case 5: return u".png";
    case 6: return u".gif";
    case 7:
    case 10: return u".tif";
    case 9: return u".html";
    default: return {};
  }
}

const std::vector<std::u16string>& ImageFormatItems() {
  static const std::vector<std::u16string> items = {u"BMP", u"JPEG", u"WMF",  u"EMF",   u"EPS",    u"PNG",
                                                    u"GIF", u"TIFF", u"EMF+", u"HTML5", u"G4 TIFF"};
  return items;
}

const std::vector<std::u16string>& DpiItems() {
  static const std::vector<std::u16string> items = {u"50", u"72", u"96", u"150", u"200", u"300", u"500", u"800"};
  return items;
}

std::optional<int32_t> ParseComboInteger(const std::u16string& Text) {
  // The one integer rule of the program, on the text's ASCII form (any other character: no number).
  std::string ascii;
  // Any character above 0x7E refuses the whole text, so full-width digits are not read as numbers.
  // Every other character is narrowed one to one.
  for (const char16_t c : Text) {
    if (c > 0x7E) return std::nullopt;
    ascii += char(c);
  }
  return ParseInteger(ascii);
}

std::u16string FileBaseName(const std::u16string& Path) {
  const size_t slash = Path.rfind(u'/');
  std::u16string name = slash == std::u16string::npos ? Path : Path.substr(slash + 1);
  // dot > 0 keeps a name whose only dot is its first character whole, and only the last extension
  // is cut: "archive.tar.gz" gives "archive.tar", while ".profile" stays as it is.
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

namespace {
std::u16string WithSlash(std::u16string Folder) {
  // Adds a slash only when one is missing, so "out" and "out/" both give "out/".
  if (Folder.empty() || Folder.back() != u'/') Folder += u'/';
  return Folder;
}
}  // namespace

std::u16string ExtractedImagesFolder(const std::u16string& Chosen, const std::u16string& OpenFile) {
  return WithSlash(Chosen) + FileBaseName(OpenFile) + u"_Extracted_Images/";
}

std::u16string ExtractedTextFolder(const std::u16string& Chosen, const std::u16string& OpenFile) {
  return WithSlash(Chosen) + FileBaseName(OpenFile) + u"_Extracted_TXT/";
}

std::u16string ImageFileTemplate(const std::u16string& Folder, int32_t Format) {
  return WithSlash(Folder) + u"page%poutput" + GetImageFormatExtension(Format);
}

std::u16string ImageFileForPage(const std::u16string& Folder, int32_t Format, int32_t Page) {
  const std::string digits = std::to_string(Page);
  return WithSlash(Folder) + u"page" + std::u16string(digits.begin(), digits.end()) + u"output" +
         GetImageFormatExtension(Format);
}

std::string PageOutputBytes(const std::u16string& Text) { return PathToUtf8(Text) + "\r\n"; }
