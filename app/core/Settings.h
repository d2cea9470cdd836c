#pragma once
// The settings file beside the executable and the settings record the window reads.
//
// The file is an INI text whose lines are stored with every byte complemented (b -> 255 - b); the
// line breaks between stored lines are plain. The program only reads it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The byte-wise complement of Text (its own inverse).
std::string InvertTextBytes(const std::string& Text);
// True only for exactly "True" (ordinal, case-sensitive).
bool IsTrueText(const std::string& Text);
// Splits Text into lines ended by CR, LF or CR LF (a last line without an end counts).
std::vector<std::string> SplitTextLines(const std::string& Text);

// An in-memory INI text: "[name]" opens a section, "key=value" splits at the first "=". Section
// and key names compare ASCII case-insensitively with surrounding blanks trimmed; values are kept
// verbatim. Lines starting with ";" are comments. The first occurrence of a key counts.
class TMemIniFile {
 public:
  void SetLines(const std::vector<std::string>& Lines);
  std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;

 private:
  static std::string Fold(const std::string& Name);
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

// Reads the settings file at Path into Ini: every line is complemented before it is parsed.
// False when the file cannot be read (Ini is then empty).
bool LoadSettingsIni(const std::u16string& Path, TMemIniFile& Ini);
// The inverse, for building settings files: plain INI lines complemented and joined by CR LF.
std::string EncodeSettingsText(const std::vector<std::string>& PlainLines);

// The settings record, filled when the main window is created.
struct TGlobalVars {
  std::u16string DataFolder;
  bool PDFPreview = false;
  bool PDFtoImage = false;
  bool PDFtoTXT = false;
  bool PDFMerge = false;
  bool PDFSplit = false;
  bool ScantoPDF = false;
  bool OCR = false;
  bool Tools = false;
  std::string HelpLink;
  std::string Company;
  std::string Version;
  std::string TourLink;
  std::string Homepage;
  int32_t ColorScheme = 0;
  std::string SupportEMail;
  std::string ActiveIndex;
};

extern TGlobalVars GlobalVars;
// The application title (SYSTEM/APPName as read at start-up), as the file holds it.
extern std::string ApplicationTitle;
// A text of the settings file: UTF-8 when it is well formed (a leading byte-order mark dropped),
// else one character per byte (Latin-1).
std::u16string DecodeSettingsText(const std::string& Bytes);

// Fills every field of Vars but DataFolder from the section "SYSTEM" of Ini. A Color value that is
// no 32-bit integer by ParseInteger's rule gives scheme 0; the other keys are read all the same.
void ReadGlobalVars(const TMemIniFile& Ini, TGlobalVars& Vars);
// The application title: SYSTEM/APPName, empty when missing.
std::string ReadAppName(const TMemIniFile& Ini);
// The tab position an ActiveIndex text names: "0" .. "7" (exactly one digit); nothing for any
// other text (the layout's active tab stays).
std::optional<int32_t> ActiveTabPosition(const std::string& ActiveIndex);
// "Blue" for 0, "Silver" for 1, "Black" for any other number.
std::string ColorSchemeName(int32_t Scheme);
