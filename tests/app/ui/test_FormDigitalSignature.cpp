// The signing dialog with the real engine: the three names checked in order before any file
// dialog, a file signed with a certificate made by openssl (checked by pdfsig, the input an exact
// prefix of the output), and the result texts of failures, the dialog staying open for them. The
// signing runs as a job: the dialog's buttons are disabled and it cannot be closed until it ends.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/ui/FormDigitalSignature.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"
#include "support/AppFakes.h"
#include "support/ModalAnswer.h"
#include "support/PdfOracle.h"
#include "support/SigningFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::TempDir;

QString Q(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

struct SignFixture {
  TempDir Dir;
  FakeDialogs Dialogs;
  QStringList JobErrors;
  TJobRunner Jobs{nullptr, [this](const QString& Text) { JobErrors << Text; }};
  std::filesystem::path Input, Pfx;
  SignFixture() {
    Input = Dir / "plan.pdf";
    orvtest::WriteFileBytes(Input, orvtest::MakePagesPdf(1, "", "/Info << /Title (Plan) >>"));
  }
  std::unique_ptr<TFormDigitalSignature> Dialog() {
    auto D = std::make_unique<TFormDigitalSignature>(Dialogs, Jobs, [] { return std::make_unique<TOrvelPDF>(); });
    D->EditFileName->setText(Q(Input));
    D->EditSignatureFieldName->setText("Signature1");
    D->EditPFXfilename->setText(Q(Pfx));
    D->EditPFXpassword->setText("pfx pass");
    return D;
  }
  // Clicks "Sign File" and lets the signing end.
  void Sign(TFormDigitalSignature& D) {
    D.ButtonOK->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs.Busy(); }, 60000));
  }
};

TEST(FormDigitalSignature, NamesAreCheckedInOrderBeforeAnyFileDialog) {
  SignFixture F;
  F.Pfx = F.Dir / "id.p12";
  struct Case {
    const char* Input;
    const char* Field;
    const char* Pfx;
    const char* Message;
  } const kCases[] = {
      {"", "", "", "The Input File Name was blank."},
      {"  ", "Sig", "x.p12", "The Input File Name was blank."},
      {"in.pdf", "   ", "", "The Signature Field Name was blank."},
      {"in.pdf", "Sig", " \t", "The PFX file name was blank."},
  };
  for (const Case& C : kCases) {
    F.Dialogs.Messages.clear();
    F.Dialogs.FileDialogs.clear();
    auto D = F.Dialog();
    D->EditFileName->setText(C.Input);
    D->EditSignatureFieldName->setText(C.Field);
    D->EditPFXfilename->setText(C.Pfx);
    D->ButtonOK->click();
    ASSERT_EQ(F.Dialogs.Messages.size(), 1u) << C.Message;
    EXPECT_EQ(F.Dialogs.Messages[0].Text, C.Message);
    EXPECT_EQ(F.Dialogs.Messages[0].Icon, TMsgDlgType::Information);
    EXPECT_TRUE(F.Dialogs.Messages[0].Typed);
    EXPECT_EQ(F.Dialogs.Messages[0].Caption, "Information");
    EXPECT_TRUE(F.Dialogs.FileDialogs.empty()) << C.Message;
    EXPECT_EQ(D->result(), QDialog::Rejected);
  }
  auto D = F.Dialog();
  EXPECT_EQ(D->windowTitle(), "Apply a Digital Signature");
  EXPECT_EQ(D->EditOpenPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(D->EditPFXpassword->echoMode(), QLineEdit::Password);
  // A cancelled save dialog: nothing signed, nothing said.
  F.Dialogs.Messages.clear();
  D->ButtonOK->click();
  EXPECT_TRUE(F.Dialogs.Messages.empty());
  ASSERT_EQ(F.Dialogs.FileDialogs.size(), 1u);
  EXPECT_EQ(F.Dialogs.FileDialogs[0].Kind, "save");
  EXPECT_TRUE(F.Dialogs.FileDialogs[0].Ask.ConfirmOverwrite);
  // The browse buttons fill the edits.
  F.Dialogs.FileDialogs.clear();
  F.Dialogs.OpenAnswers = {"/x/in.pdf", "/x/id.p12"};
  D->ButtonBrowseFile->click();
  D->ButtonBrowsePFX->click();
  EXPECT_EQ(D->EditFileName->text(), "/x/in.pdf");
  EXPECT_EQ(D->EditPFXfilename->text(), "/x/id.p12");
  ASSERT_EQ(F.Dialogs.FileDialogs.size(), 2u);
  EXPECT_EQ(F.Dialogs.FileDialogs[0].Ask.Title, "Select file for Input File Name");
  EXPECT_EQ(F.Dialogs.FileDialogs[1].Ask.Title, "Select file for PFX File Name");
}

TEST(FormDigitalSignature, SignsAndReportsEachResult) {
  ORV_REQUIRE_TOOL("openssl");
  ORV_REQUIRE_TOOL("pdfsig");
  SignFixture F;
  std::string Error;
  F.Pfx = orvtest::MakeIdentity(F.Dir.Path(), orvtest::IdentityKind::Rsa2048, "pfx pass", &Error);
  ASSERT_FALSE(F.Pfx.empty()) << Error;
  const std::string InputBytes = orvtest::ReadFileBytes(F.Input);
  // Inputs that are no PDF files, and one that is encrypted (its open password not given).
  orvtest::WriteFileBytes(F.Dir / "cut.pdf", InputBytes.substr(0, InputBytes.size() / 2));
  QImage Picture(40, 30, QImage::Format_RGB32);
  Picture.fill(Qt::gray);
  ASSERT_TRUE(Picture.save(Q(F.Dir / "picture.pdf"), "JPEG"));
  {
    TOrvelPDF Maker;
    ASSERT_EQ(Maker.OpenFile(F.Input.u16string(), u""), 1);
    ASSERT_EQ(Maker.EncryptDocument(u"boss", u"pw", 2, Maker.PackPermissions(0, 0, 0, 0, 0, 0, 0, 0)), 1);
    ASSERT_EQ(Maker.WriteFile((F.Dir / "locked.pdf").u16string()), 1);
  }

  // Failures keep the dialog open with the result's text.
  struct Case {
    std::function<void(TFormDigitalSignature&)> Change;
    const char* Output;
    const char* Message;
  } const kCases[] = {
      {[](TFormDigitalSignature& D) { D.EditPFXpassword->setText("wrong"); }, "a.pdf",
       "Incorrect certificate password"},
      {[&](TFormDigitalSignature& D) { D.EditFileName->setText(Q(F.Dir / "missing.pdf")); }, "b.pdf",
       "Input PDF not found"},
      {[&](TFormDigitalSignature& D) { D.EditPFXfilename->setText(Q(F.Dir / "missing.p12")); }, "c.pdf",
       "Certificate file not found"},
      {[&](TFormDigitalSignature& D) { D.EditPFXfilename->setText(Q(F.Input)); }, "d.pdf",
       "Unknown certificate format"},
      // The engine refuses a field name with a dot (result 0).
      {[](TFormDigitalSignature& D) { D.EditSignatureFieldName->setText("a.b"); }, "e.pdf", "Unknow Reason"},
      // The engine's "cannot be opened" is a wrong password only for an encrypted input.
      {[&](TFormDigitalSignature& D) { D.EditFileName->setText(Q(F.Dir / "cut.pdf")); }, "f.pdf",
       "Input PDF cannot be read as a PDF file"},
      {[&](TFormDigitalSignature& D) { D.EditFileName->setText(Q(F.Dir / "picture.pdf")); }, "g.pdf",
       "Input PDF cannot be read as a PDF file"},
      {[&](TFormDigitalSignature& D) { D.EditFileName->setText(Q(F.Dir / "locked.pdf")); }, "h.pdf",
       "Input PDF password incorrect"},
      // The output is the input itself: refused, the input intact.
      {[](TFormDigitalSignature&) {}, "plan.pdf", "Could not write output file"},
  };
  for (const Case& C : kCases) {
    F.Dialogs.Messages.clear();
    F.Dialogs.SaveAnswers = {Q(F.Dir / C.Output)};
    auto D = F.Dialog();
    C.Change(*D);
    F.Sign(*D);
    ASSERT_EQ(F.Dialogs.Messages.size(), 1u) << C.Message;
    EXPECT_EQ(F.Dialogs.Messages[0].Text, C.Message);
    EXPECT_EQ(F.Dialogs.Messages[0].Icon, TMsgDlgType::Information);
    EXPECT_EQ(F.Dialogs.Messages[0].Caption, "Information");
    EXPECT_EQ(D->result(), QDialog::Rejected) << C.Message;
    EXPECT_EQ(orvtest::ReadFileBytes(F.Input), InputBytes) << C.Message;
  }

  // Signed: ".pdf" added to the chosen name, pdfsig accepts the signature and the input is an
  // exact prefix of the output (an incremental update).
  F.Dialogs.Messages.clear();
  F.Dialogs.SaveAnswers = {Q(F.Dir / "signed")};
  auto D = F.Dialog();
  D->EditReason->setText("Approval");
  D->EditLocation->setText("Lab");
  D->show();
  D->ButtonOK->click();
  // Until the result is back on the dialog's thread its buttons are disabled, Escape and the
  // close button are refused, and nothing is said.
  for (QPushButton* B : {D->ButtonOK, D->ButtonClose, D->ButtonBrowseFile, D->ButtonBrowsePFX})
    EXPECT_FALSE(B->isEnabled()) << B->objectName().toStdString();
  D->reject();
  EXPECT_TRUE(D->isVisible());
  EXPECT_TRUE(F.Dialogs.Messages.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !F.Jobs.Busy(); }, 60000));
  EXPECT_TRUE(F.JobErrors.isEmpty());
  EXPECT_TRUE(D->ButtonClose->isEnabled());
  EXPECT_FALSE(D->isVisible());  // closed with OK
  ASSERT_EQ(F.Dialogs.MessageTexts(), QStringList{"The file was signed successfully"});
  EXPECT_EQ(F.Dialogs.Messages[0].Caption, "Information");
  EXPECT_EQ(D->result(), QDialog::Accepted);
  const auto Signed = F.Dir / "signed.pdf";
  const std::string SignedBytes = orvtest::ReadFileBytes(Signed);
  ASSERT_GT(SignedBytes.size(), InputBytes.size());
  EXPECT_EQ(SignedBytes.compare(0, InputBytes.size(), InputBytes), 0);
  const auto Check = orvtest::RunTool({"pdfsig", Signed.string()});
  EXPECT_NE(Check.out.find("Signature is Valid."), std::string::npos) << Check.out << Check.err;
  // The reason and location typed reach the signature dictionary.
  bool Found = false;
  const QJsonObject Objects = orvtest::QpdfObjects(Signed);
  for (const QJsonValue& V : Objects)
    if (V.toObject().value("/Reason").toString() == "u:Approval")
      Found = V.toObject().value("/Location").toString() == "u:Lab";
  EXPECT_TRUE(Found);
}

TEST(FormDigitalSignature, OpensFromTheToolsTabCentred) {
  TempDir Dir;
  setenv("XDG_DATA_HOME", (Dir.Path() / "data").c_str(), 1);
  MakeExeFolder(Q(Dir.Path()));
  FakeEnvironment Fakes;
  TFormMain W(Fakes.Make(Q(Dir.Path())));
  W.move(40, 30);
  QRect Shown;
  bool Masked = false;
  const auto Watch = orvtest::WhenModal<TFormDigitalSignature>([&](TFormDigitalSignature* D) {
    Shown = D->frameGeometry();
    Masked = D->EditOpenPassword->echoMode() == QLineEdit::Password;
    if (const char* Shots = std::getenv("ORV_SHOTS")) D->grab().save(QString::fromLocal8Bit(Shots) + "/signature.png");
    D->ButtonClose->click();
  });
  W.findChild<QAction*>("dxBarLargeButtonDigitalSignature")->trigger();
  ASSERT_TRUE(Watch->Seen);
  EXPECT_TRUE(Masked);
  const QRect O = W.frameGeometry();
  EXPECT_EQ(Shown.topLeft(), QPoint(O.x() + (O.width() - Shown.width()) / 2, O.y() + (O.height() - Shown.height()) / 2));
}

}  // namespace
