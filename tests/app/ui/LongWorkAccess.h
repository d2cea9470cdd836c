#pragma once
// What the tests of the long commands share: the progress area of the window, page files checked
// whole, a PDF to Image conversion started without waiting for it, and what closing the window
// cost its thread.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/ui/FormMain.h"
#include "platform/ReplaceFileStream.h"
#include "support/TestSupport.h"
#include "tests/app/ui/AppWindowHarness.h"
#include "tests/app/ui/TimerWatch.h"
#include "tests/app/ui/WindowAccess.h"

namespace apptest {

inline QString QP(const std::filesystem::path& P) { return QString::fromStdString(P.string()); }

// The widgets of the progress area (of its first row).
struct TProgressArea {
  QWidget* Area;
  const TFormMain& W;
  explicit TProgressArea(const TFormMain& Window) : Area(Find<QWidget>(Window, "JobProgressArea")), W(Window) {}
  QProgressBar* Bar() const { return Find<QProgressBar>(W, "JobProgressBar"); }
  QLabel* Text() const { return Find<QLabel>(W, "JobProgressText"); }
  QPushButton* Cancel() const { return Find<QPushButton>(W, "JobCancel"); }
  bool Shown() const { return Area && Area->isVisible() && Bar() && Bar()->isVisible(); }
  int Value() const { return Bar() ? Bar()->value() : -1; }
};

// Whether a file is a complete PNG file: it ends with the IEND chunk, and pngcheck (when there)
// finds every chunk sound.
inline bool WholePng(const std::filesystem::path& File) {
  const std::string bytes = orvtest::ReadFileBytes(File);
  static const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  if (bytes.size() < 8 + iend.size() || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(bytes.size() - iend.size(), iend.size(), iend) != 0)
    return false;
  return !orvtest::HaveTool("pngcheck") || orvtest::RunTool({"pngcheck", "-q", File.string()}).exit_code == 0;
}

// The names in Folder; every one must be page<n>output.png of a whole PNG file, n running from 1
// without gaps (the pages are written in order). Their count.
inline int CheckWholePageFiles(const std::filesystem::path& Folder) {
  std::set<int> pages;
  if (!std::filesystem::exists(Folder)) return 0;
  static const QRegularExpression name(QStringLiteral("^page(\\d+)output\\.png$"));
  for (const auto& e : std::filesystem::directory_iterator(Folder)) {
    const auto m = name.match(QString::fromStdString(e.path().filename().string()));
    EXPECT_TRUE(m.hasMatch()) << "a file that is no page file: " << e.path();
    if (!m.hasMatch()) continue;
    EXPECT_TRUE(WholePng(e.path())) << e.path();
    pages.insert(m.captured(1).toInt());
  }
  if (!pages.empty()) {
    EXPECT_EQ(*pages.begin(), 1);
    EXPECT_EQ(*pages.rbegin(), int(pages.size()));
  }
  return int(pages.size());
}

// Starts PDF to Image (PNG at the resolution shown) into Out without waiting for it.
inline void StartPngConversion(TWindowHarness& H, const std::filesystem::path& Out) {
  Find<QComboBox>(*H.Window, "dxBarComboFormat")->setCurrentIndex(5);  // PNG
  H.Fakes.Dialogs->FolderAnswers.push_back(QP(Out));
  Find<QAction>(*H.Window, "dxBarLargeButtonPDFtoImage")->trigger();
}

// Closes the window as the user does and lets it go; what that cost the window's thread.
struct TCloseCost {
  int64_t OwnMs = 0;   // time taken, less the time other programs had the thread's processor
  double CpuMs = 0;    // processor time of the window's thread
  int64_t Flushes = 0; // waits for the disk begun meanwhile (a flush of the whole file system)
};
inline TCloseCost CloseWindow(TWindowHarness& H) {
  TCloseCost cost;
  const double cpu = ThreadCpuMs();
  const int64_t flushes = plat::DeviceFlushCount();
  const TOwnTime took;
  H.Window->close();
  H.Window.reset();
  cost.OwnMs = took.Ms();
  cost.CpuMs = ThreadCpuMs() - cpu;
  cost.Flushes = plat::DeviceFlushCount() - flushes;
  std::cout << "the close took " << cost.OwnMs << " ms of the window's own time (" << took.ClockMs()
            << " ms by the clock), " << cost.CpuMs << " ms of its processor time, " << cost.Flushes
            << " flushes of the disk\n";
  return cost;
}

}  // namespace apptest
