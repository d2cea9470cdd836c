#pragma once
// The document properties dialog: description, security summary, fonts, initial view and custom
// keys of the document selected in an engine. OK writes back what the user changed on the
// Description and Initial View pages; custom keys are added and deleted at once.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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

// What the dialog shows of the selected document, read from the engine at once.
struct TPropertiesFacts {
  std::vector<std::u16string> Info;          // by TInfoField
  int32_t Pages = 0;
  bool FastWebView = false;
  std::vector<std::string> Security;         // by TSecurityLine
  bool PermissionsDisagree = false;          // /P and /Perms differ (the stricter shown)
  std::vector<std::pair<std::u16string, std::string>> Fonts;  // name, type text
  int32_t DestinationKind = 0;
  double DestinationZoom = 0;
  int32_t DestinationPage = 0;
  int32_t PageMode = 0, PageLayout = 0;
  std::vector<int32_t> ViewerOptions;        // by check box
  std::vector<std::pair<std::u16string, std::u16string>> CustomKeys;
};

class TFormProperties : public QDialog {
  Q_OBJECT
 public:
  // Runs Work on the engine of the document, then Done on the dialog's thread (at once, or later
  // when the engine lives on another thread).
  using TEngineRun = std::function<void(std::function<void(TOrvelPDF& Engine)> Work, std::function<void()> Done)>;
  // Reads what the dialog shows from Engine's selected document.
  static TPropertiesFacts Gather(TOrvelPDF& Engine);
  static std::vector<std::pair<std::u16string, std::u16string>> GatherCustomKeys(TOrvelPDF& Engine);

  // Shows the Security page first when SecurityPage is set, else the Description page. Facts is
  // what the document holds; the changes go through Run.
  TFormProperties(TPropertiesFacts Facts, TEngineRun Run, const QString& FileName, bool SecurityPage,
                  QWidget* Parent = nullptr);
  // Over an engine used on the dialog's thread.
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
  QLabel* LabelPermissionsDisagree = nullptr;  // the note that /P and /Perms differ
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
  void LoadDocument(const TPropertiesFacts& Facts);
  void ShowCustomKeys(const std::vector<std::pair<std::u16string, std::u16string>>& Keys);
  // Changes the custom keys through Run, then shows them as they are.
  void ChangeCustomKeys(std::function<void(TOrvelPDF& Engine)> Change);

  TEngineRun run_;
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
