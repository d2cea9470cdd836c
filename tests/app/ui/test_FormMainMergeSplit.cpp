// The merge list and the split commands driven through the real window: rows added, removed,
// moved and dragged; the merged file's pages in the grid's order; the split files with their
// names, page counts and words; the refusals that keep every input byte.
#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/core/ConvertTables.h"
#include "app/ui/MergeGrid.h"
#include "engine/api/OrvelPDF.h"
#include "tests/app/AppPdfFixtures.h"
#include "tests/app/ui/AppWindowHarness.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/core/DocumentSession.h"
#include "app/ui/MergeSplitController.h"
#include "app/ui/RibbonBar.h"

namespace {

namespace fs = std::filesystem;
using apptest::MakeTextPdf;
using apptest::PageWords;
using apptest::TWindowHarness;

QString QP(const fs::path& P) { return QString::fromStdString(P.string()); }

int Pages(const fs::path& F) {
  const auto r = orvtest::RunTool({"qpdf", "--show-npages", F.string()});
  return r.exit_code == 0 ? std::stoi(r.out) : -1;
}

std::vector<std::string> PageTexts(const fs::path& F) {
  std::vector<std::string> out;
  for (int p = 1, n = Pages(F); p <= n; ++p) {
    std::string t = orvtest::RunTool({"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), F.string(), "-"}).out;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
    out.push_back(t);
  }
  return out;
}

using apptest::Words;

std::map<std::string, std::vector<std::string>> FolderTexts(const fs::path& Folder) {
  return apptest::FolderTexts(Folder, PageTexts);
}

std::string Outline(const fs::path& F) { return orvtest::RunTool({"mutool", "show", F.string(), "outline"}).out; }

TEST(FormMainMergeSplit, MergeListThroughTheGrid) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  TWindowHarness h;
  const fs::path a = h.Dir / "a.pdf", b = h.Dir / "B.PDF", c = h.Dir / "c.pdf";
  orvtest::WriteFileBytes(a, MakeTextPdf(2, "alpha", {{"Alpha start", 1, {{"Alpha two", 2, {}}}}}, true));
  orvtest::WriteFileBytes(b, MakeTextPdf(3, "beta", {{"Beta start", 2, {}}}));
  orvtest::WriteFileBytes(c, MakeTextPdf(1, "gamma"));
  orvtest::WriteFileBytes(h.Dir / "notes.txt", "text");
  TFormMain& w = h.Open();
  auto* grid = w.findChild<QTreeWidget*>("NextGrid");
  ASSERT_NE(grid, nullptr);

  // An empty list asks for files and for no folder.
  h.Trigger("dxBarLargeButtonMergePDF");
  EXPECT_EQ(h.TakeMessages(), QStringList{"Please add the PDF files you want to merge!"});
  EXPECT_TRUE(h.Fakes.Dialogs->FileDialogs.empty());

  // Add: existing files ending in .pdf (any case) in the dialog's order; others skipped quietly.
  h.Fakes.Dialogs->OpenManyAnswers.push_back({QP(a), QP(h.Dir / "notes.txt"), QP(b), QP(h.Dir / "missing.pdf"), QP(c)});
  h.Trigger("dxBarLargeButtonMergeAdd");
  EXPECT_EQ(h.Fakes.Dialogs->FileDialogs.back().Kind, "open-many");
  EXPECT_EQ(h.Fakes.Dialogs->FileDialogs.back().Ask.ObjectName, "OpenDialog");
  EXPECT_EQ(h.Fakes.Dialogs->FileDialogs.back().Ask.Filter, "PDF-Files (*.pdf);;All Files (*)");
  EXPECT_EQ(MergeRowPaths(grid), (QStringList{QP(a), QP(b), QP(c)}));
  EXPECT_TRUE(h.TakeMessages().isEmpty());
  QTreeWidgetItem* row0 = grid->topLevelItem(0);
  EXPECT_EQ(row0->text(NxTextColumnFileMinName), QP(a));
  EXPECT_EQ(row0->text(NxTextColumnPath), QP(h.Dir.Path()) + "/");
  EXPECT_EQ(row0->text(NxTextColumnSize), "0.00 M");
  EXPECT_FALSE(row0->text(NxTextColumnDate).isEmpty());
  EXPECT_FALSE(row0->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(row0->flags() & Qt::ItemIsDropEnabled);
  EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid->dragDropMode(), QAbstractItemView::InternalMove);
  EXPECT_EQ(grid->visualItemRect(row0).height(), 90);

  // Move Up/Down keep the row selected; the first row does not go up.
  w.MergeSplit().SelectMergeRow(2);
  h.Trigger("dxBarLargeButtonMergeMoveUp");
  EXPECT_EQ(MergeRowPaths(grid), (QStringList{QP(a), QP(c), QP(b)}));
  EXPECT_TRUE(grid->topLevelItem(1)->isSelected());
  h.Trigger("dxBarLargeButtonMergeMoveDown");
  h.Trigger("dxBarLargeButtonMergeMoveDown");  // already last
  EXPECT_EQ(MergeRowPaths(grid), (QStringList{QP(a), QP(b), QP(c)}));
  w.MergeSplit().SelectMergeRow(0);
  h.Trigger("dxBarLargeButtonMergeMoveUp");
  EXPECT_EQ(MergeRowPaths(grid), (QStringList{QP(a), QP(b), QP(c)}));

  // A drag of the last row onto the first one puts it first.
  grid->resize(600, 400);
  grid->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(grid->window()));
  w.MergeSplit().SelectMergeRow(2);
  QMimeData* mime = grid->model()->mimeData({grid->model()->index(2, 0)});
  const QPoint target = grid->visualItemRect(grid->topLevelItem(0)).topLeft() + QPoint(20, 5);
  // The actions a drag of the grid offers (its model's drag actions).
  ASSERT_EQ(grid->model()->supportedDragActions(), Qt::CopyAction | Qt::MoveAction);
  QDropEvent drop(QPointF(target), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
  // Without a drag session (the offscreen platform has none) Qt delivers no drop event: the drop
  // goes to the grid viewport's drop handler as the event dispatch would hand it over.
  QObject* dropHandler = grid->findChild<QObject*>("MergeDropFilter");
  ASSERT_NE(dropHandler, nullptr);
  EXPECT_TRUE(dropHandler->eventFilter(grid->viewport(), &drop));
  EXPECT_TRUE(drop.isAccepted());
  // Answered as a copy: the view removes nothing once the drag ends.
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  delete mime;
  EXPECT_TRUE(grid->topLevelItem(0)->isSelected());
  EXPECT_EQ(MergeRowPaths(grid), (QStringList{QP(c), QP(a), QP(b)}));
  for (int i = 0; i < grid->topLevelItemCount(); ++i) EXPECT_EQ(grid->topLevelItem(i)->childCount(), 0);

  // Merge in the grid's order.
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonMergePDF");
  // The number counts the files (here 3 files of 6 pages).
  EXPECT_EQ(h.TakeMessages(), QStringList{"3 files were merged successfully."});
  const fs::path merged = out / "merged_files.pdf";
  EXPECT_EQ(Pages(merged), 6);
  auto want = Words("gamma", 1, 1);
  for (auto w2 : Words("alpha", 1, 2)) want.push_back(w2);
  for (auto w2 : Words("beta", 1, 3)) want.push_back(w2);
  EXPECT_EQ(PageTexts(merged), want);
  // Outlines and fields as the engine keeps them in a merge of the same files.
  if (orvtest::HaveTool("mutool")) {
    TOrvelPDF engine;
    for (const auto& f : {c, a, b}) engine.AppendToNamedFileList(u"L", f.u16string());
    ASSERT_EQ(engine.MergeNamedFileList(u"L", (h.Dir / "ref.pdf").u16string()), 3);
    EXPECT_EQ(Outline(merged), Outline(h.Dir / "ref.pdf"));
    EXPECT_NE(Outline(merged).find("Alpha two"), std::string::npos);
    const auto fields = orvtest::RunTool({"mutool", "show", merged.string(), "Root/AcroForm/Fields"});
    const auto refFields = orvtest::RunTool({"mutool", "show", (h.Dir / "ref.pdf").string(), "Root/AcroForm/Fields"});
    EXPECT_EQ(fields.out, refFields.out);
  }

  // Remove clamps the selection to the last row; Clear empties the list.
  w.MergeSplit().SelectMergeRow(2);
  h.Trigger("dxBarLargeButtonMergeRemove");
  EXPECT_EQ(MergeRowPaths(grid), (QStringList{QP(c), QP(a)}));
  EXPECT_TRUE(grid->topLevelItem(1)->isSelected());
  grid->clearSelection();
  h.Trigger("dxBarLargeButtonMergeRemove");  // nothing selected
  EXPECT_EQ(grid->topLevelItemCount(), 2);
  h.Trigger("dxBarLargeButtonMergeClear");
  EXPECT_EQ(grid->topLevelItemCount(), 0);
}

TEST(FormMainMergeSplit, MergeRefusalsKeepEveryInput) {
  ORV_REQUIRE_TOOL("qpdf");
  TWindowHarness h;
  const fs::path a = h.Dir / "a.pdf";
  orvtest::WriteFileBytes(a, MakeTextPdf(2, "alpha"));
  const fs::path existing = h.Dir / "merged_files.pdf";
  orvtest::WriteFileBytes(existing, MakeTextPdf(1, "old"));
  const fs::path bad = h.Dir / "bad.pdf";
  orvtest::WriteFileBytes(bad, "not a PDF\n");
  const std::string aBytes = orvtest::ReadFileBytes(a), oldBytes = orvtest::ReadFileBytes(existing);
  TFormMain& w = h.Open();
  // The output is one of the rows: refused before anything is deleted.
  w.MergeSplit().AddFilesToMergeList({QP(existing), QP(a)});
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(h.Dir.Path()));
  h.Trigger("dxBarLargeButtonMergePDF");
  ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_TRUE(h.Fakes.Dialogs->Messages[0].Text.contains("merged_files.pdf is one of the files to merge"));
  EXPECT_EQ(orvtest::ReadFileBytes(existing), oldBytes);
  EXPECT_EQ(orvtest::ReadFileBytes(a), aBytes);
  h.TakeMessages();
  // A file that cannot be merged: not reported as success.
  h.Trigger("dxBarLargeButtonMergeClear");
  w.MergeSplit().AddFilesToMergeList({QP(a), QP(bad)});
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonMergePDF");
  ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 1u);
  EXPECT_FALSE(h.Fakes.Dialogs->Messages[0].Text.contains("successfully"));
  EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_EQ(orvtest::ReadFileBytes(a), aBytes);
  EXPECT_FALSE(fs::exists(out / "merged_files.pdf"));
}

// A merge that fails names the file that could not be merged, why (an encrypted file is refused),
// and the number of files merged before it, and says that nothing was written (or names the output
// when that is what failed).
TEST(FormMainMergeSplit, MergeFailureNamesTheFile) {
  TWindowHarness h;
  const fs::path a = h.Dir / "a.pdf", b = h.Dir / "b.pdf", bad = h.Dir / "bad.pdf", locked = h.Dir / "locked.pdf";
  orvtest::WriteFileBytes(a, MakeTextPdf(2, "alpha"));
  orvtest::WriteFileBytes(b, MakeTextPdf(1, "beta"));
  orvtest::WriteFileBytes(bad, "not a PDF\n");
  {
    TOrvelPDF maker;
    ASSERT_EQ(maker.OpenFile(a.u16string(), u""), 1);
    ASSERT_EQ(maker.EncryptDocument(u"pw", u"", 2, maker.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
    ASSERT_EQ(maker.WriteFile(locked.u16string()), 1);
  }
  TFormMain& w = h.Open();
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  const QString encrypted = "it is encrypted, and encrypted files cannot be merged";
  const QString unreadable = "it cannot be read as a PDF file";
  auto failed = [](const fs::path& File, const QString& Why, const QString& Before) {
    return "The file " + QP(File) + " could not be merged: " + Why + ". " + Before +
           " merged before it, and no file was written.";
  };
  struct TCase {
    std::vector<fs::path> Rows;
    fs::path Folder;
    QString Message;
  };
  for (const auto& c : std::vector<TCase>{
           {{a, b, bad, a}, out, failed(bad, unreadable, "2 files were")},
           {{a, b, a, bad}, out, failed(bad, unreadable, "3 files were")},
           {{bad, a}, out, failed(bad, unreadable, "0 files were")},
           {{a, locked, b}, out, failed(locked, encrypted, "1 file was")},
           {{locked, a}, out, failed(locked, encrypted, "0 files were")},
           {{a, b, locked}, out, failed(locked, encrypted, "2 files were")},
           {{a, b}, h.Dir / "gone",
            "The files could not be merged: " + QP(h.Dir / "gone" / "merged_files.pdf") + " could not be written."}}) {
    SCOPED_TRACE(c.Message.toStdString());
    h.Trigger("dxBarLargeButtonMergeClear");
    for (const auto& r : c.Rows) w.MergeSplit().AddFileToMergeList(QP(r));
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(c.Folder));
    h.Trigger("dxBarLargeButtonMergePDF");
    ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 1u);
    EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Text, c.Message);
    EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
    EXPECT_FALSE(fs::exists(c.Folder / "merged_files.pdf"));
    h.TakeMessages();
  }
}

// An existing merged_files.pdf, and split files that exist already, are replaced only after one
// question (a typed confirmation, Yes and No): No writes nothing, Yes replaces them.
TEST(FormMainMergeSplit, ReplacingAskedOnce) {
  ORV_REQUIRE_TOOL("qpdf");
  TWindowHarness h;
  const fs::path a = h.Dir / "a.pdf", b = h.Dir / "b.pdf", doc = h.Dir / "name.pdf";
  orvtest::WriteFileBytes(a, MakeTextPdf(2, "alpha"));
  orvtest::WriteFileBytes(b, MakeTextPdf(1, "beta"));
  orvtest::WriteFileBytes(doc, MakeTextPdf(25, "gamma"));
  TFormMain& w = h.Open();
  auto& dialogs = *h.Fakes.Dialogs;
  auto expectQuestion = [&](const QString& Text) {
    ASSERT_GE(dialogs.Messages.size(), 1u);
    const auto& m = dialogs.Messages[0];
    EXPECT_EQ(m.Text, Text);
    EXPECT_TRUE(m.Typed);
    EXPECT_EQ(m.Icon, TMsgDlgType::Confirmation);
    EXPECT_EQ(m.Caption, "Confirm");
    EXPECT_EQ(m.Buttons, unsigned(mbYes | mbNo));
  };

  // Merge.
  const fs::path out = h.Dir / "out";
  fs::create_directories(out);
  const fs::path merged = out / "merged_files.pdf";
  orvtest::WriteFileBytes(merged, "old merge");
  w.MergeSplit().AddFilesToMergeList({QP(a), QP(b)});
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::No);
  h.Trigger("dxBarLargeButtonMergePDF");
  expectQuestion("OK to overwrite " + QP(merged));
  EXPECT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(orvtest::ReadFileBytes(merged), "old merge");
  h.TakeMessages();
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::Yes);
  h.Trigger("dxBarLargeButtonMergePDF");
  expectQuestion("OK to overwrite " + QP(merged));
  EXPECT_EQ(h.TakeMessages(), (QStringList{"OK to overwrite " + QP(merged), "2 files were merged successfully."}));
  EXPECT_EQ(Pages(merged), 3);
  // One file alone is copied.
  h.Trigger("dxBarLargeButtonMergeClear");
  w.MergeSplit().AddFileToMergeList(QP(b));
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::Yes);
  h.Trigger("dxBarLargeButtonMergePDF");
  EXPECT_EQ(h.TakeMessages(), (QStringList{"OK to overwrite " + QP(merged), "1 file was merged successfully."}));
  EXPECT_EQ(Pages(merged), 1);

  // Split every 10 pages: nothing asked the first time; then one question for the three files.
  ASSERT_TRUE(h.Load(doc));
  const fs::path folder = out / "name_Splited_Files";
  dialogs.FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonSplitPDF");
  EXPECT_TRUE(h.TakeMessages().isEmpty());
  ASSERT_EQ(Pages(folder / "name-11-20.pdf"), 10);
  orvtest::WriteFileBytes(folder / "name-11-20.pdf", "kept");
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::No);
  h.Trigger("dxBarLargeButtonSplitPDF");
  expectQuestion("OK to overwrite the 3 files that already exist in " + QP(folder));
  EXPECT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(orvtest::ReadFileBytes(folder / "name-11-20.pdf"), "kept");
  h.TakeMessages();
  // One existing file is named; Yes replaces it.
  fs::remove(folder / "name-1-10.pdf");
  fs::remove(folder / "name-21-25.pdf");
  dialogs.FolderAnswers.push_back(QP(out));
  dialogs.MessageAnswers.push_back(TModalResult::Yes);
  h.Trigger("dxBarLargeButtonSplitPDF");
  EXPECT_EQ(h.TakeMessages(), QStringList{"OK to overwrite " + QP(folder / "name-11-20.pdf")});
  EXPECT_EQ(Pages(folder / "name-11-20.pdf"), 10);
  EXPECT_EQ(Pages(folder / "name-1-10.pdf"), 10);
  EXPECT_EQ(Pages(folder / "name-21-25.pdf"), 5);
}

TEST(FormMainMergeSplit, SplitModes) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  TWindowHarness h;
  const fs::path doc = h.Dir / "name.pdf";
  orvtest::WriteFileBytes(doc, MakeTextPdf(25, "alpha"));
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(doc));
  auto* spin = w.findChild<QSpinBox*>("dxBarEditSplitafterevery");
  auto* edit = w.findChild<QLineEdit*>("dxBarEditPagerange");
  ASSERT_TRUE(spin && edit);
  EXPECT_EQ(spin->value(), 10);
  EXPECT_TRUE(h.Action("dxBarButtonSplitafterevery")->isChecked());
  const fs::path out = h.Dir / "out";
  const fs::path folder = out / "name_Splited_Files";
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonSplitPDF");
  EXPECT_TRUE(h.TakeMessages().isEmpty());
  EXPECT_EQ(FolderTexts(folder), (std::map<std::string, std::vector<std::string>>{
                                     {"name-1-10.pdf", Words("alpha", 1, 10)},
                                     {"name-11-20.pdf", Words("alpha", 11, 20)},
                                     {"name-21-25.pdf", Words("alpha", 21, 25)}}));
  // N below 1 is refused with a message; nothing is written.
  fs::remove_all(folder);
  spin->setValue(0);
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonSplitPDF");
  EXPECT_EQ(h.TakeMessages().size(), 1);
  EXPECT_FALSE(fs::exists(folder));

  // Page list: order and repeats kept.
  h.Trigger("dxBarButtonPagerange");
  EXPECT_TRUE(h.Action("dxBarButtonPagerange")->isChecked());
  EXPECT_FALSE(h.Action("dxBarButtonSplitafterevery")->isChecked());
  edit->setFocus();
  QTest::keyClicks(edit, "3,1-2,,2");
  EXPECT_EQ(edit->text(), "3,1-2,,2");
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonSplitPDF");
  EXPECT_EQ(h.TakeMessages(), QStringList{"The pages were extracted successfully."});
  std::vector<std::string> want = {PageWords("alpha", 3), PageWords("alpha", 1), PageWords("alpha", 2), PageWords("alpha", 2)};
  EXPECT_EQ(PageTexts(folder / "name-new.pdf"), want);
  // The file is there now: replacing it is asked first.
  edit->setText("3");
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Fakes.Dialogs->MessageAnswers.push_back(TModalResult::No);
  h.Trigger("dxBarLargeButtonSplitPDF");
  EXPECT_EQ(h.TakeMessages(), (QStringList{"OK to overwrite " + QP(folder / "name-new.pdf")}));
  EXPECT_EQ(PageTexts(folder / "name-new.pdf"), want);
  // A list that names no page of the document is refused before anything is asked or written.
  edit->setText("90-95");
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
  h.Trigger("dxBarLargeButtonSplitPDF");
  EXPECT_EQ(h.TakeMessages(), (QStringList{"The pages could not be extracted: the page range \"90-95\" names no "
                                           "page of the document, which has 25 pages."}));
  EXPECT_EQ(PageTexts(folder / "name-new.pdf"), want);
}

// The page range typed key by key into the real box, as a user types it: every key reaches the
// box, so a separator that the range reader does not take is refused with its message, and is
// never dropped so as to join two numbers into another page ("1;2" of a 14-page document is not
// page 12). What the reader takes is written, its pages in the order given.
TEST(FormMainMergeSplit, APageRangeTypedKeyByKeyIsReadAsTyped) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  TWindowHarness h;
  const fs::path doc = h.Dir / "name.pdf";
  orvtest::WriteFileBytes(doc, MakeTextPdf(14, "alpha"));
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(doc));
  auto* ribbon = apptest::Find<RibbonBar>(w, "Ribbon");
  ribbon->setCurrentIndex(ribbon->TabIndex("RibbonTabPDFSplit"));
  h.Trigger("dxBarButtonPagerange");
  auto* edit = apptest::Find<QLineEdit>(w, "dxBarEditPagerange");
  const fs::path out = h.Dir / "out";
  const fs::path written = out / "name_Splited_Files" / "name-new.pdf";
  const QString unreadable = QStringLiteral(
      "The page range \"%1\" cannot be read. Please write page numbers and runs of pages separated by commas, for "
      "example 1,3-5.");
  const QString extracted = QStringLiteral("The pages were extracted successfully.");
  struct Case {
    const char* Keys;
    QString Message;
    std::vector<int> Pages;  // of the file written (none: nothing written)
  } const cases[] = {
      {"1;2", unreadable.arg("1;2"), {}},
      {"1 2", unreadable.arg("1 2"), {}},
      {"1.2", unreadable.arg("1.2"), {}},
      {"1/2", unreadable.arg("1/2"), {}},
      // A letter is not dropped either: "1a2" would otherwise be page 12 too.
      {"1a2", unreadable.arg("1a2"), {}},
      {"3-1", extracted, {3, 2, 1}},
      {"1,,2", extracted, {1, 2}},
      {"1, 2", extracted, {1, 2}},
      // A run needs a page number on each side of its "-".
      {"-", unreadable.arg("-"), {}},
      {"2-", unreadable.arg("2-"), {}},
      {"-3", unreadable.arg("-3"), {}},
      {"1,2-3-4", unreadable.arg("1,2-3-4"), {}},
      {"20-30", "The pages could not be extracted: the page range \"20-30\" names no page of the document, which has 14 pages.", {}},
      {"", "The pages could not be extracted: the page range \"\" names no page of the document, which has 14 pages.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    fs::remove_all(out);
    // The box emptied and typed into as a user does: select all, delete, then key after key.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, c.Keys);
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.Keys));
    h.Fakes.Dialogs->FolderAnswers = {QP(out)};
    h.Trigger("dxBarLargeButtonSplitPDF");
    EXPECT_EQ(h.TakeMessages(), QStringList{c.Message});
    if (c.Pages.empty()) {
      EXPECT_FALSE(fs::exists(out / "name_Splited_Files"));
    } else {
      std::vector<std::string> want;
      for (int p : c.Pages) want.push_back(PageWords("alpha", p));
      EXPECT_EQ(PageTexts(written), want);
    }
  }
}

// Every N pages and each bookmark say nothing when every file was written, but a file that could
// not be written (here a folder stands where it goes) is named; the others are still written.
TEST(FormMainMergeSplit, SplitFilesThatCannotBeWrittenAreNamed) {
  ORV_REQUIRE_TOOL("qpdf");
  TWindowHarness h;
  const fs::path doc = h.Dir / "name.pdf";
  orvtest::WriteFileBytes(doc, MakeTextPdf(25, "delta", {{"Intro", 3, {}}, {"End", 12, {}}}));
  h.Open();
  ASSERT_TRUE(h.Load(doc));
  const fs::path out = h.Dir / "out";
  const fs::path folder = out / "name_Splited_Files";
  struct TCase {
    const char* Mode;
    std::vector<std::string> Blocked, Written;
    QString Message;
  };
  for (const auto& c : std::vector<TCase>{
           {"dxBarButtonSplitafterevery", {"name-11-20.pdf"}, {"name-1-10.pdf", "name-21-25.pdf"},
            "The file " + QP(folder / "name-11-20.pdf") + " could not be written."},
           {"dxBarButtonSplitafterevery", {"name-1-10.pdf", "name-21-25.pdf"}, {"name-11-20.pdf"},
            "The file " + QP(folder / "name-1-10.pdf") + " and 1 other file could not be written."},
           {"dxBarButtonTopbookmarks", {"name.pdf", "name-Intro-2.pdf", "name-End-3.pdf"}, {},
            "The file " + QP(folder / "name-Intro-2.pdf") + " and 2 other files could not be written."},
           {"dxBarButtonTopbookmarks", {"name-Intro-2.pdf"}, {"name.pdf", "name-End-3.pdf"},
            "The file " + QP(folder / "name-Intro-2.pdf") + " could not be written."}}) {
    SCOPED_TRACE(c.Message.toStdString());
    fs::remove_all(folder);
    for (const auto& b : c.Blocked) fs::create_directories(folder / b / "inside");
    h.Trigger(c.Mode);
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
    h.Fakes.Dialogs->MessageAnswers.push_back(TModalResult::Yes);  // replacing what stands there
    h.Trigger("dxBarLargeButtonSplitPDF");
    const auto& messages = h.Fakes.Dialogs->Messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].Text.startsWith("OK to overwrite "));
    EXPECT_EQ(messages[1].Text.toStdString(), c.Message.toStdString());
    EXPECT_EQ(messages[1].Icon, TMsgDlgType::Error);
    h.TakeMessages();
    for (const auto& b : c.Blocked) EXPECT_TRUE(fs::is_directory(folder / b / "inside")) << b;
    for (const auto& f : c.Written) EXPECT_GT(Pages(folder / f), 0) << f;
    // Nothing else is left in the folder (no empty or temporary file).
    std::set<std::string> entries, want(c.Blocked.begin(), c.Blocked.end());
    want.insert(c.Written.begin(), c.Written.end());
    for (const auto& e : fs::directory_iterator(folder)) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, want);
  }
}

TEST(FormMainMergeSplit, BookmarkSplitTwiceKeepsTheOpenDocument) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdftotext");
  TWindowHarness h;
  const fs::path doc = h.Dir / "name.pdf";
  orvtest::WriteFileBytes(doc, MakeTextPdf(20, "beta", {{"Intro", 3, {}}, {"Part: A/B", 8, {{"Child\x01", 10, {}}}}, {"End", 12, {}}}));
  const std::string docBytes = orvtest::ReadFileBytes(doc);
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(doc));
  h.Trigger("dxBarButtonTopbookmarks");
  const std::map<std::string, std::vector<std::string>> want = {
      {"name.pdf", Words("beta", 1, 2)},           {"name-Intro-2.pdf", Words("beta", 3, 7)},
      {"name-Part AB-3.pdf", Words("beta", 8, 9)}, {"name-Child-4.pdf", Words("beta", 10, 11)},
      {"name-End-5.pdf", Words("beta", 12, 20)}};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const fs::path out = h.Dir / ("out" + std::to_string(run));
    h.Fakes.Dialogs->FolderAnswers.push_back(QP(out));
    h.Trigger("dxBarLargeButtonSplitPDF");
    EXPECT_TRUE(h.TakeMessages().isEmpty());
    EXPECT_EQ(FolderTexts(out / "name_Splited_Files"), want);
    // The preview engine holds and shows the open document only.
    int32_t pages = 0, outlines = 0;
    w.Session().Run([&](TOrvelPDF& Engine) {
      pages = Engine.CountPages();
      outlines = Engine.CountOutlineItems();
    });
    ASSERT_TRUE(apptest::WaitForJobs(w));
    EXPECT_EQ(pages, 20);
    EXPECT_EQ(outlines, 4);
  }
  // Save still writes the open document.
  const fs::path saved = h.Dir / "saved.pdf";
  h.Fakes.Dialogs->SaveAnswers.push_back(QP(saved));
  h.Trigger("dxBarLargeButtonSaveAs");
  EXPECT_EQ(Pages(saved), 20);
  EXPECT_EQ(orvtest::ReadFileBytes(doc), docBytes);
  // The open file lies in its own split folder: refused, the file kept.
  const fs::path inner = h.Dir / "x" / "name_Splited_Files";
  fs::create_directories(inner);
  fs::copy_file(doc, inner / "name.pdf");
  ASSERT_TRUE(h.Load(inner / "name.pdf"));
  h.Fakes.Dialogs->FolderAnswers.push_back(QP(h.Dir / "x"));
  h.Trigger("dxBarLargeButtonSplitPDF");
  ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_EQ(orvtest::ReadFileBytes(inner / "name.pdf"), docBytes);
}

}  // namespace
