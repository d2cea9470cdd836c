#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <clocale>
#include <memory>

#include "app/services/OcrEngine.h"

namespace {

class TesseractOcr : public IOcrEngine {
 public:
  // Needs the number locale of SetOcrLocale (set once at start: setlocale is not safe beside
  // running threads, and engines are created on job threads).
  bool Init(const std::string& Lang) { return api_.Init(nullptr, Lang.c_str(), tesseract::OEM_DEFAULT) == 0; }
  ~TesseractOcr() override { api_.End(); }

  bool PrepareOcr() override {
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    return api_.SetVariable("tessedit_do_invert", "0");
  }

  std::optional<QString> Recognize(const QImage& Image, const QRect& Region, const TOcrWatch& Watch) override {
    if (Image.isNull() || (Watch.Cancel && Watch.Cancel->load())) return std::nullopt;
    QImage grey = Image.convertToFormat(QImage::Format_Grayscale8);
    api_.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
    int dpi = Image.dotsPerMeterX() > 0 ? qRound(Image.dotsPerMeterX() * 0.0254) : 300;
    if (dpi < 20 || dpi > 4800) dpi = 300;
    api_.SetSourceResolution(dpi);
    QRect r = Region.isEmpty() ? grey.rect() : Region.intersected(grey.rect());
    if (r.isEmpty()) {
      api_.Clear();
      return QString();
    }
    api_.SetRectangle(r.x(), r.y(), r.width(), r.height());
    // The recognition asks the monitor between lines whether to stop, and tells it each time the
    // share done grows.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* W, int) {
      const auto* flag = static_cast<const TOcrWatch*>(W)->Cancel;
      return flag != nullptr && flag->load();
    };
    monitor.cancel_this = const_cast<TOcrWatch*>(&Watch);
    monitor.progress_callback2 = [](tesseract::ETEXT_DESC* M, int, int, int, int) {
      const auto* w = static_cast<const TOcrWatch*>(M->cancel_this);
      if (w->Progress) w->Progress(M->progress);
      return true;
    };
    const bool read = api_.Recognize(&monitor) == 0;
    if (!read || (Watch.Cancel && Watch.Cancel->load())) {
      api_.Clear();
      return std::nullopt;
    }
    std::unique_ptr<char[]> text(api_.GetUTF8Text());
    api_.Clear();
    if (!text) return std::nullopt;
    return QString::fromUtf8(text.get());
  }

 private:
  tesseract::TessBaseAPI api_;
};

}  // namespace

void SetOcrLocale() { std::setlocale(LC_NUMERIC, "C"); }

std::unique_ptr<IOcrEngine> TesseractOcrFactory::Create(const QString& Language) {
  // ":ENG" names English; the library's name is the lower-case code without the colon.
  QString code = Language;
  if (code.startsWith(QLatin1Char(':'))) code.remove(0, 1);
  code = code.toLower();
  if (code.isEmpty()) return nullptr;
  auto engine = std::make_unique<TesseractOcr>();
  if (!engine->Init(code.toStdString())) return nullptr;
  return engine;
}
