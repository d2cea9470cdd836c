#include "engine/images/OrvelPDFPNG.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <thread>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"

namespace {

const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void PutBE32(std::string& s, uint32_t v) {
  s.push_back(char((v >> 24) & 0xFF));
  s.push_back(char((v >> 16) & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
  s.push_back(char(v & 0xFF));
}

uint32_t BE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One chunk: length, type, data and the CRC-32 of type and data (the PNG CRC is zlib's).
void WriteChunk(plat::TStream& Stream, const char* Type, const std::string& Data) {
  if (Data.size() > 0x7FFFFFFFu) throw EPNGError("PNG chunk too large");
  std::string head;
  PutBE32(head, static_cast<uint32_t>(Data.size()));
  head.append(Type, 4);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(Type), 4);
  // zlib's length argument is 32-bit; feed large data in pieces.
  for (size_t done = 0; done < Data.size();) {
    size_t n = std::min<size_t>(Data.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(Data.data() + done), static_cast<uInt>(n));
    done += n;
  }
  std::string tail;
  PutBE32(tail, static_cast<uint32_t>(crc));
  Stream.WriteString(head);
  Stream.WriteString(Data);
  Stream.WriteString(tail);
}

// Index of a sample in a mask of MaskSize samples for position Pos of Size (nearest lower
// sample, computed on the sizes minus one).
int64_t MaskIndex(int64_t Pos, int64_t Size, int64_t MaskSize) {
  if (Size - 1 == 0) return MaskSize - 1 == 0 ? Pos : 0;
  return Pos * (MaskSize - 1) / (Size - 1);
}

// The zlib level of PNG image data: level 1 compresses a 150 dpi page about a quarter faster
// than level 3 for a file about 4 % larger.
constexpr int PNGLevel = 1;

// The picture bytes of one piece (whole rows, at least one).
constexpr size_t PieceBytes = size_t{512} << 10;
// The window of a zlib stream: each piece is primed with this much of the data before it.
constexpr size_t WindowBytes = size_t{32} << 10;

// One piece of a zlib stream compressed on its own: raw deflate data primed with the picture
// bytes just before it (so that it compresses as if the stream had run on), ending on a byte
// boundary (a sync flush) or, for the last piece, ending the stream; with the Adler-32 of its
// bytes, which the caller joins to the others'.
struct TPiece {
  std::string Data;
  uLong Adler = 0;
  size_t Length = 0;
};

TPiece DeflatePiece(const std::string& Raw, const std::string& Dictionary, bool Last) {
  z_stream zs{};
  if (deflateInit2(&zs, PNGLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EPNGError("PNG image data could not be compressed");
  struct TEnd {
    z_stream& Z;
    ~TEnd() { deflateEnd(&Z); }
  } end{zs};
  if (!Dictionary.empty() && deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(Dictionary.data()),
                                                  static_cast<uInt>(Dictionary.size())) != Z_OK)
    throw EPNGError("PNG image data could not be compressed");
  TPiece piece;
  piece.Length = Raw.size();
  piece.Adler = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(Raw.data()), static_cast<uInt>(Raw.size()));
  piece.Data.resize(deflateBound(&zs, static_cast<uLong>(Raw.size())) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Raw.data()));
  zs.avail_in = static_cast<uInt>(Raw.size());
  size_t used = 0;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(piece.Data.data() + used);
    zs.avail_out = static_cast<uInt>(piece.Data.size() - used);
    const int rc = deflate(&zs, Last ? Z_FINISH : Z_SYNC_FLUSH);
    if (rc == Z_STREAM_ERROR) throw EPNGError("PNG image data could not be compressed");
    used = piece.Data.size() - zs.avail_out;
    if (Last ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) break;
    piece.Data.resize(piece.Data.size() * 2);
  }
  piece.Data.resize(used);
  return piece;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer

TPNGWriter::TPNGWriter(const plat::Bitmap& Source) : source_(&Source) {
  if (Source.PixelFormat() == plat::pf24bit || Source.PixelFormat() == plat::pf32bit) return;
  converted_ = Source;
  converted_.SetPixelFormat(plat::pf24bit);
  source_ = &converted_;
}

TPNGWriter::TPNGWriter(plat::Bitmap&& Source) : converted_(std::move(Source)) {
  if (converted_.PixelFormat() != plat::pf24bit && converted_.PixelFormat() != plat::pf32bit)
    converted_.SetPixelFormat(plat::pf24bit);
  source_ = &converted_;
}

TPNGWriter::TPNGWriter(int32_t Width, int32_t Height, TRowSource Rows)
    : rows_(std::move(Rows)), width_(std::max(Width, 0)), height_(std::max(Height, 0)) {}

void TPNGWriter::SetTransparentColor(uint32_t Color) {
  transparentColor_ = Color & 0xFFFFFF;
  transparency_ = true;
}

void TPNGWriter::SetAlphaMask(const plat::Bitmap* Mask, bool Invert) {
  if (!Mask || Mask->Empty()) return;
  plat::Bitmap mask(*Mask);
  mask.SetPixelFormat(plat::pf24bit);
  alphaRows_.assign(static_cast<size_t>(mask.Height()), {});
  for (int32_t y = 0; y < mask.Height(); ++y) {
    const uint8_t* src = mask.ScanLine(y);
    std::vector<uint8_t>& row = alphaRows_[static_cast<size_t>(y)];
    row.resize(static_cast<size_t>(mask.Width()));
    for (int32_t x = 0; x < mask.Width(); ++x) row[x] = Invert ? static_cast<uint8_t>(255 - src[3 * x]) : src[3 * x];
  }
  alpha_ = true;
}

void TPNGWriter::SetICCProfile(const std::string& Profile) { iccProfile_ = CompressString(Profile); }

void TPNGWriter::SaveToStream(plat::TStream& Stream) const {
  const plat::Bitmap* bitmap = source_;
  const int64_t w = bitmap ? bitmap->Width() : width_, h = bitmap ? bitmap->Height() : height_;
  const int64_t bpp = alpha_ ? 4 : 3;
  const int64_t step = !bitmap || bitmap->PixelFormat() == plat::pf32bit ? 4 : 3;  // bytes of a source pixel

  // The chunks before the image data.
  auto writeHead = [&] {
    Stream.WriteBuffer(kSignature, 8);
    std::string ihdr;
    PutBE32(ihdr, static_cast<uint32_t>(w));
    PutBE32(ihdr, static_cast<uint32_t>(h));
    ihdr += {char(8), char(alpha_ ? 6 : 2), 0, 0, 0};
    WriteChunk(Stream, "IHDR", ihdr);
    // Pixels per metre: dpi * 10000 div 254 + 1 (1 when no resolution was set), within the
    // 31 bits that PNG allows.
    const int64_t dpi = std::max<int32_t>(resolution_, 0);
    const uint32_t ppm = static_cast<uint32_t>(std::min<int64_t>(dpi * 10000 / 254 + 1, 0x7FFFFFFF));
    std::string phys;
    PutBE32(phys, ppm);
    PutBE32(phys, ppm);
    phys.push_back(1);
    WriteChunk(Stream, "pHYs", phys);
    if (transparency_ && !alpha_) {
      const std::string trns = {0, char(transparentColor_ & 0xFF), 0, char((transparentColor_ >> 8) & 0xFF), 0,
                                char((transparentColor_ >> 16) & 0xFF)};
      WriteChunk(Stream, "tRNS", trns);
    }
    if (!iccProfile_.empty()) WriteChunk(Stream, "iCCP", std::string("ORVProfile\0\0", 12) + iccProfile_);
  };

  // A stream written at its end takes the image data as it is compressed (its one IDAT chunk's
  // length filled in afterwards), so the compressed picture is never held whole; a failure cuts
  // the stream back to where it was. Any other stream gets the image data compressed first, so
  // that a failure leaves it untouched.
  const int64_t start = Stream.GetPosition();
  const bool direct = start == Stream.GetSize();
  int64_t lengthAt = 0, written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::string idat;
  auto sink = [&](const char* Data, size_t Count) {
    if (!direct) {
      idat.append(Data, Count);
      return;
    }
    written += int64_t(Count);
    if (written > 0x7FFFFFFF) throw EPNGError("PNG chunk too large");
    crc = crc32(crc, reinterpret_cast<const Bytef*>(Data), static_cast<uInt>(Count));
    Stream.WriteBuffer(Data, int64_t(Count));
  };
  struct TCutBack {
    plat::TStream& S;
    int64_t At;
    bool Armed;
    ~TCutBack() {
      if (!Armed) return;
      try {
        S.SetSize(At);
        S.SetPosition(At);
      } catch (...) {
      }
    }
  } cutBack{Stream, start, direct};
  if (direct) {
    writeHead();
    lengthAt = Stream.GetPosition();
    Stream.WriteBuffer("\0\0\0\0IDAT", 8);
    crc = crc32(crc, reinterpret_cast<const Bytef*>("IDAT"), 4);
  }

  // Rows are filtered and compressed one at a time: no copy of the whole picture is made.
  const int64_t mh = static_cast<int64_t>(alphaRows_.size());
  const int64_t mw = mh ? static_cast<int64_t>(alphaRows_[0].size()) : 0;
  std::vector<int64_t> maskColumn;
  if (alpha_) {
    maskColumn.resize(static_cast<size_t>(w));
    for (int64_t c = 0; c < w; ++c) maskColumn[c] = MaskIndex(c, w, mw);
  }
  // One row of image data: the filter byte 0 (None), then the pixels as R G B (A).
  const size_t rowBytes = static_cast<size_t>(1 + bpp * w);
  auto fillRow = [&](int64_t r, uint8_t* dst) {
    const uint8_t* src = bitmap ? bitmap->ScanLine(static_cast<int32_t>(r)) : rows_(static_cast<int32_t>(r));
    const uint8_t* mask = alpha_ ? alphaRows_[static_cast<size_t>(MaskIndex(r, h, mh))].data() : nullptr;
    *dst++ = 0;
    if (alpha_) {
      for (int64_t c = 0; c < w; ++c, src += step, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = mask[maskColumn[c]];
      }
    } else if (step == 4 && std::endian::native == std::endian::little) {
      // The page case: a pixel read as one word, its bytes turned round and written as one word
      // whose fourth byte the next pixel overwrites (the last pixel is written byte by byte).
      for (int64_t c = 0; c + 1 < w; ++c, src += 4, dst += 3) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        v = __builtin_bswap32(v) >> 8;
        std::memcpy(dst, &v, 4);
      }
      if (w > 0) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    } else {
      for (int64_t c = 0; c < w; ++c, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
  };

  const unsigned threads = std::min(std::thread::hardware_concurrency(), 3u);
  if (threads >= 2 && rowBytes * static_cast<size_t>(h) >= TPNGWriter::ParallelMinBytes) {
    // A large picture: its rows are gathered into pieces in order (a banded page's next band is
    // drawn here) while earlier pieces are compressed on other threads; the pieces are written
    // in order as one zlib stream. The pieces fall on the same rows whatever the timing, so the
    // file is the same from run to run.
    const uint8_t header[2] = {0x78, 0x01};
    sink(reinterpret_cast<const char*>(header), 2);
    uLong adler = adler32(0L, Z_NULL, 0);
    std::deque<std::future<TPiece>> pending;
    auto writeOldest = [&] {
      TPiece piece = pending.front().get();
      pending.pop_front();
      adler = adler32_combine(adler, piece.Adler, static_cast<z_off_t>(piece.Length));
      sink(piece.Data.data(), piece.Data.size());
    };
    const int64_t pieceRows = std::max<int64_t>(1, static_cast<int64_t>(PieceBytes / rowBytes));
    std::string dictionary;
    for (int64_t r = 0; r < h;) {
      const int64_t n = std::min(pieceRows, h - r);
      std::string raw(static_cast<size_t>(n) * rowBytes, '\0');
      for (int64_t i = 0; i < n; ++i, ++r) fillRow(r, reinterpret_cast<uint8_t*>(raw.data()) + size_t(i) * rowBytes);
      std::string next = raw.substr(raw.size() - std::min(raw.size(), WindowBytes));
      if (pending.size() >= threads) writeOldest();
      // A piece whose thread cannot be started is compressed here when it is written.
      auto job = [raw = std::move(raw), dictionary = std::move(dictionary), last = r == h] {
        return DeflatePiece(raw, dictionary, last);
      };
      pending.push_back(std::async(std::launch::async | std::launch::deferred, std::move(job)));
      dictionary = std::move(next);
    }
    while (!pending.empty()) writeOldest();
    std::string trailer;
    PutBE32(trailer, static_cast<uint32_t>(adler));
    sink(trailer.data(), trailer.size());
  } else {
    z_stream zs{};
    if (deflateInit(&zs, PNGLevel) != Z_OK) throw EPNGError("PNG image data could not be compressed");
    struct TEnd {
      z_stream& Z;
      ~TEnd() { deflateEnd(&Z); }
    } end{zs};
    char chunk[1 << 16];
    auto pump = [&](int Flush) {
      for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        const int rc = deflate(&zs, Flush);
        if (rc == Z_STREAM_ERROR) throw EPNGError("PNG image data could not be compressed");
        sink(chunk, sizeof chunk - zs.avail_out);
        if (Flush == Z_FINISH ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) return;
      }
    };
    std::string row(rowBytes, '\0');
    for (int64_t r = 0; r < h; ++r) {
      fillRow(r, reinterpret_cast<uint8_t*>(row.data()));
      zs.next_in = reinterpret_cast<Bytef*>(row.data());
      zs.avail_in = static_cast<uInt>(row.size());
      pump(Z_NO_FLUSH);
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    pump(Z_FINISH);
  }

  if (direct) {
    const int64_t after = Stream.GetPosition();
    std::string length, tail;
    PutBE32(length, static_cast<uint32_t>(written));
    PutBE32(tail, static_cast<uint32_t>(crc));
    Stream.SetPosition(lengthAt);
    Stream.WriteString(length);
    Stream.SetPosition(after);
    Stream.WriteString(tail);
  } else {
    writeHead();
    WriteChunk(Stream, "IDAT", idat);
  }
  WriteChunk(Stream, "IEND", {});
  cutBack.Armed = false;
}

// ---------------------------------------------------------------------------------------------
// Reader

void TPNGReader::LoadFromStream(plat::TStream& Stream) {
  uint8_t sig[8];
  if (Stream.Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0) return;
  const int64_t size = Stream.GetSize();
  bool first = true;
  for (;;) {
    const int64_t chunkStart = Stream.GetPosition();
    uint8_t head[8];
    if (Stream.Read(head, 8) != 8) break;
    const uint32_t length = BE32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (first && type != "IHDR") break;
    first = false;
    if (type == "IEND") break;
    const int64_t dataStart = chunkStart + 8;
    // A chunk whose data would reach beyond the stream ends the walk before anything is
    // allocated for it: one length field cannot demand 4 GiB.
    const bool fits = int64_t{length} <= size - dataStart;
    auto readData = [&](std::string& Out) {
      if (!fits) return false;
      Out.resize(length);
      return Stream.Read(Out.data(), length) == int64_t{length};
    };

    if (type == "IHDR") {
      uint8_t d[13];
      if (Stream.Read(d, 13) != 13) break;
      Width = BE32(d);
      Height = BE32(d + 4);
      BitDepth = d[8];
      ColorType = d[9];
      CompressionMethod = d[10];
      FilterMethod = d[11];
      InterlaceMethod = d[12];
      if (length > 13 && Stream.Seek(length - 13, plat::soCurrent) < 0) break;
    } else if (type == "PLTE") {
      PaletteOffset = dataStart;
      if (!readData(Palette)) break;
      PaletteCount = static_cast<int32_t>(length / 3);
    } else if (type == "tRNS") {
      TransparencyOffset = chunkStart;
      if (!readData(Transparency)) break;
    } else if (type == "IDAT") {
      if (ImageDataOffset == 0) ImageDataOffset = chunkStart;
      if (!fits) break;
      if (PositionsOnly) {
        Stream.Seek(length, plat::soCurrent);
      } else {
        const size_t old = ImageData.size();
        ImageData.resize(old + length);
        if (Stream.Read(ImageData.data() + old, length) != int64_t{length}) {
          ImageData.resize(old);
          break;
        }
      }
    } else if (type == "pHYs") {
      std::string d;
      if (!readData(d)) break;
      // A pHYs of fewer than 9 bytes is read as absent.
      if (d.size() >= 9) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data());
        const uint64_t x = BE32(p), y = BE32(p + 4);
        auto clamp = [](uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); };
        if (x == 0 || y == 0) {
          HorizontalResolution = VerticalResolution = 96;
        } else if (p[8] == 1) {
          HorizontalResolution = clamp(x * 254 / 10000);
          VerticalResolution = clamp(y * 254 / 10000);
        } else {
          VerticalResolution = clamp(y * 96 / x);
          HorizontalResolution = 96;
        }
      }
    } else {
      if (!fits) break;
      Stream.Seek(length, plat::soCurrent);
    }
    uint8_t crc[4];
    if (Stream.Read(crc, 4) != 4) break;  // the CRC is not checked
  }

  const bool decodable = CompressionMethod == 0 && FilterMethod == 0 && Width != 0 && Height != 0 &&
                         (PositionsOnly || !ImageData.empty());
  if (!PositionsOnly && decodable) DecodeImage();
}

namespace {

// Every second byte (the high byte of each 16-bit sample).
std::string HighBytes(const std::string& Samples) {
  std::string out(Samples.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = Samples[2 * i];
  return out;
}

}  // namespace

void TPNGReader::DecodeImage() {
  ColorSamples.clear();
  AlphaSamples.clear();
  PassThrough = 0;
  const int64_t depth = BitDepth;

  // 1. Data that a PDF reader can take with the PNG predictors as it is.
  if (ColorType != 4 && ColorType != 6 && InterlaceMethod == 0 && !(ReduceColor16 && depth == 16)) {
    ColorSamples = ImageData;
    ColorBitsPerComponent = BitDepth;
    PassThrough = 1;
    return;
  }

  // 2. Samples per pixel, colour components and alpha by colour type.
  int64_t spp = 0, components = 0;
  bool alpha = false;
  switch (ColorType) {
    case 0: spp = 1; components = 1; break;
    case 2: spp = 3; components = 3; break;
    case 3: spp = 1; components = 1; break;
    case 4: spp = 2; components = 1; alpha = true; break;
    case 6: spp = 4; components = 3; alpha = true; break;
    default: break;
  }
  ColorBitsPerComponent = BitDepth;
  AlphaBitsPerComponent = alpha ? BitDepth : 0;
  // Depths PNG does not define, and alpha below 8 bits (which PNG does not define either and
  // whose samples would not fill whole bytes), are not decoded.
  if (spp == 0 || !(depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) || (alpha && depth < 8))
    return;

  // 4. Result sizes, in 64 bits and within the decoding budget.
  const int64_t w = Width, h = Height;
  if (!TOrvelPDFLimits::BitmapFits(w, h)) return;
  const int64_t colorRow = (components * w * depth + 7) / 8;
  const int64_t alphaRow = alpha ? w * depth / 8 : 0;
  if ((colorRow + alphaRow) * h > TOrvelPDFLimits::DecodedStreamCap()) return;
  const int64_t unit = depth < 8 ? 1 : spp * depth / 8;  // filter unit in bytes

  // 3. Inflate.
  const std::string data = DecompressString(ImageData);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(data.data());
  size_t pos = 0;

  std::string color(static_cast<size_t>(colorRow * h), '\0');
  std::string alphaOut(static_cast<size_t>(alphaRow * h), '\0');
  uint8_t* colorOut = reinterpret_cast<uint8_t*>(color.data());
  uint8_t* alphaDst = reinterpret_cast<uint8_t*>(alphaOut.data());

  // 5. One pass, or the seven Adam7 passes.
  static const int kStartRow[7] = {0, 0, 4, 0, 2, 0, 1};
  static const int kStartCol[7] = {0, 4, 0, 2, 0, 1, 0};
  static const int kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
  static const int kColStep[7] = {8, 8, 4, 4, 2, 2, 1};
  const bool interlaced = InterlaceMethod != 0;
  const int passes = interlaced ? 7 : 1;
  const int64_t pixelBytes = depth >= 8 ? spp * depth / 8 : 0;
  const int64_t colorBytes = depth >= 8 ? components * depth / 8 : 0;
  const int64_t sampleBytes = depth / 8;
  std::vector<uint8_t> rowBuf, prev;

  for (int p = 0; p < passes; ++p) {
    const int64_t r0 = interlaced ? kStartRow[p] : 0, c0 = interlaced ? kStartCol[p] : 0;
    const int64_t rs = interlaced ? kRowStep[p] : 1, cs = interlaced ? kColStep[p] : 1;
    const int64_t cols = w > c0 ? (w - c0 + cs - 1) / cs : 0;
    const int64_t rows = h > r0 ? (h - r0 + rs - 1) / rs : 0;
    if (cols == 0 || rows == 0) continue;
    // 6. Rows of the pass, each preceded by its filter byte.
    const size_t rowBytes = static_cast<size_t>((spp * cols * depth + 7) / 8);
    rowBuf.assign(rowBytes, 0);
    prev.assign(rowBytes, 0);
    for (int64_t i = 0; i < rows; ++i) {
      uint8_t filter = 0;
      if (data.size() - pos < rowBytes + 1) {
        std::fill(rowBuf.begin(), rowBuf.end(), 0xFF);  // image data exhausted
      } else {
        filter = in[pos];
        std::memcpy(rowBuf.data(), in + pos + 1, rowBytes);
        pos += rowBytes + 1;
      }
      UnfilterPNGRow(filter, rowBuf.data(), prev.data(), rowBytes, static_cast<size_t>(unit));

      // 7. Scatter the row to its place in the image.
      const int64_t y = r0 + i * rs;
      uint8_t* colorLine = colorOut + y * colorRow;
      if (depth >= 8) {
        for (int64_t j = 0; j < cols; ++j) {
          const int64_t x = c0 + j * cs;
          const uint8_t* px = rowBuf.data() + j * pixelBytes;
          std::memcpy(colorLine + x * colorBytes, px, static_cast<size_t>(colorBytes));
          if (alpha)
            std::memcpy(alphaDst + y * alphaRow + x * sampleBytes, px + pixelBytes - sampleBytes,
                        static_cast<size_t>(sampleBytes));
        }
      } else {
        const int perByte = static_cast<int>(8 / depth);
        const uint8_t mask = static_cast<uint8_t>(((1 << depth) - 1) << (8 - depth));
        for (int64_t j = 0; j < cols; ++j) {
          const int64_t x = c0 + j * cs;
          for (int64_t s = 0; s < spp; ++s) {
            const int64_t from = j * spp + s, to = x * components + s;
            const uint8_t v = static_cast<uint8_t>(
                ((rowBuf[from / perByte] << ((from % perByte) * depth)) & mask));
            colorLine[to / perByte] |= static_cast<uint8_t>(v >> ((to % perByte) * depth));
          }
        }
      }
      prev.swap(rowBuf);
    }
  }

  // 8. 16-to-8 reductions.
  if (depth == 16 && ReduceColor16) {
    color = HighBytes(color);
    ColorBitsPerComponent = 8;
  }
  if (depth == 16 && alpha && ReduceAlpha16) {
    alphaOut = HighBytes(alphaOut);
    AlphaBitsPerComponent = 8;
  }

  // 9. Both results as zlib streams.
  ColorSamples = CompressString(color);
  AlphaSamples = alpha ? CompressString(alphaOut) : std::string();
}
