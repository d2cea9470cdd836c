/*
 * Decodes JPEG 2000 data, either a JP2 file or a bare codestream, through the OpenJPEG library
 * into a platform bitmap, and encodes a 24- or 32-bit bitmap back into JP2. A decoder is used in
 * order: Open checks the signature, reads the header and checks the size budget; Decode picks a
 * resolution reduction, decodes and works out the pixel layout; then ReadRow hands out rows, built
 * by ReadCodecRow in BGR(A) byte order. Memory streams feed the library through callbacks, and
 * library messages are collected in a string and copied onto the bitmap. Saving fills an sRGB
 * image from the scanlines, picks a rate from Quality and writes into a growable buffer.
 */
#include "engine/images/Jpeg2000Bitmap.h"

#include "engine/images/Jpeg2000Library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"

namespace {

// The loaded library; LoadFromStream and SaveToStream check OpenJpegLibrary() first.
const TOpenJpegLibrary& Opj() { return *OpenJpegLibrary(); }

const char* const MsgUnknownType = "Unknown JPEG 2000 file type";
const char* const MsgDecodingFailed = "JPEG 2000 image decoding failed";
const char* const MsgCreateFailed = "Failed to create JPEG 2000 image struct for saving";
const char* const MsgEncodingFailed = "JPEG 2000 image encoding failed";

// ---- library resources ----------------------------------------------------------------------

struct TCodecFree {
  // These deleters let unique_ptr free library objects through the loaded library's own functions.
  void operator()(opj_codec_t* C) const { Opj().opj_destroy_codec(C); }
};
struct TStreamFree {
  void operator()(opj_stream_t* S) const { Opj().opj_stream_destroy(S); }
};
struct TImageFree {
  void operator()(opj_image_t* I) const { Opj().opj_image_destroy(I); }
};
using TCodec = std::unique_ptr<opj_codec_t, TCodecFree>;
using TOpjStream = std::unique_ptr<opj_stream_t, TStreamFree>;
using TImage = std::unique_ptr<opj_image_t, TImageFree>;

// Library messages go into a text of the bitmap, never to the console.
void KeepMessage(const char* Kind, const char* Text, void* User) {
  // User is the string whose address InstallHandlers registered.
  std::string& into = *static_cast<std::string*>(User);
  // Appending stops once the text passes 16384 characters, so a stream that produces many messages
  // cannot grow it without bound. The message that crosses the limit is still kept whole.
  if (into.size() > 16384) return;
  into += Kind;
  into += Text ? Text : "";
  // Each message is made to end in a newline, so that consecutive messages stay on separate lines.
  if (!into.empty() && into.back() != '\n') into += '\n';
}
void OnError(const char* Text, void* User) { KeepMessage("error: ", Text, User); }
void OnWarning(const char* Text, void* User) { KeepMessage("warning: ", Text, User); }
void OnInfo(const char* Text, void* User) { KeepMessage("info: ", Text, User); }

// The handlers keep the address of Messages, so that string must outlive the codec. Open registers
// the decoder's text, and SaveToStream registers the bitmap's.
void InstallHandlers(opj_codec_t* Codec, std::string& Messages) {
  Opj().opj_set_error_handler(Codec, OnError, &Messages);
  Opj().opj_set_warning_handler(Codec, OnWarning, &Messages);
  Opj().opj_set_info_handler(Codec, OnInfo, &Messages);
}

// A read-only library stream over a block of memory.
struct TMemorySource {
  const uint8_t* Data;
  uint64_t Size;
  uint64_t Pos;
};

// At the end of the data this returns OPJ_SIZE_T(-1), which the library reads as end of stream.
// For example, with Size 100, Pos 90 and Count 64, it copies 10 bytes and the next call returns
// -1.
OPJ_SIZE_T SourceRead(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* s = static_cast<TMemorySource*>(User);
  if (s->Pos >= s->Size) return OPJ_SIZE_T(-1);
  const uint64_t n = std::min<uint64_t>(Count, s->Size - s->Pos);
  std::memcpy(Buffer, s->Data + s->Pos, size_t(n));
  s->Pos += n;
  return OPJ_SIZE_T(n);
}

// Moves are clamped at both ends and the distance actually moved is returned. For example, Pos 5
// with Count -8 moves back 5 and returns -5.
OPJ_OFF_T SourceSkip(OPJ_OFF_T Count, void* User) {
  auto* s = static_cast<TMemorySource*>(User);
  if (Count < 0) {
    const uint64_t back = std::min<uint64_t>(uint64_t(-Count), s->Pos);
    s->Pos -= back;
    return -OPJ_OFF_T(back);
  }
  // The inner min keeps the subtraction from wrapping when Pos is beyond Size.
  const uint64_t n = std::min<uint64_t>(uint64_t(Count), s->Size - std::min(s->Pos, s->Size));
  s->Pos += n;
  return OPJ_OFF_T(n);
}

OPJ_BOOL SourceSeek(OPJ_OFF_T Pos, void* User) {
  auto* s = static_cast<TMemorySource*>(User);
  // Seeking to exactly Size, the end position, is allowed; anything past it is refused.
  if (Pos < 0 || uint64_t(Pos) > s->Size) return OPJ_FALSE;
  s->Pos = uint64_t(Pos);
  return OPJ_TRUE;
}

// A growable write stream (the JP2 writer seeks back to patch box lengths).
struct TMemoryTarget {
  std::string Bytes;
  uint64_t Pos = 0;
};

// The buffer grows to cover the write. After a backward seek, the bytes already there are
// overwritten in place.
OPJ_SIZE_T TargetWrite(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* t = static_cast<TMemoryTarget*>(User);
  if (t->Pos + Count > t->Bytes.size()) t->Bytes.resize(size_t(t->Pos + Count));
  std::memcpy(t->Bytes.data() + t->Pos, Buffer, Count);
  t->Pos += Count;
  return Count;
}

OPJ_OFF_T TargetSkip(OPJ_OFF_T Count, void* User) {
  auto* t = static_cast<TMemoryTarget*>(User);
  // A backward skip past the start is refused with -1. A forward skip past the end zero-fills the
  // gap by resizing.
  if (Count < 0 && uint64_t(-Count) > t->Pos) return -1;
  t->Pos = uint64_t(OPJ_OFF_T(t->Pos) + Count);
  if (t->Pos > t->Bytes.size()) t->Bytes.resize(size_t(t->Pos));
  return Count;
}

OPJ_BOOL TargetSeek(OPJ_OFF_T Pos, void* User) {
  auto* t = static_cast<TMemoryTarget*>(User);
  if (Pos < 0) return OPJ_FALSE;
  t->Pos = uint64_t(Pos);
  // A seek past the end zero-extends the buffer, so later writes land at the right offset.
  if (t->Pos > t->Bytes.size()) t->Bytes.resize(size_t(t->Pos));
  return OPJ_TRUE;
}

// ---- component roles ------------------------------------------------------------------------

// Byte of the pixel a component fills (-1: not drawn).
int TargetByte(const opj_image_t& Image, uint32_t Index, int BytesPerPixel) {
  const uint32_t n = Image.numcomps;
  // A single-byte pixel draws only component 0.
  if (BytesPerPixel == 1) return Index == 0 ? 0 : -1;
  // Grey with an opacity channel: the grey goes to the first byte (copied to the other two after).
  if (n == 2) return Image.comps[Index].alpha ? 3 : Index == 0 ? 0 : -1;
  // Bytes are in BGR(A) order, as the sRGB branch shows. A target outside the pixel, for example
  // component 0 of a five-component image at 4 bytes per pixel (5-1-0 = 4), is not drawn.
  int target;
  const opj_image_comp_t& c = Image.comps[Index];
  if (c.alpha) {
    target = 3;  // opacity
  } else if (Image.color_space == OPJ_CLRSPC_SRGB && Index < 3) {
    target = 2 - int(Index);  // red 2, green 1, blue 0
  } else if (Image.color_space == OPJ_CLRSPC_GRAY && Index == 0) {
    target = 0;  // luminance of a greyscale image
  } else if (Image.color_space == OPJ_CLRSPC_SYCC && Index < 3) {
    target = 2 - int(Index);  // luminance 2, Cb 1, Cr 0
  } else {
    // Unspecified spaces take the components in reverse order: with 3 components, index 0 goes to
    // byte 2 and index 2 to byte 0.
    target = int(n) - 1 - int(Index);  // unspecified
  }
  return target >= 0 && target < BytesPerPixel ? target : -1;
}

uint8_t SampleToByte(int32_t Sample, const opj_image_comp_t& C) {
  // Signed samples are shifted up by 2^(prec-1) so that they start at zero.
  const int64_t offset = C.sgnd ? int64_t{1} << (C.prec - 1) : 0;
  const int64_t v = int64_t{Sample} + offset;
  // 8-bit samples keep their low byte. Other precisions scale linearly: at 12 bits, 4095 gives 255
  // and 2048 gives 2048*255/4095 = 127.
  if (C.prec == 8) return uint8_t(v & 0xFF);
  const int64_t max = (int64_t{1} << C.prec) - 1;
  return uint8_t(std::clamp<int64_t>(v * 255 / max, 0, 255));
}

// Rounds to the nearest integer and clamps to 0..255, which the sYCC conversion needs.
uint8_t ClampByte(double V) { return uint8_t(std::clamp(std::lround(V), 0L, 255L)); }

}  // namespace

// ---- decoding -------------------------------------------------------------------------------

struct TJpeg2000Decoder::TCodecState {
  // The stream's user data points at Source, so it must not move. TCodecState lives on the heap
  // behind codec_ for that reason.
  TMemorySource Source{nullptr, 0, 0};
  TCodec Codec;
  TOpjStream Stream;
};

TJpeg2000Decoder::TJpeg2000Decoder() = default;
// Close runs before Release: the codec and stream go first, then the image and the row cache.
TJpeg2000Decoder::~TJpeg2000Decoder() {
  Close();
  Release();
}

void TJpeg2000Decoder::Close() {
  if (!codec_) return;
  // The stream before the codec (the codec may still refer to it); both belong to the library.
  codec_->Stream.reset();
  codec_->Codec.reset();
  // The state was allocated by Open's make_unique and released into codec_, so it is deleted by
  // hand here.
  delete codec_;
  codec_ = nullptr;
}

// Swapping with an empty vector frees the row cache's capacity, not only its contents. rowsAt_ =
// -1 marks the cache as empty.
void TJpeg2000Decoder::Release() {
  if (image_) Opj().opj_image_destroy(image_);
  image_ = nullptr;
  std::vector<uint8_t>().swap(rows_);
  rowsAt_ = -1;
}

// Open resets every result of an earlier use. Data is not copied: the memory source points into it
// until Decode closes the codec. SourceCapFactor divides the width, rounding up, only for the
// budget check.
void TJpeg2000Decoder::Open(const uint8_t* Data, size_t Size, int64_t SourceCapFactor) {
  Close();
  Release();
  messages_.clear();
  width_ = height_ = 0;
  reduction_ = 1;
  if (!OpenJpegLibrary()) throw EJpeg2000Error(OpenJpegLibraryError());
  static const uint8_t jp2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static const uint8_t j2kStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
  OPJ_CODEC_FORMAT format;
  // A JP2 file starts with its signature box. A bare codestream starts with the SOC and SIZ
  // markers.
  if (Size >= 8 && std::memcmp(Data, jp2Signature, 8) == 0) format = OPJ_CODEC_JP2;
  else if (Size >= 4 && std::memcmp(Data, j2kStart, 4) == 0) format = OPJ_CODEC_J2K;
  else throw EJpeg2000Error(MsgUnknownType);

  // Until every check passes, the codec and stream are held in this unique_ptr, so a throw frees
  // them.
  auto state = std::make_unique<TCodecState>();
  state->Source = TMemorySource{Data, Size, 0};
  state->Codec.reset(Opj().opj_create_decompress(format));
  if (!state->Codec) throw EJpeg2000Error(MsgDecodingFailed);
  InstallHandlers(state->Codec.get(), messages_);
  opj_dparameters_t parameters;
  Opj().opj_set_default_decoder_parameters(&parameters);
  if (!Opj().opj_setup_decoder(state->Codec.get(), &parameters)) throw EJpeg2000Error(MsgDecodingFailed);
  // OPJ_TRUE makes this an input stream. The data length passed below tells the library where the
  // data ends.
  state->Stream.reset(Opj().opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  opj_stream_t* stream = state->Stream.get();
  if (!stream) throw EJpeg2000Error(MsgDecodingFailed);
  Opj().opj_stream_set_user_data(stream, &state->Source, nullptr);
  Opj().opj_stream_set_user_data_length(stream, state->Source.Size);
  Opj().opj_stream_set_read_function(stream, SourceRead);
  Opj().opj_stream_set_skip_function(stream, SourceSkip);
  Opj().opj_stream_set_seek_function(stream, SourceSeek);

  opj_image_t* raw = nullptr;
  if (!Opj().opj_read_header(stream, state->Codec.get(), &raw)) {
    // On failure the library may still have allocated an image, which is freed here.
    if (raw) Opj().opj_image_destroy(raw);
    throw EJpeg2000Error(MsgDecodingFailed);
  }
  TImage image(raw);
  // The image area and every component must lie within the bitmap budget before decoding.
  const int64_t width = int64_t{image->x1} - image->x0, height = int64_t{image->y1} - image->y0;
  const int64_t factor = std::max<int64_t>(1, SourceCapFactor);
  // As an example, a width of 10001 with factor 4 is checked as (10001+3)/4 = 2501 columns.
  if (image->numcomps < 1 || width > INT32_MAX || height > INT32_MAX ||
      !TOrvelPDFLimits::BitmapFits((width + factor - 1) / factor, height))
    throw EJpeg2000Error(MsgDecodingFailed);
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    // A zero dx or dy would divide by zero in ReadCodecRow. The precision bounds keep the shifts
    // in SampleToByte within int64.
    if (c.dx < 1 || c.dy < 1 || c.prec < 1 || c.prec > 38) throw EJpeg2000Error(MsgDecodingFailed);
  }
  // Sizes and ownership are stored only after every check has passed.
  width_ = int32_t(width), height_ = int32_t(height);
  image_ = image.release();
  codec_ = state.release();
}

// Decode drops floor(log2(Reduction)) levels: a Reduction of 1 drops none, 3 drops one, and 8
// drops three. The decoder is closed afterwards, so Decode runs once per Open.
int32_t TJpeg2000Decoder::Decode(int32_t Reduction) {
  if (!codec_ || !image_) throw EJpeg2000Error(MsgDecodingFailed);
  // Levels to drop: the largest the codestream's main header allows (each component needs one
  // resolution left). A refused level leaves its message out of the texts.
  int32_t levels = 0;
  while (levels < 30 && (int64_t{2} << levels) <= Reduction) ++levels;
  for (; levels > 0; --levels) {
    const size_t kept = messages_.size();
    if (Opj().opj_set_decoded_resolution_factor(codec_->Codec.get(), OPJ_UINT32(levels))) break;
    messages_.resize(kept);
  }
  // When every level is refused, the factor is set back to zero explicitly.
  if (levels == 0) Opj().opj_set_decoded_resolution_factor(codec_->Codec.get(), 0);
  // The size decoded at that level must be within the bitmap budget before anything is decoded.
  {
    // The size at that level rounds both ends of the grid: x0 = 0, x1 = 1001 and 2 levels give
    // (1001+3)>>2 = 251 columns.
    const int64_t w = ((int64_t{image_->x1} + (int64_t{1} << levels) - 1) >> levels) - (int64_t{image_->x0} >> levels);
    const int64_t h = ((int64_t{image_->y1} + (int64_t{1} << levels) - 1) >> levels) - (int64_t{image_->y0} >> levels);
    if (!TOrvelPDFLimits::BitmapFits(std::max<int64_t>(1, w), std::max<int64_t>(1, h))) {
      Close();
      Release();
      throw EJpeg2000Error(MsgDecodingFailed);
    }
  }
  const bool decoded = Opj().opj_decode(codec_->Codec.get(), codec_->Stream.get(), image_) &&
                       Opj().opj_end_decompress(codec_->Codec.get(), codec_->Stream.get());
  // The source is copied before Close destroys the state that holds it, so the data can be
  // reopened below.
  const TMemorySource source = codec_->Source;
  Close();
  if (!decoded) {
    Release();
    // At full size a failure is final, which also ends the recursion below.
    if (levels == 0) throw EJpeg2000Error(MsgDecodingFailed);
    // A tile with fewer levels than the main header: decoded again at full size.
    std::string earlier = messages_;
    // Open clears the texts, so the earlier messages are saved and put back in front. Decode(1)
    // retries at full size.
    Open(source.Data, size_t(source.Size));
    messages_.insert(0, earlier);
    return Decode(1);
  }
  const opj_image_t& image = *image_;
  for (uint32_t i = 0; i < image.numcomps; ++i) {
    const opj_image_comp_t& c = image.comps[i];
    // A component the library left without data, or one too large for the budget, fails the
    // decode. The precision bound here is tighter than Open's.
    if (!c.data || c.prec < 1 || c.prec > 31 || !TOrvelPDFLimits::BitmapFits(c.w, c.h)) {
      Release();
      throw EJpeg2000Error(MsgDecodingFailed);
    }
  }
  if (image.numcomps < 1) {
    Release();
    throw EJpeg2000Error(MsgDecodingFailed);
  }
  // The reduced image covers the reference grid's area divided by 2^levels, rounded up at both ends.
  auto reduced = [&](uint32_t V) { return (int64_t{V} + (int64_t{1} << levels) - 1) >> levels; };
  // Both sizes are at least 1, so the row loops and the row cache always cover at least one pixel.
  width_ = int32_t(std::max<int64_t>(1, reduced(image.x1) - reduced(image.x0)));
  height_ = int32_t(std::max<int64_t>(1, reduced(image.y1) - reduced(image.y0)));
  // Grey with an opacity channel (a channel definition marks the second component) becomes grey
  // in the three colour bytes and the opacity in the fourth.
  greyAlpha_ = image.numcomps == 2 && image.comps[1].alpha && !image.comps[0].alpha;
  // Three components give 3 bytes per pixel; four components, or grey with opacity, give 4. Any
  // other count gives 1 byte, drawn from component 0 alone.
  bytesPerPixel_ = image.numcomps == 3 ? 3 : image.numcomps == 4 || greyAlpha_ ? 4 : 1;
  // The sYCC conversion needs three colour bytes, so it is switched off for greyscale output.
  sycc_ = image.color_space == OPJ_CLRSPC_SYCC && bytesPerPixel_ >= 3;
  precision_ = int32_t(image.comps[0].prec);
  reduction_ = int32_t{1} << levels;
  // The row cache is invalidated because the row length may have changed.
  rowsAt_ = -1;
  return reduction_;
}

// Rows at full size, and rows outside the image, come straight from the codec. A reduced row is
// smoothed with a 2x2 filter over this row and the next, with the pixel to the right.
void TJpeg2000Decoder::ReadRow(int32_t Y, uint8_t* Out) const {
  if (reduction_ <= 1 || !image_ || Y < 0 || Y >= height_) return ReadCodecRow(Y, Out);
  const size_t n = size_t(width_) * size_t(bytesPerPixel_);
  // Rows Y and Y + 1 (the last row repeated at the bottom edge); the previous call's second row is
  // this call's first when rows come in order.
  if (rows_.size() != 2 * n) rows_.assign(2 * n, 0), rowsAt_ = -1;
  // When rows come in order, the previous second row moves up, so each codec row is read only
  // once.
  if (rowsAt_ >= 0 && rowsAt_ + 1 == Y) {
    std::memcpy(rows_.data(), rows_.data() + n, n);
  } else if (rowsAt_ != Y) {
    ReadCodecRow(Y, rows_.data());
  }
  // The bottom row has no row below it, so it is paired with itself.
  if (rowsAt_ != Y) {
    if (Y + 1 < height_) ReadCodecRow(Y + 1, rows_.data() + n);
    else std::memcpy(rows_.data() + n, rows_.data(), n);
    rowsAt_ = Y;
  }
  // Weights f + 1 and f - 1 (of 2f) along each direction; the right edge repeats its last pixel.
  const uint32_t f = uint32_t(reduction_), w0 = f + 1, w1 = f - 1, total = 4 * f * f;
  const uint8_t* a = rows_.data();
  const uint8_t* b = rows_.data() + n;
  const size_t bpp = size_t(bytesPerPixel_), last = n - bpp;
  for (size_t i = 0; i < n; ++i) {
    // j is the same channel one pixel to the right; the last pixel uses itself.
    const size_t j = i < last ? i + bpp : i;
    const uint32_t top = w0 * a[i] + w1 * a[j], bottom = w0 * b[i] + w1 * b[j];
    // Adding total/2 makes the division round to the nearest value.
    Out[i] = uint8_t((w0 * top + w1 * bottom + total / 2) / total);
  }
}

void TJpeg2000Decoder::ReadCodecRow(int32_t Y, uint8_t* Out) const {
  const int bpp = bytesPerPixel_;
  const int64_t width = width_;
  // The row is zero-filled first, so bytes no component draws stay 0, as do columns past a
  // component's width.
  std::memset(Out, 0, size_t(width) * size_t(bpp));
  if (!image_ || Y < 0 || Y >= height_) return;
  const opj_image_t& image = *image_;
  for (uint32_t i = 0; i < image.numcomps; ++i) {
    const int target = TargetByte(image, i, bpp);
    if (target < 0) continue;
    const opj_image_comp_t& c = image.comps[i];
    // Subsampled components repeat each sample over dx columns and dy rows.
    const int64_t row = Y / int64_t{c.dy};
    if (row >= int64_t{c.h}) continue;
    const OPJ_INT32* src = c.data + row * int64_t{c.w};
    const int64_t dx = c.dx, end = std::min<int64_t>(width, int64_t{c.w} * dx);
    uint8_t* d = Out + target;
    // Unsigned 8-bit samples at full horizontal resolution copy straight through, without the
    // division or scaling.
    if (dx == 1 && c.prec == 8 && !c.sgnd) {
      for (int64_t x = 0; x < end; ++x) d[x * bpp] = uint8_t(src[x] & 0xFF);
    } else {
      for (int64_t x = 0; x < end; ++x) d[x * bpp] = SampleToByte(src[x / dx], c);
    }
  }
  // The grey in byte 0 is copied into bytes 1 and 2, so the 32-bit pixel shows grey.
  if (greyAlpha_)
    for (int64_t x = 0; x < width; ++x) Out[4 * x + 1] = Out[4 * x + 2] = Out[4 * x];
  // TargetByte placed luminance in byte 2, Cb in byte 1 and Cr in byte 0. These are converted in
  // place to blue, green and red with the full-range YCbCr coefficients: Y 128 with Cb and Cr at
  // 128 stays grey 128.
  if (sycc_) {
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* p = Out + x * bpp;
      const double Y = p[2], cb = p[1] - 128.0, cr = p[0] - 128.0;
      const uint8_t r = ClampByte(Y + 1.402 * cr);
      const uint8_t g = ClampByte(Y - 0.34414 * cb - 0.71414 * cr);
      const uint8_t b = ClampByte(Y + 1.772 * cb);
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

// ---- loading --------------------------------------------------------------------------------

void TJpeg2000Bitmap::LoadFromStream(plat::TStream& Stream) {
  messages_.clear();
  if (!OpenJpegLibrary()) throw EJpeg2000Error(OpenJpegLibraryError());
  // The first 8 bytes are peeked and the position restored, so data that is not JPEG 2000 is
  // refused before the whole rest is read.
  const int64_t start = Stream.GetPosition();
  uint8_t head[8] = {};
  const int64_t got = Stream.Read(head, 8);
  Stream.SetPosition(start);
  static const uint8_t jp2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static const uint8_t j2kStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
  if (!(got == 8 && std::memcmp(head, jp2Signature, 8) == 0) && !(got >= 4 && std::memcmp(head, j2kStart, 4) == 0))
    throw EJpeg2000Error(MsgUnknownType);

  // The decoder's source points into data. Declared first, data is destroyed after the decoder.
  const std::string data = Stream.ReadRest();
  TJpeg2000Decoder decoder;
  plat::Bitmap result;
  try {
    decoder.Open(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    decoder.Decode();
    const int bpp = decoder.BytesPerPixel();
    // A bitmap that cannot be created is reported as a decoding failure.
    try {
      result = plat::Bitmap(decoder.Width(), decoder.Height(),
                            bpp == 3 ? plat::pf24bit : bpp == 4 ? plat::pf32bit : plat::pf8bit);
    } catch (const std::exception&) {
      throw EJpeg2000Error(MsgDecodingFailed);
    }
    // Rows are read in order, so ReadRow reuses its cached row at every step.
    for (int32_t y = 0; y < result.Height(); ++y) decoder.ReadRow(y, result.ScanLine(y));
    // The decoded image is freed before the palette and Assign, so it and the bitmap are not both
    // held longer than needed.
    decoder.Release();
  } catch (...) {
    // The decoder's messages are copied even when decoding fails, and the exception is then passed
    // on.
    messages_ = decoder.Messages();
    throw;
  }
  messages_ = decoder.Messages();
  // A one-byte result gets a 256-entry grey ramp as its palette.
  if (decoder.BytesPerPixel() == 1) {
    std::vector<plat::TPaletteEntry> grey(256);
    for (int i = 0; i < 256; ++i) grey[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    result.SetPalette(std::move(grey));
  }
  // The resolution values are taken from this bitmap into the result before Assign.
  result.XPelsPerMeter = XPelsPerMeter;
  result.YPelsPerMeter = YPelsPerMeter;
  Assign(result);
  precision_ = decoder.Precision();
}

// ---- saving ---------------------------------------------------------------------------------

float TJpeg2000Bitmap::CompressionRate(int32_t Width, int32_t Height, int32_t Components, uint8_t Quality,
                                       bool Lossless) {
  // A rate of 0 puts no limit on the rate.
  if (Lossless) return 0.0f;
  const float q = float(std::clamp<int>(Quality, 1, 100));
  const float x = float(Width) * float(Height) * float(Components);
  if (x <= 0) return 0.0f;
  // Higher quality lowers the rate. At quality 50, 1000x1000x3 gives 3e6 / (3e6*100/4225 + 550 +
  // 284) ≈ 41.8; at 100 a large image tends to x*225/(x*100) = 2.25. The fixed terms lower the
  // rate for small images.
  return x / (x * 100.0f / ((115.0f - q) * (115.0f - q)) + 550.0f + 142.0f * float(Components - 1));
}

void TJpeg2000Bitmap::SaveToStream(plat::TStream& Stream) const {
  messages_.clear();
  if (!OpenJpegLibrary()) throw EJpeg2000Error(OpenJpegLibraryError());
  const plat::Bitmap* source = this;
  plat::Bitmap converted;
  // Any format other than 24 or 32 bits is saved from a 24-bit copy.
  if (PixelFormat() != plat::pf24bit && PixelFormat() != plat::pf32bit) {
    converted.Assign(*this);
    converted.SetPixelFormat(plat::pf24bit);
    source = &converted;
  }
  const int32_t w = source->Width(), h = source->Height();
  // A 32-bit bitmap is written with four components, the fourth being opacity.
  const uint32_t n = source->PixelFormat() == plat::pf32bit ? 4 : 3;
  if (w < 1 || h < 1) throw EJpeg2000Error(MsgCreateFailed);

  opj_image_cmptparm_t parms[4];
  std::memset(parms, 0, sizeof parms);
  for (uint32_t i = 0; i < n; ++i) {
    parms[i].dx = parms[i].dy = 1;
    parms[i].w = uint32_t(w);
    parms[i].h = uint32_t(h);
    parms[i].prec = 8;
    parms[i].sgnd = 0;
  }
  TImage image(Opj().opj_image_create(n, parms, OPJ_CLRSPC_SRGB));
  if (!image) throw EJpeg2000Error(MsgCreateFailed);
  image->x0 = image->y0 = 0;
  image->x1 = uint32_t(w);
  image->y1 = uint32_t(h);
  if (n == 4) image->comps[3].alpha = 1;  // an opacity channel, written in a channel definition box
  // Component i reads scanline byte fromByte[i]: red from byte 2, green from 1, blue from 0,
  // opacity from 3.
  static const int fromByte[4] = {2, 1, 0, 3};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* line = source->ScanLine(y);
    for (int32_t x = 0; x < w; ++x)
      for (uint32_t i = 0; i < n; ++i)
        image->comps[i].data[int64_t{y} * w + x] = line[int64_t{x} * n + fromByte[i]];
  }

  opj_cparameters_t parameters;
  Opj().opj_set_default_encoder_parameters(&parameters);
  // One layer, with its size set by the rate in tcp_rates[0].
  parameters.cp_disto_alloc = 1;
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = CompressionRate(w, h, int32_t(n), Quality, Lossless);
  // Six resolution levels, fewer for a bitmap too small to be halved five times.
  int levels = 6;
  while (levels > 1 && ((int64_t{1} << (levels - 1)) > std::min(w, h))) --levels;
  parameters.numresolution = levels;
  // irreversible 0 selects the reversible wavelet. tcp_mct 1 applies the colour transform to the
  // first three components.
  parameters.irreversible = 0;
  parameters.tcp_mct = 1;

  TCodec codec(Opj().opj_create_compress(OPJ_CODEC_JP2));
  if (!codec) throw EJpeg2000Error(MsgEncodingFailed);
  InstallHandlers(codec.get(), messages_);
  if (!Opj().opj_setup_encoder(codec.get(), &parameters, image.get())) throw EJpeg2000Error(MsgEncodingFailed);
  TMemoryTarget target;
  // OPJ_FALSE makes this an output stream. Skip and seek let the writer go back into the buffer.
  TOpjStream stream(Opj().opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) throw EJpeg2000Error(MsgEncodingFailed);
  Opj().opj_stream_set_user_data(stream.get(), &target, nullptr);
  Opj().opj_stream_set_write_function(stream.get(), TargetWrite);
  Opj().opj_stream_set_skip_function(stream.get(), TargetSkip);
  Opj().opj_stream_set_seek_function(stream.get(), TargetSeek);
  if (!Opj().opj_start_compress(codec.get(), image.get(), stream.get()) || !Opj().opj_encode(codec.get(), stream.get()) ||
      !Opj().opj_end_compress(codec.get(), stream.get()))
    throw EJpeg2000Error(MsgEncodingFailed);
  stream.reset();  // flushes the last bytes
  // The whole buffer is written, including any bytes patched after a backward seek.
  Stream.WriteString(target.Bytes);
}
