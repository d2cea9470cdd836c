#pragma once
// What the conversion commands of the window need without widgets: the format and resolution
// tables of the "PDF to Image" tab, the reading of the combo texts, the output folders and names,
// and the bytes of the text file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file extension of an output format number (the index of the format combo's item): ".bmp",
// ".jpg", ".wmf", ".emf" (3 and 8), ".eps", ".png", ".gif", ".tif" (7 and 10), ".html"; empty for
// any other number.
std::u16string GetImageFormatExtension(int32_t Format);

// The items of the format combo in order (the index is the engine's format number) and its
// initial item; the items of the DPI combo and its initial item.
const std::vector<std::u16string>& ImageFormatItems();
constexpr int32_t ImageFormatInitialIndex = 1;  // "JPEG"
const std::vector<std::u16string>& DpiItems();
constexpr int32_t DpiInitialIndex = 2;  // "96"

// A combo text read as a decimal integer (leading and trailing blanks allowed, an optional sign);
// nothing when it is not a number or does not fit 32 bits.
std::optional<int32_t> ParseComboInteger(const std::u16string& Text);

// The resolutions a page is rendered at: a typed value outside them is refused.
constexpr int32_t MinRenderDpi = 1;
constexpr int32_t MaxRenderDpi = 2400;

// The output folders below a chosen folder, named after the open file's name without its
// extension, with a trailing "/": <chosen>/<name>_Extracted_Images/ and <chosen>/<name>_Extracted_TXT/.
std::u16string ExtractedImagesFolder(const std::u16string& Chosen, const std::u16string& OpenFile);
std::u16string ExtractedTextFolder(const std::u16string& Chosen, const std::u16string& OpenFile);
// The page-file template of the image command: Folder + "page%poutput" + the format's extension.
std::u16string ImageFileTemplate(const std::u16string& Folder, int32_t Format);
// The file of one page made from that template (every "%p" of the file-name part becomes the page
// number; the folder part is kept as it is).
std::u16string ImageFileForPage(const std::u16string& Folder, int32_t Format, int32_t Page);

// The open file's name without folder and extension ("/a/report.pdf" -> "report").
std::u16string FileBaseName(const std::u16string& Path);

// The bytes of "pageoutput.txt": the UTF-8 of Text (no byte-order mark; a lone surrogate becomes
// U+FFFD) followed by CR LF.
std::string PageOutputBytes(const std::u16string& Text);

