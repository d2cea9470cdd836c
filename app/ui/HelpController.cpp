/*
 * Makes the four commands of the Help tab, places them as large buttons in the Help group, and
 * ties Help, Tour and Homepage to links read from the settings. The action members start as null
 * and are set by MakeCommands, so BuildGroups and ApplyHelpLinks, which use them, must come after
 * it. Links are opened through the shell, and About shows a modal box filled from the settings.
 */
#include "app/ui/HelpController.h"

#include <string>
#include <utility>

#include "app/core/Settings.h"
#include "app/ui/CommandTable.h"
#include "app/ui/FormAbout.h"
#include "app/ui/FormPlacement.h"
#include "app/ui/RibbonBar.h"
#include "app/ui/StartApplication.h"

void THelpController::MakeCommands() {
  using C = THelpController;
  // With no job scope, Register ignores these commands, so none of them is disabled while a job
  // runs.
  const auto N = TJobScope::None;
  ::MakeCommands<C>(this, Window(), Jobs(), {
    {&C::dxBarLargeButtonHelp, "dxBarLargeButtonHelp", "&Help", {}, nullptr, QStyle::SP_MessageBoxQuestion, N,
     &C::dxBarLargeButtonHelpClick},
    {&C::dxBarLargeButtonAbout, "dxBarLargeButtonAbout", "&About", {}, nullptr, QStyle::SP_MessageBoxInformation, N,
     &C::dxBarLargeButtonAboutClick},
    {&C::dxBarLargeButtonTour, "dxBarLargeButtonTour", "&Tour", {}, nullptr, QStyle::SP_MediaPlay, N,
     &C::dxBarLargeButtonTourClick},
    {&C::dxBarLargeButtonHomepage, "dxBarLargeButtonHomepage", "Homepage", {}, nullptr, QStyle::SP_DirHomeIcon, N,
     &C::dxBarLargeButtonHomepageClick},
  });
}

void THelpController::BuildGroups() {
  RibbonGroup* help =
      Ribbon()->AddGroup(QStringLiteral("RibbonTabHelp"), QStringLiteral("RibbonGroupHelp"), QStringLiteral("Help"));
  for (QAction* a : {dxBarLargeButtonHelp, dxBarLargeButtonAbout, dxBarLargeButtonTour, dxBarLargeButtonHomepage})
    help->AddLargeButton(a);
}

void THelpController::ApplyHelpLinks() {
  // A command whose link the settings leave empty is shown disabled, its hint saying why.
  const std::pair<QAction*, const std::string*> links[] = {{dxBarLargeButtonHelp, &GlobalVars.HelpLink},
                                                           {dxBarLargeButtonTour, &GlobalVars.TourLink},
                                                           {dxBarLargeButtonHomepage, &GlobalVars.Homepage}};
  for (const auto& [command, link] : links) {
    // The hint is built from the caption without its ampersand accelerators, so "&Help" gives
    // "Help" or "Help (no address is set)".
    const QString caption = RibbonBar::StripAmpersands(command->text());
    command->setEnabled(!link->empty());
    command->setToolTip(link->empty() ? caption + QStringLiteral(" (no address is set)") : caption);
  }
}

// An empty link opens nothing.
void THelpController::dxBarLargeButtonHelpClick() {
  if (!GlobalVars.HelpLink.empty()) Env().Shell->OpenWithShell(SettingsText(GlobalVars.HelpLink));
}

void THelpController::dxBarLargeButtonTourClick() {
  if (!GlobalVars.TourLink.empty()) Env().Shell->OpenWithShell(SettingsText(GlobalVars.TourLink));
}

void THelpController::dxBarLargeButtonHomepageClick() {
  if (!GlobalVars.Homepage.empty()) Env().Shell->OpenWithShell(SettingsText(GlobalVars.Homepage));
}

void THelpController::dxBarLargeButtonAboutClick() {
  TFormAbout::TInfo info;
  info.Title = Title();
  // Version, company, homepage and support address all come from the settings and are converted by
  // SettingsText.
  info.Version = SettingsText(GlobalVars.Version);
  info.Company = SettingsText(GlobalVars.Company);
  info.Homepage = SettingsText(GlobalVars.Homepage);
  info.SupportEMail = SettingsText(GlobalVars.SupportEMail);
  info.ExeFolder = Env().ExeFolder;
  TFormAbout about(info, *Env().Shell, Window());
  // The box is centred on the main window and run modally; the click handler returns only when it
  // is closed.
  CenterOnWindow(&about, Window());
  about.exec();
}
