#pragma once
// Paths, folders and file names of the program. Paths are UTF-8 with "/" between names.
#include <string>

// The settings file "iecore.dll" in the executable's folder.
std::string GetSettingsFileName(const std::string& ExeFolder);
// Path with "/" appended unless it already ends in one (an empty path gives "/").
std::string AddTrailingBackslash(const std::string& Path);
// Path without the extension of its file-name part (from the last "." of the name, dot included);
// a name without a dot is returned unchanged.
std::string RemoveFileExtension(const std::string& Path);
// The file-name part of Path and its extension (dot included; empty when the name has no dot).
std::string ExtractFileName(const std::string& Path);
std::string ExtractFileExt(const std::string& Path);
// The folder part of Path, without a trailing "/" ("" when Path has no folder).
std::string ExtractFileDir(const std::string& Path);
// Path unchanged when no file of that name exists; otherwise folder/base(n)ext for the first
// n = 1, 2, ... that does not exist, up to n = 32768, which is returned without a test.
std::string MakeUniqueFileName(const std::string& Path);
// The per-user folder for Name; "AppData" is the XDG data home ($XDG_DATA_HOME when absolute,
// else $HOME/.local/share, else the temporary folder). Another name gives the temporary folder.
std::string GetShellFolderPath(const std::string& Name);
// Creates Folder with every missing level; true when it exists afterwards as a folder.
bool ForceDirectories(const std::string& Folder);
// The per-user data folder: the AppData folder plus Title with "/" replaced by " ", with a
// trailing "/", created with every level; the AppData folder itself (with a trailing "/") when
// that cannot be created.
std::string MakeDataFolder(const std::string& Title);
// Name with ".pdf" appended unless its last four characters are exactly ".pdf".
std::string AppendPdfExtension(const std::string& Name);
bool FileExists(const std::string& Path);
