/*
 * Builds TStream's helpers (size, exact reads and writes, copying, reading to the end) on its four
 * virtual operations. TMemoryStream keeps its bytes in a std::string, with a position that may lie
 * past the end.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

namespace plat {

int64_t TStream::GetSize() {
  // The size is found by seeking to the end and then back; a stream whose Seek fails reports -1.
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A short read throws; a Count of zero or below does nothing.
  if (Count > 0 && Read(Buffer, Count) != Count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    // A Count of 0 rewinds Source and copies all of it; a negative Count copies nothing and
    // returns 0.
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  int64_t done = 0;
  char buf[65536];
  while (done < Count) {
    int64_t n = std::min<int64_t>(Count - done, sizeof buf);
    Source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    done += n;
  }
  return done;
}

std::string TStream::ReadRest() {
  std::string out;
  // Read straight into a string of the size the stream reports (one allocation, one copy); what a
  // stream gives beyond that size, or when it reports none, is read in pieces.
  const int64_t pos = GetPosition();
  const int64_t size = GetSize();
  // The fast path runs only when the reported size lies beyond a valid position.
  if (pos >= 0 && size > pos && static_cast<uint64_t>(size - pos) < out.max_size()) {
    out.resize(static_cast<size_t>(size - pos));
    size_t done = 0;
    while (done < out.size()) {
      const int64_t n = Read(out.data() + done, static_cast<int64_t>(out.size() - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
    // The stream ended before its reported size, so there is nothing more to read in pieces.
    if (done < static_cast<size_t>(size - pos)) return out;
  }
  char buf[65536];
  for (;;) {
    int64_t n = Read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // A position at or past the end reads nothing.
  if (Count <= 0 || pos_ >= static_cast<int64_t>(data_.size())) return 0;
  int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(data_.size()) - pos_);
  std::memcpy(Buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t end = pos_ + Count;
  // Writing past the end grows the string with zero bytes: at position 10 of 4 bytes, writing 2
  // makes 12 bytes, with bytes 4..9 zero.
  if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + pos_, Buffer, static_cast<size_t>(Count));
  pos_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? pos_ : static_cast<int64_t>(data_.size());
  int64_t p = base + Offset;
  // A negative target leaves the position unchanged; a position past the end is allowed.
  if (p < 0) return -1;
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  data_.resize(static_cast<size_t>(NewSize));
  // The position is pulled back so it never lies past a shortened end.
  if (pos_ > NewSize) pos_ = NewSize;
}

}  // namespace plat
