// The rule of the owner's permissions as a table over the engine's fact codes: a document
// encrypted by the standard handler and opened without owner rights keeps the restrictions its
// codes say; owner rights, no encryption and another handler restrict nothing; signing follows
// form filling from revision 3 on and changing the document at revision 2.
#include <gtest/gtest.h>

#include <map>

#include "app/core/DocumentPermissions.h"
#include "app/core/PropertiesView.h"

namespace {

using P = TPermission;

// Codes of the engine: 1 standard security, 3 yes, 2 no, 4 fully allowed, 5 not allowed, 6 allowed,
// 10 low resolution, 9 unknown (another handler).
TDocumentPermissions Facts(std::map<int32_t, int32_t> Codes, int32_t Revision) {
  return TDocumentPermissions::FromFacts(
      [&Codes](int32_t Query) {
        const auto it = Codes.find(Query);
        return it != Codes.end() ? it->second : 6;
      },
      Revision);
}

TEST(DocumentPermissions, TheOwnersRule) {
  struct Case {
    const char* Name;
    TDocumentPermissions Permissions;
    bool Restricted;
    const char* Allowed;  // print, change, copy, sign: 'y' or 'n'
  } const kCases[] = {
      {"not encrypted", TDocumentPermissions(), false, "yyyy"},
      {"everything withheld", Facts({{0, 1}, {12, 2}, {3, 5}, {4, 5}, {5, 5}, {7, 5}}, 6), true, "nnnn"},
      {"everything withheld, owner rights", Facts({{0, 1}, {12, 3}, {3, 5}, {4, 5}, {5, 5}, {7, 5}}, 6), false,
       "yyyy"},
      {"low-resolution printing", Facts({{0, 1}, {12, 2}, {3, 10}, {4, 5}, {5, 6}, {7, 6}}, 4), true, "ynyy"},
      {"full printing", Facts({{0, 1}, {12, 2}, {3, 4}, {4, 6}, {5, 5}, {7, 5}}, 3), true, "yynn"},
      // Revision 3 and later: signing is form filling, whatever changing says.
      {"revision 3, filling withheld", Facts({{0, 1}, {12, 2}, {3, 5}, {4, 6}, {7, 5}}, 3), true, "nyyn"},
      {"revision 6, filling allowed", Facts({{0, 1}, {12, 2}, {3, 5}, {4, 5}, {7, 6}}, 6), true, "nnyy"},
      // Revision 2: signing is changing the document, whatever filling (annotations) says.
      {"revision 2, changing withheld", Facts({{0, 1}, {12, 2}, {3, 4}, {4, 5}, {7, 6}}, 2), true, "ynyn"},
      {"revision 2, changing allowed", Facts({{0, 1}, {12, 2}, {3, 4}, {4, 6}, {7, 5}}, 2), true, "yyyy"},
      // Another security handler (the document never opens): nothing to obey.
      {"another handler", Facts({{0, 9}, {3, 9}, {4, 9}, {5, 9}, {7, 9}, {12, 9}}, 0), false, "yyyy"},
  };
  const P kPermissions[] = {P::Print, P::Change, P::Copy, P::Sign};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Permissions.Restricted(), c.Restricted);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Permissions.Allows(kPermissions[i]), c.Allowed[i] == 'y') << i;
  }
}

// The Security page shows the codes the commands obey: its signing line follows the signing rule,
// each other line its own query.
TEST(DocumentPermissions, SecurityLinesShowTheCodesTheCommandsObey) {
  std::map<int32_t, int32_t> codes;
  for (int32_t q = 0; q < TDocumentPermissions::kQueries; ++q) codes[q] = 100 + q;  // every code its own
  const TDocumentPermissions r6 = Facts(codes, 6), r2 = Facts(codes, 2);
  using L = TSecurityLine;
  const std::pair<L, int32_t> kLines[] = {
      {L::Printing, 3},   {L::Changing, 4},   {L::Assembly, 9},  {L::Copying, 5}, {L::Accessibility, 8},
      {L::Extraction, 5}, {L::Commenting, 6}, {L::Filling, 7}, {L::EncryptionLevel, 10},
  };
  for (const auto& [line, query] : kLines) {
    EXPECT_EQ(SecurityLineCode(r6, line), 100 + query) << query;
    EXPECT_EQ(SecurityLineCode(r2, line), 100 + query) << query;
  }
  EXPECT_EQ(SecurityLineCode(r6, L::Signing), 107);
  EXPECT_EQ(SecurityLineCode(r2, L::Signing), 104);
  EXPECT_EQ(r6.Code(P::Print), SecurityLineCode(r6, L::Printing));
  EXPECT_EQ(r6.Fact(TDocumentPermissions::kQueries), 11);
  EXPECT_EQ(r6.Fact(-1), 11);
}

// Each refusal names its own permission and how the owner password lifts it.
TEST(DocumentPermissions, RefusalsNameThePermissionAndTheOwnerPassword) {
  const std::pair<P, const char*> kNames[] = {
      {P::Print, "allow printing."}, {P::Change, "allow changing the document."},
      {P::Copy, "allow copying its content."}, {P::Sign, "allow signing."}};
  for (const auto& [permission, name] : kNames) {
    const std::string text = PermissionRefusedMessage(permission);
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_NE(text.find("owner password"), std::string::npos) << text;
    EXPECT_NE(text.find("(Remove Open Password on the Tools tab)"), std::string::npos) << text;
  }
}

}  // namespace
