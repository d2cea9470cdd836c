/*
 * Converts the program's UTF-16 paths, which use "/" between names, to UTF-8 for std::filesystem,
 * and builds file names, numbered unique names and per-user folders from them. SystemPath is the
 * one route by which a path reaches the file system. MakeDataFolder chains GetShellFolderPath,
 * AddTrailingBackslash and ForceDirectories, and falls back to the AppData folder itself.
 */
#include "app/core/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/core/OrvelPDFTextCodecs.h"

namespace fs = std::filesystem;

namespace {
fs::path SystemPath(const std::u16string& Path) { return fs::path(PathToUtf8(Path)); }
}  // namespace

std::string PathToUtf8(const std::u16string& Path) {
  std::string bytes;
  UTF16ToUTF8(Path, bytes, ufUTF16LE, bomDrop, ipReplace);
  return bytes;
}

std::u16string Utf8ToText(const std::string& Bytes) { return UTF8ToWide(Bytes); }

std::u16string GetSettingsFileName(const std::u16string& ExeFolder) {
  return AddTrailingBackslash(ExeFolder) + u"iecore.dll";
}

std::u16string AddTrailingBackslash(const std::u16string& Path) {
  // An empty path is not returned here and becomes "/".
  if (!Path.empty() && Path.back() == u'/') return Path;
  return Path + u"/";
}

std::u16string ExtractFileName(const std::u16string& Path) {
  // Only "/" separates names, so "a\b.txt" comes back whole.
  const size_t slash = Path.rfind(u'/');
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

std::u16string ExtractFileExt(const std::u16string& Path) {
  const std::u16string name = ExtractFileName(Path);
  // The dot is searched for in the name only: "v1.2/readme" gives no extension, and "a.tar.gz"
  // gives ".gz".
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::u16string RemoveFileExtension(const std::u16string& Path) {
  // ExtractFileExt always gives a suffix of Path, so cutting its length off the end leaves the
  // rest.
  return Path.substr(0, Path.size() - ExtractFileExt(Path).size());
}

bool FileExists(const std::u16string& Path) {
  std::error_code ec;
  // A failed query reports through ec and gives false instead of throwing.
  return fs::exists(SystemPath(Path), ec);
}

std::u16string MakeUniqueFileName(const std::u16string& Path) {
  if (!FileExists(Path)) return Path;
  const std::u16string name = ExtractFileName(Path);
  const std::u16string folder = Path.substr(0, Path.size() - name.size());  // with its "/" (or empty)
  const std::u16string ext = ExtractFileExt(name);
  const std::u16string base = name.substr(0, name.size() - ext.size());
  std::u16string candidate;
  // For example, with "scan.pdf" and "scan(1).pdf" present, the loop returns "scan(2).pdf".
  for (int n = 1; n <= 32768; ++n) {
    candidate = folder + base + u"(" + Utf8ToText(std::to_string(n)) + u")" + ext;
    if (n == 32768 || !FileExists(candidate)) break;
  }
  return candidate;
}

std::u16string GetShellFolderPath(const std::string& Name) {
  std::error_code ec;
  std::string temp = fs::temp_directory_path(ec).string();
  if (ec || temp.empty()) temp = "/tmp";
  if (Name != "AppData") return Utf8ToText(temp);
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored.
  if (xdg && xdg[0] == '/') return Utf8ToText(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return AddTrailingBackslash(Utf8ToText(home)) + u".local/share";
  return Utf8ToText(temp);
}

bool ForceDirectories(const std::u16string& Folder) {
  if (Folder.empty()) return false;
  std::error_code ec;
  const fs::path p = SystemPath(Folder);
  fs::create_directories(p, ec);
  // The error of create_directories is not checked; is_directory decides, so a folder that already
  // existed counts as success.
  return fs::is_directory(p, ec);
}

std::u16string MakeDataFolder(const std::u16string& Title) {
  const std::u16string appData = AddTrailingBackslash(GetShellFolderPath("AppData"));
  std::u16string name = Title;
  // This keeps the title one folder level: "Scan/PDF" becomes "Scan PDF".
  for (char16_t& c : name)
    if (c == u'/') c = u' ';
  const std::u16string folder = AddTrailingBackslash(appData + name);
  if (ForceDirectories(folder)) return folder;
  // The result is ignored; appData is returned either way.
  ForceDirectories(appData);
  return appData;
}

std::u16string AppendPdfExtension(const std::u16string& Name) {
  // The test is case-sensitive, so "a.PDF" becomes "a.PDF.pdf".
  if (Name.size() >= 4 && Name.compare(Name.size() - 4, 4, u".pdf") == 0) return Name;
  return Name + u".pdf";
}
