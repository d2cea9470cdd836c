#pragma once
// The modal dialogs of the program behind one interface, so that tests answer them from a script
// (tests/support/AppFakes.h) and the real ones (QtDialogs) are shown only to a user.
#include <QString>
#include <QStringList>

class QWidget;

// The icon, and the caption of a typed message.
enum class TMsgDlgType { Warning, Error, Information, Confirmation };
// Buttons of a message, combined with |.
enum TMsgDlgButton : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
// The answer of a modal dialog.
enum class TModalResult { None, OK, Cancel, Yes, No };

// A file dialog. Filter in Qt's form ("Adobe PDF Files (*.pdf);;All Files (*)").
struct TFileDialogSpec {
  QString Title;
  QString Filter;
  QString DefaultExt;       // without the dot; added to a typed name without extension
  QString InitialFolder;
  QString FileName;
  bool ConfirmOverwrite = false;  // save dialogs: ask before replacing a file
  QString ObjectName;             // the dialog's control name (dlgOpen, SaveDialog, OpenDialog, ...)
};

// What the print-range dialog answers.
struct TPrintRangeChoice {
  QString Printer;
  int From = 1;
  int To = 1;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // A message box with Caption as its title (the application title, mostly).
  virtual TModalResult MessageBox(QWidget* Owner, const QString& Caption, const QString& Text,
                                  TMsgDlgType Icon = TMsgDlgType::Information, unsigned Buttons = mbOK) = 0;
  // A typed message: its caption comes from its type ("Error", "Warning", "Information", "Confirm").
  virtual TModalResult MessageDlg(QWidget* Owner, const QString& Text, TMsgDlgType Type, unsigned Buttons) = 0;
  // The chosen file; empty when cancelled.
  virtual QString OpenFile(QWidget* Owner, const TFileDialogSpec& Ask) = 0;
  virtual QStringList OpenFiles(QWidget* Owner, const TFileDialogSpec& Ask) = 0;
  virtual QString SaveFile(QWidget* Owner, const TFileDialogSpec& Ask) = 0;
  // The chosen folder; empty when cancelled.
  virtual QString BrowseForFolder(QWidget* Owner, const QString& Title) = 0;
  // The printer and pages 1..PageCount to print; false when cancelled. Choice arrives with the
  // proposed values (printer, from 1, to PageCount).
  virtual bool PrintRange(QWidget* Owner, const QStringList& Printers, int PageCount, TPrintRangeChoice& Choice) = 0;
};

// The caption of a typed message.
QString MsgDlgCaption(TMsgDlgType Type);

// The real dialogs (Qt's own file dialogs, message boxes and the print-range dialog).
class QtDialogs : public IDialogs {
 public:
  TModalResult MessageBox(QWidget* Owner, const QString& Caption, const QString& Text, TMsgDlgType Icon,
                          unsigned Buttons) override;
  TModalResult MessageDlg(QWidget* Owner, const QString& Text, TMsgDlgType Type, unsigned Buttons) override;
  QString OpenFile(QWidget* Owner, const TFileDialogSpec& Ask) override;
  QStringList OpenFiles(QWidget* Owner, const TFileDialogSpec& Ask) override;
  QString SaveFile(QWidget* Owner, const TFileDialogSpec& Ask) override;
  QString BrowseForFolder(QWidget* Owner, const QString& Title) override;
  bool PrintRange(QWidget* Owner, const QStringList& Printers, int PageCount, TPrintRangeChoice& Choice) override;
};
