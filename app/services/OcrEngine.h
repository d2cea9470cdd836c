#pragma once
// Optical character recognition: an engine created for one language, prepared, then asked for
// the text of a region of an image. The factory is a seam so tests can make creation fail.
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// What a recognition is watched by: the flag that stops it (raised on any thread; nothing when
// empty) and where the share done is told (0 .. 100 per cent, on the recognising thread; may be
// empty).
struct TOcrWatch {
  const std::atomic<bool>* Cancel = nullptr;
  std::function<void(int Percent)> Progress;
};

class IOcrEngine {
 public:
  virtual ~IOcrEngine() = default;
  // The two preparation calls made before recognising (page layout analysis, colour handling).
  virtual bool PrepareOcr() = 0;
  // The UTF-8 text of Region of Image (the whole image when Region is empty); nothing on failure
  // or once Watch's flag was raised (the recognition stops soon after, between two lines of text;
  // the page's layout analysis before them runs to its end).
  virtual std::optional<QString> Recognize(const QImage& Image, const QRect& Region, const TOcrWatch& Watch) = 0;
};

class IOcrFactory {
 public:
  virtual ~IOcrFactory() = default;
  // An engine for a language code such as ":ENG"; nullptr when the engine or the language's data
  // is not available.
  virtual std::unique_ptr<IOcrEngine> Create(const QString& Language) = 0;
};

// Sets the C library's number locale to "C" for the whole process: the OCR library reads its data
// with the C library's number parsing. Called once at start, after the window toolkit set the
// locale and before any other thread runs.
void SetOcrLocale();

// Tesseract 5 with the language data of its default folder (TESSDATA_PREFIX overrides it).
class TesseractOcrFactory : public IOcrFactory {
 public:
  std::unique_ptr<IOcrEngine> Create(const QString& Language) override;
};
