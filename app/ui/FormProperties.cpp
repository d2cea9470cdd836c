#include "app/ui/FormProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/core/PropertiesView.h"
#include "app/core/SecurityTexts.h"
#include "app/core/TextTools.h"
#include "app/ui/FormPlacement.h"
#include "engine/api/OrvelPDF.h"

namespace {

QString Q(const std::u16string& S) { return QString::fromStdU16String(S); }
std::u16string U(const QString& S) { return S.toStdU16String(); }

QLabel* NewValueLabel(QWidget* Parent, const char* Name) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return Label;
}

}  // namespace

TFormProperties::TFormProperties(TOrvelPDF& Engine, const QString& FileName, bool SecurityPage, QWidget* Parent)
    : QDialog(Parent), engine_(Engine) {
  setObjectName(QStringLiteral("FormProperties"));
  setWindowTitle(QStringLiteral("Document Properties"));
  setModal(true);

  LabelFile = new QLabel(QStringLiteral("File:   ") + FileName, this);
  LabelFile->setObjectName(QStringLiteral("LabelFile"));
  LabelFile->setTextInteractionFlags(Qt::TextSelectableByMouse);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->addTab(BuildDescriptionPage(), QStringLiteral("Description"));
  PageControl->addTab(BuildSecurityPage(), QStringLiteral("Security"));
  PageControl->addTab(BuildFontsPage(), QStringLiteral("Fonts"));
  PageControl->addTab(BuildInitialViewPage(), QStringLiteral("Initial View"));
  PageControl->addTab(BuildCustomPage(), QStringLiteral("Custom"));

  auto* Buttons = MakeButtonRow(this, QStringLiteral("&OK"), QStringLiteral("&Cancel"), ButtonOK, ButtonCancel);
  ButtonCancel->setAutoDefault(false);
  connect(ButtonOK, &QPushButton::clicked, this, &TFormProperties::ButtonOKClick);

  auto* Main = new QVBoxLayout(this);
  Main->addWidget(LabelFile);
  Main->addWidget(PageControl, 1);
  Main->addLayout(Buttons);
  resize(560, 480);

  LoadDocument();
  PageControl->setCurrentIndex(SecurityPage ? 1 : 0);
}

QWidget* TFormProperties::BuildDescriptionPage() {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("TabDescription"));
  EditTitle = new QLineEdit(Page);
  EditTitle->setObjectName(QStringLiteral("EditTitle"));
  EditAuthor = new QLineEdit(Page);
  EditAuthor->setObjectName(QStringLiteral("EditAuthor"));
  EditSubject = new QLineEdit(Page);
  EditSubject->setObjectName(QStringLiteral("EditSubject"));
  MemoKeywords = new QPlainTextEdit(Page);
  MemoKeywords->setObjectName(QStringLiteral("MemoKeywords"));
  MemoKeywords->setFixedHeight(60);
  LabelCreated = NewValueLabel(Page, "LabelCreated");
  LabelModified = NewValueLabel(Page, "LabelModified");
  LabelProducer = NewValueLabel(Page, "LabelProducer");
  LabelCreator = NewValueLabel(Page, "LabelCreator");
  LabelPDFVersion = NewValueLabel(Page, "LabelPDFVersion");
  LabelNumberOfPages = NewValueLabel(Page, "LabelNumberOfPages");
  LabelFastWebView = NewValueLabel(Page, "LabelFastWebView");

  auto* Form = new QFormLayout(Page);
  Form->addRow(QStringLiteral("Title:"), EditTitle);
  Form->addRow(QStringLiteral("Author:"), EditAuthor);
  Form->addRow(QStringLiteral("Subject:"), EditSubject);
  Form->addRow(QStringLiteral("Keywords:"), MemoKeywords);
  Form->addRow(QStringLiteral("Created:"), LabelCreated);
  Form->addRow(QStringLiteral("Modified:"), LabelModified);
  Form->addRow(QStringLiteral("Producer:"), LabelProducer);
  Form->addRow(QStringLiteral("Creator:"), LabelCreator);
  Form->addRow(QStringLiteral("PDF Version:"), LabelPDFVersion);
  Form->addRow(QStringLiteral("Number of Pages:"), LabelNumberOfPages);
  Form->addRow(QStringLiteral("Fast Web View:"), LabelFastWebView);
  return Page;
}

QWidget* TFormProperties::BuildSecurityPage() {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("TabSecurity"));
  auto* Group = new QGroupBox(QStringLiteral("Document Restrictions Summary "), Page);
  auto* Form = new QFormLayout(Group);
  Form->setHorizontalSpacing(24);
  struct Row {
    QLabel** Field;
    const char* Name;
    const char* Caption;
  } const kRows[] = {
      {&LabelPrinting, "LabelPrinting", "Printing:"},
      {&LabelChanging, "LabelChanging", "Changing the Document:"},
      {&LabelAssembly, "LabelAssembly", "Document Assembly:"},
      {&LabelCopying, "LabelCopying", "Content Copying:"},
      {&LabelAccessibility, "LabelAccessibility", "Content Copying for Accessibility:"},
      {&LabelExtraction, "LabelExtraction", "Page Extraction:"},
      {&LabelCommenting, "LabelCommenting", "Commenting:"},
      {&LabelFilling, "LabelFilling", "Filling of Form Fields:"},
      {&LabelSigning, "LabelSigning", "Signing:"},
      {&LabelEncryptionLevel, "LabelEncryptionLevel", "Encryption Level:"},
  };
  for (const Row& R : kRows) {
    *R.Field = NewValueLabel(Group, R.Name);
    Form->addRow(QString::fromLatin1(R.Caption), *R.Field);
  }
  auto* Box = new QVBoxLayout(Page);
  Box->addWidget(Group);
  Box->addStretch(1);
  return Page;
}

QWidget* TFormProperties::BuildFontsPage() {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("TabFonts"));
  auto* Group = new QGroupBox(QStringLiteral("Fonts Used in this Document "), Page);
  ListFonts = new QTreeWidget(Group);
  ListFonts->setObjectName(QStringLiteral("ListFonts"));
  ListFonts->setColumnCount(2);
  ListFonts->setHeaderLabels({QStringLiteral("Font Name"), QStringLiteral("Font Type")});
  ListFonts->setRootIsDecorated(false);
  ListFonts->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ListFonts->header()->setStretchLastSection(false);
  ListFonts->setColumnWidth(1, 150);
  auto* GroupBox = new QVBoxLayout(Group);
  GroupBox->addWidget(ListFonts);
  auto* Box = new QVBoxLayout(Page);
  Box->addWidget(Group);
  return Page;
}

QWidget* TFormProperties::BuildInitialViewPage() {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("TabInitialView"));

  auto* LayoutGroup = new QGroupBox(QStringLiteral("Layout and Magnification "), Page);
  ComboNavigation = new QComboBox(LayoutGroup);
  ComboNavigation->setObjectName(QStringLiteral("ComboNavigation"));
  ComboNavigation->addItems({QStringLiteral("Page Only"), QStringLiteral("Bookmarks Panel and Page"),
                             QStringLiteral("Pages Panel and Page"), QStringLiteral("Content Group Panel and Page"),
                             QStringLiteral("Attachments Panel and Page")});
  ComboLayout = new QComboBox(LayoutGroup);
  ComboLayout->setObjectName(QStringLiteral("ComboLayout"));
  ComboLayout->addItems({QStringLiteral("Single page"), QStringLiteral("One column"),
                         QStringLiteral("Two columns, first page on left"),
                         QStringLiteral("Two columns, first page on right")});
  ComboMagnification = new QComboBox(LayoutGroup);
  ComboMagnification->setObjectName(QStringLiteral("ComboMagnification"));
  ComboMagnification->setEditable(true);
  ComboMagnification->setInsertPolicy(QComboBox::NoInsert);
  ComboMagnification->setCompleter(nullptr);  // a typed zoom stays as typed ("40" is not "400%")
  for (const auto& Item : MagnificationItems()) ComboMagnification->addItem(QString::fromStdString(Item));
  EditOpenToPage = new QLineEdit(LayoutGroup);
  EditOpenToPage->setObjectName(QStringLiteral("EditOpenToPage"));
  EditOpenToPage->setMaximumWidth(80);
  LabelPageCount = new QLabel(LayoutGroup);
  LabelPageCount->setObjectName(QStringLiteral("LabelPageCount"));
  auto* PageRow = new QHBoxLayout;
  PageRow->addWidget(EditOpenToPage);
  PageRow->addWidget(LabelPageCount);
  PageRow->addStretch(1);
  auto* Form = new QFormLayout(LayoutGroup);
  Form->addRow(QStringLiteral("Navigation tab:"), ComboNavigation);
  Form->addRow(QStringLiteral("Page layout:"), ComboLayout);
  Form->addRow(QStringLiteral("Magnification:"), ComboMagnification);
  Form->addRow(QStringLiteral("Open to page:"), PageRow);

  auto* PrefsGroup = new QGroupBox(QStringLiteral("Viewer Preferences "), Page);
  auto* Prefs = new QVBoxLayout(PrefsGroup);
  struct Check {
    const char* Name;
    const char* Caption;
  } const kChecks[] = {
      {"CheckHideToolbar", "Hide tool bars"},
      {"CheckHideMenubar", "Hide menu bar"},
      {"CheckHideWindowUI", "Hide window controls"},
      {"CheckFitWindow", "Resize window to initial page"},
      {"CheckCenterWindow", "Center window on screen"},
      {"CheckDisplayDocTitle", "Display document title"},
  };
  for (const Check& C : kChecks) {
    auto* Box = new QCheckBox(QString::fromLatin1(C.Caption), PrefsGroup);
    Box->setObjectName(QString::fromLatin1(C.Name));
    Prefs->addWidget(Box);
    CheckViewerOptions.push_back(Box);
  }

  auto* Box = new QVBoxLayout(Page);
  Box->addWidget(LayoutGroup);
  Box->addWidget(PrefsGroup);
  Box->addStretch(1);
  return Page;
}

QWidget* TFormProperties::BuildCustomPage() {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("TabCustom"));
  auto* Group = new QGroupBox(QStringLiteral("Custom Properties "), Page);
  ListCustom = new QTreeWidget(Group);
  ListCustom->setObjectName(QStringLiteral("ListCustom"));
  ListCustom->setColumnCount(2);
  ListCustom->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  ListCustom->setRootIsDecorated(false);
  ListCustom->setColumnWidth(0, 160);
  EditCustomName = new QLineEdit(Group);
  EditCustomName->setObjectName(QStringLiteral("EditCustomName"));
  EditCustomValue = new QLineEdit(Group);
  EditCustomValue->setObjectName(QStringLiteral("EditCustomValue"));
  ButtonAdd = new QPushButton(QStringLiteral("Add"), Group);
  ButtonAdd->setObjectName(QStringLiteral("ButtonAdd"));
  ButtonAdd->setAutoDefault(false);
  ButtonDelete = new QPushButton(QStringLiteral("Delete"), Group);
  ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
  ButtonDelete->setAutoDefault(false);
  connect(ButtonAdd, &QPushButton::clicked, this, &TFormProperties::ButtonAddClick);
  connect(ButtonDelete, &QPushButton::clicked, this, &TFormProperties::ButtonDeleteClick);

  auto* Grid = new QGridLayout(Group);
  Grid->addWidget(ListCustom, 0, 0, 1, 3);
  Grid->addWidget(new QLabel(QStringLiteral("Name:"), Group), 1, 0);
  Grid->addWidget(EditCustomName, 1, 1);
  Grid->addWidget(ButtonAdd, 1, 2);
  Grid->addWidget(new QLabel(QStringLiteral("Value:"), Group), 2, 0);
  Grid->addWidget(EditCustomValue, 2, 1);
  Grid->addWidget(ButtonDelete, 2, 2);
  auto* Box = new QVBoxLayout(Page);
  Box->addWidget(Group);
  return Page;
}

void TFormProperties::LoadDocument() {
  TOrvelPDF& E = engine_;
  // Description
  const auto Info = [&E](TInfoField Field) { return Q(E.GetInfoField(InfoFieldNumber(Field))); };
  EditTitle->setText(Info(TInfoField::Title));
  EditAuthor->setText(Info(TInfoField::Author));
  EditSubject->setText(Info(TInfoField::Subject));
  MemoKeywords->setPlainText(Info(TInfoField::Keywords));
  LabelModified->setText(Info(TInfoField::Modified));
  LabelCreated->setText(Info(TInfoField::Created));
  LabelProducer->setText(Info(TInfoField::Producer));
  LabelCreator->setText(Info(TInfoField::Creator));
  LabelPDFVersion->setText(Info(TInfoField::PdfVersion));
  const int32_t Pages = E.CountPages();
  LabelNumberOfPages->setText(QString::number(Pages));
  LabelFastWebView->setText(E.HasLinearizationDict() != 0 ? QStringLiteral("Yes") : QStringLiteral("No"));

  // Security
  using L = TSecurityLine;
  const std::pair<QLabel*, TSecurityLine> kFacts[] = {
      {LabelPrinting, L::Printing},       {LabelChanging, L::Changing},     {LabelAssembly, L::Assembly},
      {LabelCopying, L::Copying},         {LabelAccessibility, L::Accessibility},
      {LabelExtraction, L::Extraction},   {LabelCommenting, L::Commenting}, {LabelFilling, L::Filling},
      {LabelSigning, L::Signing},         {LabelEncryptionLevel, L::EncryptionLevel},
  };
  for (const auto& [Label, Line] : kFacts)
    Label->setText(QString::fromStdString(GetSecurityText(E.GetSecurityFact(SecurityQuery(Line)))));

  // Fonts
  E.CollectDocumentFonts();
  const QIcon FontIcon = style()->standardIcon(QStyle::SP_FileIcon);
  const int32_t Fonts = E.CountFonts();
  for (int32_t N = 1; N <= Fonts; ++N) {
    E.MakeFontCurrent(E.FontHandleAt(N));
    auto* Row = new QTreeWidgetItem(ListFonts);
    Row->setText(0, Q(E.CurrentFontName()));
    Row->setText(1, QString::fromStdString(GetFontTypeText(E.CurrentFontKind())));
    Row->setIcon(0, FontIcon);
  }

  // Initial view
  const int32_t Dest = E.OpenActionDestinationHandle();
  const int32_t Kind = Dest != 0 ? E.DestinationKind(Dest) : DestNone;
  const QString Magnification = QString::fromStdString(
      MagnificationText(Kind, Kind == DestXYZ ? E.DestinationValue(Dest, DestinationZoomValueNumber()) : 0.0));
  const int MagnificationItem = ComboMagnification->findText(Magnification, Qt::MatchExactly);
  if (MagnificationItem >= 0)
    ComboMagnification->setCurrentIndex(MagnificationItem);
  else
    ComboMagnification->setCurrentText(Magnification);
  ComboNavigation->setCurrentIndex(PageModeToNavigationItem(E.GetCatalogPageMode()));
  ComboLayout->setCurrentIndex(PageLayoutToItem(E.GetCatalogPageLayout()));
  const int32_t DestPage = Dest != 0 ? E.DestinationPage(Dest) : 0;
  EditOpenToPage->setText(DestPage > 0 ? QString::number(DestPage) : QStringLiteral("1"));
  LabelPageCount->setText(QStringLiteral("of %1").arg(Pages));
  for (size_t I = 0; I < CheckViewerOptions.size(); ++I)
    CheckViewerOptions[I]->setChecked(E.GetViewerOption(ViewerOptionNumber(I)) != 0);

  LoadCustomKeys();

  loaded_.Title = EditTitle->text();
  loaded_.Author = EditAuthor->text();
  loaded_.Subject = EditSubject->text();
  loaded_.Keywords = MemoKeywords->toPlainText();
  loaded_.Navigation = ComboNavigation->currentIndex();
  loaded_.Layout = ComboLayout->currentIndex();
  loaded_.Magnification = ComboMagnification->currentText();
  loaded_.OpenToPage = EditOpenToPage->text();
  for (QCheckBox* Box : CheckViewerOptions) loaded_.Options.push_back(Box->isChecked());
}

void TFormProperties::LoadCustomKeys() {
  ListCustom->clear();
  const std::string Keys = QString::fromStdU16String(engine_.ListCustomKeys(CustomInfoKeyListNumber())).toStdString();
  for (const auto& Key : ParseCustomKeyList(Keys)) {
    const QString Name = QString::fromStdString(Key);
    auto* Row = new QTreeWidgetItem(ListCustom);
    Row->setText(0, Name);
    Row->setText(1, Q(engine_.GetCustomInfoValue(U(Name))));
  }
}

double TFormProperties::PageHeight(int32_t Page) {
  const int32_t Current = engine_.CurrentPageNumber();
  if (engine_.MakePageCurrent(Page) == 0) return 0;
  const double Height = engine_.CurrentPageHeight();
  engine_.MakePageCurrent(Current);
  return Height;
}

void TFormProperties::ButtonOKClick() {
  TOrvelPDF& E = engine_;
  // Description: only the fields the user edited.
  const auto SetInfo = [&E](TInfoField Field, const QString& Now, const QString& Loaded) {
    if (Now != Loaded) E.SetInfoField(InfoFieldNumber(Field), U(Now));
  };
  SetInfo(TInfoField::Author, EditAuthor->text(), loaded_.Author);
  SetInfo(TInfoField::Title, EditTitle->text(), loaded_.Title);
  SetInfo(TInfoField::Subject, EditSubject->text(), loaded_.Subject);
  SetInfo(TInfoField::Keywords, MemoKeywords->toPlainText(), loaded_.Keywords);

  // Navigation tab
  if (ComboNavigation->currentIndex() != loaded_.Navigation) {
    const int32_t Mode = NavigationItemToPageMode(ComboNavigation->currentIndex());
    if (Mode >= 0) E.SetCatalogPageMode(Mode);
  }

  // Open action: when the magnification or the page was changed.
  if (ComboMagnification->currentText() != loaded_.Magnification || EditOpenToPage->text() != loaded_.OpenToPage) {
    const int32_t Page = ParseInteger(EditOpenToPage->text().toStdString()).value_or(0);
    if (const auto Request = ParseMagnification(ComboMagnification->currentText().toStdString())) {
      // The view starts at the top left corner of the page.
      const double Top = OpenActionStartsAtTop(Request->Type) ? PageHeight(Page) : 0.0;
      E.SetOpenAction(Page, Request->Type == DestXYZ ? Request->Zoom : 0, Request->Type, 0, Top, 0, 0);
    }
  }

  // Page layout and viewer preferences
  if (ComboLayout->currentIndex() != loaded_.Layout) {
    const int32_t Layout = ItemToPageLayout(ComboLayout->currentIndex());
    if (Layout >= 0) E.SetCatalogPageLayout(Layout);
  }
  for (size_t I = 0; I < CheckViewerOptions.size(); ++I) {
    const bool Checked = CheckViewerOptions[I]->isChecked();
    if (I >= loaded_.Options.size() || Checked != loaded_.Options[I])
      E.SetViewerOption(ViewerOptionNumber(I), Checked ? 1 : 0);
  }
  accept();
}

void TFormProperties::ButtonAddClick() {
  engine_.SetCustomInfoValue(U(EditCustomName->text()), U(EditCustomValue->text()));
  LoadCustomKeys();
}

void TFormProperties::ButtonDeleteClick() {
  QTreeWidgetItem* Row = ListCustom->currentItem();
  if (Row == nullptr) return;
  engine_.DeleteCustomInfoValue(U(Row->text(0)));
  LoadCustomKeys();
}

void TFormProperties::done(int Result) {
  ListFonts->clear();
  QDialog::done(Result);
}
