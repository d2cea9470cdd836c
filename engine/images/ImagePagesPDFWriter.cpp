/*
 * Writes a list of images as a PDF, one image per page. A small object model of references,
 * booleans, numbers, strings, names, arrays, dictionaries and streams writes itself as text.
 * WritePDFStream builds the objects, numbers them in the order they are added, then emits them
 * with a cross-reference table. Each page's image is turned into samples and coded as fax,
 * PackBits, LZW, JPEG or plain data, depending on its pixel format and parameters. The result is
 * stored in a stream object that spills its bytes to a temporary file until the final write. The
 * catalog (1) and the shared resources (2) get fixed numbers; the page tree and Info are added
 * last, once all pages exist.
 */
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
  // Writes an indirect reference as number, generation and R, for example 5 0 R.
  Out += std::to_string(number_) + " " + std::to_string(generation_) + " R";
}

void TIEPDFBooleanObject::WriteTo(std::string& Out) const { Out += value_ ? "true" : "false"; }

void TIEPDFNumericObject::WriteTo(std::string& Out) const {
  char buf[400];  // the plain form of any double fits (at most 309 integer digits)
  // Infinite and NaN values are written as 0.
  double v = std::isfinite(value_) ? value_ : 0.0;
  if (v == 0) v = 0;  // no "-0"
  // Whole numbers as integers; others in the shortest plain decimal form that reads back exactly.
  // (The shortest form of either kind may be an exponent form such as 1.2e+07, which PDF lacks.)
  const auto r = std::trunc(v) == v && std::fabs(v) < 9.0e15
                     ? std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v))
                     : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // r.ptr marks the end of the characters written: 3.0 comes out as 3, and 0.1 as 0.1.
  Out.append(buf, r.ptr);
}

// Parentheses and backslashes must be escaped inside a literal string, and control characters get
// their named escapes. Every other byte, including the UTF-16 bytes from TextBytes, goes in
// unchanged.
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
    // Bytes outside 33..126, and '#' itself, are written as #XX, so a space in a name becomes #20.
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
    // A space follows every item, the last one included, which keeps adjacent numbers apart: [0 0
    // 595 842 ].
    Out += ' ';
  }
  Out += ']';
}

void TIEPDFDictionaryObject::Set(const std::string& Key, std::shared_ptr<TIEPDFObject> Value) {
  // Linear search: a key set twice keeps its first position and takes the new value, so keys are
  // written in the order they were first inserted.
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
  // A numeric Length is added as a placeholder only when missing; WriteTo sets it to length_ at
  // write time, so the count stays right after Spill empties data_.
  if (!dictionary_.Get("Length")) dictionary_.Set("Length", std::make_shared<TIEPDFNumericObject>(0));
}

void TIEPDFStreamObject::Spill() {
  // Spilling twice, or spilling empty data, does nothing; after a spill data_ is empty and length_
  // still holds the size.
  if (spill_ || data_.empty()) return;
  spill_ = std::tmpfile();  // private and removed when closed
  if (!spill_) throw plat::EStreamError("Cannot create a temporary file");
  if (std::fwrite(data_.data(), 1, data_.size(), spill_) != data_.size() || std::fflush(spill_) != 0)
    throw plat::EStreamError("Cannot write a temporary file");
  // Swapping with an empty string releases data_'s memory, which clear() is not required to do.
  std::string().swap(data_);
}

void TIEPDFStreamObject::WriteTo(std::string& Out) const {
  // WriteTo is const but updates the Length object through the dictionary's pointer; a Length that
  // is not a number is written as it is.
  if (auto* length = dynamic_cast<TIEPDFNumericObject*>(dictionary_.Get("Length")))
    length->SetValue(double(length_));
  dictionary_.WriteTo(Out);
  Out += "\nstream\n";
  if (spill_) {
    // Rewinding on every write lets the same stream be written more than once.
    std::rewind(spill_);
    std::string chunk(65536, '\0');
    int64_t left = length_;
    while (left > 0) {
      const size_t n = std::fread(chunk.data(), 1, size_t(std::min<int64_t>(left, int64_t(chunk.size()))), spill_);
      // A read that returns nothing before length_ bytes have been copied throws, instead of
      // ending the stream short.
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
  // Pure ASCII text stays single-byte; one byte at or above 0x80 switches the whole string to
  // UTF-16BE.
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
    // Lead bytes of the forms 110xxxxx, 1110xxxx and 11110xxx start 2-, 3- and 4-byte sequences,
    // and continuation bytes add their low 6 bits. Any other byte, or a sequence cut off at the
    // end, becomes U+FFFD and uses up one byte. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6 && i + 1 < Utf8.size()) cp = (c & 0x1F) << 6 | (Utf8[i + 1] & 0x3F), len = 2;
    else if ((c >> 4) == 14 && i + 2 < Utf8.size())
      cp = (c & 0x0F) << 12 | (Utf8[i + 1] & 0x3F) << 6 | (Utf8[i + 2] & 0x3F), len = 3;
    else if ((c >> 3) == 30 && i + 3 < Utf8.size())
      cp = (c & 0x07) << 18 | (Utf8[i + 1] & 0x3F) << 12 | (Utf8[i + 2] & 0x3F) << 6 | (Utf8[i + 3] & 0x3F), len = 4;
    i += size_t(len);
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives D83D and DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    } else {
      // Values above 0x10FFFF, which a 4-byte sequence can still encode, are replaced by U+FFFD.
      put(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

// Weighted luminance rounded to the nearest integer: pure red 255 gives 76.
uint8_t Luminance(uint32_t R, uint32_t G, uint32_t B) { return uint8_t(std::lround(0.299 * R + 0.587 * G + 0.114 * B)); }

// Packed bilevel rows, 1 = black (a pixel is black when its colour's luminance is below 128),
// each row padded to 4 bytes.
std::vector<uint8_t> BilevelRows(const plat::Bitmap& Image, int64_t& Stride) {
  const int32_t w = Image.Width(), h = Image.Height();
  // Each row is rounded up to whole bytes and then to a multiple of 4, so a width of 33 needs 5
  // bytes and gets a stride of 8.
  Stride = ((int64_t{w} + 7) / 8 + 3) / 4 * 4;
  std::vector<uint8_t> rows(size_t(Stride * h), 0);
  std::vector<bool> blackIndex;
  if (Image.PixelFormat() == plat::pf1bit || Image.PixelFormat() == plat::pf4bit ||
      Image.PixelFormat() == plat::pf8bit)
    for (const plat::TPaletteEntry& e : Image.Palette())
      blackIndex.push_back(0.299 * e.Red + 0.587 * e.Green + 0.114 * e.Blue < 128);
  if (Image.PixelFormat() == plat::pf1bit) {
    // A whole byte of pixels at a time: the bits as they are when index 1 is black, inverted
    // when index 0 is.
    const bool black0 = !blackIndex.empty() && blackIndex[0];
    const bool black1 = blackIndex.size() > 1 && blackIndex[1];
    const int64_t rowBytes = (int64_t{w} + 7) / 8;
    // Keeps only the valid bits of the row's last byte: width 10 gives 0xFF00 >> 2, whose low byte
    // is 0xC0; a width that is a multiple of 8 gives 0xFF.
    const uint8_t lastMask = uint8_t(0xFF00 >> (w % 8 ? w % 8 : 8));
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = Image.ScanLine(y);
      uint8_t* dst = rows.data() + y * Stride;
      // When both palette entries are black every bit is set, and when neither is none are, so no
      // per-pixel loop is needed.
      for (int64_t b = 0; b < rowBytes; ++b) dst[b] = uint8_t((black1 ? src[b] : 0) | (black0 ? ~src[b] : 0));
      if (rowBytes > 0) dst[rowBytes - 1] &= lastMask;
    }
    return rows;
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool black;
      if (!blackIndex.empty()) {
        // Indexed images go through the palette, and an index past the palette counts as white.
        const uint8_t i = Image.GetIndex(x, y);
        black = i < blackIndex.size() && blackIndex[i];
      } else {
        // The low byte is read as red, then green, then blue, matching the weights below.
        const uint32_t c = Image.GetPixel(x, y);
        black = 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF) < 128;
      }
      // Pixel x goes to byte x / 8, most significant bit first, which is the layout Pixel and the
      // fax coders read.
      if (black) rows[size_t(y * Stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  return rows;
}

// The samples of a 24-bit image, rows of R, G, B.
std::string RGBSamples(const plat::Bitmap& Image) {
  // Scan lines hold B, G, R; the samples are swapped to R, G, B and packed without row padding.
  const size_t w = size_t(Image.Width());
  std::string out(w * size_t(Image.Height()) * 3, '\0');
  char* d = out.data();
  for (int32_t y = 0; y < Image.Height(); ++y) {
    const uint8_t* s = Image.ScanLine(y);
    for (size_t x = 0; x < w; ++x, s += 3, d += 3) {
      d[0] = char(s[2]);
      d[1] = char(s[1]);
      d[2] = char(s[0]);
    }
  }
  return out;
}

// The image itself when it has 24 bits per pixel, else a 24-bit copy made in Holder.
const plat::Bitmap& As24Bit(const plat::Bitmap& Image, plat::Bitmap& Holder) {
  // Other formats are converted in Holder, which must outlive any use of the returned reference.
  if (Image.PixelFormat() == plat::pf24bit) return Image;
  Holder.Assign(Image);
  Holder.SetPixelFormat(plat::pf24bit);
  return Holder;
}

// One grey sample per pixel (the luminance of its colour), rows top-down.
std::string GreySamples(const plat::Bitmap& Image) {
  const int32_t w = Image.Width(), h = Image.Height();
  std::string out(size_t(w) * size_t(h), '\0');
  char* d = out.data();
  // 8-bit images map each index through a 256-entry grey table; indices past the palette read 0.
  if (Image.PixelFormat() == plat::pf8bit) {
    uint8_t grey[256] = {};
    const std::vector<plat::TPaletteEntry>& palette = Image.Palette();
    for (size_t i = 0; i < palette.size() && i < 256; ++i) grey[i] = Luminance(palette[i].Red, palette[i].Green, palette[i].Blue);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = Image.ScanLine(y);
      for (int32_t x = 0; x < w; ++x) *d++ = char(grey[s[x]]);
    }
    return out;
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Any other format is read pixel by pixel, its low byte treated as red.
      const uint32_t c = Image.GetPixel(x, y);
      *d++ = char(Luminance(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  return out;
}

// A greyscale baseline JPEG (libjpeg; a fatal error raises EJPEGError).
struct TJpegFail {
  // Manager comes first so that libjpeg's err pointer, which points at it, can be cast back to the
  // whole TJpegFail.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void JpegFatal(j_common_ptr Info) {
  auto* fail = reinterpret_cast<TJpegFail*>(Info->err);
  (*Info->err->format_message)(Info, fail->Message);
  // libjpeg's error_exit must not return; the longjmp goes back to the setjmp in GreyJPEG with the
  // formatted message.
  std::longjmp(fail->Jump, 1);
}

// Grey holds Width x Height samples (GreySamples).
std::string GreyJPEG(const std::string& Grey, int32_t w, int32_t h, int32_t Quality) {
  jpeg_compress_struct info;
  TJpegFail fail;
  info.err = jpeg_std_error(&fail.Manager);
  fail.Manager.error_exit = JpegFatal;
  // jpeg_mem_dest allocates the output with malloc when buffer is null, so the buffer is released
  // with std::free on both paths.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // setjmp returns nonzero when JpegFatal jumps back: the compressor is destroyed, the buffer
  // freed, and the message raised as EJPEGError.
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
  // Quality is held to libjpeg's range 1..100; TRUE forces baseline-compatible quantisation
  // tables.
  jpeg_set_quality(&info, std::clamp(Quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Each row is the next w bytes of Grey.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(Grey.data())) + size_t(info.next_scanline) * size_t(w);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// Negative values are written as 0.
std::string Decimal(int64_t V) { return std::to_string(std::max<int64_t>(V, 0)); }

// The frame of JPEG data that a PDF DCTDecode filter reads as it is: baseline, extended or
// progressive Huffman coding, 8-bit samples, one (grey) or three (colour) components. False for
// anything else (arithmetic or lossless coding, CMYK, a height left to a DNL marker, damage).
bool StorableJPEG(const std::string& Data, int32_t& Width, int32_t& Height, int& Components) {
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t n = Data.size();
  // A JPEG must start with the SOI marker FF D8.
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return false;
    const uint8_t m = p[i + 1];
    // An FF followed by another FF is fill before a marker.
    if (m == 0xFF) {  // a fill byte
      ++i;
      continue;
    }
    // TEM, RST0..RST7 and SOI carry no length field.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a segment
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;  // the end, or a scan before any frame header
    // The big-endian 2-byte length counts itself but not the marker.
    const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
    if (length < 2 || i + 2 + length > n) return false;
    // Frame markers are C0..CF except C4, C8 and CC; only C0, C1 and C2 (baseline, extended and
    // progressive Huffman) are accepted.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (m > 0xC2 || length < 8) return false;
      const int precision = p[i + 4];
      // The frame header holds the precision, then height and width as big-endian 16-bit values,
      // then the component count; a height of 0, left to a DNL marker, fails the test below.
      Height = int32_t(p[i + 5]) << 8 | p[i + 6];
      Width = int32_t(p[i + 7]) << 8 | p[i + 8];
      Components = p[i + 9];
      // Each component adds 3 bytes to the 8 fixed ones, so a grey frame needs a length of at
      // least 11 and a colour frame at least 17.
      return precision == 8 && (Components == 1 || Components == 3) && Width > 0 && Height > 0 &&
             length >= size_t(8 + 3 * Components);
    }
    i += 2 + length;
  }
  return false;
}

}  // namespace

// ---- the writer --------------------------------------------------------------------------------

void TImageEnMIO::WritePDFFile(const std::string& FileName) {
  // Commit comes only after the whole PDF has been written; a failed Open or Commit raises
  // EStreamError.
  plat::TReplaceFileStream file;
  if (!file.Open(FileName)) throw plat::EStreamError("Cannot create " + FileName);
  WritePDFStream(file);
  if (!file.Commit()) throw plat::EStreamError("Cannot write " + FileName);
}

void TImageEnMIO::WritePDFStream(plat::TStream& Target) {
  // With no list, or an empty one, the target receives no bytes at all.
  if (!AttachedList || AttachedList->empty()) return;  // an empty file
  std::vector<TObj> objects;
  // Object numbers are 1-based positions in objects, so the xref entries, written in the same
  // order, line up with them.
  auto add = [&](TObj o) {
    objects.push_back(o);
    o->ObjectNumber = int32_t(objects.size());
    return o->ObjectNumber;
  };

  // 1 Catalog, 2 the shared Resources.
  auto catalog = std::make_shared<TIEPDFDictionaryObject>();
  catalog->Set("Type", Name("Catalog"));
  // The catalog must be added first: the trailer names it as object 1.
  add(catalog);
  auto resources = std::make_shared<TIEPDFDictionaryObject>();
  auto procSet = std::make_shared<TIEPDFArrayObject>();
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  resources->Set("ProcSet", procSet);
  auto xobjects = std::make_shared<TIEPDFDictionaryObject>();
  resources->Set("XObject", xobjects);
  // All pages share this one Resources dictionary, and xobjects gains an entry for each image, so
  // every page lists every image.
  const int32_t resourcesNumber = add(resources);

  std::vector<std::shared_ptr<TIEPDFDictionaryObject>> pages;
  const int32_t count = int32_t(AttachedList->size());
  for (int32_t i = 0; i < count; ++i) {
    TIEPage& page = (*AttachedList)[size_t(i)];
    const plat::Bitmap& image = page.Image;
    TIEPageParams& params = page.Params;
    // Sizes below 1 count as 1, here only for the scale below, which avoids a division by zero.
    const int32_t iw = std::max(image.Width(), 1), ih = std::max(image.Height(), 1);
    bool bilevel, grey = false;
    // 1-bit images are bilevel and 24-bit images colour whatever the parameters say; other formats
    // are classed by the bits and samples per pixel the parameters give.
    if (image.PixelFormat() == plat::pf1bit) bilevel = true;
    else if (image.PixelFormat() == plat::pf24bit) bilevel = false;
    else {
      bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
      grey = params.BitsPerSample == 8 && params.SamplesPerPixel == 1;
    }
    // Bilevel pages are never JPEG-coded; a request for JPEG becomes G3, and the change is written
    // back into the page's parameters.
    if (bilevel && params.Compression == IECompressionJPEG) params.Compression = IECompressionG3;

    auto stream = std::make_shared<TIEPDFStreamObject>();
    TIEPDFDictionaryObject& d = stream->Dictionary();
    d.Set("Type", Name("XObject"));
    d.Set("Subtype", Name("Image"));
    // Length starts at 0; SetData and WriteTo fill in the real size.
    d.Set("Length", Num(0));
    std::string data;
    std::string colourSpace = bilevel ? "DeviceGray" : "DeviceRGB";
    // Compression codes not tested below leave the samples uncoded.
    const uint8_t code = params.Compression;
    int jpegComponents = 0;
    auto codeLZW = [&] {
      data = plat::EncodeTiffLZW(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
      d.Set("Filter", Name("LZWDecode"));
    };
    if (bilevel) {
      int64_t stride = 0;
      // rows uses 1 for black, each row padded to the stride.
      std::vector<uint8_t> rows = BilevelRows(image, stride);
      if (code == IECompressionG4 || code == IECompressionG3) {
        plat::TMemoryStream coded;
        std::vector<uint8_t> reference;
        int32_t waitingBits = 0;
        uint8_t waitingByte = 0;
        const bool abort = false;
        // Height + 1 calls are made, the last with a null row to finish the image; fill order 1 is
        // always used.
        for (int32_t y = 0; y <= image.Height(); ++y) {
          const uint8_t* row = y < image.Height() ? rows.data() + y * stride : nullptr;
          if (code == IECompressionG4) EncodeG4Row(row, image.Width(), coded, 1, abort, reference, waitingBits, waitingByte);
          else EncodeG3Row2D(row, image.Width(), coded, 1, abort, reference, waitingBits, waitingByte);
        }
        data = coded.TakeBytes();
        data.resize((data.size() + 3) / 4 * 4, '\0');
        d.Set("Filter", Name("CCITTFaxDecode"));
        auto parms = std::make_shared<TIEPDFDictionaryObject>();
        // K -1 means Group 4; K 1 means Group 3 with two-dimensional rows, as EncodeG3Row2D writes
        // them.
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
        // The stride padding is left out and every bit inverted, because rows uses 1 for black.
        for (int32_t y = 0; y < image.Height(); ++y)
          for (int64_t b = 0; b < rowBytes; ++b) data += char(~rows[size_t(y * stride + b)]);
        if (code == IECompressionPackBits) {
          // PackBits output is declared with RunLengthDecode, given as a one-element filter array.
          data = PackBitsEncode(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
          auto filter = std::make_shared<TIEPDFArrayObject>();
          filter->Add(Name("RunLengthDecode"));
          d.Set("Filter", filter);
        } else if (code == IECompressionLZW) {
          codeLZW();
        }
      }
    } else if (int32_t jw = 0, jh = 0; code == IECompressionJPEG && page.SourceJPEG &&
               StorableJPEG(*page.SourceJPEG, jw, jh, jpegComponents) && jw == image.Width() && jh == image.Height()) {
      // The JPEG file the image came from, as it is.
      data = *page.SourceJPEG;
      // The declared colour space follows the source JPEG's component count, not the bitmap's
      // format.
      colourSpace = jpegComponents == 1 ? "DeviceGray" : "DeviceRGB";
      d.Set("Filter", Name("DCTDecode"));
    } else if (code == IECompressionJPEG) {
      // Grey images, or JPEGColorSpace 1, get a one-component JPEG.
      if (grey || params.JPEGColorSpace == 1) {
        data = GreyJPEG(GreySamples(image), image.Width(), image.Height(), params.JPEGQuality);
        colourSpace = "DeviceGray";
      } else {
        plat::Bitmap holder;
        TPDFJPEGImage jpeg;
        // JPEGQuality is clamped to 1..100 before narrowing to a byte.
        jpeg.Quality = uint8_t(std::clamp(params.JPEGQuality, 1, 100));
        jpeg.AssignBitmap(As24Bit(image, holder));
        jpeg.Compress();
        data = jpeg.JPEGBytes();
      }
      d.Set("Filter", Name("DCTDecode"));
    } else {
      // Grey samples (DeviceGray) or R, G, B samples, plain or LZW-coded.
      plat::Bitmap holder;
      // Grey samples need no 24-bit copy; colour goes through As24Bit so that RGBSamples can read
      // three bytes per pixel.
      data = grey ? GreySamples(image) : RGBSamples(As24Bit(image, holder));
      if (grey) colourSpace = "DeviceGray";
      if (code == IECompressionLZW) codeLZW();
    }
    d.Set("ColorSpace", Name(colourSpace));
    // Bilevel samples are 1 bit, all others 8 bits per component.
    d.Set("BitsPerComponent", Num(bilevel ? 1 : 8));
    d.Set("Width", Num(image.Width()));
    d.Set("Height", Num(image.Height()));
    stream->SetData(std::move(data));
    // Each image's coded data goes to a temporary file as soon as it is built and stays there
    // until the file is written.
    stream->Spill();
    const int32_t imageNumber = add(stream);
    // Resources are named lm1, lm2, ... by page position.
    const std::string resourceName = "lm" + std::to_string(i + 1);
    xobjects->Set(resourceName, Ref(imageNumber));

    // Fit to the paper, top left.
    const double s = std::min(double(params.PaperWidth) / iw, double(params.PaperHeight) / ih);
    int64_t w = int64_t(std::clamp(std::trunc(iw * s), 0.0, 1e9));
    int64_t h = int64_t(std::clamp(std::trunc(ih * s), 0.0, 1e9));
    // At least 1 unit each way, so a very small drawing still has a nonzero size.
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    auto content = std::make_shared<TIEPDFStreamObject>();
    // The cm matrix scales the unit image square to w x h and raises it by PaperHeight - h,
    // placing it at the top left because PDF's origin is bottom left; the example above gives 595
    // 0 0 297 0 545 cm.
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
    // Progress is reported after each page, starting from 0; an abort stops adding pages, and the
    // file is still finished with the pages built so far.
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
  // Parent can only be set once the Pages object has its number; page dictionaries are serialised
  // at the end, so the late entry is included.
  for (const auto& p : pages) p->Set("Parent", Ref(pagesNumber));
  catalog->Set("Pages", Ref(pagesNumber));
  auto info = std::make_shared<TIEPDFDictionaryObject>();
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &first.Title},       {"Author", &first.Author},   {"Subject", &first.Subject},
      {"Keywords", &first.Keywords}, {"Creator", &first.Creator}, {"Producer", &first.Producer}};
  for (const auto& [key, text] : texts)
    if (!text->empty()) info->Set(key, std::make_shared<TIEPDFStringObject>(TextBytes(*text)));
  // A CreationMoment of 0 means the current time.
  const plat::TLocalTime t = plat::LocalTimeAt(CreationMoment ? CreationMoment : plat::NowUnixMilliseconds());
  char date[32];
  // Written as D:YYYYMMDDHHmmSS in local time, with no zone offset.
  std::snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d", int(t.Year), int(t.Month), int(t.Day), int(t.Hour),
                int(t.Minute), int(t.Second));
  info->Set("CreationDate", std::make_shared<TIEPDFStringObject>(date));
  const int32_t infoNumber = add(info);

  // The file.
  int64_t pos = 0;
  // emit keeps pos equal to the number of bytes written so far, which gives each object's offset
  // for the xref.
  auto emit = [&](const std::string& s) {
    Target.WriteString(s);
    pos += int64_t(s.size());
  };
  // The second line is a comment of bytes at or above 128, which marks the file as binary; the
  // length is passed explicitly.
  emit(std::string("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n", 15));
  for (const TObj& o : objects) {
    // The offset recorded is that of the object's "N 0 obj" line.
    o->Offset = pos;
    std::string text = std::to_string(o->ObjectNumber) + " 0 obj\n";
    o->WriteTo(text);
    text += "\nendobj\n";
    emit(text);
  }
  const int64_t xref = pos;
  // The table covers objects 0 to N; entry 0 heads the free list with generation 65535.
  std::string table = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (const TObj& o : objects) {
    // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, n, and the
    // two-character end " \n".
    std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(o->Offset));
    table += entry;
  }
  // startxref gives the byte offset of the xref keyword, and /Size counts object 0 as well.
  table += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + "\n/Root 1 0 R\n/Info " +
           std::to_string(infoNumber) + " 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  emit(table);
}
