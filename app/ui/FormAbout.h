#pragma once
// The About box: the product's name, version, notice, picture and links, all from the settings.
#include <QDialog>

class IShell;
class QLabel;
class QPushButton;

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  struct TInfo {
    QString Title;         // the application title
    QString Version;
    QString Company;
    QString Homepage;
    QString SupportEMail;
    QString ExeFolder;     // where "leftlogo.bmp" lies
  };
  TFormAbout(const TInfo& Info, IShell& Shell, QWidget* Parent = nullptr);

  QLabel* ImageLeft;
  QLabel* labAppName;
  QLabel* labNotice;
  QLabel* labHomePage;
  QLabel* labSupportMail;
  QPushButton* ButtonOK;

  // What a click on each link does: the home page opens its text, the mail link "mailto:" and
  // its text; an empty link opens nothing.
  void labHomePageClick();
  void labSupportMailClick();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormCreate(const TInfo& Info);
  IShell& shell_;
};
