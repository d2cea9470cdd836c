#pragma once
// The commands of the tab "Tools" (an open password added to or removed from a file, a file
// signed, the security details) and "Document properties" of the preview's document. Opening,
// encrypting, decrypting and writing the password files run as jobs.
#include <QString>

#include <memory>

#include "app/ui/TabController.h"

class QAction;
class TOrvelPDF;
class TPreviewController;

class TToolsController : public TTabController {
  Q_OBJECT
 public:
  TToolsController(const TWindowParts& Parts, TPreviewController& Preview);
  void MakeCommands();
  // The "Tools" group of RibbonTabTools.
  void BuildGroups();
  // "Document properties", shown in the preview's group.
  QAction* DocPropertiesAction() const { return dxBarLargeButtonDocProperties; }
  // The password commands' engine while one of them runs; nullptr otherwise.
  const TOrvelPDF* PasswordEngine() const { return passwordPDF_.get(); }

 private:
  void dxBarLargeButtonAddOpenPasswordClick();
  void dxBarLargeButtonRemoveOpenPasswordClick();
  void dxBarLargeButtonDigitalSignatureClick();
  void dxBarLargeButtonDocPropertiesClick();
  void dxBarLargeButtonViewSecurityDetailsClick();
  void EncryptWith(const QString& Input);
  // Writes the password engine's document to a copy the user names (input name + Suffix proposed)
  // and says Done, or names the file that could not be written. The engine goes afterwards.
  void SavePasswordCopy(const QString& Input, const char* Suffix, const QString& Done);
  // A failure of the password commands (a typed error message).
  void ShowPasswordError(const QString& Text);
  // A password job that threw: the engine goes and the error is shown.
  void PasswordJobFailed(const QString& Text);

  TPreviewController& preview_;
  std::shared_ptr<TOrvelPDF> passwordPDF_;
  bool securityPage_ = false;  // the properties dialog opens on its Security page
  QAction* dxBarLargeButtonAddOpenPassword = nullptr;
  QAction* dxBarLargeButtonRemoveOpenPassword = nullptr;
  QAction* dxBarLargeButtonDigitalSignature = nullptr;
  QAction* dxBarLargeButtonViewSecurityDetails = nullptr;
  QAction* dxBarLargeButtonDocProperties = nullptr;
};
