/*
 * Keeps a picture as the raw bytes of an enhanced or placeable metafile along with its pixel size.
 * BeginCanvas drops the current picture and makes one recording device of the chosen kind.
 * EndCanvas takes the finished bytes and the device's final size from it, then destroys it.
 * LoadFromStream reads only enough of the header to learn the kind and the size, and keeps the
 * bytes as read.
 */
#include "platform/Metafile.h"

#include <algorithm>
#include <cstring>

#include "platform/EmfDevice.h"
#include "platform/WmfDevice.h"

namespace plat {

namespace {
// 256 MiB: the most that LoadFromStream reads from the current position onward.
constexpr int64_t MaxLoadBytes = int64_t{256} << 20;

// Little-endian: the byte at At+3 ends up highest. At+3 must lie inside D.
uint32_t U32(const std::string& D, size_t At) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(D[At + i]);
  return v;
}
int32_t I32(const std::string& D, size_t At) { return int32_t(U32(D, At)); }
int16_t I16(const std::string& D, size_t At) { return int16_t(uint8_t(D[At]) | (uint8_t(D[At + 1]) << 8)); }
}  // namespace

Metafile::Metafile() = default;
Metafile::~Metafile() = default;

void Metafile::Clear() {
  emf_.reset();
  wmf_.reset();
  bytes_.clear();
  width_ = height_ = 0;
}

void Metafile::SetSize(int32_t Width, int32_t Height) {
  width_ = std::max(0, Width);
  height_ = std::max(0, Height);
}

Device* Metafile::BeginCanvas() {
  emf_.reset();
  wmf_.reset();
  bytes_.clear();
  if (enhanced_) {
    emf_ = std::make_unique<EmfDevice>(width_, height_, dpi_);
    return emf_.get();
  }
  wmf_ = std::make_unique<WmfDevice>(width_, height_, dpi_);
  return wmf_.get();
}

bool Metafile::EndCanvas() {
  bool ok = false;
  if (emf_) {
    bytes_ = emf_->Finish();
    ok = !emf_->Overflowed();
    width_ = emf_->Width();
    height_ = emf_->Height();
  } else if (wmf_) {
    bytes_ = wmf_->Finish();
    ok = !wmf_->Overflowed();
    width_ = wmf_->Width();
    height_ = wmf_->Height();
  }
  emf_.reset();
  wmf_.reset();
  return ok;
}

void Metafile::SaveToStream(TStream& Stream) const {
  if (!bytes_.empty()) Stream.WriteBuffer(bytes_.data(), int64_t(bytes_.size()));
}

void Metafile::LoadFromStream(TStream& Stream) {
  const int64_t pos = Stream.GetPosition(), size = Stream.GetSize();
  if (pos < 0 || size < pos || size - pos > MaxLoadBytes) throw EStreamError("metafile too large");
  std::string data = Stream.ReadRest();
  if (data.size() >= 88 && U32(data, 0) == 1 && U32(data, 40) == 0x464D4520) {
    // Enhanced: the size from the header's bounds.
    const int64_t w = int64_t(I32(data, 16)) - I32(data, 8) + 1, h = int64_t(I32(data, 20)) - I32(data, 12) + 1;
    enhanced_ = true;
    // The bounds are inclusive, hence the +1: left 0 and right 99 give 100. The differences are
    // taken in 64 bits, then clamped to 0..2^20.
    width_ = int32_t(std::clamp<int64_t>(w, 0, 1 << 20));
    height_ = int32_t(std::clamp<int64_t>(h, 0, 1 << 20));
  } else if (data.size() >= 40 && U32(data, 0) == wmf::PlaceableKey) {
    // Placeable: the bounding box at 96 pixels per inch.
    const int inch = std::max(1, int(uint8_t(data[14]) | (uint8_t(data[15]) << 8)));
    enhanced_ = false;
    // A box 0..1440 at 1440 units per inch gives 1440*96/1440 = 96 pixels. The units per inch are
    // at least 1, so the division is defined.
    width_ = std::max(0, (int(I16(data, 10)) - I16(data, 6)) * 96 / inch);
    height_ = std::max(0, (int(I16(data, 12)) - I16(data, 8)) * 96 / inch);
  } else {
    throw EStreamError("not a metafile");
  }
  // An open canvas is dropped so that a later EndCanvas cannot overwrite the loaded bytes.
  emf_.reset();
  wmf_.reset();
  bytes_ = std::move(data);
}

}  // namespace plat
