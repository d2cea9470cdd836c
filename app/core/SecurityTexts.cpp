/*
 * Turns the engine's numeric codes into the texts the dialogs show, each through a fixed table
 * indexed by the code. Lookup checks the range first, so an unknown code gives a fallback text
 * instead of reading outside a table.
 */
#include "app/core/SecurityTexts.h"

#include <array>

namespace {

template <size_t N>
std::string Lookup(const std::array<const char*, N>& Table, int32_t Index, const char* Other) {
  // Any negative code or one at N or above gives Other: GetSecurityText(14) gives "".
  if (Index < 0 || static_cast<size_t>(Index) >= N) return Other;
  return Table[static_cast<size_t>(Index)];
}

}  // namespace

std::string GetSecurityText(int32_t Code) {
  // The code is the index: 0 gives "None", 7 gives the 40-bit RC4 text and 13 the 256-bit AES
  // text.
  static constexpr std::array<const char*, 14> kTexts = {
      "None",
      "Adobe Standard Security",
      "No",
      "Yes",
      "Fully Allowed",
      "Not Allowed",
      "Allowed",
      "40-bit RC4 (Acrobat 3.x, 4.x)",
      "128-bit RC4 (Acrobat 5.x)",
      "Unknown",
      "Low resolution",
      "Blank",
      "128-bit AES (Acrobat 7.x)",
      "256-bit AES (Acrobat 9.x)",
  };
  return Lookup(kTexts, Code, "");
}

std::string GetFontTypeText(int32_t Kind) {
  // The code 0 means that no font is selected and 1 that the kind is unknown.
  static constexpr std::array<const char*, 12> kTexts = {
      "No font has been selected",
      "Unknown",
      "Standard",
      "TrueType",
      "Embedded TrueType",
      "Packaged",
      "Type1",
      "Subsetted",
      "Type3",
      "Type1 CID",
      "TrueType CID",
      "CJK",
  };
  return Lookup(kTexts, Kind, "");
}

std::string SignResultText(int32_t Result) {
  static constexpr std::array<const char*, 12> kTexts = {
      nullptr,
      "The file was signed successfully",
      "Input PDF not found",
      "Input PDF cannot be read",
      "Input PDF password incorrect",
      "Certificate file not found",
      "Certificate file is invalid",
      "Incorrect certificate password",
      "Unknown certificate format",
      "No private key found in certificate file",
      "Could not write output file",
      "Could not apply signature",
  };
  // Codes below 1 and above 11 give the fallback text, so the null first entry is never returned.
  if (Result < 1 || Result > 11) return "Unknow Reason";
  return kTexts[static_cast<size_t>(Result)];
}
