#include "app/core/ConvertJobs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/ConvertTables.h"
#include "app/core/Paths.h"
#include "engine/api/OrvelPDF.h"

namespace fs = std::filesystem;

namespace {

std::u16string Num(int64_t V) {
  const std::string s = std::to_string(V);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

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
  auto inside = [&](int32_t P) { return P >= 1 && P <= PageCount; };
  if (!inside(in.From) || !inside(in.To)) {
    in.Check = TConvertCheck::PageOutOfRange;
    in.Detail = PageCount == 1 ? std::u16string(u"The document has only page 1.")
                               : u"Please choose pages from 1 to " + Num(PageCount) + u".";
  }
  return in;
}

bool MakeFolder(const std::u16string& Folder, std::u16string& Error) {
  std::error_code ec;
  const fs::path p(PathToUtf8(Folder));
  fs::create_directories(p, ec);
  if (fs::is_directory(p)) return true;
  Error = u"The folder " + Folder + u" cannot be created: " +
          Utf8ToText(ec ? ec.message() : std::string("a file of that name exists"));
  return false;
}

int32_t RenderPagesIntoFolder(TOrvelPDF& Engine, const std::u16string& Folder, int32_t Dpi, int32_t From, int32_t To,
                              int32_t Format) {
  if (Folder.find(u"%p") == std::u16string::npos)
    return Engine.RenderPageRangeToFiles(Dpi, From, To, Format, ImageFileTemplate(Folder, Format));
  // The engine numbers every "%p" of the template: render where the path holds none.
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "orvelpdf-pages-XXXXXX").string();
  if (ec || pattern.find("%p") != std::string::npos) pattern = "/tmp/orvelpdf-pages-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return 0;
  const fs::path temp(buffer.data());
  int32_t result = Engine.RenderPageRangeToFiles(Dpi, From, To, Format, ImageFileTemplate(Utf8ToText(temp.string()), Format));
  const fs::path target(PathToUtf8(Folder));
  for (const auto& entry : fs::directory_iterator(temp, ec)) {
    const fs::path to = target / entry.path().filename();
    std::error_code e;
    fs::rename(entry.path(), to, e);
    if (e) {  // another file system
      e.clear();
      fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, e);
      if (e) result = 0;
    }
  }
  fs::remove_all(temp, ec);
  return result;
}

std::u16string RenderFailureMessage(const std::string& Reason) {
  std::u16string text = u"The pages were not rendered successfully.";
  std::string reason = Reason;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) return text;
  if (reason.back() != '.') reason += '.';
  return text + u"\n\n" + Utf8ToText(reason);
}

std::u16string JoinPageTexts(TOrvelPDF& Engine, const std::u16string& File, int32_t First, int32_t Last) {
  std::u16string text;
  for (int32_t p = First; p <= Last; ++p) text += Engine.ReadPageTextFromFile(File, u"", p, 0);
  return text;
}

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
