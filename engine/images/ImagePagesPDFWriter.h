#pragma once
// The image-pages PDF writer: a list of page images (scanned or imported) written as a PDF file,
// one page per image, each image scaled to fit its paper and aligned to the top left corner.
// It has its own small object model (TIEPDFObject and its kinds), writes the file in one pass
// with a classic cross-reference table, and compresses each image with run-length, CCITT
// Group 3 or Group 4, JPEG or LZW coding.
//
// Object numbers: 1 Catalog, 2 the shared Resources, then image, content and page for each page,
// then Pages and Info.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

// ---- object model ------------------------------------------------------------------------------

class TIEPDFObject {
 public:
  virtual ~TIEPDFObject() = default;
  virtual void WriteTo(std::string& Out) const = 0;

  int32_t ObjectNumber = 0;  // 1-based position in the document's object list; 0 when not listed
  int64_t Offset = 0;        // set when written
};

class TIEPDFRefObject : public TIEPDFObject {
 public:
  explicit TIEPDFRefObject(int32_t Number, int32_t Generation = 0) : number_(Number), generation_(Generation) {}
  void WriteTo(std::string& Out) const override;

 private:
  int32_t number_, generation_;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool Value) : value_(Value) {}
  void WriteTo(std::string& Out) const override;

 private:
  bool value_;
};

// A whole number as an integer ("12000000"), any other as a plain decimal ("0.25"): PDF has no
// exponent form.
class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double Value) : value_(Value) {}
  void WriteTo(std::string& Out) const override;
  void SetValue(double Value) { value_ = Value; }

 private:
  double value_;
};

// A literal string of bytes, with \b \t \n \f \r \( \) \\ escaped.
class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string Bytes) : bytes_(std::move(Bytes)) {}
  void WriteTo(std::string& Out) const override;

 private:
  std::string bytes_;
};

// "/" and the name; bytes below 33 or above 126 as "#" and two upper-case hexadecimal digits.
class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string Name) : name_(std::move(Name)) {}
  void WriteTo(std::string& Out) const override;

 private:
  std::string name_;
};

// "[" + each element followed by one blank + "]".
class TIEPDFArrayObject : public TIEPDFObject {
 public:
  void WriteTo(std::string& Out) const override;
  void Add(std::shared_ptr<TIEPDFObject> Item) { items_.push_back(std::move(Item)); }
  size_t Count() const { return items_.size(); }

 private:
  std::vector<std::shared_ptr<TIEPDFObject>> items_;
};

// "<< " + for each entry "/" key " " value line feed + ">>"; keys keep their order, and setting
// an existing key replaces its value in place.
class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  void WriteTo(std::string& Out) const override;
  void Set(const std::string& Key, std::shared_ptr<TIEPDFObject> Value);
  TIEPDFObject* Get(const std::string& Key) const;

 private:
  std::vector<std::pair<std::string, std::shared_ptr<TIEPDFObject>>> entries_;
};

// A dictionary (holding Length) and data, kept in memory or moved to a temporary file.
class TIEPDFStreamObject : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  ~TIEPDFStreamObject() override;
  TIEPDFStreamObject(const TIEPDFStreamObject&) = delete;
  TIEPDFStreamObject& operator=(const TIEPDFStreamObject&) = delete;

  void WriteTo(std::string& Out) const override;
  TIEPDFDictionaryObject& Dictionary() { return dictionary_; }
  void SetData(std::string Data);
  int64_t DataLength() const { return length_; }
  // Moves the data to a private temporary file (removed when the object goes). Raises
  // plat::EStreamError when the file cannot be made or written.
  void Spill();

 private:
  TIEPDFDictionaryObject dictionary_;
  std::string data_;
  std::FILE* spill_ = nullptr;
  int64_t length_ = 0;
};

// ---- pages and the writer ----------------------------------------------------------------------

// Compression codes.
constexpr uint8_t IECompressionNone = 0;
constexpr uint8_t IECompressionPackBits = 1;
constexpr uint8_t IECompressionG4 = 2;
constexpr uint8_t IECompressionG3 = 3;
constexpr uint8_t IECompressionJPEG = 4;
constexpr uint8_t IECompressionLZW = 5;

struct TIEPageParams {
  int32_t PaperWidth = 595;   // points
  int32_t PaperHeight = 842;
  uint8_t Compression = IECompressionG4;
  // Information texts (UTF-8); written as PDF text strings.
  std::string Title, Author, Subject, Keywords, Creator, Producer;
  int32_t JPEGQuality = 80;
  int32_t JPEGColorSpace = 0;  // 1: grey
  // For an image that is neither 1-bit nor 24-bit: 1 and 1 make it a bilevel page, 8 and 1 a grey
  // page (8-bit DeviceGray samples), anything else a colour page.
  int32_t BitsPerSample = 8;
  int32_t SamplesPerPixel = 3;
};

// Page kinds: a bilevel page is coded as the compression table's bilevel column; a grey page as
// its colour column with one grey sample per pixel (DeviceGray; JPEG in grey).
struct TIEPage {
  plat::Bitmap Image;
  TIEPageParams Params;
  // The JPEG file the image was decoded from, or null. Under compression 4 a baseline or
  // progressive JPEG of 8-bit grey or three-component colour samples, of the image's size, is
  // stored as it is (no second coding and loss); any other is coded from the image.
  std::shared_ptr<const std::string> SourceJPEG;
};

class TImageEnMIO {
 public:
  // The attached page list (not owned); none or an empty list writes an empty file.
  std::vector<TIEPage>* AttachedList = nullptr;
  // Progress in percent after each page; setting Abort stops after that page.
  std::function<void(int32_t Percent, bool& Abort)> OnProgress;

  // Writes the file (UTF-8 path) in place of any file of that name: the old file stays untouched
  // when writing fails. Raises plat::EStreamError (file system) or a coder's error.
  void WritePDFFile(const std::string& FileName);

  // Builds the file's bytes into Target (what WritePDFFile writes).
  void WritePDFStream(plat::TStream& Target);

  // The moment written as CreationDate; 0 takes the clock (tests set it).
  int64_t CreationMoment = 0;
};
