/*
 * Prints by drawing into a cairo PDF surface whose bytes accumulate in a string, then handing that
 * string to a back end. BeginDoc creates the surface, scaled and offset so drawing units are
 * printer pixels from the printable corner. It then opens the first sheet through NewDevice, which
 * gives each sheet a fresh CairoDevice painted white. NewPage ends a sheet; EndDoc finishes the
 * PDF and passes it to the back end's Submit. A queue must be chosen with SetPrinter before
 * BeginDoc. The CUPS back end reads queues and their media defaults through the loaded CUPS
 * library; the file back end writes each job to a file.
 */
#include "platform/Printer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/CairoDevice.h"
#include "platform/CairoLibrary.h"
#include "platform/CupsLibrary.h"

namespace plat {

namespace {

// Negative values become 0 and the clamp keeps the product within int32. 21000 at 600 dpi gives
// 21000 * 600 / 2540 = 4960.6, rounded to 4961.
int32_t HundredthsMmToPixels(int32_t Value, int32_t Dpi) {
  return int32_t(std::lround(std::clamp(double(Value), 0.0, 1e7) * Dpi / 2540.0));
}

// Null means the static CUPS back end is used.
PrinterBackend* defaultBackend = nullptr;

// cairo's stream callback; Closure is the Printer's pdf_ string, so every PDF byte is appended
// there.
cairo_status_t AppendBytes(void* Closure, const unsigned char* Data, unsigned int Length) {
  static_cast<std::string*>(Closure)->append(reinterpret_cast<const char*>(Data), Length);
  return CAIRO_STATUS_SUCCESS;
}

// The loaded cairo library; printing starts at BeginDoc, which checks CairoLibrary().
const TCairoLibrary& Cairo() { return *CairoLibrary(); }

// The loaded CUPS library; callers check CupsLibrary() first.
const TCupsLibrary& Cups() { return *CupsLibrary(); }

// The destinations of the CUPS server, freed on the way out.
struct TDests {
  cups_dest_t* List = nullptr;
  int Count = 0;
  TDests() { Count = Cups().cupsGetDests2(CUPS_HTTP_DEFAULT, &List); }
  ~TDests() { Cups().cupsFreeDests(Count, List); }
  cups_dest_t* Find(const std::string& Name) const {
    for (int i = 0; i < Count; ++i)
      if (List[i].instance == nullptr && Name == List[i].name) return &List[i];
    return nullptr;
  }
};

}  // namespace

PrinterCaps CapsFromMedia(int32_t Dpi, int32_t Width, int32_t Length, int32_t Left, int32_t Right, int32_t Bottom,
                          int32_t Top, const std::string& Media) {
  PrinterCaps c;
  // An A4 sheet at 600 dpi gives 4961 x 7016 pixels.
  c.Dpi = std::clamp(Dpi, 72, 2400);
  c.PhysicalWidth = std::max(1, HundredthsMmToPixels(Width, c.Dpi));
  c.PhysicalHeight = std::max(1, HundredthsMmToPixels(Length, c.Dpi));
  // The corner stays at least one pixel inside the sheet.
  c.OffsetX = std::min(HundredthsMmToPixels(Left, c.Dpi), c.PhysicalWidth - 1);
  c.OffsetY = std::min(HundredthsMmToPixels(Top, c.Dpi), c.PhysicalHeight - 1);
  // Stays at least 1 even when the margins cover the sheet.
  c.PageWidth = std::max(1, c.PhysicalWidth - c.OffsetX - HundredthsMmToPixels(Right, c.Dpi));
  c.PageHeight = std::max(1, c.PhysicalHeight - c.OffsetY - HundredthsMmToPixels(Bottom, c.Dpi));
  c.Media = Media;
  return c;
}

// ---- CUPS ----

std::vector<std::string> CupsBackend::ListPrinters() {
  std::vector<std::string> names;
  if (!CupsLibrary()) return names;
  TDests dests;
  for (int i = 0; i < dests.Count; ++i)
    if (dests.List[i].instance == nullptr) names.emplace_back(dests.List[i].name);
  return names;
}

std::string CupsBackend::DefaultPrinter() {
  if (!CupsLibrary()) return {};
  TDests dests;
  for (int i = 0; i < dests.Count; ++i)
    if (dests.List[i].is_default) return dests.List[i].name;
  return {};
}

bool CupsBackend::Query(const std::string& Name, PrinterCaps& Caps) {
  if (!CupsLibrary()) return false;
  TDests dests;
  cups_dest_t* dest = dests.Find(Name);
  if (!dest) return false;
  cups_dinfo_t* info = Cups().cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  // 600 dpi is used when the queue reports no default resolution.
  int32_t dpi = 600;
  cups_size_t size{};
  bool haveSize = false;
  if (info) {
    if (ipp_attribute_t* r = Cups().cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int x = Cups().ippGetResolution(r, 0, &y, &units);
      // A resolution per centimetre is converted: 118 dots per cm gives 299.72, rounded to 300
      // dpi.
      if (x > 0) dpi = units == IPP_RES_PER_CM ? int32_t(std::lround(x * 2.54)) : x;
    }
    haveSize = Cups().cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) != 0;
    Cups().cupsFreeDestInfo(info);
  }
  if (!haveSize || size.width <= 0 || size.length <= 0) {
    // A queue that names no media prints on A4 without margins.
    size = cups_size_t{};
    std::snprintf(size.media, sizeof size.media, "%s", "iso_a4_210x297mm");
    size.width = 21000;
    size.length = 29700;
  }
  Caps = CapsFromMedia(dpi, size.width, size.length, size.left, size.right, size.bottom, size.top, size.media);
  return true;
}

bool CupsBackend::Submit(const std::string& Name, const std::string& Title, const PrinterCaps& Caps,
                         const std::string& Pdf, std::string& Error) {
  if (!CupsLibrary()) {
    Error = CupsLibraryError();
    return false;
  }
  TDests dests;
  cups_dest_t* dest = dests.Find(Name);
  if (!dest) {
    Error = "No such printer";
    return false;
  }
  cups_dinfo_t* info = Cups().cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (!info) {
    Error = Cups().cupsLastErrorString();
    return false;
  }
  cups_option_t* options = nullptr;
  int count = 0;
  if (!Caps.Media.empty()) count = Cups().cupsAddOption("media", Caps.Media.c_str(), count, &options);
  // Asks the queue to print the sheet-sized page as drawn, not rescaled.
  count = Cups().cupsAddOption("print-scaling", "none", count, &options);
  int job = 0;
  bool ok = Cups().cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, Title.c_str(), count, options) == IPP_STATUS_OK;
  if (ok) {
    // The last argument marks this as the job's only document.
    ok = Cups().cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, Title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) ==
         HTTP_STATUS_CONTINUE;
    // Sent in 64 KiB pieces: 150000 bytes go as 65536, 65536 and 18928.
    for (size_t at = 0; ok && at < Pdf.size(); at += 65536) {
      const size_t n = std::min<size_t>(65536, Pdf.size() - at);
      ok = Cups().cupsWriteRequestData(CUPS_HTTP_DEFAULT, Pdf.data() + at, n) == HTTP_STATUS_CONTINUE;
    }
    // The document is finished even after a failed write, and the job is then cancelled.
    const ipp_status_t finish = Cups().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
    // Accepts the IPP successful-ok statuses up to successful-ok-events-complete.
    ok = ok && finish <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!ok) Cups().cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
  }
  if (!ok) Error = Cups().cupsLastErrorString();
  // Options and destination info are freed on success and failure alike.
  Cups().cupsFreeOptions(count, options);
  Cups().cupsFreeDestInfo(info);
  return ok;
}

// ---- File printer ----

void FilePrinterBackend::AddPrinter(const std::string& Name, const PrinterCaps& Caps, const std::string& OutputPath) {
  printers_.push_back({Name, Caps, OutputPath});
}

std::vector<std::string> FilePrinterBackend::ListPrinters() {
  std::vector<std::string> names;
  for (const auto& p : printers_) names.push_back(p.Name);
  return names;
}

bool FilePrinterBackend::Query(const std::string& Name, PrinterCaps& Caps) {
  for (const auto& p : printers_)
    if (p.Name == Name) {
      Caps = p.Caps;
      return true;
    }
  return false;
}

bool FilePrinterBackend::Submit(const std::string& Name, const std::string& Title, const PrinterCaps&,
                                const std::string& Pdf, std::string& Error) {
  for (const auto& p : printers_) {
    if (p.Name != Name) continue;
    // Recorded before the file is written, so it is set even when writing fails.
    LastTitle = Title;
    std::FILE* f = std::fopen(p.Path.c_str(), "wb");
    const bool ok = f && std::fwrite(Pdf.data(), 1, Pdf.size(), f) == Pdf.size();
    if (f && std::fclose(f) != 0) return false;
    if (!ok) Error = "The job file cannot be written";
    return ok;
  }
  Error = "No such printer";
  return false;
}

PrinterBackend& DefaultPrinterBackend() {
  // Created on first use and kept for the program's life.
  static CupsBackend cups;
  return defaultBackend ? *defaultBackend : cups;
}

void SetDefaultPrinterBackend(PrinterBackend* Backend) { defaultBackend = Backend; }

std::vector<std::string> GetPrinterNames() { return DefaultPrinterBackend().ListPrinters(); }

std::string GetDefaultPrinterName() { return DefaultPrinterBackend().DefaultPrinter(); }

// ---- Printer ----

Printer::Printer(PrinterBackend* Backend) : backend_(Backend ? Backend : &DefaultPrinterBackend()) {}

// An unsubmitted job is dropped, not printed.
Printer::~Printer() { Abort(); }

bool Printer::SetPrinter(const std::string& Name) {
  PrinterCaps caps;
  if (Name.empty() || !backend_->Query(Name, caps)) return false;
  name_ = Name;
  caps_ = caps;
  return true;
}

void Printer::NewDevice() {
  // The previous sheet's device is released before the next one is attached to the surface.
  device_.reset();
  device_ = std::make_unique<CairoDevice>(surface_, caps_.PhysicalWidth, caps_.PhysicalHeight);
  ++pages_;
  // A white sheet: a sheet on which nothing is drawn is still a page of the job (the PDF surface
  // leaves out a last page that was never drawn on).
  Path sheet;
  // The origin is the printable corner, so the sheet starts at minus the offsets.
  sheet.Rectangle(-caps_.OffsetX, -caps_.OffsetY, caps_.PhysicalWidth, caps_.PhysicalHeight);
  device_->Fill(sheet, FillRule::Winding, Paint::SolidColor(0xFFFFFFFF));
}

bool Printer::BeginDoc() {
  LastError.clear();
  if (!HasPrinter() || Printing()) return false;
  if (!CairoLibrary()) {
    LastError = CairoLibraryError();
    return false;
  }
  pdf_.clear();
  pages_ = 0;
  // Points per printer pixel: 0.12 at 600 dpi, which makes an A4 sheet of 4961 pixels 595.3 points
  // wide.
  const double k = 72.0 / caps_.Dpi;
  cairo_surface_t* s =
      Cairo().cairo_pdf_surface_create_for_stream(AppendBytes, &pdf_, caps_.PhysicalWidth * k, caps_.PhysicalHeight * k);
  if (Cairo().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    LastError = Cairo().cairo_status_to_string(Cairo().cairo_surface_status(s));
    Cairo().cairo_surface_destroy(s);
    return false;
  }
  if (!Title.empty()) Cairo().cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, Title.c_str());
  // Drawing units are printer pixels from the printable area's corner.
  Cairo().cairo_surface_set_device_scale(s, k, k);
  // Moves the origin to the printable area's corner, in points.
  Cairo().cairo_surface_set_device_offset(s, caps_.OffsetX * k, caps_.OffsetY * k);
  surface_ = s;
  NewDevice();
  return true;
}

void Printer::NewPage() {
  if (!Printing()) return;
  // The device goes before the page is shown; NewDevice then opens and counts the next sheet.
  device_.reset();
  Cairo().cairo_surface_show_page(surface_);
  NewDevice();
}

// Null outside a job or when the device is not valid.
Device* Printer::Canvas() { return device_ && device_->Valid() ? device_.get() : nullptr; }

void Printer::Abort() {
  device_.reset();
  if (surface_) {
    Cairo().cairo_surface_finish(surface_);
    Cairo().cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  // The unsubmitted PDF is discarded.
  pdf_.clear();
}

bool Printer::EndDoc() {
  if (!Printing()) return false;
  device_.reset();
  Cairo().cairo_surface_finish(surface_);
  // Read after finish, which writes the rest of the PDF through AppendBytes.
  const cairo_status_t status = Cairo().cairo_surface_status(surface_);
  Cairo().cairo_surface_destroy(surface_);
  surface_ = nullptr;
  bool ok = status == CAIRO_STATUS_SUCCESS;
  if (!ok)
    LastError = Cairo().cairo_status_to_string(status);
  else
    ok = backend_->Submit(name_, Title, caps_, pdf_, LastError);
  // The PDF is dropped whether or not submission succeeded.
  pdf_.clear();
  return ok;
}

}  // namespace plat
