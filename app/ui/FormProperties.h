#pragma once
// The document properties dialog: description, security summary, fonts, initial view and custom
// keys of the document selected in an engine. OK writes back what the user changed on the
// Description and Initial View pages; custom keys are added and deleted at once.
#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TOrvelPDF;

class TFormProperties : public QDialog {
  Q_OBJECT
 public:
  // Shows the Security page first when SecurityPage is set, else the Description page.
  TFormProperties(TOrvelPDF& Engine, const QString& FileName, bool SecurityPage, QWidget* Parent = nullptr);

  QLabel* LabelFile;
  QTabWidget* PageControl;
  // Description
  QLineEdit* EditTitle;
  QLineEdit* EditAuthor;
  QLineEdit* EditSubject;
  QPlainTextEdit* MemoKeywords;
  QLabel* LabelCreated;
  QLabel* LabelModified;
  QLabel* LabelProducer;
  QLabel* LabelCreator;
  QLabel* LabelPDFVersion;
  QLabel* LabelNumberOfPages;
  QLabel* LabelFastWebView;
  // Security, in the order of the page
  QLabel* LabelPrinting;
  QLabel* LabelChanging;
  QLabel* LabelAssembly;
  QLabel* LabelCopying;
  QLabel* LabelAccessibility;
  QLabel* LabelExtraction;
  QLabel* LabelCommenting;
  QLabel* LabelFilling;
  QLabel* LabelSigning;
  QLabel* LabelEncryptionLevel;
  // Fonts
  QTreeWidget* ListFonts;
  // Initial View
  QComboBox* ComboNavigation;
  QComboBox* ComboLayout;
  QComboBox* ComboMagnification;
  QLineEdit* EditOpenToPage;
  QLabel* LabelPageCount;
  std::vector<QCheckBox*> CheckViewerOptions;  // viewer options 1 to 6
  // Custom
  QTreeWidget* ListCustom;
  QLineEdit* EditCustomName;
  QLineEdit* EditCustomValue;
  QPushButton* ButtonAdd;
  QPushButton* ButtonDelete;

  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;

 public slots:
  void ButtonOKClick();
  void ButtonAddClick();
  void ButtonDeleteClick();

 protected:
  void done(int Result) override;

 private:
  QWidget* BuildDescriptionPage();
  QWidget* BuildSecurityPage();
  QWidget* BuildFontsPage();
  QWidget* BuildInitialViewPage();
  QWidget* BuildCustomPage();
  void LoadDocument();
  void LoadCustomKeys();
  // The height of a page of the document (the current page is kept).
  double PageHeight(int32_t Page);

  TOrvelPDF& engine_;
  // What the controls held when the dialog opened, so that OK writes only what changed.
  struct TLoaded {
    QString Title, Author, Subject, Keywords;
    int Navigation = 0;
    int Layout = 0;
    QString Magnification;
    QString OpenToPage;
    std::vector<bool> Options;
  } loaded_;
};
