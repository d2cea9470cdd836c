#pragma once
// The commands of the tab "Help": the settings' links and the About box.
#include "app/ui/TabController.h"

class QAction;

class THelpController : public TTabController {
  Q_OBJECT
 public:
  using TTabController::TTabController;
  void MakeCommands();
  // The "Help" group of RibbonTabHelp.
  void BuildGroups();
  // After the settings are read: Help, Tour and Homepage disabled, with a hint saying so, when
  // their link is empty.
  void ApplyHelpLinks();

 private:
  void dxBarLargeButtonHelpClick();
  void dxBarLargeButtonAboutClick();
  void dxBarLargeButtonTourClick();
  void dxBarLargeButtonHomepageClick();

  QAction* dxBarLargeButtonHelp = nullptr;
  QAction* dxBarLargeButtonAbout = nullptr;
  QAction* dxBarLargeButtonTour = nullptr;
  QAction* dxBarLargeButtonHomepage = nullptr;
};
