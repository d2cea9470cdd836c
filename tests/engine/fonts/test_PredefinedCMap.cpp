// The predefined CID-keyed encodings and collection tables, and the choice of the installed
// font that stands in for a CID font that is not embedded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/fonts/PDFCIDSubstituteRasterizer.h"
#include "engine/fonts/PDFPredefinedCMap.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

namespace {

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s += char(v);
  return s;
}

struct TCode {
  uint32_t Code;
  int32_t Length;  // 0: bytes no codespace range takes
  uint32_t CID;    // expected CID, or 0 to check only ...
  char32_t Char;   // ... that the CID stands for this character in the collection (0: not checked)
};

struct TSplitCase {
  const char* CMap;
  std::string Input;
  std::vector<TCode> Codes;
};

// Codes, byte counts and CIDs of strings in each collection's encodings: where the CID is known
// it is checked, elsewhere the collection's own table must give the character back.
TEST(PredefinedCMap, SplitsStringsAndMapsCodesToCIDs) {
  const std::vector<TSplitCase> cases = {
      // One-byte half-width Latin and a two-byte kana; the proportional form in 90msp.
      {"90ms-RKSJ-H", Bytes({0x41, 0x82, 0xA0}), {{0x41, 1, 264, U'A'}, {0x82A0, 2, 843, U'あ'}}},
      {"90msp-RKSJ-H", Bytes({0x41, 0x93, 0xFA}), {{0x41, 1, 34, U'A'}, {0x93FA, 2, 0, U'日'}}},
      {"H", Bytes({0x24, 0x22}), {{0x2422, 2, 843, U'あ'}}},
      {"EUC-H", Bytes({0xA4, 0xA2, 0x41, 0xC6, 0xFC}), {{0xA4A2, 2, 843, U'あ'}, {0x41, 1, 0, U'A'}, {0xC6FC, 2, 0, U'日'}}},
      {"UniJIS-UCS2-H", Bytes({0x30, 0x42, 0x65, 0xE5}), {{0x3042, 2, 843, U'あ'}, {0x65E5, 2, 0, U'日'}}},
      // A vertical encoding takes its parent's CIDs except for the vertical forms.
      {"UniJIS-UCS2-V", Bytes({0x30, 0x42, 0x30, 0x01}), {{0x3042, 2, 843, U'あ'}, {0x3001, 2, 0, U'、'}}},
      {"90ms-RKSJ-V", Bytes({0x81, 0x41}), {{0x8141, 2, 0, U'、'}}},
      // A four-byte code of a UTF-16 encoding.
      {"UniJIS-UTF16-H", Bytes({0xD8, 0x40, 0xDC, 0x0B, 0x00, 0x41}), {{0xD840DC0B, 4, 0, U'\U0002000B'}, {0x41, 2, 0, U'A'}}},
      {"GBK-EUC-H", Bytes({0xD6, 0xD0, 0x41}), {{0xD6D0, 2, 0, U'中'}, {0x41, 1, 0, U'A'}}},
      {"GBKp-EUC-H", Bytes({0xD6, 0xD0}), {{0xD6D0, 2, 0, U'中'}}},
      {"UniGB-UCS2-H", Bytes({0x4E, 0x2D}), {{0x4E2D, 2, 0, U'中'}}},
      {"ETen-B5-H", Bytes({0xA4, 0xA4}), {{0xA4A4, 2, 0, U'中'}}},
      {"UniCNS-UCS2-H", Bytes({0x4E, 0x2D}), {{0x4E2D, 2, 0, U'中'}}},
      {"KSCms-UHC-H", Bytes({0xB0, 0xA1}), {{0xB0A1, 2, 0, U'가'}}},
      {"UniKS-UCS2-H", Bytes({0xAC, 0x00}), {{0xAC00, 2, 0, U'가'}}},
      // Bytes outside the codespace: EUC's 0xFF is skipped as one byte; a lead byte without its
      // trail at the end of the string is no code either.
      {"EUC-H", Bytes({0xFF, 0xA4}), {{0xFF, 0, 0, 0}, {0xA4, 0, 0, 0}}},
      {"UniJIS-UCS2-H", Bytes({0x30}), {{0x30, 0, 0, 0}}},
      // A surrogate pair under a UCS-2 encoding (whose codespace leaves out D800..DFFF): each
      // half is passed over as one two-byte code, and the codes after it are read in step.
      {"UniJIS-UCS2-H", Bytes({0x30, 0x42, 0xD8, 0x40, 0xDC, 0x0B, 0x30, 0x44}),
       {{0x3042, 2, 843, U'あ'}, {0xD840, 0, 0, 0}, {0xDC0B, 0, 0, 0}, {0x3044, 2, 845, U'い'}}},
      {"UniJIS-UCS2-V", Bytes({0xDB, 0xFF, 0xDF, 0xFF, 0x30, 0x02}), {{0xDBFF, 0, 0, 0}, {0xDFFF, 0, 0, 0}, {0x3002, 2, 0, U'。'}}},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.CMap);
    const TPDFPredefinedCMap* map = TPDFPredefinedCMap::Find(c.CMap);
    ASSERT_NE(map, nullptr);
    size_t at = 0;
    uint32_t code = 0;
    int32_t length = 0;
    std::vector<TCode> got;
    while (map->NextCode(c.Input, at, code, length)) got.push_back({code, length, map->LookupCID(code, length), 0});
    ASSERT_EQ(got.size(), c.Codes.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].Code, c.Codes[i].Code);
      EXPECT_EQ(got[i].Length, c.Codes[i].Length);
      if (c.Codes[i].Length == 0) {
        EXPECT_EQ(got[i].CID, 0u);
      }
      if (c.Codes[i].CID) {
        EXPECT_EQ(got[i].CID, c.Codes[i].CID);
      }
      if (c.Codes[i].Char) {
        EXPECT_NE(got[i].CID, 0u);
        EXPECT_EQ(uint32_t(CollectionCIDToUnicode(map->Collection(), got[i].CID)), uint32_t(c.Codes[i].Char));
      }
    }
  }
}

TEST(PredefinedCMap, VerticalFormsHaveCIDsOfTheirOwnAndTheWritingMode) {
  const TPDFPredefinedCMap* h = TPDFPredefinedCMap::Find("UniJIS-UCS2-H");
  const TPDFPredefinedCMap* v = TPDFPredefinedCMap::Find("UniJIS-UCS2-V");
  ASSERT_TRUE(h && v);
  EXPECT_EQ(h->WMode(), 0);
  EXPECT_EQ(v->WMode(), 1);
  EXPECT_NE(h->LookupCID(0x3001, 2), v->LookupCID(0x3001, 2));
  for (const char* name : {"V", "EUC-V", "90ms-RKSJ-V", "UniGB-UCS2-V", "ETen-B5-V", "KSCms-UHC-V"}) {
    SCOPED_TRACE(name);
    const TPDFPredefinedCMap* map = TPDFPredefinedCMap::Find(name);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->WMode(), 1);
  }
  // The Identity encodings and unknown names are not predefined maps.
  EXPECT_EQ(TPDFPredefinedCMap::Find("Identity-H"), nullptr);
  EXPECT_EQ(TPDFPredefinedCMap::Find("Identity-V"), nullptr);
  EXPECT_EQ(TPDFPredefinedCMap::Find("Adobe-Japan1-UCS2"), nullptr);
  EXPECT_EQ(TPDFPredefinedCMap::Find(""), nullptr);
}

TEST(PredefinedCMap, CollectionTablesAndNames) {
  EXPECT_EQ(CollectionCIDToUnicode(TCIDCollection::Japan1, 34), U'A');
  EXPECT_EQ(CollectionCIDToUnicode(TCIDCollection::Japan1, 264), U'A');
  EXPECT_EQ(CollectionCIDToUnicode(TCIDCollection::Japan1, 843), U'あ');
  EXPECT_EQ(CollectionCIDToUnicode(TCIDCollection::Japan1, 70000), 0);
  EXPECT_EQ(CollectionCIDToUnicode(TCIDCollection::None, 34), 0);
  EXPECT_EQ(CIDCollectionOf("Adobe-Japan1-4"), TCIDCollection::Japan1);
  EXPECT_EQ(CIDCollectionOf("Adobe-GB1-5"), TCIDCollection::GB1);
  EXPECT_EQ(CIDCollectionOf("Adobe-CNS1-"), TCIDCollection::CNS1);
  EXPECT_EQ(CIDCollectionOf("Adobe-Korea1-2"), TCIDCollection::Korea1);
  EXPECT_EQ(CIDCollectionOf("Adobe-Identity-0"), TCIDCollection::None);
  EXPECT_EQ(CIDCollectionOf("Adobe-Japan2-0"), TCIDCollection::None);
}

TEST(CIDSubstitute, NameSaysSerifOrSans) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"Ryumin-Light", true},   {"HeiseiMin-W3", true},      {"KozMinProVI-Regular", true}, {"MS-Mincho", true},
      {"STSong", true},         {"MingLiU", true},           {"Batang", true},              {"HeiseiKakuGo-W5", false},
      {"MS-Gothic", false},     {"KozGoPr6N-Medium", false}, {"AdobeHeitiStd-Regular", false},
      {"Dotum", false},         {"Gulim", false},            {"Unnamed", true}};
  for (const auto& [name, serif] : cases) EXPECT_EQ(TPDFCIDSubstituteRasterizer::NameWantsSerif(name), serif) << name;
}

// With the project's fonts: the Mincho or Gothic of the collection's language and its
// proportional companion, or a font installed under the font's own name.
TEST(CIDSubstitute, ChoosesAnInstalledFontOfTheCollection) {
  struct TCase {
    const char* Name;
    TCIDCollection Collection;
    const char* File;          // file name of the face, "" for none
    const char* Proportional;  // of the proportional face, "" for none
  };
  const std::vector<TCase> cases = {
      {"Ryumin-Light", TCIDCollection::Japan1, "ipam.ttf", "ipamp.ttf"},
      {"KozMinProVI-Regular", TCIDCollection::Japan1, "ipam.ttf", "ipamp.ttf"},
      {"MS-Gothic", TCIDCollection::Japan1, "ipag.ttf", "ipagp.ttf"},
      {"HeiseiKakuGo-W5", TCIDCollection::Japan1, "ipag.ttf", "ipagp.ttf"},
      // Installed under its own name: that font, however the name reads.
      {"IPAPGothic", TCIDCollection::Japan1, "ipagp.ttf", ""},
      {"ABCDEF+IPAMincho,Bold", TCIDCollection::Japan1, "ipam.ttf", ""},
      {"STSong", TCIDCollection::GB1, "uming.ttc", ""},
      {"MingLiU", TCIDCollection::CNS1, "uming.ttc", ""},
      {"Batang", TCIDCollection::Korea1, "NanumMyeongjo.ttf", ""},
      {"Dotum", TCIDCollection::Korea1, "NanumGothic.ttf", ""},
      {"Ryumin-Light", TCIDCollection::None, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const plat::LanguageFaces faces = TPDFCIDSubstituteRasterizer::ChooseFaces(c.Name, c.Collection);
    if (*c.File && !faces.Face.Found() && c.Collection != TCIDCollection::Japan1) {
      // The Chinese and Korean font packages are test packages; the Japanese ones are always there.
      std::printf("no font of the language of %s installed\n", c.Name);
      continue;
    }
    EXPECT_EQ(std::filesystem::path(faces.Face.File).filename().string(), c.File);
    EXPECT_EQ(std::filesystem::path(faces.Proportional.File).filename().string(), c.Proportional);
  }
}

}  // namespace
