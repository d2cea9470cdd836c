#pragma once
// The commands of the tabs "PDF to Image" (pages to image files) and "PDF to TXT" (page texts to
// "pageoutput.txt" or into the word processor) over the document session's page range.
#include <optional>
#include <utility>

#include "app/ui/TabController.h"

class QAction;
class QComboBox;
class TPreviewController;

class TConvertController : public TTabController {
  Q_OBJECT
 public:
  TConvertController(const TWindowParts& Parts, TPreviewController& Preview);
  void MakeCommands();
  // The "Settings" and "PDF to Image" groups of RibbonTabPDFtoImage and the "Settings" and
  // "PDF to TXT" groups of RibbonTabPDFtoTXT (after the shared groups).
  void BuildGroups();

 private:
  void dxBarLargeButtonPDFtoImageClick();
  void dxBarLargeButtonPDFtoTXTClick();
  void dxBarLargeButtonExporttoWordClick();
  // The from-page and to-page texts checked against the open document (the refusal shown); the
  // bounds exchanged when reversed. Nothing when refused.
  std::optional<std::pair<int, int>> ConvertPageRange();
  // The texts of the range joined off the window's thread, then Use on the window's thread.
  void ReadTexts(std::pair<int, int> Range, std::function<void(const std::u16string&)> Use);

  TPreviewController& preview_;
  QComboBox* dxBarComboFormat = nullptr;  // "Format:" (the item index is the engine's format)
  QComboBox* dxBarComboDPI = nullptr;     // "DPI:" (editable)
  QAction* dxBarLargeButtonPDFtoImage = nullptr;
  QAction* dxBarLargeButtonPDFtoTXT = nullptr;
  QAction* dxBarLargeButtonExporttoWord = nullptr;
};
