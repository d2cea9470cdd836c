#pragma once
// Printing: a print job is drawn into a PDF document (cairo's PDF surface) whose drawing units are
// printer pixels, and submitted to a print queue as "application/pdf". The queues, their media
// (sheet size and margins) and resolution, and the submission come from a back end: CUPS through
// its library (never a command line: the printer name and the job title travel as protocol
// attributes), or a file printer for tests that writes each job's PDF to a file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"

struct _cairo_surface;

namespace plat {

class CairoDevice;

// What a printer offers, in device pixels at Dpi.
struct PrinterCaps {
  int32_t Dpi = 600;
  int32_t PhysicalWidth = 0, PhysicalHeight = 0;  // the sheet
  int32_t OffsetX = 0, OffsetY = 0;               // the printable area's corner on the sheet
  int32_t PageWidth = 0, PageHeight = 0;          // the printable area
  std::string Media;                              // the media name sent with a job ("" none)
};

// Sheet values from a media size in hundredths of millimetres and its margins.
PrinterCaps CapsFromMedia(int32_t Dpi, int32_t Width, int32_t Length, int32_t Left, int32_t Right, int32_t Bottom,
                          int32_t Top, const std::string& Media);

class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;
  // Names of the local and connected queues.
  virtual std::vector<std::string> ListPrinters() = 0;
  // The queue named as the default destination; empty when none is.
  virtual std::string DefaultPrinter() { return {}; }
  // The queue's sheet and resolution; false when there is no such queue.
  virtual bool Query(const std::string& Name, PrinterCaps& Caps) = 0;
  // Submits one job; false with Error set when the queue refuses it.
  virtual bool Submit(const std::string& Name, const std::string& Title, const PrinterCaps& Caps,
                      const std::string& Pdf, std::string& Error) = 0;
};

// CUPS: the queues of the server that the library's settings name (CUPS_SERVER, client.conf).
class CupsBackend : public PrinterBackend {
 public:
  std::vector<std::string> ListPrinters() override;
  // The default destination as CUPS resolves it: LPDEST, then PRINTER (unless "lp"), then the
  // Default of the lpoptions files (the user's over the system's), then the server's default.
  std::string DefaultPrinter() override;
  bool Query(const std::string& Name, PrinterCaps& Caps) override;
  bool Submit(const std::string& Name, const std::string& Title, const PrinterCaps& Caps, const std::string& Pdf,
              std::string& Error) override;
};

// Named printers with fixed values; each submitted job's PDF goes to the printer's file.
class FilePrinterBackend : public PrinterBackend {
 public:
  void AddPrinter(const std::string& Name, const PrinterCaps& Caps, const std::string& OutputPath);
  std::vector<std::string> ListPrinters() override;
  bool Query(const std::string& Name, PrinterCaps& Caps) override;
  bool Submit(const std::string& Name, const std::string& Title, const PrinterCaps& Caps, const std::string& Pdf,
              std::string& Error) override;
  // Title of the last job submitted.
  std::string LastTitle;

 private:
  struct Entry {
    std::string Name;
    PrinterCaps Caps;
    std::string Path;
  };
  std::vector<Entry> printers_;
};

// The back end that printers use unless given one: CUPS, or what SetDefaultPrinterBackend set
// (nullptr restores CUPS). The back end is not owned.
PrinterBackend& DefaultPrinterBackend();
void SetDefaultPrinterBackend(PrinterBackend* Backend);

// The names of the local and connected printers of the default back end, and its default printer
// (empty when it names none).
std::vector<std::string> GetPrinterNames();
std::string GetDefaultPrinterName();

class Printer {
 public:
  explicit Printer(PrinterBackend* Backend = nullptr);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Selects a queue by name; false (selection unchanged) when the back end does not know it.
  bool SetPrinter(const std::string& Name);
  const std::string& PrinterName() const { return name_; }
  bool HasPrinter() const { return !name_.empty(); }

  std::string Title;

  // Starts a job with its first sheet; false without a printer or when the document cannot be
  // made (or a job is already running).
  bool BeginDoc();
  // The next sheet.
  void NewPage();
  // Finishes the document and submits it; false when that fails (LastError says why).
  bool EndDoc();
  // Drops the running job without submitting it.
  void Abort();
  bool Printing() const { return surface_ != nullptr; }
  // The current sheet's device: printer pixels with (0, 0) at the printable area's corner.
  Device* Canvas();

  const PrinterCaps& Caps() const { return caps_; }
  int32_t PageWidth() const { return caps_.PageWidth; }
  int32_t PageHeight() const { return caps_.PageHeight; }
  // Sheets begun in the running or last job.
  int32_t PageCount() const { return pages_; }
  std::string LastError;

 private:
  void NewDevice();

  PrinterBackend* backend_;
  std::string name_;
  PrinterCaps caps_;
  std::string pdf_;
  _cairo_surface* surface_ = nullptr;
  std::unique_ptr<CairoDevice> device_;
  int32_t pages_ = 0;
};

}  // namespace plat
