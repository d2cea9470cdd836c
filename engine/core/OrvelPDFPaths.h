#pragma once
// Paths as UTF-16 text. They are split on "/" only (a file name may hold ":" or "\") and reach
// the system as UTF-8.
#include <string>
#include <string_view>

// The UTF-8 bytes the system gets for a UTF-16 path (unpaired surrogates become U+FFFD). A path
// holding U+0000 gives an empty text, which names no file.
std::string PathToNative(std::u16string_view Path);
// A system path (UTF-8 bytes) as UTF-16 text (ill-formed bytes become U+FFFD).
std::u16string NativeToPath(std::string_view Path);

// Whether a file (anything but a directory) exists at Path.
bool FileExistsW(std::u16string_view Path);
// Whether a directory exists at Path.
bool DirectoryExistsW(std::u16string_view Path);
// Deletes a file; true on success.
bool RemoveFileW(std::u16string_view Path);
// The part after the last "/".
std::u16string ExtractFileNameW(std::u16string_view Path);
// The part up to and including the last "/" (empty when there is none).
std::u16string ExtractFilePathW(std::u16string_view Path);
// The file name's text from its last "." on (".pdf"); empty when the name holds no ".".
std::u16string ExtractFileExtW(std::u16string_view Path);
