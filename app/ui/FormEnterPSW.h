#pragma once
// The dialog that asks twice for the open password to add to a document.
#include <QDialog>

class IDialogs;
class QLineEdit;
class QPushButton;

class TFormEnterPSW : public QDialog {
  Q_OBJECT
 public:
  TFormEnterPSW(IDialogs& Dialogs, QWidget* Parent = nullptr);
  ~TFormEnterPSW() override;

  // The password typed (both edits are equal and not empty once the dialog closed with OK).
  QString Password() const;
  // Empties both edits.
  void ClearPasswords();

  QLineEdit* EditPassword1;
  QLineEdit* EditPassword2;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;

 public slots:
  // Closes with OK when the two edits hold exactly the same text and it is not empty; otherwise
  // says so and goes back to the first edit.
  void ButtonOKClick();

 private:
  IDialogs& dialogs_;
};
