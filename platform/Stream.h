#pragma once
// The byte streams of the platform layer: an abstract stream with 64-bit positions and an
// in-memory stream. File streams derive from TStream elsewhere (engine TOrvelPDFWideFileStream).
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Raised by streams on resource failures (a file that cannot be opened, a size that cannot be set).
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to Count bytes; returns the number read (0 at the end or on failure).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes; returns the number written (0 on failure).
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position; returns the new position (-1 on failure).
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  // Sets the end of the stream; raises EStreamError when that is refused.
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  int64_t GetSize();

  // Reads exactly Count bytes or raises EStreamError.
  void ReadBuffer(void* Buffer, int64_t Count);
  // Writes exactly Count bytes or raises EStreamError.
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteString(const std::string& Bytes) { WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }
  // Copies Count bytes from Source at its position (0: the whole of Source from its start).
  int64_t CopyFrom(TStream& Source, int64_t Count);
  // The bytes from the current position to the end.
  std::string ReadRest();
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string Bytes) : data_(std::move(Bytes)) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  void Clear() { data_.clear(); pos_ = 0; }

  const char* Memory() const { return data_.data(); }
  char* Memory() { return data_.data(); }
  const std::string& Bytes() const { return data_; }
  std::string TakeBytes() { pos_ = 0; return std::move(data_); }

 private:
  std::string data_;
  int64_t pos_ = 0;
};

}  // namespace plat
