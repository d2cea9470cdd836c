/*
 * Qt implementations of the program's message boxes, file choosers and print-range dialog. Every
 * message box goes through ShowBox, which maps the mb* flag set to Qt buttons and maps the clicked
 * button back to TModalResult. The open and save dialogs are set up by Prepare, which installs the
 * shared name-only icon provider and selects the non-native dialog. The calling method then sets
 * the accept and file modes. A cancelled dialog gives an empty result.
 */
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>

#include "app/services/Dialogs.h"
#include "app/services/PrintRangeDialog.h"

// Gives the caption MessageDlg shows; a value outside the four enumerators gives an empty caption.
QString MsgDlgCaption(TMsgDlgType Type) {
  switch (Type) {
    case TMsgDlgType::Warning: return QStringLiteral("Warning");
    case TMsgDlgType::Error: return QStringLiteral("Error");
    case TMsgDlgType::Information: return QStringLiteral("Information");
    case TMsgDlgType::Confirmation: return QStringLiteral("Confirm");
  }
  return QString();
}

namespace {

TModalResult ShowBox(QWidget* Owner, const QString& Caption, const QString& Text, TMsgDlgType Icon, unsigned Buttons) {
  QMessageBox box(Owner);
  box.setWindowTitle(Caption);
  box.setText(Text);
  switch (Icon) {
    case TMsgDlgType::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::Error: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::Information: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::Confirmation: box.setIcon(QMessageBox::Question); break;
  }
  // If no known flag is set (Buttons 0, say), the box still gets an OK button so it can be closed.
  QMessageBox::StandardButtons buttons;
  if (Buttons & mbYes) buttons |= QMessageBox::Yes;
  if (Buttons & mbNo) buttons |= QMessageBox::No;
  if (Buttons & mbOK) buttons |= QMessageBox::Ok;
  if (Buttons & mbCancel) buttons |= QMessageBox::Cancel;
  if (!buttons) buttons = QMessageBox::Ok;
  box.setStandardButtons(buttons);
  switch (box.exec()) {
    case QMessageBox::Yes: return TModalResult::Yes;
    case QMessageBox::No: return TModalResult::No;
    case QMessageBox::Ok: return TModalResult::OK;
    case QMessageBox::Cancel: return TModalResult::Cancel;
    // Any other return value counts as Cancel when Cancel was among the flags, and as None
    // otherwise.
    default: return (Buttons & mbCancel) ? TModalResult::Cancel : TModalResult::None;
  }
}

// A typed name without extension gets the default one.
QString WithDefaultExt(const QString& Name, const QString& Ext) {
  // For example, "scan" with Ext "pdf" becomes "scan.pdf", while "scan.png" is returned unchanged,
  // so a typed extension always wins.
  if (Name.isEmpty() || Ext.isEmpty() || !QFileInfo(Name).suffix().isEmpty()) return Name;
  return Name + QLatin1Char('.') + Ext;
}

// The file dialogs' icons and types judged by names only. Qt's own provider reads the first bytes of
// every file a folder lists to guess its type, on the window's thread: in /proc (typed into the
// name box of Save as) the read of kmsg waits for kernel messages, and the window stopped answering.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(IconType Type) const override { return QFileIconProvider::icon(Type); }
  // Only isDir is consulted, so no listed file is read to pick its icon.
  QIcon icon(const QFileInfo& Info) const override {
    return QFileIconProvider::icon(Info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
  }
  QString type(const QFileInfo& Info) const override {
    if (Info.isDir()) return QStringLiteral("Folder");
    // MatchExtension makes the MIME look-up go by the name's extension alone, without reading the
    // file's content.
    return QMimeDatabase().mimeTypeForFile(Info, QMimeDatabase::MatchExtension).comment();
  }
};

// A function-local static is built on first use and lives until the program exits, so each dialog
// that points to it finds it alive.
QAbstractFileIconProvider* DialogIcons() {
  static NameOnlyIconProvider provider;
  return &provider;
}

void Prepare(QFileDialog& d, const TFileDialogSpec& Ask) {
  d.setIconProvider(DialogIcons());
  d.setWindowTitle(Ask.Title);
  d.setNameFilter(Ask.Filter);
  // Several filters come as one string separated by ";;": "Images (*.png);;All (*)" gives two
  // entries.
  if (!Ask.Filter.isEmpty()) d.setNameFilters(Ask.Filter.split(QStringLiteral(";;")));
  if (!Ask.DefaultExt.isEmpty()) d.setDefaultSuffix(Ask.DefaultExt);
  if (!Ask.InitialFolder.isEmpty()) d.setDirectory(Ask.InitialFolder);
  if (!Ask.FileName.isEmpty()) d.selectFile(Ask.FileName);
  d.setOption(QFileDialog::DontUseNativeDialog, true);
  // A caller's object name overrides the one that OpenFile or SaveFile set before calling Prepare.
  if (!Ask.ObjectName.isEmpty()) d.setObjectName(Ask.ObjectName);
}

}  // namespace

TModalResult QtDialogs::MessageBox(QWidget* Owner, const QString& Caption, const QString& Text, TMsgDlgType Icon,
                                   unsigned Buttons) {
  return ShowBox(Owner, Caption, Text, Icon, Buttons);
}

TModalResult QtDialogs::MessageDlg(QWidget* Owner, const QString& Text, TMsgDlgType Type, unsigned Buttons) {
  return ShowBox(Owner, MsgDlgCaption(Type), Text, Type, Buttons);
}

QString QtDialogs::OpenFile(QWidget* Owner, const TFileDialogSpec& Ask) {
  QFileDialog d(Owner);
  d.setObjectName(QStringLiteral("dlgOpen"));
  Prepare(d, Ask);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(QFileDialog::ExistingFile);
  // An accepted dialog with no selected file is treated like a cancelled one.
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().front();
}

QStringList QtDialogs::OpenFiles(QWidget* Owner, const TFileDialogSpec& Ask) {
  QFileDialog d(Owner);
  Prepare(d, Ask);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(QFileDialog::ExistingFiles);
  if (d.exec() != QDialog::Accepted) return {};
  return d.selectedFiles();
}

QString QtDialogs::SaveFile(QWidget* Owner, const TFileDialogSpec& Ask) {
  QFileDialog d(Owner);
  d.setObjectName(QStringLiteral("SaveDialog"));
  Prepare(d, Ask);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  // The option is the inverse of the request's flag, so Qt asks before overwriting only when
  // ConfirmOverwrite is set.
  d.setOption(QFileDialog::DontConfirmOverwrite, !Ask.ConfirmOverwrite);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return WithDefaultExt(d.selectedFiles().front(), Ask.DefaultExt);
}

QString QtDialogs::BrowseForFolder(QWidget* Owner, const QString& Title) {
  QFileDialog d(Owner, Title);
  d.setIconProvider(DialogIcons());
  d.setFileMode(QFileDialog::Directory);
  // setOptions replaces all options at once. Prepare is not used here, so the icon provider is set
  // directly.
  d.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().front();
}

// Choice brings the initial printer and range in and, only when OK is pressed, carries the chosen
// values out.
bool QtDialogs::PrintRange(QWidget* Owner, const QStringList& Printers, int PageCount, TPrintRangeChoice& Choice) {
  PrintRangeDialog d(Owner, Printers, Choice.Printer, PageCount, Choice.From, Choice.To);
  if (d.exec() != QDialog::Accepted) return false;
  Choice.Printer = d.Printer();
  Choice.From = d.From();
  Choice.To = d.To();
  // A dialog accepted without a printer counts as not printed, although Choice has already been
  // overwritten.
  return !Choice.Printer.isEmpty();
}
