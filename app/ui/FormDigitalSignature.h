#pragma once
// The dialog that signs a PDF file with the certificate and private key of a PKCS#12 file. The
// signing runs as a job of the Tools scope: the dialog's buttons are disabled and it stays open
// until the result comes back.
#include <QDialog>

#include <functional>
#include <memory>

class IDialogs;
class QLineEdit;
class QPushButton;
class TJobRunner;
class TOrvelPDF;

class TFormDigitalSignature : public QDialog {
  Q_OBJECT
 public:
  // NewEngine makes the engine that signs, one per attempt; Jobs runs the signing. Its messages
  // are typed information messages (the caption of their type).
  TFormDigitalSignature(IDialogs& Dialogs, TJobRunner& Jobs, std::function<std::unique_ptr<TOrvelPDF>()> NewEngine,
                        QWidget* Parent = nullptr);
  ~TFormDigitalSignature() override;

  QLineEdit* EditFileName;
  QLineEdit* EditSignatureFieldName;
  QLineEdit* EditPFXfilename;
  QLineEdit* EditOpenPassword;
  QLineEdit* EditPFXpassword;
  QLineEdit* EditReason;
  QLineEdit* EditLocation;
  QLineEdit* EditContactInformation;
  QPushButton* ButtonBrowseFile;
  QPushButton* ButtonBrowsePFX;
  QPushButton* ButtonOK;
  QPushButton* ButtonClose;

 public slots:
  // Checks the three names, asks for the output file and starts the signing; its result is
  // shown when it ends, and the dialog closes with OK when the file was signed. A file whose
  // owner does not permit signing, opened without its owner password, is refused unsigned.
  void ButtonOKClick();
  void ButtonBrowseFileClick();
  void ButtonBrowsePFXClick();
  // Refused while the signing runs (Escape and the window's close button included).
  void reject() override;

 private:
  void ShowSignResult(int32_t Result);

  IDialogs& dialogs_;
  TJobRunner& jobs_;
  std::function<std::unique_ptr<TOrvelPDF>()> newEngine_;
};
