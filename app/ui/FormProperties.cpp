/*
 * Shows and edits a PDF's document properties in a modal dialog with five tabs. Gather reads every
 * fact from the engine into a TPropertiesFacts value up front. The constructor builds the pages,
 * fills them from that value with LoadDocument, and keeps a snapshot of the editable widgets in
 * loaded_. On OK, only the settings that differ from the snapshot become engine calls, bundled
 * into one request handed to run_, the dialog's only route to the engine after construction.
 * Custom properties take their own path: each Add or Delete is sent through run_ at once, and the
 * key list is then re-read and redrawn.
 */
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
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iterator>
#include <memory>

#include "app/core/PropertiesView.h"
#include "app/core/SecurityTexts.h"
#include "app/core/TextTools.h"
#include "app/ui/FormPlacement.h"
#include "engine/api/OrvelPDF.h"

namespace {

// Short conversions between the engine's UTF-16 strings and QString, used throughout the dialog.
QString Q(const std::u16string& S) { return QString::fromStdU16String(S); }
std::u16string U(const QString& S) { return S.toStdU16String(); }

// A value field the user can select and copy from but not edit; Name becomes its object name.
QLabel* NewValueLabel(QWidget* Parent, const char* Name) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return Label;
}

}  // namespace

// Reads the facts straight from Engine and gives the dialog a run function that does the work at
// once on this thread and then calls Done, so every request has finished when run_ returns. Engine
// is captured by reference and must outlive the dialog.
TFormProperties::TFormProperties(TOrvelPDF& Engine, const QString& FileName, bool SecurityPage, QWidget* Parent)
    : TFormProperties(
          Gather(Engine),
          [&Engine](std::function<void(TOrvelPDF&)> Work, std::function<void()> Done) {
            Work(Engine);
            if (Done) Done();
          },
          FileName, SecurityPage, Parent) {}

// Facts are read once and are not refreshed while the dialog is open; Run is kept for every later
// engine request.
TFormProperties::TFormProperties(TPropertiesFacts Facts, TEngineRun Run, const QString& FileName, bool SecurityPage,
                                 QWidget* Parent)
    : QDialog(Parent), run_(std::move(Run)) {
  setObjectName(QStringLiteral("FormProperties"));
  setWindowTitle(QStringLiteral("Document Properties"));
  setModal(true);

  LabelFile = new QLabel(QStringLiteral("File:   ") + FileName, this);
  LabelFile->setObjectName(QStringLiteral("LabelFile"));
  LabelFile->setTextInteractionFlags(Qt::TextSelectableByMouse);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  // The tab order is relied on: Security must stay at index 1, which the last step selects when
  // SecurityPage is set.
  PageControl->addTab(BuildDescriptionPage(), QStringLiteral("Description"));
  PageControl->addTab(BuildSecurityPage(), QStringLiteral("Security"));
  PageControl->addTab(BuildFontsPage(), QStringLiteral("Fonts"));
  PageControl->addTab(BuildInitialViewPage(), QStringLiteral("Initial View"));
  PageControl->addTab(BuildCustomPage(), QStringLiteral("Custom"));

  auto* Buttons = MakeButtonRow(this, QStringLiteral("&OK"), QStringLiteral("&Cancel"), ButtonOK, ButtonCancel);
  // Without auto-default, giving Cancel the focus does not make it the button Enter presses, so OK
  // stays the default that MakeButtonRow set.
  ButtonCancel->setAutoDefault(false);
  // OK is wired here because MakeButtonRow connects only Cancel; ButtonOKClick writes the changes
  // and then accepts.
  connect(ButtonOK, &QPushButton::clicked, this, &TFormProperties::ButtonOKClick);

  auto* Main = new QVBoxLayout(this);
  Main->addWidget(LabelFile);
  Main->addWidget(PageControl, 1);
  Main->addLayout(Buttons);
  resize(560, 480);

  // Must follow the page builders, which create the widgets LoadDocument writes to; LoadDocument
  // also takes the snapshot that OK compares against.
  LoadDocument(Facts);
  PageControl->setCurrentIndex(SecurityPage ? 1 : 0);
}

QWidget* TFormProperties::BuildDescriptionPage() {
  // Created without a parent; the constructor's addTab gives it one. Only the four top fields are
  // editable, and the labels below show read-only values.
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
  // Each row names the member to fill, its object name and its caption. The rows keep the order of
  // kSecurityLines and of the label list in LoadDocument, which fill the labels by position.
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
  // Shown only for a document whose two copies of its permissions differ.
  LabelPermissionsDisagree = new QLabel(
      QStringLiteral("This document states its permissions twice, and the two differ: the stricter of the two are "
                     "shown and followed."),
      Page);
  LabelPermissionsDisagree->setObjectName(QStringLiteral("LabelPermissionsDisagree"));
  LabelPermissionsDisagree->setWordWrap(true);
  LabelPermissionsDisagree->setVisible(false);
  auto* Box = new QVBoxLayout(Page);
  Box->addWidget(Group);
  Box->addWidget(LabelPermissionsDisagree);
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
  // The font name column takes the spare width, while the type column keeps a fixed 150 pixels
  // because the last section does not stretch.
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
  // Item positions are what PageModeToNavigationItem and NavigationItemToPageMode map to and from,
  // so this order must match those functions.
  ComboNavigation->addItems({QStringLiteral("Page Only"), QStringLiteral("Bookmarks Panel and Page"),
                             QStringLiteral("Pages Panel and Page"), QStringLiteral("Content Group Panel and Page"),
                             QStringLiteral("Attachments Panel and Page")});
  ComboLayout = new QComboBox(LayoutGroup);
  ComboLayout->setObjectName(QStringLiteral("ComboLayout"));
  // As with navigation, the positions are what PageLayoutToItem and ItemToPageLayout map to and
  // from.
  ComboLayout->addItems({QStringLiteral("Single page"), QStringLiteral("One column"),
                         QStringLiteral("Two columns, first page on left"),
                         QStringLiteral("Two columns, first page on right")});
  ComboMagnification = new QComboBox(LayoutGroup);
  ComboMagnification->setObjectName(QStringLiteral("ComboMagnification"));
  // Editable so that a zoom that is not in the list can be shown or typed; NoInsert keeps typed
  // text out of the item list.
  ComboMagnification->setEditable(true);
  ComboMagnification->setInsertPolicy(QComboBox::NoInsert);
  ComboMagnification->setCompleter(nullptr);  // a typed zoom stays as typed ("40" is not "400%")
  // The fixed choices come from MagnificationItems; LoadDocument selects one of them only when the
  // document's text matches it exactly.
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
  // Add and Delete do not become the default button when they get the focus, so they do not take
  // Enter over from OK.
  ButtonAdd->setAutoDefault(false);
  ButtonDelete = new QPushButton(QStringLiteral("Delete"), Group);
  ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
  ButtonDelete->setAutoDefault(false);
  // Both act on the engine at once through ChangeCustomKeys, not on OK.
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

namespace {
// The information fields in TInfoField order.
constexpr TInfoField kInfoFields[] = {TInfoField::PdfVersion, TInfoField::Author,   TInfoField::Title,
                                      TInfoField::Subject,    TInfoField::Keywords, TInfoField::Creator,
                                      TInfoField::Producer,   TInfoField::Created,  TInfoField::Modified};
// The order of the security lines. Gather fills F.Security in this order, and LoadDocument assigns
// it by position to kLabels, which lists the same lines.
constexpr TSecurityLine kSecurityLines[] = {
    TSecurityLine::Printing,   TSecurityLine::Changing,   TSecurityLine::Assembly, TSecurityLine::Copying,
    TSecurityLine::Accessibility, TSecurityLine::Extraction, TSecurityLine::Commenting, TSecurityLine::Filling,
    TSecurityLine::Signing,    TSecurityLine::EncryptionLevel};
// The number of viewer options Gather reads; it equals the six check boxes built in
// BuildInitialViewPage.
constexpr size_t kViewerOptions = 6;

// The height of a page of the document (the current page is kept); 0 when there is no such page.
double PageHeight(TOrvelPDF& E, int32_t Page) {
  const int32_t Current = E.CurrentPageNumber();
  // Returning here skips the restoring call; only a switch that succeeded is undone.
  if (E.MakePageCurrent(Page) == 0) return 0;
  const double Height = E.CurrentPageHeight();
  E.MakePageCurrent(Current);
  return Height;
}
}  // namespace

// Reads every custom key with its value, in the order the engine lists the keys. The list arrives
// as one UTF-16 string and goes through UTF-8 for ParseCustomKeyList; each name is turned back
// into UTF-16 to ask for its value. It uses no dialog state, so ChangeCustomKeys can call it
// inside an engine request.
std::vector<std::pair<std::u16string, std::u16string>> TFormProperties::GatherCustomKeys(TOrvelPDF& E) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  const std::string Keys = QString::fromStdU16String(E.ListCustomKeys(CustomInfoKeyListNumber())).toStdString();
  for (const auto& Key : ParseCustomKeyList(Keys)) {
    const std::u16string Name = QString::fromStdString(Key).toStdU16String();
    out.emplace_back(Name, E.GetCustomInfoValue(Name));
  }
  return out;
}

// Reads, in one pass, every fact the dialog shows. Each list is filled in the order of its table
// (kInfoFields, kSecurityLines, viewer options 0 to kViewerOptions - 1), and LoadDocument relies
// on that order.
TPropertiesFacts TFormProperties::Gather(TOrvelPDF& E) {
  TPropertiesFacts F;
  for (TInfoField Field : kInfoFields) F.Info.push_back(E.GetInfoField(InfoFieldNumber(Field)));
  F.Pages = E.CountPages();
  F.FastWebView = E.HasLinearizationDict() != 0;
  // The permissions are read once, and each security line becomes display text through its code.
  const TDocumentPermissions Permissions = TDocumentPermissions::Read(E);
  for (TSecurityLine Line : kSecurityLines) F.Security.push_back(GetSecurityText(SecurityLineCode(Permissions, Line)));
  F.PermissionsDisagree = E.PermissionsDisagree() != 0;
  // The font list must be collected before it is counted. Fonts are numbered from 1, and each one
  // is made current before its name and kind are read, which leaves the last font current.
  E.CollectDocumentFonts();
  const int32_t Fonts = E.CountFonts();
  for (int32_t N = 1; N <= Fonts; ++N) {
    E.MakeFontCurrent(E.FontHandleAt(N));
    F.Fonts.emplace_back(E.CurrentFontName(), GetFontTypeText(E.CurrentFontKind()));
  }
  // A handle of 0 means there is no open action: the kind becomes DestNone and the page 0. The
  // zoom is read only for an XYZ destination and is 0.0 otherwise.
  const int32_t Dest = E.OpenActionDestinationHandle();
  F.DestinationKind = Dest != 0 ? E.DestinationKind(Dest) : DestNone;
  F.DestinationZoom = F.DestinationKind == DestXYZ ? E.DestinationValue(Dest, DestinationZoomValueNumber()) : 0.0;
  F.DestinationPage = Dest != 0 ? E.DestinationPage(Dest) : 0;
  F.PageMode = E.GetCatalogPageMode();
  F.PageLayout = E.GetCatalogPageLayout();
  for (size_t I = 0; I < kViewerOptions; ++I) F.ViewerOptions.push_back(E.GetViewerOption(ViewerOptionNumber(I)));
  F.CustomKeys = GatherCustomKeys(E);
  return F;
}

// Fills every page from F, then records what the editable widgets show. Each list in F is read by
// position, and shorter lists are tolerated: a missing entry leaves a field empty or a box
// unchecked.
void TFormProperties::LoadDocument(const TPropertiesFacts& F) {
  // Description
  const auto Info = [&F](TInfoField Field) {
    for (size_t I = 0; I < std::size(kInfoFields) && I < F.Info.size(); ++I)
      if (kInfoFields[I] == Field) return Q(F.Info[I]);
    return QString();
  };
  EditTitle->setText(Info(TInfoField::Title));
  EditAuthor->setText(Info(TInfoField::Author));
  EditSubject->setText(Info(TInfoField::Subject));
  MemoKeywords->setPlainText(Info(TInfoField::Keywords));
  LabelModified->setText(Info(TInfoField::Modified));
  LabelCreated->setText(Info(TInfoField::Created));
  LabelProducer->setText(Info(TInfoField::Producer));
  LabelCreator->setText(Info(TInfoField::Creator));
  LabelPDFVersion->setText(Info(TInfoField::PdfVersion));
  LabelNumberOfPages->setText(QString::number(F.Pages));
  LabelFastWebView->setText(F.FastWebView ? QStringLiteral("Yes") : QStringLiteral("No"));

  // Security, in the order of kSecurityLines
  QLabel* const kLabels[] = {LabelPrinting,   LabelChanging,   LabelAssembly, LabelCopying, LabelAccessibility,
                             LabelExtraction, LabelCommenting, LabelFilling,  LabelSigning, LabelEncryptionLevel};
  for (size_t I = 0; I < std::size(kLabels) && I < F.Security.size(); ++I)
    kLabels[I]->setText(QString::fromStdString(F.Security[I]));
  LabelPermissionsDisagree->setVisible(F.PermissionsDisagree);

  // Fonts
  const QIcon FontIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& [Name, Type] : F.Fonts) {
    auto* Row = new QTreeWidgetItem(ListFonts);
    Row->setText(0, Q(Name));
    Row->setText(1, QString::fromStdString(Type));
    Row->setIcon(0, FontIcon);
  }

  // Initial view
  const QString Magnification = QString::fromStdString(MagnificationText(F.DestinationKind, F.DestinationZoom));
  const int MagnificationItem = ComboMagnification->findText(Magnification, Qt::MatchExactly);
  if (MagnificationItem >= 0)
    ComboMagnification->setCurrentIndex(MagnificationItem);
  else
    ComboMagnification->setCurrentText(Magnification);
  ComboNavigation->setCurrentIndex(PageModeToNavigationItem(F.PageMode));
  ComboLayout->setCurrentIndex(PageLayoutToItem(F.PageLayout));
  // With no destination page (0 or below) the field shows "1". The snapshot takes this shown
  // value, so leaving the field untouched writes no open action.
  EditOpenToPage->setText(F.DestinationPage > 0 ? QString::number(F.DestinationPage) : QStringLiteral("1"));
  LabelPageCount->setText(QStringLiteral("of %1").arg(F.Pages));
  for (size_t I = 0; I < CheckViewerOptions.size(); ++I)
    CheckViewerOptions[I]->setChecked(I < F.ViewerOptions.size() && F.ViewerOptions[I] != 0);

  ShowCustomKeys(F.CustomKeys);

  // The snapshot comes from the widgets after filling, not from F, so OK compares what the user
  // saw with what is there now. Custom keys are not in it, because they are written at once.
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

// Rebuilds the list from Keys and drops any selection. It runs at load and after each Add or
// Delete, with the list re-read from the engine.
void TFormProperties::ShowCustomKeys(const std::vector<std::pair<std::u16string, std::u16string>>& Keys) {
  ListCustom->clear();
  for (const auto& [Name, Value] : Keys) {
    auto* Row = new QTreeWidgetItem(ListCustom);
    Row->setText(0, Q(Name));
    Row->setText(1, Q(Value));
  }
}

// Collects one change per setting that differs from loaded_, then sends them all in a single
// request through run_, with no Done step, and accepts without waiting for a reply. Nothing is
// sent when nothing changed, and fonts and custom keys play no part here.
void TFormProperties::ButtonOKClick() {
  // What the user changed, written by the engine's thread (in order with every other request).
  std::vector<std::function<void(TOrvelPDF&)>> Changes;
  // Description: only the fields the user edited.
  const auto SetInfo = [&Changes](TInfoField Field, const QString& Now, const QString& Loaded) {
    // Each change captures the engine field number and the new text by value, so it depends on no
    // widget when it runs.
    if (Now != Loaded)
      Changes.push_back([N = InfoFieldNumber(Field), V = U(Now)](TOrvelPDF& E) { E.SetInfoField(N, V); });
  };
  SetInfo(TInfoField::Author, EditAuthor->text(), loaded_.Author);
  SetInfo(TInfoField::Title, EditTitle->text(), loaded_.Title);
  SetInfo(TInfoField::Subject, EditSubject->text(), loaded_.Subject);
  SetInfo(TInfoField::Keywords, MemoKeywords->toPlainText(), loaded_.Keywords);

  // Navigation tab
  if (ComboNavigation->currentIndex() != loaded_.Navigation) {
    // A changed index that maps to a negative mode writes nothing.
    const int32_t Mode = NavigationItemToPageMode(ComboNavigation->currentIndex());
    if (Mode >= 0) Changes.push_back([Mode](TOrvelPDF& E) { E.SetCatalogPageMode(Mode); });
  }

  // Open action: when the magnification or the page was changed.
  if (ComboMagnification->currentText() != loaded_.Magnification || EditOpenToPage->text() != loaded_.OpenToPage) {
    // Text that is not a number becomes page 0. Changing only the page still rewrites the whole
    // open action, with the magnification as it is currently shown.
    const int32_t Page = ParseInteger(EditOpenToPage->text().toStdString()).value_or(0);
    // A magnification that ParseMagnification cannot read writes no open action at all, even when
    // the page changed.
    if (const auto Request = ParseMagnification(ComboMagnification->currentText().toStdString())) {
      Changes.push_back([Page, Request = *Request](TOrvelPDF& E) {
        // The view starts at the top left corner of the page.
        const double Top = OpenActionStartsAtTop(Request.Type) ? PageHeight(E, Page) : 0.0;
        // PageHeight runs inside the request, so the top is taken from the page's height at the
        // time of writing. The zoom is passed only for an XYZ destination, and the remaining
        // arguments are 0.
        E.SetOpenAction(Page, Request.Type == DestXYZ ? Request.Zoom : 0, Request.Type, 0, Top, 0, 0);
      });
    }
  }

  // Page layout and viewer preferences
  if (ComboLayout->currentIndex() != loaded_.Layout) {
    // As with navigation, a negative layout is not written.
    const int32_t Layout = ItemToPageLayout(ComboLayout->currentIndex());
    if (Layout >= 0) Changes.push_back([Layout](TOrvelPDF& E) { E.SetCatalogPageLayout(Layout); });
  }
  for (size_t I = 0; I < CheckViewerOptions.size(); ++I) {
    const bool Checked = CheckViewerOptions[I]->isChecked();
    // A box is written when its state differs from the snapshot, or when the snapshot has no entry
    // for it.
    if (I >= loaded_.Options.size() || Checked != loaded_.Options[I])
      Changes.push_back([N = ViewerOptionNumber(I), Checked](TOrvelPDF& E) { E.SetViewerOption(N, Checked ? 1 : 0); });
  }
  if (!Changes.empty())
    run_([Changes = std::move(Changes)](TOrvelPDF& E) {
      for (const auto& Change : Changes) Change(E);
    }, {});
  // With the engine-reference constructor, the changes are already applied at this point, because
  // that run function works synchronously.
  accept();
}

// Runs Change and then re-reads all the custom keys in the same engine request, and Done redraws
// the list from that result. Keys is shared by the two steps. Self becomes null if the dialog is
// destroyed before Done, and Done then does nothing. These writes happen at once, and Cancel does
// not take them back.
void TFormProperties::ChangeCustomKeys(std::function<void(TOrvelPDF& Engine)> Change) {
  auto Keys = std::make_shared<std::vector<std::pair<std::u16string, std::u16string>>>();
  QPointer<TFormProperties> Self(this);
  run_([Change = std::move(Change), Keys](TOrvelPDF& E) {
    Change(E);
    *Keys = GatherCustomKeys(E);
  }, [Self, Keys] {
    if (Self) Self->ShowCustomKeys(*Keys);
  });
}

void TFormProperties::ButtonAddClick() {
  // The name and value are copied when Add is clicked; empty texts are passed on unchanged.
  ChangeCustomKeys([Name = U(EditCustomName->text()), Value = U(EditCustomValue->text())](TOrvelPDF& E) {
    E.SetCustomInfoValue(Name, Value);
  });
}

void TFormProperties::ButtonDeleteClick() {
  // Deletes by the name in the first column of the selected row; with no current row nothing is
  // sent.
  QTreeWidgetItem* Row = ListCustom->currentItem();
  if (Row == nullptr) return;
  ChangeCustomKeys([Name = U(Row->text(0))](TOrvelPDF& E) { E.DeleteCustomInfoValue(Name); });
}

// Runs on every close, by OK, Cancel or otherwise, and empties the font list before the base class
// sets the result and hides the dialog.
void TFormProperties::done(int Result) {
  ListFonts->clear();
  QDialog::done(Result);
}
