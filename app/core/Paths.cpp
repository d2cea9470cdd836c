#include "app/core/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string GetSettingsFileName(const std::string& ExeFolder) { return AddTrailingBackslash(ExeFolder) + "iecore.dll"; }

std::string AddTrailingBackslash(const std::string& Path) {
  if (!Path.empty() && Path.back() == '/') return Path;
  return Path + "/";
}

std::string ExtractFileName(const std::string& Path) {
  size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string ExtractFileDir(const std::string& Path) {
  size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string ExtractFileExt(const std::string& Path) {
  std::string name = ExtractFileName(Path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string RemoveFileExtension(const std::string& Path) {
  std::string ext = ExtractFileExt(Path);
  return Path.substr(0, Path.size() - ext.size());
}

bool FileExists(const std::string& Path) {
  std::error_code ec;
  return fs::exists(fs::u8path(Path), ec);
}

std::string MakeUniqueFileName(const std::string& Path) {
  if (!FileExists(Path)) return Path;
  std::string name = ExtractFileName(Path);
  std::string folder = Path.substr(0, Path.size() - name.size());  // with its "/" (or empty)
  std::string ext = ExtractFileExt(name);
  std::string base = name.substr(0, name.size() - ext.size());
  std::string candidate;
  for (int n = 1; n <= 32768; ++n) {
    candidate = folder + base + "(" + std::to_string(n) + ")" + ext;
    if (n == 32768 || !FileExists(candidate)) break;
  }
  return candidate;
}

std::string GetShellFolderPath(const std::string& Name) {
  std::error_code ec;
  std::string temp = fs::temp_directory_path(ec).string();
  if (ec || temp.empty()) temp = "/tmp";
  if (Name != "AppData") return temp;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return AddTrailingBackslash(home) + ".local/share";
  return temp;
}

bool ForceDirectories(const std::string& Folder) {
  if (Folder.empty()) return false;
  std::error_code ec;
  fs::path p = fs::u8path(Folder);
  fs::create_directories(p, ec);
  return fs::is_directory(p, ec);
}

std::string MakeDataFolder(const std::string& Title) {
  std::string appData = AddTrailingBackslash(GetShellFolderPath("AppData"));
  std::string name = Title;
  for (char& c : name)
    if (c == '/') c = ' ';
  std::string folder = AddTrailingBackslash(appData + name);
  if (ForceDirectories(folder)) return folder;
  ForceDirectories(appData);
  return appData;
}

std::string AppendPdfExtension(const std::string& Name) {
  if (Name.size() >= 4 && Name.compare(Name.size() - 4, 4, ".pdf") == 0) return Name;
  return Name + ".pdf";
}
