#pragma once
// TORVPrinter: the printer of a print job as the renderer's printer output sees it: the job
// (title, begin, new page, end), the canvas of the current sheet, the printable area and the
// physical sheet in device pixels. It wraps a platform printer that it does not own; without one
// every operation does nothing and every value is 0 or none.
#include <cstdint>
#include <string>

#include "platform/Device.h"
#include "platform/Printer.h"

class TORVPrinter {
 public:
  explicit TORVPrinter(plat::Printer* Printer) : printer_(Printer) {}

  void SetTitle(const std::string& Title);
  // False when the job cannot start (no printer, or the printer refuses).
  bool BeginDoc();
  void NewPage();
  // Ends the job and hands it to the printer; false when the job could not be submitted.
  bool EndDoc();
  // The current sheet's canvas (device pixels from the printable area's corner); none outside a
  // job.
  plat::Device* GetCanvas();
  plat::Printer* Handle() const { return printer_; }
  // Printable area, physical sheet and the printable area's offset on it, in device pixels.
  int32_t PageWidth() const;
  int32_t PageHeight() const;
  int32_t PhysicalWidth() const;
  int32_t PhysicalHeight() const;
  int32_t PhysicalOffsetX() const;
  int32_t PhysicalOffsetY() const;
  // Device pixels per inch (0 without a printer).
  int32_t PixelsPerInch() const;

 private:
  plat::Printer* printer_;
};
