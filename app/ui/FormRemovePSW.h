#pragma once
// The dialog that asks for the password of a document whose open password is to be removed.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TFormRemovePSW : public QDialog {
  Q_OBJECT
 public:
  explicit TFormRemovePSW(QWidget* Parent = nullptr);
  ~TFormRemovePSW() override;

  QString Password() const;
  void ClearPassword();

  QLineEdit* EditPassword1;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;
};
