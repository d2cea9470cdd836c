#pragma once
// The direct-access document of the last file whose page text was read, kept between calls so that
// reading a file page by page costs the same for every page: the cross-reference data, the
// document (catalog, page tree position) and the fonts are read once. The file is not held open
// between calls: its descriptor is closed after each call and the file opened again by the next,
// which reuses what it kept only when the file it opened is the one it read (same device, inode,
// size, modification and change times) with the same password; anything else reads the file
// afresh. One file is kept at a time.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/fonts/PDFTextOptions.h"
#include "platform/Files.h"
#include "platform/Stream.h"

class TPDFFontCollection;
class TSmartPDFDocument;
class TSmartPDFInfo;
class TSmartPDFReader;

// A read-only stream over a file descriptor that can be closed and replaced between uses.
class TReattachableFileStream final : public plat::TStream {
 public:
  void Attach(plat::TFile&& File) { file_ = std::move(File); }
  void Detach() { file_.Close(); }
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;
  void SetSize(int64_t) override { throw plat::EStreamError("read-only stream"); }

 private:
  plat::TFile file_;
  int64_t pos_ = 0;
};

// What tells one version of a file from another.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  int64_t Size = -1;
  int64_t ModifiedSec = 0, ModifiedNsec = 0, ChangedSec = 0, ChangedNsec = 0;
  bool operator==(const TFileIdentity&) const = default;
};

class TFileTextCache {
 public:
  // Result codes of Text besides 0.
  static constexpr int32_t NotOpened = 401, Unusable = 409, WrongPassword = 404;

  TFileTextCache();
  ~TFileTextCache();
  TFileTextCache(const TFileTextCache&) = delete;
  TFileTextCache& operator=(const TFileTextCache&) = delete;

  // The text of page PageNumber (1-based) of the file in Mode (as ExtractPageText); Code 0, or one
  // of the codes above with an empty text. A page outside the document gives an empty text, 0.
  // Raises what reading raises (the caller turns it into 401); the kept document is dropped then.
  std::u16string Text(const std::u16string& FileName, const std::u16string& Password, int32_t PageNumber,
                      int32_t Mode, const TPDFTextOptions& Options, int32_t& Code);
  // Drops the kept document.
  void Clear();
  // Whether a document is kept (for tests).
  bool Holds() const { return doc_ != nullptr; }

 private:
  std::u16string path_, password_;
  TFileIdentity identity_;
  TReattachableFileStream stream_;
  std::unique_ptr<TSmartPDFReader> reader_;
  std::unique_ptr<TSmartPDFInfo> info_;
  std::unique_ptr<TSmartPDFDocument> doc_;
  // Fonts of the plain-text modes and of the positioned modes (loaded differently).
  std::unique_ptr<TPDFFontCollection> fonts_[2];
};
