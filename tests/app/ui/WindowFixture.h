#pragma once
// What the main window's tests share: an executable folder with the program files, a private
// XDG data home, the fakes, and small PDF files.
#include <QApplication>
#include <QString>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/FormMain.h"
#include "tests/app/ui/WindowAccess.h"
#include "support/AppFakes.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

namespace orvtest {

// One page: its dictionary entries (besides /Type, /Parent, /Contents, /Resources) and content.
struct TWindowPage {
  std::string Dictionary = "/MediaBox [0 0 612 792]";
  std::string Content = "0 0 1 rg 50 600 200 100 re f";
};

inline std::string WindowPdf(const std::vector<TWindowPage>& Pages) {
  TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < Pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages.size()) + " >>");
  for (size_t i = 0; i < Pages.size(); ++i) {
    const int32_t n = int32_t(3 + 2 * i);
    b.Add(n, "<< /Type /Page /Parent 2 0 R " + Pages[i].Dictionary + " /Contents " + std::to_string(n + 1) +
                 " 0 R /Resources << >> >>");
    b.Add(n + 1, "<< /Length " + std::to_string(Pages[i].Content.size()) + " >>\nstream\n" + Pages[i].Content +
                     "\nendstream");
  }
  return b.WithTable("/Root 1 0 R");
}

// One page that takes a long time to draw at a high zoom or resolution (thousands of fills over
// it, each a moment of work): a drawing or a page image of it is under way for long enough to be
// cancelled or closed midway.
inline std::string HeavyPagePdf() {
  std::string content;
  for (int i = 0; i < 4000; ++i)
    content += "0." + std::to_string(i % 10) + " 0.5 0." + std::to_string((i / 10) % 10) + " rg 0 0 612 792 re f\n";
  return WindowPdf({{"/MediaBox [0 0 612 792]", content}});
}

// Three pages: 612 x 792, 612 x 792 turned by 90 degrees, 400 x 300.
inline std::string ThreePagePdf() {
  return WindowPdf({{"/MediaBox [0 0 612 792]", "1 0 0 rg 100 100 200 300 re f"},
                    {"/MediaBox [0 0 612 792] /Rotate 90", "0 1 0 rg 100 100 200 300 re f"},
                    {"/MediaBox [0 0 400 300]", "0 0 1 rg 10 10 100 100 re f"}});
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = QString::fromStdString((dir_ / "exe").string());
    std::filesystem::create_directories(dir_ / "exe");
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    MakeExeFolder(exe_, Settings());
  }
  void TearDown() override {
    form_.reset();
    unsetenv("XDG_DATA_HOME");
  }
  // The settings lines of the test's window.
  virtual std::vector<std::string> Settings() { return DefaultSettingsLines(); }

  TFormMain& Form() {
    if (!form_) {
      form_ = std::make_unique<TFormMain>(fakes_.Make(exe_));
      form_->resize(1000, 700);
    }
    return *form_;
  }
  // Shows the window and lets it settle.
  TFormMain& Shown() {
    TFormMain& w = Form();
    w.show();
    QApplication::processEvents();
    return w;
  }
  // Writes a PDF into the test folder; its path.
  QString WritePdf(const std::string& Name, const std::string& Bytes) {
    WriteFileBytes(dir_ / Name, Bytes);
    return QString::fromStdString((dir_ / Name).string());
  }
  // Opens File through the Load command, the open dialog answering File.
  void Load(const QString& File) {
    fakes_.Dialogs->OpenAnswers.push_back(File);
    apptest::TriggerAndWait(Form(), "dxBarLargeButtonLoad");
  }

  TempDir dir_;
  QString exe_;
  FakeEnvironment fakes_;
  std::unique_ptr<TFormMain> form_;
};

}  // namespace orvtest
