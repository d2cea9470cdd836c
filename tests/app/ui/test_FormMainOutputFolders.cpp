// A conversion that writes nothing leaves no folder of its making, whatever ends it: the engine's
// refusal of the page (said with its reason), the user's Cancel, or the window closing. A folder
// that was there before stays.
#include <QComboBox>
#include <QTest>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/core/JobProgress.h"
#include "app/ui/FormMain.h"
#include "app/ui/JobRunner.h"
#include "tests/app/ui/AppWindowHarness.h"
#include "tests/app/ui/LongWorkAccess.h"
#include "tests/app/ui/WindowAccess.h"
#include "tests/app/ui/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace apptest;

// The names in Folder.
std::vector<std::string> Names(const fs::path& Folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(Folder)) out.push_back(e.path().filename().string());
  return out;
}

// A page the engine refuses to draw: the refusal says why and the folder made for it goes; made
// before, it stays. A page over the largest side drawn in bands (2^20 pixels) as PNG and as JPEG, and
// a page over JPEG's 65,500 pixels a side as JPEG.
TEST(FormMainOutputFolders, ARefusedConversionLeavesNoFolder) {
  struct TCase {
    std::string Name;
    std::string MediaBox;
    int Format;
  };
  const std::vector<TCase> cases{{"wide", "/MediaBox [0 0 1100000 792]", 5},
                                 {"wide", "/MediaBox [0 0 1100000 792]", 1},
                                 {"widejpeg", "/MediaBox [0 0 70000 792]", 1}};
  for (const auto& c : cases) {
    for (const bool before : {false, true}) {
      SCOPED_TRACE(c.Name + " format " + std::to_string(c.Format) + (before ? ", folder there before" : ""));
      TWindowHarness h;
      const fs::path doc = h.Dir / (c.Name + ".pdf");
      orvtest::WriteFileBytes(doc, orvtest::WindowPdf({{c.MediaBox, "0 0 1 rg 100 100 200 200 re f"}}));
      h.Open();
      ASSERT_TRUE(h.Load(doc));
      const fs::path out = h.Dir / "out";
      const fs::path images = out / (c.Name + "_Extracted_Images");
      fs::create_directories(before ? images : out);
      h.ConvertByClicks(out, c.Format, "72");
      ASSERT_TRUE(WaitForJobs(*h.Window));
      ASSERT_EQ(h.Fakes.Dialogs->Messages.size(), 2u);
      EXPECT_EQ(h.Fakes.Dialogs->Messages[0].Text, QP(images) + "/");
      const auto& refused = h.Fakes.Dialogs->Messages[1];
      EXPECT_EQ(refused.Icon, TMsgDlgType::Error);
      EXPECT_TRUE(refused.Text.startsWith("The pages were not rendered successfully.\n\n")) << refused.Text.toStdString();
      if (before) {
        EXPECT_TRUE(fs::is_directory(images));
        EXPECT_TRUE(fs::is_empty(images));
      } else {
        EXPECT_TRUE(Names(out).empty()) << Names(out).front();
      }
    }
  }
}

// A one-page conversion stopped by Cancel, or by the window closing, while its page is drawn:
// no page file, and no folder.
TEST(FormMainOutputFolders, AStoppedConversionLeavesNoFolder) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing" : "Cancel");
    TWindowHarness h;
    const fs::path doc = h.Dir / "heavy.pdf";
    orvtest::WriteFileBytes(doc, orvtest::HeavyPagePdf());
    h.Open();
    ASSERT_TRUE(h.Load(doc));
    const fs::path out = h.Dir / "out";
    fs::create_directories(out);
    h.ConvertByClicks(out, 5, "600");
    TFormMain& w = *h.Window;
    const TProgressArea area(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.Shown() && area.Cancel()->isEnabled(); }, 60000));
    ASSERT_TRUE(w.Jobs().Busy(TJobScope::Convert));
    EXPECT_TRUE(fs::is_directory(out / "heavy_Extracted_Images"));  // made, nothing in it yet
    if (closing) {
      w.close();
      h.Window.reset();
    } else {
      QTest::mouseClick(area.Cancel(), Qt::LeftButton);
      ASSERT_TRUE(WaitForJobs(w));
    }
    EXPECT_EQ(h.TakeMessages(), QStringList{QP(out / "heavy_Extracted_Images") + "/"});
    EXPECT_TRUE(Names(out).empty()) << Names(out).front();
  }
}

}  // namespace
