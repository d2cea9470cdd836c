/*
 * Implements the byte cursor: the loaded text is shared, reads copy bytes out and move the
 * position, and the Find methods scan forward from the position and report a distance without
 * moving it. Each read and scan first cuts its span to length minus position, so a cleared buffer
 * yields empty results and -1.
 */
#include "engine/fonts/ORVBuffer.h"

#include <array>
#include <cstring>

void TORVBuffer::Clear() {
  source_.reset();
  length_ = 0;
  position_ = 0;
}

void TORVBuffer::LoadFromString(std::string Text) {
  LoadFromString(std::make_shared<const std::string>(std::move(Text)));
}

void TORVBuffer::LoadFromString(std::shared_ptr<const std::string> Text) {
  Clear();
  if (!Text) return;
  source_ = std::move(Text);
  length_ = static_cast<int64_t>(source_->size());
}

void TORVBuffer::SetPosition(int64_t Position) {
  // A position equal to the length is accepted and marks the end, where reads return empty.
  if (Position < 0 || Position > length_) return;
  position_ = Position;
}

TORVByteArray TORVBuffer::ReadBytes(int64_t Count) {
  const int64_t remaining = length_ - position_;
  // Example: length 10, position 7, Count 5 delivers 3 bytes and leaves the position at 10.
  if (Count > remaining) Count = remaining;
  if (Count <= 0) return {};
  const auto* from = reinterpret_cast<const uint8_t*>(Bytes()) + position_;
  TORVByteArray out(from, from + Count);
  position_ += Count;
  return out;
}

std::string TORVBuffer::ReadString(int64_t Count) {
  const int64_t remaining = length_ - position_;
  if (Count > remaining) Count = remaining;
  if (Count <= 0) return {};
  std::string out(Bytes() + position_, static_cast<size_t>(Count));
  position_ += Count;
  return out;
}

int64_t TORVBuffer::FindByte(uint8_t B) const {
  const int64_t remaining = length_ - position_;
  if (remaining <= 0) return -1;
  const char* from = Bytes() + position_;
  const void* hit = std::memchr(from, B, static_cast<size_t>(remaining));
  return hit ? static_cast<const char*>(hit) - from : -1;
}

int64_t TORVBuffer::FindBySet(const TORVByteArray& Set, bool Member) const {
  // A 256-entry table marks the bytes of Set, so each scanned byte costs one lookup and duplicates
  // in Set change nothing.
  std::array<bool, 256> in{};
  for (uint8_t b : Set) in[b] = true;
  const auto* from = reinterpret_cast<const uint8_t*>(Bytes());
  for (int64_t i = position_; i < length_; ++i)
    if (in[from[i]] == Member) return i - position_;
  return -1;
}

int64_t TORVBuffer::FindAnyOf(const TORVByteArray& Set) const { return FindBySet(Set, true); }

int64_t TORVBuffer::FindNotAnyOf(const TORVByteArray& Set) const { return FindBySet(Set, false); }

