// Drives the engine interface over the input as a PDF file: open, pages, page selection and
// measurement, saving, reopening what was saved, and closing. Any exception that leaves a method
// ends the run (the interface must turn every failure into its result).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool limited = [] {
    TOrvelPDFLimits::SetDecodedStreamCap(int64_t{4} << 20);
    return true;
  }();
  (void)limited;
  TOrvelPDF engine;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  if (!engine.OpenString(bytes, u"")) {
    if (engine.LastErrorCode() != errInputNotOpened && engine.LastErrorCode() != errWrongPassword) __builtin_trap();
    if (engine.CountDocuments() != 1) __builtin_trap();
    return 0;
  }
  const int32_t handle = engine.DocumentHandleAt(2);
  const int32_t pages = engine.CountPages();
  for (int32_t page = 0; page <= pages + 1 && page <= 34; ++page) {
    engine.MakePageCurrent(page);
    (void)engine.CurrentPageWidth();
    (void)engine.CurrentPageHeight();
    (void)engine.CurrentPageRotation();
  }
  (void)engine.HasLinearizationDict();
  const std::string saved = engine.WriteString();
  if (!saved.empty()) engine.OpenString(saved, u"");
  engine.MakeDocumentCurrent(handle);
  engine.CloseDocument(handle);
  if (engine.GetDocumentByHandle(handle) != nullptr) __builtin_trap();
  return 0;
}
