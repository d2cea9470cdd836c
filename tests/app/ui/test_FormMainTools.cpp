// The Tools tab through the main window with the real engine: an open password added and removed
// (checked by qpdf), the password dialogs, and the properties dialog reached through View
// Security Details. The program's own dialogs are answered while they are open; file dialogs and
// messages come from the fake dialogs.
#include <QApplication>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>


#include "app/ui/FormDigitalSignature.h"
#include "app/ui/FormEnterPSW.h"
#include "app/ui/FormMain.h"
#include "tests/app/ui/WindowAccess.h"
#include "app/ui/MergeSplitController.h"
#include "app/core/DocumentSession.h"
#include "app/ui/ToolsController.h"
#include "app/ui/FormProperties.h"
#include "app/ui/FormRemovePSW.h"
#include "app/ui/RibbonBar.h"
#include "support/AppFakes.h"
#include "support/ModalAnswer.h"
#include "support/PdfOracle.h"
#include "support/TestSupport.h"

namespace {

using orvtest::TempDir;
using orvtest::WhenModal;

QString Q(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

struct ToolsWindow {
  TempDir Dir;
  FakeEnvironment Fakes;
  std::unique_ptr<TFormMain> Window;
  ToolsWindow() {
    setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
    std::filesystem::create_directories(Dir.Path() / "exe");
    MakeExeFolder(Q(Dir.Path() / "exe"));
    Window = std::make_unique<TFormMain>(Fakes.Make(Q(Dir.Path() / "exe")));
    Window->move(100, 80);
  }
  FakeDialogs& Dialogs() { return *Fakes.Dialogs; }
  void Trigger(const char* Action) {
    auto* A = Window->findChild<QAction*>(QString::fromLatin1(Action));
    ASSERT_NE(A, nullptr) << Action;
    A->trigger();
    apptest::WaitForJobs(*Window);
  }
};

// The password typed into the add-password dialog.
std::function<void(TFormEnterPSW*)> TypePasswords(const QString& First, const QString& Second) {
  return [First, Second](TFormEnterPSW* D) {
    D->EditPassword1->setText(First);
    D->EditPassword2->setText(Second);
    D->ButtonOK->click();
    if (D->isVisible()) D->reject();  // a mismatch leaves it open
  };
}

TEST(FormMainTools, AddAndRemoveTheOpenPassword) {
  ORV_REQUIRE_TOOL("qpdf");
  ToolsWindow T;
  const auto Plan = T.Dir / "plan.pdf";
  orvtest::WriteFileBytes(Plan, orvtest::MakePagesPdf(2, "", "/Info << /Title (Plan) >>"));
  const std::string PlanBytes = orvtest::ReadFileBytes(Plan);

  T.Dialogs().OpenAnswers = {Q(Plan)};
  T.Dialogs().SaveAnswers = {Q(T.Dir / "plan_secure")};  // ".pdf" is added
  QPoint DialogPos;
  QSize DialogSize;
  const auto Watch = WhenModal<TFormEnterPSW>([&](TFormEnterPSW* D) {
    EXPECT_EQ(D->windowTitle(), "Apply Password");
    EXPECT_EQ(D->EditPassword1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(D->EditPassword2->echoMode(), QLineEdit::Password);
    DialogPos = D->frameGeometry().topLeft();
    DialogSize = D->frameGeometry().size();
    TypePasswords("Pw 1", "Pw 1")(D);
  });
  T.Trigger("dxBarLargeButtonAddOpenPassword");
  ASSERT_TRUE(Watch->Seen);
  // Centred on the window: its position plus half the difference of the sizes.
  const QRect W = T.Window->frameGeometry();
  EXPECT_EQ(DialogPos, QPoint(W.x() + (W.width() - DialogSize.width()) / 2, W.y() + (W.height() - DialogSize.height()) / 2));

  ASSERT_EQ(T.Dialogs().FileDialogs.size(), 2u);
  EXPECT_EQ(T.Dialogs().FileDialogs[0].Ask.Title, "Open PDF");
  EXPECT_EQ(T.Dialogs().FileDialogs[1].Kind, "save");
  EXPECT_EQ(T.Dialogs().FileDialogs[1].Ask.FileName, "plan_secure.pdf");
  ASSERT_EQ(T.Dialogs().Messages.size(), 1u);
  EXPECT_EQ(T.Dialogs().Messages[0].Text, "The document was encrypted successfully.");
  EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Information);
  EXPECT_TRUE(T.Dialogs().Messages[0].Typed);
  EXPECT_EQ(T.Dialogs().Messages[0].Caption, "Information");
  EXPECT_EQ(orvtest::ReadFileBytes(Plan), PlanBytes);
  EXPECT_EQ(T.Window->Tools().PasswordEngine(), nullptr);

  const auto Secure = T.Dir / "plan_secure.pdf";
  ASSERT_TRUE(std::filesystem::exists(Secure));
  const auto Shown = orvtest::RunTool({"qpdf", "--show-encryption", "--password=Pw 1", Secure.string()});
  EXPECT_EQ(Shown.exit_code, 0) << Shown.err;
  EXPECT_NE(Shown.out.find("R = 4"), std::string::npos) << Shown.out;
  EXPECT_NE(Shown.out.find("file encryption method: AESv2"), std::string::npos) << Shown.out;
  const size_t PAt = Shown.out.find("P = ");
  ASSERT_NE(PAt, std::string::npos) << Shown.out;
  // Bits 3-6 and 9-12 (print, modify, copy, annotate, fill, accessibility, assemble, print high).
  EXPECT_EQ(std::stoll(Shown.out.substr(PAt + 4)) & 3900, 0) << Shown.out;
  EXPECT_EQ(Shown.out.find(": allowed"), std::string::npos) << Shown.out;
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", Secure.string()}).exit_code, 2);  // no password: refused
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--decrypt", "--password=Pw 1", Secure.string(), (T.Dir / "d.pdf").string()})
                .exit_code,
            0);

  // A wrong password says so; the file is not opened and nothing is asked after.
  T.Dialogs().Messages.clear();
  T.Dialogs().FileDialogs.clear();
  T.Dialogs().OpenAnswers = {Q(Secure)};
  auto Wrong = WhenModal<TFormRemovePSW>([](TFormRemovePSW* D) {
    EXPECT_EQ(D->windowTitle(), "Remove Password");
    EXPECT_EQ(D->EditPassword1->echoMode(), QLineEdit::Password);
    D->EditPassword1->setText("Pw 2");
    D->ButtonOK->click();
  });
  T.Trigger("dxBarLargeButtonRemoveOpenPassword");
  ASSERT_TRUE(Wrong->Seen);
  ASSERT_EQ(T.Dialogs().MessageTexts(), QStringList{"The password is incorrect."});
  EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Error);
  EXPECT_EQ(T.Dialogs().FileDialogs.size(), 1u);

  // The right one: plan_unsecure.pdf opens without a password.
  T.Dialogs().Messages.clear();
  T.Dialogs().FileDialogs.clear();
  T.Dialogs().OpenAnswers = {Q(Secure)};
  T.Dialogs().SaveAnswers = {Q(T.Dir / "plan_unsecure.pdf")};
  auto Right = WhenModal<TFormRemovePSW>([](TFormRemovePSW* D) {
    D->EditPassword1->setText("Pw 1");
    D->ButtonOK->click();
  });
  T.Trigger("dxBarLargeButtonRemoveOpenPassword");
  ASSERT_TRUE(Right->Seen);
  ASSERT_EQ(T.Dialogs().FileDialogs.size(), 2u);
  EXPECT_EQ(T.Dialogs().FileDialogs[1].Ask.FileName, "plan_secure_unsecure.pdf");
  EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The document was decrypted successfully."});
  EXPECT_EQ(T.Dialogs().Messages[0].Caption, "Information");
  const auto Unsecure = T.Dir / "plan_unsecure.pdf";
  EXPECT_NE(orvtest::RunTool({"qpdf", "--show-encryption", Unsecure.string()}).out.find("not encrypted"),
            std::string::npos);
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", Unsecure.string()}).exit_code, 0);
  EXPECT_EQ(orvtest::QpdfInfo(orvtest::QpdfObjects(Unsecure)).value("/Title").toString(), "u:Plan");

  // An unencrypted file has nothing to remove: no save dialog.
  T.Dialogs().Messages.clear();
  T.Dialogs().FileDialogs.clear();
  T.Dialogs().OpenAnswers = {Q(Plan)};
  auto Plain = WhenModal<TFormRemovePSW>([](TFormRemovePSW* D) {
    D->EditPassword1->setText("any");
    if (const char* Shots = std::getenv("ORV_SHOTS")) D->grab().save(QString::fromLocal8Bit(Shots) + "/remove-password.png");
    D->ButtonOK->click();
  });
  T.Trigger("dxBarLargeButtonRemoveOpenPassword");
  ASSERT_TRUE(Plain->Seen);
  EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The document is not encrypted."});
  EXPECT_EQ(T.Dialogs().FileDialogs.size(), 1u);
}

// A password in another script: AES-128 cannot hold it (its passwords are PDFDocEncoding bytes),
// so Add Password protects with AES-256, whose passwords are Unicode; the typed password opens the
// file in qpdf and no stand-in does. Remove Open Password takes the password as typed: another
// text of the same length is wrong, the right one removes the protection.
TEST(FormMainTools, PasswordsInOtherScriptsProtectWithAES256) {
  ORV_REQUIRE_TOOL("qpdf");
  ToolsWindow T;
  const auto Plan = T.Dir / "plan.pdf";
  orvtest::WriteFileBytes(Plan, orvtest::MakePagesPdf(2, "", "/Info << /Title (Plan) >>"));
  const QString Japanese = QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac");  // 日本
  T.Dialogs().OpenAnswers = {Q(Plan)};
  T.Dialogs().SaveAnswers = {Q(T.Dir / "plan_secure.pdf")};
  const auto Watch = WhenModal<TFormEnterPSW>(TypePasswords(Japanese, Japanese));
  T.Trigger("dxBarLargeButtonAddOpenPassword");
  ASSERT_TRUE(Watch->Seen);
  ASSERT_EQ(T.Dialogs().MessageTexts(), QStringList{"The document was encrypted successfully."});
  const auto Secure = T.Dir / "plan_secure.pdf";
  const auto Shown = orvtest::RunTool({"qpdf", "--show-encryption", "--password=\xe6\x97\xa5\xe6\x9c\xac", Secure.string()});
  EXPECT_EQ(Shown.exit_code, 0) << Shown.err;
  EXPECT_NE(Shown.out.find("file encryption method: AESv3"), std::string::npos) << Shown.out;
  EXPECT_NE(Shown.out.find("R = 6"), std::string::npos) << Shown.out;
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", "--password-mode=bytes", "--password=??", Secure.string()}).exit_code, 2);
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", "--password=\xe4\xb8\xad\xe5\x9b\xbd", Secure.string()}).exit_code, 2);

  T.Dialogs().Messages.clear();
  T.Dialogs().OpenAnswers = {Q(Secure)};
  auto Wrong = WhenModal<TFormRemovePSW>([](TFormRemovePSW* D) {
    D->EditPassword1->setText(QString::fromUtf8("\xe4\xb8\xad\xe5\x9b\xbd"));  // 中国
    D->ButtonOK->click();
  });
  T.Trigger("dxBarLargeButtonRemoveOpenPassword");
  ASSERT_TRUE(Wrong->Seen);
  EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The password is incorrect."});

  T.Dialogs().Messages.clear();
  T.Dialogs().OpenAnswers = {Q(Secure)};
  T.Dialogs().SaveAnswers = {Q(T.Dir / "plan_unsecure.pdf")};
  auto Right = WhenModal<TFormRemovePSW>([&](TFormRemovePSW* D) {
    D->EditPassword1->setText(Japanese);
    D->ButtonOK->click();
  });
  T.Trigger("dxBarLargeButtonRemoveOpenPassword");
  ASSERT_TRUE(Right->Seen);
  EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The document was decrypted successfully."});
  EXPECT_NE(orvtest::RunTool({"qpdf", "--show-encryption", (T.Dir / "plan_unsecure.pdf").string()}).out.find("not encrypted"),
            std::string::npos);
}

// Files that other programs protected at revisions 2-4 with a password in another script hold the
// password's UTF-8 bytes (PDFDocEncoding lacks its characters): Remove Open Password takes it as
// typed and removes the protection; a password of the same stand-in form ("??" for each) is wrong.
TEST(FormMainTools, RemovesPasswordsOtherProgramsSetInOtherScripts) {
  ORV_REQUIRE_TOOL("qpdf");
  ToolsWindow T;
  const auto Plan = T.Dir / "plan.pdf";
  orvtest::WriteFileBytes(Plan, orvtest::MakePagesPdf(1, "", "/Info << /Title (Plan) >>"));
  const char* const Passwords[] = {"\xe6\x97\xa5\xe6\x9c\xac",  // 日本
                                   "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac",  // Ελληνικά
                                   "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"};  // Привет
  const struct {
    const char* Name;
    const char* Aes;
  } Ways[] = {{"rc4", "--use-aes=n"}, {"aes", "--use-aes=y"}};
  // Typed into the real dialog's field, a key event per character as a keyboard of that script
  // sends it (QTest::keyClicks takes Latin-1 only), then OK.
  const auto Type = [](const QString& Text) {
    return WhenModal<TFormRemovePSW>([Text](TFormRemovePSW* D) {
      for (const QChar C : Text) QTest::sendKeyEvent(QTest::Click, D->EditPassword1, Qt::Key_unknown, QString(C), Qt::NoModifier);
      QTest::mouseClick(D->ButtonOK, Qt::LeftButton);
    });
  };
  int N = 0;
  for (const auto& Way : Ways) {
    for (const char* Password : Passwords) {
      const QString Typed = QString::fromUtf8(Password);
      SCOPED_TRACE(std::string(Way.Name) + " " + Password);
      const auto Secure = T.Dir / ("secure" + std::to_string(N) + ".pdf");
      const auto Unsecure = T.Dir / ("unsecure" + std::to_string(N++) + ".pdf");
      const auto Made = orvtest::RunTool(
          {"qpdf", "--allow-weak-crypto", Plan.string(), "--encrypt", Password, Password, "128", Way.Aes, "--",
           Secure.string()});
      ASSERT_TRUE(Made.exit_code == 0 || Made.exit_code == 3) << Made.err;

      // The stand-in form of the password: the same number of "?".
      T.Dialogs().Messages.clear();
      T.Dialogs().OpenAnswers = {Q(Secure)};
      auto Wrong = Type(QString(Typed.size(), QLatin1Char('?')));
      T.Trigger("dxBarLargeButtonRemoveOpenPassword");
      ASSERT_TRUE(Wrong->Seen);
      EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The password is incorrect."});

      T.Dialogs().Messages.clear();
      T.Dialogs().OpenAnswers = {Q(Secure)};
      T.Dialogs().SaveAnswers = {Q(Unsecure)};
      auto Right = Type(Typed);
      T.Trigger("dxBarLargeButtonRemoveOpenPassword");
      ASSERT_TRUE(Right->Seen);
      EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The document was decrypted successfully."});
      EXPECT_NE(orvtest::RunTool({"qpdf", "--show-encryption", Unsecure.string()}).out.find("not encrypted"),
                std::string::npos);
      EXPECT_EQ(orvtest::QpdfInfo(orvtest::QpdfObjects(Unsecure)).value("/Title").toString(), "u:Plan");
    }
  }
}

// Each way the password commands can fail has its own words, as a typed error: a file that cannot
// be read, a wrong password, the user password of a file whose owner password differs (it opens
// the file but may not remove the protection: the owner password is needed), a file that is not
// encrypted, and an output that cannot be written, named.
TEST(FormMainTools, PasswordFailuresHaveTheirOwnWords) {
  ToolsWindow T;
  const auto Plain = T.Dir / "plain.pdf";
  orvtest::WriteFileBytes(Plain, orvtest::MakePagesPdf(1));
  orvtest::WriteFileBytes(T.Dir / "not.pdf", "just text");
  const auto Encrypt = [&](const char* Name, const std::u16string& Owner, const std::u16string& User) {
    TOrvelPDF Maker;
    EXPECT_EQ(Maker.OpenFile(Plain.u16string(), u""), 1);
    EXPECT_EQ(Maker.EncryptDocument(Owner, User, 2, Maker.PackPermissions(0, 0, 0, 0, 0, 0, 0, 0)), 1);
    EXPECT_EQ(Maker.WriteFile((T.Dir / Name).u16string()), 1);
    return T.Dir / Name;
  };
  const auto Same = Encrypt("same.pdf", u"pw", u"pw");
  const auto Owner = Encrypt("owner.pdf", u"boss", u"reader");
  // A folder that does not exist: nothing can be written there.
  const QString Unwritable = Q(T.Dir / "missing" / "out.pdf");

  struct Case {
    const char* Command;
    std::filesystem::path File;
    const char* Password;  // typed into the password dialog
    QString SaveAs;        // answer of the save dialog (empty: none asked for)
    QString Message;
  } const Cases[] = {
      {"dxBarLargeButtonRemoveOpenPassword", T.Dir / "not.pdf", "pw", {}, "The PDF could not be opened."},
      {"dxBarLargeButtonRemoveOpenPassword", Same, "wrong", {}, "The password is incorrect."},
      {"dxBarLargeButtonRemoveOpenPassword", Owner, "reader", {},
       "This password opens the document, but only the owner password can remove its protection."},
      {"dxBarLargeButtonRemoveOpenPassword", Plain, "pw", {}, "The document is not encrypted."},
      {"dxBarLargeButtonRemoveOpenPassword", Same, "pw", Unwritable, "The file " + Unwritable + " could not be written."},
      {"dxBarLargeButtonAddOpenPassword", Plain, "pw", Unwritable, "The file " + Unwritable + " could not be written."},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Message.toStdString() + " / " + C.File.filename().string());
    T.Dialogs().Messages.clear();
    T.Dialogs().FileDialogs.clear();
    T.Dialogs().OpenAnswers = {Q(C.File)};
    if (!C.SaveAs.isEmpty()) T.Dialogs().SaveAnswers = {C.SaveAs};
    const QString Password = QString::fromLatin1(C.Password);
    std::shared_ptr<orvtest::ModalWatch> Watch;
    if (std::string(C.Command) == "dxBarLargeButtonAddOpenPassword")
      Watch = WhenModal<TFormEnterPSW>(TypePasswords(Password, Password));
    else
      Watch = WhenModal<TFormRemovePSW>([Password](TFormRemovePSW* D) {
        D->EditPassword1->setText(Password);
        D->ButtonOK->click();
      });
    T.Trigger(C.Command);
    EXPECT_TRUE(Watch->Seen);
    ASSERT_EQ(T.Dialogs().Messages.size(), 1u);
    EXPECT_EQ(T.Dialogs().Messages[0].Text, C.Message);
    EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Error);
    EXPECT_TRUE(T.Dialogs().Messages[0].Typed);
    EXPECT_EQ(T.Dialogs().Messages[0].Caption, "Error");
    EXPECT_EQ(T.Dialogs().FileDialogs.size(), C.SaveAs.isEmpty() ? 1u : 2u);
    EXPECT_TRUE(T.Dialogs().SaveAnswers.empty());
    EXPECT_EQ(T.Window->Tools().PasswordEngine(), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(T.Dir / "missing"));
}

TEST(FormMainTools, PasswordDialogsAndRefusals) {
  ToolsWindow T;
  const auto Plan = T.Dir / "plan.pdf";
  orvtest::WriteFileBytes(Plan, orvtest::MakePagesPdf(1));

  // Edits that differ in one character keep the dialog open with the mismatch message, the focus
  // back in the first edit.
  {
    TFormEnterPSW D(T.Dialogs(), T.Window.get());
    D.show();
    D.EditPassword1->setText("secret");
    D.EditPassword2->setText("secreT");
    D.EditPassword2->setFocus();
    if (const char* Shots = std::getenv("ORV_SHOTS")) D.grab().save(QString::fromLocal8Bit(Shots) + "/enter-password.png");
    D.ButtonOK->click();
    EXPECT_TRUE(D.isVisible());
    EXPECT_EQ(D.result(), QDialog::Rejected);
    EXPECT_EQ(D.focusWidget(), D.EditPassword1);
    ASSERT_EQ(T.Dialogs().Messages.size(), 1u);
    EXPECT_EQ(T.Dialogs().Messages[0].Text, "Your passwords do not match, please re-enter.");
    EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Warning);
    D.EditPassword2->setText("secret");
    D.ButtonOK->click();
    EXPECT_EQ(D.result(), QDialog::Accepted);
    EXPECT_EQ(D.Password(), "secret");
  }
  {
    // Two empty edits are equal, but an empty password protects nothing: refused, the dialog
    // stays open.
    T.Dialogs().Messages.clear();
    TFormEnterPSW D(T.Dialogs(), T.Window.get());
    D.show();
    D.EditPassword2->setFocus();
    D.ButtonOK->click();
    EXPECT_TRUE(D.isVisible());
    EXPECT_EQ(D.result(), QDialog::Rejected);
    EXPECT_EQ(D.focusWidget(), D.EditPassword1);
    ASSERT_EQ(T.Dialogs().Messages.size(), 1u);
    EXPECT_EQ(T.Dialogs().Messages[0].Text, "Please enter a password.");
    EXPECT_EQ(T.Dialogs().Messages[0].Icon, TMsgDlgType::Warning);
    EXPECT_EQ(T.Dialogs().Messages[0].Caption, "Warning");
  }
  {
    // Through the command: the empty password is refused and, once the dialog is cancelled,
    // nothing is asked or written.
    T.Dialogs().Messages.clear();
    T.Dialogs().FileDialogs.clear();
    T.Dialogs().OpenAnswers = {Q(Plan)};
    T.Dialogs().SaveAnswers = {Q(T.Dir / "empty_secure.pdf")};
    auto Empty = WhenModal<TFormEnterPSW>(TypePasswords("", ""));
    T.Trigger("dxBarLargeButtonAddOpenPassword");
    EXPECT_TRUE(Empty->Seen);
    EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"Please enter a password."});
    EXPECT_EQ(T.Dialogs().FileDialogs.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(T.Dir / "empty_secure.pdf"));
    T.Dialogs().SaveAnswers.clear();
  }

  // A file that is not a PDF: the message, and no password dialog.
  T.Dialogs().Messages.clear();
  orvtest::WriteFileBytes(T.Dir / "not.pdf", "just text");
  T.Dialogs().OpenAnswers = {Q(T.Dir / "not.pdf")};
  auto Never = WhenModal<TFormEnterPSW>([](TFormEnterPSW* D) { D->reject(); });
  T.Trigger("dxBarLargeButtonAddOpenPassword");
  Never->Cancelled = true;
  EXPECT_FALSE(Never->Seen);
  EXPECT_EQ(T.Dialogs().MessageTexts(), QStringList{"The PDF could not be opened."});
  EXPECT_EQ(T.Window->Tools().PasswordEngine(), nullptr);

  // Cancelled password dialog: nothing written, nothing said.
  T.Dialogs().Messages.clear();
  T.Dialogs().FileDialogs.clear();
  T.Dialogs().OpenAnswers = {Q(Plan)};
  auto Cancel = WhenModal<TFormEnterPSW>([](TFormEnterPSW* D) { D->ButtonCancel->click(); });
  T.Trigger("dxBarLargeButtonAddOpenPassword");
  EXPECT_TRUE(Cancel->Seen);
  EXPECT_TRUE(T.Dialogs().Messages.empty());
  EXPECT_EQ(T.Dialogs().FileDialogs.size(), 1u);

  // Cancelled save dialog: nothing written, nothing said.
  T.Dialogs().OpenAnswers = {Q(Plan)};
  auto NoSave = WhenModal<TFormEnterPSW>(TypePasswords("x", "x"));
  T.Trigger("dxBarLargeButtonAddOpenPassword");
  EXPECT_TRUE(NoSave->Seen);
  EXPECT_TRUE(T.Dialogs().Messages.empty());
  EXPECT_FALSE(std::filesystem::exists(T.Dir / "plan_secure.pdf"));

  // An already encrypted file cannot be encrypted again: said, with why, before any password is
  // asked (one that opens without a password, and one that needs its open password).
  const auto Encrypted = [&](const char* Name, const std::u16string& User) {
    TOrvelPDF Maker;
    EXPECT_EQ(Maker.OpenFile(Plan.u16string(), u""), 1);
    EXPECT_EQ(Maker.EncryptDocument(u"boss", User, 1, Maker.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
    EXPECT_EQ(Maker.WriteFile((T.Dir / Name).u16string()), 1);
    return T.Dir / Name;
  };
  for (const auto& File : {Encrypted("rc4.pdf", u""), Encrypted("locked.pdf", u"pw")}) {
    SCOPED_TRACE(File.filename().string());
    T.Dialogs().Messages.clear();
    T.Dialogs().OpenAnswers = {Q(File)};
    auto Again = WhenModal<TFormEnterPSW>([](TFormEnterPSW* D) { D->reject(); });
    T.Trigger("dxBarLargeButtonAddOpenPassword");
    Again->Cancelled = true;
    EXPECT_FALSE(Again->Seen);
    EXPECT_EQ(T.Dialogs().MessageTexts(),
              QStringList{"The PDF is already protected by a password. Remove its password first (Remove Open "
                          "Password), then add a new one."});
    EXPECT_EQ(T.Window->Tools().PasswordEngine(), nullptr);
  }
}

// The open, password, signature, mismatch and overwrite messages are typed messages: the caption
// is their type's own, never the application title ("Demo").
TEST(FormMainTools, TypedMessagesTakeTheirTypesCaption) {
  ToolsWindow T;
  const auto Plan = T.Dir / "plan.pdf";
  orvtest::WriteFileBytes(Plan, orvtest::MakePagesPdf(1));
  orvtest::WriteFileBytes(T.Dir / "not.pdf", "just text");
  orvtest::WriteFileBytes(T.Dir / "old.txt", "old");
  const auto Merged = T.Dir / "merged_files.pdf";
  orvtest::WriteFileBytes(Merged, "old merge");
  auto Sign = [&](const QString& Input) {
    return [&T, Input] {
      T.Dialogs().SaveAnswers = {Q(T.Dir / "signed.pdf")};
      auto W = WhenModal<TFormDigitalSignature>([&T, Input](TFormDigitalSignature* D) {
        D->EditFileName->setText(Input);
        D->EditSignatureFieldName->setText("Signature1");
        D->EditPFXfilename->setText("/nowhere/id.p12");
        D->ButtonOK->click();
        apptest::WaitForJobs(*T.Window);
        D->ButtonClose->click();
      });
      T.Trigger("dxBarLargeButtonDigitalSignature");
      EXPECT_TRUE(W->Seen);
    };
  };
  auto AddPassword = [&](const std::filesystem::path& File, const QString& First, const QString& Second) {
    return [&T, File, First, Second] {
      T.Dialogs().OpenAnswers = {Q(File)};
      T.Dialogs().SaveAnswers = {Q(T.Dir / "plan_secure.pdf")};
      auto W = WhenModal<TFormEnterPSW>(TypePasswords(First, Second));
      T.Trigger("dxBarLargeButtonAddOpenPassword");
      W->Cancelled = true;
    };
  };
  struct Row {
    std::function<void()> Run;
    QString Text;
    TMsgDlgType Type;
    QString Caption;
  } const Rows[] = {
      {AddPassword(T.Dir / "not.pdf", "a", "a"), "The PDF could not be opened.", TMsgDlgType::Error, "Error"},
      {AddPassword(Plan, "a", "b"), "Your passwords do not match, please re-enter.", TMsgDlgType::Warning, "Warning"},
      {AddPassword(Plan, "pw", "pw"), "The document was encrypted successfully.", TMsgDlgType::Information,
       "Information"},
      {[&] {
         T.Dialogs().OpenAnswers = {Q(T.Dir / "plan_secure.pdf")};
         T.Dialogs().SaveAnswers = {Q(T.Dir / "plan_unsecure.pdf")};
         auto W = WhenModal<TFormRemovePSW>([](TFormRemovePSW* D) {
           D->EditPassword1->setText("pw");
           D->ButtonOK->click();
         });
         T.Trigger("dxBarLargeButtonRemoveOpenPassword");
       },
       "The document was decrypted successfully.", TMsgDlgType::Information, "Information"},
      {Sign(""), "The Input File Name was blank.", TMsgDlgType::Information, "Information"},
      {Sign(Q(T.Dir / "missing.pdf")), "Input PDF not found", TMsgDlgType::Information, "Information"},
      {[&] {
         T.Dialogs().SaveAnswers = {Q(T.Dir / "old.txt")};
         T.Dialogs().MessageAnswers = {TModalResult::No};
         T.Trigger("dxBarLargeButtonSaveText");
       },
       "OK to overwrite " + Q(T.Dir / "old.txt"), TMsgDlgType::Confirmation, "Confirm"},
      {[&] {
         T.Window->MergeSplit().AddFileToMergeList(Q(Plan));
         T.Dialogs().FolderAnswers = {Q(T.Dir.Path())};
         T.Dialogs().MessageAnswers = {TModalResult::No};
         T.Trigger("dxBarLargeButtonMergePDF");
       },
       "OK to overwrite " + Q(Merged), TMsgDlgType::Confirmation, "Confirm"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Text.toStdString());
    T.Dialogs().Messages.clear();
    R.Run();
    ASSERT_FALSE(T.Dialogs().Messages.empty());
    const auto& M = T.Dialogs().Messages[0];
    EXPECT_EQ(M.Text, R.Text);
    EXPECT_TRUE(M.Typed);
    EXPECT_EQ(M.Icon, R.Type);
    EXPECT_EQ(M.Caption, R.Caption);
  }
  EXPECT_EQ(orvtest::ReadFileBytes(T.Dir / "old.txt"), "old");
  EXPECT_EQ(orvtest::ReadFileBytes(Merged), "old merge");
}

TEST(FormMainTools, SecurityDetailsLoadADocumentFirst) {
  ToolsWindow T;
  const auto Plan = T.Dir / "plan.pdf";
  orvtest::WriteFileBytes(Plan, orvtest::MakePagesPdf(2));

  // Nothing open and nothing chosen: no dialog.
  auto None = WhenModal<TFormProperties>([](TFormProperties* D) { D->reject(); });
  T.Trigger("dxBarLargeButtonViewSecurityDetails");
  None->Cancelled = true;
  EXPECT_FALSE(None->Seen);
  EXPECT_EQ(T.Dialogs().FileDialogs.size(), 1u);
  T.Trigger("dxBarLargeButtonDocProperties");
  EXPECT_EQ(T.Dialogs().FileDialogs.size(), 1u);

  // The file chosen by Load PDF is shown on the Security page.
  T.Dialogs().OpenAnswers = {Q(Plan)};
  int Page = -1;
  QString Printing, FileLabel;
  auto Security = WhenModal<TFormProperties>([&](TFormProperties* D) {
    Page = D->PageControl->currentIndex();
    Printing = D->LabelPrinting->text();
    FileLabel = D->LabelFile->text();
    D->ButtonCancel->click();
  });
  T.Trigger("dxBarLargeButtonViewSecurityDetails");
  ASSERT_TRUE(Security->Seen);
  EXPECT_EQ(Page, 1);
  EXPECT_EQ(Printing, "Fully Allowed");
  EXPECT_EQ(FileLabel, "File:   " + Q(Plan));
  EXPECT_EQ(QString::fromStdU16String(T.Window->Session().FileName()), Q(Plan));

  // Document properties of the open document open on the Description page; OK there reaches the
  // preview's document.
  auto Description = WhenModal<TFormProperties>([&](TFormProperties* D) {
    Page = D->PageControl->currentIndex();
    D->EditTitle->setText("Renamed");
    D->ButtonOK->click();
  });
  T.Trigger("dxBarLargeButtonDocProperties");
  ASSERT_TRUE(Description->Seen);
  EXPECT_EQ(Page, 0);
  ASSERT_TRUE(T.Window->Session().IsOpen());
  std::u16string Title;
  T.Window->Session().Run([&Title](TOrvelPDF& E) { Title = E.GetInfoField(2); });
  ASSERT_TRUE(apptest::WaitForJobs(*T.Window));
  EXPECT_EQ(Title, u"Renamed");
  if (const char* Shots = std::getenv("ORV_SHOTS")) {
    T.Window->show();
    for (int Tab : {7, 8}) {
      apptest::Find<RibbonBar>(*T.Window, "Ribbon")->setCurrentIndex(Tab);
      T.Window->grab().save(QString::fromLocal8Bit(Shots) + QStringLiteral("/window-tab%1.png").arg(Tab));
    }
  }
}

}  // namespace
