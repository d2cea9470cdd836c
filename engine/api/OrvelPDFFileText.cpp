// The kept direct-access document of page-text reads.
#include "engine/api/OrvelPDFFileText.h"

#include <limits>

#include "engine/api/SmartPDFPageText.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/fonts/PDFFontCollection.h"
#include "platform/Crypto.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"

// Reads at the stream's own position through positioned reads, so the descriptor's offset never
// matters and a reattached file continues at pos_. A failed or empty read returns 0 and leaves
// pos_ where it was.
int64_t TReattachableFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t n = file_.ReadAt(pos_, Buffer, Count);
  if (n <= 0) return 0;
  pos_ += n;
  return n;
}

// Adds Offset to 0, pos_ or the file size. It returns -1 without moving when the size is unknown,
// when the sum would overflow int64, or when the result would be negative. Example: Seek(-10,
// soEnd) on a 100-byte file gives 90.
int64_t TReattachableFileStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == plat::soCurrent) {
    base = pos_;
  } else if (Origin == plat::soEnd) {
    base = file_.Size();
    if (base < 0) return -1;
  }
  if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0) return -1;
  pos_ = base + Offset;
  return pos_;
}

TFileTextCache::TFileTextCache() = default;
TFileTextCache::~TFileTextCache() { Clear(); }

// Fonts and the document go before the info and the reader, since the document and info were built
// over the reader, which reads through stream_.
void TFileTextCache::Clear() {
  fonts_[0].reset();
  fonts_[1].reset();
  doc_.reset();
  info_.reset();
  reader_.reset();
  stream_.Detach();
  path_.clear();
  password_.clear();
  identity_ = {};
}

std::u16string TFileTextCache::Text(const std::u16string& FileName, const std::u16string& Password,
                                    int32_t PageNumber, int32_t Mode, const TPDFTextOptions& Options,
                                    int32_t& Code) {
  Code = 0;
  plat::TFile file;
  struct stat st {};
  // When the file cannot be opened or stat'ed, the kept document is dropped, because it can no
  // longer be matched against the file.
  if (!file.Open(PathToNative(FileName), plat::fmOpenRead | plat::fmShareDenyWrite) || fstat(file.Handle(), &st) != 0) {
    Clear();
    Code = NotOpened;
    return {};
  }
  // Device, inode, size and both timestamps to the nanosecond: a change in any of them makes the
  // next check rebuild everything.
  const TFileIdentity identity{st.st_dev,          st.st_ino,         static_cast<int64_t>(st.st_size),
                               st.st_mtim.tv_sec,  st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                               st.st_ctim.tv_nsec};
  // The descriptor is given back whatever happens below.
  struct TDetach {
    TReattachableFileStream& Stream;
    ~TDetach() { Stream.Detach(); }
  } detach{stream_};
  try {
    // Rebuilds when nothing is kept, the file differs, or the name or password differs. Otherwise
    // only the fresh descriptor is attached under the kept reader, document and fonts.
    if (!doc_ || identity != identity_ || FileName != path_ || Password != password_) {
      Clear();
      stream_.Attach(std::move(file));
      auto reader = std::make_unique<TSmartPDFReader>(stream_);
      // Clear has already run, so this early return keeps nothing, and the detach guard closes the
      // descriptor.
      if (reader->State() != TSmartPDFReader::StateUsable) {
        Code = Unusable;
        return {};
      }
      // The info is first read with an empty password; FindPassword then decides which bytes, if
      // any, the given password stands for.
      auto info = std::make_unique<TSmartPDFInfo>(*reader, std::string(), false);
      std::string password;
      if (info->Encrypted != 0) {
        std::optional<std::string> accepted = info->FindPassword(Password);
        if (!accepted) {
          Code = WrongPassword;
          return {};
        }
        password = std::move(*accepted);
      }
      // An unencrypted file gets an empty password; the local copy of the accepted bytes is wiped
      // once installed.
      info->SetPassword(password);
      plat::SecureWipe(password);
      auto doc = std::make_unique<TSmartPDFDocument>(*reader);
      // A file whose catalog or page tree cannot be reached has no page to read: that is the
      // reader failing on the file, not a page without text.
      if (!doc->Catalog || !doc->Pages) {
        Code = Unusable;
        return {};
      }
      // The members are filled only after every check has passed, so a failed open leaves Holds()
      // false.
      doc->Security = info.get();
      reader_ = std::move(reader);
      info_ = std::move(info);
      doc_ = std::move(doc);
      path_ = FileName;
      password_ = Password;
      identity_ = identity;
    } else {
      stream_.Attach(std::move(file));
    }
    // Checked after building, so a page number out of range still keeps the document for the next
    // call and returns an empty text with Code 0.
    if (PageNumber < 1 || PageNumber > doc_->PageCount()) return {};
    // Modes 3 to 8 use the second font collection and the others use the first: Mode 5 uses
    // fonts_[1], Mode 2 uses fonts_[0]. Each collection is made on first use and kept with the
    // document.
    const bool positioned = Mode >= 3 && Mode <= 8;
    auto& fonts = fonts_[positioned ? 1 : 0];
    if (!fonts) fonts = std::make_unique<TPDFFontCollection>();
    return ExtractPageText(*doc_, doc_->PageRef(PageNumber), Mode, Options, fonts.get());
  } catch (...) {
    Clear();
    throw;
  }
}
