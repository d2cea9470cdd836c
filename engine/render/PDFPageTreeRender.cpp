#include "engine/render/PDFPageTreeRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include <sys/stat.h>

#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFPageTree.h"
#include "engine/images/OrvelPDFPNG.h"
#include "engine/images/PDFGIFWriter.h"
#include "engine/images/PDFJPEGImage.h"
#include "engine/render/ORVPrinter.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFTIFFSavers.h"
#include "platform/Bitmap.h"
#include "platform/Cancel.h"
#include "platform/Files.h"
#include "platform/ReplaceFileStream.h"
#include "platform/TiffWriter.h"

namespace {

enum class TEntry { Files, Stream, Cairo };

constexpr char CancelledReport[] = "The drawing was cancelled";

// The first failure's report wins over later reports.
struct TReport {
  std::string Text;
  bool Failed = false;
  void Fail(const std::string& Report) {
    if (!Failed) Text = Report.empty() ? "The page could not be rendered" : Report;
    Failed = true;
  }
};

std::unique_ptr<TPDFRenderer> NewRenderer(TPDFPageTree& Tree, double DPI, const TGDIPlusSettings& Settings,
                                          const TORVOCGStateList* OCGStates) {
  auto r = std::make_unique<TPDFRenderer>();
  r->Structure = Tree.GetPool();
  // Page boxes, /Rotate and /Resources above the page: from the tree's memo, read once per chain.
  r->OnFindInherited = [&Tree](TPDFDictionary* Dict, std::string_view Key) { return Tree.FindInherited(Dict, Key); };
  r->GDIPlusSettings = Settings;
  r->DPI = DPI;
  if (OCGStates) r->OCGStates = *OCGStates;
  return r;
}

bool IsBitmapFormat(int32_t Format) {
  return Format == 0 || Format == 1 || Format == 5 || Format == 6 || Format == 7 || Format == 10;
}

// Writes the renderer's result in the format; false (with Why) when nothing could be written.
bool WriteOutput(TPDFRenderer& R, int32_t Format, TEntry Entry, double DPI, int32_t JPEGQuality,
                 const TGDIPlusSettings& Settings, bool PNGTransparent, uint32_t PNGTransparentColor,
                 plat::TStream& Out, std::string& Why) {
  const int64_t start = Out.GetPosition();
  try {
    switch (Format) {
      case 0: {
        R.Bitmap.SetPixelFormat(plat::pf24bit);
        const int32_t ppm = int32_t(std::lround(std::clamp(DPI, 0.0, 1e6) * 1000 / 25.4));
        if (Entry != TEntry::Files) R.Bitmap.XPelsPerMeter = R.Bitmap.YPelsPerMeter = ppm;
        R.Bitmap.SaveToStream(Out);
        return true;
      }
      case 1: {
        TPDFJPEGImage jpeg;
        jpeg.Quality = uint8_t(std::clamp(JPEGQuality, 1, 100));
        jpeg.AssignBitmap(R.Bitmap);
        jpeg.SaveToStream(Out);
        // The encoder stops at a cancel (or a failure of the codec) having written nothing.
        if (Out.GetPosition() > start) return true;
        Why = plat::CancelRequested() ? CancelledReport : "The page cannot be written as JPEG";
        return false;
      }
      case 2:
      case 3:
        if (R.Metafile.Empty()) {
          Why = "The page has no metafile";
          return false;
        }
        R.Metafile.SaveToStream(Out);
        return true;
      case 4: R.EPSExport.SaveToStream(Out); return true;
      case 5: {
        TPNGWriter png(R.Bitmap);
        if (Entry == TEntry::Files && PNGTransparent) png.SetTransparentColor(PNGTransparentColor);
        png.SetResolution(int32_t(std::nearbyint(std::clamp(DPI, 0.0, 1e6))));
        png.SaveToStream(Out);
        return true;
      }
      case 6: {
        TPDFGIFWriter gif;
        gif.AssignBitmap(R.Bitmap);
        if (gif.SaveToStream(Out)) return true;
        Why = "The page cannot be written as GIF";
        return false;
      }
      case 7:
      case 10:
        if (Format == 7)
          SaveBitmapAsTIFF(R.Bitmap, Out, Settings, DPI);
        else
          SaveBitmapAsCCITT4TIFF(R.Bitmap, Out, Settings, DPI);
        if (Out.GetPosition() > start) return true;
        Why = "The page cannot be written as TIFF";
        return false;
      default: return true;  // EMF+ and HTML were written while rendering; other numbers write nothing
    }
  } catch (const std::exception& E) {
    Why = std::string("The page cannot be written: ") + E.what();
    return false;
  }
}

// Formats whose writers take a page a row at a time, top first, so that a large page can be drawn
// in bands and never held whole: BMP, JPEG, PNG, GIF (twice: palette, then coding), TIFF and
// Group 4 TIFF.
bool TakesRows(int32_t Format) { return IsBitmapFormat(Format); }

// PNG takes every page of some size in bands (as it always has); the other formats take a page
// whole unless its bitmap would be over this (Letter above 589 dpi, A4 above 578), which keeps
// their common sizes drawn and written as before and a large page's memory to a band's.
constexpr int64_t LargePageBytes = int64_t{128} << 20;

// The rows of a page drawn in bands, asked for from the top down: a row past the band held draws
// the band that starts there, a row above it draws the page again from its first band (both
// played from the page's recording when it has one). A band that cannot be drawn raises with the
// renderer's report.
class TBandRows {
 public:
  explicit TBandRows(TPDFRenderer& R) : r_(R) {}
  const uint8_t* operator()(int32_t Row) {
    // A cancel stops the writer between two rows (and so between two bands).
    plat::ThrowIfCancelled();
    if (Row < r_.BandTop || Row >= r_.BandTop + r_.BandRows) {
      std::string kept = std::move(r_.ReportText);
      r_.BandTop = Row < r_.BandTop ? 0 : Row;
      if (!r_.RenderPage())
        throw std::runtime_error(r_.ReportText.empty() ? "The page could not be rendered" : r_.ReportText);
      if (r_.ReportText.empty()) r_.ReportText = std::move(kept);
    }
    return r_.Bitmap.ScanLine(Row - r_.BandTop);
  }

 private:
  TPDFRenderer& r_;
};

// A page drawn in bands written in the format (one of TakesRows); its first band is drawn. False
// (with Why) when a band cannot be drawn, the format cannot hold the page or the file cannot be
// written.
bool WriteBanded(TPDFRenderer& R, int32_t Format, TEntry Entry, double DPI, int32_t JPEGQuality,
                 const TGDIPlusSettings& Settings, bool PNGTransparent, uint32_t PNGTransparentColor,
                 plat::TStream& Out, std::string& Why) {
  TBandRows rows(R);
  const int32_t width = R.OutputWidth, height = R.OutputHeight;
  try {
    switch (Format) {
      case 0: {
        const int32_t ppm = Entry == TEntry::Files ? 0 : int32_t(std::lround(std::clamp(DPI, 0.0, 1e6) * 1000 / 25.4));
        plat::BmpRowWriter bmp(Out, width, height, ppm, ppm);
        for (int32_t y = 0; y < height; ++y) bmp.PutRow(rows(y));
        bmp.Finish();
        return true;
      }
      case 1: WriteJPEGRows(Out, width, height, JPEGQuality, std::ref(rows)); return true;
      case 5: {
        TPNGWriter png(width, height, std::ref(rows));
        if (PNGTransparent) png.SetTransparentColor(PNGTransparentColor);
        png.SetResolution(int32_t(std::nearbyint(std::clamp(DPI, 0.0, 1e6))));
        png.SaveToStream(Out);
        return true;
      }
      case 6:
        if (TPDFGIFWriter::WriteRows(Out, width, height, std::ref(rows))) return true;
        Why = "The page is too large for a GIF file: more than 65535 pixels a side";
        return false;
      case 7:
      case 10: {
        if (!TIFFEncoderOffered(Settings)) {
          Why = "The page cannot be written as TIFF";
          return false;
        }
        const double dpi = TIFFFileDpi(DPI);
        plat::TiffRowWriter tiff(Out, Format == 7 ? plat::TiffRowWriter::tkRGB : plat::TiffRowWriter::tkG4, width,
                                 height, dpi, dpi);
        for (int32_t y = 0; y < height; ++y) tiff.PutRow(rows(y));
        tiff.Finish();
        return true;
      }
      default: Why = "The page cannot be written in this format"; return false;
    }
  } catch (const plat::Cancelled&) {
    Why = CancelledReport;
    return false;
  } catch (const std::exception& E) {
    Why = std::string("The page cannot be written: ") + E.what();
    return false;
  }
}

// One page of an entry: render, then write.
bool RenderOne(TPDFRenderer& R, TPDFPageTree& Tree, int32_t Number, int32_t Format, TEntry Entry, double DPI,
               int32_t JPEGQuality, const TGDIPlusSettings& Settings, bool PNGTransparent,
               uint32_t PNGTransparentColor, plat::TStream& Out, TReport& Report) {
  const uint8_t kind = OutputKindOfFormat(Format);
  R.Page = Tree.GetPage(Number);
  R.SetOutputStream(kind == PDFOutputEMFPlus ? &Out : nullptr);
  R.SetHTMLOutputStream(kind == PDFOutputHTML ? &Out : nullptr);
  R.DPI = DPI;
  // A large page for a writer that takes rows is drawn in bands.
  R.Banded = TakesRows(Format) && Entry != TEntry::Cairo;
  R.BandAboveBytes = Format == 5 ? TPDFRenderer::BandMinBytes : LargePageBytes;
  R.BandTop = 0;
  R.DropBandRecording();  // a new page
  R.ImageFailed = false;
  ++R.PageSerial;
  bool drawn = true;
  if (Entry == TEntry::Cairo) {
    R.OutputKind = PDFOutputCairo;
    if (IsBitmapFormat(Format) || Format > 10 || Format < 0) {
      drawn = R.RenderPage();
    } else {
      // No drawing for the other formats: their writers write what they hold.
      R.ReportText.clear();
      if (Format == 8 || Format == 9) return true;
    }
  } else {
    R.OutputKind = kind;
    drawn = R.RenderPage();
  }
  // A drawing stopped by a cancel is not written.
  if (plat::CancelRequested()) {
    R.Banded = false;
    R.Bitmap = plat::Bitmap();
    R.DropBandRecording();
    Report.Fail(CancelledReport);
    return false;
  }
  if (drawn && R.Banded && R.BandRows < R.OutputHeight) {
    std::string why;
    const bool written = WriteBanded(R, Format, Entry, DPI, JPEGQuality, Settings,
                                     Entry == TEntry::Files && PNGTransparent, PNGTransparentColor, Out, why);
    R.Banded = false;
    R.Bitmap = plat::Bitmap();
    R.DropBandRecording();
    if (Entry != TEntry::Files) {
      TPDFImageCollection().swap(R.ImageCache);
      R.ImageCacheBytes = 0;
    } else {
      R.ForgetWhatThisPageDidNotUse();
    }
    if (!written || plat::CancelRequested()) {
      Report.Fail(written ? std::string(CancelledReport) : why);
      return false;
    }
    // A page whose drawing stopped before its end (an exception, a limit) is not the page: it
    // fails with the reason, and its file is not kept.
    if (!R.ReportText.empty()) {
      Report.Fail(R.ReportText);
      return false;
    }
    return true;
  }
  R.Banded = false;
  // A one-page request draws no other page: its decoded images are freed before the page is
  // encoded, which is when the page's own output buffers are made.
  if (Entry != TEntry::Files) {
    TPDFImageCollection().swap(R.ImageCache);
    R.ImageCacheBytes = 0;
  } else {
    // A page of a range: the images the next pages share with it stay.
    R.ForgetWhatThisPageDidNotUse();
  }
  // A page cut short by its drawing fails with the reason, as above, and is not written.
  if (!drawn || !R.ReportText.empty()) {
    Report.Fail(R.ReportText);
    return false;
  }
  if (Entry == TEntry::Cairo && Format == 4) {
    try {
      R.EPSExport.SaveToStream(Out);
    } catch (const std::exception& E) {
      Report.Fail(E.what());
      return false;
    }
    return true;
  }
  std::string why;
  if (!WriteOutput(R, Format, Entry, DPI, JPEGQuality, Settings, PNGTransparent, PNGTransparentColor, Out, why)) {
    Report.Fail(why);
    return false;
  }
  // A writer stopped by a cancel may have ended early: what it wrote is not kept.
  if (plat::CancelRequested()) {
    Report.Fail(CancelledReport);
    return false;
  }
  return true;
}

int32_t StreamEntry(TPDFPageTree& Tree, int32_t Page, int32_t Format, double DPI, int32_t JPEGQuality,
                    const TGDIPlusSettings& Settings, const std::string* CairoLibrary, plat::TStream& Stream,
                    std::string& ErrorText, int32_t PageBox, const TORVOCGStateList* OCGStates) {
  TReport report;
  bool ok = false;
  try {
    auto r = NewRenderer(Tree, DPI, CairoLibrary ? TGDIPlusSettings{} : Settings, OCGStates);
    r->PageBox = PageBox;
    r->CacheRepeatedImagesOnly = true;  // one page: a large image is held only when drawn again
    if (CairoLibrary) r->SetCairoOutput(*CairoLibrary, nullptr, 0, 0, true);
    const int64_t start = Stream.GetPosition();
    ok = RenderOne(*r, Tree, Page, Format, CairoLibrary ? TEntry::Cairo : TEntry::Stream, r->DPI, JPEGQuality,
                   Settings, false, 0, Stream, report);
    // The resolution fields of the bitmap information header, counted from where the file starts.
    if (ok && Format == 0 && Stream.GetPosition() - start >= 48) {
      const uint32_t ppm = uint32_t(std::lround(std::clamp(r->DPI, 0.0, 1e6) * 1000 / 25.4));
      const uint8_t le[4] = {uint8_t(ppm), uint8_t(ppm >> 8), uint8_t(ppm >> 16), uint8_t(ppm >> 24)};
      const int64_t end = Stream.GetPosition();
      Stream.SetPosition(start + 38);
      Stream.WriteBuffer(le, 4);
      Stream.WriteBuffer(le, 4);
      Stream.SetPosition(end);
    }
  } catch (const std::exception& E) {
    report.Fail(E.what());
    ok = false;
  }
  ErrorText = report.Text;
  return ok && !report.Failed ? 1 : 0;
}

}  // namespace

uint8_t OutputKindOfFormat(int32_t Format) {
  switch (Format) {
    case 2: return PDFOutputWMF;
    case 3: return PDFOutputEMF;
    case 4: return PDFOutputEPS;
    case 8: return PDFOutputEMFPlus;
    case 9: return PDFOutputHTML;
    default: return PDFOutputBitmap;
  }
}

std::u16string PageFileName(const std::u16string& Template, int32_t Page) {
  const std::string digits = std::to_string(Page);
  const std::u16string number(digits.begin(), digits.end());
  if (Template.find(u"%p") != std::u16string::npos) {
    std::u16string out;
    for (size_t i = 0; i < Template.size(); ++i) {
      if (Template[i] == u'%' && i + 1 < Template.size() && Template[i + 1] == u'p') {
        out += number;
        ++i;
      } else {
        out += Template[i];
      }
    }
    return out;
  }
  const size_t slash = Template.rfind(u'/');
  const size_t base = slash == std::u16string::npos ? 0 : slash + 1;
  const size_t dot = Template.rfind(u'.');
  if (dot == std::u16string::npos || dot <= base) return Template + number;
  return Template.substr(0, dot) + number + Template.substr(dot);
}

int32_t RenderPagesToFiles(TPDFPageTree& Tree, int32_t FirstPage, int32_t LastPage, double DPI, int32_t Format,
                           int32_t JPEGQuality, const std::u16string& FileTemplate, const TGDIPlusSettings& Settings,
                           bool PNGTransparent, uint32_t PNGTransparentColor, std::string& ErrorText,
                           const TORVOCGStateList* OCGStates, const std::function<void(int32_t Page)>& BeforePage) {
  if (LastPage < FirstPage) return 1;
  TReport report;
  auto r = NewRenderer(Tree, DPI, Settings, OCGStates);
  // A large image is held only once it is drawn again (on this page or a later one): the pages of
  // scans, each with a picture of its own, do not pile their pictures up in the cache.
  r->CacheRepeatedImagesOnly = true;
  std::set<std::string> written;  // the files renamed into place, flushed together at the end
  for (int32_t page = FirstPage; page <= LastPage; ++page) {
    if (plat::CancelRequested()) {
      report.Fail(CancelledReport);
      break;
    }
    if (BeforePage) BeforePage(page);
    const std::u16string name = PageFileName(FileTemplate, page);
    try {
      // Written under a new name in the same folder and renamed when complete: a page that fails
      // leaves no empty or cut file (and an earlier file of that name as it was).
      plat::TReplaceFileStream file;
      if (!file.Open(PathToNative(name))) {
        report.Fail(std::string("The page file cannot be created: ") + std::strerror(file.LastError()));
        continue;
      }
      if (RenderOne(*r, Tree, page, Format, TEntry::Files, r->DPI, JPEGQuality, Settings, PNGTransparent,
                    PNGTransparentColor, file, report)) {
        if (file.Commit(false)) written.insert(file.TargetPath());
        else report.Fail(std::string("The page file cannot be written: ") + std::strerror(file.LastError()));
      }
    } catch (const std::exception& E) {
      report.Fail(std::string("The page file cannot be created or written: ") + E.what());
    }
  }
  // One flush for the job's files and their names, not one wait for the device per page (the
  // file systems of the folders written to; usually one).
  std::set<dev_t> flushed;
  for (const std::string& path : written) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !flushed.insert(st.st_dev).second) continue;
    if (!plat::SyncFileSystemOf(path)) report.Fail(std::string("The page files cannot be flushed: ") + std::strerror(errno));
  }
  ErrorText = report.Text;
  return report.Failed ? 0 : 1;
}

int32_t RenderPageToStream(TPDFPageTree& Tree, int32_t Page, int32_t Format, double DPI, int32_t JPEGQuality,
                           const TGDIPlusSettings& Settings, plat::TStream& Stream, std::string& ErrorText,
                           int32_t PageBox, const TORVOCGStateList* OCGStates) {
  return StreamEntry(Tree, Page, Format, DPI, JPEGQuality, Settings, nullptr, Stream, ErrorText, PageBox, OCGStates);
}

int32_t RenderPageToStreamCairo(TPDFPageTree& Tree, int32_t Page, int32_t Format, double DPI, int32_t JPEGQuality,
                                const std::string& CairoLibrary, plat::TStream& Stream, std::string& ErrorText,
                                int32_t PageBox, const TORVOCGStateList* OCGStates) {
  return StreamEntry(Tree, Page, Format, DPI, JPEGQuality, TGDIPlusSettings{}, &CairoLibrary, Stream, ErrorText,
                     PageBox, OCGStates);
}

int32_t PrintPages(TPDFPageTree& Tree, TORVPrinter* Printer, int32_t FirstPage, int32_t LastPage, int32_t Options,
                   const TGDIPlusSettings& Settings, const std::function<void(int32_t Page)>& BeforePage) {
  const double dpi = Printer ? Printer->PixelsPerInch() : 0;
  auto r = NewRenderer(Tree, dpi, Settings, nullptr);
  const int32_t scaling = Options & 15;
  r->PrintScaling = scaling == 2 ? 2 : scaling == 1 ? 1 : 0;
  r->PrintAutoRotate = (Options & 16) != 0;
  r->OutputKind = PDFOutputPrinter;
  r->Printer = Printer;
  if (LastPage < FirstPage) return 1;
  bool ok = true;
  for (int32_t page = FirstPage; page <= LastPage; ++page) {
    if (BeforePage) BeforePage(page);
    if (page > FirstPage && Printer) Printer->NewPage();
    r->Page = Tree.GetPage(page);
    r->DPI = dpi;
    try {
      if (!r->RenderPage()) ok = false;
    } catch (const std::exception&) {
      ok = false;
    }
  }
  return ok ? 1 : 0;
}
