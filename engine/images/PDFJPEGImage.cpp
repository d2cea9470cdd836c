#include "engine/images/PDFJPEGImage.h"

// libjpeg's headers need the standard C types declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "platform/Cancel.h"
#include "platform/Gdi.h"
#include "platform/GdiPlus.h"

namespace {

// A progressive file with more scans than this is refused: each scan runs over the whole
// coefficient buffer, so a small file with thousands of empty scans would take minutes.
constexpr int kMaxScans = 1000;

// Whether the picture of a Width x Height frame decoded at 1/Denom of its size (the library rounds
// each side up) is within the bitmap budget.
bool ScaledFits(int64_t Width, int64_t Height, unsigned Denom) {
  const int64_t d = Denom ? Denom : 1;
  return TOrvelPDFLimits::BitmapFits((Width + d - 1) / d, (Height + d - 1) / d);
}

// The error manager: emit and output message do nothing, reset clears the warning count and
// the message code, error exit leaves the library by longjmp to the guarded call below.
struct TErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool aborted;  // left through the progress handler, not through an error
};

void ErrorExit(j_common_ptr Info) {
  auto* e = reinterpret_cast<TErrorManager*>(Info->err);
  (*Info->err->format_message)(Info, e->message);
  std::longjmp(e->jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void ResetErrorManager(j_common_ptr Info) {
  Info->err->num_warnings = 0;
  Info->err->msg_code = 0;
}

void InitErrorManager(TErrorManager& E) {
  jpeg_std_error(&E.pub);
  E.pub.error_exit = ErrorExit;
  E.pub.emit_message = EmitMessage;
  E.pub.output_message = OutputMessage;
  E.pub.reset_error_mgr = ResetErrorManager;
  E.message[0] = 0;
  E.aborted = false;
}

// Runs Step so that a longjmp from the library lands here; Step must hold no object with a
// destructor while it calls into the library. False when the library (or the progress handler)
// left by longjmp.
template <class F>
bool Guarded(TErrorManager& E, F&& Step) {
  if (setjmp(E.jump)) return false;
  Step();
  return true;
}

// Progress notices at most every 500 ms while running.
struct TProgress {
  jpeg_progress_mgr pub;
  TErrorManager* errors;
  const std::function<bool(const TJPEGProgress&)>* handler;
  std::chrono::steady_clock::time_point last;
  int32_t reported;  // rows reported so far
  int32_t decoded;   // rows decoded so far (set by the row loop)
};

void ProgressMonitor(j_common_ptr Info) {
  auto* p = reinterpret_cast<TProgress*>(Info->progress);
  // A cancel of the work the picture is decoded or encoded for stops it as a failure.
  if (plat::CancelRequested()) {
    std::snprintf(p->errors->message, JMSG_LENGTH_MAX, "cancelled");
    p->errors->aborted = true;
    std::longjmp(p->errors->jump, 1);
  }
  if (Info->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(Info);
    if (d->input_scan_number > kMaxScans) {
      std::snprintf(p->errors->message, JMSG_LENGTH_MAX, "JPEG data with more than %d scans", kMaxScans);
      std::longjmp(p->errors->jump, 1);
    }
  }
  if (!p->handler || !*p->handler) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - p->last < std::chrono::milliseconds(500)) return;
  p->last = now;
  TJPEGProgress info;
  info.Stage = 1;
  const double passes = std::max(1, p->pub.total_passes);
  const double within = p->pub.pass_limit > 0 ? double(p->pub.pass_counter) / double(p->pub.pass_limit) : 0.0;
  info.Percent = static_cast<int>(std::clamp((p->pub.completed_passes + within) * 100.0 / passes, 0.0, 100.0));
  info.BandTop = p->reported;
  info.BandBottom = p->decoded;
  info.Redraw = p->decoded - p->reported >= 4;
  p->reported = p->decoded;
  if (!(*p->handler)(info)) {
    p->errors->aborted = true;
    std::longjmp(p->errors->jump, 1);
  }
}

void InitProgress(TProgress& P, TErrorManager& E, const std::function<bool(const TJPEGProgress&)>& Handler) {
  std::memset(&P.pub, 0, sizeof P.pub);
  P.pub.progress_monitor = ProgressMonitor;
  P.errors = &E;
  P.handler = &Handler;
  P.last = std::chrono::steady_clock::now();
  P.reported = P.decoded = 0;
}

// Sends a start or end notice; false when the handler asks to stop.
bool Notify(const std::function<bool(const TJPEGProgress&)>& Handler, int Stage, int Percent) {
  if (!Handler) return true;
  TJPEGProgress info;
  info.Stage = Stage;
  info.Percent = Percent;
  return Handler(info);
}

// A decompressor that is destroyed on every exit path.
struct TDecompressor {
  jpeg_decompress_struct info;
  TErrorManager errors;
  TProgress progress;
  bool created = false;
  TDecompressor() {
    std::memset(&info, 0, sizeof info);
    InitErrorManager(errors);
    info.err = &errors.pub;
  }
  ~TDecompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

struct TCompressor {
  jpeg_compress_struct info;
  TErrorManager errors;
  TProgress progress;
  bool created = false;
  unsigned char* buffer = nullptr;  // memory destination, allocated by the library with malloc
  unsigned long size = 0;
  TCompressor() {
    std::memset(&info, 0, sizeof info);
    InitErrorManager(errors);
    info.err = &errors.pub;
  }
  ~TCompressor() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

[[noreturn]] void Fail(const TErrorManager& E) {
  throw EJPEGError(E.message[0] ? E.message : "JPEG error");
}

// Creates the decompressor over Bytes and reads the header (image required).
void OpenDecompressor(TDecompressor& D, const std::string& Bytes, bool KeepAdobeMarkers) {
  const bool ok = Guarded(D.errors, [&] {
    jpeg_create_decompress(&D.info);
    D.created = true;
    jpeg_mem_src(&D.info, reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<unsigned long>(Bytes.size()));
    if (KeepAdobeMarkers) jpeg_save_markers(&D.info, JPEG_APP0 + 14, 256);
    jpeg_read_header(&D.info, TRUE);
  });
  if (!ok) Fail(D.errors);
}

// Reads the rows of a started decompression into Rows (one pointer per output row), as many a
// call as the library gives; false when it failed (the rows read so far are kept).
bool ReadScanlines(TDecompressor& D, std::vector<JSAMPROW>& Rows) {
  return Guarded(D.errors, [&] {
    while (D.info.output_scanline < D.info.output_height) {
      const JDIMENSION got = jpeg_read_scanlines(&D.info, Rows.data() + D.info.output_scanline,
                                                 D.info.output_height - D.info.output_scanline);
      if (got == 0) break;
      D.progress.decoded = static_cast<int32_t>(D.info.output_scanline);
    }
  });
}

uint8_t ToByte(double V) {
  if (!(V > 0)) return 0;  // also NaN
  if (V >= 1) return 255;
  return static_cast<uint8_t>(std::nearbyint(V * 255));
}

}  // namespace

TPDFJPEGImage::TPDFJPEGImage()
    : data_(std::make_shared<TJPEGData>()), ownManager_(std::make_unique<TPDFSimpleColorManager>()), manager_(ownManager_.get()) {}

TPDFJPEGImage::~TPDFJPEGImage() = default;

void TPDFJPEGImage::SetColorManager(TPDFColorManager* Manager) {
  if (!Manager) return;
  ownManager_.reset();
  manager_ = Manager;
}

void TPDFJPEGImage::NewData() { data_ = std::make_shared<TJPEGData>(); }

void TPDFJPEGImage::Changed() {
  if (OnChange) OnChange();
}

void TPDFJPEGImage::AssignBitmap(const plat::Bitmap& Source) {
  NewData();
  bitmap_ = std::make_unique<plat::Bitmap>(Source);
  Changed();
}

void TPDFJPEGImage::Assign(const TPDFJPEGImage& Source) {
  if (&Source == this) return;
  data_ = Source.data_;
  if (Source.bitmap_) bitmap_ = std::make_unique<plat::Bitmap>(*Source.bitmap_);
  else bitmap_.reset();
  Changed();
}

void TPDFJPEGImage::AssignTo(plat::Bitmap& Destination) { Destination.Assign(GetBitmap()); }

void TPDFJPEGImage::Draw(plat::gdi::DC& Canvas, const plat::TRect& Rect) {
  if (Empty()) return;
  const plat::Bitmap& picture = GetBitmap();
  if (!picture.Empty())
    Canvas.StretchDraw(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, plat::gp::ImageFromBitmap(picture));
}

int32_t TPDFJPEGImage::Width() const { return bitmap_ ? bitmap_->Width() : data_->Width; }
int32_t TPDFJPEGImage::Height() const { return bitmap_ ? bitmap_->Height() : data_->Height; }

bool TPDFJPEGImage::Empty() const {
  if (data_->Data.GetSize() > 0) return false;
  return !(bitmap_ && !bitmap_->Empty());
}

bool TPDFJPEGImage::Equals(const TPDFJPEGImage& Other) const {
  const bool mine = data_->Data.GetSize() > 0, theirs = Other.data_->Data.GetSize() > 0;
  if (mine && theirs) return data_->Data.Bytes() == Other.data_->Data.Bytes();
  return data_ == Other.data_;
}

void TPDFJPEGImage::ReadHeader() {
  const std::string& bytes = data_->Data.Bytes();
  if (bytes.empty()) return;
  TDecompressor d;
  OpenDecompressor(d, bytes, false);
  data_->Width = static_cast<int32_t>(d.info.image_width);
  data_->Height = static_cast<int32_t>(d.info.image_height);
  data_->Grayscale = d.info.jpeg_color_space == JCS_GRAYSCALE;
  Progressive = jpeg_has_multiple_scans(&d.info);
}

void TPDFJPEGImage::LoadFromStream(plat::TStream& Stream) {
  const int64_t count = Stream.GetSize() - Stream.GetPosition();
  std::string bytes(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
  Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  NewData();
  bitmap_.reset();
  data_->Data = plat::TMemoryStream(std::move(bytes));  // one copy of the data, not two
  data_->Data.SetPosition(0);
  ReadHeader();
  PaletteModified = true;
  Changed();
}

void TPDFJPEGImage::ReadData(plat::TStream& Stream) {
  uint8_t raw[4];
  Stream.ReadBuffer(raw, 4);
  const int32_t count = static_cast<int32_t>(raw[0] | (uint32_t{raw[1]} << 8) | (uint32_t{raw[2]} << 16) | (uint32_t{raw[3]} << 24));
  if (count < 0 || count > Stream.GetSize() - Stream.GetPosition()) throw plat::EStreamError("Stream read error");
  std::string bytes(static_cast<size_t>(count), '\0');
  Stream.ReadBuffer(bytes.data(), count);
  NewData();
  bitmap_.reset();
  data_->Data.WriteString(bytes);
  data_->Data.SetPosition(0);
  ReadHeader();
  PaletteModified = true;
  Changed();
}

void TPDFJPEGImage::WriteData(plat::TStream& Stream) const {
  const std::string& bytes = data_->Data.Bytes();
  const uint32_t count = static_cast<uint32_t>(bytes.size());
  const uint8_t raw[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
  Stream.WriteBuffer(raw, 4);
  Stream.WriteString(bytes);
}

void TPDFJPEGImage::SaveToStream(plat::TStream& Stream) const {
  if (data_->Data.GetSize() == 0) const_cast<TPDFJPEGImage*>(this)->Compress();
  Stream.WriteString(data_->Data.Bytes());
}

void TPDFJPEGImage::SaveBitmapToStream(plat::TStream& Stream) {
  plat::Bitmap copy;
  copy.Assign(GetBitmap());
  copy.SaveToStream(Stream);
}

void TPDFJPEGImage::DecodeUninvertedCMYK() {
  if (uninverted_) return;
  uninverted_ = true;
  bitmap_.reset();
  GetBitmap();
}

const plat::Bitmap& TPDFJPEGImage::GetBitmap() {
  if (!bitmap_) Decode();
  return *bitmap_;
}

plat::Bitmap TPDFJPEGImage::TakeBitmap() {
  if (!bitmap_) Decode();
  plat::Bitmap out = std::move(*bitmap_);
  bitmap_.reset();
  return out;
}

void TPDFJPEGImage::Decode() {
  bitmap_ = std::make_unique<plat::Bitmap>();
  const std::string& bytes = data_->Data.Bytes();
  if (bytes.empty()) return;

  TDecompressor d;
  OpenDecompressor(d, bytes, true);
  InitProgress(d.progress, d.errors, OnProgress);
  d.info.progress = &d.progress.pub;

  const bool cmyk = d.info.out_color_space == JCS_CMYK;
  const bool grey = d.info.out_color_space == JCS_GRAYSCALE;
  // CMYK output is never quantized: its colour map would hold ink values, not colours; it is
  // converted to RGB below instead.
  const bool quantize = !cmyk && (PixelFormat == jf8Bit || grey);
  d.info.scale_num = 1;
  d.info.scale_denom = ScaleDenom == 2 || ScaleDenom == 4 || ScaleDenom == 8 ? unsigned(ScaleDenom) : 1u;
  // The budget holds for the picture made, after the DCT scaling.
  if (!ScaledFits(d.info.image_width, d.info.image_height, d.info.scale_denom))
    throw EJPEGError("JPEG image exceeds the bitmap budget");
  d.info.do_block_smoothing = TRUE;
  if (quantize) {
    d.info.quantize_colors = TRUE;
    d.info.desired_number_of_colors = 236;
  } else if (!cmyk) {
    d.info.out_color_space = JCS_EXT_BGR;  // rows in the bitmap's own order
  }
  const plat::TPixelFormat format = quantize ? plat::pf8bit : cmyk ? plat::pf32bit : plat::pf24bit;

  if (!Notify(OnProgress, 0, 0)) return;
  bool started = Guarded(d.errors, [&] { jpeg_start_decompress(&d.info); });
  if (!started) {
    Notify(OnProgress, 2, 0);
    if (d.errors.aborted) return;
    Fail(d.errors);
  }
  plat::Bitmap& b = *bitmap_;
  // Not zeroed: the library writes every row; rows it does not reach are cleared below.
  b = plat::Bitmap(static_cast<int32_t>(d.info.output_width), static_cast<int32_t>(d.info.output_height), format,
                   plat::NoFill);
  // Row pointers for the whole picture: the bitmap's rows are top-down with a stride that is a
  // multiple of 4, so the library may fill many rows per call.
  std::vector<JSAMPROW> rows(static_cast<size_t>(b.Height()));
  for (int32_t y = 0; y < b.Height(); ++y) rows[static_cast<size_t>(y)] = b.ScanLine(y);
  const bool read = ReadScanlines(d, rows);
  for (int32_t y = static_cast<int32_t>(d.info.output_scanline); y < b.Height(); ++y)
    std::memset(b.ScanLine(y), 0, static_cast<size_t>(b.Stride()));
  if (!read) {
    Notify(OnProgress, 2, 0);
    if (d.errors.aborted) return;  // the bitmap keeps what was decoded
    Fail(d.errors);
  }
  if (quantize) {
    // The palette from the library's colour map: grey levels (complemented with the switch on)
    // or red, green and blue from components 0, 1 and 2 of an RGB map.
    std::vector<plat::TPaletteEntry> palette;
    for (int i = 0; i < d.info.actual_number_of_colors; ++i) {
      if (d.info.out_color_components == 1) {
        uint8_t v = d.info.colormap[0][i];
        if (uninverted_) v = static_cast<uint8_t>(255 - v);
        palette.push_back({v, v, v});
      } else {
        palette.push_back({d.info.colormap[0][i], d.info.colormap[1][i], d.info.colormap[2][i]});
      }
    }
    b.SetPalette(std::move(palette));
    PaletteModified = true;
  }
  if (cmyk) ConvertCMYKToRGB(b);
  const bool finished = Guarded(d.errors, [&] { jpeg_finish_decompress(&d.info); });
  if (!finished && !d.errors.aborted) {
    Notify(OnProgress, 2, 0);
    Fail(d.errors);
  }
  Notify(OnProgress, 2, 100);
}

bool TPDFJPEGImage::DecodeToImage(plat::Image& Into) {
  const std::string& bytes = data_->Data.Bytes();
  if (bytes.empty()) return false;
  TDecompressor d;
  OpenDecompressor(d, bytes, true);
  const bool cmyk = d.info.out_color_space == JCS_CMYK;
  if (d.info.out_color_space == JCS_GRAYSCALE || d.info.num_components != (cmyk ? 4 : 3)) return false;
  InitProgress(d.progress, d.errors, OnProgress);
  d.info.progress = &d.progress.pub;
  d.info.scale_num = 1;
  d.info.scale_denom = ScaleDenom == 2 || ScaleDenom == 4 || ScaleDenom == 8 ? unsigned(ScaleDenom) : 1u;
  if (!ScaledFits(d.info.image_width, d.info.image_height, d.info.scale_denom))
    throw EJPEGError("JPEG image exceeds the bitmap budget");
  d.info.do_block_smoothing = TRUE;
  if (!cmyk) d.info.out_color_space = JCS_EXT_BGRA;  // the picture's own order, the fourth byte 255
  if (!Notify(OnProgress, 0, 0)) return false;
  if (!Guarded(d.errors, [&] { jpeg_start_decompress(&d.info); })) {
    Notify(OnProgress, 2, 0);
    if (d.errors.aborted) return false;
    Fail(d.errors);
  }
  Into = plat::Image(int32_t(d.info.output_width), int32_t(d.info.output_height));
  Into.Premultiplied = false;
  std::vector<JSAMPROW> rows(size_t(Into.Height));
  for (int32_t y = 0; y < Into.Height; ++y) rows[size_t(y)] = Into.Pixel(0, y);
  const bool read = ReadScanlines(d, rows);
  const int32_t decoded = std::min<int32_t>(static_cast<int32_t>(d.info.output_scanline), Into.Height);
  if (cmyk) {
    // Ink values to B, G, R, 255 in place, as a decode converts them.
    for (int32_t y = 0; y < decoded; ++y) ConvertCMYKRow(Into.Pixel(0, y), Into.Width, 255);
  }
  for (int32_t y = decoded; y < Into.Height; ++y)
    for (int32_t x = 0; x < Into.Width; ++x) Into.Pixel(x, y)[3] = 255;
  if (!read) {
    Notify(OnProgress, 2, 0);
    if (d.errors.aborted) return true;  // the picture keeps what was decoded
    Fail(d.errors);
  }
  if (!Guarded(d.errors, [&] { jpeg_finish_decompress(&d.info); }) && !d.errors.aborted) {
    Notify(OnProgress, 2, 0);
    Fail(d.errors);
  }
  Notify(OnProgress, 2, 100);
  return true;
}

void TPDFJPEGImage::ConvertCMYKRow(uint8_t* Pixels, int32_t Width, uint8_t Alpha) const {
  for (int32_t x = 0; x < Width; ++x, Pixels += 4) {
    TPDFCMYK ink;
    for (int k = 0; k < 4; ++k) ink[k] = uninverted_ ? Pixels[k] / 255.0 : 1.0 - Pixels[k] / 255.0;
    const TPDFRGB rgb = manager_->CMYKToRGB(ink);
    Pixels[0] = ToByte(rgb[2]);
    Pixels[1] = ToByte(rgb[1]);
    Pixels[2] = ToByte(rgb[0]);
    Pixels[3] = Alpha;
  }
}

void TPDFJPEGImage::ConvertCMYKToRGB(plat::Bitmap& Pixels) const {
  for (int32_t y = 0; y < Pixels.Height(); ++y) ConvertCMYKRow(Pixels.ScanLine(y), Pixels.Width(), 0);
  Pixels.SetPixelFormat(plat::pf24bit);
}

namespace {

// The destination of a file written a piece at a time: each full buffer goes to the stream. A
// stream error leaves the library as its own errors do, and is raised again outside it.
struct TStreamDestination {
  jpeg_destination_mgr pub;
  plat::TStream* stream;
  TErrorManager* errors;
  std::vector<JOCTET> buffer;
  std::string failure;  // the stream's error, when one left the library
};

void SendBytes(j_compress_ptr Info, size_t Count) {
  auto* d = reinterpret_cast<TStreamDestination*>(Info->dest);
  try {
    d->stream->WriteBuffer(d->buffer.data(), int64_t(Count));
  } catch (const std::exception& E) {
    d->failure = *E.what() ? E.what() : "The file cannot be written";
  }
  if (!d->failure.empty()) {
    std::snprintf(d->errors->message, JMSG_LENGTH_MAX, "%s", d->failure.c_str());
    std::longjmp(d->errors->jump, 1);
  }
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = d->buffer.size();
}

void StartDestination(j_compress_ptr Info) {
  auto* d = reinterpret_cast<TStreamDestination*>(Info->dest);
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = d->buffer.size();
}

boolean EmptyDestination(j_compress_ptr Info) {
  SendBytes(Info, reinterpret_cast<TStreamDestination*>(Info->dest)->buffer.size());
  return TRUE;
}

void TermDestination(j_compress_ptr Info) {
  auto* d = reinterpret_cast<TStreamDestination*>(Info->dest);
  SendBytes(Info, d->buffer.size() - d->pub.free_in_buffer);
}

}  // namespace

void WriteJPEGRows(plat::TStream& Target, int32_t Width, int32_t Height, int32_t Quality,
                   const std::function<const uint8_t*(int32_t Row)>& Rows) {
  if (Width <= 0 || Height <= 0) return;
  if (Width > JPEG_MAX_DIMENSION || Height > JPEG_MAX_DIMENSION)
    throw EJPEGError("The picture is too large for a JPEG file: more than " + std::to_string(JPEG_MAX_DIMENSION) +
                     " pixels a side");
  TCompressor c;
  TStreamDestination dest;
  dest.stream = &Target;
  dest.errors = &c.errors;
  dest.buffer.resize(size_t{1} << 16);
  dest.pub.init_destination = StartDestination;
  dest.pub.empty_output_buffer = EmptyDestination;
  dest.pub.term_destination = TermDestination;
  bool ok = Guarded(c.errors, [&] {
    jpeg_create_compress(&c.info);
    c.created = true;
    c.info.dest = &dest.pub;
    c.info.image_width = static_cast<JDIMENSION>(Width);
    c.info.image_height = static_cast<JDIMENSION>(Height);
    c.info.input_components = 3;
    c.info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, std::clamp<int>(Quality, 1, 100), TRUE);
    jpeg_start_compress(&c.info, TRUE);
  });
  std::vector<uint8_t> bgr(size_t(Width) * 3);
  for (int32_t y = 0; ok && y < Height; ++y) {
    // The row is asked for outside the library, so that its errors pass through ours.
    const uint8_t* in = Rows(y);
    for (int32_t x = 0; x < Width; ++x, in += 4) std::memcpy(&bgr[size_t(x) * 3], in, 3);
    JSAMPROW row = bgr.data();
    ok = Guarded(c.errors, [&] { jpeg_write_scanlines(&c.info, &row, 1); });
  }
  if (ok) ok = Guarded(c.errors, [&] { jpeg_finish_compress(&c.info); });
  if (!dest.failure.empty()) throw plat::EStreamError(dest.failure);
  if (!ok) Fail(c.errors);
}

void TPDFJPEGImage::Compress() {
  TCompressor c;
  bool ok = Guarded(c.errors, [&] {
    jpeg_create_compress(&c.info);
    c.created = true;
  });
  if (!ok) Fail(c.errors);
  // New data for this picture; the old record stays with its other holders.
  if (data_->Data.GetSize() > 0 || data_.use_count() > 1) NewData();
  if (!bitmap_ || bitmap_->Empty()) return;  // an empty stream: saving writes nothing

  data_->Width = bitmap_->Width();
  data_->Height = bitmap_->Height();
  plat::Bitmap pixels(*bitmap_);
  pixels.SetPixelFormat(plat::pf24bit);
  InitProgress(c.progress, c.errors, OnProgress);
  std::vector<JSAMPROW> rows(static_cast<size_t>(pixels.Height()));
  for (int32_t y = 0; y < pixels.Height(); ++y) rows[static_cast<size_t>(y)] = pixels.ScanLine(y);

  if (!Notify(OnProgress, 0, 0)) return;
  ok = Guarded(c.errors, [&] {
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.progress = &c.progress.pub;
    c.info.image_width = static_cast<JDIMENSION>(pixels.Width());
    c.info.image_height = static_cast<JDIMENSION>(pixels.Height());
    c.info.input_components = 3;
    c.info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, std::clamp<int>(Quality, 1, 100), TRUE);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
      const JDIMENSION wrote = jpeg_write_scanlines(&c.info, rows.data() + c.info.next_scanline,
                                                    c.info.image_height - c.info.next_scanline);
      if (wrote == 0) break;
    }
    jpeg_finish_compress(&c.info);
  });
  if (!ok) {
    Notify(OnProgress, 2, 0);
    NewData();
    if (c.errors.aborted) return;
    Fail(c.errors);
  }
  data_->Data.WriteBuffer(c.buffer, static_cast<int64_t>(c.size));
  data_->Data.SetPosition(0);
  data_->Grayscale = false;
  Notify(OnProgress, 2, 100);
}
