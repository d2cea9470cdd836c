/*
 * Converts between PageBitmap (bilevel, grey, or colour rows stored in blue-green-red order) and
 * QImage, and loads image files as pages. LoadImagePages sends files recognised by their leading
 * bytes to the JPEG 2000 decoder, and every other file through QImageReader frame by frame,
 * passing each frame to PageFromImage. Both paths check the bitmap budget before a page is built.
 * Any std::exception is caught and turned into an Error text that begins with the file name, while
 * the pages already read are kept.
 */
#include "app/services/PageImages.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/images/Jpeg2000Bitmap.h"

QImage PageToImage(const PageBitmap& Page) {
  if (Page.Empty()) return {};
  const int w = Page.Width(), h = Page.Height();
  if (Page.Bilevel()) {
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // n is the number of packed bytes per row (a width of 10 gives 2). Only those bytes are
    // copied, not QImage's padded line, and the table makes a set bit black.
    const size_t n = size_t((w + 7) / 8);
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), Page.Row(y), n);
    return img;
  }
  if (Page.Grey()) {
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), Page.Row(y), size_t(w));
    return img;
  }
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Page.Row(y);
    uchar* d = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      // The first and third bytes are swapped: the page stores blue, green, red, while RGB888
      // wants red, green, blue.
      d[x * 3] = s[x * 3 + 2];
      d[x * 3 + 1] = s[x * 3 + 1];
      d[x * 3 + 2] = s[x * 3];
    }
  }
  return img;
}

namespace {

// A grey level below 128 counts as dark; (100, 100, 100) is dark.
bool Dark(QRgb c) { return qGray(c) < 128; }

}  // namespace

PageBitmap PageFromImage(const QImage& Image) {
  if (Image.isNull()) return {};
  const int w = Image.width(), h = Image.height();
  // The budget is tested before any conversion below allocates a copy.
  if (!PageBitmap::FitsBudget(w, h))
    throw EPageBitmapBudget("The image of " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels is larger than the bitmap budget.");
  // A mono image with no colour table falls through to the colour path. Converting MonoLSB to Mono
  // gives most-significant-bit-first rows, which the padding mask below relies on.
  if ((Image.format() == QImage::Format_Mono || Image.format() == QImage::Format_MonoLSB) && Image.colorCount() >= 1) {
    const QImage mono = Image.convertToFormat(QImage::Format_Mono);
    const QVector<QRgb> table = mono.colorTable();
    // With the table {black, white}, black0 is true and black1 false, so v = ~s and each index-0
    // bit becomes a set, black bit. If both entries are dark, every pixel is black; if neither is,
    // every pixel is white.
    const bool black0 = table.size() > 0 && Dark(table[0]);
    const bool black1 = table.size() > 1 && Dark(table[1]);
    PageBitmap page(w, h, true);
    const size_t n = size_t((w + 7) / 8);
    for (int y = 0; y < h; ++y) {
      const uchar* s = mono.constScanLine(y);
      uint8_t* d = page.Row(y);
      for (size_t i = 0; i < n; ++i) {
        // Index 1 bits as they are when index 1 is black; inverted when index 0 is black.
        uint8_t v = black1 ? s[i] : 0;
        if (black0) v |= uint8_t(~s[i]);
        d[i] = v;
      }
      // This clears the padding bits past the width. For a width of 10, w % 8 = 2 and 0xFF00 >> 2
      // = 0x3FC0, whose low byte 0xC0 keeps the first two bits.
      if (w % 8) d[n - 1] &= uint8_t(0xFF00 >> (w % 8));
    }
    return page;
  }
  if (Image.format() == QImage::Format_Grayscale8 || Image.format() == QImage::Format_Grayscale16) {
    // A Grayscale16 image is reduced to 8 bits per pixel here.
    const QImage grey = Image.convertToFormat(QImage::Format_Grayscale8);
    PageBitmap page(w, h, PageKind::Grey);
    for (int y = 0; y < h; ++y) std::memcpy(page.Row(y), grey.constScanLine(y), size_t(w));
    return page;
  }
  QImage rgb;
  // An image with alpha is painted over white rather than converted, so its transparent pixels
  // come out white instead of the colour stored under them.
  if (Image.hasAlphaChannel()) {
    rgb = QImage(w, h, QImage::Format_RGB888);
    rgb.fill(Qt::white);
    QPainter painter(&rgb);
    painter.drawImage(0, 0, Image);
  } else {
    rgb = Image.convertToFormat(QImage::Format_RGB888);
  }
  PageBitmap page(w, h, false);
  for (int y = 0; y < h; ++y) {
    const uchar* s = rgb.constScanLine(y);
    uint8_t* d = page.Row(y);
    for (int x = 0; x < w; ++x) {
      // The same byte swap as in PageToImage, this time into the page's blue-green-red order.
      d[x * 3] = s[x * 3 + 2];
      d[x * 3 + 1] = s[x * 3 + 1];
      d[x * 3 + 2] = s[x * 3];
    }
  }
  return page;
}

QString ImageFileFilter() {
  QStringList patterns;
  // One pattern per format Qt can read, plus the JPEG 2000 extensions handled by the engine's own
  // loader; removeDuplicates drops any that Qt already lists.
  for (const QByteArray& f : QImageReader::supportedImageFormats()) patterns << "*." + QString::fromLatin1(f);
  patterns << "*.jp2" << "*.j2k" << "*.jpc" << "*.jpx";
  patterns.removeDuplicates();
  return "Image Files (" + patterns.join(' ') + ");;All Files (*)";
}

namespace {

bool IsJpeg2000(const QString& FileName) {
  QFile f(FileName);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(12);
  static const char jp2[] = "\x00\x00\x00\x0cjP  \r\n\x87\n";
  // Either the first four bytes match the short marker or the first twelve equal the fixed box
  // exactly; a file shorter than 12 bytes fails the second test. A file that cannot be opened
  // counts as no match and is reported by QImageReader instead.
  return head.startsWith(QByteArray::fromRawData("\xff\x4f\xff\x51", 4)) || head == QByteArray(jp2, 12);
}

}  // namespace

std::vector<PageBitmap> LoadImagePages(const QString& FileName, QString& Error) {
  std::vector<PageBitmap> pages;
  Error.clear();
  try {
    if (IsJpeg2000(FileName)) {
      QFile f(FileName);
      if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
      const QByteArray bytes = f.readAll();
      plat::TMemoryStream stream;
      stream.WriteBuffer(bytes.constData(), bytes.size());
      // The position is reset to 0 after the write, so the decoder reads from the start of the
      // data.
      stream.SetPosition(0);
      TJpeg2000Bitmap bmp;
      bmp.LoadFromStream(stream);
      // Checked after decoding but before the 24-bit conversion and before the page is allocated.
      if (!PageBitmap::FitsBudget(bmp.Width(), bmp.Height()))
        throw EPageBitmapBudget("The image is larger than the bitmap budget.");
      // At 24 bits per pixel each scan line is Width x 3 bytes, which is the length copied into
      // each colour page row.
      bmp.SetPixelFormat(plat::pf24bit);
      PageBitmap page(bmp.Width(), bmp.Height(), false);
      for (int y = 0; y < bmp.Height(); ++y) std::memcpy(page.Row(y), bmp.ScanLine(y), size_t(bmp.Width()) * 3);
      pages.push_back(std::move(page));
      return pages;
    }
    QImageReader reader(FileName);
    // setAutoTransform applies the file's orientation tag, so turned JPEGs come out upright.
    reader.setAutoTransform(true);
    // Qt's own limit (256 MB by default) would refuse pictures the bitmap budget allows: the
    // budget decides (4 bytes per pixel while decoding).
    reader.setAllocationLimit(int(std::min<int64_t>((plat::Bitmap::PixelBudget() * 4 >> 20) + 1, INT32_MAX)));
    // canRead is false for an unknown format or an unreadable file; its message is thrown and
    // caught below.
    if (!reader.canRead()) throw std::runtime_error(reader.errorString().toStdString());
    const bool jpeg = reader.format() == "jpeg";  // (the reader forgets its format once it has read)
    // Every frame: by number where the format can jump (TIFF pages; this keeps formats that
    // re-read their header at each frame apart from where the previous frame left the file), else
    // by reading on (animations such as GIF give their next frame on the next read).
    const int count = reader.imageCount();
    for (int i = 0;; ++i) {
      if (i > 0) {
        // A positive count means the format knows how many frames it has, so reading stops there.
        // With a count of 0 or -1, reading goes on until a jump or a read fails.
        if (count > 0 && i >= count) break;
        if (!reader.jumpToImage(i) && !reader.jumpToNextImage() && !(reader.supportsAnimation() && reader.canRead()))
          break;
      }
      const QSize size = reader.size();
      // An invalid size means the handler cannot tell the size before decoding; in that case
      // PageFromImage checks the budget after the read.
      if (size.isValid() && !PageBitmap::FitsBudget(size.width(), size.height()))
        throw EPageBitmapBudget("The image of " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                                " pixels is larger than the bitmap budget.");
      const QImage img = reader.read();
      if (img.isNull()) {
        // A failed read on the first frame is an error; on a later frame it just means there are
        // no more frames.
        if (i == 0) throw std::runtime_error(reader.errorString().toStdString());
        break;
      }
      pages.push_back(PageFromImage(img));
      // A JPEG page as stored in the file keeps the file's bytes: the writer can store them as
      // they are instead of coding the decoded pixels again (with a second loss).
      if (i == 0 && jpeg && reader.transformation() == QImageIOHandler::TransformationNone) {
        QFile f(FileName);
        if (f.open(QIODevice::ReadOnly)) {
          const QByteArray bytes = f.readAll();
          pages.back().SetSourceJPEG(std::make_shared<const std::string>(bytes.constData(), size_t(bytes.size())));
        }
      }
    }
  } catch (const std::exception& e) {
    // The error reads "name.ext: message". The pages pushed before the failure are still returned.
    Error = QFileInfo(FileName).fileName() + ": " + QString::fromStdString(e.what());
  }
  return pages;
}
