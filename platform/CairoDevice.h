#pragma once
// CairoDevice: a Device that draws with cairo into a platform bitmap (or a transparent picture).
//
// A 32-bit bitmap is drawn in place (its B,G,R,X rows are a cairo RGB24 image); any other format
// is drawn into a 32-bit copy made when the device is created and written back by Flush() and by
// the destructor (indexed formats take the nearest palette colour). Between its creation and its
// last Flush the device owns the pixels: writes to the bitmap made meanwhile by other code may be
// overwritten.
//
// cairo keeps an error once it meets one and then draws nothing more; this device keeps such
// values away from it: sides over 32,767 pixels make a device that draws nothing (Valid() is
// false), non-finite coordinates, widths and matrices make the operation do nothing, dash lists
// that cairo refuses draw solid lines, a Restore without a Save does nothing, an image whose
// parallelogram has no area is not drawn, and coordinates far outside the device are clamped
// to a range cairo's fixed-point numbers hold. Should cairo still report an error, the context is
// made anew (the clip and saved states are lost) so that later drawing goes on.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/CoverageRasterizer.h"
#include "platform/Device.h"

struct _cairo;
struct _cairo_surface;
struct _cairo_pattern;
struct _cairo_matrix;

namespace plat {

class CairoDevice : public Device {
 public:
  // The largest side cairo's image surfaces accept.
  static constexpr int32_t MaxSide = 32767;
  // Layers open at once: at most MaxLayers, and no more than MaxLayerPixels pixels counted at the
  // device's size for each (what they may hold together); BeginLayer refuses more.
  static constexpr size_t MaxLayers = 256;
  static constexpr int64_t MaxLayerPixels = int64_t{1} << 27;
  // Whether one more layer of a device Width x Height would pass those limits with Open open.
  static bool LayerFits(size_t Open, int32_t Width, int32_t Height) {
    return Open < MaxLayers && int64_t(Open + 1) * std::max(Width, 1) * std::max(Height, 1) <= MaxLayerPixels;
  }

  explicit CairoDevice(Bitmap& Target);
  // Draws on a transparent picture (one whose pixels are all 0 stays transparent where nothing is
  // painted), in place: its pixels are premultiplied from then on (Premultiplied is set; a picture
  // that was not is converted first). The picture must not be resized while the device lives.
  explicit CairoDevice(Image& Target);
  // Draws on a cairo surface of the caller (a page of a printed document, say) that is Width x
  // Height device units large; the device holds its own reference to the surface.
  CairoDevice(_cairo_surface* Surface, int32_t Width, int32_t Height);
  ~CairoDevice() override;
  CairoDevice(const CairoDevice&) = delete;
  CairoDevice& operator=(const CairoDevice&) = delete;

  // Whether the device draws at all (a bitmap with pixels, no side over MaxSide).
  bool Valid() const { return cr_ != nullptr; }
  // Writes what was drawn into the bitmap (nothing to do for 32-bit bitmaps but finish cairo's
  // pending work).
  void Flush();
  // Number of times cairo reported an error and the context was made anew (0 when every guard
  // held).
  int32_t Recoveries() const { return recoveries_; }

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  void SetAntialias(bool On) override;
  void SetBlendMode(BlendMode Mode) override;
  void Fill(const Path& Shape, FillRule Rule, const Paint& With) override;
  void Stroke(const Path& Shape, const StrokeStyle& Pen) override;
  // A clip path of many closed parts (at least DeferredClipParts: a clip made of thousands of
  // dots, say) is not handed to cairo, which would scan every part again for each object painted
  // under it: each object is clipped by the parts whose box comes within a pixel of its own (a
  // part adds nothing to the winding at a point outside its box), and an object that no part
  // comes near is not painted.
  void ClipIntersect(const Path& Shape, FillRule Rule) override;
  static constexpr size_t DeferredClipParts = 32;
  // Another number of parts from which clips are kept so (SIZE_MAX: none; for comparisons).
  void SetDeferredClipParts(size_t Parts) { deferAt_ = Parts; }
  // Parts of such clips handed to cairo since the device was made.
  int64_t DeferredClipPartsApplied() const { return partsApplied_; }
  void ClipReset() override;
  RectD ClipBounds() const override;
  // On a bitmap (or picture), a picture whose sides lie along the device axes covers the whole
  // pixels its edges reach into (by more than 1/256 of a pixel) and is worked out pixel by pixel
  // over them: each device pixel averages the picture pixels it covers where the picture is reduced, and takes them
  // as Quality says where it is enlarged. A turned or slanted picture is first reduced by area to
  // about the pixels it covers, then drawn smoothly. On a surface of the caller the picture goes to
  // cairo as it is.
  void DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                 double Opacity = 1.0) override;
  // Coverage masks on bitmap and picture targets (not on a surface of the caller, which may be a
  // printed page that must keep its vectors).
  bool PaintsCoverage() const override { return cr_ != nullptr && pixels_; }
  bool RasterizeCoverage(const Path& Shape, FillRule Rule, CoverageMask& Into) override;
  // A mask painted where nothing but the clip stands between it and the pixels (no layer open,
  // no soft mask, the Normal blend mode) under a clip of whole-pixel rectangles (or none) is
  // composited straight into the pixels with cairo's own arithmetic (the premultiplied colour
  // OVER the pixels through the mask), which gives the same pixels as cairo and spares its
  // set-up for each glyph; any other mask is painted through cairo.
  bool FillCoverage(const CoverageMask& Mask, int32_t X, int32_t Y, const Paint& With) override;
  // Masks painted straight into the pixels, and through cairo, since the device was made.
  int64_t DirectCoveragePaints() const { return directPaints_; }
  int64_t CairoCoveragePaints() const { return cairoPaints_; }
  // Coverage masks made by our own scan converter, and filled by cairo (without anti-aliasing).
  int64_t ConvertedCoverageMasks() const { return convertedMasks_; }
  int64_t CairoCoverageFills() const { return cairoFills_; }
  // The largest side of a coverage mask.
  static constexpr int32_t MaxCoverageSide = 1024;
  void Save() override;
  void Restore() override;
  bool BeginLayer(const LayerKind& Kind) override;
  void EndLayer(double Opacity, BlendMode Mode) override;
  bool EndLayerToImage(Image& Into) override;
  void SetSoftMask(std::shared_ptr<const AlphaMask> Mask) override;
  // Number of layers begun and not yet ended.
  int32_t LayerDepth() const { return int32_t(layers_.size()); }
  // Whether BeginLayer refuses a layer because as many are open as the device can hold.
  bool LayersFull() const { return !LayerFits(layers_.size(), width_, height_); }

 private:
  void AppendPath(const Path& Shape);
  static void AppendPathTo(_cairo* Context, const Path& Shape, double DX, double DY);
  void CheckStatus();
  // Paints one object through the soft mask and the knockout rule of the innermost layer. Draw
  // paints it on the context with its own source, or (Shape set) only its coverage, in opaque
  // black. Extents: the device box the object lies in.
  void PaintObject(const std::function<void(bool Shape)>& Draw, RectD Extents);
  // The soft mask times Opacity as a cairo pattern in device space (nullptr without a mask).
  _cairo_pattern* MaskPattern(double Opacity);
  void DropLayers();
  // A picture whose sides lie along the device axes (Straight: its rows along x; else turned by a
  // quarter turn), drawn over the whole pixels it covers: reduced by area, enlarged by Quality.
  // Pixels are premultiplied (or opaque), Width x Height without padding.
  void DrawOnPixelGrid(const uint8_t* Pixels, int32_t Width, int32_t Height, PointD P0, PointD P1, PointD P2,
                       bool Straight, Interpolation Quality, double Opacity);
  // Paints premultiplied pixels through Frame (device space), Inverse taking the device to the
  // picture, with a cairo filter.
  void PaintPicture(const uint8_t* Pixels, int32_t Width, int32_t Height, int64_t Stride, const _cairo_matrix& Inverse,
                    int Filter, const Path& Frame, double Opacity);
  // FillCoverage's straight path; false when the mask must go through cairo.
  bool FillCoverageDirect(const CoverageMask& Mask, int32_t X, int32_t Y, uint32_t Argb);
  // The clip as whole-pixel rectangles of the device (Rectangles), found from cairo when first
  // needed after the clip changed; Other when cairo cannot give it so.
  enum class ClipForm : uint8_t { Unknown, Rectangles, Other };
  struct PixelRect {
    int32_t X1, Y1, X2, Y2;
  };
  void ClipChanged() { clipForm_ = ClipForm::Unknown; }
  bool ClipRectangles();

  Bitmap* bitmap_;
  bool pixels_ = false;  // drawing on pixels of the caller (a bitmap or a picture), not a surface
  int32_t width_ = 0, height_ = 0;
  bool inPlace_ = false;
  std::vector<uint8_t> shadow_;
  _cairo_surface* surface_ = nullptr;
  _cairo* cr_ = nullptr;
  int32_t depth_ = 0;
  bool antialias_ = true;
  BlendMode blend_ = BlendMode::Normal;
  struct Kept {
    bool Antialias;
    BlendMode Blend;
    size_t Deferred;  // deferred_.size() at the Save
  };
  // A clip path of many parts, kept part by part with their boxes (device space).
  struct DeferredClip {
    std::vector<Path> Parts;
    std::vector<RectD> Boxes;
    RectD Bounds;
    FillRule Rule;
  };
  std::vector<DeferredClip> deferred_;
  int64_t partsApplied_ = 0;
  size_t deferAt_ = DeferredClipParts;
  size_t deferredFloor_ = 0;  // the clips from this index on are in force (an unclipped layer raises it)
  bool HasDeferredClips() const { return deferred_.size() > deferredFloor_; }
  // Clips the context (between a cairo_save and cairo_restore of the caller) by the parts of the
  // deferred clips in force that come near Extents; false when some clip has none there.
  bool ApplyDeferredClips(RectD Extents);
  void PaintUnclipped(const std::function<void(bool Shape)>& Draw, RectD Extents);
  std::vector<Kept> kept_;
  int32_t recoveries_ = 0;
  struct Layer {
    LayerKind Kind;
    std::shared_ptr<const AlphaMask> OuterMask;
    _cairo_surface* Backdrop = nullptr;  // non-isolated knockout layers: the pixels below at the start
    int32_t Depth = 0;                   // depth_ when the layer began
    size_t Deferred = 0, Floor = 0;      // deferred_.size() and deferredFloor_ when it began
  };
  std::vector<Layer> layers_;
  std::shared_ptr<const AlphaMask> mask_;
  _cairo_surface* maskSurface_ = nullptr;  // mask_ as an 8-bit cairo picture of the device's size
  // Recently used masks with their cairo pictures (a group's content runs without the mask that
  // is in force around it, so the same few masks come and go).
  std::vector<std::pair<std::shared_ptr<const AlphaMask>, _cairo_surface*>> maskCache_;
  bool painting_ = false;                  // inside PaintObject
  // Anti-aliased coverage masks are computed by our own scan converter into a grid kept for the
  // next mask (unless it is large).
  CoverageRasterizer coverage_;
  std::vector<uint8_t> coverageGrid_;
  static constexpr size_t KeptCoverageGrid = size_t{1} << 16;
  // Masks without anti-aliasing are drawn by cairo on an 8-bit picture, kept for the next mask
  // (grown as needed); Stride gets its row length. Nullptr when cairo fails.
  const uint8_t* RasterizeOnScratch(const Path& Shape, FillRule Rule, double Left, double Top, int32_t W, int32_t H,
                                    int32_t& Stride);
  _cairo_surface* scratch_ = nullptr;
  _cairo* scratchCr_ = nullptr;
  int32_t scratchWidth_ = 0, scratchHeight_ = 0;
  void DropScratch();  // the scratch picture and its context destroyed, the sizes back to 0
  ClipForm clipForm_ = ClipForm::Unknown;
  std::vector<PixelRect> clipRects_;
  int64_t directPaints_ = 0, cairoPaints_ = 0, convertedMasks_ = 0, cairoFills_ = 0;
};

}  // namespace plat
