/*
 * Builds the About dialog in code: a picture on the left, then the name, the notice, two
 * underlined labels that act as links, and an OK button. The constructor creates and lays out
 * every label before FormCreate fills them from TInfo. Labels have no click signal, so the dialog
 * installs itself as an event filter on the two links. A left-button release on either link is
 * routed to its click method, which passes the text to IShell::OpenWithShell.
 */
#include "app/ui/FormAbout.h"

#include <QDate>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/Shell.h"

namespace {

// The notice: the year, then the company.
constexpr const char* kNotice = "Copyright \u00a9 %1 %2. All rights reserved.";

QLabel* NewLink(QWidget* Parent, const char* Name) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  // Plain text, so the texts from the settings are shown literally and never as markup.
  Label->setTextFormat(Qt::PlainText);
  Label->setCursor(Qt::PointingHandCursor);
  QFont F = Label->font();
  F.setUnderline(true);
  Label->setFont(F);
  QPalette P = Label->palette();
  P.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));  // navy
  Label->setPalette(P);
  return Label;
}

}  // namespace

TFormAbout::TFormAbout(const TInfo& Info, IShell& Shell, QWidget* Parent) : QDialog(Parent), shell_(Shell) {
  setObjectName(QStringLiteral("FormAbout"));
  setModal(true);

  ImageLeft = new QLabel(this);
  ImageLeft->setObjectName(QStringLiteral("ImageLeft"));
  ImageLeft->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  labAppName = new QLabel(this);
  labAppName->setObjectName(QStringLiteral("labAppName"));
  labAppName->setTextFormat(Qt::PlainText);
  QFont Bold = labAppName->font();
  Bold.setBold(true);
  // A 9-point font becomes 11.7 points.
  Bold.setPointSizeF(Bold.pointSizeF() * 1.3);
  labAppName->setFont(Bold);
  labNotice = new QLabel(this);
  labNotice->setObjectName(QStringLiteral("labNotice"));
  labNotice->setTextFormat(Qt::PlainText);
  labNotice->setWordWrap(true);
  labHomePage = NewLink(this, "labHomePage");
  labSupportMail = NewLink(this, "labSupportMail");
  // Needed for eventFilter below to see the links' mouse events.
  labHomePage->installEventFilter(this);
  labSupportMail->installEventFilter(this);

  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  // The default button, so Enter closes the dialog.
  ButtonOK->setDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* Text = new QVBoxLayout;
  Text->addWidget(labAppName);
  Text->addSpacing(8);
  Text->addWidget(labNotice);
  Text->addSpacing(12);
  Text->addWidget(labHomePage);
  Text->addWidget(labSupportMail);
  Text->addStretch(1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonOK);
  Text->addLayout(Buttons);

  auto* Main = new QHBoxLayout(this);
  Main->addWidget(ImageLeft);
  Main->addLayout(Text, 1);

  FormCreate(Info);
}

void TFormAbout::FormCreate(const TInfo& Info) {
  setWindowTitle(QStringLiteral("About ") + Info.Title);
  labAppName->setText(Info.Title + QLatin1Char(' ') + Info.Version);
  // %1 gets the current year when the dialog opens, and %2 gets the company.
  labNotice->setText(QString::fromUtf8(kNotice).arg(QDate::currentDate().year()).arg(Info.Company));
  // A missing or unreadable picture leaves the panel empty.
  QImageReader Reader(QDir(Info.ExeFolder).filePath(QStringLiteral("leftlogo.bmp")));
  // read gives a null image when the file is missing or cannot be decoded.
  const QImage Logo = Reader.read();
  if (!Logo.isNull()) {
    ImageLeft->setPixmap(QPixmap::fromImage(Logo));
  } else {
    // A zero width as well as hiding, so the text column takes all the room.
    ImageLeft->setFixedWidth(0);
    ImageLeft->hide();
  }
  labHomePage->setText(Info.Homepage);
  labSupportMail->setText(Info.SupportEMail);
  setMinimumWidth(420);
}

void TFormAbout::labHomePageClick() {
  if (!labHomePage->text().isEmpty()) shell_.OpenWithShell(labHomePage->text());
}

void TFormAbout::labSupportMailClick() {
  // The prefix makes the desktop treat the address as a mail link; the result of the open is not
  // checked.
  if (!labSupportMail->text().isEmpty()) shell_.OpenWithShell(QStringLiteral("mailto:") + labSupportMail->text());
}

bool TFormAbout::eventFilter(QObject* Watched, QEvent* Event) {
  // Only the left button's release counts as a click; presses and other buttons pass through.
  if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    if (Watched == labHomePage) {
      labHomePageClick();
      // Consumed, so the label does not handle the click as well.
      return true;
    }
    if (Watched == labSupportMail) {
      labSupportMailClick();
      return true;
    }
  }
  // Every other event, and every other watched object, keeps the dialog's default handling.
  return QDialog::eventFilter(Watched, Event);
}
