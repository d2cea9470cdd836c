// The owner's permissions of an encrypted document obeyed by the window's commands: files
// encrypted by qpdf with an empty user password and the owner password "owner", each withholding
// some permissions. Opened without the owner password, every command whose permission is withheld
// says so and does nothing (no print dialog, no job at the printer, no file written, nothing
// exported); the others go through. Opened with the owner password (the sign dialog's open
// password, or the preview's document opened with it), every command goes through.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "app/core/DocumentPermissions.h"
#include "app/core/DocumentSession.h"
#include "app/services/PrinterList.h"
#include "app/ui/FormDigitalSignature.h"
#include "app/ui/FormProperties.h"
#include "app/ui/PreviewController.h"
#include "app/ui/RibbonBar.h"
#include "engine/api/OrvelPDF.h"
#include "support/CupsQueue.h"
#include "support/ModalAnswer.h"
#include "support/SigningFixtures.h"
#include "tests/app/AppPdfFixtures.h"
#include "tests/app/ui/AppWindowHarness.h"

namespace {

namespace fs = std::filesystem;
using orvtest::WhenModal;

QString QP(const fs::path& P) { return QString::fromStdString(P.string()); }

// A restricted file: qpdf's encryption arguments after the two passwords, and the permissions
// they withhold from a reader without the owner password.
struct TFixture {
  const char* Name;
  std::vector<std::string> Encryption;
  std::set<TPermission> Withheld;
};

// What every command run needs: the window, the signing identity, a folder per run.
struct TRun {
  apptest::TWindowHarness& H;
  fs::path Pfx;
  fs::path Out;        // a new folder for this run's outputs
  fs::path Document;   // the open document's file
  bool Owner = false;  // opened with the owner password
};

// One command: runs it (answering its dialogs) and tells whether it did its work.
struct TCommand {
  const char* Name;
  TPermission Needs;
  std::function<void(TRun&)> Run;
  std::function<bool(TRun&)> Done;
};

// Changes the title in the properties dialog (OK), so that saving needs the changing permission.
void ChangeTitle(TRun& R) {
  auto Seen = WhenModal<TFormProperties>([](TFormProperties* D) {
    D->EditTitle->setText("Changed title");
    D->ButtonOKClick();
  });
  R.H.Trigger("dxBarLargeButtonDocProperties");
  EXPECT_TRUE(Seen->Seen);
  R.H.Fakes.Dialogs->Messages.clear();
}

// PDF Split in the mode Mode, Range typed into the page range box (when given), into the run's
// folder.
void Split(TRun& R, const char* Mode, const char* Range) {
  R.H.Trigger(Mode);
  if (Range) {
    auto* edit = R.H.Window->findChild<QLineEdit*>("dxBarEditPagerange");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, Range);
  }
  R.H.Fakes.Dialogs->FolderAnswers.push_back(QP(R.Out));
  R.H.Trigger("dxBarLargeButtonSplitPDF");
}

fs::path SplitFolder(const TRun& R) { return R.Out / (R.Document.stem().string() + "_Splited_Files"); }

// A one-page text document ("secret") that qpdf protects with AES-256, no user password and the
// owner password "owner", withholding what Withheld says ("--extract=n", "--modify=none").
fs::path LockedTextPdf(const fs::path& Dir, const char* Withheld) {
  const fs::path plain = Dir / "plain.pdf";
  const fs::path locked = Dir / "locked.pdf";
  orvtest::WriteFileBytes(plain, apptest::MakeTextPdf(1, "secret"));
  const auto made =
      orvtest::RunTool({"qpdf", "--encrypt", "", "owner", "256", Withheld, "--", plain.string(), locked.string()});
  EXPECT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
  return locked;
}

std::u16string TitleOf(const fs::path& File) {
  TOrvelPDF e;
  return e.OpenFile(File.u16string(), u"") == 1 ? e.GetInfoField(2) : u"(not opened)";
}

std::vector<TCommand> Commands(orvtest::CupsQueue* Queue) {
  return {
      {"Print", TPermission::Print,
       [](TRun& R) {
         R.H.Fakes.Dialogs->PrintAnswers.push_back(TPrintRangeChoice{QString(), 1, 1});
         R.H.Trigger("dxBarLargeButtonPrint");
       },
       [Queue](TRun& R) {
         // The print dialog came; through a real queue, the page reached the printer.
         if (R.H.Fakes.Dialogs->PrintOffers.empty()) return false;
         R.H.Fakes.Dialogs->PrintOffers.clear();
         if (!Queue) return true;
         const testing::AssertionResult printed = Queue->WaitForJob();
         if (!printed) std::cout << printed.message() << "\n";
         fs::remove(Queue->Output());
         return bool(printed);
       }},
      {"Save", TPermission::Change,
       [](TRun& R) {
         ChangeTitle(R);
         R.H.Trigger("dxBarLargeButtonSaveDoc");
       },
       [](TRun& R) { return TitleOf(R.Document) == u"Changed title"; }},
      {"Save as", TPermission::Change,
       [](TRun& R) {
         ChangeTitle(R);
         R.H.Fakes.Dialogs->SaveAnswers.push_back(QP(R.Out / "saved.pdf"));
         R.H.Trigger("dxBarLargeButtonSaveAs");
       },
       [](TRun& R) { return TitleOf(R.Out / "saved.pdf") == u"Changed title"; }},
      {"PDF to TXT", TPermission::Copy,
       [](TRun& R) {
         R.H.Fakes.Dialogs->FolderAnswers.push_back(QP(R.Out));
         R.H.Trigger("dxBarLargeButtonPDFtoTXT");
       },
       [](TRun& R) {
         const fs::path txt = R.Out / (R.Document.stem().string() + "_Extracted_TXT") / "pageoutput.txt";
         return fs::exists(txt);
       }},
      {"Export to Word", TPermission::Copy,
       [](TRun& R) {
         R.H.Fakes.WordExport->Texts.clear();
         R.H.Trigger("dxBarLargeButtonExporttoWord");
       },
       [](TRun& R) { return !R.H.Fakes.WordExport->Texts.empty(); }},
      {"PDF to Image", TPermission::Copy,
       [](TRun& R) {
         R.H.Window->findChild<QComboBox*>("dxBarComboFormat")->setCurrentIndex(0);
         R.H.Window->findChild<QComboBox*>("dxBarComboDPI")->setCurrentText("10");
         R.H.Fakes.Dialogs->FolderAnswers.push_back(QP(R.Out));
         R.H.Trigger("dxBarLargeButtonPDFtoImage");
       },
       [](TRun& R) {
         return fs::exists(R.Out / (R.Document.stem().string() + "_Extracted_Images") / "page1output.bmp");
       }},
      // Every split mode takes pages out of the document: the Security page's Page Extraction row
      // (the copying permission).
      {"Split after every 10 pages", TPermission::Copy,
       [](TRun& R) { Split(R, "dxBarButtonSplitafterevery", nullptr); },
       [](TRun& R) { return fs::exists(SplitFolder(R) / (R.Document.stem().string() + "-1-2.pdf")); }},
      {"Split at each bookmark", TPermission::Copy,
       [](TRun& R) { Split(R, "dxBarButtonTopbookmarks", nullptr); },
       [](TRun& R) { return fs::exists(SplitFolder(R) / (R.Document.stem().string() + "-Second-2.pdf")); }},
      {"Split by page range", TPermission::Copy,
       [](TRun& R) { Split(R, "dxBarButtonPagerange", "2"); },
       [](TRun& R) { return fs::exists(SplitFolder(R) / (R.Document.stem().string() + "-new.pdf")); }},
      {"Apply a Digital Signature", TPermission::Sign,
       [](TRun& R) {
         R.H.Fakes.Dialogs->SaveAnswers.push_back(QP(R.Out / "signed.pdf"));
         auto Seen = WhenModal<TFormDigitalSignature>([&R](TFormDigitalSignature* D) {
           D->EditFileName->setText(QP(R.Document));
           D->EditSignatureFieldName->setText("Signature1");
           D->EditPFXfilename->setText(QP(R.Pfx));
           D->EditPFXpassword->setText("pfx pass");
           D->EditOpenPassword->setText(R.Owner ? "owner" : "");
           D->ButtonOK->click();
           apptest::WaitForJobs(*R.H.Window);
           D->ButtonClose->click();
         });
         R.H.Trigger("dxBarLargeButtonDigitalSignature");
         EXPECT_TRUE(Seen->Seen);
       },
       [](TRun& R) { return fs::exists(R.Out / "signed.pdf"); }},
  };
}

TEST(FormMainPermissions, RestrictedCommandsAreRefusedUntilTheOwnerPasswordOpens) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("openssl");
  apptest::TWindowHarness h;
  std::string error;
  const fs::path pfx = orvtest::MakeIdentity(h.Dir.Path(), orvtest::IdentityKind::Rsa2048, "pfx pass", &error);
  ASSERT_FALSE(pfx.empty()) << error;
  const fs::path plain = h.Dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, apptest::MakeTextPdf(2, "secret", {{"Second", 2, {}}}));

  TFormMain& w = h.Open();
  // Through a CUPS queue of our own when there is one: a refused print leaves it without a job.
  orvtest::CupsQueue queue;
  const bool withQueue = queue.Why().empty();
  if (withQueue) w.Env().Printers = std::make_shared<CupsPrinterList>();
  else h.Fakes.Printers->Names = {"Nowhere"};
  RecordProperty("printer", withQueue ? "CUPS queue" : queue.Why());

  using P = TPermission;
  const TFixture fixtures[] = {
      // Revision 6: everything withheld but what the commands do not need.
      {"r6", {"256", "--print=none", "--modify=none", "--extract=n"}, {P::Print, P::Change, P::Copy, P::Sign}},
      // Revision 2 has no form-filling switch: signing follows changing the document, withheld
      // here though annotating and filling (bit 6) is allowed.
      {"r2", {"40", "--print=n", "--modify=n", "--extract=n", "--annotate=y"},
       {P::Print, P::Change, P::Copy, P::Sign}},
      // Revision 4: form filling allowed, changing withheld: signing goes through, saving changes
      // does not; printing and copying are allowed.
      {"r4", {"128", "--use-aes=y", "--modify-other=n", "--form=y"}, {P::Change}},
  };
  const std::vector<TCommand> commands = Commands(withQueue ? &queue : nullptr);
  int run = 0;
  for (const TFixture& f : fixtures) {
    // With the owner password: every command of the first file (the others add nothing to it).
    for (const bool owner : {false, true}) {
      if (owner && &f != &fixtures[0]) continue;
      for (const TCommand& c : commands) {
        SCOPED_TRACE(std::string(f.Name) + (owner ? " opened with the owner password: " : ": ") + c.Name);
        // A fresh copy of the file for each run (saving replaces it).
        TRun r{h, pfx, h.Dir / ("out" + std::to_string(run)), h.Dir / (std::string(f.Name) + "-" + std::to_string(run) + ".pdf"),
               owner};
        ++run;
        fs::create_directories(r.Out);
        std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "", "owner"};
        argv.insert(argv.end(), f.Encryption.begin(), f.Encryption.end());
        argv.insert(argv.end(), {"--", plain.string(), r.Document.string()});
        const auto made = orvtest::RunTool(argv);
        ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
        if (owner) {
          auto engine = std::make_unique<TOrvelPDF>();
          ASSERT_EQ(engine->OpenFile(r.Document.u16string(), u"owner"), 1);
          w.Session().Adopt(std::move(engine), r.Document.u16string());
          ASSERT_TRUE(apptest::WaitForJobs(w));
        } else {
          ASSERT_TRUE(h.Load(r.Document));
        }
        h.Fakes.Dialogs->Messages.clear();
        h.Fakes.Dialogs->FileDialogs.clear();
        const auto bytes = orvtest::ReadFileBytes(r.Document);
        c.Run(r);
        const bool refused = !owner && f.Withheld.count(c.Needs) != 0;
        const QStringList messages = h.TakeMessages();
        if (refused) {
          EXPECT_EQ(messages, QStringList{QString::fromStdString(PermissionRefusedMessage(c.Needs))});
          EXPECT_FALSE(c.Done(r));
          EXPECT_EQ(orvtest::ReadFileBytes(r.Document), bytes) << "the file was changed";
          EXPECT_TRUE(fs::is_empty(r.Out)) << "something was written";
          // Refused before asking anything: no folder, no file name, no printer.
          if (c.Needs != P::Sign) EXPECT_TRUE(h.Fakes.Dialogs->FileDialogs.empty());
          h.Fakes.Dialogs->FolderAnswers.clear();
          h.Fakes.Dialogs->SaveAnswers.clear();
          h.Fakes.Dialogs->PrintAnswers.clear();
        } else {
          for (const QString& m : messages)
            EXPECT_NE(m.toStdString(), PermissionRefusedMessage(c.Needs));
          EXPECT_TRUE(c.Done(r)) << messages.join("\n").toStdString();
        }
        if (withQueue) EXPECT_FALSE(fs::exists(queue.Output())) << "a job reached the printer";
        h.Fakes.Dialogs->PrintOffers.clear();
      }
    }
  }
}

// OCR of a page of the open document is a way out of its content as well: while the owner
// withholds copying it is refused with the same message before the page reaches the OCR engine,
// the tab stays as it was, and so Save Text, Copy all Texts to Clipboard and Export Text into
// Microsoft Word carry none of the page's text (the fake engine reads "recognised text" off
// whatever it is given). A picture loaded with Load Image is the user's own and is read all the
// same. With the owner password the page is read, and its text saved, copied and exported.
TEST(FormMainPermissions, OcrOfARestrictedPageIsRefused) {
  ORV_REQUIRE_TOOL("qpdf");
  apptest::TWindowHarness h;
  const fs::path locked = LockedTextPdf(h.Dir.Path(), "--extract=n");
  ASSERT_FALSE(testing::Test::HasFailure());
  TFormMain& w = h.Open();
  auto* ribbon = w.findChild<RibbonBar*>("Ribbon");
  auto* memo = w.findChild<QPlainTextEdit*>("MemoDoc");
  const QString read = QStringLiteral("recognised text");
  const QString refusal = QString::fromStdString(PermissionRefusedMessage(TPermission::Copy));
  int run = 0;
  for (const bool owner : {false, true}) {
    SCOPED_TRACE(owner ? "opened with the owner password" : "opened without the owner password");
    if (owner) {
      auto engine = std::make_unique<TOrvelPDF>();
      ASSERT_EQ(engine->OpenFile(locked.u16string(), u"owner"), 1);
      w.Session().Adopt(std::move(engine), locked.u16string());
    } else {
      ASSERT_TRUE(h.Load(locked));
    }
    ribbon->setCurrentIndex(ribbon->TabIndex("RibbonTabOCR"));
    ASSERT_TRUE(apptest::WaitForJobs(w));  // the page drawn in the preview
    ASSERT_GT(w.Preview().PreviewDpi(), 0);
    memo->clear();
    QApplication::clipboard()->setText("on the clipboard before");
    h.Fakes.Dialogs->Messages.clear();
    FakeOcrEngine* engine = h.Fakes.Ocr->Last;
    engine->Regions.clear();

    h.Trigger("dxBarLargeButtonOCR");
    if (owner) {
      EXPECT_TRUE(h.TakeMessages().isEmpty());
      EXPECT_EQ(memo->toPlainText(), read);
    } else {
      EXPECT_EQ(h.TakeMessages(), QStringList{refusal});
      EXPECT_TRUE(engine->Regions.empty()) << "the page reached the OCR engine";
      EXPECT_EQ(memo->toPlainText(), "");
    }
    const fs::path saved = h.Dir / ("ocr" + std::to_string(++run) + ".txt");
    h.Fakes.Dialogs->SaveAnswers = {QP(saved)};
    h.Trigger("dxBarLargeButtonSaveText");
    h.Trigger("dxBarLargeButtonCopyText");
    h.Fakes.WordExport->Texts.clear();
    h.Trigger("dxBarLargeButtonExportText");
    const bool inFile = orvtest::ReadFileBytes(saved).find(read.toStdString()) != std::string::npos;
    const bool onClipboard = QApplication::clipboard()->text().contains(read);
    const bool exported = !h.Fakes.WordExport->Texts.empty() &&
                          QString::fromStdU16String(h.Fakes.WordExport->Texts.back()).contains(read);
    EXPECT_EQ(inFile, owner);
    EXPECT_EQ(onClipboard, owner);
    EXPECT_EQ(exported, owner);
    EXPECT_TRUE(h.TakeMessages().isEmpty());
  }

  // A loaded picture is read though the restricted document is open.
  ASSERT_TRUE(h.Load(locked));
  ribbon->setCurrentIndex(ribbon->TabIndex("RibbonTabOCR"));
  QImage picture(300, 100, QImage::Format_RGB32);
  picture.fill(Qt::white);
  ASSERT_TRUE(picture.save(QP(h.Dir / "picture.png")));
  h.Fakes.Dialogs->OpenAnswers = {QP(h.Dir / "picture.png")};
  h.Trigger("dxBarLargeButtonLoadImage");
  memo->clear();
  h.Trigger("dxBarLargeButtonOCR");
  EXPECT_TRUE(h.TakeMessages().isEmpty());
  EXPECT_EQ(memo->toPlainText(), read);
  EXPECT_EQ(h.Fakes.Ocr->Last->ImageSizes.back(), QSize(300, 100));
}

// An unchanged document is saved whatever its permissions: only changes need the permission.
TEST(FormMainPermissions, AnUnchangedRestrictedDocumentIsSaved) {
  ORV_REQUIRE_TOOL("qpdf");
  apptest::TWindowHarness h;
  const fs::path locked = LockedTextPdf(h.Dir.Path(), "--modify=none");
  ASSERT_FALSE(testing::Test::HasFailure());
  TFormMain& w = h.Open();
  ASSERT_TRUE(h.Load(locked));
  EXPECT_TRUE(w.Session().Permissions().Restricted());
  h.Fakes.Dialogs->SaveAnswers.push_back(QP(h.Dir / "copy.pdf"));
  h.Trigger("dxBarLargeButtonSaveAs");
  EXPECT_TRUE(h.TakeMessages().isEmpty());
  TOrvelPDF copy;
  ASSERT_EQ(copy.OpenFile((h.Dir / "copy.pdf").u16string(), u""), 1);
  EXPECT_EQ(copy.GetSecurityFact(4), 5) << "the copy keeps its owner's restrictions";
}

// The fake dialogs, but the program's own message boxes: what the refusals look like.
class ShownMessages : public FakeDialogs {
 public:
  TModalResult MessageDlg(QWidget* Owner, const QString& Text, TMsgDlgType Type, unsigned Buttons) override {
    FakeDialogs::MessageDlg(Owner, Text, Type, Buttons);
    return QtDialogs().MessageDlg(Owner, Text, Type, Buttons);
  }
};

// Pictures of the refusals as the program shows them (its real message boxes) and of the Security
// page of the same file, for a person to look at: written only when ORV_SHOT_DIR names a folder.
TEST(FormMainPermissions, RefusalShots) {
  const char* shotDir = std::getenv("ORV_SHOT_DIR");
  if (!shotDir) GTEST_SKIP() << "ORV_SHOT_DIR not set";
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("openssl");
  const fs::path restricted = *orvtest::CorpusDir() / "qpdf" / "enc-XI-R6,V5,O=master.pdf";
  apptest::TWindowHarness h;
  const fs::path pfx = orvtest::MakeIdentity(h.Dir.Path(), orvtest::IdentityKind::Rsa2048, "pfx pass");
  TFormMain& w = h.Open();
  w.resize(1100, 700);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(h.Load(restricted));
  auto shown = std::make_shared<ShownMessages>();
  w.Env().Dialogs = shown;
  const QString dir = QString::fromLatin1(shotDir);
  // Grabs the next message box into Name.png and closes it.
  const auto Shoot = [&](const QString& Name) {
    return WhenModal<QMessageBox>([Name, dir](QMessageBox* Box) {
      QTest::qWait(100);
      Box->grab().save(dir + "/" + Name + ".png");
      Box->accept();
    });
  };
  auto security = WhenModal<TFormProperties>([dir](TFormProperties* D) {
    QTest::qWait(100);
    D->grab().save(dir + "/security-page.png");
    D->EditTitle->setText("Changed title");
    D->ButtonOKClick();
  });
  h.Trigger("dxBarLargeButtonViewSecurityDetails");
  EXPECT_TRUE(security->Seen);
  for (const char* command : {"dxBarLargeButtonPrint", "dxBarLargeButtonSaveDoc", "dxBarLargeButtonPDFtoTXT",
                              "dxBarLargeButtonSplitPDF"}) {
    auto box = Shoot(QString::fromLatin1("refused-") + command);
    h.Trigger(command);
    EXPECT_TRUE(box->Seen) << command;
  }
  // OCR of the page shown on the OCR tab.
  auto* ribbon = w.findChild<RibbonBar*>("Ribbon");
  ribbon->setCurrentIndex(ribbon->TabIndex("RibbonTabOCR"));
  ASSERT_TRUE(apptest::WaitForJobs(w));
  {
    auto ocr = Shoot(QStringLiteral("refused-dxBarLargeButtonOCR"));
    h.Trigger("dxBarLargeButtonOCR");
    EXPECT_TRUE(ocr->Seen);
  }
  shown->SaveAnswers.push_back(QP(h.Dir / "signed.pdf"));
  auto box = Shoot(QStringLiteral("refused-sign"));
  auto sign = WhenModal<TFormDigitalSignature>([&](TFormDigitalSignature* D) {
    D->EditFileName->setText(QP(restricted));
    D->EditSignatureFieldName->setText("Signature1");
    D->EditPFXfilename->setText(QP(pfx));
    D->EditPFXpassword->setText("pfx pass");
    D->ButtonOK->click();
    apptest::WaitForJobs(w);
    D->ButtonClose->click();
  });
  h.Trigger("dxBarLargeButtonDigitalSignature");
  EXPECT_TRUE(sign->Seen);
  EXPECT_TRUE(box->Seen);
  EXPECT_EQ(shown->Messages.size(), 6u);
}

}  // namespace
