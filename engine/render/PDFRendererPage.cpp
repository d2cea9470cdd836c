// The page rendering entry of the renderer: the page box (within the MediaBox), the page's
// rotation, the output size for the output kind, the device matrix (for the printer: the sheet
// mapping with fitting, shrinking, auto-rotation and centring), the drawing target, and the
// content run.
//
// Sizes come from the file and the caller: a size that is not finite, a side over 32,767 pixels
// (over 4,194,304 for a page drawn through a window, whose window keeps the first limit) or a
// bitmap over the engine's bitmap budget is refused with a report, never allocated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_set>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/render/ORVPrinter.h"
#include "engine/render/PDFRenderer.h"
#include "platform/CairoDevice.h"
#include "platform/Cancel.h"

namespace {

using TBox = std::array<double, 4>;  // x1, y1, x2, y2 with x1 <= x2 and y1 <= y2

constexpr int64_t MaxSide = plat::CairoDevice::MaxSide;
// A page drawn through a window may be larger than any bitmap; its device coordinates stay well
// inside the range of the drawing back end's fixed-point numbers.
constexpr int64_t MaxWindowedSide = int64_t{1} << 22;
// A page drawn in bands from its recording may be wider (and taller) than a bitmap may be: each
// band is played in tiles of at most MaxSide columns.
constexpr int64_t MaxRecordedSide = int64_t{1} << 20;
// And it holds at most this many pixels in all (65,536 x 65,536: a page of 50,000 x 37,500 takes
// about two minutes to write): a page of a million pixels a side would run for days.
constexpr int64_t MaxRecordedPixels = int64_t{1} << 32;
// The side of the bitmaps such a page's bands and tiles are played onto: one pixel under
// MaxSide, where the back end leaves pictures undrawn.
constexpr int64_t TileSide = MaxSide - 1;

// Pixels for a length in points at Dpi: rounded (halves to even), one more when the rounding cut
// the length short. -1 when the value is not finite or over Limit.
int64_t PixelsFor(double Points, double Dpi, bool RoundUp, int64_t Limit = MaxSide) {
  const double exact = Points * Dpi / 72.0;
  if (!std::isfinite(exact) || exact > double(Limit) + 1) return -1;
  int64_t v = int64_t(std::nearbyint(exact));
  if (RoundUp && double(v) * 72.0 < Points * Dpi) ++v;
  return v > Limit ? -1 : std::max<int64_t>(v, 0);
}

TPDFMatrix Translate(double X, double Y) { return {1, 0, 0, 1, X, Y}; }

}  // namespace

std::string_view TPDFRenderer::PageBoxName(int32_t Index) {
  switch (Index) {
    case 1: return "MediaBox";
    case 3: return "BleedBox";
    case 4: return "TrimBox";
    case 5: return "ArtBox";
    default: return "CropBox";
  }
}

std::optional<std::array<double, 4>> TPDFRenderer::GetPageBox(std::string_view Name) const {
  if (!Page) return std::nullopt;
  TPDFObject* value = FindInherited(Page, Name);
  if (!value) {
    if (Name == "CropBox") {
      value = FindInherited(Page, "MediaBox");
    } else if (Name != "MediaBox") {
      value = FindInherited(Page, "CropBox");
      if (!value) value = FindInherited(Page, "MediaBox");
    }
  }
  auto* array = PDFCast<TPDFArray>(value);
  if (!array || array->GetCount() < 4) return std::nullopt;
  TBox b{};
  for (int32_t i = 0; i < 4; ++i) {
    auto* n = PDFCast<TPDFNumeric>(Resolve(array->GetItem(i)));
    if (!n || !std::isfinite(n->GetValue())) return std::nullopt;
    b[size_t(i)] = n->GetValue();
  }
  if (b[0] > b[2]) std::swap(b[0], b[2]);
  if (b[1] > b[3]) std::swap(b[1], b[3]);
  return b;
}

void TPDFRenderer::SetCairoOutput(const std::string& LibraryPath, void* DeviceHandle, int32_t X, int32_t Y,
                                  bool Opaque) {
  CairoLibrary = LibraryPath;
  CairoDevice = DeviceHandle;
  CairoX = X;
  CairoY = Y;
  CairoOpaque = Opaque;
}

void TPDFRenderer::DropBandRecording() {
  bandRecording_.reset();
  bandRecordingRefused_ = false;
  bandRecordingOf_ = {};
  std::string().swap(bandRecordingReport_);
}

namespace {

// Whether the drawing under way is no longer wanted.
bool DrawingCancelled(const std::atomic<bool>* Cancel) {
  return (Cancel && Cancel->load(std::memory_order_relaxed)) || plat::CancelRequested();
}

// Makes Target opaque white; false (Target partly white) when the drawing is cancelled meanwhile.
// A slice of rows at a time: filling a page-sized picture touches every page of its memory for the
// first time, which takes a while on its own (and far longer in an instrumented build), and a
// drawing cancelled meanwhile ends before it has begun.
bool PaintPaper(plat::Bitmap& Target, const std::atomic<bool>* Cancel) {
  const size_t stride = size_t(Target.Stride());
  const int32_t rows = Target.Height();
  if (stride == 0) return !DrawingCancelled(Cancel);
  const int32_t slice = int32_t(std::clamp<size_t>((size_t(4) << 20) / stride, 1, size_t(std::max(rows, 1))));
  for (int32_t y = 0; y < rows; y += slice) {
    if (DrawingCancelled(Cancel)) return false;
    std::memset(Target.Memory() + size_t(y) * stride, 0xFF, stride * size_t(std::min(slice, rows - y)));
  }
  return !DrawingCancelled(Cancel);
}

// The picture of a page or band, Cols x Rows, opaque white: Target itself made white again when
// Reuse is set and it has that size, else a new picture. False when the drawing is cancelled
// meanwhile.
bool MakePaper(plat::Bitmap& Target, int32_t Cols, int32_t Rows, bool Reuse, const std::atomic<bool>* Cancel) {
  if (!(Reuse && Target.Width() == Cols && Target.Height() == Rows && Target.PixelFormat() == plat::pf32bit)) {
    Target = plat::Bitmap();
    Target = plat::Bitmap(Cols, Rows, plat::pf32bit, plat::TNoFill{});
  }
  return PaintPaper(Target, Cancel);
}

}  // namespace

bool TPDFRenderer::PlayRecordedBand() {
  const bool windowed = WindowWidth > 0 && WindowHeight > 0;
  if (!bandRecording_ || !Banded || windowed || OutputKind != PDFOutputBitmap) return false;
  const TBandRecordingOf& of = bandRecordingOf_;
  if (of.Page != Page || of.DPI != (DPI == 0 ? 1 : DPI) || of.PageBox != PageBox || of.AboveBytes != BandAboveBytes)
    return false;
  ReportText = bandRecordingReport_;
  InheritState = false;
  OutputWidth = of.Width;
  OutputHeight = of.Height;
  if (BandTop < 0 || BandTop >= of.Height) BandTop = 0;
  BandRows = of.Rows;
  // The next band of the page is drawn on the same buffer, made white again; a cancel stops the
  // band as it stops the playing.
  if (!MakePaper(Bitmap, of.Width, of.Rows, true, Cancel)) return true;
  if (of.Width <= TileSide) {
    plat::CairoDevice device(Bitmap);
    bandRecording_->Play(device, 0, BandTop);
    return true;
  }
  // A band wider than a bitmap may be drawn: played in tiles side by side, each copied into its
  // columns of the band.
  plat::Bitmap tile;
  for (int32_t left = 0; left < of.Width && !plat::CancelRequested(); left += int32_t(TileSide)) {
    const int32_t cols = int32_t(std::min<int64_t>(TileSide, of.Width - left));
    if (!MakePaper(tile, cols, of.Rows, true, Cancel)) break;
    {
      plat::CairoDevice device(tile);
      bandRecording_->Play(device, left, BandTop);
    }
    for (int32_t y = 0; y < of.Rows; ++y)
      std::memcpy(Bitmap.ScanLine(y) + size_t(left) * 4, tile.ScanLine(y), size_t(cols) * 4);
  }
  return true;
}

bool TPDFRenderer::RenderPage() {
  // Decoding, scaling, the content runs and the playing of a recording below stop when the
  // renderer's flag is raised.
  plat::CancelScope cancel(Cancel);
  if (PlayRecordedBand()) return true;
  // One work meter for the page's drawing: opened by its first band (or the page drawn whole)
  // and kept by the bands after it, which run the content again when the page is not recorded.
  if (!Banded || BandTop <= 0 || meterPage_ != Page) OpenWorkMeter();
  meterPage_ = Page;
  pageMeterOpen_ = true;
  struct TClose {
    bool& Open;
    ~TClose() { Open = false; }
  } close{pageMeterOpen_};
  plat::WorkMeterScope meterScope(&meter_);
  auto finish = [this](bool Drawn) {
    if (!meter_.Exhausted()) return Drawn;
    ReportWorkExhausted();
    return false;
  };
  bandRecorded_ = false;
  const int32_t askedTop = BandTop;
  const bool drawn = DrawPage();
  if (!bandRecorded_) return finish(drawn);
  bandRecorded_ = false;
  BandTop = askedTop;
  if (meter_.Exhausted()) {
    bandRecording_.reset();
    return finish(drawn);
  }
  if (!drawn || plat::CancelRequested() || !bandRecording_->Complete()) {
    // What was recorded is not the whole page: its bands run the content each.
    const bool cancelled = plat::CancelRequested();
    bandRecording_.reset();
    bandRecordingRefused_ = true;
    if (!drawn || cancelled) return drawn;
    return finish(DrawPage());
  }
  bandRecordingReport_ = ReportText;
  return PlayRecordedBand();
}

bool TPDFRenderer::DrawPage() {
  ReportText.clear();
  InheritState = false;
  OutputWidth = OutputHeight = 0;
  bandedPage_ = false;
  windowLeft_ = 0;
  BandRows = 0;
  if (!Banded || BandTop <= 0) {  // a new page
    bandInlineImages_.clear();
    std::string().swap(bandPageContent_);
    bandPageContentKept_ = false;
  }
  auto refuse = [this](std::string Why) {
    ReportText = std::move(Why);
    return false;
  };
  if (!Page) return refuse("No page");
  if (DPI == 0) DPI = 1;
  if (!std::isfinite(DPI) || DPI < 0) return refuse("The resolution is not usable");

  // The page area: the chosen box within the MediaBox; a box outside the MediaBox leaves the
  // MediaBox. A MediaBox that is a single point ([0 0 0 0]) counts as absent (a US Letter page, as
  // other readers draw it), and a chosen box that is a point leaves the MediaBox; a box with one
  // side of zero keeps it (and becomes one point wide below).
  auto empty = [](const TBox& B) { return B[2] - B[0] == 0 && B[3] - B[1] == 0; };
  TBox media = GetPageBox("MediaBox").value_or(TBox{0, 0, 612, 792});
  if (empty(media)) media = TBox{0, 0, 612, 792};
  TBox chosen = GetPageBox(PageBoxName(PageBox)).value_or(media);
  if (empty(chosen)) chosen = media;
  TBox area{std::max(chosen[0], media[0]), std::max(chosen[1], media[1]), std::min(chosen[2], media[2]),
            std::min(chosen[3], media[3])};
  if (area[2] < area[0] || area[3] < area[1]) area = media;
  const double x1 = area[0], y1 = area[1], x2 = area[2], y2 = area[3];
  double W = x2 - x1, H = y2 - y1;
  if (W == 0) W = 1;
  if (H == 0) H = 1;
  if (!std::isfinite(W) || !std::isfinite(H)) return refuse("The page size is not finite");

  int32_t rotate = 0;
  if (auto* r = PDFCast<TPDFNumeric>(FindInherited(Page, "Rotate")); r && std::isfinite(r->GetValue())) {
    const int64_t degrees = int64_t(std::nearbyint(std::clamp(r->GetValue(), -1e9, 1e9)));
    rotate = int32_t((degrees / 90) % 4) * 90;
    if (rotate < 0) rotate += 360;
  }
  if (rotate == 90 || rotate == 270) std::swap(W, H);

  CTM = PDFIdentityMatrix;
  const uint8_t kind = OutputKind;
  int64_t width = 10, height = 10;
  plat::Device* target = nullptr;
  std::unique_ptr<plat::CairoDevice> bitmapDevice;
  switch (kind) {
    case PDFOutputBitmap:
    case PDFOutputCairo:
    case PDFOutputEMFPlus:
    case PDFOutputHTML:
    case PDFOutputWMF:
    case PDFOutputEMF: {
      const bool roundUp = kind != PDFOutputWMF && kind != PDFOutputEMF;
      const bool windowed = WindowWidth > 0 && WindowHeight > 0 && (kind == PDFOutputBitmap || kind == PDFOutputCairo);
      // A page that may be recorded for bands may be larger than a bitmap: its bands are played
      // in tiles (PlayRecordedBand). Without a recording it must fit one.
      const bool recordable = !windowed && Banded && kind == PDFOutputBitmap && !bandRecordingRefused_;
      const int64_t limit = windowed ? MaxWindowedSide : recordable ? MaxRecordedSide : MaxSide;
      width = PixelsFor(W, DPI, roundUp, limit);
      height = PixelsFor(H, DPI, roundUp, limit);
      if (width < 0 || height < 0)
        return refuse("The page is too large: more than " + std::to_string(limit) + " pixels a side");
      width = std::max<int64_t>(width, 1);
      height = std::max<int64_t>(height, 1);
      if (recordable && width * height > MaxRecordedPixels)
        return refuse("The page is too large: more than " + std::to_string(MaxRecordedPixels) + " pixels in all");
      if (kind == PDFOutputWMF || kind == PDFOutputEMF) {
        Metafile.Clear();
        Metafile.SetEnhanced(kind == PDFOutputEMF);
        Metafile.SetSize(int32_t(width), int32_t(height));
        Metafile.SetResolution(DPI);
        target = Metafile.BeginCanvas();
        if (!target) return refuse("The metafile cannot be made");
      }
      if (kind == PDFOutputBitmap || kind == PDFOutputCairo) {
        // The bitmap's part of the page: all of it, or the window within the page.
        int64_t left = 0, top = 0, cols = width, rows = height;
        if (windowed) {
          left = std::clamp<int64_t>(WindowLeft, 0, width);
          top = std::clamp<int64_t>(WindowTop, 0, height);
          cols = std::clamp<int64_t>(int64_t{WindowLeft} + WindowWidth, 0, width) - left;
          rows = std::clamp<int64_t>(int64_t{WindowTop} + WindowHeight, 0, height) - top;
          if (cols <= 0 || rows <= 0) return refuse("The part of the page asked for lies outside the page");
          if (cols > MaxSide || rows > MaxSide)
            return refuse("The part of the page is too large: more than " + std::to_string(MaxSide) + " pixels a side");
        }
        // A large page for a writer that takes rows in order is drawn a band at a time: the
        // whole page is never held. A page over the bitmap budget is banded too, each band within
        // the budget. The page's drawing is recorded once and its bands played from the
        // recording (RenderPage); a page that cannot be recorded runs its content once per band.
        const int64_t bytes = width * height * 4;
        const int64_t cap = TOrvelPDFLimits::BitmapPixelCap();
        if (!windowed && Banded && kind == PDFOutputBitmap &&
            (bytes > BandAboveBytes || width * height > cap || width > TileSide || height > TileSide)) {
          const int64_t most = std::max<int64_t>(std::min(BandMaxBytes, cap * 4), width * 4);
          const int64_t bands = std::max<int64_t>({2, (bytes + most - 1) / most, (height + TileSide - 1) / TileSide});
          rows = (height + bands - 1) / bands;
          const bool same = bandRecordingOf_.Page == Page && bandRecordingOf_.DPI == DPI &&
                            bandRecordingOf_.PageBox == PageBox && bandRecordingOf_.AboveBytes == BandAboveBytes;
          if (!same) DropBandRecording();
          if (!bandRecordingRefused_) {
            bandRecording_ = std::make_unique<plat::DisplayList>(int32_t(width), int32_t(height), BandRecordingLimit);
            bandRecordingOf_ = {Page, DPI, PageBox, BandAboveBytes, int32_t(width), int32_t(height), int32_t(rows)};
            bandRecorded_ = true;
            target = bandRecording_.get();
            rows = height;  // the whole page, in its own coordinates
            BandTop = 0;
          } else {
            bandRecordingRefused_ = true;
            bandRecordingOf_ = {Page, DPI, PageBox, BandAboveBytes, int32_t(width), int32_t(height), int32_t(rows)};
          }
        }
        if (!bandRecorded_ && cols * rows > TOrvelPDFLimits::BitmapPixelCap())
          return refuse("The page is too large for a bitmap: " + std::to_string(cols) + " x " +
                        std::to_string(rows) + " pixels");
        if (windowed) BandTop = int32_t(top);
        else if (rows == height || BandTop < 0 || BandTop >= height) BandTop = 0;
        BandRows = int32_t(rows);
        windowLeft_ = int32_t(left);
        bandedPage_ = rows < height || cols < width;
        // Opaque white from the start (one pass over the page's memory): the paper. The next
        // band of a page is drawn on the same buffer, made white again.
        if (bandRecorded_) {
          // Recorded: no pixels yet.
        } else if (!MakePaper(Bitmap, int32_t(cols), int32_t(rows), bandedPage_ && BandTop > 0, Cancel)) {
          return refuse("The drawing was cancelled");
        }
        if (kind == PDFOutputBitmap && !bandRecorded_) {
          bitmapDevice = std::make_unique<plat::CairoDevice>(Bitmap);
          target = bitmapDevice.get();
        }
      }
      if (kind == PDFOutputEMFPlus && !MetafileStream) return refuse("No output stream");
      break;
    }
    case PDFOutputPrinter:
      if (!Printer || !Printer->GetCanvas()) return refuse("No printer");
      target = Printer->GetCanvas();
      width = Printer->PhysicalWidth();
      height = Printer->PhysicalHeight();
      break;
    case PDFOutputPositionedText:
      DPI = 72;
      break;
    case PDFOutputEPS: break;
    default: return refuse("Unknown output kind");
  }
  OutputWidth = int32_t(width);
  OutputHeight = int32_t(height);
  // What a page of pixels is, for the work meter (the whole page, whatever part is drawn now).
  const bool paged = kind != PDFOutputEPS && kind != PDFOutputPositionedText;
  meter_.SetPagePixels(paged ? width * height : int64_t(std::clamp(W * H, 1.0, 1e12)));
  if (!bandedPage_) {
    BandTop = 0;
    BandRows = OutputHeight;
  }
  // Inline images kept from earlier bands: only those of this page that reach this band stay.
  std::erase_if(bandInlineImages_, [this](const TBandInlineImage& Kept) {
    return !bandedPage_ || BandTop == 0 || Kept.LastRow < double(BandTop) - 1;
  });

  if (kind == PDFOutputEPS || kind == PDFOutputPositionedText) {
    // The page's own coordinates: no rotation, no box origin.
    CTM = PDFIdentityMatrix;
    OutputWidth = int32_t(std::clamp(std::nearbyint(x2), -1e9, 1e9)) + 1;
    OutputHeight = int32_t(std::clamp(std::nearbyint(y2), -1e9, 1e9)) + 1;
    if (kind == PDFOutputEPS) EPSExport.BeginDocument(x1, y1, x2, y2);
    TPDFPicasso surface;
    Surface = &surface;
    BaseMatrix = CTM;
    RunContent(&surface, Page, nullptr, nullptr);
    Surface = nullptr;
    if (kind == PDFOutputEPS) EPSExport.EndDocument();
    return true;
  }

  // White background (a bitmap is white already).
  if (target && target != bitmapDevice.get() && !bandRecorded_) {
    plat::Path all;
    all.Rectangle(0, 0, double(width), double(height));
    target->Fill(all, plat::FillRule::Winding, plat::Paint::SolidColor(0xFFFFFFFFu));
  }

  // Device transformation.
  if (kind == PDFOutputPrinter) {
    const double PW = Printer->PageWidth(), PH = Printer->PageHeight();
    const double FW = Printer->PhysicalWidth(), FH = Printer->PhysicalHeight();
    const double OX = Printer->PhysicalOffsetX(), OY = Printer->PhysicalOffsetY();
    const double k = 72.0 / DPI;
    double w = W, h = H, L = 1;
    auto apply = [this](const TPDFMatrix& M) { MultiplyMatrix(CTM, M, CTM); };
    apply(Translate(-OX, FH - OY));
    apply({DPI / 72.0, 0, 0, -DPI / 72.0, 0, 0});
    auto turns = [&] { return (w > h && PW < PH) || (w < h && PW > PH); };
    if (PrintScaling == 1 || PrintScaling == 2) {
      const bool turn = PrintAutoRotate && turns();
      const double a = turn ? h : w, b = turn ? w : h;
      L = std::min(PW * k / a, PH * k / b);
      if (PrintScaling == 2 && L > 1) L = 1;
      if (!std::isfinite(L) || L <= 0) L = 1;
      w *= L;
      h *= L;
      if (!PrintAutoRotate) {
        const double rx = (w - PW * k) / 2 - OX * k, ry = (h - PH * k) / 2 - (FH - PH - OY) * k;
        apply(Translate(-rx, -ry));
      }
    }
    if (PrintAutoRotate) {
      double rx, ry;
      if (turns()) {
        // A quarter turn: the page's width runs along the sheet's height, so the margins of the
        // printable area swap roles too.
        if (L != 1) {
          rx = (w - PH * k) / 2 - (FH - PH - OY) * k;
          ry = (h - PW * k) / 2 - OX * k;
        } else {
          rx = (w - FH * k) / 2;
          ry = (h - FW * k) / 2;
        }
        apply({0, 1, -1, 0, h - ry, -rx});
      } else {
        if (L != 1) {
          rx = (w - PW * k) / 2 - OX * k;
          ry = (h - PH * k) / 2 - (FH - PH - OY) * k;
        } else {
          rx = (w - FW * k) / 2;
          ry = (h - FH * k) / 2;
        }
        apply(Translate(-rx, -ry));
      }
    }
    if (PrintScaling == 0 && !PrintAutoRotate) apply(Translate(0, FH * k - h));
    if (L != 1) apply({L, 0, 0, L, 0, 0});
  } else {
    // Device rows count from the top. The page's top edge lies on the output's top edge, as
    // the reference renderers place it: the part of a pixel that the size was rounded up by
    // stays at the bottom.
    CTM = {DPI / 72.0, 0, 0, -DPI / 72.0, 0, H * DPI / 72.0};
  }
  TPDFMatrix R = PDFIdentityMatrix;
  switch (rotate) {
    case 90: R = {0, -1, 1, 0, 0, H}; break;
    case 180: R = {-1, 0, 0, -1, W, H}; break;
    case 270: R = {0, 1, -1, 0, W, 0}; break;
    default: break;
  }
  MultiplyMatrix(CTM, R, CTM);
  MultiplyMatrix(CTM, Translate(-x1, -y1), CTM);
  // A band's (a window's) rows and columns start at its first page row and column.
  if (bandedPage_) {
    CTM[4] -= double(windowLeft_);
    CTM[5] -= double(BandTop);
  }

  TPDFPicasso surface;
  Surface = &surface;
  pageSurface_ = &surface;
  struct TLeavePage {
    TPDFPicasso*& S;
    ~TLeavePage() { S = nullptr; }
  } leavePage{pageSurface_};
  if (kind == PDFOutputEMFPlus) surface.UseMetafileStream(OutputWidth, OutputHeight, MetafileStream);
  if (kind == PDFOutputHTML) {
    surface.BeginHTMLCanvas(HTMLStream);
  } else if (kind == PDFOutputCairo) {
    surface.BeginCairo(Bitmap, CairoLibrary, CairoOpaque);
  } else if (GDIPlusSettings.UseGDIPlus) {
    surface.BeginGDIPlus(target, GDIPlusSettings);
  } else {
    surface.BeginGDI(target);
  }
  BaseMatrix = CTM;
  // On a bitmap the page is a group of its own over the paper: its blend modes meet a transparent
  // backdrop, and the result is laid onto the white page afterwards. (A printed page keeps its
  // content out of such a group.)
  const bool pageLayer = kind == PDFOutputBitmap && PageNeedsOwnGroup() && surface.BeginLayer(plat::LayerKind{});
  RunContent(&surface, Page, nullptr, nullptr);
  if (pageLayer) surface.EndLayer(1, 0);
  if (kind == PDFOutputHTML) surface.EndHTMLCanvas(OutputWidth, OutputHeight);
  if (kind == PDFOutputCairo) surface.FlushCairo();
  Surface = nullptr;
  bool written = true;
  if (kind == PDFOutputEMFPlus) written = surface.FinishMetafile();
  if (kind == PDFOutputWMF || kind == PDFOutputEMF) {
    // A record left out for the metafile's size limit keeps the rest of the picture.
    if (!Metafile.EndCanvas() && ReportText.empty()) ReportText = "Part of the page does not fit the metafile";
    written = !Metafile.Empty();
  }
  if (!written) {
    if (ReportText.empty()) ReportText = "The metafile could not be completed";
    return false;
  }
  return true;
}

bool TPDFRenderer::RenderPageToBitmap(TPDFDictionary* PageDictionary, double Resolution, plat::Bitmap& Target) {
  Page = PageDictionary;
  DPI = Resolution;
  if (!std::isfinite(DPI) || DPI <= 0) DPI = 1;
  OutputKind = CairoLibrary.empty() ? PDFOutputBitmap : PDFOutputCairo;
  const TGDIPlusSettings kept = GDIPlusSettings;
  GDIPlusSettings.HighQuality = true;
  GDIPlusSettings.UseGDIPlus = true;
  GDIPlusSettings.ClipSwitch = 1;
  const bool ok = RenderPage();
  GDIPlusSettings = kept;
  if (ok) Target = std::move(Bitmap);
  Bitmap = plat::Bitmap();
  return ok;
}

bool TPDFRenderer::PageNeedsOwnGroup() const {
  if (!Page) return false;
  std::unordered_set<const TPDFObject*> seen;
  int32_t budget = 20000;
  bool found = false;
  // A drawing dictionary (page, form, pattern, Type3 font, appearance stream or graphics state):
  // its /BM, then its resources.
  std::function<void(TPDFObject*, int32_t)> drawing = [&](TPDFObject* Value, int32_t Depth) {
    if (found) return;
    Value = Resolve(Value);
    if (!Value || !seen.insert(Value).second) return;
    if (--budget < 0 || Depth > 64) {
      found = true;
      return;
    }
    TPDFDictionary* d = PDFCast<TPDFDictionary>(Value);
    if (auto* st = PDFCast<TPDFStream>(Value)) d = st->Dictionary;
    if (!d) return;
    if (TPDFObject* bm = Resolve(d->GetValue("BM", false))) {
      auto* name = PDFCast<TPDFName>(bm);
      if (!name || (name->GetValue() != "Normal" && name->GetValue() != "Compatible")) {
        found = true;
        return;
      }
    }
    auto* resources = PDFCast<TPDFDictionary>(Resolve(d->GetValue("Resources", false)));
    if (!resources || !seen.insert(resources).second) return;
    for (const char* map : {"ExtGState", "XObject", "Pattern", "Font"}) {
      auto* entries = PDFCast<TPDFDictionary>(Resolve(resources->GetValue(map, false)));
      if (!entries || !seen.insert(entries).second) continue;
      for (int32_t i = 0; i < entries->GetCount() && !found; ++i) drawing(entries->GetEntry(i).Value, Depth + 1);
    }
  };
  if (auto* group = PDFCast<TPDFDictionary>(Resolve(Page->GetValue("Group", false)))) {
    auto* knockout = PDFCast<TPDFBoolean>(Resolve(group->GetValue("K", false)));
    if (knockout && knockout->GetValue()) return true;
  }
  drawing(Page, 0);
  if (auto* annots = PDFCast<TPDFArray>(Resolve(Page->GetValue("Annots", false)))) {
    for (int32_t i = 0; i < annots->GetCount() && !found; ++i) {
      auto* annot = PDFCast<TPDFDictionary>(Resolve(annots->GetItem(i)));
      auto* ap = annot ? PDFCast<TPDFDictionary>(Resolve(annot->GetValue("AP", false))) : nullptr;
      if (!ap) continue;
      for (const char* which : {"N", "R", "D"}) {
        TPDFObject* look = Resolve(ap->GetValue(which, false));
        if (PDFCast<TPDFStream>(look)) {
          drawing(look, 1);
        } else if (auto* states = PDFCast<TPDFDictionary>(look)) {
          for (int32_t k = 0; k < states->GetCount() && !found; ++k) drawing(states->GetEntry(k).Value, 1);
        }
      }
    }
  }
  return found;
}
