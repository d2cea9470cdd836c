#pragma once
// Where the tools' dialogs open: centred on the main window.
class QDialog;
class QHBoxLayout;
class QPushButton;
class QString;
class QWidget;

// Sizes Dialog to its contents and moves it so that its left and top are the owner's plus half
// the difference of the widths and heights (divided toward zero). Nothing moves without an owner.
void CenterOnWindow(QWidget* Dialog, const QWidget* Owner);

// The row of a dialog's two closing buttons at the right: OK (object name "ButtonOK", the default
// button) and Cancel ("ButtonCancel", rejecting the dialog). What OK does is the dialog's own.
QHBoxLayout* MakeButtonRow(QDialog* Dialog, const QString& OkCaption, const QString& CancelCaption, QPushButton*& OK,
                           QPushButton*& Cancel);
