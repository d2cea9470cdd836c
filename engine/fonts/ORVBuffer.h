#pragma once
// TORVBuffer: a read cursor over a byte string with a 64-bit position. Besides reading it answers
// look-ahead questions (distance to the next byte of a set) without moving; the CMap program
// parser is built on these.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTypes.h"

class TORVBuffer {
 public:
  TORVBuffer() = default;

  // Releases the source; length and position become 0.
  void Clear();
  // Clear, then Text becomes the source (moved in, not copied); position 0.
  void LoadFromString(std::string Text);
  // Clear, then the shared text becomes the source without a copy; a null pointer gives no data.
  void LoadFromString(std::shared_ptr<const std::string> Text);

  int64_t GetPosition() const { return position_; }
  int64_t GetLength() const { return length_; }
  // Moves the position; a negative one or one beyond the length is ignored.
  void SetPosition(int64_t Position);

  // Up to Count bytes from the position (cut to what remains; empty for Count <= 0); the
  // position advances by the number delivered.
  TORVByteArray ReadBytes(int64_t Count);
  // The same bytes as a byte string (a negative Count counts as 0).
  std::string ReadString(int64_t Count);

  // Distance from the position to the first byte equal to B (or in / not in Set) at or after
  // the position, -1 when there is none. The position is unchanged.
  int64_t FindByte(uint8_t B) const;
  int64_t FindAnyOf(const TORVByteArray& Set) const;
  int64_t FindNotAnyOf(const TORVByteArray& Set) const;

 private:
  int64_t FindBySet(const TORVByteArray& Set, bool Member) const;
  const char* Bytes() const { return source_ ? source_->data() : nullptr; }

  int64_t position_ = 0;
  int64_t length_ = 0;
  std::shared_ptr<const std::string> source_;
};

