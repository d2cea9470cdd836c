// The OCR text (MemoDoc) asks for Tahoma where that family is installed, else for the family
// fontconfig matches for it; Qt then draws with that very family. "Installed" is shown with a
// font of the pinned set renamed to Tahoma and registered with the program.
#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>

#include <cstdint>
#include <string>

#include "support/PinnedFonts.h"
#include "tests/app/ui/WindowFixture.h"
#include "tests/app/ui/WindowAccess.h"

namespace orvtest {
namespace {

uint32_t Get32(const std::string& B, size_t At) {
  return uint32_t(uint8_t(B[At])) << 24 | uint32_t(uint8_t(B[At + 1])) << 16 | uint32_t(uint8_t(B[At + 2])) << 8 |
         uint8_t(B[At + 3]);
}
void Put16(std::string& B, uint16_t V) {
  B += char(V >> 8);
  B += char(V & 0xFF);
}
void Set32(std::string& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + size_t(i)] = char(V >> (24 - 8 * i));
}

// Font (a TrueType file) with its 'name' table replaced by one naming the family Family (Windows
// records: family, style "Regular", full name, PostScript name); empty when it has no such table.
std::string RenamedFont(std::string Font, const std::string& Family) {
  if (Font.size() < 12) return {};
  const uint32_t tables = uint32_t(uint8_t(Font[4])) << 8 | uint8_t(Font[5]);
  size_t entry = 0;
  for (uint32_t i = 0; i < tables; ++i)
    if (Font.compare(12 + 16 * i, 4, "name") == 0) entry = 12 + 16 * i;
  if (entry == 0) return {};
  const std::pair<uint16_t, std::string> names[] = {{1, Family}, {2, "Regular"}, {4, Family}, {6, Family}};
  std::string strings, table;
  Put16(table, 0);
  Put16(table, uint16_t(std::size(names)));
  Put16(table, uint16_t(6 + 12 * std::size(names)));
  for (const auto& [id, text] : names) {
    std::string utf16;
    for (char c : text) Put16(utf16, uint8_t(c));
    for (uint16_t v : {uint16_t(3), uint16_t(1), uint16_t(0x409), id, uint16_t(utf16.size()), uint16_t(strings.size())})
      Put16(table, v);
    strings += utf16;
  }
  table += strings;
  while (Font.size() % 4) Font += '\0';
  Set32(Font, entry + 8, uint32_t(Font.size()));
  Set32(Font, entry + 12, uint32_t(table.size()));
  return Font + table;
}

class FormMainMemoFont : public WindowTest {};

TEST_F(FormMainMemoFont, TahomaWhereInstalledElseFontconfigsMatch) {
  ORV_REQUIRE_TOOL("fc-match");
  const auto matched = RunTool({"fc-match", "-f", "%{family[0]}", "Tahoma"});
  ASSERT_EQ(matched.exit_code, 0);
  ASSERT_FALSE(QFontDatabase::hasFamily("Tahoma")) << "the pinned fonts hold no Tahoma";
  const std::string font = RenamedFont(ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), "Tahoma");
  ASSERT_FALSE(font.empty());

  struct Row {
    bool Installed;
    QString Family;
  } const rows[] = {{false, QString::fromStdString(matched.out)}, {true, "Tahoma"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Installed);
    int registered = -1;
    if (r.Installed) {
      registered = QFontDatabase::addApplicationFontFromData(QByteArray(font.data(), qsizetype(font.size())));
      ASSERT_GE(registered, 0);
      ASSERT_TRUE(QFontDatabase::hasFamily("Tahoma"));
    }
    form_.reset();
    TFormMain& w = Form();
    // The family asked for, and the one drawn with.
    EXPECT_EQ(apptest::Find<QPlainTextEdit>(w, "MemoDoc")->font().family(), r.Family);
    EXPECT_EQ(QFontInfo(apptest::Find<QPlainTextEdit>(w, "MemoDoc")->font()).family(), r.Family);
    form_.reset();
    if (registered >= 0) QFontDatabase::removeApplicationFont(registered);
  }
}

}  // namespace
}  // namespace orvtest
