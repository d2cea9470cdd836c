/*
 * Wraps a platform file, opened by a UTF-16 path, as a seekable stream that keeps its own
 * position: each read or write is a positioned call at that position and advances it by the bytes
 * moved, and SetSize truncates and moves it to the new end.
 */
#include "engine/core/OrvelPDFWideFileStream.h"

#include <limits>

#include "engine/core/OrvelPDFPaths.h"

TOrvelPDFWideFileStream::TOrvelPDFWideFileStream(std::u16string_view FileName, uint32_t Mode) {
  if (!file_.Open(PathToNative(FileName), Mode)) throw plat::EFileCreateError("Error");
}

TOrvelPDFWideFileStream::TOrvelPDFWideFileStream(std::u16string_view FileName, uint32_t Mode, uint32_t /*Rights*/)
    : TOrvelPDFWideFileStream(FileName, Mode) {}

int64_t TOrvelPDFWideFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t n = file_.ReadAt(pos_, Buffer, Count);
  // A failed or empty read leaves the position unchanged.
  if (n <= 0) return 0;
  pos_ += n;
  return n;
}

int64_t TOrvelPDFWideFileStream::Write(const void* Buffer, int64_t Count) {
  // Refuses a write whose end would overflow int64; no bytes are written then.
  if (Count <= 0 || pos_ > std::numeric_limits<int64_t>::max() - Count) return 0;
  const int64_t n = file_.WriteAt(pos_, Buffer, Count);
  if (n <= 0) return 0;
  pos_ += n;
  return n;
}

int64_t TOrvelPDFWideFileStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == plat::soCurrent) {
    base = pos_;
  } else if (Origin == plat::soEnd) {
    base = file_.Size();
    if (base < 0) return -1;
  }
  // For example, soEnd with Offset -150 on a 100-byte file gives -50, so -1 is returned and pos_
  // stays.
  if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0) return -1;
  pos_ = base + Offset;
  return pos_;
}

void TOrvelPDFWideFileStream::SetSize(int64_t NewSize) {
  if (!file_.Truncate(NewSize)) throw plat::EOSError(file_.LastError(), plat::SystemErrorMessage(file_.LastError()));
  pos_ = NewSize;
}

std::unique_ptr<TOrvelPDFWideFileStream> CreateWideFileStream(std::u16string_view FileName, uint32_t Mode) {
  return std::make_unique<TOrvelPDFWideFileStream>(FileName, Mode);
}
