#pragma once
// How the document properties dialog maps the engine's numbers to its controls and back: the
// information fields, the security queries, the navigation tab and the page mode, the page
// layout, the magnification text and the open action, the viewer options, the custom key list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/DocumentPermissions.h"

// The information fields of the Description page and the engine's number of each.
enum class TInfoField { PdfVersion, Author, Title, Subject, Keywords, Creator, Producer, Created, Modified };
int32_t InfoFieldNumber(TInfoField Field);

// The lines of the Security page, top to bottom, and the security code each shows of the
// document's permissions, the ones its commands obey: each line its own query of the engine (the
// page extraction line the copying query), the signing line the code of the signing permission
// (form filling, or changing the document at revision 2).
enum class TSecurityLine {
  Printing, Changing, Assembly, Copying, Accessibility, Extraction, Commenting, Filling, Signing, EncryptionLevel
};
int32_t SecurityLineCode(const TDocumentPermissions& Permissions, TSecurityLine Line);

// The page layout items "Single page", "One column", "Two columns, first page on left", "Two
// columns, first page on right" are the engine's layouts 0..3: another layout gives item 0, another
// item no layout (-1).
int32_t PageLayoutToItem(int32_t Layout);
int32_t ItemToPageLayout(int32_t Item);

// The viewer option of the CheckIndex-th check box of the Initial View page (HideToolbar,
// HideMenubar, HideWindowUI, FitWindow, CenterWindow, DisplayDocTitle: options 1..6); 0 for a
// box beyond them.
int32_t ViewerOptionNumber(size_t CheckIndex);
// The number of the engine's list of custom information keys.
int32_t CustomInfoKeyListNumber();

// The destination types of the engine (an open action's kind and the type it is written with).
enum TDestinationType : int32_t {
  DestNone = 0, DestXYZ = 1, DestFit = 2, DestFitH = 3, DestFitV = 4, DestFitR = 5, DestFitB = 6, DestFitBH = 7,
  DestFitBV = 8,
};
// The engine's value number of a destination's zoom in percent.
int32_t DestinationZoomValueNumber();
// Whether an open action of Type places the page's top at the window's top (XYZ, FitH, FitBH):
// it is written with the page's height as top.
bool OpenActionStartsAtTop(int32_t Type);

// The navigation items are "Page Only", "Bookmarks Panel and Page", "Pages Panel and Page",
// "Content Group Panel and Page", "Attachments Panel and Page": page modes 0, 1, 2, 4 and 5. Page
// mode 3 (full screen) and any other have no item and give item 0.
int32_t PageModeToNavigationItem(int32_t PageMode);
// The page mode of an item (0..4); -1 for any other item.
int32_t NavigationItemToPageMode(int32_t Item);

// The magnification items: "Default", "Fit Page", "Fit Width", "Fit Height", "Fit Visible", then
// the zooms "25%" to "6400%".
const std::vector<std::string>& MagnificationItems();
// The text shown for an open-action destination of Kind (a TDestinationType) whose zoom in percent
// is Zoom: XYZ gives the zoom followed by "%", Fit "Fit Page", FitH "Fit Width", FitV "Fit Height",
// FitR and FitB "Fit Visible", anything else "Default".
std::string MagnificationText(int32_t Kind, double Zoom);
// The open action a magnification text asks for: the destination type and the zoom (for XYZ).
// "Fit Page" Fit, "Fit Width" FitH, "Fit Height" FitV, "Fit Visible" FitB (the page's bounding
// box); a number, with or without a final "%", XYZ at that zoom. "Default" and any text that is
// not a number ask for nothing.
struct TOpenViewRequest {
  int32_t Type = 0;
  int32_t Zoom = 0;
};
std::optional<TOpenViewRequest> ParseMagnification(const std::string& Text);

// The keys of a list of custom keys as the engine gives it (quoted keys joined by commas): split
// at every ",", every double quote removed, empty parts dropped.
std::vector<std::string> ParseCustomKeyList(const std::string& List);
