// The document properties dialog over the real engine: what each page shows for a file, and what
// OK, Cancel and the custom-key buttons leave in the document, read back by qpdf from the file the
// engine writes afterwards.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <set>
#include <string>
#include <vector>

#include "app/ui/FormProperties.h"
#include "engine/api/OrvelPDF.h"
#include "support/PdfOracle.h"
#include "support/TestSupport.h"

namespace {

using orvtest::TempDir;

// Turns a path into the UTF-16 string the engine's file calls take, going through the path's
// narrow string and QString.
std::u16string U(const std::filesystem::path& P) { return QString::fromStdString(P.string()).toStdU16String(); }

// Writes Bytes to Dir/Name and opens it in Engine.
std::filesystem::path OpenFixture(TOrvelPDF& Engine, const TempDir& Dir, const std::string& Name,
                                  const std::string& Bytes, const std::u16string& Password = {}) {
  // Each fixture is written inside Dir, and writing the same Name again overwrites it; the
  // magnification loops rely on this to start every case from the same bytes.
  const auto Path = Dir / Name;
  orvtest::WriteFileBytes(Path, Bytes);
  // EXPECT, not ASSERT: a failed open is recorded but the path is still returned, and the caller
  // goes on with an engine that holds no document.
  EXPECT_EQ(Engine.OpenFile(U(Path), Password), 1) << Name;
  return Path;
}

// The catalog and information dictionary of what the engine writes now.
struct Written {
  // Objects is qpdf's whole object table; Root and Info are taken from it, and any reference
  // inside them (such as /OpenAction or /ViewerPreferences) has to be resolved through Objects
  // with QpdfResolve.
  QJsonObject Objects, Root, Info;
};
// Checks what the engine would save rather than what the dialog shows: the engine's current state
// is written to Dir/Name and read back by qpdf. A failed write is only recorded, so qpdf then
// reads whatever file is at that path.
Written WriteAndRead(TOrvelPDF& Engine, const TempDir& Dir, const std::string& Name) {
  const auto Out = Dir / Name;
  EXPECT_EQ(Engine.WriteFile(U(Out)), 1);
  Written W;
  W.Objects = orvtest::QpdfObjects(Out);
  W.Root = orvtest::QpdfRoot(W.Objects);
  W.Info = orvtest::QpdfInfo(W.Objects);
  return W;
}

// A one-page file encrypted by qpdf with user password "u", owner password "o" and the --encrypt
// arguments Args (key length, then permissions), written to Dir/secure.pdf.
std::filesystem::path QpdfSecured(const TempDir& Dir, const std::vector<std::string>& Args) {
  const auto Plain = Dir / "plain.pdf";
  const auto Secure = Dir / "secure.pdf";
  orvtest::WriteFileBytes(Plain, orvtest::MakePagesPdf(1));
  // --allow-weak-crypto lets qpdf make the 40-bit RC4 case; "u" and "o" are the user and owner
  // passwords that the tests open with.
  std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", Plain.string(), "--encrypt", "u", "o"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  // "--" ends qpdf's --encrypt options, so the output path that follows is not read as an
  // encryption argument.
  Argv.insert(Argv.end(), {"--", Secure.string()});
  const auto Made = orvtest::RunTool(Argv);
  // qpdf exits with 3 when it succeeds with warnings, so that file counts as made too.
  EXPECT_TRUE(Made.exit_code == 0 || Made.exit_code == 3) << Made.err;
  return Secure;
}

QStringList SecurityTexts(const TFormProperties& D) {
  // The nine permission labels come first and the encryption level last, so index 9 is always the
  // level; the tests compare whole lists in this order.
  QStringList Texts;
  for (QLabel* L : {D.LabelPrinting, D.LabelChanging, D.LabelAssembly, D.LabelCopying, D.LabelAccessibility,
                    D.LabelExtraction, D.LabelCommenting, D.LabelFilling, D.LabelSigning, D.LabelEncryptionLevel})
    Texts << L->text();
  return Texts;
}

TEST(FormProperties, PagesOfAnUnencryptedFile) {
  TempDir Dir;
  TOrvelPDF Engine;
  const auto Path = OpenFixture(Engine, Dir, "plan.pdf",
                                orvtest::MakePagesPdf(3, "", "/Info << /Title (Plan) /Author (Ann) /Keywords (a b) >>"));
  // With true the dialog opens on the Security page (index 1); with false it opens on the first
  // page, as the second dialog below shows.
  TFormProperties D(Engine, QString::fromStdString(Path.string()), true);
  EXPECT_EQ(D.windowTitle(), "Document Properties");
  EXPECT_EQ(D.LabelFile->text(), "File:   " + QString::fromStdString(Path.string()));
  EXPECT_EQ(D.PageControl->currentIndex(), 1);
  EXPECT_EQ(D.PageControl->tabText(1), "Security");
  // An unencrypted file reads "Fully Allowed" for printing, "Allowed" for the other eight, and
  // "Blank" for the encryption level.
  EXPECT_EQ(SecurityTexts(D), (QStringList{"Fully Allowed", "Allowed", "Allowed", "Allowed", "Allowed", "Allowed",
                                           "Allowed", "Allowed", "Allowed", "Blank"}));
  EXPECT_EQ(D.EditTitle->text(), "Plan");
  EXPECT_EQ(D.EditAuthor->text(), "Ann");
  EXPECT_EQ(D.MemoKeywords->toPlainText(), "a b");
  EXPECT_EQ(D.LabelNumberOfPages->text(), "3");
  EXPECT_EQ(D.LabelFastWebView->text(), "No");
  EXPECT_EQ(D.LabelPDFVersion->text(), "1.4");
  // The fixture has no /OpenAction, so the Initial View shows "Default" on page 1.
  EXPECT_EQ(D.ComboMagnification->currentText(), "Default");
  EXPECT_EQ(D.EditOpenToPage->text(), "1");
  EXPECT_EQ(D.LabelPageCount->text(), "of 3");

  TFormProperties Description(Engine, QString::fromStdString(Path.string()), false);
  EXPECT_EQ(Description.PageControl->currentIndex(), 0);
}

TEST(FormProperties, SecurityOfAnAesFileWithNothingPermitted) {
  ORV_REQUIRE_TOOL("qpdf");
  TempDir Dir;
  const auto Secure = Dir / "secure.pdf";
  {
    TOrvelPDF Maker;
    OpenFixture(Maker, Dir, "plan.pdf", orvtest::MakePagesPdf(1));
    // All eight switches passed to PackPermissions are 0, so every permission is refused.
    ASSERT_EQ(Maker.EncryptDocument(u"pw", u"pw", 2, Maker.PackPermissions(0, 0, 0, 0, 0, 0, 0, 0)), 1);
    ASSERT_EQ(Maker.WriteFile(U(Secure)), 1);
  }
  TOrvelPDF Engine;
  ASSERT_EQ(Engine.OpenFile(U(Secure), u"pw"), 1);
  TFormProperties D(Engine, QString::fromStdString(Secure.string()), true);
  const QStringList Texts = SecurityTexts(D);
  // Only the first nine entries are permissions; entry 9 is the level and is checked on its own.
  for (int I = 0; I < 9; ++I) EXPECT_EQ(Texts[I], "Not Allowed") << I;
  EXPECT_EQ(Texts[9], "128-bit AES (Acrobat 7.x)");
  // These two pairs must always match: extraction shows what copying shows, and signing shows what
  // filling shows.
  EXPECT_EQ(D.LabelExtraction->text(), D.LabelCopying->text());
  EXPECT_EQ(D.LabelSigning->text(), D.LabelFilling->text());
}

// A 40-bit RC4 file (revision 2) that allows printing, copying and comments but not changes: form
// filling follows comments, accessibility follows copying, assembly and signing (which the
// program then refuses) follow changes.
TEST(FormProperties, SecurityOfA40BitFileFollowsItsFourSwitches) {
  ORV_REQUIRE_TOOL("qpdf");
  TempDir Dir;
  const auto Secure = QpdfSecured(Dir, {"40", "--print=y", "--modify=n", "--extract=y", "--annotate=y"});
  TOrvelPDF Engine;
  ASSERT_EQ(Engine.OpenFile(U(Secure), u"u"), 1);
  TFormProperties D(Engine, QString::fromStdString(Secure.string()), true);
  // Printing, Changing, Assembly, Copying, Accessibility, Extraction, Commenting, Filling, Signing.
  EXPECT_EQ(SecurityTexts(D), (QStringList{"Fully Allowed", "Not Allowed", "Not Allowed", "Allowed", "Allowed",
                                           "Allowed", "Allowed", "Allowed", "Not Allowed", "40-bit RC4 (Acrobat 3.x, 4.x)"}));
}

// An AES-256 file whose /P was edited to permit copying that its /Perms refuses: the Security page
// shows the stricter of the two and says that they differ; a file whose two agree says nothing.
TEST(FormProperties, SecurityOfAFileWhosePermissionsDisagree) {
  ORV_REQUIRE_TOOL("qpdf");
  TempDir Dir;
  // AES-256 with copying refused; each permission the arguments do not name keeps qpdf's default.
  const auto Secure = QpdfSecured(Dir, {"256", "--extract=n"});
  {
    TOrvelPDF Engine;
    ASSERT_EQ(Engine.OpenFile(U(Secure), u"u"), 1);
    TFormProperties D(Engine, QString::fromStdString(Secure.string()), true);
    EXPECT_EQ(D.LabelCopying->text(), "Not Allowed");
    EXPECT_TRUE(D.LabelPermissionsDisagree->isHidden());
  }
  // "/P -20" (copying refused) edited to "/P -4  ": the offsets stay right.
  std::string Bytes = orvtest::ReadFileBytes(Secure);
  // The new text is also six bytes, so no object moves and the cross-reference offsets stay valid.
  // Only /P changes: the encrypted /Perms still refuses copying, so the two now disagree.
  const size_t At = Bytes.find("/P -20");
  ASSERT_NE(At, std::string::npos);
  Bytes.replace(At, 6, "/P -4 ");
  orvtest::WriteFileBytes(Secure, Bytes);
  TOrvelPDF Engine;
  ASSERT_EQ(Engine.OpenFile(U(Secure), u"u"), 1);
  TFormProperties D(Engine, QString::fromStdString(Secure.string()), true);
  EXPECT_EQ(D.LabelCopying->text(), "Not Allowed");
  EXPECT_EQ(D.LabelExtraction->text(), "Not Allowed");
  EXPECT_EQ(D.LabelPrinting->text(), "Fully Allowed");
  // When /P and /Perms disagree the labels show the stricter value and the note appears; in the
  // first block, where the two agree, it stays hidden.
  EXPECT_FALSE(D.LabelPermissionsDisagree->isHidden());
  EXPECT_TRUE(D.LabelPermissionsDisagree->text().contains("stricter"));
  // At the dialog's starting size the note is read whole: inside its page, below the summary, not
  // over any other control, and as tall as its wrapped lines need; each value is shown whole.
  D.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&D));
  QWidget* Page = D.PageControl->currentWidget();
  QLabel* Note = D.LabelPermissionsDisagree;
  ASSERT_TRUE(Note->isVisible());
  // The note's rectangle is taken in the page's coordinates so that it can be compared with the
  // page's own rect and with its siblings.
  const QRect NoteRect(Note->mapTo(Page, QPoint(0, 0)), Note->size());
  EXPECT_TRUE(Page->rect().contains(NoteRect)) << NoteRect.y() << "+" << NoteRect.height() << " in " << Page->height();
  EXPECT_GE(Note->height(), Note->heightForWidth(Note->width()));
  // Only visible widgets whose direct parent is the page are checked; the note itself and widgets
  // nested deeper are skipped.
  for (QWidget* Other : Page->findChildren<QWidget*>()) {
    if (Other == Note || !Other->isVisible() || Other->parentWidget() != Page) continue;
    EXPECT_FALSE(QRect(Other->mapTo(Page, QPoint(0, 0)), Other->size()).intersects(NoteRect))
        << Other->metaObject()->className() << " under the note";
  }
  // A width below the size hint would mean the value is cut off.
  for (QLabel* Value : {D.LabelPrinting, D.LabelCopying, D.LabelAccessibility, D.LabelEncryptionLevel})
    EXPECT_GE(Value->width(), Value->sizeHint().width()) << Value->objectName().toStdString();
}

TEST(FormProperties, MagnificationShownAndWritten) {
  ORV_REQUIRE_TOOL("qpdf");
  TempDir Dir;
  {
    TOrvelPDF Engine;
    // Objects 3, 4 and 5 are the three pages, so "4 0 R" is page 2; the /XYZ zoom of 1.5 shows as
    // "150%".
    OpenFixture(Engine, Dir, "xyz.pdf", orvtest::MakePagesPdf(3, "/OpenAction << /S /GoTo /D [4 0 R /XYZ 0 792 1.5] >>"));
    TFormProperties D(Engine, "xyz.pdf", false);
    EXPECT_EQ(D.ComboMagnification->currentText(), "150%");
    EXPECT_EQ(D.EditOpenToPage->text(), "2");
  }
  // What each magnification text writes as the open action of page 2 (objects 3, 4, 5 are the
  // pages); a text that asks for nothing keeps the file's own action on page 3.
  struct Case {
    const char* Text;
    QJsonArray Destination;
  } const kCases[] = {
      {"Fit Width", QJsonArray{"4 0 R", "/FitH", 792}},
      {"Fit Page", QJsonArray{"4 0 R", "/Fit"}},
      {"Fit Height", QJsonArray{"4 0 R", "/FitV", 0}},
      {"Fit Visible", QJsonArray{"4 0 R", "/FitB"}},
      {"125", QJsonArray{"4 0 R", "/XYZ", 0, 792, 1.25}},
      {"200%", QJsonArray{"4 0 R", "/XYZ", 0, 792, 2}},
      {"abc", QJsonArray{"5 0 R", "/Fit"}},
      {"Default", QJsonArray{"5 0 R", "/Fit"}},
  };
  // fit.pdf is written fresh for each case, so what one case's OK wrote never reaches the next.
  for (const Case& C : kCases) {
    TOrvelPDF Engine;
    OpenFixture(Engine, Dir, "fit.pdf", orvtest::MakePagesPdf(3, "/OpenAction << /S /GoTo /D [5 0 R /Fit] >>"));
    TFormProperties D(Engine, "fit.pdf", false);
    EXPECT_EQ(D.ComboMagnification->currentText(), "Fit Page");
    EXPECT_EQ(D.EditOpenToPage->text(), "3");
    // "125" without a percent sign is still read as percent (1.25). "abc" and "Default" ask for
    // nothing, so the file's own action on page 3 is kept, even though the page field says 2.
    D.ComboMagnification->setCurrentText(C.Text);
    D.EditOpenToPage->setText("2");
    D.ButtonOK->click();
    EXPECT_EQ(D.result(), QDialog::Accepted);
    const Written W = WriteAndRead(Engine, Dir, "fit-out.pdf");
    const QJsonObject Action = orvtest::QpdfResolve(W.Objects, W.Root.value("/OpenAction")).toObject();
    EXPECT_EQ(Action.value("/S").toString(), "/GoTo") << C.Text;
    EXPECT_EQ(orvtest::QpdfResolve(W.Objects, Action.value("/D")).toArray(), C.Destination) << C.Text;
  }
  // A zoom typed key by key stays as typed: the field completes nothing into an item ("40" is not
  // "400%").
  for (const auto& [Typed, Zoom] : {std::pair{"40", 0.4}, std::pair{"5", 0.05}, std::pair{"12", 0.12}}) {
    TOrvelPDF Engine;
    OpenFixture(Engine, Dir, "typed.pdf", orvtest::MakePagesPdf(3, "/OpenAction << /S /GoTo /D [5 0 R /Fit] >>"));
    TFormProperties D(Engine, "typed.pdf", false);
    D.show();
    D.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&D));
    // Focus, select-all and Backspace empty the field first, so the typed keys replace its text
    // instead of being added to "Fit Page".
    D.ComboMagnification->lineEdit()->setFocus();  // as when the user clicks into it
    D.ComboMagnification->lineEdit()->selectAll();
    QTest::keyClick(D.ComboMagnification->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(D.ComboMagnification->lineEdit(), Typed);
    EXPECT_EQ(D.ComboMagnification->currentText(), Typed);
    D.ButtonOK->click();
    const Written W = WriteAndRead(Engine, Dir, "typed-out.pdf");
    const QJsonObject Action = orvtest::QpdfResolve(W.Objects, W.Root.value("/OpenAction")).toObject();
    // The page stays "5 0 R" because the page field is left at 3; the typed number is divided by
    // 100 (for example "40" becomes 0.4).
    EXPECT_EQ(orvtest::QpdfResolve(W.Objects, Action.value("/D")).toArray(), (QJsonArray{"5 0 R", "/XYZ", 0, 792, Zoom}))
        << Typed;
  }
}

TEST(FormProperties, OkWritesOnlyWhatChanged) {
  ORV_REQUIRE_TOOL("qpdf");
  TempDir Dir;
  const std::string Fixture =
      orvtest::MakePagesPdf(2, "/PageMode /FullScreen /PageLayout /TwoPageLeft", "/Info << /Title (Kept) >>");
  {
    TOrvelPDF Engine;
    OpenFixture(Engine, Dir, "full.pdf", Fixture);
    TFormProperties D(Engine, "full.pdf", false);
    // OK with nothing changed must keep /PageMode and /PageLayout and add no /ViewerPreferences or
    // /OpenAction. qpdf's JSON marks strings with "u:", hence "u:Kept".
    EXPECT_EQ(D.ComboNavigation->currentIndex(), 0);
    D.ButtonOK->click();
    const Written W = WriteAndRead(Engine, Dir, "full-ok.pdf");
    EXPECT_EQ(W.Root.value("/PageMode").toString(), "/FullScreen");
    EXPECT_EQ(W.Root.value("/PageLayout").toString(), "/TwoPageLeft");
    EXPECT_FALSE(W.Root.contains("/ViewerPreferences"));
    EXPECT_FALSE(W.Root.contains("/OpenAction"));
    EXPECT_EQ(W.Info.value("/Title").toString(), "u:Kept");
    EXPECT_FALSE(W.Info.contains("/Author"));
    EXPECT_FALSE(W.Info.contains("/Subject"));
  }
  {
    // Changes reach the document, and only those.
    TOrvelPDF Engine;
    OpenFixture(Engine, Dir, "full.pdf", Fixture);
    TFormProperties D(Engine, "full.pdf", false);
    D.EditAuthor->setText("Bea");
    // Navigation index 4 writes /PageMode /UseAttachments, while /PageLayout, which was not
    // touched, keeps the file's value.
    D.ComboNavigation->setCurrentIndex(4);
    // Options 0 and 5 write /HideToolbar and /DisplayDocTitle; the size check below shows that
    // unchecked options add no keys.
    D.CheckViewerOptions[0]->setChecked(true);
    D.CheckViewerOptions[5]->setChecked(true);
    D.ButtonOK->click();
    const Written W = WriteAndRead(Engine, Dir, "full-changed.pdf");
    EXPECT_EQ(W.Root.value("/PageMode").toString(), "/UseAttachments");
    EXPECT_EQ(W.Root.value("/PageLayout").toString(), "/TwoPageLeft");
    const QJsonObject Prefs = orvtest::QpdfResolve(W.Objects, W.Root.value("/ViewerPreferences")).toObject();
    EXPECT_EQ(Prefs.value("/HideToolbar"), QJsonValue(true));
    EXPECT_EQ(Prefs.value("/DisplayDocTitle"), QJsonValue(true));
    EXPECT_EQ(Prefs.size(), 2);
    EXPECT_EQ(W.Info.value("/Author").toString(), "u:Bea");
    EXPECT_EQ(W.Info.value("/Title").toString(), "u:Kept");
  }
  {
    // Cancel writes nothing of it.
    TOrvelPDF Engine;
    OpenFixture(Engine, Dir, "full.pdf", Fixture);
    TFormProperties D(Engine, "full.pdf", false);
    D.EditTitle->setText("Changed");
    D.ComboLayout->setCurrentIndex(1);
    D.ComboMagnification->setCurrentText("Fit Width");
    // Cancel must leave the title, the layout and the open action as the file had them, although
    // all three were edited.
    D.ButtonCancel->click();
    EXPECT_EQ(D.result(), QDialog::Rejected);
    const Written W = WriteAndRead(Engine, Dir, "full-cancel.pdf");
    EXPECT_EQ(W.Info.value("/Title").toString(), "u:Kept");
    EXPECT_EQ(W.Root.value("/PageLayout").toString(), "/TwoPageLeft");
    EXPECT_FALSE(W.Root.contains("/OpenAction"));
  }
}

// Add and Delete change the engine's information dictionary as soon as they are clicked, so the
// Cancel that follows does not undo them.
TEST(FormProperties, CustomKeysActAtOnce) {
  ORV_REQUIRE_TOOL("qpdf");
  TempDir Dir;
  TOrvelPDF Engine;
  OpenFixture(Engine, Dir, "custom.pdf", orvtest::MakePagesPdf(1, "", "/Info << /Title (T) /Owner (Old) >>"));
  {
    TFormProperties D(Engine, "custom.pdf", false);
    ASSERT_EQ(D.ListCustom->topLevelItemCount(), 1);
    EXPECT_EQ(D.ListCustom->topLevelItem(0)->text(0), "Owner");
    EXPECT_EQ(D.ListCustom->topLevelItem(0)->text(1), "Old");
    D.EditCustomName->setText("Project");
    D.EditCustomValue->setText("Apollo 11");
    D.ButtonAdd->click();
    EXPECT_EQ(D.ListCustom->topLevelItemCount(), 2);
    // A standard key is refused by the engine and does not appear.
    D.EditCustomName->setText("Title");
    D.ButtonAdd->click();
    EXPECT_EQ(D.ListCustom->topLevelItemCount(), 2);
    D.ButtonCancel->click();
  }
  Written W = WriteAndRead(Engine, Dir, "custom-added.pdf");
  EXPECT_EQ(W.Info.value("/Project").toString(), "u:Apollo 11");
  EXPECT_EQ(W.Info.value("/Owner").toString(), "u:Old");
  EXPECT_EQ(W.Info.value("/Title").toString(), "u:T");
  {
    TFormProperties D(Engine, "custom.pdf", false);
    ASSERT_EQ(D.ListCustom->topLevelItemCount(), 2);
    // With no current item, Delete leaves both rows.
    D.ButtonDelete->click();  // no row selected: nothing
    EXPECT_EQ(D.ListCustom->topLevelItemCount(), 2);
    // The row is found by its name, since the order of the list is not assumed.
    for (int I = 0; I < D.ListCustom->topLevelItemCount(); ++I)
      if (D.ListCustom->topLevelItem(I)->text(0) == "Owner") D.ListCustom->setCurrentItem(D.ListCustom->topLevelItem(I));
    D.ButtonDelete->click();
    ASSERT_EQ(D.ListCustom->topLevelItemCount(), 1);
    EXPECT_EQ(D.ListCustom->topLevelItem(0)->text(0), "Project");
    D.ButtonCancel->click();
  }
  W = WriteAndRead(Engine, Dir, "custom-deleted.pdf");
  EXPECT_FALSE(W.Info.contains("/Owner"));
  EXPECT_TRUE(W.Info.contains("/Project"));
}

TEST(FormProperties, EveryFontOfACorpusFileIsListed) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdffonts");
  const auto File = *orvtest::CorpusDir() / "pdfjs/tracemonkey.pdf";
  if (!std::filesystem::exists(File)) GTEST_SKIP() << File << " is absent";
  const orvtest::ToolResult Fonts = orvtest::RunTool({"pdffonts", File.string()}, {}, 60);
  ASSERT_EQ(Fonts.exit_code, 0);
  std::set<std::string> Expected;
  std::istringstream Lines(Fonts.out);
  std::string Line;
  // The first two lines of pdffonts' output are its header (column names and dashes); after them,
  // each font's name is the text before the first space.
  for (int N = 0; std::getline(Lines, Line); ++N)
    if (N >= 2 && !Line.empty()) Expected.insert(Line.substr(0, Line.find(' ')));
  // Guards against output that parsed to a few names or none, which would make the comparison
  // below meaningless.
  ASSERT_GE(Expected.size(), 10u);

  TOrvelPDF Engine;
  ASSERT_EQ(Engine.OpenFile(U(File), u""), 1);
  TFormProperties D(Engine, QString::fromStdString(File.string()), false);
  std::set<std::string> Listed;
  for (int I = 0; I < D.ListFonts->topLevelItemCount(); ++I) {
    const QTreeWidgetItem* Row = D.ListFonts->topLevelItem(I);
    Listed.insert(Row->text(0).toStdString());
    const QString Kind = Row->text(1);
    EXPECT_FALSE(Kind.isEmpty()) << Row->text(0).toStdString();
    // A font row whose kind is empty or shows this placeholder means the engine gave no type for
    // that font.
    EXPECT_NE(Kind, "No font has been selected");
  }
  EXPECT_EQ(Listed, Expected);
  EXPECT_EQ(D.ListFonts->headerItem()->text(0), "Font Name");
  EXPECT_EQ(D.ListFonts->headerItem()->text(1), "Font Type");
  // Only when ORV_SHOTS names a folder is a picture of each page of the dialog saved into it.
  if (const char* Shots = std::getenv("ORV_SHOTS")) {
    for (int Page = 0; Page < D.PageControl->count(); ++Page) {
      D.PageControl->setCurrentIndex(Page);
      D.grab().save(QString::fromLocal8Bit(Shots) + QStringLiteral("/properties-%1.png").arg(Page));
    }
  }
}

}  // namespace
