#pragma once
// The commands of the tabs "PDF to Image" (pages to image files) and "PDF to TXT" (page texts to
// "pageoutput.txt" or into the word processor) over the document session's page range.
#include <optional>
#include <utility>

#include "app/core/ConvertJobs.h"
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
  // The from-page and to-page texts (and the resolution text when Dpi is given) checked against
  // the open document; nothing, the refusal shown, when refused.
  std::optional<TConvertInput> CheckedInput(const std::u16string* Dpi);
  // The checked page range, the bounds exchanged when reversed.
  std::optional<std::pair<int, int>> ConvertPageRange();
  // The texts of the range joined off the window's thread, then Use on the window's thread.
  void ReadTexts(std::pair<int, int> Range, std::function<void(const std::u16string&, int32_t Failure)> Use);

  TPreviewController& preview_;
  QComboBox* dxBarComboFormat = nullptr;  // "Format:" (the item index is the engine's format)
  QComboBox* dxBarComboDPI = nullptr;     // "DPI:" (editable)
  QAction* dxBarLargeButtonPDFtoImage = nullptr;
  QAction* dxBarLargeButtonPDFtoTXT = nullptr;
  QAction* dxBarLargeButtonExporttoWord = nullptr;
};
