#pragma once
// Paths, folders and file names of the program. A path is UTF-16 text with "/" between names, as
// the engine takes it; it reaches the system as UTF-8, and the window converts at its own edge.
#include <string>

// The settings file "iecore.dll" in the executable's folder.
std::u16string GetSettingsFileName(const std::u16string& ExeFolder);
// Path with "/" appended unless it already ends in one (an empty path gives "/").
std::u16string AddTrailingBackslash(const std::u16string& Path);
// Path without the extension of its file-name part (from the last "." of the name, dot included);
// a name without a dot is returned unchanged.
std::u16string RemoveFileExtension(const std::u16string& Path);
// The file-name part of Path and its extension (dot included; empty when the name has no dot).
std::u16string ExtractFileName(const std::u16string& Path);
std::u16string ExtractFileExt(const std::u16string& Path);
// Path unchanged when no file of that name exists; otherwise folder/base(n)ext for the first
// n = 1, 2, ... that does not exist, up to n = 32768, which is returned without a test.
std::u16string MakeUniqueFileName(const std::u16string& Path);
// The per-user folder of the name Name; "AppData" is the XDG data home ($XDG_DATA_HOME when
// absolute, else $HOME/.local/share, else the temporary folder). Another name gives the temporary
// folder.
std::u16string GetShellFolderPath(const std::string& Name);
// Creates Folder with every missing level; true when it exists afterwards as a folder.
bool ForceDirectories(const std::u16string& Folder);
// The per-user data folder: the AppData folder plus Title with "/" replaced by " ", with a
// trailing "/", created with every level; the AppData folder itself (with a trailing "/") when
// that cannot be created.
std::u16string MakeDataFolder(const std::u16string& Title);
// Name with ".pdf" appended unless its last four characters are exactly ".pdf".
std::u16string AppendPdfExtension(const std::u16string& Name);
bool FileExists(const std::u16string& Path);

// UTF-8 of a path or text (lone surrogates become U+FFFD) and back.
std::string PathToUtf8(const std::u16string& Path);
std::u16string Utf8ToText(const std::string& Bytes);
