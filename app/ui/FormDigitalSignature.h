#pragma once
// The dialog that signs a PDF file with the certificate and private key of a PKCS#12 file.
#include <QDialog>

#include <functional>
#include <memory>

class IDialogs;
class QLineEdit;
class QPushButton;
class TOrvelPDF;

class TFormDigitalSignature : public QDialog {
  Q_OBJECT
 public:
  // NewEngine makes the engine that signs, one per attempt. Its messages are typed information
  // messages (the caption of their type).
  TFormDigitalSignature(IDialogs& Dialogs, std::function<std::unique_ptr<TOrvelPDF>()> NewEngine,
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
  // Checks the three names, asks for the output file and signs; the result is shown, and the
  // dialog closes with OK when the file was signed.
  void ButtonOKClick();
  void ButtonBrowseFileClick();
  void ButtonBrowsePFXClick();

 private:
  IDialogs& dialogs_;
  std::function<std::unique_ptr<TOrvelPDF>()> newEngine_;
};
