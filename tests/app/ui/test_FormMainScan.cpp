// The Scan to PDF / JPG to PDF tab driven through the real window: its commands, the page list
// and the editor, saving and sending the PDF, and scanning from SANE's test backend.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>

#include "app/core/ScanPages.h"
#include "app/services/PageImages.h"
#include "app/ui/FormMain.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/ScanEditor.h"
#include "app/ui/ScanSourceDialog.h"
#include "app/ui/ThumbnailList.h"
#include "support/AppFakes.h"
#include "support/SaneTestBackend.h"
#include "support/TestSupport.h"
#include "tests/app/ui/WindowAccess.h"

namespace {

// Distinct pictures: a colour gradient with a dark block in the top left corner (Seed shifts the
// colours), or a 1-bit pattern with black at colour index 0.
QImage Picture(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 5 + seed * 60) % 256, (y * 3 + seed * 30) % 256, (seed * 90) % 256));
  for (int y = 0; y < h / 5; ++y)
    for (int x = 0; x < w / 4; ++x) img.setPixel(x, y, qRgb(10, 10, 10));
  return img;
}

// A 1-bit picture (a page of text lines, as a scanner gives line art) with a black block at the
// top left corner.
QImage LineArt(int w, int h) {
  QImage img(w, h, QImage::Format_Mono);
  img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  img.fill(0);
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    const bool line = y % 40 < 12;
    for (int b = 0; b < (w + 7) / 8; ++b)
      if ((line && b % 16 < 11) || (y < h / 5 && b < w / 32)) row[b] = uchar(line ? 0x5B + b : 0xFF);
  }
  return img;
}

// A colour picture made row by row (fast at any size): gradients with a dark corner block.
QImage Photo(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const bool corner = x < w / 4 && y < h / 5;
      row[x * 3] = uchar(corner ? 10 : x * 255 / w);
      row[x * 3 + 1] = uchar(corner ? 10 : y * 255 / h);
      row[x * 3 + 2] = uchar(corner ? 10 : ((x / 50 + y / 50) % 2) * 150 + 50);
    }
  }
  return img;
}

// What outside tools find in a written file: qpdf's check (clean: no error and no warning), each
// page's size in points as pdfinfo gives it, and pdfimages' row of each image (page num type width
// height color comp bpc enc ...).
struct PdfFindings {
  bool Clean = false;
  std::string Check;
  std::vector<std::string> PageSizes;
  std::vector<std::vector<std::string>> Images;
};

PdfFindings Examine(const std::string& pdf) {
  PdfFindings f;
  const orvtest::ToolResult check = orvtest::RunTool({"qpdf", "--check", pdf});
  f.Check = check.out + check.err;
  f.Clean = check.exit_code == 0 && check.err.empty() && check.out.find("WARNING") == std::string::npos;
  const orvtest::ToolResult info = orvtest::RunTool({"pdfinfo", "-f", "1", "-l", "99", pdf});
  std::istringstream lines(info.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" size:");
    if (line.rfind("Page ", 0) == 0 && at != std::string::npos) {
      std::string size = line.substr(at + 6);
      size = size.substr(size.find_first_not_of(' '));
      f.PageSizes.push_back(size.substr(0, size.find(" pts") + 4));
    }
  }
  const orvtest::ToolResult list = orvtest::RunTool({"pdfimages", "-list", pdf});
  std::istringstream rows(list.out);
  for (std::string line; std::getline(rows, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() > 9 && std::isdigit(static_cast<unsigned char>(w[0][0]))) f.Images.push_back(w);
  }
  return f;
}

// The file with the digits of its CreationDate blanked.
std::string WithoutCreationDate(std::string Pdf) {
  const size_t at = Pdf.rfind("/CreationDate (D:");
  if (at != std::string::npos)
    for (size_t i = at + 17; i < Pdf.size() && std::isdigit(static_cast<unsigned char>(Pdf[i])); ++i) Pdf[i] = '0';
  return Pdf;
}

// pdfimages' name of the coding that a page of that kind gets under the chosen compression.
std::string ExpectedCoding(bool Bilevel, uint8_t Chosen) {
  if (Bilevel) return Chosen == IECompressionPackBits ? "image" : "ccitt";
  return Chosen == IECompressionJPEG ? "jpeg" : "image";
}

struct ScanWindow {
  orvtest::TempDir dir;
  QString exe;
  FakeEnvironment fakes;
  std::unique_ptr<TFormMain> w;
  ThumbnailList* list = nullptr;
  ScanEditor* editor = nullptr;

  explicit ScanWindow(std::function<void(TAppEnvironment&)> adjust = nullptr) {
    exe = QString::fromStdString(dir.Path().string());
    setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
    MakeExeFolder(exe);
    TAppEnvironment env = fakes.Make(exe);
    if (adjust) adjust(env);
    w = std::make_unique<TFormMain>(env);
    w->resize(1200, 800);
    w->show();
    Ribbon()->setCurrentIndex(Ribbon()->TabIndex(QStringLiteral("RibbonTabScantoPDF")));
    list = w->findChild<ThumbnailList*>("ImageEnMView");
    editor = w->findChild<ScanEditor*>("ImageEnVect");
  }
  RibbonBar* Ribbon() { return w->findChild<RibbonBar*>("Ribbon"); }
  QAction* Action(const char* name) {
    QAction* a = w->findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  void Trigger(const char* name) {
    if (QAction* a = Action(name)) a->trigger();
    EXPECT_TRUE(apptest::WaitForJobs(*w)) << name << ": the jobs did not end";
  }
  QString File(const QString& name) const { return exe + "/" + name; }
  // Writes pictures into the folder and imports them.
  void Import(const std::vector<QImage>& pictures) {
    QStringList files;
    for (const QImage& p : pictures) {
      const QString f = File(QStringLiteral("pic%1.png").arg(files.size() + fileCounter * 10));
      EXPECT_TRUE(p.save(f));
      files << f;
    }
    ++fileCounter;
    fakes.Dialogs->OpenManyAnswers.push_back(files);
    Trigger("dxBarLargeButtonImport");
  }
  void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, r.center());
  }
  int fileCounter = 0;
};

TEST(FormMainScan, GroupsCommandsAndTheStartingPlaceholder) {
  ScanWindow s;
  const QList<RibbonGroup*> groups = s.Ribbon()->Groups(QStringLiteral("RibbonTabScantoPDF"));
  QStringList captions;
  for (RibbonGroup* g : groups) captions << g->Caption();
  EXPECT_EQ(captions, (QStringList{"Scan to PDF", "Image View", "Image Edit"}));
  const char* commands[][2] = {
      {"dxBarLargeButtonImport", "Import"},        {"dxBarLargeButtonScan", "Scan"},
      {"dxBarLargeButtonSave", "Save PDF"},        {"dxBarLargeButtonSend", "Send PDF"},
      {"dxBarLargeButtonImageTop", "Top"},         {"dxBarLargeButtonImageUp", "Move Up"},
      {"dxBarLargeButtonImageDown", "Move Down"},  {"dxBarLargeButtonImageBottom", "Bottom"},
      {"dxBarLargeButtonImageDelete", "Delete"},   {"dxBarLargeButtonImageClear", "Clear"},
      {"dxBarLargeButtonImageFit", "Fit Image"},   {"dxBarLargeButtonImageFitWidth", "Fit Width"},
      {"dxBarLargeButtonImageEnlarge", "Enlarge"}, {"dxBarLargeButtonImageReduce", "Reduce"},
      {"dxBarLargeButtonImage100", "100%"},        {"dxBarLargeButtonRotateACW", "Rotate ACW"},
      {"dxBarLargeButtonRotateCW", "Rotate CW"},   {"dxBarSubItemSelection", "Selection"},
      {"dxBarButtonCrop", "Crop image to selected area"},
      {"dxBarButtonCopySelection", "Copy image selection to clipboard"},
      {"dxBarButtonClearSelection", "Clear image selection"},
      {"dxBarLargeButtonUndo", "Undo"},            {"dxBarLargeButtonRedo", "Redo"}};
  for (auto& c : commands) {
    QAction* a = s.Action(c[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text().toStdString(), c[1]);
    EXPECT_EQ(a->toolTip().toStdString().substr(0, 4), std::string(c[1]).substr(0, 4));
  }
  auto* paper = s.w->findChild<QComboBox*>("dxBarComboPaperSize");
  auto* compression = s.w->findChild<QComboBox*>("dxBarComboCompression");
  ASSERT_NE(paper, nullptr);
  ASSERT_NE(compression, nullptr);
  EXPECT_EQ(paper->count(), 12);
  EXPECT_EQ(paper->currentText(), "A4");
  EXPECT_EQ(paper->itemText(7), "B5");
  EXPECT_EQ(compression->currentText(), "JPEG");
  EXPECT_EQ(compression->count(), 4);
  // The popup of the thumbnail list.
  auto* popup = s.w->findChild<QMenu*>("PopupMenuScan");
  ASSERT_NE(popup, nullptr);
  QStringList entries;
  for (QAction* a : popup->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{"Import", "Scan", "Delete", "Clear", "Top", "Move Up", "Move Down", "Bottom",
                                  "Rotate ACW", "Rotate CW", "Crop image to selected area"}));
  // The work area: thumbnails of 170 x 170, several selectable; the placeholder at zoom 100.
  ASSERT_NE(s.list, nullptr);
  ASSERT_NE(s.editor, nullptr);
  EXPECT_TRUE(s.w->findChild<QWidget*>("PanelScantoPDF")->isVisible());
  EXPECT_EQ(s.list->iconSize(), QSize(170, 170));
  EXPECT_EQ(s.list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(200, 280));
  EXPECT_FALSE(s.editor->HasPage());
  EXPECT_EQ(s.editor->Zoom(), 100);
  EXPECT_FALSE(s.Action("dxBarLargeButtonUndo")->isEnabled());
  EXPECT_EQ(s.Action("dxBarLargeButtonUndo")->toolTip(), "Undo ");
}

TEST(FormMainScan, ImportSelectsTheFirstPageAndTheEditorFollowsTheSelection) {
  ScanWindow s;
  s.Import({Picture(60, 40, 0), Picture(30, 50, 1), Picture(45, 45, 2)});
  ASSERT_EQ(s.list->Count(), 3);
  EXPECT_EQ(s.list->SelectedIndex(), 0);
  EXPECT_TRUE(s.editor->HasPage());
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(60, 40));
  s.Click(2);
  EXPECT_EQ(s.list->SelectedIndex(), 2);
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(45, 45));
  // A file that cannot be read is reported; what could be read is kept.
  s.fakes.Dialogs->OpenManyAnswers.push_back({s.File("missing.png"), s.File("pic0.png")});
  s.Trigger("dxBarLargeButtonImport");
  EXPECT_EQ(s.list->Count(), 4);
  ASSERT_EQ(s.fakes.Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(s.fakes.Dialogs->Messages[0].Text.contains("missing.png"));
  EXPECT_EQ(s.fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  // A picture over the bitmap budget is refused with a message.
  const int64_t budget = plat::Bitmap::PixelBudget();
  plat::Bitmap::SetPixelBudget(1000);
  s.Import({Picture(60, 40, 3)});
  plat::Bitmap::SetPixelBudget(budget);
  EXPECT_EQ(s.list->Count(), 4);
  ASSERT_EQ(s.fakes.Dialogs->Messages.size(), 2u);
  EXPECT_TRUE(s.fakes.Dialogs->Messages[1].Text.contains("budget"));
}

TEST(FormMainScan, UndoNeverWritesOnePagesPictureOverAnother) {
  ScanWindow s;
  s.Import({Picture(60, 40, 0), Picture(30, 50, 1)});
  ASSERT_EQ(s.list->Count(), 2);
  const PageBitmap first = s.list->Pages()->Page(0).Image, second = s.list->Pages()->Page(1).Image;
  s.Trigger("dxBarLargeButtonRotateCW");
  EXPECT_TRUE(s.list->Pages()->Page(0).Image == first.Rotated90(true));
  EXPECT_TRUE(s.Action("dxBarLargeButtonUndo")->isEnabled());
  EXPECT_EQ(s.Action("dxBarLargeButtonUndo")->toolTip(), "Undo " + s.editor->UndoStack()->undoText());
  EXPECT_FALSE(s.editor->UndoStack()->undoText().isEmpty());
  // Another page shown: nothing left to undo, and Undo changes neither page.
  s.Click(1);
  EXPECT_FALSE(s.Action("dxBarLargeButtonUndo")->isEnabled());
  s.Trigger("dxBarLargeButtonUndo");
  EXPECT_TRUE(s.list->Pages()->Page(1).Image == second);
  EXPECT_TRUE(s.list->Pages()->Page(0).Image == first.Rotated90(true));
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(30, 50));
}

TEST(FormMainScan, EditsUndoRedoAndTheirLimit) {
  ScanWindow s;
  s.Import({Picture(60, 40, 0)});
  const PageBitmap original = s.list->Pages()->Page(0).Image;
  s.Trigger("dxBarLargeButtonRotateACW");
  EXPECT_TRUE(s.list->Pages()->Page(0).Image == original.Rotated90(false));
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(40, 60));
  s.Trigger("dxBarLargeButtonUndo");
  EXPECT_TRUE(s.list->Pages()->Page(0).Image == original);
  EXPECT_TRUE(s.Action("dxBarLargeButtonRedo")->isEnabled());
  EXPECT_EQ(s.Action("dxBarLargeButtonRedo")->toolTip(), "Redo " + s.editor->UndoStack()->redoText());
  s.Trigger("dxBarLargeButtonRedo");
  EXPECT_TRUE(s.list->Pages()->Page(0).Image == original.Rotated90(false));
  EXPECT_EQ(s.Action("dxBarLargeButtonRedo")->toolTip(), "Redo ");

  // Crop: without a selection the request to select an area, nothing changes.
  s.Trigger("dxBarButtonCrop");
  ASSERT_EQ(s.fakes.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(s.fakes.Dialogs->Messages[0].Text, "Please select an area of the image to crop.");
  EXPECT_EQ(s.fakes.Dialogs->Messages[0].Caption, "Demo");
  EXPECT_EQ(s.fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Information);
  EXPECT_EQ(s.list->Pages()->Page(0).Image.Width(), 40);
  // With a selection: cropped to it, selection gone, thumbnail's page changed.
  s.editor->SetSelectionRect(QRect(5, 10, 20, 30));
  s.Trigger("dxBarButtonCopySelection");
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(20, 30));
  s.Trigger("dxBarButtonCrop");
  EXPECT_TRUE(s.list->Pages()->Page(0).Image == original.Rotated90(false).Cropped({5, 10, 20, 30}));
  EXPECT_TRUE(s.editor->SelectionRect().isEmpty());
  s.Trigger("dxBarButtonCopySelection");  // no selection: the whole picture
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(20, 30));
  s.editor->SetSelectionRect(QRect(1, 1, 3, 3));
  s.Trigger("dxBarButtonClearSelection");
  EXPECT_TRUE(s.editor->SelectionRect().isEmpty());

  // At most 5 steps are kept.
  for (int i = 0; i < 8; ++i) s.Trigger("dxBarLargeButtonRotateCW");
  int undos = 0;
  while (s.Action("dxBarLargeButtonUndo")->isEnabled() && undos < 20) {
    s.Trigger("dxBarLargeButtonUndo");
    ++undos;
  }
  EXPECT_EQ(undos, 5);
  // 8 quarter turns, 5 undone: three clockwise turns of the cropped picture.
  EXPECT_TRUE(s.list->Pages()->Page(0).Image == original.Rotated90(false).Cropped({5, 10, 20, 30}).Rotated90(true).Rotated90(true).Rotated90(true));
}

TEST(FormMainScan, MovesDeleteAndClear) {
  ScanWindow s;
  s.Import({Picture(10, 10, 0), Picture(11, 10, 1), Picture(12, 10, 2), Picture(13, 10, 3), Picture(14, 10, 4)});
  auto widths = [&] {
    std::vector<int> w;
    for (int i = 0; i < s.list->Count(); ++i) w.push_back(s.list->Pages()->Page(i).Image.Width());
    return w;
  };
  s.Trigger("dxBarLargeButtonImageUp");  // the first cannot go up
  EXPECT_EQ(widths(), (std::vector<int>{10, 11, 12, 13, 14}));
  s.Trigger("dxBarLargeButtonImageDown");
  EXPECT_EQ(widths(), (std::vector<int>{11, 10, 12, 13, 14}));
  EXPECT_EQ(s.list->SelectedIndex(), 1);
  s.Trigger("dxBarLargeButtonImageBottom");
  EXPECT_EQ(widths(), (std::vector<int>{11, 12, 13, 14, 10}));
  s.Trigger("dxBarLargeButtonImageDown");  // the last cannot go down
  EXPECT_EQ(widths(), (std::vector<int>{11, 12, 13, 14, 10}));
  s.Click(2);
  s.Trigger("dxBarLargeButtonImageTop");
  EXPECT_EQ(widths(), (std::vector<int>{13, 11, 12, 14, 10}));
  s.Trigger("dxBarLargeButtonImageUp");
  EXPECT_EQ(widths(), (std::vector<int>{13, 11, 12, 14, 10}));
  s.Click(3);
  s.Trigger("dxBarLargeButtonImageUp");
  EXPECT_EQ(widths(), (std::vector<int>{13, 11, 14, 12, 10}));
  EXPECT_EQ(s.editor->CurrentImage().width(), 14);

  // Drop: the thumbnails at positions 4 and 5 (selected in that order) before position 1.
  s.Click(3);
  s.Click(4, Qt::ControlModifier);
  EXPECT_EQ(s.list->SelectionOrder(), (std::vector<int>{3, 4}));
  const QRect first = s.list->visualRect(s.list->model()->index(0, 0));
  s.list->MoveSelectedTo(s.list->InsertionPointAt(first.topLeft() + QPoint(20, 5)));
  EXPECT_EQ(widths(), (std::vector<int>{12, 10, 13, 11, 14}));
  EXPECT_EQ(s.list->SelectionOrder(), (std::vector<int>{0, 1}));

  // Delete shows the page that takes the place; deleting the last one shows the placeholder.
  s.Click(4);
  s.Trigger("dxBarLargeButtonImageDelete");
  EXPECT_EQ(widths(), (std::vector<int>{12, 10, 13, 11}));
  EXPECT_EQ(s.list->SelectedIndex(), 3);
  EXPECT_EQ(s.editor->CurrentImage().width(), 11);
  s.Trigger("dxBarLargeButtonImageClear");
  EXPECT_EQ(s.list->Count(), 0);
  EXPECT_FALSE(s.editor->HasPage());
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(200, 280));
  EXPECT_EQ(s.editor->Zoom(), 100);
  s.Import({Picture(10, 10, 0)});
  s.editor->SetZoom(50);
  s.Trigger("dxBarLargeButtonImageDelete");
  EXPECT_EQ(s.list->Count(), 0);
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(200, 280));
  EXPECT_EQ(s.editor->Zoom(), 100);
  // Without pages these do nothing.
  for (const char* a : {"dxBarLargeButtonImageDelete", "dxBarLargeButtonImageClear", "dxBarLargeButtonRotateCW",
                        "dxBarButtonCrop", "dxBarLargeButtonSave", "dxBarLargeButtonSend"})
    s.Trigger(a);
  EXPECT_TRUE(s.fakes.Dialogs->Messages.empty());
  EXPECT_TRUE(s.fakes.Dialogs->FileDialogs.size() == 2u);  // the two imports
}

TEST(FormMainScan, DragsShowTheRedLineAndOnlyTheListsOwnAreTaken) {
  ScanWindow s;
  s.Import({Picture(60, 40, 0), Picture(30, 50, 1), Picture(45, 45, 2)});
  QTest::qWait(20);
  // Over the upper half of a thumbnail the pages go before it, over the lower half after it.
  const QRect second = s.list->visualRect(s.list->model()->index(1, 0));
  EXPECT_EQ(s.list->InsertionPointAt(second.center() - QPoint(0, 20)), 1);
  EXPECT_EQ(s.list->InsertionPointAt(second.center() + QPoint(0, 20)), 2);
  EXPECT_EQ(s.list->InsertionPointAt(QPoint(20, s.list->viewport()->height() - 2)), 3);
  // The line: red, 2 pixels high, 10 pixels inside the thumbnail's cell on both sides.
  s.list->ShowInsertionLine(1);
  const QImage shot = s.list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  auto red = [&](int x, int y) { return shot.pixel(x, y) == qRgb(255, 0, 0); };
  int redRows = 0;
  for (int y = second.top() - 3; y <= second.top() + 3; ++y) redRows += red(second.center().x(), y);
  EXPECT_EQ(redRows, 2);
  const int y = red(second.center().x(), second.top()) ? second.top() : second.top() - 1;
  EXPECT_TRUE(red(second.left() + 11, y));
  EXPECT_FALSE(red(second.left() + 8, y));
  EXPECT_TRUE(red(second.right() - 11, y));
  EXPECT_FALSE(red(second.right() - 8, y));
  s.list->ShowInsertionLine(-1);
  EXPECT_EQ(s.list->DragInsertionPoint(), -1);
  // A drag from elsewhere (here: no source in this program) is refused.
  QMimeData mime;
  mime.setData("application/x-orvelpdf-scan-pages", QByteArray());
  QDragEnterEvent enter(second.center(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(s.list->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPointF(second.center()), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(s.list->viewport(), &drop);
  EXPECT_EQ(s.list->Pages()->Page(0).Image.Width(), 60);
  EXPECT_EQ(s.list->Pages()->Page(2).Image.Width(), 45);
}

TEST(FormMainScan, SaveWritesUniqueNamesAndReportsFailures) {
  ORV_REQUIRE_TOOL("pdfinfo");
  ScanWindow s;
  s.Import({Picture(60, 40, 0), Picture(30, 50, 1), Picture(45, 45, 2)});
  s.w->findChild<QComboBox*>("dxBarComboPaperSize")->setCurrentIndex(8);
  const QString out = s.File("out");
  QDir().mkpath(out);
  for (int i = 0; i < 2; ++i) {
    s.fakes.Dialogs->FolderAnswers.push_back(out);
    s.Trigger("dxBarLargeButtonSave");
  }
  EXPECT_TRUE(QFile::exists(out + "/Scaned_PDF.pdf"));
  EXPECT_TRUE(QFile::exists(out + "/Scaned_PDF(1).pdf"));
  ASSERT_EQ(s.fakes.Dialogs->Messages.size(), 2u);
  for (const auto& m : s.fakes.Dialogs->Messages) {
    EXPECT_EQ(m.Text, "The pages were saved successfully.");
    EXPECT_EQ(m.Caption, "Demo");
    EXPECT_EQ(m.Icon, TMsgDlgType::Information);
  }
  EXPECT_EQ(s.fakes.Dialogs->FileDialogs.back().Ask.Title, "Please select a folder");
  // The chosen paper (and compression) apply to every page.
  const orvtest::ToolResult info = orvtest::RunTool({"pdfinfo", "-f", "1", "-l", "3", (out + "/Scaned_PDF(1).pdf").toStdString()});
  for (const char* page : {"1", "2", "3"})
    EXPECT_NE(info.out.find(std::string("Page    ") + page + " size:  612 x 792 pts (letter)"), std::string::npos) << info.out;
  // No folder chosen: nothing happens. A folder that cannot take the file: a failure, no success.
  s.Trigger("dxBarLargeButtonSave");
  EXPECT_EQ(s.fakes.Dialogs->Messages.size(), 2u);
  s.fakes.Dialogs->FolderAnswers.push_back(s.File("no/such/folder"));
  s.Trigger("dxBarLargeButtonSave");
  ASSERT_EQ(s.fakes.Dialogs->Messages.size(), 3u);
  EXPECT_EQ(s.fakes.Dialogs->Messages[2].Icon, TMsgDlgType::Error);
  EXPECT_NE(s.fakes.Dialogs->Messages[2].Text, "The pages were saved successfully.");
}

// A folder in front of PATH whose xdg-email writes its arguments (NUL-separated) into a file.
class MailStub {
 public:
  MailStub() {
    std::string script = "#!/bin/sh\nout=\"" + (dir_.Path() / "args").string() +
                         "\"\n: > \"$out.tmp\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\nmv \"$out.tmp\" \"$out\"\n";
    orvtest::WriteFileBytes(dir_ / "xdg-email", script);
    std::filesystem::permissions(dir_ / "xdg-email", std::filesystem::perms::owner_all);
    saved_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.Path().string() + ":" + saved_).c_str(), 1);
  }
  ~MailStub() { setenv("PATH", saved_.c_str(), 1); }
  std::vector<std::string> Args() {
    const auto file = dir_.Path() / "args";
    QElapsedTimer t;
    t.start();
    while (!std::filesystem::exists(file) && t.elapsed() < 60000) QThread::msleep(20);
    std::vector<std::string> out;
    const std::string bytes = std::filesystem::exists(file) ? orvtest::ReadFileBytes(file) : "";
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\0') {
        out.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }

 private:
  orvtest::TempDir dir_;
  std::string saved_;
};

TEST(FormMainScan, SendWritesIntoTheUserFolderAndMailsIt) {
  MailStub stub;
  ScanWindow s([](TAppEnvironment& env) { env.Mailer = std::make_shared<XdgMailer>(); });
  s.Import({Picture(60, 40, 0), Picture(30, 50, 1), Picture(45, 45, 2)});
  s.Trigger("dxBarLargeButtonSend");
  const std::string pdf = (s.dir.Path() / "data" / "Demo" / "Scaned_PDF.pdf").string();
  EXPECT_TRUE(std::filesystem::exists(pdf));
  const std::vector<std::string> args = stub.Args();
  const std::string body = "\n--------------------------\nPlease open the attached document. It was scanned and sent to you "
                           "using Demo.\n\nAttachment File Type: PDF\nNumber of pages: 3\nFor more information on our "
                           "products and solutions, please visit:\nhttps://www.example.org/";
  EXPECT_EQ(args, (std::vector<std::string>{"--utf8", "--subject", "Scan from Demo", "--body", body, "--attach", pdf}));
  EXPECT_TRUE(s.fakes.Dialogs->Messages.empty());
}

TEST(FormMainScan, ScanningFromTheTestBackend) {
  ORV_REQUIRE_TOOL("scanimage");
  ScanWindow s;
  // One grey page.
  s.fakes.ScanChoices->push_back(ScanRequest{"test:0", "Gray", 50, "Flatbed", {{"test-picture", "Color pattern"}}});
  s.Trigger("dxBarLargeButtonScan");
  ASSERT_EQ(s.list->Count(), 1);
  EXPECT_EQ(s.list->SelectedIndex(), 0);
  EXPECT_TRUE(s.editor->HasPage());
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(157, 196));
  // Line art stays 1-bit, grey stays one 8-bit sample per pixel: in the list and in the PDF.
  s.fakes.ScanChoices->push_back(ScanRequest{"test:0", "Lineart", 50, "Flatbed", {{"test-picture", "Grid"}}});
  s.Trigger("dxBarLargeButtonScan");
  ASSERT_EQ(s.list->Count(), 2);
  EXPECT_EQ(s.list->Pages()->Page(0).Image.Kind(), PageKind::Grey);
  EXPECT_EQ(s.list->Pages()->Page(1).Image.Kind(), PageKind::Bilevel);
  EXPECT_EQ(s.list->SelectedIndex(), 0);  // the selection stays
  if (orvtest::HaveTool("pdfimages") && orvtest::HaveTool("qpdf")) {
    s.w->findChild<QComboBox*>("dxBarComboCompression")->setCurrentText("G4Fax");
    s.fakes.Dialogs->FolderAnswers.push_back(s.exe);
    s.Trigger("dxBarLargeButtonSave");
    const PdfFindings f = Examine((s.exe + "/Scaned_PDF.pdf").toStdString());
    EXPECT_TRUE(f.Clean) << f.Check;
    ASSERT_EQ(f.Images.size(), 2u);
    EXPECT_EQ(f.Images[0][5] + " " + f.Images[0][6] + " " + f.Images[0][7], "gray 1 8");
    EXPECT_EQ(f.Images[1][5] + " " + f.Images[1][7] + " " + f.Images[1][8], "gray 1 ccitt");
    s.fakes.Dialogs->Messages.clear();
  }
  // A feeder run: one thumbnail per sheet.
  s.fakes.ScanChoices->push_back(ScanRequest{"test:0", "Color", 20, "Automatic Document Feeder", {}});
  s.Trigger("dxBarLargeButtonScan");
  EXPECT_EQ(s.list->Count(), 12);
  // The chooser cancelled: nothing happens.
  s.fakes.ScanChoices->push_back(std::nullopt);
  s.Trigger("dxBarLargeButtonScan");
  EXPECT_EQ(s.list->Count(), 12);
  EXPECT_TRUE(s.fakes.Dialogs->Messages.empty());
  // A jammed device is reported.
  s.fakes.ScanChoices->push_back(ScanRequest{"test:0", "Gray", 50, "", {{"read-return-value", "SANE_STATUS_JAMMED"}}});
  s.Trigger("dxBarLargeButtonScan");
  EXPECT_EQ(s.list->Count(), 12);
  ASSERT_EQ(s.fakes.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(s.fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
}

TEST(FormMainScan, CancelStopsASlowScanAndKeepsTheList) {
  ORV_REQUIRE_TOOL("scanimage");
  ScanWindow s;
  s.Import({Picture(60, 40, 0)});
  s.fakes.ScanChoices->push_back(
      ScanRequest{"test:0", "Gray", 600, "", {{"read-delay", "yes"}, {"read-delay-duration", "200000"}}});
  bool clicked = false;
  int most = 0;  // the most of the page the dialog showed as scanned
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* progress = s.w->findChild<QProgressDialog*>("ScanProgress");
    if (progress) most = std::max(most, progress->value());
    if (progress && progress->isVisible() && progress->value() > 0 && !clicked) {
      clicked = true;
      // The dialog's Cancel button, as a user presses it.
      if (auto* button = progress->findChild<QPushButton*>()) QTest::mouseClick(button, Qt::LeftButton);
    }
  });
  timer.start(20);
  s.Trigger("dxBarLargeButtonScan");
  timer.stop();
  EXPECT_TRUE(clicked);
  EXPECT_LT(most, 100);  // stopped early: uncancelled, the page is read to its end (some 14 s)
  EXPECT_EQ(s.list->Count(), 1);
  EXPECT_TRUE(s.fakes.Dialogs->Messages.empty());
  EXPECT_EQ(s.editor->CurrentImage().size(), QSize(60, 40));
}

// The files of Save PDF and Send PDF with a 2000 x 2000 and a 3000 x 3000 page, in colour and in
// line art, under every compression: qpdf finds nothing to recover or warn about, every page has
// the chosen paper, and each page has the chosen coding (a colour page LZW-coded under the
// bilevel codes, a line-art page Group 3 under JPEG). The colour pages come from a PNG and from a
// JPEG file, which is stored as it is under JPEG.
TEST(FormMainScan, LargePagesSavedAndSentCheckCleanUnderEveryCompression) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("pdfimages");
  ScanWindow s;
  const QStringList files = {s.File("photo.png"), s.File("photo.jpg"), s.File("text.png"), s.File("text3000.png")};
  ASSERT_TRUE(Photo(2000, 2000).save(files[0]));
  ASSERT_TRUE(Photo(3000, 3000).save(files[1], "JPEG", 85));
  ASSERT_TRUE(LineArt(2000, 2000).save(files[2]));
  ASSERT_TRUE(LineArt(3000, 3000).save(files[3]));
  s.fakes.Dialogs->OpenManyAnswers.push_back(files);
  s.Trigger("dxBarLargeButtonImport");
  ASSERT_EQ(s.list->Count(), 4);
  const std::string jpeg = orvtest::ReadFileBytes(files[1].toStdString());
  const std::string sent = (s.dir.Path() / "data" / "Demo" / "Scaned_PDF.pdf").string();
  auto* paper = s.w->findChild<QComboBox*>("dxBarComboPaperSize");
  auto* compression = s.w->findChild<QComboBox*>("dxBarComboCompression");
  const int papers[] = {0, 5, 8, 11};  // A0, A5, letter, 11 x 17: one per compression
  std::vector<std::string> saved;
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(ScanCompressions()[size_t(c)].first);
    paper->setCurrentIndex(papers[c]);
    compression->setCurrentIndex(c);
    const QString folder = s.File(QStringLiteral("out%1").arg(c));
    QDir().mkpath(folder);
    s.fakes.Dialogs->FolderAnswers.push_back(folder);
    s.Trigger("dxBarLargeButtonSave");
    s.Trigger("dxBarLargeButtonSend");
    saved.push_back((folder + "/Scaned_PDF.pdf").toStdString());
    const std::string bytes = orvtest::ReadFileBytes(saved.back());
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::boyer_moore_horspool_searcher(jpeg.begin(), jpeg.end())) != bytes.end(),
              ScanCompressions()[size_t(c)].second == IECompressionJPEG);
    // The file sent is the same PDF (written a moment later: its CreationDate may differ).
    EXPECT_TRUE(WithoutCreationDate(orvtest::ReadFileBytes(sent)) == WithoutCreationDate(bytes));
  }
  EXPECT_EQ(s.fakes.Mailer->Sent.size(), 4u);
  for (const auto& m : s.fakes.Dialogs->Messages) EXPECT_EQ(m.Text, "The pages were saved successfully.");

  // The outside tools take their time over some 100 MB of LZW data: the four files at once.
  std::vector<std::future<PdfFindings>> findings;
  for (const std::string& pdf : saved) findings.push_back(std::async(std::launch::async, Examine, pdf));
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(ScanCompressions()[size_t(c)].first);
    const ScanPaperSize& size = ScanPaperSizes()[size_t(papers[c])];
    const PdfFindings f = findings[size_t(c)].get();
    EXPECT_TRUE(f.Clean) << f.Check;
    EXPECT_EQ(f.PageSizes, std::vector<std::string>(4, std::to_string(size.Width) + " x " + std::to_string(size.Height) + " pts"));
    ASSERT_EQ(f.Images.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const bool bilevel = i >= 2;
      EXPECT_EQ(f.Images[size_t(i)][3], i % 2 ? "3000" : "2000") << "page " << i + 1;
      EXPECT_EQ(f.Images[size_t(i)][5], bilevel ? "gray" : "rgb") << "page " << i + 1;
      EXPECT_EQ(f.Images[size_t(i)][8], ExpectedCoding(bilevel, ScanCompressions()[size_t(c)].second)) << "page " << i + 1;
    }
  }
}

// Every paper size under every compression, applied to every page.
TEST(FormMainScan, EveryPaperSizeAndCompressionAppliesToEveryPage) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("pdfimages");
  ScanWindow s;
  s.Import({Photo(300, 200), LineArt(200, 300), Photo(120, 160).convertToFormat(QImage::Format_Grayscale8)});
  ASSERT_EQ(s.list->Count(), 3);
  auto* paper = s.w->findChild<QComboBox*>("dxBarComboPaperSize");
  auto* compression = s.w->findChild<QComboBox*>("dxBarComboCompression");
  const std::string out = s.File("out").toStdString();
  QDir().mkpath(QString::fromStdString(out));
  for (size_t p = 0; p < ScanPaperSizes().size(); ++p)
    for (size_t c = 0; c < ScanCompressions().size(); ++c) {
      const ScanPaperSize& size = ScanPaperSizes()[p];
      const uint8_t code = ScanCompressions()[c].second;
      SCOPED_TRACE(std::string(size.Item) + " " + ScanCompressions()[c].first);
      paper->setCurrentIndex(int(p));
      compression->setCurrentIndex(int(c));
      std::filesystem::remove(out + "/Scaned_PDF.pdf");
      s.fakes.Dialogs->FolderAnswers.push_back(QString::fromStdString(out));
      s.Trigger("dxBarLargeButtonSave");
      const PdfFindings f = Examine(out + "/Scaned_PDF.pdf");
      EXPECT_TRUE(f.Clean) << f.Check;
      EXPECT_EQ(f.PageSizes, std::vector<std::string>(3, std::to_string(size.Width) + " x " + std::to_string(size.Height) + " pts"));
      ASSERT_EQ(f.Images.size(), 3u);
      const char* colours[] = {"rgb", "gray", "gray"};
      const char* bits[] = {"8", "1", "8"};
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.Images[size_t(i)][5], colours[i]) << "page " << i + 1;
        EXPECT_EQ(f.Images[size_t(i)][7], bits[i]) << "page " << i + 1;
        EXPECT_EQ(f.Images[size_t(i)][8], ExpectedCoding(i == 1, code)) << "page " << i + 1;
      }
    }
}

TEST(FormMainScan, TheSourceChooserOffersTheDevicesChoices) {
  ORV_REQUIRE_TOOL("scanimage");
  SaneScanner scanner;
  TJobRunner jobs(nullptr, {});
  ScanSourceDialog dialog(scanner, scanner.ListDevices(), jobs);
  // The device's choices are read by a job.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.Busy(); }, 30000));
  auto* device = dialog.findChild<QComboBox*>("ComboScanDevice");
  auto* mode = dialog.findChild<QComboBox*>("ComboScanMode");
  auto* resolution = dialog.findChild<QComboBox*>("ComboScanResolution");
  auto* source = dialog.findChild<QComboBox*>("ComboScanSource");
  ASSERT_TRUE(device && mode && resolution && source);
  EXPECT_EQ(device->count(), 2);
  EXPECT_EQ(mode->count(), 3);
  EXPECT_EQ(mode->currentText(), "Gray");
  EXPECT_EQ(resolution->currentText(), "50");
  EXPECT_EQ(source->count(), 2);
  mode->setCurrentText("Lineart");
  resolution->setCurrentText("300");
  source->setCurrentIndex(1);
  const ScanRequest r = dialog.Request();
  EXPECT_EQ(r.Device, "test:0");
  EXPECT_EQ(r.Mode, "Lineart");
  EXPECT_EQ(r.Resolution, 300);
  EXPECT_EQ(r.Source, "Automatic Document Feeder");
}

// The tab as the window shows it while pages are dragged: the scan panel below the ribbon, the
// editor with the last page clicked and its selection band, and the list's red insertion line
// above the second thumbnail, all found in one picture of the whole window.
TEST(FormMainScan, Screenshot) {
  ScanWindow s;
  s.Import({Picture(300, 400, 0), Picture(400, 300, 1), Picture(300, 420, 2)});
  s.Click(1);
  s.Click(2, Qt::ControlModifier);
  s.editor->SetSelectionRect(QRect(50, 40, 150, 120));
  s.list->ShowInsertionLine(1);  // as while dragging over the second thumbnail
  QTest::qWait(50);
  const QImage shot = s.w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* out = std::getenv("ORV_SCREENSHOT_DIR")) shot.save(QString::fromLocal8Bit(out) + "/scan-tab.png");
  ASSERT_EQ(shot.size(), s.w->size());
  // The colour at point P of widget W in the window's picture.
  auto at = [&](const QWidget* W, QPoint P) { return shot.pixel(W->mapTo(s.w.get(), P)); };
  auto near = [](QRgb C, int R, int G, int B, int Tolerance) {
    return std::abs(qRed(C) - R) <= Tolerance && std::abs(qGreen(C) - G) <= Tolerance &&
           std::abs(qBlue(C) - B) <= Tolerance;
  };
  // The red line, 2 pixels high, at the top of the second thumbnail's cell.
  const QRect second = s.list->visualRect(s.list->model()->index(1, 0));
  int redRows = 0;
  for (int y = second.top() - 3; y <= second.top() + 3; ++y)
    redRows += at(s.list->viewport(), QPoint(second.center().x(), y)) == qRgb(255, 0, 0);
  EXPECT_EQ(redRows, 2);
  // The editor shows the third page (300 x 420, blue 180 everywhere but in its dark corner).
  ASSERT_EQ(s.editor->ImageSize(), QSize(300, 420));
  const QRect r = s.editor->ImageRectInViewport();
  const double f = s.editor->Zoom() / 100.0;
  auto pixel = [&](int X, int Y) { return at(s.editor->viewport(), QPoint(r.x() + int(X * f), r.y() + int(Y * f))); };
  EXPECT_EQ(qBlue(pixel(250, 350)), 180);
  EXPECT_TRUE(near(pixel(250, 350), 90, 86, 180, 12));
  // Its dark corner (10, 10, 10) as it is outside the selection and tinted blue inside it.
  EXPECT_TRUE(near(pixel(20, 20), 10, 10, 10, 3));
  EXPECT_TRUE(near(pixel(60, 60), 8, 27, 42, 4)) << std::hex << pixel(60, 60);
}

}  // namespace
