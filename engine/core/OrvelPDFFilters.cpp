#include "engine/core/OrvelPDFFilters.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/OrvelPDFLimits.h"
#include "platform/Cancel.h"

namespace {

using Status = TPDFDecodeStatus;

void SetStatus(TPDFDecodeStatus* Out, TPDFDecodeStatus Value) {
  if (Out) *Out = Value;
}

// The decoded-stream budget, kept one below the largest int64 so that "budget + 1" is valid.
int64_t DecodeBudget() {
  return std::min<int64_t>(TOrvelPDFLimits::DecodedStreamCap(), std::numeric_limits<int64_t>::max() - 1);
}

// zlib counts in 32-bit units; larger blocks are fed in pieces of this size.
constexpr int64_t kZlibChunk = int64_t{1} << 30;
// Output of one inflate call between two looks at the cancel flags.
constexpr int64_t kCancelChunk = int64_t{4} << 20;

// Room reserved for output of unknown size: pages are taken only as they are written, the
// region grows in place or moves without a copy, and its pages are given back as they are copied
// out. Failing to reserve raises std::bad_alloc, as a failing string would.
struct TReservedRegion {
  char* Data = nullptr;
  int64_t Size = 0;

  TReservedRegion() = default;
  TReservedRegion(const TReservedRegion&) = delete;
  TReservedRegion& operator=(const TReservedRegion&) = delete;
  ~TReservedRegion() {
    if (Data) munmap(Data, static_cast<size_t>(Size));
  }

  // Makes the region NewSize bytes long (larger than now), its bytes kept.
  void Grow(int64_t NewSize) {
    void* p = Data ? mremap(Data, static_cast<size_t>(Size), static_cast<size_t>(NewSize), MREMAP_MAYMOVE)
                   : mmap(nullptr, static_cast<size_t>(NewSize), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    Data = static_cast<char*>(p);
    Size = NewSize;
  }

  // Appends the first Count bytes to Out a piece at a time, giving back the pages copied.
  void MoveTo(std::string& Out, int64_t Count) {
    constexpr int64_t kPiece = int64_t{1} << 18;  // a multiple of the page size
    for (int64_t done = 0; done < Count;) {
      const int64_t n = std::min(kPiece, Count - done);
      Out.append(Data + done, static_cast<size_t>(n));
      madvise(Data + done, static_cast<size_t>(n), MADV_DONTNEED);
      done += n;
    }
  }
};

int ZlibLevel(TPDFCompressionLevel Level) {
  switch (Level) {
    case clNone: return 0;
    case clFastest: return 1;
    case clMax: return 9;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

// Ends a zlib stream whatever way the routine is left.
struct TInflateGuard {
  z_stream* Stream;
  ~TInflateGuard() { inflateEnd(Stream); }
};
struct TDeflateGuard {
  z_stream* Stream;
  ~TDeflateGuard() { deflateEnd(Stream); }
};

// Hands zlib the next piece of input once it has used up the previous one.
void FeedInput(z_stream& Stream, const Bytef*& In, int64_t& InLeft) {
  if (Stream.avail_in != 0 || InLeft <= 0) return;
  const int64_t piece = std::min(InLeft, kZlibChunk);
  Stream.next_in = const_cast<Bytef*>(In);
  Stream.avail_in = static_cast<uInt>(piece);
  In += piece;
  InLeft -= piece;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// zlib

std::string DeflateBuffer(const void* Block, int64_t Size, TPDFCompressionLevel Level) {
  if (Size < 0 || (Size > 0 && !Block)) throw EPDFFilterError("deflate: invalid input block");
  z_stream zs{};
  if (deflateInit(&zs, ZlibLevel(Level)) != Z_OK) throw EPDFFilterError("deflate: initialisation failed");
  TDeflateGuard guard{&zs};

  std::string out;
  // deflateBound is enough for a single finishing call; the loop still grows the block if needed.
  out.resize(static_cast<size_t>(deflateBound(&zs, static_cast<uLong>(Size))) + 256);
  int64_t produced = 0;
  const auto* in = static_cast<const Bytef*>(Block);
  int64_t inLeft = Size;

  for (;;) {
    FeedInput(zs, in, inLeft);
    if (produced == static_cast<int64_t>(out.size())) out.resize(out.size() * 2);
    const int64_t room = std::min<int64_t>(static_cast<int64_t>(out.size()) - produced, kZlibChunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(room);
    const int flush = inLeft > 0 ? Z_NO_FLUSH : Z_FINISH;
    const uInt inBefore = zs.avail_in;
    const int rc = deflate(&zs, flush);
    produced += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && (zs.avail_out == 0 || zs.avail_in != inBefore)) continue;
    if (rc != Z_OK) throw EPDFFilterError("deflate: zlib error " + std::to_string(rc));
  }
  out.resize(static_cast<size_t>(produced));
  return out;
}

namespace {
std::atomic<uint64_t> inflateRegions{0};
}  // namespace

uint64_t InflateRegionsMade() { return inflateRegions.load(); }

std::string InflateBuffer(const void* Block, int64_t Size, TPDFDecodeStatus* StatusOut, int64_t SizeHint) {
  SetStatus(StatusOut, Status::DecodePartial);
  if (Size <= 0 || !Block) return {};  // nothing to decode: no stream end was seen
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw EPDFFilterError("inflate: initialisation failed");
  TInflateGuard guard{&zs};

  const int64_t budget = DecodeBudget();
  // The first block is the result when the data fits in it: the input size rounded up to 256
  // (at most kFirstBlock), or the caller's size hint (deflate expands at most about 1032 times, so
  // a hint beyond that is no use) plus one byte, which lets the end be seen without growing.
  // Output beyond it first grows the block itself (doubling, up to kRegionFrom: the copies are
  // small, and the heap's pages are reused from one stream to the next, where a fresh region
  // costs its page faults and, when its pages are given back, a flush of the address cache each
  // time: a third of the inflate time of an ordinary page's streams). Output beyond that goes on
  // in one reserved region whose pages are taken only as they are written (and which grows
  // without a copy), and is joined to the first block once at the end, the region's pages given
  // back as they are copied: large outputs are held about once, never a doubled block and the one
  // it grew from. Nothing beyond the budget plus one byte is made; that byte shows that the
  // budget is exceeded.
  constexpr int64_t kFirstBlock = int64_t{1} << 18;
  constexpr int64_t kRegionFrom = int64_t{1} << 19;
  int64_t start = std::clamp<int64_t>((Size + 255) / 256 * 256, 256, kFirstBlock);
  if (SizeHint > 0) start = std::max(start, std::min(SizeHint, Size * 1032 + 1024) + 1);
  std::string out;
  out.resize(static_cast<size_t>(std::min(start, budget + 1)));
  TReservedRegion more;   // the output after out
  int64_t before = 0;     // the bytes held before the block being filled (out's when in more)
  char* block = out.data();
  int64_t blockSize = static_cast<int64_t>(out.size());
  int64_t produced = 0;  // in the block being filled
  const auto* in = static_cast<const Bytef*>(Block);
  int64_t inLeft = Size;
  Status result = Status::DecodePartial;

  for (;;) {
    FeedInput(zs, in, inLeft);
    if (produced == blockSize && !more.Data && blockSize < std::min(kRegionFrom, budget + 1)) {
      out.resize(static_cast<size_t>(std::min({2 * blockSize, kRegionFrom, budget + 1})));
      block = out.data();
      blockSize = static_cast<int64_t>(out.size());
    } else if (produced == blockSize) {
      // A first region four times the first block, then doubled, never beyond the budget.
      if (!more.Data) before = produced, produced = 0, ++inflateRegions;
      const int64_t want = more.Data ? 2 * more.Size : 4 * kFirstBlock;
      more.Grow(std::min(want, budget + 1 - before));
      block = more.Data;
      blockSize = more.Size;
    }
    // Inflated a few megabytes at a time, so that a cancel stops a large picture's data.
    plat::ThrowIfCancelled();
    const int64_t room = std::min<int64_t>(blockSize - produced, kCancelChunk);
    zs.next_out = reinterpret_cast<Bytef*>(block + produced);
    zs.avail_out = static_cast<uInt>(room);
    const uInt inBefore = zs.avail_in;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const int64_t made = room - zs.avail_out;
    produced += made;
    if (before + produced > budget) throw EPDFDecodeBudgetError("inflate: decoded data exceeds the budget");

    if (rc == Z_STREAM_END) {
      result = Status::DecodeComplete;
      break;
    }
    // Damaged data, or a stream that asks for a preset dictionary: keep what was decoded.
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EPDFFilterError("inflate: zlib error " + std::to_string(rc));
    // A full block may hide more output: go round again with more room. Otherwise continue only
    // while there is input left and the last call made progress.
    if (zs.avail_out == 0) continue;
    if (zs.avail_in == 0 && inLeft == 0) break;  // input ended before the stream end
    if (made == 0 && zs.avail_in == inBefore) break;
  }
  if (!more.Data) {
    out.resize(static_cast<size_t>(produced));
    if (out.capacity() > out.size() + out.size() / 2 + 4096) out.shrink_to_fit();  // a hint above the data
  } else {
    std::string joined;
    joined.reserve(static_cast<size_t>(before + produced));
    joined.append(out);
    std::string().swap(out);
    more.MoveTo(joined, produced);
    out = std::move(joined);
  }
  SetStatus(StatusOut, result);
  return out;
}

struct TPDFInflateReader::TState {
  z_stream Zs{};
  bool Open = false;
  bool Ended = false;
  const Bytef* In = nullptr;
  int64_t InLeft = 0;
};

TPDFInflateReader::TPDFInflateReader(const void* Block, int64_t Size)
    : state_(std::make_unique<TState>()), status_(Status::DecodePartial) {
  if (Size <= 0 || !Block) {
    state_->Ended = true;
    return;
  }
  state_->In = static_cast<const Bytef*>(Block);
  state_->InLeft = Size;
  state_->Open = inflateInit(&state_->Zs) == Z_OK;
  if (!state_->Open) state_->Ended = true, status_ = Status::DecodeFailed;
  // The Adler-32 at the end is read but not computed (a tenth of the time of inflating a
  // picture): the bytes are the same; a stream whose checksum alone is wrong ends complete.
  else inflateValidate(&state_->Zs, 0);
}

TPDFInflateReader::~TPDFInflateReader() {
  if (state_->Open) inflateEnd(&state_->Zs);
}

int64_t TPDFInflateReader::Read(void* Out, int64_t Count) {
  TState& st = *state_;
  auto* out = static_cast<Bytef*>(Out);
  int64_t produced = 0;
  while (produced < Count && !st.Ended) {
    FeedInput(st.Zs, st.In, st.InLeft);
    const int64_t room = std::min<int64_t>(Count - produced, kZlibChunk);
    st.Zs.next_out = out + produced;
    st.Zs.avail_out = static_cast<uInt>(room);
    const uInt inBefore = st.Zs.avail_in;
    const int rc = inflate(&st.Zs, Z_NO_FLUSH);
    const int64_t made = room - st.Zs.avail_out;
    produced += made;
    if (rc == Z_STREAM_END) {
      st.Ended = true, status_ = Status::DecodeComplete;
    } else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
      st.Ended = true;  // damaged: what came before stays
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      st.Ended = true, status_ = Status::DecodeFailed;
    } else if (st.Zs.avail_out != 0 && ((st.Zs.avail_in == 0 && st.InLeft == 0) || (made == 0 && st.Zs.avail_in == inBefore))) {
      st.Ended = true;  // the input ended before the stream end
    }
  }
  return produced;
}

std::string CompressString(const std::string& Bytes) {
  if (Bytes.empty()) return {};
  try {
    return DeflateBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()), clDefault);
  } catch (const std::exception&) {
    return {};
  }
}

std::string DecompressString(const std::string& Bytes, TPDFDecodeStatus* StatusOut, int64_t SizeHint) {
  try {
    return InflateBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()), StatusOut, SizeHint);
  } catch (const plat::Cancelled&) {
    throw;  // the caller's work stops
  } catch (const EPDFDecodeBudgetError&) {
    SetStatus(StatusOut, Status::DecodeOverBudget);
  } catch (const std::exception&) {
    SetStatus(StatusOut, Status::DecodeFailed);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Predictors

namespace {

uint8_t Paeth(int Left, int Up, int UpperLeft) {
  const int p = Left + Up - UpperLeft;
  const int pa = std::abs(p - Left), pb = std::abs(p - Up), pc = std::abs(p - UpperLeft);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(Left);
  if (pb <= pc) return static_cast<uint8_t>(Up);
  return static_cast<uint8_t>(UpperLeft);
}

}  // namespace

void UnfilterPNGRow(uint8_t Filter, uint8_t* Row, const uint8_t* Prev, size_t Length, size_t Unit) {
  switch (Filter) {
    case 1:  // Sub
      for (size_t i = Unit; i < Length; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - Unit]);
      break;
    case 2:  // Up
      if (Prev != nullptr)
        for (size_t i = 0; i < Length; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Prev[i]);
      break;
    case 3:  // Average
      for (size_t i = 0; i < Length; ++i) {
        const int left = i >= Unit ? Row[i - Unit] : 0;
        const int up = Prev != nullptr ? Prev[i] : 0;
        Row[i] = static_cast<uint8_t>(Row[i] + ((left + up) >> 1));
      }
      break;
    case 4:  // Paeth
      for (size_t i = 0; i < Length; ++i) {
        const int left = i >= Unit ? Row[i - Unit] : 0;
        const int up = Prev != nullptr ? Prev[i] : 0;
        const int upperLeft = (Prev != nullptr && i >= Unit) ? Prev[i - Unit] : 0;
        Row[i] = static_cast<uint8_t>(Row[i] + Paeth(left, up, upperLeft));
      }
      break;
    default:
      break;  // 0 None, and unknown filter bytes: the row stays
  }
}

namespace {

// PNG filters: each stored row is a filter byte followed by RowLen bytes.
std::string UndoPNGRows(const std::string& Data, int64_t RowLen, int64_t Bpp) {
  const int64_t stride = RowLen + 1;
  const int64_t rows = static_cast<int64_t>(Data.size()) / stride;
  if (rows == 0) return {};
  std::string out(static_cast<size_t>(rows * RowLen), '\0');
  const auto* src = reinterpret_cast<const uint8_t*>(Data.data());
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  for (int64_t r = 0; r < rows; ++r, src += stride, dst += RowLen) {
    std::memcpy(dst, src + 1, static_cast<size_t>(RowLen));
    const uint8_t* prev = r > 0 ? dst - RowLen : nullptr;  // the previous decoded row
    UnfilterPNGRow(src[0], dst, prev, static_cast<size_t>(RowLen), static_cast<size_t>(Bpp));
  }
  return out;
}

// TIFF horizontal differencing on one row of Samples samples of Bpc bits (Colors per pixel).
void UndoTIFFRow(uint8_t* Row, int64_t RowLen, int64_t Samples, int32_t Colors, int32_t Bpc) {
  switch (Bpc) {
    case 8:
      for (int64_t i = Colors; i < RowLen; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - Colors]);
      return;
    case 16:  // big-endian samples, modulo 65536
      for (int64_t s = Colors; s < Samples; ++s) {
        uint8_t* cur = Row + 2 * s;
        const uint8_t* left = Row + 2 * (s - Colors);
        const unsigned v = ((cur[0] << 8) | cur[1]) + ((left[0] << 8) | left[1]);
        cur[0] = static_cast<uint8_t>(v >> 8);
        cur[1] = static_cast<uint8_t>(v);
      }
      return;
    case 1:
    case 2:
    case 4: {  // packed samples, most significant bits first
      const unsigned mask = (1u << Bpc) - 1;
      auto get = [&](int64_t s) {
        const int64_t bit = s * Bpc;
        return (Row[bit >> 3] >> (8 - Bpc - (bit & 7))) & mask;
      };
      for (int64_t s = Colors; s < Samples; ++s) {
        const int64_t bit = s * Bpc;
        const int shift = static_cast<int>(8 - Bpc - (bit & 7));
        const unsigned v = (get(s) + get(s - Colors)) & mask;
        uint8_t& byte = Row[bit >> 3];
        byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (v << shift));
      }
      return;
    }
    default: {  // other sizes: byte-wise, one whole-byte pixel back
      const int64_t bpp = std::max<int64_t>(1, int64_t{Colors} * Bpc / 8);
      for (int64_t i = bpp; i < RowLen; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - bpp]);
      return;
    }
  }
}

}  // namespace

namespace {

// Whether a predictor is undone at all: 2 or 10 and above, with positive sizes.
bool PredictorApplies(int32_t Predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns) {
  return (Predictor == 2 || Predictor >= 10) && Colors > 0 && BitsPerComponent > 0 && Columns > 0;
}

}  // namespace

void UndoTIFFPredictorRow(uint8_t* Row, int64_t RowLength, int32_t Colors, int32_t BitsPerComponent, int32_t Columns) {
  if (!PredictorApplies(2, Colors, BitsPerComponent, Columns)) return;
  const int64_t pixelBits = int64_t{Colors} * BitsPerComponent;
  int64_t rowBits = 0;
  if (__builtin_mul_overflow(pixelBits, int64_t{Columns}, &rowBits)) rowBits = std::numeric_limits<int64_t>::max();
  UndoTIFFRow(Row, RowLength, rowBits / BitsPerComponent, Colors, BitsPerComponent);
}

std::string UndoPredictor(const std::string& Data, int32_t Predictor, int32_t Colors,
                          int32_t BitsPerComponent, int32_t Columns, bool KeepPartialRow) {
  if (!PredictorApplies(Predictor, Colors, BitsPerComponent, Columns)) return Data;
  const bool png = Predictor >= 10;

  // Sizes in 64 bits; a row whose size does not fit is simply longer than any data.
  const int64_t pixelBits = int64_t{Colors} * BitsPerComponent;  // below 2^62
  int64_t rowBits = 0;
  if (__builtin_mul_overflow(pixelBits, int64_t{Columns}, &rowBits)) rowBits = std::numeric_limits<int64_t>::max();
  const int64_t rowLen = rowBits / 8 + (rowBits % 8 != 0);
  const int64_t size = static_cast<int64_t>(Data.size());

  if (png) {
    // Bytes per complete pixel, rounded up as PNG does (at least 1).
    const int64_t bpp = (pixelBits + 7) / 8;
    return UndoPNGRows(Data, rowLen, bpp);
  }

  const int64_t rows = size / rowLen;
  std::string out = KeepPartialRow ? Data : Data.substr(0, static_cast<size_t>(rows * rowLen));
  const int64_t samples = rowBits / BitsPerComponent;  // Colors * Columns when the row fits
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  for (int64_t r = 0; r < rows; ++r) UndoTIFFRow(p + r * rowLen, rowLen, samples, Colors, BitsPerComponent);
  return out;
}

std::string DecodeFlatePredictor(const std::string& Bytes, const TPDFFlateParms& FlateParms,
                                 TPDFDecodeStatus* StatusOut, int64_t SizeHint) {
  Status status = Status::DecodeComplete;
  std::string data = DecompressString(Bytes, &status, SizeHint);
  SetStatus(StatusOut, status);
  if (data.empty() || !PredictorApplies(FlateParms.Predictor, FlateParms.Colors,
                                        FlateParms.BitsPerComponent, FlateParms.Columns))
    return data;
  return UndoPredictor(data, FlateParms.Predictor, FlateParms.Colors, FlateParms.BitsPerComponent,
                       FlateParms.Columns, false);
}

// ---------------------------------------------------------------------------------------------
// ASCII base-85

namespace {

bool IsA85Kept(uint8_t c) { return (c >= '!' && c <= 'u') || c == 'z' || c == '~'; }

// Collects the encoded characters into lines and hands finished lines to Sink.
template <typename TSink>
class TA85Encoder {
 public:
  explicit TA85Encoder(TSink& Sink) : sink_(Sink) {}

  void Feed(const uint8_t* Data, int64_t Size) {
    for (int64_t i = 0; i < Size; ++i) {
      group_[count_++] = Data[i];
      if (count_ == 4) {
        EmitGroup(4);
        count_ = 0;
      }
    }
  }

  void Finish() {
    if (count_ > 0) {
      std::fill(group_ + count_, group_ + 4, uint8_t{0});
      EmitGroup(count_);
      count_ = 0;
    }
    line_ += "~>";
    sink_(line_);
    line_.clear();
  }

 private:
  void EmitGroup(int Bytes) {
    const uint32_t value = (uint32_t{group_[0]} << 24) | (uint32_t{group_[1]} << 16) |
                           (uint32_t{group_[2]} << 8) | uint32_t{group_[3]};
    if (Bytes == 4 && value == 0) {
      line_ += 'z';
    } else {
      char digits[5];
      uint32_t v = value;
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>(v % 85 + 33);
        v /= 85;
      }
      line_.append(digits, static_cast<size_t>(Bytes + 1));
    }
    if (line_.size() > 70) {
      line_ += "\r\n";
      sink_(line_);
      line_.clear();
    }
  }

  TSink& sink_;
  uint8_t group_[4] = {};
  int count_ = 0;
  std::string line_;
};

}  // namespace

TPDFASCII85Reader::TPDFASCII85Reader(const void* Block, int64_t Size, bool EndOptional)
    : text_(static_cast<const uint8_t*>(Block)) {
  const uint8_t* p = text_;
  const int64_t n = p ? Size : 0;
  // The cleaned text must end with "~>": find the last two kept characters. Text with no "~>" at
  // all ends at its end when the end is optional.
  bool anyEnd = false;
  for (int64_t i = 0; i + 1 < n && !anyEnd; ++i) anyEnd = p[i] == '~' && p[i + 1] == '>';
  if (EndOptional && !anyEnd) {
    end_ = n;
  } else {
    int64_t last = n - 1;
    while (last >= 0 && !IsA85Kept(p[last])) --last;
    int64_t tilde = last - 1;
    while (tilde >= 0 && !IsA85Kept(p[tilde])) --tilde;
    if (last < 0 || tilde < 0 || p[last] != '>' || p[tilde] != '~') return;
    end_ = tilde;
  }
  // "z" stands for five "!"; a remainder of k characters gives k - 1 bytes.
  int64_t chars = 0;
  for (int64_t i = 0; i < end_; ++i)
    if (IsA85Kept(p[i])) chars += p[i] == 'z' ? 5 : 1;
  const int64_t rest = chars % 5;
  decodedSize_ = chars / 5 * 4 + (rest > 1 ? rest - 1 : 0);
}

int64_t TPDFASCII85Reader::Read(void* Out, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Out);
  int64_t produced = 0;
  auto setGroup = [&](uint64_t Value, int Length) {
    if (Value > 0xFFFFFFFFull) Value = 0;  // an out-of-range group gives zero bytes
    group_[0] = uint8_t(Value >> 24), group_[1] = uint8_t(Value >> 16), group_[2] = uint8_t(Value >> 8);
    group_[3] = uint8_t(Value);
    groupAt_ = 0, groupLength_ = Length;
  };
  while (produced < Count) {
    if (groupAt_ < groupLength_) {
      out[produced++] = group_[groupAt_++];
      continue;
    }
    // The next group of five characters; "z" stands for five "!", wherever the group stands.
    uint64_t value = 0;
    int count = 0;
    while (count < 5) {
      uint8_t c;
      if (zLeft_ > 0) {
        --zLeft_;
        c = '!';
      } else if (pos_ < end_) {
        c = text_[pos_++];
        if (!IsA85Kept(c)) continue;
        if (c == 'z') {
          zLeft_ = 5;
          continue;
        }
      } else {
        break;
      }
      value = value * 85 + (c - 33u);
      ++count;
    }
    if (count == 5) {
      setGroup(value, 4);
      continue;
    }
    if (count > 1) {  // a remainder of k characters, padded with "u", gives k - 1 bytes
      const int k = count;
      for (int i = count; i < 5; ++i) value = value * 85 + 84;
      if (value >= 0xFFFFFFFFull) value = 0;
      setGroup(value, k - 1);
      continue;
    }
    break;
  }
  return produced;
}

std::string ASCII85Decode(const std::string& Text, TPDFDecodeStatus* StatusOut) {
  SetStatus(StatusOut, Status::DecodeFailed);
  TPDFASCII85Reader reader(Text.data(), static_cast<int64_t>(Text.size()));
  if (!reader.Terminated()) return {};
  if (reader.DecodedSize() > DecodeBudget()) {
    SetStatus(StatusOut, Status::DecodeOverBudget);
    return {};
  }
  std::string out(static_cast<size_t>(reader.DecodedSize()), '\0');
  out.resize(static_cast<size_t>(reader.Read(out.data(), static_cast<int64_t>(out.size()))));
  SetStatus(StatusOut, Status::DecodeComplete);
  return out;
}

void ASCII85Encode(plat::TStream& Input, plat::TStream& Output) {
  auto sink = [&Output](const std::string& Line) { Output.WriteString(Line); };
  TA85Encoder<decltype(sink)> encoder(sink);
  Input.Seek(0, plat::soBeginning);
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const int64_t got = Input.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (got <= 0) break;
    encoder.Feed(reinterpret_cast<const uint8_t*>(buffer.data()), got);
  }
  encoder.Finish();
}

std::string ASCII85EncodeString(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size() / 4 * 5 + Bytes.size() / 50 + 8);
  auto sink = [&out](const std::string& Line) { out += Line; };
  TA85Encoder<decltype(sink)> encoder(sink);
  encoder.Feed(reinterpret_cast<const uint8_t*>(Bytes.data()), static_cast<int64_t>(Bytes.size()));
  encoder.Finish();
  return out;
}

// ---------------------------------------------------------------------------------------------
// ASCIIHex and RunLength

int64_t TPDFASCIIHexReader::Read(void* Out, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Out);
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int64_t produced = 0;
  int hi = -1;
  while (produced < Count && pos_ < size_) {
    const char c = text_[pos_];
    if (c == '>') {
      size_ = pos_;  // the end
      break;
    }
    ++pos_;
    const int v = hex(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out[produced++] = static_cast<uint8_t>(hi * 16 + v);
      hi = -1;
    }
  }
  // A digit left over can only be the last one (a pair ends every byte given): followed by 0.
  if (hi >= 0) out[produced++] = static_cast<uint8_t>(hi * 16);
  return produced;
}

int64_t TPDFRunLengthReader::Read(void* Out, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Out);
  int64_t produced = 0;
  while (produced < Count) {
    if (literal_ > 0) {
      const int64_t n = std::min(literal_, Count - produced);
      std::memcpy(out + produced, data_ + pos_, static_cast<size_t>(n));
      pos_ += n, literal_ -= n, produced += n;
      continue;
    }
    if (repeat_ > 0) {
      const int64_t n = std::min(repeat_, Count - produced);
      std::memset(out + produced, repeated_, static_cast<size_t>(n));
      repeat_ -= n, produced += n;
      continue;
    }
    if (ended_ || pos_ >= size_) break;
    const uint8_t length = data_[pos_++];
    if (length == 128) {
      ended_ = true;
    } else if (length < 128) {
      literal_ = std::min<int64_t>(int64_t{length} + 1, size_ - pos_);
    } else if (pos_ < size_) {
      repeat_ = 257 - int64_t{length};
      repeated_ = data_[pos_++];
    } else {
      ended_ = true;
    }
  }
  return produced;
}

// ---------------------------------------------------------------------------------------------
// LZW

TPDFLZWDecompressor::TPDFLZWDecompressor() : table_(kTableSize) {}

void TPDFLZWDecompressor::ResetCodeSize() {
  codeSize_ = (InitialCodeSize >= 3 && InitialCodeSize <= 12) ? InitialCodeSize : 9;
  bitMask_ = (1 << codeSize_) - 1;
  changeCode_ = EarlyChange ? (1 << codeSize_) - 2 : (1 << codeSize_) - 1;
}

int32_t TPDFLZWDecompressor::ReadCode() {
  // Only whole codes are read: a code that would reach past the data ends decoding.
  if (inputPos_ * 8 + bitPos_ + codeSize_ > inputBits_) {
    ranOut_ = true;
    return endCode_;
  }
  const int64_t n = inputBits_ / 8;
  auto byte = [&](int64_t i) -> uint32_t { return i < n ? input_[i] : 0u; };
  const uint32_t b0 = byte(inputPos_), b1 = byte(inputPos_ + 1), b2 = byte(inputPos_ + 2);
  int32_t code;
  if (FillOrder == 0) {
    const uint32_t v = b0 | (b1 << 8) | (b2 << 16);
    code = static_cast<int32_t>((v >> bitPos_) & static_cast<uint32_t>(bitMask_));
  } else {
    const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    code = static_cast<int32_t>((v >> (24 - bitPos_ - codeSize_)) & static_cast<uint32_t>(bitMask_));
  }
  bitPos_ += codeSize_;
  inputPos_ += bitPos_ >> 3;
  bitPos_ &= 7;
  return code;
}

std::string TPDFLZWDecompressor::DecodeString(const std::string& Bytes) {
  TPDFLZWParms none;
  none.Predictor = 0;
  return Decode(Bytes, none);
}

void TPDFLZWDecompressor::Begin(const uint8_t* Data, int64_t Size) {
  input_ = Data;
  inputBits_ = Data ? Size * 8 : 0;
  inputPos_ = 0;
  bitPos_ = 0;
  ranOut_ = false;
  status_ = Status::DecodeComplete;
  first_ = true;
  ended_ = false;
  prev_ = 0;

  ResetCodeSize();
  clearCode_ = 1 << (codeSize_ - 1);
  endCode_ = clearCode_ + 1;
  nextCode_ = clearCode_ + 2;
  for (int i = 0; i < kTableSize; ++i) {
    if (i < clearCode_) table_[i].assign(1, static_cast<char>(i & 0xFF));
    else table_[i].clear();
  }
}

const std::string* TPDFLZWDecompressor::Next() {
  if (ended_) return nullptr;
  auto finish = [&]() -> const std::string* {
    ended_ = true;
    status_ = ranOut_ ? Status::DecodePartial : Status::DecodeComplete;
    return nullptr;
  };
  // An entry was added at the next code: widen the codes when due, then move on.
  auto afterEntry = [&]() {
    if (nextCode_ == changeCode_ && codeSize_ < 12) {
      ++codeSize_;
      bitMask_ = (1 << codeSize_) - 1;
      changeCode_ = EarlyChange ? (1 << codeSize_) - 2 : (1 << codeSize_) - 1;
    }
    if (nextCode_ < kTableSize - 1) ++nextCode_;
  };
  if (first_) {
    first_ = false;
    int32_t code = ReadCode();
    if (code == clearCode_) code = ReadCode();
    if (code == endCode_) return finish();
    prev_ = code;
    return &table_[code];
  }
  for (;;) {
    const int32_t code = ReadCode();
    if (code == endCode_) return finish();
    const std::string* result = nullptr;
    if (code == clearCode_) {
      ResetCodeSize();
      nextCode_ = clearCode_ + 1;
    } else if (code < nextCode_) {
      const std::string& s = table_[code];
      result = &s;
      if (!s.empty()) {
        const char first = s[0];
        if (nextCode_ != prev_) table_[nextCode_].assign(table_[prev_]);
        table_[nextCode_].push_back(first);
        afterEntry();
      }
    } else {
      // Not yet defined: the previous string plus its own first byte.
      std::string& entry = table_[nextCode_];
      if (nextCode_ != prev_) entry.assign(table_[prev_]);
      if (!entry.empty()) entry.push_back(entry[0]);
      result = &entry;
      afterEntry();
    }
    prev_ = code;
    if (result) return result;
  }
}

std::string TPDFLZWDecompressor::Decode(const std::string& Bytes, const TPDFLZWParms& LZWParms) {
  Begin(reinterpret_cast<const uint8_t*>(Bytes.data()), static_cast<int64_t>(Bytes.size()));
  const int64_t budget = DecodeBudget();
  std::string out;
  bool over = false;
  while (const std::string* s = Next()) {
    if (static_cast<int64_t>(out.size()) + static_cast<int64_t>(s->size()) > budget) {
      over = true;
      break;
    }
    out += *s;
  }

  if (over) {
    ended_ = true;
    status_ = Status::DecodeOverBudget;
    return {};
  }
  if (!PredictorApplies(LZWParms.Predictor, LZWParms.Colors, LZWParms.BitsPerComponent, LZWParms.Columns))
    return out;
  // A partial last row stays after the TIFF predictor; PNG rows are cut as after Flate.
  return UndoPredictor(out, LZWParms.Predictor, LZWParms.Colors, LZWParms.BitsPerComponent,
                       LZWParms.Columns, LZWParms.Predictor == 2);
}

TPDFLZWReader::TPDFLZWReader(const void* Block, int64_t Size, uint8_t EarlyChange) {
  lzw_.EarlyChange = EarlyChange;
  lzw_.Begin(static_cast<const uint8_t*>(Block), Size);
}

int64_t TPDFLZWReader::Read(void* Out, int64_t Count) {
  auto* out = static_cast<char*>(Out);
  int64_t produced = 0;
  while (produced < Count) {
    if (!pending_ || pendingAt_ >= pending_->size()) {
      pending_ = lzw_.Next();
      pendingAt_ = 0;
      if (!pending_) break;
      continue;
    }
    const size_t n = std::min(pending_->size() - pendingAt_, static_cast<size_t>(Count - produced));
    std::memcpy(out + produced, pending_->data() + pendingAt_, n);
    pendingAt_ += n, produced += static_cast<int64_t>(n);
  }
  return produced;
}
