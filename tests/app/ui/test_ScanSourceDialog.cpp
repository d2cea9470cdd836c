// The scanner chooser against SANE's test backend listed in a dll.conf without the backend's own
// settings file, as a user who tries the program without a scanner has it: the backend then
// reports a resolution of a fraction of a dot per inch, which it does not offer.
#define ORV_SANE_TEST_BACKEND_WITHOUT_SETTINGS

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/JobRunner.h"
#include "app/ui/ScanSourceDialog.h"
#include "support/SaneTestBackend.h"
#include "support/TestSupport.h"

namespace {

TEST(ScanSourceDialog, StartsAtAResolutionTheDeviceOffersAndOffersItsRange) {
  ORV_REQUIRE_TOOL("scanimage");
  SaneScanner scanner;
  const ScanDeviceOptions o = scanner.DeviceOptions("test:0");
  EXPECT_EQ(o.ResolutionMin, 1);
  EXPECT_EQ(o.ResolutionMax, 1200);
  EXPECT_EQ(o.DefaultResolution, ScanDocumentResolution);

  TJobRunner jobs(nullptr, nullptr);
  ScanSourceDialog dialog(scanner, scanner.ListDevices(), jobs);
  // The device's choices are read by a job: the fields are filled when it ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.Busy(); }, 30000));
  auto* resolution = dialog.findChild<QComboBox*>("ComboScanResolution");
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(resolution->currentText(), "300");
  // The whole range: its ends are listed, and any value between them may be typed; a value the
  // device does not offer becomes the nearest it does.
  ASSERT_GT(resolution->count(), 2);
  EXPECT_EQ(resolution->itemText(0), "1");
  EXPECT_EQ(resolution->itemText(resolution->count() - 1), "1200");
  EXPECT_TRUE(resolution->isEditable());
  EXPECT_EQ(dialog.Request().Resolution, 300);
  resolution->setEditText("333");
  EXPECT_EQ(dialog.Request().Resolution, 333);
  resolution->setEditText("5000");
  EXPECT_EQ(dialog.Request().Resolution, 1200);

  // Scanning with the chooser's starting choices gives a page of that resolution (the test
  // device's page is 80 mm wide), not a few pixels blown up to the paper.
  resolution->setCurrentIndex(resolution->findText("300"));
  ScanRequest request = dialog.Request();
  request.Extra = {{"test-picture", "Grid"}};
  std::vector<PageBitmap> pages;
  const ScanOutcome outcome = scanner.Acquire(request, [&](PageBitmap p) { pages.push_back(std::move(p)); }, nullptr);
  ASSERT_EQ(outcome.Result, ScanOutcome::Done) << outcome.Message;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NEAR(pages[0].Width(), 80 / 25.4 * 300, 2);
  EXPECT_EQ(pages[0].Kind(), PageKind::Grey);
}

}  // namespace
