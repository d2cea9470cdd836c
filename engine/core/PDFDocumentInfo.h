#pragma once
// Tables and records of the document-level settings of a whole-file document: the 14 standard
// fonts with their form resource names, the page modes and layouts by index, the standard key
// lists of the catalog and the information dictionary, and the optional-content state records.
// The operations themselves are TPDFDocument members (PDFDocumentInfo.cpp, PDFDocumentViewer.cpp,
// PDFDocumentFonts.cpp).
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class TPDFIndRef;

// One of the 14 standard fonts: its /BaseFont name and the resource name a form uses for it.
struct TPDFStandardFontName {
  std::string_view BaseFont;
  std::string_view ResourceName;
};

inline constexpr int32_t PDFStandardFontCount = 14;
inline constexpr int32_t PDFDefaultStandardFont = 4;  // Helvetica

// Standard fonts by index 0..13 (the base-14 number is the index plus one).
inline constexpr std::array<TPDFStandardFontName, PDFStandardFontCount> PDFStandardFonts = {{
    {"Courier", "Cour"},
    {"Courier-Bold", "CoBo"},
    {"Courier-BoldOblique", "CoBO"},
    {"Courier-Oblique", "CoOb"},
    {"Helvetica", "Helv"},
    {"Helvetica-Bold", "HeBo"},
    {"Helvetica-BoldOblique", "HeBO"},
    {"Helvetica-Oblique", "HeOb"},
    {"Times-Roman", "Time"},
    {"Times-Bold", "TiBo"},
    {"Times-Italic", "TiIt"},
    {"Times-BoldItalic", "TiBI"},
    {"Symbol", "Symb"},
    {"ZapfDingbats", "ZaDb"},
}};

// /PageMode names by index.
inline constexpr std::array<std::string_view, 6> PDFPageModeNames = {
    "UseNone", "UseOutlines", "UseThumbs", "FullScreen", "UseOC", "UseAttachments"};
// /PageLayout names by index.
inline constexpr std::array<std::string_view, 4> PDFPageLayoutNames = {
    "SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight"};

// The keys a catalog or an information dictionary has by the standard. A key counts as standard
// when "/" followed by the key occurs anywhere in the list, so the beginning of a standard key
// ("Page", "T") counts as standard too.
inline constexpr std::string_view PDFStandardCatalogKeys =
    "/Type/Version/Pages/PageLabels/Names/Dests/ViewerPreferences/PageLayout/PageMode/Outlines"
    "/Threads/OpenAction/AA/URI/AcroForm/Metadata/StructTreeRoot/MarkInfo/Lang/SpiderInfo"
    "/OutputIntents/PieceInfo/OCProperties/Perms/Legal";
inline constexpr std::string_view PDFStandardInfoKeys =
    "/Author/Title/Subject/Keywords/Creator/Producer/CreationDate/ModDate";

// The visibility of one optional-content group: the reference to the group as it stands in the
// catalog's /OCProperties /OCGs array (pooled, not owned), or nullptr for an item that is not a
// reference (such an item is never visible).
struct TORVOCGState {
  TPDFIndRef* Reference = nullptr;
  bool Visible = false;
};
using TORVOCGStateList = std::vector<TORVOCGState>;
