/*
 * Reads the settings file. The raw bytes are split into lines at plain CR/LF breaks, each line is
 * complemented back to INI text, and TMemIniFile parses the lines into sections of keys.
 * ReadGlobalVars and ReadAppName then take the SYSTEM values into the settings record, and
 * ColorSchemeName, ActiveTabPosition and DecodeSettingsText turn some of those values into what
 * the window uses. LoadSettingsIni has to run before the readers, because a TMemIniFile that was
 * never loaded answers every key with its default.
 */
#include "app/core/Settings.h"

#include "app/core/Paths.h"
#include "app/core/TextTools.h"
#include "engine/core/OrvelPDFTextCodecs.h"

#include <fstream>
#include <iterator>
#include <sstream>

TGlobalVars GlobalVars;
std::string ApplicationTitle;

// Applying it twice gives back Text. A complemented CR or LF would no longer be a line break, so
// LoadSettingsIni applies it to each line only after splitting.
std::string InvertTextBytes(const std::string& Text) {
  std::string out(Text.size(), '\0');
  for (size_t i = 0; i < Text.size(); ++i) out[i] = static_cast<char>(~static_cast<unsigned char>(Text[i]));
  return out;
}

bool IsTrueText(const std::string& Text) { return Text == "True"; }

// A break ends a line even when the line is empty, so "a\n\nb" gives "a", "", "b". A trailing
// break adds no empty last line, and an empty text gives no line at all.
std::vector<std::string> SplitTextLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // CR LF is one break, not two; a lone CR or a lone LF is also one break.
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

namespace {
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}
}  // namespace

std::string TMemIniFile::Fold(const std::string& Name) {
  std::string out = Trim(Name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Each call starts over. Lines before the first section header, lines with no "=" and lines whose
// key trims to nothing are dropped. A header that comes again later reopens the same folded
// section, so its keys are added to the earlier ones.
void TMemIniFile::SetLines(const std::vector<std::string>& Lines) {
  sections_.clear();
  std::map<std::string, std::string>* current = nullptr;
  for (const std::string& raw : Lines) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = &sections_[Fold(line.substr(1, line.size() - 2))];
      continue;
    }
    if (!current) continue;
    // The "=" is looked for in the untrimmed line, so the value keeps every blank around it: "key
    // = on " gives " on ".
    size_t eq = raw.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Fold(raw.substr(0, eq));
    if (key.empty()) continue;
    current->emplace(key, raw.substr(eq + 1));  // the first occurrence counts
  }
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Key,
                                    const std::string& Default) const {
  auto s = sections_.find(Fold(Section));
  if (s == sections_.end()) return Default;
  auto k = s->second.find(Fold(Key));
  return k == s->second.end() ? Default : k->second;
}

// Ini is emptied first, so a failed read leaves no lines from an earlier load.
bool LoadSettingsIni(const std::u16string& Path, TMemIniFile& Ini) {
  Ini.SetLines({});
  std::ifstream in(PathToUtf8(Path), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() tells a read error apart from the normal end of the file, which only sets eof and fail.
  if (in.bad()) return false;
  std::vector<std::string> lines = SplitTextLines(text);
  for (std::string& line : lines) line = InvertTextBytes(line);
  Ini.SetLines(lines);
  return true;
}

// No break follows the last line, so an empty last plain line is not read back by SplitTextLines.
std::string EncodeSettingsText(const std::vector<std::string>& PlainLines) {
  std::string out;
  for (size_t i = 0; i < PlainLines.size(); ++i) {
    if (i) out += "\r\n";
    out += InvertTextBytes(PlainLines[i]);
  }
  return out;
}

std::string ReadAppName(const TMemIniFile& Ini) { return Ini.ReadString("SYSTEM", "APPName", ""); }

void ReadGlobalVars(const TMemIniFile& Ini, TGlobalVars& Vars) {
  auto text = [&](const char* key) { return Ini.ReadString("SYSTEM", key, ""); };
  auto flag = [&](const char* key) { return IsTrueText(text(key)); };
  Vars.PDFPreview = flag("PDFPreview");
  Vars.PDFtoImage = flag("PDFtoImage");
  Vars.PDFtoTXT = flag("PDFtoTXT");
  Vars.PDFMerge = flag("PDFMerge");
  Vars.PDFSplit = flag("PDFSplit");
  Vars.ScantoPDF = flag("ScantoPDF");
  Vars.OCR = flag("OCR");
  Vars.Tools = flag("Tools");
  Vars.HelpLink = text("HelpLink");
  Vars.Company = text("Company");
  Vars.Version = text("Version");
  Vars.TourLink = text("TourLink");
  Vars.Homepage = text("Homepage");
  // The program's one integer rule; a value that is no 32-bit integer gives scheme 0.
  Vars.ColorScheme = ParseInteger(Ini.ReadString("SYSTEM", "Color", "0")).value_or(0);
  Vars.SupportEMail = text("SupportEMail");
  Vars.ActiveIndex = text("ActiveIndex");
}

std::string ColorSchemeName(int32_t Scheme) {
  if (Scheme == 0) return "Blue";
  if (Scheme == 1) return "Silver";
  return "Black";
}

// For example "3" gives 3, while "03", "8" or "" give nothing.
std::optional<int32_t> ActiveTabPosition(const std::string& ActiveIndex) {
  if (ActiveIndex.size() == 1 && ActiveIndex[0] >= '0' && ActiveIndex[0] <= '7') return ActiveIndex[0] - '0';
  return std::nullopt;
}

std::u16string DecodeSettingsText(const std::string& Bytes) {
  std::u16string text;
  if (UTF8ToUTF16(Bytes, text, ufUTF16LE, bomDrop, ipFail)) return text;
  // Fallback for bytes that are not valid UTF-8. The text is cleared first so that only the
  // byte-by-byte copy remains, whatever the failed conversion left in it.
  text.clear();
  for (const char c : Bytes) text += char16_t(static_cast<unsigned char>(c));
  return text;
}
