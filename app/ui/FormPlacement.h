#pragma once
// Where the tools' dialogs open: centred on the main window.
class QWidget;

// Sizes Dialog to its contents and moves it so that its left and top are the owner's plus half
// the difference of the widths and heights (divided toward zero). Nothing moves without an owner.
void CenterOnWindow(QWidget* Dialog, const QWidget* Owner);
