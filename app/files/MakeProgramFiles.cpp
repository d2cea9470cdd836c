// Writes the files the program reads beside its executable: the settings file "iecore.dll" (every
// tab shown, the project's own neutral title), the window icon "icon.ico", the scan placeholder
// "scantopdf.jpg" and the About box's "leftlogo.bmp". Run by the build:
//   MakeProgramFiles <output folder>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/Settings.h"

namespace {

// Succeeds only when the file opens and every encoded byte is written; a short write counts as
// failure.
bool WriteSettings(const QString& Path) {
  const std::vector<std::string> lines = {
      "[SYSTEM]",        "APPName=Orvel PDF Toolbox", "PDFPreview=True", "PDFtoImage=True", "PDFtoTXT=True",
      "PDFMerge=True",   "PDFSplit=True",             "ScantoPDF=True",  "OCR=True",        "Tools=True",
      "HelpLink=",       "Company=The Orvel project", "Version=1.0",     "TourLink=",       "Homepage=",
      "Color=0",         "SupportEMail=",             "ActiveIndex=0"};
  std::string bytes = EncodeSettingsText(lines);
  QFile f(Path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                                             static_cast<qint64>(bytes.size());
}

// A page with a folded corner and three text lines, in blue.
void DrawPageSymbol(QPainter& P, const QRectF& R) {
  // The same fold sets both the page outline's cut corner and the shaded triangle, so the two meet
  // exactly.
  qreal fold = R.width() * 0.3;
  QPainterPath page;
  page.moveTo(R.left(), R.top());
  page.lineTo(R.right() - fold, R.top());
  page.lineTo(R.right(), R.top() + fold);
  page.lineTo(R.right(), R.bottom());
  page.lineTo(R.left(), R.bottom());
  page.closeSubpath();
  // The pen widths follow the symbol's width: the 22-wide icon gets 1.375-pixel outlines and the
  // 120-wide placeholder gets 7.5-pixel ones.
  P.setPen(QPen(QColor(21, 66, 139), R.width() / 16));
  P.setBrush(Qt::white);
  P.drawPath(page);
  P.setBrush(QColor(165, 192, 224));
  P.drawPolygon(QPolygonF({QPointF(R.right() - fold, R.top()), QPointF(R.right() - fold, R.top() + fold),
                           QPointF(R.right(), R.top() + fold)}));
  P.setPen(QPen(QColor(192, 32, 32), R.width() / 12));
  for (int i = 0; i < 3; ++i) {
    // The three lines lie at 50, 64 and 78 percent of the height and are inset 18 percent of the
    // width on each side.
    qreal y = R.top() + R.height() * (0.5 + 0.14 * i);
    P.drawLine(QPointF(R.left() + R.width() * 0.18, y), QPointF(R.right() - R.width() * 0.18, y));
  }
}

bool WriteIcon(const QString& Path) {
  QImage icon(32, 32, QImage::Format_ARGB32);
  // The image starts transparent, so everything outside the page symbol stays see-through in the
  // icon.
  icon.fill(Qt::transparent);
  {
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPageSymbol(p, QRectF(5, 2, 22, 28));
  }
  // Returns false when Qt has no ICO writer available.
  return icon.save(Path, "ICO");
}

bool WriteScanPlaceholder(const QString& Path) {
  QImage img(420, 594, QImage::Format_RGB32);
  img.fill(QColor(238, 242, 247));
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPageSymbol(p, QRectF(150, 160, 120, 160));
    QFont f;
    f.setPixelSize(26);
    p.setFont(f);
    p.setPen(QColor(21, 66, 139));
    p.drawText(QRectF(0, 350, 420, 40), Qt::AlignCenter, QStringLiteral("Scan to PDF / JPG to PDF"));
  }
  // Saved as JPEG at quality 90.
  return img.save(Path, "JPEG", 90);
}

bool WriteLeftLogo(const QString& Path) {
  QImage img(120, 260, QImage::Format_RGB32);
  {
    QPainter p(&img);
    // The gradient fills the whole image, so the image needs no fill of its own first.
    QLinearGradient g(0, 0, 0, 260);
    g.setColorAt(0, QColor(21, 66, 139));
    g.setColorAt(1, QColor(112, 160, 216));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPageSymbol(p, QRectF(35, 40, 50, 66));
  }
  return img.save(Path, "BMP");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeProgramFiles <output folder>\n");
    return 2;
  }
  // The offscreen platform lets the program run without a display. It must be set before
  // QGuiApplication is constructed, which QFont and QPainter text need.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  // The && chain stops at the first file that fails, so the files after it are not written.
  bool ok = WriteSettings(dir + "iecore.dll") && WriteIcon(dir + "icon.ico") &&
            WriteScanPlaceholder(dir + "scantopdf.jpg") && WriteLeftLogo(dir + "leftlogo.bmp");
  if (!ok) std::fprintf(stderr, "MakeProgramFiles: cannot write the files into %s\n", argv[1]);
  // Exit code 0 means every file was written, 1 means a write failed, and 2 (above) means wrong
  // usage.
  return ok ? 0 : 1;
}
