// The commands of the main window's Help area: the settings' links and the About box.
#include <QAction>
#include <QStyle>

#include <string>
#include <utility>

#include "app/core/Settings.h"
#include "app/ui/FormAbout.h"
#include "app/ui/FormMain.h"
#include "app/ui/FormPlacement.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/StartApplication.h"

// Each MakeCommand creates an action with its name, caption and style icon and connects it to its
// handler; the four are then placed in one Help group in this order.
void TFormMain::BuildHelpGroups() {
  MakeCommand(dxBarLargeButtonHelp, "dxBarLargeButtonHelp", "&Help", QStyle::SP_MessageBoxQuestion,
      &TFormMain::dxBarLargeButtonHelpClick);
  MakeCommand(dxBarLargeButtonAbout, "dxBarLargeButtonAbout", "&About", QStyle::SP_MessageBoxInformation,
      &TFormMain::dxBarLargeButtonAboutClick);
  MakeCommand(dxBarLargeButtonTour, "dxBarLargeButtonTour", "&Tour", QStyle::SP_MediaPlay,
      &TFormMain::dxBarLargeButtonTourClick);
  MakeCommand(dxBarLargeButtonHomepage, "dxBarLargeButtonHomepage", "Homepage", QStyle::SP_DirHomeIcon,
      &TFormMain::dxBarLargeButtonHomepageClick);
  RibbonGroup* Help =
      Ribbon->AddGroup(QStringLiteral("RibbonTabHelp"), QStringLiteral("RibbonGroupHelp"), QStringLiteral("Help"));
  Help->AddLargeButton(dxBarLargeButtonHelp);
  Help->AddLargeButton(dxBarLargeButtonAbout);
  Help->AddLargeButton(dxBarLargeButtonTour);
  Help->AddLargeButton(dxBarLargeButtonHomepage);
}

// About is not in the list, so it stays enabled whatever the settings hold.
void TFormMain::ApplyHelpLinks() {
  // A command whose link the settings leave empty is shown disabled, its hint saying why.
  const std::pair<QAction*, const std::string*> links[] = {{dxBarLargeButtonHelp, &GlobalVars.HelpLink},
                                                           {dxBarLargeButtonTour, &GlobalVars.TourLink},
                                                           {dxBarLargeButtonHomepage, &GlobalVars.Homepage}};
  for (const auto& [command, link] : links) {
    // The caption is taken from the action without its ampersands, so "&Help" gives the hint "Help
    // (no address is set)".
    const QString caption = RibbonBar::StripAmpersands(command->text());
    command->setEnabled(!link->empty());
    command->setToolTip(link->empty() ? caption + QStringLiteral(" (no address is set)") : caption);
  }
}

// An empty link opens nothing.
void TFormMain::dxBarLargeButtonHelpClick() {
  // The stored link is converted with SettingsText before the shell opens it; the same check
  // guards the Tour and Homepage handlers.
  if (!GlobalVars.HelpLink.empty()) env_.Shell->OpenWithShell(SettingsText(GlobalVars.HelpLink));
}

void TFormMain::dxBarLargeButtonTourClick() {
  if (!GlobalVars.TourLink.empty()) env_.Shell->OpenWithShell(SettingsText(GlobalVars.TourLink));
}

void TFormMain::dxBarLargeButtonHomepageClick() {
  if (!GlobalVars.Homepage.empty()) env_.Shell->OpenWithShell(SettingsText(GlobalVars.Homepage));
}

// Fills the About box from the settings and the executable's folder, centres it on the main window
// and shows it modally.
void TFormMain::dxBarLargeButtonAboutClick() {
  TFormAbout::TInfo Info;
  Info.Title = Title();
  Info.Version = SettingsText(GlobalVars.Version);
  Info.Company = SettingsText(GlobalVars.Company);
  Info.Homepage = SettingsText(GlobalVars.Homepage);
  Info.SupportEMail = SettingsText(GlobalVars.SupportEMail);
  Info.ExeFolder = env_.ExeFolder;
  TFormAbout About(Info, *env_.Shell, this);
  CenterOnWindow(&About, this);
  About.exec();
}
