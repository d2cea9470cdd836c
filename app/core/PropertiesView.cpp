#include "app/core/PropertiesView.h"

#include <charconv>

#include "app/core/TextTools.h"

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
    case 1: {
      char Buffer[64];
      const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, Zoom, std::chars_format::general, 15);
      if (R.ec != std::errc()) return "Default";
      return std::string(Buffer, R.ptr) + "%";
    }
    case 2: return "Fit Page";
    case 3: return "Fit Width";
    case 4: return "Fit Height";
    case 5:
    case 6: return "Fit Visible";
    default: return "Default";
  }
}

std::optional<TOpenViewRequest> ParseMagnification(const std::string& Text) {
  if (Text == "Default") return std::nullopt;
  if (Text == "Fit Page") return TOpenViewRequest{2, 0};
  if (Text == "Fit Width") return TOpenViewRequest{3, 0};
  if (Text == "Fit Height") return TOpenViewRequest{4, 0};
  if (Text == "Fit Visible") return TOpenViewRequest{6, 0};
  std::string Number = Text;
  if (!Number.empty() && Number.back() == '%') Number.pop_back();
  const auto Zoom = ParseInteger(Number);
  if (!Zoom) return std::nullopt;
  return TOpenViewRequest{1, *Zoom};
}

std::vector<std::string> ParseCustomKeyList(const std::string& List) {
  std::vector<std::string> Keys;
  for (auto Part : SplitText(List, ',')) {
    std::string Key;
    for (char C : Part)
      if (C != '"') Key += C;
    if (!Key.empty()) Keys.push_back(Key);
  }
  return Keys;
}
