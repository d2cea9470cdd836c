// The page content writer: content text, queued font operators, the state defaults and change
// events.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/PDFPainter.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFont.h"

namespace {

TEST(PDFPainter, ContentTextKeepsOneTrailingBlankAndEndsWithLineFeed) {
  struct TCase {
    std::string Set;
    std::string Expected;
  };
  const TCase cases[] = {
      {"BT ET", "BT ET \n"},    // a blank is added, then the line feed
      {"BT ET ", "BT ET \n"},   // an existing blank is not doubled
      {"", " \n"},              // empty content still gets its blank
      {"q\n", "q\n \n"},        // a line feed is not a blank
      {"a b \n", "a b \n \n"},
  };
  TPDFPainter painter;
  for (const TCase& c : cases) {
    painter.SetContent(c.Set);
    EXPECT_EQ(painter.GetContent(), c.Expected) << c.Set;
  }
  // Write appends; GetContent does not add a second line feed.
  painter.SetContent("BT");
  painter.Write("ET\n");
  EXPECT_EQ(painter.GetContent(), "BT ET\n");
  painter.Write("Q", '\n');
  EXPECT_EQ(painter.GetContent(), "BT ET\nQ\n");
}

TEST(PDFPainter, SelectFontQueuesTheOperator) {
  struct TCase {
    double Size;
    int32_t Decimals;
    std::string Operator;
    double TextSize;
  };
  const TCase cases[] = {
      {12.5, 4, "/R 12.5 Tf", 12.5},
      {0, 4, "/R 1 Tf", 1},            // not above 0 becomes 1
      {-7, 4, "/R 1 Tf", 1},
      {1.0 / 3, 4, "/R 0.3333 Tf", 1.0 / 3},
      {10.126, 2, "/R 10.13 Tf", 10.126},
      {12, 0, "/R 12 Tf", 12},
  };
  for (const TCase& c : cases) {
    TPDFPainter painter;
    painter.Decimals = c.Decimals;
    painter.Emit.fill(false);
    painter.SetContent("BT ET");
    TPDFStructure pool;
    TPDFFont font(&pool, "R");
    painter.SelectFont(&font, c.Size);
    EXPECT_EQ(painter.PendingFontOperator, c.Operator) << c.Size;
    EXPECT_DOUBLE_EQ(painter.TextSize, c.TextSize);
    EXPECT_DOUBLE_EQ(painter.UnderlineThickness, c.TextSize * 6.25 / 100);
    EXPECT_EQ(painter.SelectedFont, &font);
    // Only the three font flags are raised; nothing is written yet.
    EXPECT_TRUE(painter.Emit[TPDFPainter::EmitFont] && painter.Emit[TPDFPainter::EmitFontSize] &&
                painter.Emit[TPDFPainter::EmitUnderline]);
    EXPECT_FALSE(painter.Emit[TPDFPainter::EmitFillColor]);
    EXPECT_EQ(painter.GetContent(), "BT ET \n");
  }
  // Without a font nothing changes.
  TPDFPainter painter;
  TPDFStructure pool;
  TPDFFont font(&pool, "F1");
  painter.SelectFont(&font, 9);
  painter.SelectFont(nullptr, 20);
  EXPECT_EQ(painter.PendingFontOperator, "/F1 9 Tf");
  EXPECT_DOUBLE_EQ(painter.TextSize, 9);
}

TEST(PDFPainter, ResetRestoresTheStateAndSendsOneEvent) {
  TPDFPainter painter;
  int events = 0;
  painter.OnChange = [&events](TPDFPainter&) { ++events; };
  TPDFStructure pool;
  TPDFFont font(&pool, "F");
  painter.SelectFont(&font, 20);
  painter.FillColor = "1 0 0 rg";
  painter.DashOperator = "[3] 0 d";
  painter.LineWidth = 4;
  painter.HorizontalScaling = 50;
  painter.Emit.fill(false);
  painter.SetContent("BT ET");
  painter.Suspended = true;
  EXPECT_EQ(events, 0);  // SetContent and SelectFont send nothing

  painter.Reset();
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(painter.Suspended);
  EXPECT_EQ(painter.SelectedFont, nullptr);
  EXPECT_DOUBLE_EQ(painter.TextSize, 0);
  EXPECT_EQ(painter.GetContent(), "\n");
  EXPECT_EQ(painter.FillColor, "0 0 0 rg");
  EXPECT_EQ(painter.FillColor2, "1 1 1 rg");
  EXPECT_EQ(painter.StrokeColor, "0 0 0 RG");
  EXPECT_EQ(painter.LineWidthOperator, "1 w");
  EXPECT_EQ(painter.DashOperator, "[] 0 d");
  EXPECT_EQ(painter.HorizontalScalingOperator, "100 Tz");
  EXPECT_EQ(painter.TextRiseOperator, "0 Ts");
  EXPECT_EQ(painter.SpacingOperator, "0 Tw 0 Tc");
  EXPECT_EQ(painter.FillColor3, "0.5 0.5 0.5 rg");
  EXPECT_EQ(painter.StrokeColor2, "0 0 0 RG");
  EXPECT_DOUBLE_EQ(painter.LineWidth, 1.0);
  EXPECT_DOUBLE_EQ(painter.MiterLimit, 10.0);
  EXPECT_DOUBLE_EQ(painter.HorizontalScaling, 100);
  for (bool flag : painter.Emit) EXPECT_TRUE(flag);

  // Writing notifies unless suspended.
  painter.Write("BT ET");
  EXPECT_EQ(events, 2);
  painter.Suspended = true;
  painter.Write("q Q");
  EXPECT_EQ(events, 2);
  EXPECT_EQ(painter.GetContent(), "BT ETq Q\n");
}

}  // namespace
