#include "engine/images/ImagePagesPDFWriter.h"

#include <jpeglib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "engine/images/ImagePagesCoders.h"
#include "engine/images/PDFJPEGImage.h"
#include "platform/ReplaceFileStream.h"
#include "platform/TiffWriter.h"
#include "platform/TimeZone.h"

// ---- object model ------------------------------------------------------------------------------

void TIEPDFRefObject::WriteTo(std::string& Out) const {
  Out += std::to_string(number_) + " " + std::to_string(generation_) + " R";
}

void TIEPDFBooleanObject::WriteTo(std::string& Out) const { Out += value_ ? "true" : "false"; }

void TIEPDFNumericObject::WriteTo(std::string& Out) const {
  char buf[64];
  const double v = std::isfinite(value_) ? value_ : 0.0;
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  Out.append(buf, r.ptr);
}

void TIEPDFStringObject::WriteTo(std::string& Out) const {
  Out += '(';
  for (char c : bytes_) {
    switch (c) {
      case '\b': Out += "\\b"; break;
      case '\t': Out += "\\t"; break;
      case '\n': Out += "\\n"; break;
      case '\f': Out += "\\f"; break;
      case '\r': Out += "\\r"; break;
      case '(': Out += "\\("; break;
      case ')': Out += "\\)"; break;
      case '\\': Out += "\\\\"; break;
      default: Out += c;
    }
  }
  Out += ')';
}

void TIEPDFNameObject::WriteTo(std::string& Out) const {
  static const char hex[] = "0123456789ABCDEF";
  Out += '/';
  for (char ch : name_) {
    const uint8_t c = uint8_t(ch);
    if (c < 33 || c > 126 || c == '#') {
      Out += '#';
      Out += hex[c >> 4];
      Out += hex[c & 15];
    } else {
      Out += char(c);
    }
  }
}

void TIEPDFArrayObject::WriteTo(std::string& Out) const {
  Out += '[';
  for (const auto& item : items_) {
    item->WriteTo(Out);
    Out += ' ';
  }
  Out += ']';
}

void TIEPDFDictionaryObject::Set(const std::string& Key, std::shared_ptr<TIEPDFObject> Value) {
  for (auto& e : entries_)
    if (e.first == Key) {
      e.second = std::move(Value);
      return;
    }
  entries_.emplace_back(Key, std::move(Value));
}

TIEPDFObject* TIEPDFDictionaryObject::Get(const std::string& Key) const {
  for (const auto& e : entries_)
    if (e.first == Key) return e.second.get();
  return nullptr;
}

void TIEPDFDictionaryObject::WriteTo(std::string& Out) const {
  Out += "<< ";
  for (const auto& e : entries_) {
    Out += '/';
    Out += e.first;
    Out += ' ';
    e.second->WriteTo(Out);
    Out += '\n';
  }
  Out += ">>";
}

TIEPDFStreamObject::TIEPDFStreamObject() {}

TIEPDFStreamObject::~TIEPDFStreamObject() {
  if (spill_) std::fclose(spill_);
}

void TIEPDFStreamObject::SetData(std::string Data) {
  length_ = int64_t(Data.size());
  data_ = std::move(Data);
  if (!dictionary_.Get("Length")) dictionary_.Set("Length", std::make_shared<TIEPDFNumericObject>(0));
}

void TIEPDFStreamObject::Spill() {
  if (spill_ || data_.empty()) return;
  spill_ = std::tmpfile();  // private and removed when closed
  if (!spill_) throw plat::EStreamError("Cannot create a temporary file");
  if (std::fwrite(data_.data(), 1, data_.size(), spill_) != data_.size() || std::fflush(spill_) != 0)
    throw plat::EStreamError("Cannot write a temporary file");
  std::string().swap(data_);
}

void TIEPDFStreamObject::WriteTo(std::string& Out) const {
  if (auto* length = dynamic_cast<TIEPDFNumericObject*>(dictionary_.Get("Length")))
    length->SetValue(double(length_));
  dictionary_.WriteTo(Out);
  Out += "\nstream\n";
  if (spill_) {
    std::rewind(spill_);
    std::string chunk(65536, '\0');
    int64_t left = length_;
    while (left > 0) {
      const size_t n = std::fread(chunk.data(), 1, size_t(std::min<int64_t>(left, int64_t(chunk.size()))), spill_);
      if (n == 0) throw plat::EStreamError("Cannot read a temporary file");
      Out.append(chunk.data(), n);
      left -= int64_t(n);
    }
  } else {
    Out += data_;
  }
  Out += "\nendstream";
}

// ---- page data ---------------------------------------------------------------------------------

namespace {

using TObj = std::shared_ptr<TIEPDFObject>;

TObj Name(const std::string& N) { return std::make_shared<TIEPDFNameObject>(N); }
TObj Num(double V) { return std::make_shared<TIEPDFNumericObject>(V); }
TObj Ref(int32_t N) { return std::make_shared<TIEPDFRefObject>(N); }
TObj Bool(bool V) { return std::make_shared<TIEPDFBooleanObject>(V); }

// Text as PDF text string bytes: ASCII as it is, anything else UTF-16BE with a byte order mark.
std::string TextBytes(const std::string& Utf8) {
  bool ascii = true;
  for (char c : Utf8)
    if (uint8_t(c) >= 0x80) ascii = false;
  if (ascii) return Utf8;
  std::string out = "\xFE\xFF";
  auto put = [&](uint32_t u) {
    out += char(u >> 8);
    out += char(u & 0xFF);
  };
  for (size_t i = 0; i < Utf8.size();) {
    const uint8_t c = uint8_t(Utf8[i]);
    uint32_t cp = 0xFFFD;
    int len = 1;
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6 && i + 1 < Utf8.size()) cp = (c & 0x1F) << 6 | (Utf8[i + 1] & 0x3F), len = 2;
    else if ((c >> 4) == 14 && i + 2 < Utf8.size())
      cp = (c & 0x0F) << 12 | (Utf8[i + 1] & 0x3F) << 6 | (Utf8[i + 2] & 0x3F), len = 3;
    else if ((c >> 3) == 30 && i + 3 < Utf8.size())
      cp = (c & 0x07) << 18 | (Utf8[i + 1] & 0x3F) << 12 | (Utf8[i + 2] & 0x3F) << 6 | (Utf8[i + 3] & 0x3F), len = 4;
    i += size_t(len);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    } else {
      put(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

// Packed bilevel rows, 1 = black (a pixel is black when its colour's luminance is below 128),
// each row padded to 4 bytes.
std::vector<uint8_t> BilevelRows(const plat::Bitmap& Image, int64_t& Stride) {
  const int32_t w = Image.Width(), h = Image.Height();
  Stride = ((int64_t{w} + 7) / 8 + 3) / 4 * 4;
  std::vector<uint8_t> rows(size_t(Stride * h), 0);
  std::vector<bool> blackIndex;
  if (Image.PixelFormat() == plat::pf1bit || Image.PixelFormat() == plat::pf4bit ||
      Image.PixelFormat() == plat::pf8bit)
    for (const plat::TPaletteEntry& e : Image.Palette())
      blackIndex.push_back(0.299 * e.Red + 0.587 * e.Green + 0.114 * e.Blue < 128);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool black;
      if (!blackIndex.empty()) {
        const uint8_t i = Image.GetIndex(x, y);
        black = i < blackIndex.size() && blackIndex[i];
      } else {
        const uint32_t c = Image.GetPixel(x, y);
        black = 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF) < 128;
      }
      if (black) rows[size_t(y * Stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  return rows;
}

std::string RGBSamples(const plat::Bitmap& Image) {
  std::string out;
  out.reserve(size_t(Image.Width()) * size_t(Image.Height()) * 3);
  for (int32_t y = 0; y < Image.Height(); ++y)
    for (int32_t x = 0; x < Image.Width(); ++x) {
      const uint32_t c = Image.GetPixel(x, y);
      out += char(c & 0xFF);
      out += char((c >> 8) & 0xFF);
      out += char((c >> 16) & 0xFF);
    }
  return out;
}

// A greyscale baseline JPEG (libjpeg; a fatal error raises EJPEGError).
struct TJpegFail {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void JpegFatal(j_common_ptr Info) {
  auto* fail = reinterpret_cast<TJpegFail*>(Info->err);
  (*Info->err->format_message)(Info, fail->Message);
  std::longjmp(fail->Jump, 1);
}

std::string GreyJPEG(const plat::Bitmap& Image, int32_t Quality) {
  const int32_t w = Image.Width(), h = Image.Height();
  std::vector<uint8_t> grey(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = Image.GetPixel(x, y);
      grey[size_t(y) * size_t(w) + size_t(x)] =
          uint8_t(std::lround(0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF)));
    }
  jpeg_compress_struct info;
  TJpegFail fail;
  info.err = jpeg_std_error(&fail.Manager);
  fail.Manager.error_exit = JpegFatal;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(fail.Jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw EJPEGError(fail.Message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(w);
  info.image_height = JDIMENSION(h);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(Quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = grey.data() + size_t(info.next_scanline) * size_t(w);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

std::string Decimal(int64_t V) { return std::to_string(std::max<int64_t>(V, 0)); }

}  // namespace

// ---- the writer --------------------------------------------------------------------------------

void TImageEnMIO::WritePDFFile(const std::string& FileName) {
  plat::TReplaceFileStream file;
  if (!file.Open(FileName)) throw plat::EStreamError("Cannot create " + FileName);
  WritePDFStream(file);
  if (!file.Commit()) throw plat::EStreamError("Cannot write " + FileName);
}

void TImageEnMIO::WritePDFStream(plat::TStream& Target) {
  if (!AttachedList || AttachedList->empty()) return;  // an empty file
  std::vector<TObj> objects;
  auto add = [&](TObj o) {
    objects.push_back(o);
    o->ObjectNumber = int32_t(objects.size());
    return o->ObjectNumber;
  };

  // 1 Catalog, 2 the shared Resources.
  auto catalog = std::make_shared<TIEPDFDictionaryObject>();
  catalog->Set("Type", Name("Catalog"));
  add(catalog);
  auto resources = std::make_shared<TIEPDFDictionaryObject>();
  auto procSet = std::make_shared<TIEPDFArrayObject>();
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  resources->Set("ProcSet", procSet);
  auto xobjects = std::make_shared<TIEPDFDictionaryObject>();
  resources->Set("XObject", xobjects);
  const int32_t resourcesNumber = add(resources);

  std::vector<std::shared_ptr<TIEPDFDictionaryObject>> pages;
  const int32_t count = int32_t(AttachedList->size());
  for (int32_t i = 0; i < count; ++i) {
    TIEPage& page = (*AttachedList)[size_t(i)];
    const plat::Bitmap& image = page.Image;
    TIEPageParams& params = page.Params;
    const int32_t iw = std::max(image.Width(), 1), ih = std::max(image.Height(), 1);
    bool bilevel;
    if (image.PixelFormat() == plat::pf1bit) bilevel = true;
    else if (image.PixelFormat() == plat::pf24bit) bilevel = false;
    else bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
    if (bilevel && params.Compression == IECompressionJPEG) params.Compression = IECompressionG3;

    auto stream = std::make_shared<TIEPDFStreamObject>();
    TIEPDFDictionaryObject& d = stream->Dictionary();
    d.Set("Type", Name("XObject"));
    d.Set("Subtype", Name("Image"));
    d.Set("Length", Num(0));
    std::string data;
    std::string colourSpace = bilevel ? "DeviceGray" : "DeviceRGB";
    const uint8_t code = params.Compression;
    if (bilevel) {
      int64_t stride = 0;
      std::vector<uint8_t> rows = BilevelRows(image, stride);
      if (code == IECompressionG4 || code == IECompressionG3) {
        plat::TMemoryStream coded;
        std::vector<uint8_t> reference;
        int32_t waitingBits = 0;
        uint8_t waitingByte = 0;
        const bool abort = false;
        for (int32_t y = 0; y <= image.Height(); ++y) {
          const uint8_t* row = y < image.Height() ? rows.data() + y * stride : nullptr;
          if (code == IECompressionG4) EncodeG4Row(row, image.Width(), coded, 1, abort, reference, waitingBits, waitingByte);
          else EncodeG3Row2D(row, image.Width(), coded, 1, abort, reference, waitingBits, waitingByte);
        }
        data = coded.TakeBytes();
        data.resize((data.size() + 3) / 4 * 4, '\0');
        d.Set("Filter", Name("CCITTFaxDecode"));
        auto parms = std::make_shared<TIEPDFDictionaryObject>();
        parms->Set("K", Num(code == IECompressionG4 ? -1 : 1));
        // The coded black runs are the picture's black pixels; BlackIs1 false makes them the
        // DeviceGray samples 0 (black). (With true they would decode to 1, white, and the page
        // would show its negative.)
        parms->Set("BlackIs1", Bool(false));
        parms->Set("Columns", Num(image.Width()));
        parms->Set("Rows", Num(image.Height()));
        parms->Set("EndOfLine", Bool(false));
        parms->Set("Uncompressed", Bool(true));
        parms->Set("EncodedByteAlign", Bool(false));
        parms->Set("EndOfBlock", Bool(false));
        d.Set("DecodeParms", parms);
      } else {
        // Samples as DeviceGray reads them: a 1 bit is white.
        const int64_t rowBytes = (int64_t{image.Width()} + 7) / 8;
        for (int32_t y = 0; y < image.Height(); ++y)
          for (int64_t b = 0; b < rowBytes; ++b) data += char(~rows[size_t(y * stride + b)]);
        if (code == IECompressionPackBits) {
          data = PackBitsEncode(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
          auto filter = std::make_shared<TIEPDFArrayObject>();
          filter->Add(Name("RunLengthDecode"));
          d.Set("Filter", filter);
        } else if (code == IECompressionLZW) {
          data = plat::EncodeTiffLZW(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
          d.Set("Filter", Name("LZWDecode"));
        }
      }
    } else {
      plat::Bitmap colour;
      const plat::Bitmap* source = &image;
      if (image.PixelFormat() != plat::pf24bit) {
        colour.Assign(image);
        colour.SetPixelFormat(plat::pf24bit);
        source = &colour;
      }
      if (code == IECompressionJPEG) {
        if (params.JPEGColorSpace == 1) {
          data = GreyJPEG(*source, params.JPEGQuality);
          colourSpace = "DeviceGray";
        } else {
          TPDFJPEGImage jpeg;
          jpeg.Quality = uint8_t(std::clamp(params.JPEGQuality, 1, 100));
          jpeg.AssignBitmap(*source);
          jpeg.Compress();
          data = jpeg.JPEGBytes();
        }
        d.Set("Filter", Name("DCTDecode"));
      } else {
        data = RGBSamples(*source);
        if (code == IECompressionLZW) {
          data = plat::EncodeTiffLZW(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
          d.Set("Filter", Name("LZWDecode"));
        }
      }
    }
    d.Set("ColorSpace", Name(colourSpace));
    d.Set("BitsPerComponent", Num(bilevel ? 1 : 8));
    d.Set("Width", Num(image.Width()));
    d.Set("Height", Num(image.Height()));
    stream->SetData(std::move(data));
    stream->Spill();
    const int32_t imageNumber = add(stream);
    const std::string resourceName = "lm" + std::to_string(i + 1);
    xobjects->Set(resourceName, Ref(imageNumber));

    // Fit to the paper, top left.
    const double s = std::min(double(params.PaperWidth) / iw, double(params.PaperHeight) / ih);
    int64_t w = int64_t(std::clamp(std::trunc(iw * s), 0.0, 1e9));
    int64_t h = int64_t(std::clamp(std::trunc(ih * s), 0.0, 1e9));
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    auto content = std::make_shared<TIEPDFStreamObject>();
    content->SetData("q\n" + Decimal(w) + " 0 0 " + Decimal(h) + " 0 " + Decimal(params.PaperHeight - h) + " cm\n/" +
                     resourceName + " Do\nQ");
    const int32_t contentNumber = add(content);

    auto pageDict = std::make_shared<TIEPDFDictionaryObject>();
    pageDict->Set("Type", Name("Page"));
    pageDict->Set("Resources", Ref(resourcesNumber));
    auto box = std::make_shared<TIEPDFArrayObject>();
    box->Add(Num(0));
    box->Add(Num(0));
    box->Add(Num(params.PaperWidth));
    box->Add(Num(params.PaperHeight));
    pageDict->Set("MediaBox", box);
    pageDict->Set("Contents", Ref(contentNumber));
    add(pageDict);
    pages.push_back(pageDict);

    bool abortNow = false;
    if (OnProgress) OnProgress(int32_t(std::trunc(i * (100.0 / count))), abortNow);
    if (abortNow) break;
  }

  // Pages and Info, with the first page's parameters.
  const TIEPageParams& first = AttachedList->front().Params;
  auto pagesDict = std::make_shared<TIEPDFDictionaryObject>();
  pagesDict->Set("Type", Name("Pages"));
  auto kids = std::make_shared<TIEPDFArrayObject>();
  for (const auto& p : pages) kids->Add(Ref(p->ObjectNumber));
  pagesDict->Set("Kids", kids);
  pagesDict->Set("Count", Num(double(pages.size())));
  const int32_t pagesNumber = add(pagesDict);
  for (const auto& p : pages) p->Set("Parent", Ref(pagesNumber));
  catalog->Set("Pages", Ref(pagesNumber));
  auto info = std::make_shared<TIEPDFDictionaryObject>();
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &first.Title},       {"Author", &first.Author},   {"Subject", &first.Subject},
      {"Keywords", &first.Keywords}, {"Creator", &first.Creator}, {"Producer", &first.Producer}};
  for (const auto& [key, text] : texts)
    if (!text->empty()) info->Set(key, std::make_shared<TIEPDFStringObject>(TextBytes(*text)));
  const plat::TLocalTime t = plat::LocalTimeAt(CreationMoment ? CreationMoment : plat::NowUnixMilliseconds());
  char date[32];
  std::snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d", int(t.Year), int(t.Month), int(t.Day), int(t.Hour),
                int(t.Minute), int(t.Second));
  info->Set("CreationDate", std::make_shared<TIEPDFStringObject>(date));
  const int32_t infoNumber = add(info);

  // The file.
  int64_t pos = 0;
  auto emit = [&](const std::string& s) {
    Target.WriteString(s);
    pos += int64_t(s.size());
  };
  emit(std::string("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n", 15));
  for (const TObj& o : objects) {
    o->Offset = pos;
    std::string text = std::to_string(o->ObjectNumber) + " 0 obj\n";
    o->WriteTo(text);
    text += "\nendobj\n";
    emit(text);
  }
  const int64_t xref = pos;
  std::string table = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (const TObj& o : objects) {
    std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(o->Offset));
    table += entry;
  }
  table += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + "\n/Root 1 0 R\n/Info " +
           std::to_string(infoNumber) + " 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  emit(table);
}
