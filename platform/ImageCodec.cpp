/*
 * Decodes BMP, PNG, JPEG, TIFF and GIF bytes into frames of 8-bit B,G,R,A pixels, and writes
 * single frames back as PNG, JPEG or GIF. LoadPicture sniffs the format from the leading bytes and
 * hands the whole byte string to one loader, and every loader draws from one shared pixel Budget
 * before it allocates. Embedded ICC profiles go through the shared IccTransformCache when colour
 * management is asked. CMYK samples from JPEG and TIFF share one conversion path. Any library
 * error surfaces as EPictureError, and DPI falls back to 96 when a file gives none.
 */
#include "platform/ImageCodec.h"

// clang-format off
#include <cstdio>   // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/IccTransform.h"
#include "platform/PictureLibraries.h"
#include "platform/PngCodec.h"

namespace plat {

namespace {

// ---- shared helpers -------------------------------------------------------------------------

// What remains of the pixel budget while frames are read.
class Budget {
 public:
  // A Max of zero or less means the caller set no limit, so the bitmap-wide default budget
  // applies. One Budget spans every frame of a file, so a multi-frame file cannot allocate more in
  // total than a single picture could.
  explicit Budget(int64_t Max) : left_(Max > 0 ? Max : Bitmap::PixelBudget()) {}
  // Takes W x H pixels from the budget or raises.
  void Take(int64_t W, int64_t H) {
    // Dimensions past INT32_MAX are refused so that the later int32_t casts of width and height
    // stay exact.
    if (W <= 0 || H <= 0 || W > INT32_MAX || H > INT32_MAX) throw EPictureError("picture size out of range");
    // Dividing instead of multiplying keeps the test free of overflow. For example, with 1,000,000
    // pixels left, W 2000 and H 600 give 1,000,000 / 600 = 1666, and 2000 > 1666 raises.
    if (W > left_ / H) throw EPictureError("picture exceeds the pixel budget");
    left_ -= W * H;
  }

 private:
  // Pixels still allocatable. It only decreases and stays non-negative, because Take refuses any
  // request larger than it.
  int64_t left_;
};

// Sets every alpha byte (offset 3 of each four-byte pixel) to full, for sources whose fourth
// channel carries no alpha.
void SetOpaque(Image& Img) {
  for (size_t i = 3; i < Img.Pixels.size(); i += 4) Img.Pixels[i] = 0xFF;
}

// True as soon as one pixel is not fully opaque. An empty image gives false.
bool AnyTransparent(const Image& Img) {
  for (size_t i = 3; i < Img.Pixels.size(); i += 4)
    if (Img.Pixels[i] != 0xFF) return true;
  return false;
}

// An embedded profile applied to decoded pixels (RGB or grey profiles); false when it cannot be.
bool ApplyProfile(const std::string& Profile, Image& Img, bool GreySource) {
  // Without a profile nothing is converted, and the false return lets callers keep an indexed copy
  // of the pixels.
  if (Profile.empty()) return false;
  // A grey transform reads the green byte of each B,G,R,A pixel as the level. The cache returns
  // null when the profile does not match the requested kind, and then false is returned.
  const auto t = IccTransformCache::Shared().Get(Profile, GreySource ? IccInput::Gray : IccInput::RGB);
  return t && t->ApplyBGRA(Img.Pixels.data(), Img.Pixels.size(), Img.Pixels.size() / 4);
}

// There are 0.0254 metres per inch, so 3780 pixels per metre gives about 96.01 dpi. Zero or
// negative values mean the file gave no resolution, and 96 is used.
double DpiFromPelsPerMeter(int32_t Ppm) { return Ppm > 0 ? Ppm * 0.0254 : 96.0; }

// Packed colour 0x00BBGGRR of a bitmap pixel into B, G, R, A.
Image FrameFromBitmap(const Bitmap& Source) {
  // The output is always fully opaque, because a bitmap pixel carries no alpha here.
  Image img(Source.Width(), Source.Height());
  for (int32_t y = 0; y < Source.Height(); ++y)
    for (int32_t x = 0; x < Source.Width(); ++x) {
      const uint32_t c = Source.GetPixel(x, y);
      uint8_t* p = img.Pixel(x, y);
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = 0xFF;
    }
  return img;
}

// Only palette formats can be kept as an indexed copy for lossless rewriting.
bool IsIndexed(const Bitmap& B) {
  return B.PixelFormat() == pf1bit || B.PixelFormat() == pf4bit || B.PixelFormat() == pf8bit;
}

// ---- BMP ------------------------------------------------------------------------------------

void LoadBmp(const std::string& Bytes, Budget& Left, DecodedPicture& Out) {
  // The header's size is checked against the budget before the bitmap reader allocates.
  if (Bytes.size() >= 26) {
    // Offset 14 holds the info-header size that follows the 14-byte file header, and offset 18
    // holds the dimensions.
    const auto* b = reinterpret_cast<const uint8_t*>(Bytes.data());
    const uint32_t header = b[14] | (uint32_t(b[15]) << 8) | (uint32_t(b[16]) << 16) | (uint32_t(b[17]) << 24);
    int64_t w = 0, h = 0;
    // A 12-byte header stores width and height as unsigned 16-bit values. Every other header size
    // stores them as signed 32-bit values.
    if (header == 12) {
      w = b[18] | (b[19] << 8);
      h = b[20] | (b[21] << 8);
    } else {
      w = int32_t(b[18] | (uint32_t(b[19]) << 8) | (uint32_t(b[20]) << 16) | (uint32_t(b[21]) << 24));
      h = int32_t(b[22] | (uint32_t(b[23]) << 8) | (uint32_t(b[24]) << 16) | (uint32_t(b[25]) << 24));
    }
    // A negative height marks a top-down bitmap, so magnitudes are charged. Files shorter than 26
    // bytes skip this check and are left to the bitmap reader to refuse.
    Left.Take(std::llabs(w), std::llabs(h));
  }
  TMemoryStream s(Bytes);
  Bitmap b;
  try {
    // Reader exceptions are rewrapped so that callers only ever see EPictureError.
    b.LoadFromStream(s);
  } catch (const std::exception& e) {
    throw EPictureError(e.what());
  }
  if (b.Empty()) throw EPictureError("empty bitmap");
  PictureFrame f;
  f.Pixels = FrameFromBitmap(b);
  Out.DpiX = DpiFromPelsPerMeter(b.XPelsPerMeter);
  Out.DpiY = DpiFromPelsPerMeter(b.YPelsPerMeter);
  // The palette bitmap is kept next to the B,G,R,A pixels, so a palette file can be written back
  // without quantising.
  if (IsIndexed(b)) f.Indexed = std::move(b);
  Out.Frames.push_back(std::move(f));
}

// ---- PNG ------------------------------------------------------------------------------------

void LoadPng(const std::string& Bytes, Budget& Left, const PictureLoadOptions& Options, DecodedPicture& Out) {
  // The header gives the size; the decoder checks it again before allocating.
  if (Bytes.size() < 24) throw EPictureError("PNG data cut short");
  // After the 8-byte signature come the chunk length and the IHDR type, so bytes 16 to 23 are the
  // big-endian width and height.
  const auto* b = reinterpret_cast<const uint8_t*>(Bytes.data());
  // The top byte is widened to 64 bits first, so a width with its high bit set neither overflows
  // nor turns negative.
  const int64_t w = (int64_t(b[16]) << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  const int64_t h = (int64_t(b[20]) << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  Left.Take(w, h);
  TMemoryStream s(Bytes);
  PngPicture png;
  try {
    // The pixel count just charged to the budget is passed to the decoder as its limit.
    png = DecodePng(s, w * h);
  } catch (const std::exception& e) {
    throw EPictureError(e.what());
  }
  const Bitmap& bmp = png.Pixels;
  PictureFrame f;
  f.Pixels = Image(bmp.Width(), bmp.Height());
  if (bmp.PixelFormat() == pf32bit) {
    // A 32-bit decoded bitmap is already in the B,G,R,A order, so whole rows are copied.
    for (int32_t y = 0; y < bmp.Height(); ++y) std::memcpy(f.Pixels.Pixel(0, y), bmp.ScanLine(y), size_t(bmp.Width()) * 4);
    // Without an alpha channel the fourth byte carries no meaning and is forced to opaque.
    if (!png.HasAlpha) SetOpaque(f.Pixels);
  } else if (bmp.PixelFormat() == pf24bit) {
    for (int32_t y = 0; y < bmp.Height(); ++y) {
      const uint8_t* src = bmp.ScanLine(y);
      uint8_t* dst = f.Pixels.Pixel(0, y);
      for (int32_t x = 0; x < bmp.Width(); ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 0xFF;
      }
    }
  } else {
    const auto& pal = bmp.Palette();
    for (int32_t y = 0; y < bmp.Height(); ++y)
      for (int32_t x = 0; x < bmp.Width(); ++x) {
        const uint8_t i = bmp.GetIndex(x, y);
        uint8_t* dst = f.Pixels.Pixel(x, y);
        // An index past the palette gives a default-constructed entry instead of reading out of
        // bounds.
        const TPaletteEntry e = i < pal.size() ? pal[i] : TPaletteEntry{};
        dst[0] = e.Blue;
        dst[1] = e.Green;
        dst[2] = e.Red;
        // A palette index without a tRNS alpha entry is opaque.
        dst[3] = i < png.PaletteAlpha.size() ? png.PaletteAlpha[i] : 0xFF;
      }
  }
  f.HasAlpha = AnyTransparent(f.Pixels);
  Out.IccProfile = png.IccProfile;
  Out.DpiX = DpiFromPelsPerMeter(bmp.XPelsPerMeter);
  Out.DpiY = DpiFromPelsPerMeter(bmp.YPelsPerMeter);
  bool converted = false;
  if (Options.ColorManaged && !png.IccProfile.empty()) {
    // Grey files are read as 8-bit pictures with a grey palette; their profile is a grey one.
    const bool grey = IccProfileSpace(png.IccProfile) == IccInput::Gray;
    converted = ApplyProfile(png.IccProfile, f.Pixels, grey);
  }
  // The indexed copy is kept only when it still matches the pixels, meaning it has no transparency
  // and no colour conversion was applied.
  if (IsIndexed(bmp) && !f.HasAlpha && !converted) f.Indexed = std::move(png.Pixels);
  Out.Frames.push_back(std::move(f));
}

// CMYK samples (0 no ink) of N pixels into B, G, R, A: through the embedded profile when colour
// management is asked and the profile is a CMYK one, else through the caller's formula.
void CmykIntoFrame(const uint8_t* Samples, size_t N, const std::string& Profile, const PictureLoadOptions& Options,
                   uint8_t* Dst) {
  // Intermediate R,G,B triples, reordered below into the frame's B,G,R,A layout.
  std::vector<uint8_t> rgb(N * 3);
  // Get is never called without colour management. When a profile gives no CMYK transform, the
  // caller's CmykToRgb is used, and when that is not set, the plain formula.
  const auto t = Options.ColorManaged ? IccTransformCache::Shared().Get(Profile, IccInput::CMYK) : nullptr;
  if (t)
    t->Apply(Samples, N * 4, rgb.data(), rgb.size(), N);
  else if (Options.CmykToRgb)
    Options.CmykToRgb(Samples, rgb.data(), N);
  else
    SimpleCmykToRgb(Samples, rgb.data(), N);
  for (size_t i = 0; i < N; ++i) {
    Dst[i * 4] = rgb[i * 3 + 2];
    Dst[i * 4 + 1] = rgb[i * 3 + 1];
    Dst[i * 4 + 2] = rgb[i * 3];
    Dst[i * 4 + 3] = 0xFF;
  }
}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegErrors {
  // pub must stay the first member, because JpegErrorExit casts the library's err pointer back to
  // JpegErrors.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg expects its error exit never to return. The message is formatted into the struct first,
// so it survives the longjmp and can be thrown afterwards.
void JpegErrorExit(j_common_ptr Info) {
  auto* e = reinterpret_cast<JpegErrors*>(Info->err);
  (*Info->err->format_message)(Info, e->message);
  std::longjmp(e->jump, 1);
}
// Warnings and trace messages are dropped. Only fatal errors reach the caller, through error_exit.
void JpegSilence(j_common_ptr, int) {}

// Runs Step so that libjpeg's longjmp lands here; Step holds no object with a destructor.
template <class F>
bool JpegGuarded(JpegErrors& E, F&& Step) {
  // setjmp returns nonzero only when JpegErrorExit jumps back, so the false result means libjpeg
  // reported a fatal error during Step.
  if (setjmp(E.jump)) return false;
  Step();
  return true;
}

// Progressive files may hold any number of scans, each a pass over the whole picture: more than
// this many is refused rather than decoded for ever.
constexpr int MaxJpegScans = 500;

// libjpeg calls this during decoding. Once the scan count passes the limit, an ERREXIT aborts the
// decode through the usual error path.
void JpegProgress(j_common_ptr Info) {
  if (Info->is_decompressor && reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number > MaxJpegScans)
    ERREXIT(Info, JERR_NOT_COMPILED);
}

// Owns the decompressor so that it is destroyed on every exit, including a throw after a longjmp.
struct JpegDecompress {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  jpeg_progress_mgr progress{};
  // Set only after jpeg_create_decompress succeeds, so the destructor never destroys a struct that
  // was never created.
  bool created = false;
  ~JpegDecompress() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

void LoadJpeg(const std::string& Bytes, Budget& Left, const PictureLoadOptions& Options, DecodedPicture& Out) {
  JpegDecompress d;
  d.info.err = jpeg_std_error(&d.errors.pub);
  d.errors.pub.error_exit = JpegErrorExit;
  d.errors.pub.emit_message = JpegSilence;
  // The lambdas capture only references. No object with a destructor lives inside them, because
  // longjmp would skip that destructor.
  bool ok = JpegGuarded(d.errors, [&] {
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.progress.progress_monitor = JpegProgress;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<unsigned long>(Bytes.size()));
    // APP2 markers hold the ICC profile chunks. They must be saved before the header is read, or
    // jpeg_read_icc_profile finds nothing.
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d.info, TRUE);
  });
  if (!ok) throw EPictureError(d.errors.message);
  const int64_t w = d.info.image_width, h = d.info.image_height;
  // The budget is charged before the sample buffer is allocated.
  Left.Take(w, h);
  const J_COLOR_SPACE space = d.info.jpeg_color_space;
  // YCCK is asked for as CMYK output, which libjpeg converts itself, so both arrive as four CMYK
  // samples.
  const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
  const bool grey = space == JCS_GRAYSCALE;
  int channels = 0;
  if (cmyk) {
    d.info.out_color_space = JCS_CMYK;
    channels = 4;
  } else if (grey) {
    d.info.out_color_space = JCS_GRAYSCALE;
    channels = 1;
  } else {
    d.info.out_color_space = JCS_RGB;
    channels = 3;
  }
  std::vector<uint8_t> samples(size_t(w) * size_t(h) * size_t(channels));
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  bool adobe = false;
  ok = JpegGuarded(d.errors, [&] {
    jpeg_start_decompress(&d.info);
    // The sample buffer was sized from the header values. If libjpeg's output differs from them,
    // reading rows would overrun the buffer, so decoding aborts instead.
    if (int(d.info.output_components) != channels || d.info.output_width != w || d.info.output_height != h)
      ERREXIT(&d.info, JERR_CONVERSION_NOTIMPL);
    while (d.info.output_scanline < d.info.output_height) {
      JSAMPROW row = samples.data() + size_t(d.info.output_scanline) * size_t(w) * size_t(channels);
      // A row that cannot be read ends the decode as an error instead of leaving part of the
      // buffer unwritten.
      if (jpeg_read_scanlines(&d.info, &row, 1) != 1) ERREXIT(&d.info, JERR_INPUT_EOF);
    }
    adobe = d.info.saw_Adobe_marker;
    jpeg_read_icc_profile(&d.info, &icc, &iccLength);
    jpeg_finish_decompress(&d.info);
  });
  // The profile is copied and freed before the failure check, so its buffer does not leak when a
  // later step jumped out.
  if (icc) {
    Out.IccProfile.assign(reinterpret_cast<const char*>(icc), iccLength);
    std::free(icc);
  }
  if (!ok) throw EPictureError(d.errors.message);
  // Density unit 1 means dots per inch and unit 2 means dots per centimetre, so 118 dots per cm
  // gives 299.72 dpi. Unit 0, an aspect ratio only, leaves the defaults.
  if (d.info.density_unit == 1 && d.info.X_density > 0 && d.info.Y_density > 0) {
    Out.DpiX = d.info.X_density;
    Out.DpiY = d.info.Y_density;
  } else if (d.info.density_unit == 2 && d.info.X_density > 0 && d.info.Y_density > 0) {
    Out.DpiX = d.info.X_density * 2.54;
    Out.DpiY = d.info.Y_density * 2.54;
  }

  PictureFrame f;
  f.Pixels = Image(int32_t(w), int32_t(h));
  uint8_t* dst = f.Pixels.Pixels.data();
  const size_t n = size_t(w) * size_t(h);
  if (cmyk) {
    // Adobe's writers store the CMYK samples inverted (and say so by their marker).
    if (adobe)
      for (uint8_t& v : samples) v = uint8_t(255 - v);
    CmykIntoFrame(samples.data(), n, Out.IccProfile, Options, dst);
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (grey) {
        // Grey sets blue, green and red to the same level, so a grey profile can later read the
        // green byte.
        dst[i * 4] = dst[i * 4 + 1] = dst[i * 4 + 2] = samples[i];
      } else {
        dst[i * 4] = samples[i * 3 + 2];
        dst[i * 4 + 1] = samples[i * 3 + 1];
        dst[i * 4 + 2] = samples[i * 3];
      }
      dst[i * 4 + 3] = 0xFF;
    }
    // The return is ignored: without a usable profile the pixels stay as decoded.
    if (Options.ColorManaged) ApplyProfile(Out.IccProfile, f.Pixels, grey);
  }
  Out.Frames.push_back(std::move(f));
}

// ---- TIFF -----------------------------------------------------------------------------------

struct TiffSource {
  // Borrowed. The string must outlive the TIFF handle that reads through it.
  const std::string* bytes;
  uint64_t pos = 0;
};

// Reads at or past the end give 0 bytes, and a read near the end is clipped to what remains.
tmsize_t TiffRead(thandle_t H, void* Buffer, tmsize_t Size) {
  auto* s = static_cast<TiffSource*>(H);
  if (Size <= 0 || s->pos >= s->bytes->size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(Size), s->bytes->size() - s->pos);
  std::memcpy(Buffer, s->bytes->data() + s->pos, n);
  s->pos += n;
  return tmsize_t(n);
}
// Opened read-only, so writes always report nothing written.
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeek(thandle_t H, toff_t Offset, int Whence) {
  auto* s = static_cast<TiffSource*>(H);
  uint64_t base = 0;
  if (Whence == SEEK_CUR) base = s->pos;
  else if (Whence == SEEK_END) base = s->bytes->size();
  // Positions beyond the data are allowed (reads there give nothing), but never wrap around.
  const uint64_t target = base + Offset;
  if (target < base) return toff_t(-1);
  s->pos = target;
  return s->pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t H) { return static_cast<TiffSource*>(H)->bytes->size(); }
// Returning nonzero tells libtiff the message was handled, which keeps its default printing
// silent.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* T) const {
    if (T) TiffLibrary()->TIFFClose(T);
  }
};
struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* O) const {
    if (O) TiffLibrary()->TIFFOpenOptionsFree(O);
  }
};

void LoadTiff(const std::string& Bytes, Budget& Left, const PictureLoadOptions& Options, DecodedPicture& Out) {
  if (!TiffLibrary()) throw EPictureError(TiffLibraryError());
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> opts(TiffLibrary()->TIFFOpenOptionsAlloc());
  if (!opts) throw EPictureError("TIFF reader could not be created");
  TiffLibrary()->TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), TiffQuiet, nullptr);
  TiffLibrary()->TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), TiffQuiet, nullptr);
  // No single allocation of the library may exceed what the whole budget allows.
  const int64_t budget = Options.MaxPixels > 0 ? Options.MaxPixels : Bitmap::PixelBudget();
  // Allows four bytes per pixel of the whole budget plus 1 MiB. For example, 100 million pixels
  // allows 400 MB plus 1 MiB. The cap at INT64_MAX / 8 keeps the multiplication from overflowing.
  TiffLibrary()->TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(std::min<int64_t>(budget, INT64_MAX / 8) * 4 + (1 << 20)));
  TiffSource src{&Bytes};
  // The mode "rm" opens read-only with memory mapping disabled, so all data comes through the
  // callbacks.
  std::unique_ptr<TIFF, TiffCloser> tif(TiffLibrary()->TIFFClientOpenExt("picture", "rm", &src, TiffRead, TiffWrite, TiffSeek,
                                                          TiffClose, TiffSize, nullptr, nullptr, opts.get()));
  if (!tif) throw EPictureError("not a readable TIFF file");
  bool first = true;
  do {
    // The frame limit is checked before anything else in each directory is read.
    if (int32_t(Out.Frames.size()) >= Options.MaxFrames) break;
    uint32_t w = 0, h = 0;
    TiffLibrary()->TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TiffLibrary()->TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    char why[1024] = {};
    if (!TiffLibrary()->TIFFRGBAImageOK(tif.get(), why)) {
      // Only the first directory's failure is an error. Frames already read from earlier
      // directories are kept.
      if (first) throw EPictureError(std::string("TIFF picture not supported: ") + why);
      break;  // later directories the reader cannot use end the frames
    }
    // Charged after the support check, so that an unusable directory costs no budget.
    Left.Take(w, h);
    uint16_t bits = 0, spp = 0, photometric = 0xFFFF, extra = 0;
    uint16_t* extraTypes = nullptr;
    TiffLibrary()->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TiffLibrary()->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TiffLibrary()->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    TiffLibrary()->TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    // 8-bit CMYK pictures: the samples themselves, read first (the RGBA reader below leaves the
    // decoder past them), go through the profile or the caller's formula, as CMYK JPEG pictures
    // do; the RGBA reader's own plain formula serves only when they cannot be read so.
    uint16_t inks = INKSET_CMYK, planar = PLANARCONFIG_CONTIG;
    TiffLibrary()->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inks);
    TiffLibrary()->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    std::vector<uint8_t> cmykSamples;
    bool cmykRead = false;
    // The direct route needs exactly 8-bit, four-sample, contiguous, stripped CMYK whose scanline
    // is four bytes per pixel, so rows can be copied straight into the buffer.
    if (photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && bits == 8 && spp == 4 &&
        planar == PLANARCONFIG_CONTIG && !TiffLibrary()->TIFFIsTiled(tif.get()) && TiffLibrary()->TIFFScanlineSize64(tif.get()) == uint64_t(w) * 4) {
      cmykSamples.resize(size_t(w) * size_t(h) * 4);
      cmykRead = true;
      for (uint32_t y = 0; y < h && cmykRead; ++y)
        cmykRead = TiffLibrary()->TIFFReadScanline(tif.get(), &cmykSamples[size_t(y) * w * 4], y, 0) == 1;
    }
    // Allocated even when the CMYK samples were read. It then stays zero, the loop below fills the
    // frame with zeros, and CmykIntoFrame overwrites every pixel.
    std::vector<uint32_t> raster(size_t(w) * size_t(h));
    if (!cmykRead && !TiffLibrary()->TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      if (first) throw EPictureError("TIFF picture data damaged");
      break;
    }
    PictureFrame f;
    f.Pixels = Image(int32_t(w), int32_t(h));
    uint8_t* dst = f.Pixels.Pixels.data();
    for (size_t i = 0; i < raster.size(); ++i) {
      const uint32_t v = raster[i];
      uint8_t r = uint8_t(TIFFGetR(v)), g = uint8_t(TIFFGetG(v)), b = uint8_t(TIFFGetB(v));
      const uint8_t a = uint8_t(TIFFGetA(v));
      // The reader gives premultiplied colour; pixels are kept unpremultiplied.
      if (a != 0xFF && a != 0) {
        // Rounding division undoes the premultiplication. For example, r 64 with a 128 gives
        // (16320 + 64) / 128 = 128. A fully transparent pixel keeps its zero colour.
        r = uint8_t(std::min(255, (r * 255 + a / 2) / a));
        g = uint8_t(std::min(255, (g * 255 + a / 2) / a));
        b = uint8_t(std::min(255, (b * 255 + a / 2) / a));
      }
      dst[i * 4] = b;
      dst[i * 4 + 1] = g;
      dst[i * 4 + 2] = r;
      dst[i * 4 + 3] = a;
    }
    f.HasAlpha = AnyTransparent(f.Pixels);
    const bool greyish = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    uint32_t iccCount = 0;
    void* iccData = nullptr;
    std::string icc;
    if (TiffLibrary()->TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccCount, &iccData) && iccData && iccCount > 0)
      icc.assign(static_cast<const char*>(iccData), iccCount);
    bool converted = false;
    if (Options.ColorManaged && (greyish || photometric == PHOTOMETRIC_RGB))
      converted = ApplyProfile(icc, f.Pixels, greyish);
    if (cmykRead) {
      // Overwrites all of the frame with opaque pixels from the profile or a formula, which is why
      // alpha is cleared next.
      CmykIntoFrame(cmykSamples.data(), size_t(w) * h, icc, Options, f.Pixels.Pixels.data());
      f.HasAlpha = false;
    }
    // Profile and resolution are taken from the first directory only. Later frames share them.
    if (first) {
      Out.IccProfile = icc;
      float xr = 0, yr = 0;
      uint16_t unit = RESUNIT_INCH;
      TiffLibrary()->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
      if (TiffLibrary()->TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xr) && TiffLibrary()->TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yr) &&
          std::isfinite(xr) && std::isfinite(yr) && xr > 0 && yr > 0 && unit != RESUNIT_NONE) {
        // Resolution per centimetre is scaled by 2.54 into dots per inch. When no unit tag is
        // present, the default reported by libtiff applies.
        const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        Out.DpiX = xr * k;
        Out.DpiY = yr * k;
      }
    }
    // A bilevel picture is kept as a two-entry palette picture too.
    if (bits == 1 && spp == 1 && greyish && !f.HasAlpha && !converted) {
      Bitmap b(int32_t(w), int32_t(h), pf1bit);
      b.SetPalette({{0, 0, 0}, {255, 255, 255}});
      for (int32_t y = 0; y < int32_t(h); ++y)
        for (int32_t x = 0; x < int32_t(w); ++x) b.SetIndex(x, y, f.Pixels.Pixel(x, y)[1] >= 128 ? 1 : 0);
      // DPI is capped at one million so the pixels-per-metre value fits in int32_t.
      b.XPelsPerMeter = int32_t(std::lround(std::min(Out.DpiX, 1e6) / 0.0254));
      b.YPelsPerMeter = int32_t(std::lround(std::min(Out.DpiY, 1e6) / 0.0254));
      f.Indexed = std::move(b);
    }
    Out.Frames.push_back(std::move(f));
    first = false;
  } while (TiffLibrary()->TIFFReadDirectory(tif.get()));
}

// ---- GIF ------------------------------------------------------------------------------------

struct GifSource {
  // Borrowed. The string must outlive the GIF handle.
  const std::string* bytes;
  size_t pos = 0;
};

// Same clipping as TiffRead. A return of 0 past the end lets giflib report the data as cut short.
int GifRead(GifFileType* G, GifByteType* Buffer, int Size) {
  auto* s = static_cast<GifSource*>(G->UserData);
  if (Size <= 0 || s->pos >= s->bytes->size()) return 0;
  const size_t n = std::min(size_t(Size), s->bytes->size() - s->pos);
  std::memcpy(Buffer, s->bytes->data() + s->pos, n);
  s->pos += n;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* G) const {
    if (G) {
      int err = 0;
      GifLibrary()->DGifCloseFile(G, &err);
    }
  }
};

void LoadGif(const std::string& Bytes, Budget& Left, const PictureLoadOptions& Options, DecodedPicture& Out) {
  if (!GifLibrary()) throw EPictureError(GifLibraryError());
  GifSource src{&Bytes};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(GifLibrary()->DGifOpen(&src, GifRead, &err));
  if (!gif) throw EPictureError("not a readable GIF file");
  int32_t sw = gif->SWidth, sh = gif->SHeight;
  // Frames are composited onto this canvas, and each output frame is a full copy of it.
  Image canvas;      // the logical screen as the frames leave it
  Image previous;    // for disposal 3
  // These come from the graphic control extension and apply only to the next image, so both are
  // reset after each image.
  int disposal = 0, transparent = -1;
  std::vector<GifByteType> line;
  for (;;) {
    GifRecordType record;
    if (GifLibrary()->DGifGetRecordType(gif.get(), &record) == GIF_ERROR) break;  // data cut short: keep what was read
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (GifLibrary()->DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
      // ext[0] is the block length. In the block, bits 2 to 4 of the packed byte give the disposal
      // method, bit 0 flags transparency, and ext[4] holds the transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        disposal = (ext[1] >> 2) & 7;
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      // Remaining sub-blocks must be consumed before the next record. A read error ends the file,
      // and the frames read so far are kept.
      while (ext) {
        if (GifLibrary()->DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          ext = nullptr;
          record = TERMINATE_RECORD_TYPE;
        }
      }
      if (record == TERMINATE_RECORD_TYPE) break;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (GifLibrary()->DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) break;
    if (int32_t(Out.Frames.size()) >= Options.MaxFrames) break;
    if (canvas.Empty()) {
      // A screen smaller than the first image grows to hold it.
      sw = std::max<int32_t>(sw, d.Left + d.Width);
      sh = std::max<int32_t>(sh, d.Top + d.Height);
      Left.Take(sw, sh);
      canvas = Image(sw, sh);  // transparent
    } else {
      // Each frame is a full screen-sized copy, so every frame charges the whole screen.
      Left.Take(sw, sh);
    }
    // Refuses an image whose single row would exceed the largest allowed bitmap.
    if (int64_t(d.Width) > int64_t(Bitmap::MaxBytes)) break;
    line.assign(size_t(d.Width), 0);
    // A local colour table wins over the global one. When neither exists, pixels become black.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // Disposal 3 restores the canvas to its state before this image, so that state is saved first.
    if (disposal == 3) previous = canvas;
    // Rows in file order; interlaced images send every 8th row from 0, from 4, every 4th from 2,
    // every 2nd from 1.
    std::vector<int32_t> order;
    order.reserve(size_t(d.Height));
    if (d.Interlace) {
      // For example, a height of 10 gives the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      const int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int32_t y = start[pass]; y < d.Height; y += step[pass]) order.push_back(y);
    } else {
      for (int32_t y = 0; y < d.Height; ++y) order.push_back(y);
    }
    bool damaged = false;
    for (int32_t y : order) {
      if (GifLibrary()->DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
        damaged = true;
        break;
      }
      const int32_t cy = d.Top + y;
      // Rows and columns outside the screen are decoded but not drawn, which keeps later frames in
      // step with the data.
      if (cy < 0 || cy >= sh) continue;
      for (int32_t x = 0; x < d.Width; ++x) {
        const int32_t cx = d.Left + x;
        if (cx < 0 || cx >= sw) continue;
        const int index = line[size_t(x)];
        // Transparent pixels leave the canvas untouched, so earlier frames show through.
        if (index == transparent) continue;
        uint8_t* p = canvas.Pixel(cx, cy);
        if (map && index < map->ColorCount) {
          const GifColorType c = map->Colors[index];
          p[0] = c.Blue;
          p[1] = c.Green;
          p[2] = c.Red;
        } else {
          p[0] = p[1] = p[2] = 0;
        }
        p[3] = 0xFF;
      }
    }
    PictureFrame f;
    f.Pixels = canvas;
    f.HasAlpha = AnyTransparent(f.Pixels);
    Out.Frames.push_back(std::move(f));
    // A damaged image is still kept as a frame, with the rows read before the error, but nothing
    // after it is read.
    if (damaged) break;
    if (disposal == 2) {
      // Disposal 2 clears the image's rectangle, clipped to the screen, back to transparent black.
      for (int32_t y = std::max(0, d.Top); y < std::min(sh, d.Top + d.Height); ++y)
        for (int32_t x = std::max(0, d.Left); x < std::min(sw, d.Left + d.Width); ++x)
          std::memset(canvas.Pixel(x, y), 0, 4);
    } else if (disposal == 3 && !previous.Empty()) {
      canvas = std::move(previous);
      previous = Image();
    }
    disposal = 0;
    transparent = -1;
  }
  if (Out.Frames.empty()) throw EPictureError("GIF file holds no picture");
}

}  // namespace

// ---- public ---------------------------------------------------------------------------------

void SimpleCmykToRgb(const uint8_t* Cmyk, uint8_t* Rgb, size_t Count) {
  for (size_t i = 0; i < Count; ++i) {
    // The formula computes each colour as (255 - ink) × (255 - K) / 255, rounded. For example, C 0
    // with K 128 gives (255 × 127 + 127) / 255 = 127.
    const unsigned k = 255u - Cmyk[i * 4 + 3];
    for (int c = 0; c < 3; ++c) Rgb[i * 3 + size_t(c)] = uint8_t(((255u - Cmyk[i * 4 + size_t(c)]) * k + 127) / 255);
  }
}

PictureFormat SniffPicture(const void* Data, size_t Size) {
  const auto* b = static_cast<const uint8_t*>(Data);
  // The eight-byte PNG signature is checked first. The two-byte BMP test comes last because it is
  // the weakest.
  if (Size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return PictureFormat::PNG;
  if (Size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureFormat::JPEG;
  // Classic TIFF ("*") and BigTIFF ("+") are both accepted, in little-endian ("II") and big-endian
  // ("MM") byte order.
  if (Size >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0 ||
                    std::memcmp(b, "II+\0", 4) == 0 || std::memcmp(b, "MM\0+", 4) == 0))
    return PictureFormat::TIFF;
  if (Size >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return PictureFormat::GIF;
  if (Size >= 2 && b[0] == 'B' && b[1] == 'M') return PictureFormat::BMP;
  return PictureFormat::Unknown;
}

DecodedPicture LoadPicture(TStream& Source, const PictureLoadOptions& Options) {
  std::string bytes;
  try {
    // The whole stream is read into memory, since every decoder works from the byte string.
    bytes = Source.ReadRest();
  } catch (const std::exception& e) {
    throw EPictureError(e.what());
  }
  return LoadPicture(bytes, Options);
}

DecodedPicture LoadPicture(const std::string& Bytes, const PictureLoadOptions& Options) {
  DecodedPicture out;
  out.Format = SniffPicture(Bytes.data(), Bytes.size());
  // One budget for the whole call, shared by every frame of the file.
  Budget left(Options.MaxPixels);
  switch (out.Format) {
    case PictureFormat::BMP: LoadBmp(Bytes, left, out); break;
    case PictureFormat::PNG: LoadPng(Bytes, left, Options, out); break;
    case PictureFormat::JPEG: LoadJpeg(Bytes, left, Options, out); break;
    case PictureFormat::TIFF: LoadTiff(Bytes, left, Options, out); break;
    case PictureFormat::GIF: LoadGif(Bytes, left, Options, out); break;
    case PictureFormat::Unknown: throw EPictureError("unknown picture format");
  }
  // Catches a loader that returned without producing any frame.
  if (out.Frames.empty()) throw EPictureError("picture holds no frame");
  // Values that are NaN, infinite, zero or negative from any loader become 96.
  if (!std::isfinite(out.DpiX) || out.DpiX <= 0) out.DpiX = 96;
  if (!std::isfinite(out.DpiY) || out.DpiY <= 0) out.DpiY = 96;
  return out;
}

// ---- writers --------------------------------------------------------------------------------

namespace {

int32_t PelsPerMeter(double Dpi) {
  // Zero stands for no resolution given. WritePicturePng then fills indexed bitmaps only where
  // this value stays zero or less.
  if (!std::isfinite(Dpi) || Dpi <= 0) return 0;
  return int32_t(std::lround(std::min(Dpi, 1e6) / 0.0254));
}

}  // namespace

void WritePicturePng(const PictureFrame& Frame, double DpiX, double DpiY, TStream& Target) {
  try {
    // The indexed copy is written in place of the B,G,R,A pixels, so a palette source keeps its
    // exact palette. The original's resolution is kept unless it is missing.
    if (!Frame.Indexed.Empty()) {
      Bitmap b = Frame.Indexed;
      if (b.XPelsPerMeter <= 0) b.XPelsPerMeter = PelsPerMeter(DpiX);
      if (b.YPelsPerMeter <= 0) b.YPelsPerMeter = PelsPerMeter(DpiY);
      EncodePng(b, Target);
      return;
    }
    const Image& img = Frame.Pixels;
    if (img.Empty()) throw EPictureError("no picture to write");
    // A frame flagged as having alpha but with every pixel opaque is written as 24-bit.
    const bool alpha = Frame.HasAlpha && AnyTransparent(img);
    Bitmap b(img.Width, img.Height, alpha ? pf32bit : pf24bit);
    for (int32_t y = 0; y < img.Height; ++y) {
      const uint8_t* src = img.Pixel(0, y);
      uint8_t* dst = b.ScanLine(y);
      if (alpha) {
        std::memcpy(dst, src, size_t(img.Width) * 4);
      } else {
        for (int32_t x = 0; x < img.Width; ++x, src += 4, dst += 3) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
        }
      }
    }
    b.XPelsPerMeter = PelsPerMeter(DpiX);
    b.YPelsPerMeter = PelsPerMeter(DpiY);
    EncodePng(b, Target, alpha);
  } catch (const EPictureError&) {
    throw;
  } catch (const std::exception& e) {
    throw EPictureError(e.what());
  }
}

namespace {

struct JpegCompress {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  bool created = false;
  // Allocated by jpeg_mem_dest and grown by libjpeg. The destructor frees it, even after an error.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~JpegCompress() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

}  // namespace

void WritePictureJpeg(const PictureFrame& Frame, double DpiX, double DpiY, int32_t Quality, TStream& Target) {
  const Image& img = Frame.Pixels;
  // Frames that are empty or larger than 65500 on either side are refused before libjpeg is set
  // up.
  if (img.Empty() || img.Width > 65500 || img.Height > 65500) throw EPictureError("picture size not writable as JPEG");
  JpegCompress c;
  c.info.err = jpeg_std_error(&c.errors.pub);
  c.errors.pub.error_exit = JpegErrorExit;
  c.errors.pub.emit_message = JpegSilence;
  const bool ok = JpegGuarded(c.errors, [&] {
    jpeg_create_compress(&c.info);
    c.created = true;
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = JDIMENSION(img.Width);
    c.info.image_height = JDIMENSION(img.Height);
    c.info.input_components = 4;
    // JCS_EXT_BGRA lets libjpeg read the frame's B,G,R,A rows directly. The alpha byte is
    // discarded.
    c.info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, std::clamp(Quality, 1, 100), TRUE);
    // Density is stored as 16-bit dots per inch, so values are capped at 65535. Invalid values are
    // written as 96.
    const double dx = std::isfinite(DpiX) && DpiX > 0 ? std::min(DpiX, 65535.0) : 96;
    const double dy = std::isfinite(DpiY) && DpiY > 0 ? std::min(DpiY, 65535.0) : 96;
    c.info.density_unit = 1;
    c.info.X_density = UINT16(std::lround(dx));
    c.info.Y_density = UINT16(std::lround(dy));
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
      // libjpeg takes non-const rows but only reads them, hence the const_cast.
      JSAMPROW row = const_cast<JSAMPROW>(img.Pixel(0, int32_t(c.info.next_scanline)));
      jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
  });
  if (!ok) throw EPictureError(c.errors.message);
  // The encoded file exists only in memory until this write. A short write is reported as a
  // failure.
  if (Target.Write(c.buffer, int64_t(c.size)) != int64_t(c.size)) throw EPictureError("JPEG write failed");
}

namespace {

int GifWrite(GifFileType* G, const GifByteType* Data, int Size) {
  auto* t = static_cast<TStream*>(G->UserData);
  // Reporting 0 on a short write makes giflib fail the call that wrote.
  return t->Write(Data, Size) == Size ? Size : 0;
}

struct GifWriterCloser {
  void operator()(GifFileType* G) const {
    if (G) {
      int err = 0;
      GifLibrary()->EGifCloseFile(G, &err);
    }
  }
};

struct MapFree {
  void operator()(ColorMapObject* M) const { GifLibrary()->GifFreeMapObject(M); }
};

}  // namespace

void WritePictureGif(const PictureFrame& Frame, TStream& Target) {
  if (!GifLibrary()) throw EPictureError(GifLibraryError());
  const Image& img = Frame.Pixels;
  if (img.Empty() || img.Width > 65535 || img.Height > 65535) throw EPictureError("picture size not writable as GIF");
  // The picture's own colours when they fit in 256 entries.
  std::unordered_map<uint32_t, uint8_t> index;
  std::vector<uint32_t> colours;
  bool exact = true;
  // Collects distinct colours in order of first appearance, ignoring alpha. A 257th colour stops
  // the scan and switches to quantisation.
  for (size_t i = 0; i < img.Pixels.size() && exact; i += 4) {
    // Pixel bytes are B,G,R, so the key is 0x00RRGGBB.
    const uint32_t rgb = img.Pixels[i] | (uint32_t(img.Pixels[i + 1]) << 8) | (uint32_t(img.Pixels[i + 2]) << 16);
    if (index.count(rgb)) continue;
    if (colours.size() == 256) {
      exact = false;
      break;
    }
    index.emplace(rgb, uint8_t(colours.size()));
    colours.push_back(rgb);
  }
  std::vector<uint8_t> pixels(size_t(img.Width) * size_t(img.Height));
  std::vector<TPaletteEntry> palette;
  if (exact) {
    for (uint32_t c : colours) palette.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint8_t* p = &img.Pixels[i * 4];
      pixels[i] = index[p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)];
    }
  } else {
    Bitmap b(img.Width, img.Height, pf24bit);
    for (int32_t y = 0; y < img.Height; ++y) {
      const uint8_t* src = img.Pixel(0, y);
      uint8_t* dst = b.ScanLine(y);
      for (int32_t x = 0; x < img.Width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
    }
    // Converting to 8-bit gives a palette and indices from the bitmap's own conversion. Its rows
    // are then copied as the GIF indices.
    b.SetPixelFormat(pf8bit);
    palette = b.Palette();
    for (int32_t y = 0; y < img.Height; ++y)
      std::memcpy(&pixels[size_t(y) * size_t(img.Width)], b.ScanLine(y), size_t(img.Width));
  }
  int bits = 1;
  while ((1 << bits) < int(palette.size())) ++bits;
  std::unique_ptr<ColorMapObject, MapFree> map(GifLibrary()->GifMakeMapObject(1 << bits, nullptr));
  if (!map) throw EPictureError("GIF palette could not be made");
  for (size_t i = 0; i < palette.size(); ++i) map->Colors[i] = {palette[i].Red, palette[i].Green, palette[i].Blue};
  int err = 0;
  std::unique_ptr<GifFileType, GifWriterCloser> gif(GifLibrary()->EGifOpen(&Target, GifWrite, &err));
  if (!gif) throw EPictureError("GIF writer could not be created");
  // A single non-interlaced image covering the whole screen, using the global colour table and
  // background index 0.
  bool ok = GifLibrary()->EGifPutScreenDesc(gif.get(), img.Width, img.Height, bits, 0, map.get()) != GIF_ERROR &&
            GifLibrary()->EGifPutImageDesc(gif.get(), 0, 0, img.Width, img.Height, false, nullptr) != GIF_ERROR;
  for (int32_t y = 0; ok && y < img.Height; ++y)
    ok = GifLibrary()->EGifPutLine(gif.get(), &pixels[size_t(y) * size_t(img.Width)], img.Width) != GIF_ERROR;
  // Released before the close, so the close's result can be checked and the deleter does not close
  // the file a second time.
  GifFileType* g = gif.release();
  ok = GifLibrary()->EGifCloseFile(g, &err) != GIF_ERROR && ok;
  if (!ok) throw EPictureError("GIF write failed");
}

}  // namespace plat
