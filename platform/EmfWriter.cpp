#include "platform/EmfWriter.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
constexpr uint32_t EmfSignature = 0x464D4520;  // " EMF"
constexpr size_t HeaderSize = 108;
}  // namespace

EmfWriter::EmfWriter(int32_t Width, int32_t Height, double Dpi, uint64_t MaxBytes)
    : width_(std::clamp(Width, 1, MaxSide)), height_(std::clamp(Height, 1, MaxSide)),
      maxBytes_(std::clamp<uint64_t>(MaxBytes, 4096, 0xFFFFFFF0u)) {
  const double dpi = std::isfinite(Dpi) && Dpi >= 1 ? std::min(Dpi, 1e6) : 96.0;
  auto scaled = [&](int32_t px, double unitsPerInch) {
    return int32_t(std::clamp(std::nearbyint(px * unitsPerInch / dpi), 1.0, 2147483647.0));
  };
  meta::Bytes& b = data_;
  b.U32(emr::Header);
  b.U32(HeaderSize);
  // Bounds (device pixels, inclusive) and frame (0.01 mm).
  b.I32(0);
  b.I32(0);
  b.I32(width_ - 1);
  b.I32(height_ - 1);
  b.I32(0);
  b.I32(0);
  b.I32(scaled(width_, 2540) - 1);
  b.I32(scaled(height_, 2540) - 1);
  b.U32(EmfSignature);
  b.U32(0x00010000);
  b.U32(0);  // bytes, patched
  b.U32(0);  // records, patched
  b.U16(0);  // handles, patched
  b.U16(0);
  b.U32(0);  // no description
  b.U32(0);
  b.U32(0);  // no palette
  // The reference device: the page itself at the resolution.
  b.I32(width_);
  b.I32(height_);
  b.I32(scaled(width_, 25.4));
  b.I32(scaled(height_, 25.4));
  b.U32(0);  // no pixel format
  b.U32(0);
  b.U32(0);  // no OpenGL
  b.I32(scaled(width_, 25400));
  b.I32(scaled(height_, 25400));
  records_ = 1;
}

bool EmfWriter::Record(uint32_t Type, const meta::Bytes& Payload) {
  if (finished_) return false;
  const uint64_t size = 8 + ((uint64_t(Payload.Size()) + 3) & ~uint64_t(3));
  // Room is always kept for the end-of-file record.
  if (data_.Size() + size + 20 > maxBytes_) {
    overflowed_ = true;
    return false;
  }
  data_.U32(Type);
  data_.U32(uint32_t(size));
  data_.Raw(Payload.Data());
  data_.Pad4();
  ++records_;
  return true;
}

bool EmfWriter::Record(uint32_t Type) { return Record(Type, meta::Bytes()); }

void EmfWriter::UseHandle(uint32_t Index) { handles_ = std::max<uint32_t>(handles_, std::min<uint32_t>(Index + 1, 0xFFFF)); }

const std::string& EmfWriter::Finish() {
  if (!finished_) {
    data_.U32(emr::Eof);
    data_.U32(20);
    data_.U32(0);   // no palette entries
    data_.U32(16);  // where they would be
    data_.U32(20);  // this record's size
    ++records_;
    finished_ = true;
    data_.PatchU32(48, uint32_t(data_.Size()));
    data_.PatchU32(52, records_);
    std::string& d = data_.Data();
    d[56] = char(handles_ & 0xFF);
    d[57] = char(handles_ >> 8);
  }
  return data_.Data();
}

}  // namespace plat
