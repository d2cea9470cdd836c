#pragma once
// Font programs of the installed Debian font packages as PDF font-file streams, for tests that
// build small documents with embedded fonts.
#include <string>

namespace orvtest {

inline const std::string TTFPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string T1Path = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
inline const std::string OTFPath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// A stream object's text: the dictionary's entries, /Length and the data.
inline std::string StreamObject(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A Type 1 font file cut into its clear part, encrypted part and trailer (empty when it has no
// eexec section or no trailer).
inline std::string Type1Stream(const std::string& Font) {
  const size_t eexec = Font.find("eexec");
  if (eexec == std::string::npos) return {};
  size_t l1 = eexec + 5;
  while (l1 < Font.size() && (Font[l1] == '\r' || Font[l1] == '\n')) ++l1;
  size_t trailer = Font.rfind("cleartomark");
  if (trailer == std::string::npos) return {};
  while (trailer > l1 && (Font[trailer - 1] == '0' || Font[trailer - 1] == '\n' || Font[trailer - 1] == '\r')) --trailer;
  return StreamObject("/Length1 " + std::to_string(l1) + " /Length2 " + std::to_string(trailer - l1) + " /Length3 " +
                          std::to_string(Font.size() - trailer),
                      Font);
}

}  // namespace orvtest
