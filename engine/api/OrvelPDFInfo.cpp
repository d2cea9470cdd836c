// The facade's translations between numbers and strings and the selected document's information
// entries, viewer settings, destinations, fonts and encryption.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/fonts/PDFFont.h"
#include "engine/security/OrvelPDFPasswordText.h"
#include "platform/Crypto.h"

namespace {

// Runs Body and turns any exception into Failure, so every facade method wrapped in it returns a
// fixed value instead of throwing.
template <class T, class F>
T Guarded(T Failure, F&& Body) noexcept {
  try {
    return Body();
  } catch (...) {
    return Failure;
  }
}

// Information fields 1..8.
constexpr std::array<std::string_view, 8> InfoFieldKeys = {"Author",  "Title",    "Subject",      "Keywords",
                                                           "Creator", "Producer", "CreationDate", "ModDate"};
// SetInfoField(0) writes a version only when the value is exactly one of these texts.
constexpr std::array<std::u16string_view, 8> VersionTexts = {u"1.0", u"1.1", u"1.2", u"1.3",
                                                             u"1.4", u"1.5", u"1.6", u"1.7"};
// The keys that the custom-key methods refuse (the six descriptive entries and their beginnings).
constexpr std::string_view DescriptiveInfoKeys = "/Author/Title/Subject/Keywords/Creator/Producer/";

// A substring search with a leading slash. "Auth" becomes "/Auth", which is found, so it is
// refused; "thor" becomes "/thor", which is not found, so it is accepted. An empty key becomes
// "/", which is found, so it is refused.
bool CustomKeyRefused(const std::string& Key) {
  return DescriptiveInfoKeys.find("/" + Key) != std::string_view::npos;
}

// Viewer preference options 1..16.
enum class TOptionKind { Flag, Name, Number };
// One option of the table: its viewer-preference key, how its value is stored, and for Name
// options the names that a value index selects.
struct TViewerOption {
  std::string_view Key;
  TOptionKind Kind;
  std::vector<std::string_view> Names;
};

const std::vector<std::string_view> BoxNames = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// Built on the first call. The position in the array is the option number minus 1: option 9 is
// ViewArea, where value 0 means MediaBox.
const std::array<TViewerOption, 16>& ViewerOptions() {
  static const std::array<TViewerOption, 16> options = {{
      {"HideToolbar", TOptionKind::Flag, {}},
      {"HideMenubar", TOptionKind::Flag, {}},
      {"HideWindowUI", TOptionKind::Flag, {}},
      {"FitWindow", TOptionKind::Flag, {}},
      {"CenterWindow", TOptionKind::Flag, {}},
      {"DisplayDocTitle", TOptionKind::Flag, {}},
      {"NonFullScreenPageMode", TOptionKind::Name, {"UseNone", "UseOutlines", "UseThumbs", "UseOC"}},
      {"Direction", TOptionKind::Name, {"L2R", "R2L"}},
      {"ViewArea", TOptionKind::Name, BoxNames},
      {"ViewClip", TOptionKind::Name, BoxNames},
      {"PrintArea", TOptionKind::Name, BoxNames},
      {"PrintClip", TOptionKind::Name, BoxNames},
      {"PrintScaling", TOptionKind::Name, {"None", "AppDefault"}},
      {"Duplex", TOptionKind::Name, {"Simplex", "DuplexFlipShortEdge", "DuplexFlipLongEdge"}},
      {"PickTrayByPDFSize", TOptionKind::Flag, {}},
      {"NumCopies", TOptionKind::Number, {}},
  }};
  return options;
}

// Destination kinds 1..8 by the name in item 1.
constexpr std::array<std::string_view, 8> DestinationKindNames = {"XYZ", "Fit",  "FitH",  "FitV",
                                                                  "FitR", "FitB", "FitBH", "FitBV"};

// The check byte of a permission value: bits 0-7 combined with this constant.
constexpr int32_t PermissionsCheckConstant = 0xA5;

// Item Index of Array as a number, following one indirect reference; anything that is not a finite
// number gives 0.
double NumberItem(const TPDFArray* Array, int32_t Index) {
  TPDFObject* item = Array->GetItem(Index);
  if (auto* ref = PDFCast<TPDFIndRef>(item)) item = ref->Resolve();
  const auto* number = PDFCast<TPDFNumeric>(item);
  return number != nullptr && std::isfinite(number->GetValue()) ? number->GetValue() : 0.0;
}

}  // namespace

// ---- Information -------------------------------------------------------------------------------

std::u16string TOrvelPDF::GetInfoField(int32_t N) {
  // 0 gives the version text and 1..8 map to InfoFieldKeys (7 reads CreationDate); other numbers
  // give an empty text.
  SetLastErrorCode(errNone);
  return Guarded<std::u16string>({}, [&]() -> std::u16string {
    TPDFDocument* document = SelectedDocument();
    if (N == 0) return ASCIIToWide(document->Version);
    if (N < 1 || N > static_cast<int32_t>(InfoFieldKeys.size())) return {};
    return document->GetInfo(InfoFieldKeys[static_cast<size_t>(N - 1)]);
  });
}

int32_t TOrvelPDF::SetInfoField(int32_t N, const std::u16string& Value) {
  SetLastErrorCode(errNone);
  // Only 0..6 are writable, so the two date fields 7 and 8 cannot be set here.
  if (N < 0 || N > 6) {
    SetLastErrorCode(errInfoFieldNumber);
    return 0;
  }
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFDocument* document = SelectedDocument();
    if (N == 0) {
      // Each char16_t becomes one byte, which holds these ASCII texts unchanged.
      if (std::find(VersionTexts.begin(), VersionTexts.end(), Value) != VersionTexts.end())
        document->SetVersionText(std::string(Value.begin(), Value.end()));
    } else {
      document->SetInfo(InfoFieldKeys[static_cast<size_t>(N - 1)], Value);
    }
    // Success is judged by reading the field back, so a version outside the list, or a value the
    // document stores differently, returns 0.
    return GetInfoField(N) == Value ? 1 : 0;
  });
}

std::u16string TOrvelPDF::GetCustomInfoValue(const std::u16string& Key) {
  return Guarded<std::u16string>({}, [&]() -> std::u16string {
    const std::string key = WideToUTF8(Key);
    // The descriptive entries and their beginnings read as empty through this method.
    if (CustomKeyRefused(key)) return {};
    return SelectedDocument()->GetInfo(key);
  });
}

int32_t TOrvelPDF::SetCustomInfoValue(const std::u16string& Key, const std::u16string& Value) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const std::string key = WideToUTF8(Key);
    // Refused keys return 0 without writing.
    if (CustomKeyRefused(key)) return 0;
    SelectedDocument()->SetInfo(key, Value);
    return 1;
  });
}

int32_t TOrvelPDF::DeleteCustomInfoValue(const std::u16string& Key) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // An empty key is skipped but still reports 1; deletion does not check CustomKeyRefused,
    // unlike getting and setting.
    if (!Key.empty()) SelectedDocument()->DeleteInfo(WideToUTF8(Key));
    return 1;
  });
}

std::u16string TOrvelPDF::ListCustomKeys(int32_t Which) {
  return Guarded<std::u16string>({}, [&]() -> std::u16string {
    // 1 lists the custom keys of the information dictionary and 2 those of the catalog; any other
    // value gives an empty text.
    if (Which == 1) return UTF8ToWide(SelectedDocument()->CustomInfoKeys());
    if (Which == 2) return UTF8ToWide(SelectedDocument()->CustomCatalogKeys());
    return {};
  });
}

// ---- Viewer settings ---------------------------------------------------------------------------

int32_t TOrvelPDF::SetViewerOption(int32_t Option, int32_t Value) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // Option numbers are 1-based positions in ViewerOptions; what Value means follows the option's
    // kind.
    if (Option < 1 || Option > 16) return 0;
    const TViewerOption& option = ViewerOptions()[static_cast<size_t>(Option - 1)];
    TPDFDocument* document = SelectedDocument();
    switch (option.Kind) {
      case TOptionKind::Flag:
        // Flags accept only 0 and 1; 1 writes true.
        if (Value != 0 && Value != 1) return 0;
        return document->SetViewerPreferenceFlag(option.Key, Value == 1) ? 1 : 0;
      case TOptionKind::Name:
        // Name options take an index into their Names: Duplex (14) with 2 writes
        // DuplexFlipLongEdge, and 3 is refused.
        if (Value < 0 || Value >= static_cast<int32_t>(option.Names.size())) return 0;
        return document->SetViewerPreferenceName(option.Key, option.Names[static_cast<size_t>(Value)]) ? 1 : 0;
      case TOptionKind::Number:
        // Number options such as NumCopies must be positive.
        if (Value <= 0) return 0;
        return document->SetViewerPreferenceNumber(option.Key, Value) ? 1 : 0;
    }
    return 0;
  });
}

int32_t TOrvelPDF::GetViewerOption(int32_t Option) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (Option < 1 || Option > 16) return 0;
    const TViewerOption& option = ViewerOptions()[static_cast<size_t>(Option - 1)];
    TPDFObject* value = SelectedDocument()->GetViewerPreference(option.Key);
    switch (option.Kind) {
      case TOptionKind::Flag: {
        const auto* flag = PDFCast<TPDFBoolean>(value);
        // An absent or non-boolean entry reads as 0.
        return flag != nullptr && flag->GetValue() ? 1 : 0;
      }
      case TOptionKind::Name: {
        const auto* name = PDFCast<TPDFName>(value);
        if (name == nullptr) return 0;
        const auto found = std::find(option.Names.begin(), option.Names.end(), name->GetValue());
        // Returns the name's index, so an unknown name reads the same as the first name, 0.
        return found == option.Names.end() ? 0 : static_cast<int32_t>(found - option.Names.begin());
      }
      case TOptionKind::Number: {
        const auto* number = PDFCast<TPDFNumeric>(value);
        if (number == nullptr || !std::isfinite(number->GetValue())) return 0;
        // Clamped to the int32 range before truncation, so 1e12 reads as 2147483647.
        return static_cast<int32_t>(std::clamp(number->GetValue(), -2147483648.0, 2147483647.0));
      }
    }
    return 0;
  });
}

int32_t TOrvelPDF::SetCatalogPageMode(int32_t N) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // A mode out of range falls back to 0 instead of failing.
    if (N < 0 || N > 5) N = 0;
    return SelectedDocument()->SetPageMode(N) ? 1 : 0;
  });
}

int32_t TOrvelPDF::GetCatalogPageMode() {
  return Guarded<int32_t>(0, [&] { return SelectedDocument()->PageMode(); });
}

int32_t TOrvelPDF::SetCatalogPageLayout(int32_t N) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // A layout out of range falls back to 0 instead of failing.
    if (N < 0 || N > 3) N = 0;
    return SelectedDocument()->SetPageLayout(N) ? 1 : 0;
  });
}

int32_t TOrvelPDF::GetCatalogPageLayout() {
  return Guarded<int32_t>(0, [&] { return SelectedDocument()->PageLayout(); });
}

// ---- Destinations ------------------------------------------------------------------------------

TPDFArray* TOrvelPDF::ResolveDestination(int32_t Handle) {
  // Accepts a handle to an array, to a dictionary with a D array, or to a string or name naming a
  // destination, each possibly behind one indirect reference. Any other object, or a name that
  // finds nothing usable, gives nullptr.
  return Guarded<TPDFArray*>(nullptr, [&]() -> TPDFArray* {
    TPDFObject* object = ObjectOfHandle(Handle);
    if (auto* ref = PDFCast<TPDFIndRef>(object)) object = ref->Resolve();
    if (auto* array = PDFCast<TPDFArray>(object)) return array;
    if (auto* dictionary = PDFCast<TPDFDictionary>(object))
      return PDFCast<TPDFArray>(dictionary->GetValue("D", true));
    TPDFObject* found = nullptr;
    // A destination found by string may itself be an indirect reference and is resolved; the
    // result found by a name is used as returned.
    if (auto* text = PDFCast<TPDFString>(object)) {
      found = FindNamedDestination(text->GetValue());
      if (auto* ref = PDFCast<TPDFIndRef>(found)) found = ref->Resolve();
    } else if (auto* name = PDFCast<TPDFName>(object)) {
      found = FindNamedDestination(name->GetValue());
    }
    if (auto* array = PDFCast<TPDFArray>(found)) return array;
    if (auto* dictionary = PDFCast<TPDFDictionary>(found))
      return PDFCast<TPDFArray>(dictionary->GetValue("D", true));
    return nullptr;
  });
}

int32_t TOrvelPDF::ActionDestinationHandle(int32_t Handle) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // The handle must name an action dictionary, directly or by reference; a handle is taken for
    // its D entry.
    TPDFObject* object = ObjectOfHandle(Handle);
    if (auto* ref = PDFCast<TPDFIndRef>(object)) object = ref->Resolve();
    const auto* action = PDFCast<TPDFDictionary>(object);
    TPDFObject* destination = action != nullptr ? action->GetValue("D", true) : nullptr;
    return destination != nullptr ? HandleOf(destination) : 0;
  });
}

int32_t TOrvelPDF::DestinationKind(int32_t Handle) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const TPDFArray* destination = ResolveDestination(Handle);
    if (destination == nullptr) return 0;
    // Item 1 of a destination array names its kind, and the result is its position in
    // DestinationKindNames plus 1: /FitH gives 3, an unknown name gives 0.
    TPDFObject* item = destination->GetItem(1);
    if (auto* ref = PDFCast<TPDFIndRef>(item)) item = ref->Resolve();
    const auto* name = PDFCast<TPDFName>(item);
    if (name == nullptr) return 0;
    const auto found = std::find(DestinationKindNames.begin(), DestinationKindNames.end(), name->GetValue());
    return found == DestinationKindNames.end() ? 0 : static_cast<int32_t>(found - DestinationKindNames.begin()) + 1;
  });
}

int32_t TOrvelPDF::DestinationPage(int32_t Handle) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFArray* destination = ResolveDestination(Handle);
    if (destination == nullptr) return 0;
    // Page numbers are looked up in the document that OwnerOfObject gives, or in the selected
    // document when it gives none.
    TPDFDocument* owner = OwnerOfObject(destination);
    if (owner == nullptr) owner = SelectedDocument();
    TPDFObject* first = destination->GetItem(0);
    // A number in item 0 is a 0-based page index, so 4 gives page 5. Values at or above 2147483646
    // are refused, so adding 1 cannot overflow.
    if (auto* number = PDFCast<TPDFNumeric>(first)) {
      const double value = number->GetValue();
      if (!std::isfinite(value) || value < 0 || value >= 2147483646.0) return 0;
      const int32_t page = static_cast<int32_t>(value) + 1;
      // When that page exists and is an indirect object, item 0 is replaced by a reference to it,
      // so this read changes the destination array. The page number is still returned when it lies
      // beyond the page count.
      if (owner->PageTree && page <= owner->PageTree->PageCount()) {
        const TPDFDictionary* pageDictionary = owner->PageTree->GetPage(page);
        if (pageDictionary != nullptr && pageDictionary->IsIndirect)
          destination->ReplaceItem(0, owner->Pool.NewIndRef(pageDictionary->ObjectNumber, pageDictionary->Generation));
      }
      return page;
    }
    // A reference in item 0 is resolved and looked up by the owner's PageNumberOf.
    if (auto* ref = PDFCast<TPDFIndRef>(first)) return owner->PageNumberOf(ref->Resolve());
    return 0;
  });
}

double TOrvelPDF::DestinationValue(int32_t Handle, int32_t Which) {
  return Guarded<double>(0, [&]() -> double {
    const TPDFArray* destination = ResolveDestination(Handle);
    if (destination == nullptr) return 0;
    // The kind is worked out from the same handle, so it describes the array that
    // ResolveDestination returned.
    const int32_t kind = DestinationKind(Handle);
    enum { XYZ = 1, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV };
    // Items follow the layouts [page /XYZ left top zoom], [page /FitH top] and [page /FitR left
    // bottom right top]: for FitR, top is item 5 and bottom is item 3.
    switch (Which) {
      case 1:  // left
        if (kind == XYZ || kind == FitV || kind == FitR || kind == FitBV) return NumberItem(destination, 2);
        return 0;
      case 2:  // top
        if (kind == XYZ) return NumberItem(destination, 3);
        if (kind == FitH || kind == FitBH) return NumberItem(destination, 2);
        if (kind == FitR) return NumberItem(destination, 5);
        return 0;
      case 3:  // bottom
        return kind == FitR ? NumberItem(destination, 3) : 0;
      case 4:  // right
        return kind == FitR ? NumberItem(destination, 4) : 0;
      case 5:  // zoom
        // Zoom comes back as a percentage, so a factor of 1.5 gives 150.
        return kind == XYZ ? NumberItem(destination, 4) * 100 : 0;
      default:
        return 0;
    }
  });
}

// ---- Open action and outline items -----------------------------------------------------------

int32_t TOrvelPDF::SetOpenAction(int32_t Page, int32_t Zoom, int32_t Type, double Left, double Top, double Right,
                                 double Bottom) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // Zoom 0..6400 and type 1..8 are checked here; the four coordinates are converted from user
    // units to points before the document stores them.
    if (Zoom < 0 || Zoom > 6400 || Type < 1 || Type > 8) return 0;
    return SelectedDocument()->SetOpenActionDest(Page, Zoom, Type, UserXToPoints(Left), UserYToPoints(Top),
                                                 UserXToPoints(Right), UserYToPoints(Bottom))
               ? 1
               : 0;
  });
}

int32_t TOrvelPDF::OpenActionDestinationHandle() {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFArray* destination = SelectedDocument()->OpenActionDest();
    return destination != nullptr ? HandleOf(destination) : 0;
  });
}

int32_t TOrvelPDF::CountOutlineItems() {
  return Guarded<int32_t>(0, [&] { return SelectedDocument()->OutlineCount(); });
}

int32_t TOrvelPDF::OutlineItemHandleAt(int32_t N) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFIndRef* item = SelectedDocument()->GetOutline(N);
    // An outline item the document does not have gives handle 0.
    return item != nullptr ? HandleOf(item) : 0;
  });
}

std::u16string TOrvelPDF::OutlineItemTitle(int32_t Handle) {
  return Guarded<std::u16string>({}, [&]() -> std::u16string {
    TPDFIndRef* item = GetIndRefByHandle(Handle);
    return item != nullptr ? SelectedDocument()->OutlineTitle(item) : std::u16string();
  });
}

int32_t TOrvelPDF::OutlineItemPage(int32_t Handle) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFIndRef* item = GetIndRefByHandle(Handle);
    if (item == nullptr) return 0;
    TPDFDocument* document = SelectedDocument();
    // The item's own destination is tried first; when no handle can be taken for it, the D entry
    // of the item's action is used.
    if (TPDFObject* destination = document->OutlineDest(item)) {
      const int32_t handle = HandleOf(destination);
      if (handle != 0) return DestinationPage(handle);
    }
    const TPDFDictionary* action = document->OutlineAction(item);
    TPDFObject* destination = action != nullptr ? action->GetValue("D", true) : nullptr;
    const int32_t handle = destination != nullptr ? HandleOf(destination) : 0;
    return handle != 0 ? DestinationPage(handle) : 0;
  });
}

// ---- Fonts -------------------------------------------------------------------------------------

int32_t TOrvelPDF::CountFonts() { return SelectedDocument()->FontCount(); }

int32_t TOrvelPDF::FontHandleAt(int32_t N) {
  // N is 1-based here, while the document's font list is 0-based.
  TPDFFont* font = N >= 1 ? SelectedDocument()->GetFont(N - 1) : nullptr;
  return font != nullptr ? HandleOf(font) : 0;
}

int32_t TOrvelPDF::CurrentFontHandle() { return SelectedFont() != nullptr ? HandleOf(SelectedFont()) : 0; }

std::u16string TOrvelPDF::CurrentFontName() {
  return SelectedFont() != nullptr ? UTF8ToWide(SelectedFont()->BaseFontName) : std::u16string();
}

// The kind is shifted by 1 so that 0 can mean there is no current font.
int32_t TOrvelPDF::CurrentFontKind() { return SelectedFont() != nullptr ? SelectedFont()->Kind + 1 : 0; }

int32_t TOrvelPDF::MakeFontCurrent(int32_t Handle) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFFont* font = GetFontByHandle(Handle);
    // Only a font of the selected document can become current; the font is also selected on the
    // page at size 12.
    if (font == nullptr || !SelectedDocument()->HasFont(font)) return 0;
    SetSelectedFont(font);
    SelectFontOnPage(font, 12);
    return 1;
  });
}

int32_t TOrvelPDF::AddBaseFontToDocument(int32_t N) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // Base fonts 0 to 13; a new font becomes current through MakeFontCurrent, and so is selected
    // at size 12.
    if (N < 0 || N > 13) return 0;
    TPDFFont* font = SelectedDocument()->AddStandardFont(N);
    const int32_t handle = font != nullptr ? HandleOf(font) : 0;
    if (handle != 0) MakeFontCurrent(handle);
    return handle;
  });
}

void TOrvelPDF::EnsureFont() {
  // Adds base font 4 when no font is current or the document has none, so SetFontSize has a font
  // to select.
  if (SelectedFont() == nullptr || SelectedDocument()->FontCount() == 0) AddBaseFontToDocument(4);
}

int32_t TOrvelPDF::SetFontSize(double Size) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    EnsureFont();
    // EnsureFont may fail to add a font, so the current font is checked again.
    if (SelectedFont() == nullptr || !std::isfinite(Size)) return 0;
    return SelectFontOnPage(SelectedFont(), Size) ? 1 : 0;
  });
}

double TOrvelPDF::GetFontSize() {
  return Guarded<double>(0, [&]() -> double {
    TPDFPageTree* tree = SelectedPageTree();
    // The size is read from the page tree's painter, which SelectFontOnPage sets.
    return tree != nullptr ? tree->GetPainter().TextSize : 0.0;
  });
}

int32_t TOrvelPDF::CollectDocumentFonts() {
  return Guarded<int32_t>(0, [&] { return SelectedDocument()->RegisterAllFonts(); });
}

// ---- Security ----------------------------------------------------------------------------------

int32_t TOrvelPDF::EncryptionKind() {
  return Guarded<int32_t>(0, [&] { return SelectedDocument()->EncryptionKind(); });
}

int32_t TOrvelPDF::PackPermissions(int32_t P1, int32_t P2, int32_t P3, int32_t P4, int32_t P5, int32_t P6,
                                   int32_t P7, int32_t P8) {
  const int32_t switches[8] = {P1, P2, P3, P4, P5, P6, P7, P8};
  // Each switch equal to exactly 1 sets bit k; any other value leaves it clear.
  int32_t bits = 0;
  for (int32_t k = 0; k < 8; ++k)
    if (switches[k] == 1) bits |= 1 << k;
  // The upper word holds the low byte XOR 0xA5 as a check. Example: P1=1 and P3=1 give bits 0x05,
  // check 0xA0, result 0x00A00005.
  return bits | ((bits ^ PermissionsCheckConstant) << 16);
}

int32_t TOrvelPDF::EncryptDocument(const std::u16string& OwnerPassword, const std::u16string& UserPassword,
                                   int32_t Strength, int32_t Permissions) {
  SetLastErrorCode(errNone);
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFDocument* document = SelectedDocument();
    // A document that is already encrypted is refused.
    if (document->EncryptionKind() != 0) {
      SetLastErrorCode(errAlreadyEncrypted);
      return 0;
    }
    if (Strength < 0 || Strength > 3) {
      SetLastErrorCode(errEncryptionStrength);
      return 0;
    }
    const int32_t bits = Permissions & 0xFF;
    // The value must carry the check that PackPermissions adds: 0x00A00005 passes, while
    // 0x00000005 fails because 0x00 differs from 0xA0.
    if (((Permissions >> 16) & 0xFF) != (bits ^ PermissionsCheckConstant)) {
      SetLastErrorCode(errPermissionsCheck);
      return 0;
    }
    // The bytes of the strength's revision: PDFDocEncoding for RC4 and AES-128, SASLprep'd UTF-8
    // for AES-256. A password those bytes cannot hold is refused, never written with stand-ins.
    const auto bytesOf = [&](const std::u16string& Text) {
      return Strength == 3 ? PasswordToAES256(Text) : PasswordToPDFDoc(Text);
    };
    std::optional<std::string> owner = bytesOf(OwnerPassword);
    std::optional<std::string> user = bytesOf(UserPassword);
    // Wipes whichever password conversions succeeded, on the refusal path and after encrypting.
    const auto wipe = [&] {
      if (owner) plat::SecureWipe(*owner);
      if (user) plat::SecureWipe(*user);
    };
    if (!owner || !user) {
      wipe();
      SetLastErrorCode(errPasswordNotHeld);
      return 0;
    }
    // AES needs 1.6 (128-bit) or 1.7 (256-bit); a document that declares a later version keeps it.
    if (Strength == 2) document->RaiseVersion("1.6");
    if (Strength == 3) document->RaiseVersion("1.7");
    // The low nibble of the permission byte goes as the first set of switches and the high nibble
    // as the second, so bits 0x05 pass 5 and 0.
    const bool done = document->Encrypt(*owner, *user, Strength, static_cast<uint8_t>(bits & 0x0F),
                                        static_cast<uint8_t>((bits >> 4) & 0x0F));
    wipe();
    if (!done) {
      SetLastErrorCode(errEncryptionRefused);
      return 0;
    }
    return 1;
  });
}

int32_t TOrvelPDF::DecryptDocument() {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!SelectedDocument()->Decrypt()) return 0;
    // Once decryption succeeds, the current page is made current again.
    MakePageCurrent(CurrentPageNumber());
    return 1;
  });
}

int32_t TOrvelPDF::GetSecurityFact(int32_t Query) {
  SetLastErrorCode(errNone);
  // Any exception reports 11, the same as an unknown query.
  return Guarded<int32_t>(11, [&]() -> int32_t {
    TPDFDocument* document = SelectedDocument();
    const int32_t kind = document->EncryptionKind();
    // An unencrypted document gets fixed answers per query: query 3 gives 4, and queries 4 to 9
    // give 6.
    if (kind == 0) {
      switch (Query) {
        case 0: case 13: return 0;
        case 1: case 2: case 11: case 12: return 2;
        case 3: return 4;
        case 4: case 5: case 6: case 7: case 8: case 9: return 6;
        default: return 11;
      }
    }
    // Any encryption kind other than 1 reports 9.
    if (kind != 1) return 9;
    // P is read as unsigned, so shifting it right brings in no sign bits; bit(3) tests bit 2 of P.
    const uint32_t p = static_cast<uint32_t>(document->Permissions());
    const int32_t length = document->KeyLengthBits();
    const auto bit = [&](int32_t Number) { return (p >> (Number - 1)) & 1u; };  // numbered from 1
    // The switches of bits 9-12 exist from revision 3 on, which every key above 40 bits uses: an
    // AES-256 document that allows form filling reports it as allowed. Revision 2 has no such
    // switches: form filling (and so signing) follows the annotations bit 6, extraction for
    // accessibility the copying bit 5 and assembly the changing bit 4.
    TPDFSecurityHandler* handler = document->Security.get();
    // A document without a handler is treated as not revision 2.
    const bool revision2 = handler != nullptr && handler->Revision() == 2;
    const auto extended = [&](int32_t Number, int32_t Revision2Number) {
      // Under revision 2 the older bit decides. Otherwise a 40-bit key denies whatever the bit
      // says: a 128-bit key with bit 9 set gives 6 for query 7.
      const bool allowed = revision2 ? bit(Revision2Number) != 0 : length > 40 && bit(Number) != 0;
      return allowed ? 6 : 5;
    };
    switch (Query) {
      case 0: return 1;
      case 1: return document->NeedsOpenPassword() ? 3 : 2;
      case 2: return 3;
      case 3:
        // Printing: with bit 3 clear the answer is 5. With it set, a 40-bit key or bit 12 gives 4,
        // and anything else gives 10.
        if (!bit(3)) return 5;
        return length == 40 || bit(12) ? 4 : 10;
      case 4: return bit(4) ? 6 : 5;
      case 5: return bit(5) ? 6 : 5;
      case 6: return bit(6) ? 6 : 5;
      case 7: return extended(9, 6);
      case 8: return extended(10, 5);
      case 9: return extended(11, 4);
      case 10:
        // Key length to cipher report: 40 gives 7; 128 gives 12 when the crypt filter kind is 2
        // and 8 otherwise; 256 gives 13; lengths between 40 and 128 give 14.
        if (length == 40) return 7;
        if (length == 128) return document->CryptFilterKind() == 2 ? 12 : 8;
        if (length == 256) return 13;
        if (length > 40 && length < 128) return 14;
        return 11;
      case 11: return handler != nullptr && handler->UserAuthenticated() ? 3 : 2;
      // Owner rights: the owner password was accepted, also when it is the user password too.
      case 12: return handler != nullptr && handler->MayRemoveEncryption() ? 3 : 2;
      // The key length in bits, only for lengths strictly between 40 and 128 (56 gives 56);
      // otherwise 0.
      case 13: return length > 40 && length < 128 ? length : 0;
      default: return 11;
    }
  });
}

int32_t TOrvelPDF::EncryptRevision() {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFDocument* document = SelectedDocument();
    // Gives 0 when the kind is not 1 or no handler is attached.
    if (document->EncryptionKind() != 1 || !document->Security) return 0;
    return document->Security->Revision();
  });
}

int32_t TOrvelPDF::PermissionsDisagree() {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFDocument* document = SelectedDocument();
    // Gives 0 when the kind is not 1 or no handler is attached.
    if (document->EncryptionKind() != 1 || !document->Security) return 0;
    return document->Security->PermissionsDisagree() ? 1 : 0;
  });
}

// ---- Helpers -----------------------------------------------------------------------------------

TPDFObject* TOrvelPDF::ObjectOfHandle(int32_t Handle) const {
  // Only handles whose target is a PDF object give a result; documents, fonts and tombstones give
  // nullptr.
  const auto target = handles_.Resolve(Handle);
  auto* object = std::get_if<TPDFObject*>(&target);
  return object != nullptr ? *object : nullptr;
}

TPDFObject* TOrvelPDF::FindNamedDestination(const std::string& Name) { return SelectedDocument()->FindNamedDest(Name); }
