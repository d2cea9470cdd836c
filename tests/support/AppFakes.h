#pragma once
// Fakes of the program's outside services for the window tests: dialogs answered from script
// queues (and recording every message), a shell, a mailer, an OCR factory and a printer list that
// record what they were asked.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <deque>
#include <thread>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/AppEnvironment.h"
#include "app/core/Settings.h"
#include "engine/api/OrvelPDF.h"

class FakeDialogs : public IDialogs {
 public:
  // One shown message (MessageBox or MessageDlg).
  struct Message {
    QString Caption;
    QString Text;
    TMsgDlgType Icon;
    unsigned Buttons;
    bool Typed;  // MessageDlg (caption from its type)
  };
  // A file or folder dialog that was shown.
  struct FileDialog {
    QString Kind;  // "open", "open-many", "save", "folder"
    TFileDialogSpec Ask;
  };

  // Answers, taken in order; an empty queue answers "cancel" (messages: the first of Yes, OK).
  std::deque<TModalResult> MessageAnswers;
  std::deque<QString> OpenAnswers;
  std::deque<QStringList> OpenManyAnswers;
  std::deque<QString> SaveAnswers;
  std::deque<QString> FolderAnswers;
  // A print answer: nothing = cancel; else the choice's fields replace the proposed ones where
  // set (an empty printer keeps the proposed printer, From/To 0 keep the proposed pages).
  std::deque<std::optional<TPrintRangeChoice>> PrintAnswers;

  std::vector<Message> Messages;
  std::vector<FileDialog> FileDialogs;
  // What the print dialog was offered.
  struct PrintOffer {
    QStringList Printers;
    int PageCount;
    TPrintRangeChoice Proposed;
  };
  std::vector<PrintOffer> PrintOffers;

  TModalResult MessageBox(QWidget*, const QString& Caption, const QString& Text, TMsgDlgType Icon,
                          unsigned Buttons) override {
    Messages.push_back({Caption, Text, Icon, Buttons, false});
    Shoot(Messages.back());
    return Answer(Buttons);
  }
  TModalResult MessageDlg(QWidget*, const QString& Text, TMsgDlgType Type, unsigned Buttons) override {
    Messages.push_back({MsgDlgCaption(Type), Text, Type, Buttons, true});
    Shoot(Messages.back());
    return Answer(Buttons);
  }
  QString OpenFile(QWidget*, const TFileDialogSpec& Ask) override {
    FileDialogs.push_back({QStringLiteral("open"), Ask});
    return Take(OpenAnswers);
  }
  QStringList OpenFiles(QWidget*, const TFileDialogSpec& Ask) override {
    FileDialogs.push_back({QStringLiteral("open-many"), Ask});
    return Take(OpenManyAnswers);
  }
  QString SaveFile(QWidget*, const TFileDialogSpec& Ask) override {
    FileDialogs.push_back({QStringLiteral("save"), Ask});
    return Take(SaveAnswers);
  }
  QString BrowseForFolder(QWidget*, const QString& Title) override {
    TFileDialogSpec ask;
    ask.Title = Title;
    FileDialogs.push_back({QStringLiteral("folder"), ask});
    return Take(FolderAnswers);
  }
  bool PrintRange(QWidget*, const QStringList& Printers, int PageCount, TPrintRangeChoice& Choice) override {
    PrintOffers.push_back({Printers, PageCount, Choice});
    if (PrintAnswers.empty()) return false;
    std::optional<TPrintRangeChoice> a = PrintAnswers.front();
    PrintAnswers.pop_front();
    if (!a) return false;
    if (!a->Printer.isEmpty()) Choice.Printer = a->Printer;
    if (a->From) Choice.From = a->From;
    if (a->To) Choice.To = a->To;
    return true;
  }

  // The texts of the messages shown so far.
  QStringList MessageTexts() const {
    QStringList out;
    for (const Message& m : Messages) out << m.Text;
    return out;
  }

 private:
  // With ORV_SHOTS set, each message is drawn as the program's message box shows it, into
  // <ORV_SHOTS>/message-<n>.png, to be looked at.
  static void Shoot(const Message& M) {
    const char* shots = std::getenv("ORV_SHOTS");
    if (!shots) return;
    static int n = 0;
    QMessageBox box;
    box.setWindowTitle(M.Caption);
    box.setText(M.Text);
    box.setIcon(M.Icon == TMsgDlgType::Warning   ? QMessageBox::Warning
                : M.Icon == TMsgDlgType::Error   ? QMessageBox::Critical
                : M.Icon == TMsgDlgType::Confirmation ? QMessageBox::Question
                                                      : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.show();  // laid out (the text wrapped) as the program shows it
    box.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/message-%1.png").arg(++n));
  }
  template <class T>
  static T Take(std::deque<T>& Queue) {
    if (Queue.empty()) return T();
    T v = std::move(Queue.front());
    Queue.pop_front();
    return v;
  }
  TModalResult Answer(unsigned Buttons) {
    if (!MessageAnswers.empty()) {
      TModalResult r = MessageAnswers.front();
      MessageAnswers.pop_front();
      return r;
    }
    if (Buttons & mbYes) return TModalResult::Yes;
    return TModalResult::OK;
  }
};

class FakeShell : public IShell {
 public:
  std::vector<QString> Opened;
  std::vector<std::pair<QString, QStringList>> Started;
  bool Result = true;
  bool OpenWithShell(const QString& Text) override {
    Opened.push_back(Text);
    return Result;
  }
  bool StartProgram(const QString& Program, const QStringList& Args) override {
    Started.emplace_back(Program, Args);
    return Result;
  }
};

class FakeMailer : public IMailer {
 public:
  std::vector<TMailFields> Sent;
  int Result = 0;
  int SendMailWithAttachments(QWidget*, const TMailFields& Fields) override {
    Sent.push_back(Fields);
    return Result;
  }
};

// An OCR engine that answers a fixed text and records the regions it was asked for.
class FakeOcrEngine : public IOcrEngine {
 public:
  std::optional<QString> Text = QStringLiteral("recognised text");
  int Prepared = 0;
  std::vector<QRect> Regions;
  std::vector<QSize> ImageSizes;
  // A recognition that lasts until it is cancelled (at most a minute), telling its progress.
  bool BlockUntilCancelled = false;
  // A first step that no cancel stops (as a library's layout analysis), in milliseconds.
  int UncancellableMs = 0;
  // Recognitions that run now (readable after the engine is gone).
  std::shared_ptr<std::atomic<int>> Running = std::make_shared<std::atomic<int>>(0);
  bool PrepareOcr() override {
    ++Prepared;
    return true;
  }
  std::optional<QString> Recognize(const QImage& Image, const QRect& Region, const TOcrWatch& Watch) override {
    ++*Running;
    ImageSizes.push_back(Image.size());
    Regions.push_back(Region);
    const auto cancelled = [&Watch] { return Watch.Cancel && Watch.Cancel->load(); };
    std::this_thread::sleep_for(std::chrono::milliseconds(UncancellableMs));
    for (int i = 0; BlockUntilCancelled && i < 6000 && !cancelled(); ++i) {
      if (Watch.Progress) Watch.Progress(std::min(i / 10, 99));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    --*Running;
    if (cancelled()) return std::nullopt;
    return Text;
  }
};

// Creates FakeOcrEngines (their last one stays readable through Last), or nothing when Fail.
class FakeOcrFactory : public IOcrFactory {
 public:
  bool Fail = false;
  std::vector<QString> Languages;
  std::vector<std::thread::id> Threads;  // the thread of each creation
  FakeOcrEngine* Last = nullptr;
  std::unique_ptr<IOcrEngine> Create(const QString& Language) override {
    Languages.push_back(Language);
    Threads.push_back(std::this_thread::get_id());
    if (Fail) return nullptr;
    auto e = std::make_unique<FakeOcrEngine>();
    Last = e.get();
    return e;
  }
};

class FakePrinterList : public IPrinterList {
 public:
  QStringList Names;
  QString Default;
  QStringList Printers() override { return Names; }
  QString DefaultPrinter() override { return Default.isEmpty() && !Names.isEmpty() ? Names.front() : Default; }
};

// A word-processor export that records the texts it was given (and fails when Fail is set).
// Called as a job: Texts is read once the job ended.
class FakeWordExport : public IWordExport {
 public:
  std::vector<std::u16string> Texts;
  bool Fail = false;
  std::u16string FailText = u"The word processor could not be started.";
  bool ExportText(const std::u16string& Text, std::u16string& Error, const TExportStop&) override {
    Texts.push_back(Text);
    if (Fail) Error = FailText;
    return !Fail;
  }
};

// An environment of fakes around ExeFolder, with the real engine.
struct FakeEnvironment {
  std::shared_ptr<FakeDialogs> Dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeShell> Shell = std::make_shared<FakeShell>();
  std::shared_ptr<FakeMailer> Mailer = std::make_shared<FakeMailer>();
  std::shared_ptr<FakeOcrFactory> Ocr = std::make_shared<FakeOcrFactory>();
  std::shared_ptr<FakePrinterList> Printers = std::make_shared<FakePrinterList>();
  std::shared_ptr<FakeWordExport> WordExport = std::make_shared<FakeWordExport>();
  // Scanning: the real SANE scanner (tests configure SANE's test backend) and the answers of the
  // scanner chooser, taken in order (nothing or an empty queue: cancelled).
  std::shared_ptr<IScanner> Scanner = std::make_shared<SaneScanner>();
  std::shared_ptr<std::deque<std::optional<ScanRequest>>> ScanChoices =
      std::make_shared<std::deque<std::optional<ScanRequest>>>();
  TAppEnvironment Make(const QString& ExeFolder) const {
    TAppEnvironment env;
    env.ExeFolder = ExeFolder;
    env.Dialogs = Dialogs;
    env.Shell = Shell;
    env.Mailer = Mailer;
    env.OcrFactory = Ocr;
    env.Printers = Printers;
    env.WordExport = WordExport;
    env.NewEngine = [] { return std::make_unique<TOrvelPDF>(); };
    env.Scanner = Scanner;
    env.ChooseScanSource = [choices = ScanChoices](QWidget*, IScanner&, ScanRequest& Request) {
      if (choices->empty()) return false;
      std::optional<ScanRequest> answer = choices->front();
      choices->pop_front();
      if (!answer) return false;
      Request = *answer;
      return true;
    };
    return env;
  }
};

// The plain settings lines of a test program: every tab shown, the title "Demo".
inline std::vector<std::string> DefaultSettingsLines() {
  return {"[SYSTEM]",          "APPName=Demo",     "PDFPreview=True", "PDFtoImage=True", "PDFtoTXT=True",
          "PDFMerge=True",     "PDFSplit=True",    "ScantoPDF=True",  "OCR=True",        "Tools=True",
          "HelpLink=https://help.example.org/", "Company=Example Works", "Version=1.0",
          "TourLink=https://tour.example.org/", "Homepage=https://www.example.org/", "Color=0",
          "SupportEMail=support@example.org", "ActiveIndex=0"};
}

// Writes the settings file (lines complemented, joined by CR LF) into Folder.
inline void WriteSettingsFile(const QString& Folder, const std::vector<std::string>& PlainLines) {
  QFile f(Folder + QStringLiteral("/iecore.dll"));
  if (!f.open(QIODevice::WriteOnly)) return;
  std::string bytes = EncodeSettingsText(PlainLines);
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Fills Folder as the executable's folder: the settings file, "icon.ico", "scantopdf.jpg" and
// "leftlogo.bmp"; also sets ApplicationTitle as start-up would (from the APPName line).
inline void MakeExeFolder(const QString& Folder, const std::vector<std::string>& PlainLines = DefaultSettingsLines()) {
  WriteSettingsFile(Folder, PlainLines);
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(QColor(30, 90, 200));
  icon.save(Folder + QStringLiteral("/icon.ico"), "ICO");
  QImage scan(200, 280, QImage::Format_RGB32);
  scan.fill(Qt::white);
  scan.save(Folder + QStringLiteral("/scantopdf.jpg"), "JPEG");
  QImage logo(120, 240, QImage::Format_RGB32);
  logo.fill(QColor(20, 60, 140));
  logo.save(Folder + QStringLiteral("/leftlogo.bmp"), "BMP");
  ApplicationTitle.clear();
  for (const std::string& line : PlainLines)
    if (line.rfind("APPName=", 0) == 0) ApplicationTitle = line.substr(8);
}
