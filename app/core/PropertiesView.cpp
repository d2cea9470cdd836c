/*
 * Translates between the engine's numbers and the items of the document properties dialog, in both
 * directions where the dialog writes values back. Every function is stateless. MagnificationText
 * and ParseMagnification pair up over the texts of MagnificationItems. Because FitR and FitB share
 * one text, a FitR open action comes back as FitB once its text is parsed again.
 */
#include "app/core/PropertiesView.h"

#include <charconv>

#include "app/core/TextTools.h"

int32_t InfoFieldNumber(TInfoField Field) {
  // The engine numbers them in this order from 0 (the version) on.
  return static_cast<int32_t>(Field);
}

// Lines with a matching TPermission show that permission's code. The others pass their own query
// number to Fact.
int32_t SecurityLineCode(const TDocumentPermissions& Permissions, TSecurityLine Line) {
  switch (Line) {
    case TSecurityLine::Printing: return Permissions.Code(TPermission::Print);
    case TSecurityLine::Changing: return Permissions.Code(TPermission::Change);
    case TSecurityLine::Assembly: return Permissions.Fact(9);
    case TSecurityLine::Copying: return Permissions.Code(TPermission::Copy);
    case TSecurityLine::Accessibility: return Permissions.Fact(8);
    case TSecurityLine::Extraction: return Permissions.Code(TPermission::Copy);
    case TSecurityLine::Commenting: return Permissions.Fact(6);
    case TSecurityLine::Filling: return Permissions.Fact(7);
    case TSecurityLine::Signing: return Permissions.Code(TPermission::Sign);
    case TSecurityLine::EncryptionLevel: return Permissions.Fact(10);
  }
  // This is reached only for a value outside the enumerators.
  return Permissions.Fact(-1);
}

// For example, layout 7 gives item 0, and item 5 gives layout -1.
int32_t PageLayoutToItem(int32_t Layout) { return Layout >= 0 && Layout <= 3 ? Layout : 0; }
int32_t ItemToPageLayout(int32_t Item) { return Item >= 0 && Item <= 3 ? Item : -1; }

// For example, index 0 gives option 1 (HideToolbar), index 5 gives 6, and index 6 gives 0.
int32_t ViewerOptionNumber(size_t CheckIndex) { return CheckIndex < 6 ? static_cast<int32_t>(CheckIndex) + 1 : 0; }
int32_t CustomInfoKeyListNumber() { return 1; }
int32_t DestinationZoomValueNumber() { return 5; }

bool OpenActionStartsAtTop(int32_t Type) { return Type == DestXYZ || Type == DestFitH || Type == DestFitBH; }

// Because mode 3 is skipped, item 3 stands for mode 4 and item 4 for mode 5.
int32_t PageModeToNavigationItem(int32_t PageMode) {
  switch (PageMode) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
  }
}

int32_t NavigationItemToPageMode(int32_t Item) {
  // The table is indexed by item and undoes PageModeToNavigationItem for modes 0, 1, 2, 4 and 5.
  static constexpr int32_t kModes[] = {0, 1, 2, 4, 5};
  if (Item < 0 || Item > 4) return -1;
  return kModes[Item];
}

const std::vector<std::string>& MagnificationItems() {
  static const std::vector<std::string> kItems = {
      "Default", "Fit Page", "Fit Width", "Fit Height", "Fit Visible", "25%",   "50%",   "75%",
      "100%",    "200%",     "400%",      "800%",       "1600%",       "3200%", "6400%",
  };
  return kItems;
}

std::string MagnificationText(int32_t Kind, double Zoom) {
  switch (Kind) {
    case DestXYZ: {
      char Buffer[64];
      // General format with 15 significant digits writes 150 as "150" and 33.5 as "33.5". A
      // conversion failure shows "Default".
      const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, Zoom, std::chars_format::general, 15);
      if (R.ec != std::errc()) return "Default";
      return std::string(Buffer, R.ptr) + "%";
    }
    case DestFit: return "Fit Page";
    case DestFitH: return "Fit Width";
    case DestFitV: return "Fit Height";
    case DestFitR:
    case DestFitB: return "Fit Visible";
    default: return "Default";
  }
}

std::optional<TOpenViewRequest> ParseMagnification(const std::string& Text) {
  if (Text == "Default") return std::nullopt;
  if (Text == "Fit Page") return TOpenViewRequest{DestFit, 0};
  if (Text == "Fit Width") return TOpenViewRequest{DestFitH, 0};
  if (Text == "Fit Height") return TOpenViewRequest{DestFitV, 0};
  if (Text == "Fit Visible") return TOpenViewRequest{DestFitB, 0};
  std::string Number = Text;
  // At most one final "%" is removed, so "150%" and "150" both ask for XYZ at 150.
  if (!Number.empty() && Number.back() == '%') Number.pop_back();
  const auto Zoom = ParseInteger(Number);
  if (!Zoom) return std::nullopt;
  return TOpenViewRequest{DestXYZ, *Zoom};
}

std::vector<std::string> ParseCustomKeyList(const std::string& List) {
  std::vector<std::string> Keys;
  // For example, "\"Dept\",\"Ref No\"" gives Dept and Ref No. Quotes are dropped anywhere in a
  // part, and an empty part such as the middle of ",," is skipped.
  for (auto Part : SplitText(List, ',')) {
    std::string Key;
    for (char C : Part)
      if (C != '"') Key += C;
    if (!Key.empty()) Keys.push_back(Key);
  }
  return Keys;
}
