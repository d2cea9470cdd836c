/*
 * Passes each job call and capability query straight to the wrapped platform printer. Each method
 * first checks for a printer: without one, job calls do nothing, BeginDoc and EndDoc return false,
 * GetCanvas returns null and every size is 0.
 */
#include "engine/render/ORVPrinter.h"

void TORVPrinter::SetTitle(const std::string& Title) {
  if (printer_) printer_->Title = Title;
}

bool TORVPrinter::BeginDoc() { return printer_ && printer_->BeginDoc(); }

void TORVPrinter::NewPage() {
  if (printer_) printer_->NewPage();
}

bool TORVPrinter::EndDoc() { return printer_ && printer_->EndDoc(); }

plat::Device* TORVPrinter::GetCanvas() { return printer_ ? printer_->Canvas() : nullptr; }

// Each size reads the printer's Caps() again on every call, so a value can change between calls
// during a job.
int32_t TORVPrinter::PageWidth() const { return printer_ ? printer_->Caps().PageWidth : 0; }
int32_t TORVPrinter::PageHeight() const { return printer_ ? printer_->Caps().PageHeight : 0; }
int32_t TORVPrinter::PhysicalWidth() const { return printer_ ? printer_->Caps().PhysicalWidth : 0; }
int32_t TORVPrinter::PhysicalHeight() const { return printer_ ? printer_->Caps().PhysicalHeight : 0; }
int32_t TORVPrinter::PhysicalOffsetX() const { return printer_ ? printer_->Caps().OffsetX : 0; }
int32_t TORVPrinter::PhysicalOffsetY() const { return printer_ ? printer_->Caps().OffsetY : 0; }
int32_t TORVPrinter::PixelsPerInch() const { return printer_ ? printer_->Caps().Dpi : 0; }
