#pragma once
// The engine's file stream, opened by UTF-16 path.
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Files.h"
#include "platform/Stream.h"

class TOrvelPDFWideFileStream : public plat::TStream {
 public:
  // Opens by file mode (plat::fmCreate, or access plat::fmOpenRead/Write/ReadWrite plus a sharing
  // value). Raises plat::EFileCreateError with the message "Error" when the file cannot be opened
  // or created.
  TOrvelPDFWideFileStream(std::u16string_view FileName, uint32_t Mode);
  // The same; Rights are not used beyond the mode.
  TOrvelPDFWideFileStream(std::u16string_view FileName, uint32_t Mode, uint32_t Rights);
  ~TOrvelPDFWideFileStream() override = default;

  // Byte counts moved; 0 on failure.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // The new position; -1 (position unchanged) when it would be negative.
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;
  // Sets the end of the file at NewSize and moves there; raises plat::EOSError when refused.
  void SetSize(int64_t NewSize) override;

  // Closes the file; false when the system reported an error (later reads and writes give 0).
  bool Close() { return file_.Close(); }

 private:
  plat::TFile file_;
  int64_t pos_ = 0;
};

// A new file stream (raises as the constructor does).
std::unique_ptr<TOrvelPDFWideFileStream> CreateWideFileStream(std::u16string_view FileName, uint32_t Mode);
