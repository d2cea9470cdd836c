/*
 * Checks the conversion tab's typed values and does the file side of the conversions: it makes and
 * later tidies output folders, renders a page range to image files, joins page texts and writes a
 * file through a temporary sibling. TOutputFolder::Make records in made_ only the levels it
 * created, so Tidy can remove them again. RenderPagesIntoFolder gives the engine the job's cancel
 * flag and a percent observer for a single render call, then restores the engine's own. When the
 * folder path holds "%p", it renders into a TPageFolder and moves the files out afterwards.
 */
#include "app/core/ConvertJobs.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/ConvertTables.h"
#include "app/core/JobProgress.h"
#include "app/core/Paths.h"
#include "engine/api/OrvelPDF.h"

namespace fs = std::filesystem;

namespace {

std::u16string Num(int64_t V) {
  const std::string s = std::to_string(V);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// The texts are parsed in the order DPI, from, to, and the first one that is not a number ends the
// reading with its own message. Only after that are the DPI range and then the page range checked.
// Example: DPI "300", from "2", to "9" with PageCount 5 gives PageOutOfRange, while from "x" gives
// NotANumber for "x" whatever the DPI.
TConvertInput ReadConvertInput(const std::u16string* DpiText, const std::u16string& FromText,
                               const std::u16string& ToText, int32_t PageCount) {
  TConvertInput in;
  auto number = [&](const std::u16string& Text, int32_t& Out) {
    const auto v = ParseComboInteger(Text);
    if (!v) {
      in.Check = TConvertCheck::NotANumber;
      in.Detail = u"'" + Text + u"' is not a valid integer value";
      return false;
    }
    Out = *v;
    return true;
  };
  if (DpiText && !number(*DpiText, in.Dpi)) return in;
  if (!number(FromText, in.From) || !number(ToText, in.To)) return in;
  if (DpiText && (in.Dpi < MinRenderDpi || in.Dpi > MaxRenderDpi)) {
    in.Check = TConvertCheck::DpiOutOfRange;
    in.Detail = u"Please choose a resolution from " + Num(MinRenderDpi) + u" to " + Num(MaxRenderDpi) + u" DPI.";
    return in;
  }
  // From and To are checked one by one, not against each other, so from 5 to 2 on a 5-page
  // document passes and is returned as typed.
  auto inside = [&](int32_t P) { return P >= 1 && P <= PageCount; };
  if (!inside(in.From) || !inside(in.To)) {
    in.Check = TConvertCheck::PageOutOfRange;
    in.Detail = PageCount == 1 ? std::u16string(u"The document has only page 1.")
                               : u"Please choose pages from 1 to " + Num(PageCount) + u".";
  }
  return in;
}

bool TOutputFolder::Make(std::u16string& Error) {
  auto fail = [&](const std::string& Why) {
    Error = u"The folder " + folder_ + u" cannot be created: " + Utf8ToText(Why);
    Tidy();
    return false;
  };
  // lexically_normal folds "." and "..", so "a/./b/../c" becomes "a/c" and the climb with
  // parent_path below walks real levels. An empty folder text ends as an empty path and fails with
  // the ENOENT text.
  fs::path target = fs::path(PathToUtf8(folder_)).lexically_normal();
  if (target.has_relative_path() && !target.has_filename()) target = target.parent_path();  // "a/b/" -> "a/b"
  if (target.empty()) return fail(std::strerror(ENOENT));
  // The levels that do not exist yet, top first; each made with mkdir, so that only a level this
  // call created is noted (one made by someone else meanwhile is not ours).
  std::vector<fs::path> missing;
  // Climbs from the target until some level exists. An existing level that is not a directory
  // fails at once, and the message names a file when that level is the target itself. Example: for
  // /x/y/z with only /x present, missing ends as [/x/y/z, /x/y].
  for (fs::path p = target; !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(p == target ? "a file of that name exists" : std::strerror(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return fail(std::strerror(errno));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Levels are created top first, and each success is put at the front of made_, which leaves
  // made_ deepest first for Tidy. An EEXIST on a level that is now a directory counts as present
  // but is not recorded, so Tidy never removes it.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) == 0) {
      made_.insert(made_.begin(), it->string());
      continue;
    }
    const int e = errno;
    struct stat st;
    if (e == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fail(e == EEXIST ? "a file of that name exists" : std::strerror(e));
  }
  return true;
}

// Stops at the first level rmdir refuses and forgets the rest, so a later Tidy, such as the
// destructor's, does not try them again.
void TOutputFolder::Tidy() {
  // rmdir removes only an empty folder: one written into meanwhile stays, and with it the levels
  // above it.
  while (!made_.empty() && ::rmdir(made_.front().c_str()) == 0) made_.erase(made_.begin());
  made_.clear();
}

namespace {

// A private temporary folder (removed with what it holds when it goes) whose path holds no "%p".
class TPageFolder {
 public:
  TPageFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "orvelpdf-pages-XXXXXX").string();
    // A temporary directory whose own path contains "%p" would be numbered by the engine too, so
    // the fixed /tmp pattern is used then. mkdtemp fills in the X's in place, and on failure path_
    // stays empty.
    if (ec || pattern.find("%p") != std::string::npos) pattern = "/tmp/orvelpdf-pages-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TPageFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  bool Valid() const { return !path_.empty(); }
  const fs::path& Path() const { return path_; }
  // Moves every file it holds into Target; false when one could not be moved.
  bool MoveInto(const fs::path& Target) const {
    bool ok = true;
    std::error_code ec;
    // A rename that fails is redone as a copy over any file of that name, followed by removal of
    // the source. Only a failed copy makes the result false.
    for (const auto& entry : fs::directory_iterator(path_, ec)) {
      const fs::path to = Target / entry.path().filename();
      std::error_code e;
      fs::rename(entry.path(), to, e);
      if (e) {  // another file system
        e.clear();
        fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, e);
        if (e) ok = false;
        fs::remove(entry.path(), e);
      }
    }
    return ok;
  }

 private:
  fs::path path_;
};

}  // namespace

int32_t RenderPagesIntoFolder(TOrvelPDF& Engine, const std::u16string& Folder, int32_t Dpi, int32_t From, int32_t To,
                              int32_t Format, TJobProgress* Progress) {
  // The engine numbers every "%p" of the template: pages go where the path holds none.
  const bool numbered = Folder.find(u"%p") != std::u16string::npos;
  std::unique_ptr<TPageFolder> temp;
  if (numbered) {
    temp = std::make_unique<TPageFolder>();
    if (!temp->Valid()) return 0;
  }
  const std::u16string pattern =
      ImageFileTemplate(numbered ? Utf8ToText(temp->Path().string()) : Folder, Format);
  // Every render goes through here, so the files of a numbered render reach Folder. A failed move
  // turns the engine's result into 0.
  auto render = [&](int32_t First, int32_t Last) {
    int32_t result = Engine.RenderPageRangeToFiles(Dpi, First, Last, Format, pattern);
    if (numbered && !temp->MoveInto(fs::path(PathToUtf8(Folder)))) result = 0;
    return result;
  };
  // The bounds as the engine takes them.
  if (To < From) std::swap(From, To);
  // After the swap above, To is held to the page count and From is raised to 1. For example, From
  // 7 and To 3 on a 5-page document become 3..5, so total is 3.
  To = std::min(To, Engine.CountPages());
  if (From <= 0) From = 1;
  if (To < From) return render(From, To);  // nothing to count: the engine's own answer
  const int32_t total = To - From + 1;
  if (Progress) Progress->Report(0, total);
  // One call for the range: the engine counts the pages, flushes the files once at the end and
  // stops within the page under way at Cancel.
  const std::atomic<bool>* flag = Engine.CancelFlag;
  // The engine's own flag and observer are saved here and put back after the call, so later
  // renders are not tied to this job's cancel flag or progress.
  std::function<void(int32_t)> observer = Engine.OnProgress;
  if (Progress) {
    Engine.CancelFlag = Progress->CancelFlag();
    Engine.OnProgress = [Progress, total](int32_t Percent) { Progress->ReportPercent(Percent, total); };
  }
  const int32_t result = render(From, To);
  Engine.CancelFlag = flag;
  Engine.OnProgress = std::move(observer);
  // A cancel seen by Progress overrides whatever the engine returned.
  if (Progress && Progress->Cancelled()) return 0;
  return result;
}

// Trailing newlines, carriage returns and spaces go before the full stop is added: "disk full \n"
// ends as "disk full.". A reason made only of blanks leaves the first sentence alone.
std::u16string RenderFailureMessage(const std::string& Reason) {
  std::u16string text = u"The pages were not rendered successfully.";
  std::string reason = Reason;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) return text;
  if (reason.back() != '.') reason += '.';
  return text + u"\n\n" + Utf8ToText(reason);
}

// Cancel is checked before each page, so a page already being read is finished and joined. Later
// pages are still read after a failure, and Failure keeps the first nonzero code. With Last <
// First nothing is read and Progress hears 0 of 0.
std::u16string JoinPageTexts(TOrvelPDF& Engine, const std::u16string& File, int32_t First, int32_t Last,
                             TJobProgress* Progress, int32_t* Failure) {
  std::u16string text;
  if (Failure) *Failure = 0;
  const int32_t total = Last >= First ? Last - First + 1 : 0;
  if (Progress) Progress->Report(0, total);
  for (int32_t p = First; p <= Last; ++p) {
    if (Progress && Progress->Cancelled()) break;
    text += Engine.ReadPageTextFromFile(File, u"", p, 0);
    if (Failure && *Failure == 0) *Failure = Engine.LastErrorCode();
    if (Progress) Progress->Report(p - First + 1, total);
  }
  return text;
}

// Only codes 404 and 409 get a reason of their own; every other code, 0 included, gives the
// general one.
std::u16string TextFailureMessage(int32_t Code) {
  const char16_t* why = u"The file could not be read.";
  if (Code == 404) why = u"The file is protected by a password.";
  else if (Code == 409) why = u"The file is damaged: its pages cannot be found.";
  return std::u16string(u"The pages were not extracted successfully.\n\n") + why;
}

// The bytes go to a hidden sibling that mkstemp makes in the target's folder. They are written
// through, flushed with fsync and only then renamed over Path. A failure at any step removes the
// sibling and leaves an existing file at Path in place.
bool WriteWholeFile(const std::u16string& Path, const std::string& Bytes, std::u16string& Error) {
  const std::string path = PathToUtf8(Path);
  const fs::path target(path);
  std::string pattern = (target.parent_path() / (".~" + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  auto fail = [&](int Code) {
    Error = u"The file " + Path + u" cannot be written: " + Utf8ToText(std::strerror(Code));
    return false;
  };
  if (fd < 0) return fail(errno);
  size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    // write may store fewer bytes than asked or be interrupted, so the loop resumes at done. A
    // zero return with errno 0 is reported as EIO.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(buffer.data());
      return fail(e ? e : EIO);
    }
    done += size_t(n);
  }
  ::fchmod(fd, 0644);
  // mkstemp makes the file readable by its owner only, hence the fchmod to 0644 above before the
  // rename gives it its name.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int e = errno;
    ::unlink(buffer.data());
    return fail(e);
  }
  if (::rename(buffer.data(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(buffer.data());
    return fail(e);
  }
  return true;
}
