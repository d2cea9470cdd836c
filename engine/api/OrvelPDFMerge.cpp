// TOrvelPDF: named file lists, merging, file copies, the temporary-folder probe, page-range
// copies, extraction into a new document, page text of a file, and progress.
//
// Files on Linux: there are no share-deny modes, so an output that names the same file as an input
// (same device and inode, links followed) is refused with 402 before anything is deleted. Outputs
// are written through a temporary file beside them and renamed into place only when complete.
// Merge temporaries live in a private folder (mkdtemp, mode 0700) below TempFolder, are created
// exclusively, and the folder is removed at the end whatever happened.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/api/OrvelPDF.h"
#include "engine/api/OrvelPDFFileText.h"
#include "engine/api/SmartPDFPageText.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/OrvelPDFWideFileStream.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/core/SmartPDFWriter.h"
#include "engine/security/OrvelPDFDigests.h"
#include "platform/Crypto.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"
#include "engine/security/SmartPDFMerge.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "platform/ReplaceFileStream.h"

namespace {

// Whether two paths name the same file (links followed); false when either does not exist.
bool SameFile(const std::u16string& A, const std::u16string& B) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(PathToNative(A), PathToNative(B), error);
  return !error && same;
}

// Deletes Path when it exists; false when it exists and cannot be deleted.
bool DeleteIfExists(const std::string& Path) {
  struct stat st {};
  if (lstat(Path.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return false;
  return plat::RemoveFile(Path);
}

std::unique_ptr<TOrvelPDFWideFileStream> OpenForReading(const std::u16string& Path) {
  return std::make_unique<TOrvelPDFWideFileStream>(Path, plat::fmOpenRead | plat::fmShareDenyWrite);
}

// A private folder (0700) below Base, removed with everything in it when the object goes.
class TPrivateFolder {
 public:
  explicit TPrivateFolder(const std::string& Base) {
    std::string pattern = Base;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += "orvelpdf-merge-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TPrivateFolder() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  bool Valid() const { return !path_.empty(); }
  std::u16string File(const char* Name) const { return NativeToPath(path_ + "/" + Name); }

 private:
  std::string path_;
};

// Writes to Target in blocks of 256 KiB (the direct-access writer writes each object in three
// small pieces). Reading is not supported; any seek but asking for the position writes the block
// out first. Flush must be called at the end: it raises plat::EStreamError when Target refuses.
class TBlockWriteStream final : public plat::TStream {
 public:
  explicit TBlockWriteStream(plat::TStream& Target) : target_(Target), position_(Target.GetPosition()) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    block_.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    position_ += Count;
    if (block_.size() >= kBlock) Flush();
    return Count;
  }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    if (Offset == 0 && Origin == plat::soCurrent) return position_;
    Flush();
    position_ = target_.Seek(Offset, Origin);
    return position_;
  }
  void SetSize(int64_t NewSize) override {
    Flush();
    target_.SetSize(NewSize);
  }
  void Flush() {
    if (block_.empty()) return;
    target_.WriteBuffer(block_.data(), static_cast<int64_t>(block_.size()));
    block_.clear();
  }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  plat::TStream& target_;
  std::string block_;
  int64_t position_ = 0;
};

}  // namespace

// ---- Progress ----------------------------------------------------------------------------------

void TOrvelPDF::ReportProgress(int32_t Percent) {
  if (!OnProgress) return;
  const int32_t f = FileCountMinusOne > 0 ? FileCountMinusOne : 1;
  const double scaled = std::nearbyint(Percent * PhaseScale + PhaseOffset);
  const auto rounded = static_cast<int32_t>(std::clamp(scaled, -1e9, 1e9));
  const int32_t v = rounded / f + (CurrentFileNumber - 1) * 100 / f;
  if (v == LastProgressValue) return;
  LastProgressValue = v;
  OnProgress(v);
}

void TOrvelPDF::StepProgress(int32_t Percent) {
  if (CancelAsked()) throw TCancelled();
  ReportProgress(Percent);
}

void TOrvelPDF::ReportProgressDone() {
  if (OnProgress) OnProgress(100);
}

// ---- Named file lists --------------------------------------------------------------------------

int32_t TOrvelPDF::AppendToNamedFileList(const std::u16string& ListName, const std::u16string& FileName) {
  try {
    const std::string name = WideToUTF8(ListName);
    int32_t index = NamedFileLists.IndexOf(name);
    if (index >= 0 && NamedFileLists.GetObject(index) == nullptr) {
      NamedFileLists.Delete(index);
      index = -1;
    }
    if (index < 0) {
      NamedFileListStore.push_back(std::make_unique<TOrvelPDFStringList>());
      index = NamedFileLists.AddObject(name, NamedFileListStore.back().get());
    }
    static_cast<TOrvelPDFStringList*>(NamedFileLists.GetObject(index))->Add(WideToUTF8(FileName));
  } catch (...) {
  }
  return 1;
}

// ---- Files -------------------------------------------------------------------------------------

bool TOrvelPDF::CopyFileChecked(const std::u16string& Source, const std::u16string& Destination) {
  try {
    const std::string src = PathToNative(Source), dst = PathToNative(Destination);
    if (!plat::FileExists(src)) return false;
    if (SameFile(Source, Destination)) return false;
    if (!DeleteIfExists(dst)) return false;
    plat::TFile in;
    if (!in.Open(src, plat::fmOpenRead | plat::fmShareExclusive)) return false;
    plat::TFile out;
    if (!out.CreateExclusive(dst)) return false;
    std::string buffer(1 << 16, '\0');
    int64_t at = 0;
    for (;;) {
      const int64_t n = in.ReadAt(at, buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n < 0) return false;
      if (n == 0) break;
      if (out.WriteAt(at, buffer.data(), n) != n) return false;
      at += n;
    }
    const int64_t inSize = in.Size();
    if (!out.Close()) return false;
    struct stat st {};
    return inSize == at && stat(dst.c_str(), &st) == 0 && st.st_size == inSize;
  } catch (...) {
    return false;
  }
}

int32_t TOrvelPDF::ProbeTempFolder() {
  try {
    const std::string folder = PathToNative(TempFolder);
    if (!plat::DirectoryExists(folder)) return 0;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += GenerateUniqueID() + ".dat";
    if (!DeleteIfExists(path)) return 0;
    const auto value = static_cast<uint16_t>(1 + plat::CurrentRandom().Below(65534));
    int32_t result = 0;
    {
      plat::TFile file;
      if (file.CreateExclusive(path)) {
        uint16_t back = 0;
        if (file.WriteAt(0, &value, 2) == 2 && file.ReadAt(0, &back, 2) == 2 && back == value) result = 1;
        if (!file.Close()) result = 0;
      }
    }
    plat::RemoveFile(path);
    return result;
  } catch (...) {
    return 0;
  }
}

// ---- Merging -----------------------------------------------------------------------------------

int32_t TOrvelPDF::MergeTwoStreams(plat::TStream& First, plat::TStream& Second, plat::TStream& Output) {
  TSmartPDFMergeProgress progress;
  progress.OnPhase = [this](double Scale, int32_t Offset) {
    PhaseScale = Scale;
    PhaseOffset = Offset;
  };
  progress.OnProgress = [this](int32_t P) { StepProgress(P); };
  int32_t code = 0;
  TBlockWriteStream out(Output);
  int32_t result = 0;
  try {
    result = SmartPDFMerge(First, Second, out, code, progress);
  } catch (const TCancelled&) {
    return 0;
  }
  out.Flush();
  if (result == 0 && code != 0) SetLastErrorCode(code);
  return result;
}

int32_t TOrvelPDF::MergeTwoFiles(const std::u16string& First, const std::u16string& Second,
                                 const std::u16string& Output) {
  return MergeTwoFilesTo(First, Second, Output, true);
}

int32_t TOrvelPDF::MergeTwoFilesTo(const std::u16string& First, const std::u16string& Second,
                                   const std::u16string& Output, bool Durable) {
  std::unique_ptr<TOrvelPDFWideFileStream> a, b;
  try {
    a = OpenForReading(First);
    b = OpenForReading(Second);
  } catch (...) {
    SetLastErrorCode(errInputNotOpened);
    return 0;
  }
  // Deleting an output that is an input would destroy that input.
  if (SameFile(Output, First) || SameFile(Output, Second)) {
    SetLastErrorCode(errOutputNotDeleted);
    return 0;
  }
  const std::string out = PathToNative(Output);
  if (plat::DirectoryExists(out)) {
    SetLastErrorCode(errOutputNotDeleted);
    return 0;
  }
  if (plat::FileExists(out)) {
    if (!DeleteIfExists(out)) {
      SetLastErrorCode(errOutputNotDeleted);
      return 0;
    }
    SetLastErrorCode(errNone);
  }
  if (!Durable) {
    try {
      int32_t result = 0;
      {
        TOrvelPDFWideFileStream stream(Output, plat::fmCreate);
        result = MergeTwoStreams(*a, *b, stream);
        if (result == 1 && !stream.Close()) {
          SetLastErrorCode(errOutputNotCreated);
          result = 0;
        }
      }
      if (result != 1) plat::RemoveFile(out);
      return result;
    } catch (...) {
      plat::RemoveFile(out);
      SetLastErrorCode(errOutputNotCreated);
      return 0;
    }
  }
  try {
    plat::TReplaceFileStream stream;
    if (!stream.Open(out)) {
      SetLastErrorCode(errOutputNotCreated);
      return 0;
    }
    const int32_t result = MergeTwoStreams(*a, *b, stream);
    if (result != 1) {
      stream.Abandon();
      return 0;
    }
    if (!stream.Commit()) {
      SetLastErrorCode(errOutputNotCreated);
      return 0;
    }
    return 1;
  } catch (...) {
    SetLastErrorCode(errOutputNotCreated);
    return 0;
  }
}

int32_t TOrvelPDF::MergeNamedFileList(const std::u16string& ListName, const std::u16string& Output) {
  int32_t result = 0;
  auto finish = [&] {
    CurrentFileNumber = 1;
    FileCountMinusOne = 1;
    PhaseScale = 1.0;
    PhaseOffset = 0;
    ReportProgressDone();
  };
  try {
    if (ProbeTempFolder() != 1) return 0;
    const int32_t index = NamedFileLists.IndexOf(WideToUTF8(ListName));
    auto* list = index >= 0 ? static_cast<TOrvelPDFStringList*>(NamedFileLists.GetObject(index)) : nullptr;
    if (!list || list->GetCount() < 1) return 0;
    std::vector<std::u16string> files;
    for (int32_t i = 0; i < list->GetCount(); ++i) files.push_back(UTF8ToWide(list->Get(i)));
    for (const auto& f : files) {
      if (SameFile(Output, f)) {
        SetLastErrorCode(errOutputNotDeleted);
        return 0;
      }
    }
    if (files.size() == 1) {
      if (!CopyFileChecked(files[0], Output)) return 0;
      finish();
      return 1;
    }
    TPrivateFolder folder(PathToNative(TempFolder));
    if (!folder.Valid()) return 0;
    // The whole list is merged in one pass into the first temporary file, which then becomes the
    // output (renamed when both lie on one file system, else copied).
    const std::u16string temp1 = folder.File("OrvelPDFMergeTemp1.dat");
    const auto count = static_cast<int32_t>(files.size());
    CurrentFileNumber = 1;
    FileCountMinusOne = count - 1;
    bool openFailed = false;
    auto open = [&](int32_t Index) -> std::unique_ptr<plat::TStream> {
      try {
        return OpenForReading(files[static_cast<size_t>(Index)]);
      } catch (...) {
        openFailed = true;
        throw;
      }
    };
    // Progress as the pairwise merge gives it: the first two files share the first step (three
    // quarters for the first), every further file has a step of its own.
    TSmartPDFMergeListProgress progress;
    progress.OnInput = [this](int32_t Index) {
      CurrentFileNumber = std::max<int32_t>(Index, 1);
      PhaseScale = Index == 0 ? 0.75 : Index == 1 ? 0.25 : 1.0;
      PhaseOffset = Index == 1 ? 75 : 0;
    };
    progress.OnProgress = [this](int32_t P) { StepProgress(P); };
    int32_t code = 0, failed = -1;
    bool ok = false;
    try {
      TOrvelPDFWideFileStream stream(temp1, plat::fmCreate);
      TBlockWriteStream out(stream);
      ok = SmartPDFMergeList(count, open, out, code, failed, progress) == 1;
      out.Flush();
      if (ok && !stream.Close()) {
        code = errOutputNotCreated;
        ok = false;
      }
    } catch (...) {
      ok = false;
      code = openFailed ? errInputNotOpened : errOutputNotCreated;
    }
    if (!ok) {
      // The files before the one whose merge failed count as merged (none when the first pair
      // failed, or when the caller asked to stop), and no output is written.
      if (code != 0) SetLastErrorCode(code);
      result = failed >= 2 && !CancelAsked() ? failed : 0;
      finish();
      return result;
    }
    // Nothing is put in place once the caller asked to stop.
    if (CancelAsked()) {
      finish();
      return 0;
    }
    result = count;
    std::error_code moved;
    std::filesystem::rename(PathToNative(temp1), PathToNative(Output), moved);
    if (moved && !CopyFileChecked(temp1, Output)) result = 0;
    finish();
    return result;
  } catch (...) {
    finish();
    return result;
  }
}

// ---- Page ranges -------------------------------------------------------------------------------

int32_t TOrvelPDF::CopyPageRangesToFile(const std::u16string& Input, const std::u16string& Password,
                                        const std::u16string& Output, const std::u16string& PageList) {
  SetLastErrorCode(errNone);
  std::unique_ptr<TOrvelPDFWideFileStream> in;
  try {
    in = OpenForReading(Input);
  } catch (...) {
    SetLastErrorCode(errInputNotOpened);
    return 0;
  }
  if (SameFile(Output, Input)) {
    SetLastErrorCode(errOutputNotDeleted);
    return 0;
  }
  const std::string out = PathToNative(Output);
  if (!DeleteIfExists(out)) {
    SetLastErrorCode(errOutputNotDeleted);
    return 0;
  }
  try {
    plat::TReplaceFileStream stream;
    if (!stream.Open(out)) {
      SetLastErrorCode(errOutputNotCreated);
      return 0;
    }
    TSmartPDFReader reader(*in);
    if (reader.State() != TSmartPDFReader::StateUsable) {
      SetLastErrorCode(errDirectAccessUnusable);
      return 0;
    }
    // An encrypted input is copied as it is, with its encryption dictionary; objects that come out
    // of object streams are plain and are encrypted with their own keys, which needs the file key:
    // without a password that opens the file (or with another handler) the copy is refused.
    std::optional<std::string> password = FindReaderPassword(reader, Password);
    TSmartPDFInfo info(reader, password.value_or(std::string()), false);
    if (password) plat::SecureWipe(*password);
    const bool encrypted = info.Encrypted != 0;
    if (encrypted) {
      const bool opened = password && !info.Crypt->AcceptedPassword.empty();
      if (!opened) {
        SetLastErrorCode(errEncryptedMergeInput);
        return 0;
      }
    }
    reader.PrepareTrailer();
    TPDFDictionary* trailer = reader.LatestTrailer();
    if (trailer) trailer->RemoveKey("Prev");
    TSmartPDFDocument doc(reader);
    if (encrypted) {
      doc.Security = &info;
      if (auto* ref = reader.TrailerRef("Encrypt")) doc.AddWalkRoot(ref->ObjectNumber);
    }
    TORVIntegerArray pages;
    ParsePageRange(PageList, 1, doc.PageCount(), false, true, false, false, false, pages);
    if (pages.empty()) {
      SetLastErrorCode(errNoPageCopied);
      return 0;
    }
    TBlockWriteStream blocks(stream);
    TSmartPDFWriter writer(blocks);
    writer.WriteHeader(reader.Version().size() >= 3 && reader.Version().substr(0, 3) > "1.4" ? reader.Version().substr(0, 3)
                                                                                             : std::string("1.4"));
    PhaseScale = 0.5;
    PhaseOffset = 0;
    doc.OnProgress = [this](int32_t P) { StepProgress(P); };
    doc.SelectPages(pages);
    PhaseScale = 0.5;
    PhaseOffset = 50;
    const int32_t n = doc.SelectedObjectCount();
    auto work = std::make_unique<TPDFStructure>();
    for (int32_t c = 1; c <= n; ++c) {
      StepProgress(static_cast<int32_t>(int64_t{c} * 100 / n));
      const int32_t number = doc.SelectedObjectNumber(c);
      TPDFObject* obj = doc.GetObject(number, work.get());
      const std::string text = obj ? doc.ObjectTextForWriting(number, obj) : std::string("null");
      writer.WriteObject(number, doc.ObjectGeneration(number), text);
      if (work->GetObjectCount() > 100) work = std::make_unique<TPDFStructure>();
    }
    ReportProgressDone();
    if (!trailer) {
      trailer = reader.Pool().NewDictionary();
      if (doc.CatalogRef)
        trailer->SetValue("Root", reader.Pool().NewIndRef(doc.CatalogRef->ObjectNumber, doc.CatalogRef->Generation));
    }
    writer.WriteXRefTable(trailer, 0, true);
    blocks.Flush();
    if (CancelAsked()) return 0;  // the temporary file goes with the stream
    if (!stream.Commit()) {
      SetLastErrorCode(errOutputNotCreated);
      return 0;
    }
    return 1;
  } catch (...) {
    SetLastErrorCode(errOutputNotCreated);
    return 0;
  }
}

// ---- Extraction into a new document ------------------------------------------------------------

int32_t TOrvelPDF::ExtractPagesAsNewDocument(int32_t First, int32_t Count) {
  SetLastErrorCode(errNone);
  TPDFDocument* source = SelectedDocument();
  if (!source) return 0;
  try {
    const int32_t p = source->PageCount();
    if (First > p) First = p;
    if (static_cast<int64_t>(First) + Count - 1 > p) Count = p - First + 1;
    const int32_t sourceHandle = HandleOf(source);
    const int32_t intermediate = AddBlankDocument();
    if (intermediate == 0) return 0;
    TPDFDocument* target = GetDocumentByHandle(intermediate);
    const std::string list = std::to_string(First) + "-" + std::to_string(static_cast<int64_t>(First) + Count - 1);
    int32_t result = 0;
    if (target && target->ImportPages(*source, list)) {
      const std::string bytes = WriteString();
      result = bytes.empty() ? 0 : OpenString(bytes, std::u16string());
    } else {
      SetLastErrorCode(errNoPageCopied);
      MakeDocumentCurrent(sourceHandle);
    }
    CloseDocument(intermediate);
    return result;
  } catch (...) {
    return 0;
  }
}

// ---- Page text ---------------------------------------------------------------------------------

std::u16string TOrvelPDF::ReadPageTextFromFile(const std::u16string& FileName, const std::u16string& Password,
                                              int32_t PageNumber, int32_t Mode) {
  SetLastErrorCode(errNone);
  try {
    if (!fileText_) fileText_ = std::make_unique<TFileTextCache>();
    int32_t code = 0;
    std::u16string text = fileText_->Text(FileName, Password, PageNumber, Mode, TextOptions, code);
    if (code != 0) SetLastErrorCode(code);
    return text;
  } catch (...) {
    SetLastErrorCode(errInputNotOpened);
    return {};
  }
}
