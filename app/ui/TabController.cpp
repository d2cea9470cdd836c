#include "app/ui/TabController.h"

#include <QWidget>

#include "app/core/Settings.h"
#include "app/ui/StartApplication.h"

TTabController::TTabController(const TWindowParts& Parts) : QObject(Parts.Window), parts_(Parts) {}

QString TTabController::Title() { return SettingsText(ApplicationTitle); }

TModalResult TTabController::ShowMessage(const QString& Text, TMsgDlgType Icon, unsigned Buttons) {
  return Dialogs().MessageBox(Window(), Title(), Text, Icon, Buttons);
}

TModalResult TTabController::MessageDlg(const QString& Text, TMsgDlgType Type, unsigned Buttons) {
  return Dialogs().MessageDlg(Window(), Text, Type, Buttons);
}

QString TTabController::ChooseFolder() {
  return Dialogs().BrowseForFolder(Window(), QStringLiteral("Please select a folder"));
}
