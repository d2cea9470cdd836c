/*
 * Bridges UTF-16 paths to the UTF-8 bytes the platform file calls take. Each existence check or
 * removal converts its path through PathToNative, and the name, directory and extension splitters
 * work on "/" alone.
 */
#include "engine/core/OrvelPDFPaths.h"

#include "engine/core/OrvelPDFTextCodecs.h"
#include "platform/Files.h"

std::string PathToNative(std::u16string_view Path) {
  if (Path.find(u'\0') != std::u16string_view::npos) return {};
  std::string bytes;
  // bomConvert keeps a leading U+FEFF as part of the name. With ipReplace and a valid form, the
  // conversion never reports failure, so its result is not checked.
  UTF16ToUTF8(Path, bytes, ufUTF16LE, bomConvert, ipReplace);
  return bytes;
}

std::u16string NativeToPath(std::string_view Path) {
  std::u16string text;
  UTF8ToUTF16(Path, text, ufUTF16LE, bomConvert, ipReplace);
  return text;
}

bool FileExistsW(std::u16string_view Path) { return plat::FileExists(PathToNative(Path)); }
bool DirectoryExistsW(std::u16string_view Path) { return plat::DirectoryExists(PathToNative(Path)); }
bool RemoveFileW(std::u16string_view Path) { return plat::RemoveFile(PathToNative(Path)); }

std::u16string ExtractFileNameW(std::u16string_view Path) {
  const size_t slash = Path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? Path : Path.substr(slash + 1));
}

std::u16string ExtractFilePathW(std::u16string_view Path) {
  const size_t slash = Path.rfind(u'/');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(Path.substr(0, slash + 1));
}

std::u16string ExtractFileExtW(std::u16string_view Path) {
  // The extension comes from the name only: "v1.0/readme" gives empty, and "a/b.tar.gz" gives
  // ".gz".
  const std::u16string name = ExtractFileNameW(Path);
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}
