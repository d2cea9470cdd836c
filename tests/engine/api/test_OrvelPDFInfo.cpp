// The facade's information, viewer settings, destinations, fonts and encryption methods, as tables
// of cases; encryption at every strength is checked by qpdf reading what the facade wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "support/TestSupport.h"

namespace {

// A file of the given object bodies, numbered from 1 (object 1 is the catalog), with a classic
// cross-reference table.
std::string MakePdf(const std::vector<std::string>& Bodies, const std::string& TrailerExtra = {}) {
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < Bodies.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + Bodies[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(Bodies.size() + 1) + "\n0000000000 65535 f\r\n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(Bodies.size() + 1) + " /Root 1 0 R " + TrailerExtra +
          ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

// Three pages, a /Dests dictionary, a /Dests name tree with one leaf below a root of kids, and
// an open action.
std::string DestinationFile() {
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R /Dests << /Intro [4 0 R /Fit] >> /Names << /Dests 7 0 R >> "
      "/OpenAction << /S /GoTo /D [5 0 R /XYZ 100 700 1.5] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /D [3 0 R /FitR 10 20 300 400] >>",
      "<< /Kids [8 0 R] >>",
      "<< /Names [(chap1) 6 0 R (chap2) [1 /FitH 500]] /Limits [(chap1) (chap2)] >>",
  });
}

TEST(FacadeInfo, InformationFields) {
  TOrvelPDF engine;
  struct Case {
    int32_t field;
    std::u16string value;
    int32_t result;
    int32_t code;
    std::u16string readBack;  // GetInfoField afterwards
  } cases[] = {
      {0, u"1.5", 1, 0, u"1.5"},
      {0, u"1.8", 0, 0, u"1.5"},  // not a version the field takes: unchanged
      {0, u"2.0", 0, 0, u"1.5"},
      {0, u"1.5", 1, 0, u"1.5"},  // already that text
      {1, u"Ann Author", 1, 0, u"Ann Author"},
      {2, u"\u4e2d\u6587 title", 1, 0, u"\u4e2d\u6587 title"},
      {6, u"", 1, 0, u""},
      {7, u"x", 0, 202, u""},     // CreationDate cannot be set by number
      {-1, u"x", 0, 202, u""},
      {99, u"x", 0, 202, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.SetInfoField(c.field, c.value), c.result) << c.field;
    EXPECT_EQ(engine.LastErrorCode(), c.code) << c.field;
    if (c.field >= 0 && c.field <= 6) EXPECT_EQ(engine.GetInfoField(c.field), c.readBack) << c.field;
  }
  // A new document carries its creation date; numbers outside 0..8 read as empty, with code 0.
  EXPECT_EQ(engine.GetInfoField(7).substr(0, 2), u"D:");
  engine.SetInfoField(7, u"x");
  EXPECT_EQ(engine.GetInfoField(9), u"");
  EXPECT_EQ(engine.LastErrorCode(), 0);

  // The values survive saving and opening again.
  const std::string bytes = engine.WriteString();
  ASSERT_TRUE(engine.OpenString(bytes, u""));
  EXPECT_EQ(engine.GetInfoField(0), u"1.5");
  EXPECT_EQ(engine.GetInfoField(2), u"\u4e2d\u6587 title");
}

TEST(FacadeInfo, CustomKeys) {
  TOrvelPDF engine;
  struct Case {
    std::u16string key;
    int32_t result;
  } cases[] = {
      {u"Auth", 0}, {u"Title", 0}, {u"Producer", 0}, {u"", 0}, {u"Keywords/Creator", 0},
      {u"ModDate", 1}, {u"CreationDate", 1}, {u"Company", 1}, {u"Authority", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.SetCustomInfoValue(c.key, u"v-" + c.key), c.result) << WideToUTF8(c.key);
    EXPECT_EQ(engine.GetCustomInfoValue(c.key), c.result ? u"v-" + c.key : u"") << WideToUTF8(c.key);
  }
  // A refused key is not read either, even when the document has it.
  engine.SetInfoField(2, u"The title");
  EXPECT_EQ(engine.GetCustomInfoValue(u"Title"), u"");

  const std::u16string keys = engine.ListCustomKeys(1);
  EXPECT_NE(keys.find(u"\"Company\""), std::u16string::npos) << WideToUTF8(keys);
  EXPECT_NE(keys.find(u"\"Authority\""), std::u16string::npos);
  EXPECT_EQ(keys.find(u"\"Title\""), std::u16string::npos);
  EXPECT_EQ(engine.ListCustomKeys(0), u"");
  EXPECT_EQ(engine.ListCustomKeys(3), u"");

  EXPECT_EQ(engine.DeleteCustomInfoValue(u"Company"), 1);
  EXPECT_EQ(engine.GetCustomInfoValue(u"Company"), u"");
  EXPECT_EQ(engine.DeleteCustomInfoValue(u"Absent"), 1);
}

TEST(FacadeInfo, ViewerOptions) {
  TOrvelPDF engine;
  struct Case {
    int32_t option, value, result;
  } cases[] = {
      {1, 1, 1},  {1, 0, 1},  {1, 2, 0},  {2, 1, 1},  {3, 1, 1},  {4, 1, 1},   {5, 1, 1},  {6, 1, 1},
      {7, 3, 1},  {7, 4, 0},  {7, -1, 0}, {8, 1, 1},  {8, 2, 0},  {9, 4, 1},   {10, 2, 1}, {11, 3, 1},
      {12, 1, 1}, {12, 5, 0}, {13, 0, 1}, {13, 2, 0}, {14, 2, 1}, {14, 3, 0},  {15, 1, 1}, {16, 3, 1},
      {16, 0, 0}, {16, -2, 0}, {0, 1, 0}, {17, 1, 0},
  };
  for (const Case& c : cases) {
    const int32_t before = engine.GetViewerOption(c.option);
    EXPECT_EQ(engine.SetViewerOption(c.option, c.value), c.result) << c.option << "," << c.value;
    EXPECT_EQ(engine.GetViewerOption(c.option), c.result ? c.value : before) << c.option << "," << c.value;
  }
  // Written as flags, names and a number, and read back from the saved file.
  const std::string bytes = engine.WriteString();
  EXPECT_NE(bytes.find("/Duplex /DuplexFlipLongEdge"), std::string::npos);
  EXPECT_NE(bytes.find("/NumCopies 3"), std::string::npos);
  EXPECT_NE(bytes.find("/HideToolbar false"), std::string::npos);
  ASSERT_TRUE(engine.OpenString(bytes, u""));
  EXPECT_EQ(engine.GetViewerOption(9), 4);
  EXPECT_EQ(engine.GetViewerOption(16), 3);
  EXPECT_EQ(engine.GetViewerOption(2), 1);

  // Entries of the wrong kind read as 0.
  ASSERT_TRUE(engine.OpenString(MakePdf({"<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /HideToolbar 1 "
                                         "/Direction (R2L) /NumCopies /Two /Duplex /Sideways >> >>",
                                         "<< /Type /Pages /Kids [] /Count 0 >>"}),
                                u""));
  for (int32_t option : {1, 8, 16, 14, 0, 17}) EXPECT_EQ(engine.GetViewerOption(option), 0) << option;
}

TEST(FacadeInfo, PageModeAndLayout) {
  TOrvelPDF engine;
  struct Case {
    int32_t set, mode, layout;
  } cases[] = {{3, 3, 3}, {5, 5, 0}, {6, 0, 0}, {-1, 0, 0}, {1, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine.SetCatalogPageMode(c.set), 1);
    EXPECT_EQ(engine.GetCatalogPageMode(), c.mode) << c.set;
    EXPECT_EQ(engine.SetCatalogPageLayout(c.set), 1);
    EXPECT_EQ(engine.GetCatalogPageLayout(), c.layout) << c.set;
  }
  EXPECT_NE(engine.WriteString().find("/PageMode /UseOutlines"), std::string::npos);
}

TEST(FacadeInfo, Destinations) {
  TOrvelPDF engine;
  ASSERT_TRUE(engine.OpenString(DestinationFile(), u""));
  TPDFDocument* document = engine.SelectedDocument();
  TPDFDictionary* root = document->GetRoot();
  auto* openAction = PDFCast<TPDFDictionary>(root->GetValue("OpenAction", true));
  ASSERT_NE(openAction, nullptr);
  const int32_t action = engine.HandleOf(openAction);
  const int32_t xyz = engine.ActionDestinationHandle(action);
  ASSERT_NE(xyz, 0);
  EXPECT_EQ(engine.ActionDestinationHandle(0), 0);

  // Handles of the other ways to name a destination.
  TPDFStructure& pool = document->Pool;
  const int32_t byString = engine.HandleOf(pool.NewString("chap1"));
  const int32_t byStringToArray = engine.HandleOf(pool.NewString("chap2"));
  const int32_t byName = engine.HandleOf(pool.NewName("Intro"));
  const int32_t missing = engine.HandleOf(pool.NewString("nowhere"));
  const int32_t number = engine.HandleOf(pool.NewNumeric(5));

  struct Case {
    const char* what;
    int32_t handle;
    int32_t kind, page;
    double left, top, bottom, right, zoom;
  } cases[] = {
      {"action's XYZ", xyz, 1, 3, 100, 700, 0, 0, 150},
      {"the action itself", action, 1, 3, 100, 700, 0, 0, 150},
      {"named by string, a /D dictionary", byString, 5, 1, 10, 400, 20, 300, 0},
      {"named by string, page as a number", byStringToArray, 3, 2, 0, 500, 0, 0, 0},
      {"named by name", byName, 2, 2, 0, 0, 0, 0, 0},
      {"unknown name", missing, 0, 0, 0, 0, 0, 0, 0},
      {"not a destination", number, 0, 0, 0, 0, 0, 0, 0},
      {"no handle", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.DestinationKind(c.handle), c.kind) << c.what;
    EXPECT_EQ(engine.DestinationPage(c.handle), c.page) << c.what;
    const double values[] = {c.left, c.top, c.bottom, c.right, c.zoom};
    for (int32_t which = 1; which <= 5; ++which)
      EXPECT_DOUBLE_EQ(engine.DestinationValue(c.handle, which), values[which - 1]) << c.what << " " << which;
    EXPECT_EQ(engine.DestinationValue(c.handle, 6), 0) << c.what;
  }
  // The page given as a number became a reference to that page.
  TPDFArray* chap2 = engine.ResolveDestination(byStringToArray);
  ASSERT_NE(chap2, nullptr);
  auto* first = PDFCast<TPDFIndRef>(chap2->GetItem(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ObjectNumber, 4);
  EXPECT_EQ(engine.DestinationPage(byStringToArray), 2);
}

TEST(FacadeInfo, Fonts) {
  TOrvelPDF engine;
  EXPECT_EQ(engine.CurrentFontHandle(), 0);
  EXPECT_EQ(engine.CurrentFontName(), u"");
  EXPECT_EQ(engine.CurrentFontKind(), 0);
  EXPECT_EQ(engine.AddBaseFontToDocument(14), 0);
  EXPECT_EQ(engine.AddBaseFontToDocument(-1), 0);
  const int32_t times = engine.AddBaseFontToDocument(9);
  ASSERT_NE(times, 0);
  EXPECT_EQ(engine.CurrentFontHandle(), times);
  EXPECT_EQ(engine.CurrentFontName(), u"Times-Bold");
  EXPECT_EQ(engine.CurrentFontKind(), 2);  // a standard font
  EXPECT_EQ(engine.GetFontSize(), 12);
  EXPECT_EQ(engine.SetFontSize(20), 1);
  EXPECT_EQ(engine.GetFontSize(), 20);
  const int32_t courier = engine.AddBaseFontToDocument(0);
  EXPECT_EQ(engine.CountFonts(), 2);
  EXPECT_EQ(engine.FontHandleAt(1), times);
  EXPECT_EQ(engine.FontHandleAt(2), courier);
  EXPECT_EQ(engine.FontHandleAt(3), 0);
  EXPECT_EQ(engine.FontHandleAt(0), 0);
  EXPECT_EQ(engine.MakeFontCurrent(times), 1);
  EXPECT_EQ(engine.CurrentFontName(), u"Times-Bold");
  EXPECT_EQ(engine.MakeFontCurrent(0), 0);
  EXPECT_EQ(engine.MakeFontCurrent(engine.DocumentHandleAt(1)), 0);  // not a font

  // A font of another document is not made current there.
  ASSERT_NE(engine.AddBlankDocument(), 0);
  EXPECT_EQ(engine.MakeFontCurrent(times), 0);
  // EnsureFont (through SetFontSize) gives a document without fonts Helvetica.
  EXPECT_EQ(engine.SetFontSize(9), 1);
  EXPECT_EQ(engine.CurrentFontName(), u"Helvetica");
  EXPECT_EQ(engine.GetFontSize(), 9);

  // Fonts of an opened file are collected once.
  ASSERT_TRUE(engine.OpenString(MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font "
                                         "<< /F1 4 0 R >> >> >>",
                                         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}),
                                u""));
  EXPECT_EQ(engine.CollectDocumentFonts(), 1);
  EXPECT_EQ(engine.CollectDocumentFonts(), 0);
  EXPECT_EQ(engine.CountFonts(), 1);
}

TEST(FacadeInfo, PackPermissions) {
  TOrvelPDF engine;
  const int32_t packed = engine.PackPermissions(1, 0, 1, 0, 0, 0, 0, 1);
  EXPECT_EQ(packed & 0xFF, 0x85);                 // bits 0, 2 and 7
  EXPECT_EQ(packed & ~0xFF00FF, 0);               // nothing outside the two bytes
  EXPECT_EQ(engine.PackPermissions(2, -1, 0, 0, 0, 0, 0, 0) & 0xFF, 0);  // only 1 sets a bit
  // The check byte differs for different switches, and EncryptDocument accepts exactly these.
  EXPECT_NE(engine.PackPermissions(0, 0, 0, 0, 0, 0, 0, 0) >> 16, engine.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1) >> 16);
}

TEST(FacadeInfo, EncryptionRefusals) {
  TOrvelPDF engine;
  const int32_t all = engine.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1);
  struct Case {
    int32_t strength, permissions, code;
  } cases[] = {
      {4, all, 101}, {-1, all, 101}, {0, all & 0xFF, 102}, {0, all ^ 0x10000, 102}, {3, all ^ 0x800000, 102},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.EncryptDocument(u"o", u"u", c.strength, c.permissions), 0);
    EXPECT_EQ(engine.LastErrorCode(), c.code) << c.strength << " " << c.permissions;
    EXPECT_EQ(engine.EncryptionKind(), 0);
  }
  ASSERT_EQ(engine.EncryptDocument(u"o", u"u", 1, all), 1);
  EXPECT_EQ(engine.LastErrorCode(), 0);
  EXPECT_EQ(engine.EncryptionKind(), 1);
  // Already encrypted wins over every other reason.
  EXPECT_EQ(engine.EncryptDocument(u"o", u"u", 9, 0), 0);
  EXPECT_EQ(engine.LastErrorCode(), 103);
}

TEST(FacadeInfo, SecurityFactsOfAPlainDocument) {
  TOrvelPDF engine;
  const int32_t expected[] = {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 2, 2, 0, 11, 11};
  for (int32_t query = 0; query < 16; ++query) EXPECT_EQ(engine.GetSecurityFact(query), expected[query]) << query;
  EXPECT_EQ(engine.GetSecurityFact(-1), 11);
  EXPECT_EQ(engine.EncryptRevision(), 0);
}

// Owner rights (query 12) come with the owner password, also when it is the user password too
// (as this program's Add Password makes them) or when the owner password is empty; the user
// password alone, or the empty one where the owner password is not empty, gives none.
TEST(FacadeInfo, OwnerRightsWithEitherPassword) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const struct {
    const char* user;
    const char* owner;
    const char* opened;
    int32_t rights;
  } cases[] = {
      {"same", "same", "same", 3}, {"u", "o", "o", 3}, {"u", "o", "u", 2}, {"", "o", "", 2}, {"", "", "", 3},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = (dir / ("both-" + std::to_string(n++) + ".pdf")).string();
    SCOPED_TRACE(std::string(c.user) + "/" + c.owner + " opened with '" + c.opened + "'");
    const auto made = orvtest::RunTool({"qpdf", "--empty", "--encrypt", c.user, c.owner, "256",
                                        "--allow-insecure", "--print=none", "--modify=none", "--", file});
    ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenFile(NativeToPath(file), std::u16string(c.opened, c.opened + std::strlen(c.opened))), 1);
    EXPECT_EQ(engine.GetSecurityFact(12), c.rights);
    EXPECT_EQ(engine.GetSecurityFact(3), 5);  // the restrictions stay what the file says
    EXPECT_EQ(engine.EncryptRevision(), 6);
  }
}

// qpdf's permission lines for the eight switches (revision 3 and later).
struct TPermissionLine {
  const char* text;
  int32_t switchIndex;
};
const TPermissionLine kPermissionLines[] = {
    {"print low resolution", 0},      {"extract for any purpose", 1}, {"modify other", 2},
    {"modify annotations", 3},        {"modify forms", 4},            {"extract for accessibility", 5},
    {"modify document assembly", 6},  {"print high resolution", 7},
};

TEST(FacadeInfo, EncryptAndDecryptAtEveryStrength) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  struct Case {
    int32_t strength;
    const char* revision;
    int32_t switches[8];
    const char* method;
    int32_t levelFact;  // GetSecurityFact(10)
  } cases[] = {
      {0, "R = 2", {1, 0, 1, 0, 1, 1, 1, 1}, "", 7},
      {1, "R = 3", {1, 1, 0, 1, 0, 1, 0, 1}, "", 8},
      {2, "R = 4", {0, 1, 1, 0, 1, 0, 1, 0}, "AESv2", 12},
      {3, "R = 6", {1, 0, 0, 1, 1, 0, 1, 1}, "AESv3", 13},
      {3, "R = 6", {1, 1, 1, 1, 1, 1, 1, 1}, "AESv3", 13},
      {1, "R = 3", {0, 0, 0, 0, 0, 0, 0, 0}, "", 8},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "enc" + std::to_string(n++);
    const std::string file = (dir / (name + ".pdf")).string();
    const std::string plain = (dir / (name + "-plain.pdf")).string();
    TOrvelPDF engine;
    engine.SetInfoField(2, u"Secret title");
    const int32_t* s = c.switches;
    const int32_t permissions = engine.PackPermissions(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    ASSERT_EQ(engine.EncryptDocument(u"owner\u00e9", u"user", c.strength, permissions), 1) << name;
    EXPECT_EQ(engine.GetSecurityFact(12), 3) << "encrypted here: owner rights";
    ASSERT_EQ(engine.WriteFile(NativeToPath(file)), 1) << name;

    // qpdf opens the file with either password, checks it and reports the same switches.
    for (const char* password : {"user", "owner\xc3\xa9"}) {
      const auto check = orvtest::RunTool({"qpdf", "--check", std::string("--password=") + password, file});
      EXPECT_EQ(check.exit_code, 0) << name << " " << password << "\n" << check.out << check.err;
    }
    const auto wrong = orvtest::RunTool({"qpdf", "--check", "--password=nobody", file});
    EXPECT_NE(wrong.exit_code, 0) << name;
    const auto shown = orvtest::RunTool({"qpdf", "--show-encryption", "--password=user", file});
    EXPECT_NE(shown.out.find(c.revision), std::string::npos) << name << "\n" << shown.out;
    if (*c.method)  // revisions 2 and 3 have no crypt filters to name
      EXPECT_NE(shown.out.find(std::string("file encryption method: ") + c.method), std::string::npos) << shown.out;
    for (const TPermissionLine& line : kPermissionLines) {
      // Revision 2 has four switches; qpdf derives the others from them.
      if (c.strength == 0 && line.switchIndex >= 4) continue;
      const std::string expected =
          std::string(line.text) + ": " + (s[line.switchIndex] ? "allowed" : "not allowed") + "\n";
      EXPECT_NE(shown.out.find(expected), std::string::npos) << name << " wants " << expected << shown.out;
    }

    // Our engine opens it again with the user password and reports the same facts.
    TOrvelPDF reader;
    ASSERT_EQ(reader.OpenFile(NativeToPath(file), u"user"), 1) << name;
    EXPECT_EQ(reader.EncryptionKind(), 1);
    EXPECT_EQ(reader.GetInfoField(2), u"Secret title");
    EXPECT_EQ(reader.GetSecurityFact(0), 1);
    EXPECT_EQ(reader.GetSecurityFact(1), 3);
    EXPECT_EQ(reader.GetSecurityFact(10), c.levelFact) << name;
    EXPECT_EQ(reader.GetSecurityFact(11), 3);
    EXPECT_EQ(reader.GetSecurityFact(12), 2);
    EXPECT_EQ(reader.EncryptRevision(), c.strength == 3 ? 6 : c.strength + 2) << name;  // R2, R3, R4, R6
    EXPECT_EQ(reader.GetSecurityFact(4), s[2] ? 6 : 5) << name;
    // Revision 2 has no form-filling switch: filling follows the annotations switch.
    EXPECT_EQ(reader.GetSecurityFact(7), (c.strength == 0 ? s[3] : s[4]) ? 6 : 5) << name;
    EXPECT_EQ(reader.GetSecurityFact(3), !s[0] ? 5 : (c.strength == 0 || s[7]) ? 4 : 10) << name;
    // The user password alone may not remove the encryption.
    EXPECT_EQ(reader.DecryptDocument(), 0);

    TOrvelPDF owner;
    ASSERT_EQ(owner.OpenFile(NativeToPath(file), u"owner\u00e9"), 1) << name;
    EXPECT_EQ(owner.GetSecurityFact(12), 3);
    ASSERT_EQ(owner.DecryptDocument(), 1) << name;
    EXPECT_EQ(owner.EncryptionKind(), 0);
    ASSERT_EQ(owner.WriteFile(NativeToPath(plain)), 1);
    const auto plainShown = orvtest::RunTool({"qpdf", "--show-encryption", plain});
    EXPECT_NE(plainShown.out.find("File is not encrypted"), std::string::npos) << plainShown.out;
    EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", plain}).exit_code, 0);
    TOrvelPDF again;
    ASSERT_EQ(again.OpenFile(NativeToPath(plain), u""), 1);
    EXPECT_EQ(again.GetInfoField(2), u"Secret title");
  }
}

// Revision 2 (40-bit RC4) has four switches and none for form filling, extraction for
// accessibility or assembly: those follow annotations (bit 6), copying (bit 5) and changing the
// document (bit 4), as qpdf reports them for files it encrypts.
TEST(FacadeInfo, Revision2SecurityFactsFollowTheFourSwitches) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  struct Case {
    bool print, modify, extract, annotate;
  } const cases[] = {
      {true, true, true, true},   {false, false, false, false}, {true, false, true, true},
      {false, true, false, true}, {true, true, false, false},   {false, false, true, false},
  };
  const auto yn = [](bool B) { return std::string(B ? "y" : "n"); };
  const auto allowed = [](bool B) { return B ? 6 : 5; };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = (dir / ("r2-" + std::to_string(n++) + ".pdf")).string();
    SCOPED_TRACE(file);
    const auto made = orvtest::RunTool({"qpdf", "--allow-weak-crypto", "--empty", "--encrypt", "u", "o", "40",
                                        "--print=" + yn(c.print), "--modify=" + yn(c.modify),
                                        "--extract=" + yn(c.extract), "--annotate=" + yn(c.annotate), "--", file});
    ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
    const std::string shown = orvtest::RunTool({"qpdf", "--show-encryption", "--password=u", file}).out;
    ASSERT_NE(shown.find("R = 2"), std::string::npos) << shown;
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenFile(NativeToPath(file), u"u"), 1);
    EXPECT_EQ(engine.GetSecurityFact(3), c.print ? 4 : 5);
    EXPECT_EQ(engine.GetSecurityFact(4), allowed(c.modify));
    EXPECT_EQ(engine.GetSecurityFact(5), allowed(c.extract));
    EXPECT_EQ(engine.GetSecurityFact(6), allowed(c.annotate));
    // Filling (and so signing), accessibility and assembly, each checked against qpdf's line.
    const struct {
      int32_t query;
      const char* line;
      bool expected;
    } derived[] = {{7, "modify forms", c.annotate}, {8, "extract for accessibility", c.extract},
                   {9, "modify document assembly", c.modify}};
    for (const auto& d : derived) {
      EXPECT_EQ(engine.GetSecurityFact(d.query), allowed(d.expected)) << d.line;
      const std::string line = std::string(d.line) + ": " + (d.expected ? "allowed" : "not allowed") + "\n";
      EXPECT_NE(shown.find(line), std::string::npos) << "qpdf: " << shown;
    }
    EXPECT_EQ(engine.GetSecurityFact(10), 7);
  }
}

// Passwords in every script, at every strength: what the facade writes opens in qpdf with the
// bytes the revision defines (PDFDocEncoding for revisions 2-4, SASLprep'd UTF-8 cut at 127 bytes
// for AES-256, which is revision 6; SASLprep leaves these texts as they are) and with no stand-in
// ('?' for each character Windows-1252 lacks); what revisions 2-4 cannot hold is refused with 105
// and changes nothing. AES-256 files open as typed in poppler and MuPDF too, and never with a
// stand-in: the '?' form, the Windows-1252 form or the first 32 bytes. The files qpdf makes with
// each password (revision 6, revision 5, and RC4 128 and AES-128, where qpdf stores the UTF-8
// bytes of what PDFDocEncoding lacks) open here as typed, whole and through the direct-access
// reader, and their protection is removed with the owner password.
TEST(FacadeInfo, PasswordsInEveryScript) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  ORV_REQUIRE_TOOL("mutool");
  orvtest::TempDir dir;
  std::u16string longText;
  while (longText.size() < 200) longText += u"P\u00e4ssw\u00f6rd-";
  longText.resize(200);
  const std::u16string passwords[] = {u"abc",
                                      u"Secret-42",
                                      u"\u00e9",
                                      u"\u65e5\u672c",
                                      u"\u4e2d\u56fd",
                                      u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
                                      u"\u041f\u0440\u0438\u0432\u0435\u0442",
                                      longText,
                                      u""};
  // PDFDocEncoding bytes of these texts: their Latin-1 bytes, when they have them.
  const auto docBytes = [](const std::u16string& Text) -> std::optional<std::string> {
    std::string out;
    for (char16_t c : Text) {
      if (c > 0xFF) return std::nullopt;
      out += static_cast<char>(c);
    }
    return out;
  };
  // The Windows-1252 form: the Latin-1 bytes, '?' for each character beyond.
  const auto standIn = [](const std::u16string& Text) {
    std::string out;
    for (char16_t c : Text) out += c > 0xFF ? '?' : static_cast<char>(c);
    return out;
  };
  const auto opensInQpdf = [](const std::string& File, const std::string& Bytes) {
    return orvtest::RunTool({"qpdf", "--check", "--password-mode=bytes", "--password=" + Bytes, File}).exit_code == 0;
  };
  // poppler's tools take a password of at most 32 bytes: a longer one is asked of MuPDF only.
  const auto opensInPoppler = [](const std::string& File, const std::string& Bytes) {
    return orvtest::RunTool({"pdfinfo", "-upw", Bytes, File}).exit_code == 0;
  };
  const auto popplerTakes = [](const std::string& Bytes) { return Bytes.size() <= 32; };
  const auto opensInMuPDF = [](const std::string& File, const std::string& Bytes) {
    return orvtest::RunTool({"mutool", "draw", "-p", Bytes, "-o", "/dev/null", File}).exit_code == 0;
  };
  const char* const revisions[] = {"R = 2", "R = 3", "R = 4", "R = 6"};
  int n = 0;
  for (const std::u16string& password : passwords) {
    const std::string typed = WideToUTF8(password);
    for (int32_t strength = 0; strength <= 3; ++strength) {
      const std::string file = (dir / ("pw" + std::to_string(n++) + ".pdf")).string();
      SCOPED_TRACE(typed.substr(0, 24) + " strength " + std::to_string(strength));
      const std::optional<std::string> bytes =
          strength == 3 ? std::optional<std::string>(typed.substr(0, 127)) : docBytes(password);
      TOrvelPDF engine;
      engine.SetInfoField(2, u"Secret title");
      const int32_t all = engine.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1);
      if (!bytes) {
        EXPECT_EQ(engine.EncryptDocument(password, password, strength, all), 0);
        EXPECT_EQ(engine.LastErrorCode(), errPasswordNotHeld);
        EXPECT_EQ(engine.EncryptionKind(), 0);
        EXPECT_EQ(engine.GetInfoField(0), u"1.4") << "the version is not raised either";
        ASSERT_EQ(engine.WriteFile(NativeToPath(file)), 1);
        const auto shown = orvtest::RunTool({"qpdf", "--show-encryption", file});
        EXPECT_NE(shown.out.find("File is not encrypted"), std::string::npos) << shown.out;
        continue;
      }
      ASSERT_EQ(engine.EncryptDocument(password, password, strength, all), 1);
      ASSERT_EQ(engine.WriteFile(NativeToPath(file)), 1);
      const auto shown = orvtest::RunTool({"qpdf", "--show-encryption", "--password-mode=bytes", "--password=" + *bytes, file});
      EXPECT_NE(shown.out.find(revisions[strength]), std::string::npos) << shown.out << shown.err;
      EXPECT_TRUE(opensInQpdf(file, *bytes));
      // The stand-ins of a password in another script open nothing. (qpdf takes the Latin-1
      // bytes of a Latin password at AES-256 too, as it takes its UTF-8 bytes.)
      if (!docBytes(password)) EXPECT_FALSE(opensInQpdf(file, standIn(password)));
      if (strength == 3) {
        // Typed, as the other readers take it.
        EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", "--password=" + typed, file}).exit_code, 0);
        if (popplerTakes(typed)) EXPECT_TRUE(opensInPoppler(file, typed));
        EXPECT_TRUE(opensInMuPDF(file, typed));
        // No stand-in: the Windows-1252 form (with '?'), and the password cut where revisions
        // 2-4 cut it (revision 6 cuts at 127 bytes).
        std::vector<std::string> standIns;
        if (standIn(password) != typed) standIns.push_back(standIn(password));
        if (typed.size() > 32) standIns.push_back(typed.substr(0, 32));
        for (const std::string& wrong : standIns) {
          if (popplerTakes(wrong)) EXPECT_FALSE(opensInPoppler(file, wrong)) << wrong;
          EXPECT_FALSE(opensInMuPDF(file, wrong)) << wrong;
        }
      }
      TOrvelPDF reader;
      ASSERT_EQ(reader.OpenFile(NativeToPath(file), password), 1);
      EXPECT_EQ(reader.GetInfoField(2), u"Secret title");
    }
  }

  // qpdf's files, passwords given as text.
  const std::string plain = (dir / "plain.pdf").string();
  {
    TOrvelPDF engine;
    engine.SetInfoField(2, u"Secret title");
    ASSERT_EQ(engine.WriteFile(NativeToPath(plain)), 1);
  }
  const struct {
    const char* name;
    std::vector<std::string> args;
    int32_t revision;
  } qpdfWays[] = {
      {"AES-256", {"256"}, 6},
      {"AES-256 revision 5", {"256", "--force-R5"}, 5},
      {"RC4 128", {"128", "--use-aes=n"}, 3},
      {"AES-128", {"128", "--use-aes=y"}, 4},
  };
  for (const auto& way : qpdfWays) {
    for (const std::u16string& password : passwords) {
      const std::string typed = WideToUTF8(password);
      // qpdf 11.3 cannot open its own file made with a password of more than 127 UTF-8 bytes.
      if (way.revision >= 5 && typed.size() > 127) continue;
      SCOPED_TRACE(typed.substr(0, 24) + " made by qpdf, " + way.name);
      const std::string file = (dir / ("qpdf" + std::to_string(n++) + ".pdf")).string();
      std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", plain, "--encrypt", typed, "owner " + typed};
      argv.insert(argv.end(), way.args.begin(), way.args.end());
      argv.insert(argv.end(), {"--", file});
      const auto made = orvtest::RunTool(argv);
      ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
      TOrvelPDF reader;
      ASSERT_EQ(reader.OpenFile(NativeToPath(file), password), 1);
      EXPECT_EQ(reader.EncryptRevision(), way.revision);
      EXPECT_EQ(reader.GetInfoField(2), u"Secret title");
      EXPECT_EQ(reader.GetSecurityFact(11), 3) << "opened as user";
      reader.ReadPageTextFromFile(NativeToPath(file), password, 1, 0);
      EXPECT_EQ(reader.LastErrorCode(), 0) << "the direct-access reader opens it too";
      if (!password.empty()) {
        TOrvelPDF wrong;
        EXPECT_EQ(wrong.OpenFile(NativeToPath(file), u"\u65e5\u672c\u672c"), 0);
      }
      TOrvelPDF owner;
      ASSERT_EQ(owner.OpenFile(NativeToPath(file), u"owner " + password), 1);
      EXPECT_EQ(owner.GetSecurityFact(12), 3) << "owner rights";
      EXPECT_EQ(owner.DecryptDocument(), 1);
    }
  }
}

// What a typed password opens, and with which rights, is judged by the bytes that matched, and the
// permissions in force are the stricter of /P and its encrypted copy /Perms. Each row's file is
// made by qpdf from exact password bytes, and qpdf's and poppler's answers on the same file stand
// beside ours:
// - a lone soft hyphen prepares to nothing (SASLprep): on a file whose owner password is empty it
//   is the empty password, which opens as user and never with owner rights (the other readers,
//   which do not prepare passwords, refuse it; the empty password itself gives them owner rights);
// - "??", the Windows-1252 stand-ins of two characters that code page lacks, is not a form of
//   those characters: typed, they open nothing;
// - an edited /P that differs from /Perms: qpdf warns of it, poppler follows /P; here the stricter
//   of the two holds (copying refused, a change the Security page tells of).
TEST(FacadeInfo, PasswordsJudgedByTheBytesThatMatched) {
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("pdfinfo");
  orvtest::TempDir dir;
  const std::string plain = (dir / "plain.pdf").string();
  {
    TOrvelPDF engine;
    engine.SetInfoField(2, u"Secret title");
    ASSERT_EQ(engine.WriteFile(NativeToPath(plain)), 1);
  }
  // qpdf's file of user and owner password bytes; Edit (when given) replaces the file's "/P n" by
  // another text of the same length (the offsets stay right).
  const auto make = [&](const std::string& Name, const std::string& User, const std::string& Owner,
                        std::vector<std::string> Args, const std::string& Edit = {}) {
    const std::string file = (dir / Name).string();
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--password-mode=bytes", plain, "--encrypt", User, Owner};
    argv.insert(argv.end(), Args.begin(), Args.end());
    argv.insert(argv.end(), {"--", file});
    const auto made = orvtest::RunTool(argv);
    EXPECT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
    if (!Edit.empty()) {
      std::string bytes = orvtest::ReadFileBytes(file);
      const size_t at = bytes.find("/P -");
      const size_t end = bytes.find_first_not_of("-0123456789", at + 3);
      EXPECT_NE(at, std::string::npos);
      EXPECT_LE(Edit.size(), end - at);
      bytes.replace(at, end - at, Edit + std::string(end - at - Edit.size(), ' '));
      orvtest::WriteFileBytes(file, bytes);
    }
    return file;
  };
  const std::string emptyOwner = make("empty-owner.pdf", "secret", "", {"256", "--allow-insecure"});
  const std::string standIns256 = make("stand-ins-256.pdf", "??", "owner", {"256"});
  const std::string standIns128 = make("stand-ins-128.pdf", "??", "owner", {"128", "--use-aes=n"});
  const std::string standInsAes = make("stand-ins-aes.pdf", "??", "owner", {"128", "--use-aes=y"});
  // /Perms refuses copying, /P (edited) allows everything; and the reverse: /Perms allows
  // copying, /P (edited) refuses it.
  const std::string permsStricter = make("perms-stricter.pdf", "secret", "owner", {"256", "--extract=n"}, "/P -4");
  const std::string pStricter = make("p-stricter.pdf", "secret", "owner", {"256", "--annotate=n"}, "/P -52");

  enum TAnswer { Refused, User, Owner };
  struct Case {
    const char* name;
    const std::string& file;
    std::u16string typed;
    TAnswer ours, qpdf, poppler;
    int32_t copying;        // our security fact 5 (6 allowed, 5 not) when opened, owner or not
    int32_t disagree;       // PermissionsDisagree
    bool qpdfWarnsOfPerms;  // qpdf's warning that /Perms does not match
    bool popplerCopies;     // poppler's "copy:yes"
  };
  const Case cases[] = {
      {"soft hyphen, empty owner", emptyOwner, u"\u00ad", User, Refused, Refused, 6, 0, false, true},
      {"empty, empty owner", emptyOwner, u"", User, Owner, Owner, 6, 0, false, true},
      {"user, empty owner", emptyOwner, u"secret", User, User, User, 6, 0, false, true},
      {"two CJK characters, \"??\" at 256 bits", standIns256, u"\u65e5\u672c", Refused, Refused, Refused, 0, 0, false, false},
      {"\"??\" itself at 256 bits", standIns256, u"??", User, User, User, 6, 0, false, true},
      {"two CJK characters, \"??\" RC4 128", standIns128, u"\u65e5\u672c", Refused, Refused, Refused, 0, 0, false, false},
      {"two CJK characters, \"??\" AES-128", standInsAes, u"\u65e5\u672c", Refused, Refused, Refused, 0, 0, false, false},
      {"Greek letters, \"??\" AES-128", standInsAes, u"\u03b1\u03b2", Refused, Refused, Refused, 0, 0, false, false},
      {"/Perms stricter than /P", permsStricter, u"secret", User, User, User, 5, 1, true, true},
      {"/P stricter than /Perms", pStricter, u"secret", User, User, User, 5, 1, true, false},
      {"owner of a mismatched file", permsStricter, u"owner", Owner, Owner, Owner, 5, 1, true, true},
  };
  for (const Case& c : cases) {
    const std::string typed = WideToUTF8(c.typed);
    SCOPED_TRACE(c.name);
    // qpdf (the password as typed, in its usual mode).
    const auto shown = orvtest::RunTool({"qpdf", "--password=" + typed, "--show-encryption", c.file});
    const TAnswer qpdf = shown.out.find("Supplied password is owner password") != std::string::npos ? Owner
                         : shown.out.find("Supplied password is user password") != std::string::npos ? User
                                                                                                       : Refused;
    EXPECT_EQ(qpdf, c.qpdf) << shown.out << shown.err;
    EXPECT_EQ(shown.err.find("/Perms field in encryption dictionary doesn't match") != std::string::npos,
              c.qpdfWarnsOfPerms) << shown.err;
    // poppler: as owner first, then as user.
    const auto popplerOwner = orvtest::RunTool({"pdfinfo", "-opw", typed, c.file});
    const auto popplerUser = orvtest::RunTool({"pdfinfo", "-upw", typed, c.file});
    const TAnswer poppler = popplerOwner.exit_code == 0 ? Owner : popplerUser.exit_code == 0 ? User : Refused;
    EXPECT_EQ(poppler, c.poppler);
    if (poppler != Refused) {
      const std::string& info = poppler == Owner ? popplerOwner.out : popplerUser.out;
      EXPECT_EQ(info.find("copy:yes") != std::string::npos, c.popplerCopies) << info;
    }
    // Ours, through the facade.
    TOrvelPDF engine;
    const int32_t opened = engine.OpenFile(NativeToPath(c.file), c.typed);
    const TAnswer ours = opened != 1 ? Refused : engine.GetSecurityFact(12) == 3 ? Owner : User;
    EXPECT_EQ(ours, c.ours);
    // Owner rights only where another reader gives them too.
    if (ours == Owner) {
      EXPECT_TRUE(qpdf == Owner || poppler == Owner);
    }
    if (ours == Refused) continue;
    EXPECT_EQ(engine.GetInfoField(2), u"Secret title");
    EXPECT_EQ(engine.GetSecurityFact(5), c.copying);
    EXPECT_EQ(engine.PermissionsDisagree(), c.disagree);
    EXPECT_EQ(engine.DecryptDocument(), ours == Owner ? 1 : 0);
  }
}

// Encrypting keeps a later version; AES raises an earlier one.
TEST(FacadeInfo, EncryptionVersion) {
  struct Case {
    std::u16string version;
    int32_t strength;
    std::u16string after;
  } cases[] = {{u"1.4", 2, u"1.6"}, {u"1.4", 3, u"1.7"}, {u"1.7", 2, u"1.7"}, {u"1.3", 1, u"1.3"}};
  for (const Case& c : cases) {
    TOrvelPDF engine;
    ASSERT_EQ(engine.SetInfoField(0, c.version), 1);
    ASSERT_EQ(engine.EncryptDocument(u"o", u"", c.strength, engine.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
    EXPECT_EQ(engine.GetInfoField(0), c.after);
  }
}

}  // namespace

namespace {

TEST(FacadeInfo, OpenAction) {
  TOrvelPDF engine;
  ASSERT_TRUE(engine.OpenString(DestinationFile(), u""));
  struct Case {
    int32_t page, zoom, type;
    double left, top, right, bottom;
    int32_t result;
    double values[5];  // DestinationValue 1..5 afterwards (when set)
  } cases[] = {
      {2, 150, 1, 10, 700, 0, 0, 1, {10, 700, 0, 0, 150}},
      {3, 0, 5, 10, 40, 30, 20, 1, {10, 40, 20, 30, 0}},
      {1, 6400, 3, 0, 500, 0, 0, 1, {0, 500, 0, 0, 0}},
      {1, 6401, 1, 0, 0, 0, 0, 0, {}},
      {1, -1, 1, 0, 0, 0, 0, 0, {}},
      {1, 100, 0, 0, 0, 0, 0, 0, {}},
      {1, 100, 9, 0, 0, 0, 0, 0, {}},
      {4, 100, 2, 0, 0, 0, 0, 0, {}},  // no such page
  };
  int32_t lastPage = 3, lastKind = 1;  // the file's own open action
  for (const Case& c : cases) {
    EXPECT_EQ(engine.SetOpenAction(c.page, c.zoom, c.type, c.left, c.top, c.right, c.bottom), c.result)
        << c.page << " " << c.zoom << " " << c.type;
    const int32_t handle = engine.OpenActionDestinationHandle();
    ASSERT_NE(handle, 0);
    if (c.result) {
      lastPage = c.page;
      lastKind = c.type;
      for (int32_t which = 1; which <= 5; ++which)
        EXPECT_DOUBLE_EQ(engine.DestinationValue(handle, which), c.values[which - 1]) << c.type << " " << which;
    }
    EXPECT_EQ(engine.DestinationPage(handle), lastPage);
    EXPECT_EQ(engine.DestinationKind(handle), lastKind);
  }
  // Saved and opened again, the action is there.
  ASSERT_TRUE(engine.OpenString(engine.WriteString(), u""));
  EXPECT_EQ(engine.DestinationPage(engine.OpenActionDestinationHandle()), 1);
  EXPECT_EQ(engine.DestinationKind(engine.OpenActionDestinationHandle()), 3);
}

TEST(FacadeInfo, OutlineItems) {
  TOrvelPDF engine;
  EXPECT_EQ(engine.CountOutlineItems(), 0);
  EXPECT_EQ(engine.OutlineItemHandleAt(1), 0);
  ASSERT_TRUE(engine.OpenString(MakePdf({
                                    "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Dests << /Intro [4 0 R /Fit] >> >>",
                                    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                    "<< /Type /Outlines /First 6 0 R /Last 8 0 R /Count 3 >>",
                                    "<< /Title (First) /Parent 5 0 R /Next 8 0 R /First 7 0 R /Last 7 0 R /Count 1 "
                                    "/Dest [4 0 R /XYZ 0 0 0] >>",
                                    "<< /Title <FEFF00C90074006500200031> /Parent 6 0 R /A << /S /GoTo /D (Intro) >> >>",
                                    "<< /Title (No target) /Parent 5 0 R /Prev 6 0 R /Next 6 0 R >>",
                                }),
                                u""));
  ASSERT_EQ(engine.CountOutlineItems(), 3);
  struct Case {
    int32_t n;
    std::u16string title;
    int32_t page;
  } cases[] = {{1, u"First", 2}, {2, u"\u00c9te 1", 2}, {3, u"No target", 0}};
  for (const Case& c : cases) {
    const int32_t handle = engine.OutlineItemHandleAt(c.n);
    ASSERT_NE(handle, 0) << c.n;
    EXPECT_EQ(engine.OutlineItemTitle(handle), c.title) << c.n;
    EXPECT_EQ(engine.OutlineItemPage(handle), c.page) << c.n;
  }
  EXPECT_EQ(engine.OutlineItemHandleAt(4), 0);
  EXPECT_EQ(engine.OutlineItemHandleAt(0), 0);
  EXPECT_EQ(engine.OutlineItemTitle(0), u"");
  EXPECT_EQ(engine.OutlineItemTitle(engine.DocumentHandleAt(1)), u"");  // not an item reference
  EXPECT_EQ(engine.OutlineItemPage(0), 0);
}

}  // namespace
