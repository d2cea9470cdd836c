// The code-to-text tables of the security details, the font list and the signing results. The
// expected texts are written out here, not taken from the program's tables.
#include <gtest/gtest.h>

#include "app/core/SecurityTexts.h"

TEST(SecurityTexts, EveryCodeAndTheOnesOutside) {
  const char* const kExpected[] = {
      "None", "Adobe Standard Security", "No", "Yes", "Fully Allowed", "Not Allowed", "Allowed",
      "40-bit RC4 (Acrobat 3.x, 4.x)", "128-bit RC4 (Acrobat 5.x)", "Unknown", "Low resolution", "Blank",
      "128-bit AES (Acrobat 7.x)", "256-bit AES (Acrobat 9.x)"};
  // Codes 0 to 13 each have a text. Every code outside that range, the int32 extremes included,
  // gives the empty string.
  for (int Code = 0; Code < 14; ++Code) EXPECT_EQ(GetSecurityText(Code), kExpected[Code]) << Code;
  for (int Code : {-1, 14, 100, INT32_MIN, INT32_MAX}) EXPECT_EQ(GetSecurityText(Code), "") << Code;
}

TEST(SecurityTexts, FontKinds) {
  const char* const kExpected[] = {"No font has been selected", "Unknown", "Standard", "TrueType",
                                   "Embedded TrueType", "Packaged", "Type1", "Subsetted", "Type3",
                                   "Type1 CID", "TrueType CID", "CJK"};
  // Font kinds follow the same rule over 0 to 11, with kind 0 meaning no font was selected.
  for (int Kind = 0; Kind < 12; ++Kind) EXPECT_EQ(GetFontTypeText(Kind), kExpected[Kind]) << Kind;
  for (int Kind : {-1, 12, 255}) EXPECT_EQ(GetFontTypeText(Kind), "") << Kind;
}

TEST(SecurityTexts, SignResults) {
  const char* const kExpected[] = {"The file was signed successfully",
                                   "Input PDF not found",
                                   "Input PDF cannot be read",
                                   "Input PDF password incorrect",
                                   "Certificate file not found",
                                   "Certificate file is invalid",
                                   "Incorrect certificate password",
                                   "Unknown certificate format",
                                   "No private key found in certificate file",
                                   "Could not write output file",
                                   "Could not apply signature"};
  // Sign results start at 1, so the text for result n is entry n - 1. Zero, negatives and anything
  // past 11 all give one shared fallback text instead of an empty string.
  for (int Result = 1; Result <= 11; ++Result) EXPECT_EQ(SignResultText(Result), kExpected[Result - 1]) << Result;
  for (int Result : {0, 12, -1, 1000}) EXPECT_EQ(SignResultText(Result), "Unknow Reason") << Result;
}
