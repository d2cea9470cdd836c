// The engine interface for rendering pages to images and printing them.
#include <algorithm>
#include <exception>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/render/ORVPrinter.h"
#include "engine/render/PDFPageTreeRender.h"
#include "engine/render/PDFRenderer.h"
#include "platform/Cancel.h"
#include "platform/Printer.h"

namespace {

// Job title used when Options carries no title index, or an index outside PrintTitles.
constexpr char DefaultJobTitle[] = "Orvel PDF Library Document";
constexpr int32_t TitleBase = 450;
// The smallest packed Options value that carries a title index: the first title gives index field
// 450, shifted left by 8.
constexpr int32_t TitledOptions = 115200;  // (TitleBase) << 8

// Makes the page that was current when it was made current again when it goes.
class TKeepCurrentPage {
 public:
  // Captures the current page at construction; the destructor restores it after a call that may
  // have moved it.
  explicit TKeepCurrentPage(TOrvelPDF& Engine) : engine_(Engine), page_(Engine.CurrentPageNumber()) {}
  ~TKeepCurrentPage() {
    try {
      // A page number of zero or less means nothing was current, so nothing is restored; errors
      // are swallowed because this runs in a destructor.
      if (page_ > 0 && engine_.CurrentPageNumber() != page_) engine_.MakePageCurrent(page_);
    } catch (...) {
    }
  }

 private:
  TOrvelPDF& engine_;
  int32_t page_;
};

// Progress of a call that counts pages: its one phase is the whole call.
void StartPageProgress(TOrvelPDF& Engine) {
  // With one file and scale 1, ReportProgress passes Percent through unchanged (v = rounded / 1 +
  // 0).
  Engine.CurrentFileNumber = 1;
  Engine.FileCountMinusOne = 1;
  Engine.PhaseScale = 1.0;
  Engine.PhaseOffset = 0;
  // ReportProgress skips a value equal to the last one; -1 lets the first report of 0 through.
  Engine.LastProgressValue = -1;
}

}  // namespace

int32_t TOrvelPDF::RenderPageAsImageStream(double DPI, int32_t Page, int32_t Format, plat::TStream& Stream) {
  RenderReport.clear();
  TPDFPageTree* tree = SelectedPageTree();
  if (!tree) return 0;
  TKeepCurrentPage keep(*this);
  // Either flag stops the drawing, its images' decoding and scaling, and the writing.
  plat::CancelScope cancel(RenderCancel, CancelFlag);
  try {
    const int32_t count = CountPages();
    // Clamps Page into 1..count, so an out-of-range request renders the nearest end page.
    if (Page <= 0) Page = 1;
    if (Page > count) Page = count;
    TORVOCGStateList states;
    selected_->OptionalContentStates(states);
    // Every DPI reaching the renderers is multiplied by DPIScale, here and in the other render
    // calls.
    const double dpi = DPI * DPIScale;
    // UseCairo picks the Cairo path, which loads the library named by CairoLibrary; otherwise the
    // GDI+ settings path is used.
    if (UseCairo)
      return RenderPageToStreamCairo(*tree, Page, Format, dpi, JPEGQuality, WideToUTF8(CairoLibrary), Stream,
                                     RenderReport, RenderBox, &states);
    return RenderPageToStream(*tree, Page, Format, dpi, JPEGQuality, GDIPlusSettings, Stream, RenderReport,
                              RenderBox, &states);
  } catch (const std::exception& E) {
    RenderReport = E.what();
    return 0;
  }
}

int32_t TOrvelPDF::RenderPageRangeToFiles(double DPI, int32_t First, int32_t Last, int32_t Format,
                                          const std::u16string& Template) {
  RenderReport.clear();
  TPDFPageTree* tree = SelectedPageTree();
  if (!tree) return 0;
  TKeepCurrentPage keep(*this);
  plat::CancelScope cancel(RenderCancel, CancelFlag);
  try {
    // A reversed range is swapped, then Last is cut to the page count.
    if (Last < First) std::swap(First, Last);
    Last = std::min(Last, CountPages());
    if (First <= 0) First = 1;
    TORVOCGStateList states;
    selected_->OptionalContentStates(states);
    // Progress by pages written.
    const int64_t count = int64_t{Last} - First + 1;
    StartPageProgress(*this);
    // Progress before each page, e.g. First 3, Last 7 (count 5): page 5 reports (5-3)*100/5 = 40;
    // the max with 1 guards a range emptied by clamping.
    auto beforePage = [&](int32_t Page) {
      if (OnProgress) ReportProgress(int32_t((Page - First) * 100 / std::max<int64_t>(count, 1)));
    };
    const int32_t result = RenderPagesToFiles(*tree, First, Last, DPI * DPIScale, Format, JPEGQuality, Template,
                                              GDIPlusSettings, false, 0xFFFFFF, RenderReport, &states, beforePage);
    // 100 is reported only after a successful, non-empty run.
    if (result == 1 && count > 0 && OnProgress) ReportProgressDone();
    return result == 1 ? 1 : 0;
  } catch (const std::exception& E) {
    RenderReport = E.what();
    return 0;
  }
}

int32_t TOrvelPDF::RenderPagePart(double DPI, int32_t Page, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                  plat::Bitmap& Target, int32_t& PageWidth, int32_t& PageHeight) {
  RenderReport.clear();
  PageWidth = PageHeight = 0;
  TPDFPageTree* tree = SelectedPageTree();
  if (!tree) return 0;
  // An empty window is refused before any drawing work starts.
  if (Width <= 0 || Height <= 0) {
    RenderReport = "No part of the page was asked for";
    return 0;
  }
  TKeepCurrentPage keep(*this);
  try {
    const int32_t count = CountPages();
    if (Page <= 0) Page = 1;
    if (Page > count) Page = count;
    TPDFRenderer r;
    r.Structure = tree->GetPool();
    r.OnFindInherited = [tree](TPDFDictionary* Dict, std::string_view Key) { return tree->FindInherited(Dict, Key); };
    r.GDIPlusSettings = GDIPlusSettings;
    r.DPI = DPI * DPIScale;
    selected_->OptionalContentStates(r.OCGStates);
    r.PageBox = RenderBox;
    r.CacheRepeatedImagesOnly = true;  // one drawing: a large image is held only when drawn again
    r.OutputKind = PDFOutputBitmap;
    r.Page = tree->GetPage(Page);
    r.WindowLeft = Left;
    r.WindowTop = Top;
    r.WindowWidth = Width;
    r.WindowHeight = Height;
    r.Cancel = RenderCancel;
    // Cancellation is checked before the drawn result, so a cancelled drawing always reports
    // cancellation.
    const bool drawn = r.RenderPage();
    RenderReport = r.ReportText;
    if (RenderCancel && RenderCancel->load()) {
      RenderReport = "The drawing was cancelled";
      return 0;
    }
    if (!drawn) {
      if (RenderReport.empty()) RenderReport = "The page could not be rendered";
      return 0;
    }
    PageWidth = r.OutputWidth;
    PageHeight = r.OutputHeight;
    // Target and the page sizes change only on success; on failure the sizes stay 0.
    Target = std::move(r.Bitmap);
    return 1;
  } catch (const std::exception& E) {
    RenderReport = E.what();
    return 0;
  }
}

int32_t TOrvelPDF::PackPrintOptions(int32_t Scaling, int32_t AutoRotate, const std::u16string& Title) {
  // Each call appends its title, and the packed value holds that title's position offset by
  // TitleBase.
  PrintTitles.Add(WideToUTF8(Title));
  const int32_t c = PrintTitles.GetCount();
  // E.g. Scaling 2, AutoRotate 1 and the first title: 2 | 16 | (450 << 8) = 115218.
  return (Scaling & 15) | (AutoRotate == 1 ? 16 : 0) | ((c + TitleBase - 1) << 8);
}

bool TOrvelPDF::PrinterExists(const std::u16string& Name) {
  try {
    const std::string name = WideToUTF8(Name);
    const auto names = plat::GetPrinterNames();
    // The match is exact on the UTF-8 name among the names the platform lists.
    return std::find(names.begin(), names.end(), name) != names.end();
  } catch (const std::exception&) {
    return false;
  }
}

int32_t TOrvelPDF::PrintPagesOnPrinter(const std::u16string& Name, int32_t First, int32_t Last, int32_t Options) {
  if (!PrinterExists(Name)) return 0;
  RenderReport.clear();
  try {
    plat::Printer printer;
    if (!printer.SetPrinter(WideToUTF8(Name))) return 0;
    return PrintPageRange(printer, First, Last, Options);
  } catch (const std::exception& E) {
    RenderReport = E.what();
    return 0;
  }
}

int32_t TOrvelPDF::PrintPageRange(plat::Printer& Printer, int32_t First, int32_t Last, int32_t Options) {
  RenderReport.clear();
  TPDFPageTree* tree = SelectedPageTree();
  if (!tree) return 0;
  TKeepCurrentPage keep(*this);
  int32_t result = 1;
  try {
    if (First <= 0) First = 1;
    // A Last before First prints just First, then Last is cut to the page count.
    if (Last < First) Last = First;
    Last = std::min(Last, CountPages());
    TORVPrinter printer(&Printer);
    std::string title = DefaultJobTitle;
    // Decodes PackPrintOptions: 115218 >> 8 = 450, minus TitleBase gives title 0; an index outside
    // the list keeps the default title.
    if ((Options & 0xFFFFFF) >= TitledOptions) {
      const int32_t i = ((Options >> 8) & 0xFFFF) - TitleBase;
      if (i >= 0 && i < PrintTitles.GetCount()) title = PrintTitles.Get(i);
    }
    printer.SetTitle(title);
    if (!printer.BeginDoc()) {
      RenderReport = Printer.LastError.empty() ? "The print job cannot be started" : Printer.LastError;
      return 0;
    }
    // Progress by pages printed; a cancelled job is dropped, never submitted half printed.
    const int64_t count = int64_t{Last} - First + 1;
    StartPageProgress(*this);
    // StepProgress throws TCancelled when cancellation is asked, which stops PrintPages between
    // pages.
    auto beforePage = [&](int32_t Page) { StepProgress(int32_t((Page - First) * 100 / std::max<int64_t>(count, 1))); };
    try {
      if (PrintPages(*tree, &printer, First, Last, Options & 0xFF, GDIPlusSettings, beforePage) != 1) result = 0;
      // A cancel asked after the last page still drops the job.
      if (CancelAsked()) throw TCancelled();
      if (count > 0) ReportProgressDone();
    } catch (const TCancelled&) {
      RenderReport = "The print job was cancelled";
      // The job is aborted and the call returns before EndDoc, so no partial job is submitted.
      Printer.Abort();
      return 0;
    } catch (const std::exception& E) {
      RenderReport = E.what();
      result = 0;
    }
    // The job is ended in every case; a job the printer did not take is a failure.
    if (!printer.EndDoc()) {
      if (RenderReport.empty()) RenderReport = Printer.LastError;
      result = 0;
    }
  } catch (const std::exception& E) {
    RenderReport = E.what();
    return 0;
  }
  return result;
}
