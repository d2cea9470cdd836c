#pragma once
// How the document properties dialog maps the engine's numbers to its controls and back: the
// navigation tab and the page mode, the magnification text and the open action, the custom key
// list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The navigation items are "Page Only", "Bookmarks Panel and Page", "Pages Panel and Page",
// "Content Group Panel and Page", "Attachments Panel and Page": page modes 0, 1, 2, 4 and 5. Page
// mode 3 (full screen) and any other have no item and give item 0.
int32_t PageModeToNavigationItem(int32_t PageMode);
// The page mode of an item (0..4); -1 for any other item.
int32_t NavigationItemToPageMode(int32_t Item);

// The magnification items: "Default", "Fit Page", "Fit Width", "Fit Height", "Fit Visible", then
// the zooms "25%" to "6400%".
const std::vector<std::string>& MagnificationItems();
// The text shown for an open-action destination of Kind (1 XYZ ... 8 FitBV; 0 none) whose zoom in
// percent is Zoom: XYZ gives the zoom followed by "%", Fit "Fit Page", FitH "Fit Width", FitV
// "Fit Height", FitR and FitB "Fit Visible", anything else "Default".
std::string MagnificationText(int32_t Kind, double Zoom);
// The open action a magnification text asks for: the destination type and the zoom (for XYZ).
// "Fit Page" type 2, "Fit Width" type 3, "Fit Height" type 4, "Fit Visible" type 6 (the page's
// bounding box); a number, with or without a final "%", XYZ (type 1) at that zoom. "Default" and
// any text that is not a number ask for nothing.
struct TOpenViewRequest {
  int32_t Type = 0;
  int32_t Zoom = 0;
};
std::optional<TOpenViewRequest> ParseMagnification(const std::string& Text);

// The keys of a list of custom keys as the engine gives it (quoted keys joined by commas): split
// at every ",", every double quote removed, empty parts dropped.
std::vector<std::string> ParseCustomKeyList(const std::string& List);
