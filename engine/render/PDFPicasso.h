#pragma once
// TPDFPicasso: the page drawing surface. One object serves one render call; a Begin call chooses
// its back end once:
//   mode 0  none: every operation does nothing (a surface that was never begun);
//   mode 1  plain drawing on a device (plat::gdi semantics: integer coordinates, hard edges,
//           no clipping, no alpha, no patterns);
//   mode 2  anti-aliasing drawing (plat::gp semantics: float coordinates, smoothing per the
//           settings, clip paths, clip save/restore, alpha, dashes, gradients, images);
//   mode 3  an HTML page whose script draws the paths with their fill and stroke colours
//           (TPDFHTMLCanvas); nothing else reaches it;
//   mode 4  cairo loaded at run time from a file the caller names (TCairoDLL), drawing on the
//           page bitmap: paths, colours with alpha, blend modes, axial gradients, PNG and BMP
//           images, clip paths, and groups and soft masks for the renderer.
// The renderer sets the state (colours, line style, patterns, matrix, fill rule), builds a path
// through the TPDFGenericCanvas slots and paints it.
//
// Colours are packed 0x00BBGGRR. Line widths are in device units; dash lengths and the dash phase
// are in multiples of the line width, as the renderer gives them: each dash 0.99 widths longer and
// each gap 0.99 widths shorter than on the page (the anti-aliasing back end takes that back off,
// since its caps lie outside the dashes). The blend mode (0..15) applies to fills and strokes of
// the anti-aliasing back end.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/ORVPattern.h"
#include "engine/render/PDFHTMLCanvas.h"
#include "engine/render/OrvelPDFGDIPlus.h"
#include "engine/fonts/PDFGenericCanvas.h"
#include "engine/fonts/PDFMatrix.h"
#include "platform/Bitmap.h"
#include "platform/Device.h"
#include "platform/EmfPlusDevice.h"
#include "platform/Gdi.h"
#include "platform/GdiPlus.h"
#include "platform/Stream.h"

using TGPDashArray = std::vector<float>;

constexpr uint8_t PicassoModeNone = 0;
constexpr uint8_t PicassoModeGDI = 1;
constexpr uint8_t PicassoModeGDIPlus = 2;
constexpr uint8_t PicassoModeHTML = 3;
constexpr uint8_t PicassoModeCairo = 4;

class TCairoDLL;

// Device pixels: columns Left .. Left + Width - 1 of rows Top .. Top + Height - 1.
struct TPDFPixelArea {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// Makes the paint of a tiling pattern, whose cells the renderer draws: Pattern, with ToDevice
// taking its space to device pixels, painted by a stroke (Stroke set) or a fill over the pixels
// of Area. Out: a picture that covers Area, or (Whole set) one that serves every pixel (a tile
// repeated). False: nothing is painted.
using TPDFTilingPainter = std::function<bool(const TORVPattern& Pattern, const TPDFMatrix& ToDevice, bool Stroke,
                                             const TPDFPixelArea& Area, plat::Paint& Out, bool& Whole)>;

class TPDFPicasso : public TPDFGenericCanvas {
 public:
  TPDFPicasso();
  ~TPDFPicasso() override;
  TPDFPicasso(const TPDFPicasso&) = delete;
  TPDFPicasso& operator=(const TPDFPicasso&) = delete;

  // Mode 1 on the device; a null device leaves mode 0 (unless an EMF+ recording was asked for:
  // then mode 1 records onto it).
  void BeginGDI(plat::Device* Canvas);
  // Before BeginGDIPlus (or BeginGDI without a canvas): record an EMF+ metafile of Width x Height
  // pixels and write it into Stream (not owned) when the surface ends. The recorder is the
  // platform's own, so the recording is made even when the anti-aliasing library is not there.
  void UseMetafileStream(int32_t Width, int32_t Height, plat::TStream* Stream);
  // Completes the EMF+ recording and writes it into the stream (once; the surface's end does it
  // too, without a way to report). False when nothing was recorded, the stream refused the bytes
  // or a record had to be left out for the size limit.
  bool FinishMetafile();
  // Before BeginGDIPlus: draw on this outside device instead of the canvas.
  void UseDeviceContext(int32_t Width, int32_t Height, plat::Device* DeviceContext);
  // Mode 2, or mode 1 on the same canvas when the library is absent or no device is there to draw
  // on; mode 0 when there is neither canvas nor outside device.
  void BeginGDIPlus(plat::Device* Canvas, const TGDIPlusSettings& Settings);
  uint8_t GetMode() const { return mode_; }
  // Whether patterns are painted pixel by pixel (shadings of every type, tiling patterns): the
  // anti-aliasing back end drawing on a bitmap (a metafile records axial gradients only).
  bool PaintsPatternPixels() const;
  // Whether the anti-aliasing back end's device is cairo's (or a recording played onto cairo's):
  // it takes premultiplied pictures.
  bool DrawsWithCairo() const;

  // Mode 3: writes the HTML page head on Stream (not owned; null writes nothing), then one script
  // statement per path slot; EndHTMLCanvas writes the end with the canvas size.
  void BeginHTMLCanvas(plat::TStream* Stream);
  void EndHTMLCanvas(int32_t Width, int32_t Height);

  // Mode 4: loads cairo from LibraryPath and draws on Target (a white page first when asked).
  // When the library cannot be loaded or lacks an entry point the surface stays in mode 0 and
  // draws nothing. A bitmap that is not 32-bit is drawn through a 32-bit copy written back by
  // FlushCairo and at the end of the surface.
  void BeginCairo(plat::Bitmap& Target, const std::string& LibraryPath, bool WhiteBackground);
  void FlushCairo();
  // The renderer's q and Q.
  void CairoSave();
  void CairoRestore();
  // Groups and soft masks (handles are cairo surfaces and contexts; all 0 outside mode 4). A
  // group is as large as the page bitmap.
  void PushCairoGroup(bool AlphaOnly, void*& OldSurface, void*& OldContext, void*& NewSurface, void*& NewContext);
  void SetCairoTarget(void* Surface, void* Context);
  void FreeCairoGroup(void* Surface, void* Context);
  void CairoApplyMask(void* MaskSurface, void* SourceSurface);
  void BeginCairoSoftMask(void* MaskSurface, void* GroupSurface, bool WhiteSource, void* GroupContext,
                          void* MaskContext);
  void RestoreCairoTarget(void* Surface, void* Context);

  // Transparency layers and soft masks on the anti-aliasing back end (mode 2, on a device that
  // has them): see plat::Device. Elsewhere BeginLayer and EndLayerToImage return false, the
  // layer's content is drawn straight onto the target and the soft mask is not applied. An
  // unclipped layer also sets the surface's clip aside; the caller restores it afterwards
  // (RestoreGraphics of a handle saved before).
  bool BeginLayer(const plat::LayerKind& Kind);
  // Whether BeginLayer refused because the device holds as many layers as it can.
  bool LayersFull() const;
  void EndLayer(double Opacity, uint8_t BlendMode);
  bool EndLayerToImage(plat::Image& Into);
  // A layer begun here was ended on the device by its owner (a recording ending it as a mask):
  // the device's clip is again the one of when it began.
  void LayerEnded();
  void SetSoftMask(std::shared_ptr<const plat::AlphaMask> Mask);

  // State setters.
  void SetFillColor(uint32_t Color);
  void SetStrokeColor(uint32_t Color);
  // Shading patterns (nil: the colour). The anti-aliasing back end paints a pattern whose shading
  // was read whole pixel by pixel (fills and strokes) through the pattern's own matrix, which maps
  // shading space to device pixels (set it after the pattern); the others paint axial gradients
  // through the current matrix.
  void SetFillPattern(const TORVPattern* Pattern) { fillPattern_ = Pattern; }
  void SetStrokePattern(const TORVPattern* Pattern) { strokePattern_ = Pattern; }
  void SetFillPatternMatrix(const TPDFMatrix& M) { fillPatternMatrix_ = M; }
  // Tiling patterns are painted on the anti-aliasing back end drawing on a bitmap, with paints
  // this maker gives (without one they paint nothing); elsewhere they paint the plain colour. A
  // painting whose area is larger than TilingPiecePixels is painted a piece of rows at a time,
  // unless the maker gives one repeated tile.
  void SetTilingPainter(TPDFTilingPainter Painter) { tilingPainter_ = std::move(Painter); }
  static constexpr int64_t TilingPiecePixels = int64_t{8} << 20;
  void SetStrokePatternMatrix(const TPDFMatrix& M) { strokePatternMatrix_ = M; }
  void SetFillAlpha(double Alpha) { fillAlpha_ = Alpha; }
  void SetStrokeAlpha(double Alpha) { strokeAlpha_ = Alpha; }
  void SetLineWidth(double Width) { lineWidth_ = Width; }
  // The pen's shape on the anti-aliasing back end: the line width (and dashes) lie in a space this
  // linear map [a b c d] takes to the device (the identity: a round pen of the line width).
  void SetPenMatrix(double A, double B, double C, double D) { penMatrix_ = {A, B, C, D}; }
  void SetMiterLimit(double Limit) { miterLimit_ = Limit; }
  void SetLineCap(int32_t Cap) { lineCap_ = Cap; }
  void SetLineJoin(int32_t Join) { lineJoin_ = Join; }
  void SetDashPattern(const TGPDashArray& Dashes, double Phase);
  void SetBlendMode(uint8_t Mode) { blendMode_ = Mode; }
  // 1 nonzero winding, 2 even-odd.
  void SetFillRule(uint8_t Rule);
  void SetMatrix(double A, double B, double C, double D, double E, double F);
  // Marks the path being built as a clipping path; returns the mode.
  uint8_t Clip(uint8_t Rule);
  // Ends the path without painting; applies a pending clip when the settings' clip switch is on.
  void EndPath();
  // A handle of the current clip (0 outside modes 2 and 4) and its restoring; in mode 4 the whole
  // cairo state is kept (the renderer's q and Q).
  int32_t SaveGraphics();
  void RestoreGraphics(int32_t Handle);

  // The colours as ARGB: alpha round(alpha x 255) on top, then red, green, blue.
  uint32_t FillColorARGB() const;
  uint32_t StrokeColorARGB() const;

  // TPDFGenericCanvas.
  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillStroke() override;
  void DrawGraphic(plat::Graphic* Picture, double X0, double Y0, double X1, double Y1, double X2,
                   double Y2) override;
  // Modes 2 and 4 draw pictures where they lie: premultiplied ones on cairo (mode 4, or mode 2
  // on the cairo device), plain ones on the other devices.
  bool TakesPictures(bool& Premultiplied) const override;
  // Modes 2 and 4: the pixels through the parallelogram (upper-left, upper-right, lower-left).
  bool DrawPixels(const plat::Image& Picture, double X0, double Y0, double X1, double Y1, double X2,
                  double Y2) override;
  // Mode 4: the pixels written straight into the buffer cairo paints from; mode 2: into the one
  // picture handed to the device; other modes decline.
  bool DrawPixelRows(int32_t Width, int32_t Height,
                     const std::function<void(uint8_t* Pixels, int64_t Stride, bool Premultiplied)>& Fill, double X0,
                     double Y0, double X1, double Y1, double X2, double Y2) override;
  // Mode 2 without the image-quality flag: how the pictures drawn next are enlarged (reductions
  // average the pixels either way).
  void SetPictureInterpolation(plat::Interpolation Quality) override { pictureInterpolation_ = Quality; }

  // Glyph masks. FillsCoverage tells whether a fill with the current state may be painted as
  // coverage masks: mode 2 on a device that paints pixels, a solid fill colour (any alpha), blend
  // mode Normal, no clip waiting for the path. RasterizeCoverage computes a shape's coverage
  // (nonzero rule) with the anti-aliasing of fills; FillCoverage paints the fill colour through
  // it with its origin at device pixel (X, Y), as filling the shape moved by (X, Y) would. False
  // when the surface cannot (the caller then fills the path).
  bool FillsCoverage() const;
  bool RasterizeCoverage(const plat::Path& Shape, plat::CoverageMask& Into);
  bool FillCoverage(const plat::CoverageMask& Mask, int32_t X, int32_t Y);
  // Whether fills are anti-aliased (the quality of mode 2).
  bool Antialiased() const;

  // Fills the whole current clip area with the fill state.
  void FillClipBounds();

  // Images.
  void DrawBitmap(const plat::Bitmap& Picture, double X, double Y, double Width, double Height);
  void DrawImageStream(plat::TStream& Stream, int32_t FrameNumber, bool ColorManaged, double X, double Y,
                       double Width, double Height);
  void DrawImage(plat::TStream& Stream, double X0, double Y0, double X1, double Y1, double X2, double Y2);
  void DrawImageWithColorKey(plat::TStream& Stream, int32_t SourceWidth, int32_t SourceHeight, uint32_t Low,
                             uint32_t High, double X0, double Y0, double X1, double Y1, double X2, double Y2);

  // How this surface loads pictures: CMYK pictures through the colour manager's formula, the
  // embedded colour profile converted to sRGB when ColorManaged is set.
  static plat::PictureLoadOptions PictureOptions(bool ColorManaged);

  // Image conversion (mode 2 only): loads the image of Source and writes it with the encoder.
  bool ConvertImage(plat::TStream& Source, plat::TStream& Target, uint32_t EncoderClsid);
  // Group 4 TIFF of the image; false when there is no "image/tiff" encoder or a step fails.
  bool SaveAsCCITT4TIFF(plat::TStream& Source, plat::TStream& Target);

  // Inspection.
  TPDFPoint CurrentPoint() const { return {curX_, curY_}; }
  int32_t SavedRegionCount() const { return int32_t(savedRegions_.size()); }
  const TGDIPlusSettings& Settings() const { return settings_; }

 private:
  enum PaintKind { pkFill, pkStroke, pkFillStroke };
  void Paint(PaintKind Kind);
  void PaintGDI(PaintKind Kind);
  void ApplyPendingClip();
  void SetQuality(bool High);
  // The drawing quality of pictures while the image-quality flag is off.
  void SetPictureQuality();
  // The opacity pictures are painted with: the fill alpha (0..1).
  double PictureOpacity() const;
  void DrawLoadedImage(plat::gp::GpImage& Image, double X0, double Y0, double X1, double Y1, double X2, double Y2,
                       const plat::gp::ImageAttributes* Attributes, int32_t SrcWidth, int32_t SrcHeight);
  plat::gp::Brush FillBrush() const;
  // The shading of a pattern painted over the device pixels the current path can reach (its
  // bounds grown by Margin, within the clip); false when the pattern has no shading read whole.
  bool ShadingPaint(const TORVPattern* Pattern, const TPDFMatrix& ToDevice, double Margin, double Alpha,
                    plat::Paint& Out) const;
  // The device pixels the current path can reach (its bounds grown by Margin) within the clip;
  // false when there are none.
  bool PaintArea(double Margin, TPDFPixelArea& Area) const;
  // Paints the current path with a tiling pattern at the opacity Alpha: Draw paints the path with
  // each paint the maker gives, over the pixels the path reaches.
  void PaintTiling(const TORVPattern& Pattern, const TPDFMatrix& ToDevice, bool Stroke, double Margin, double Alpha,
                   const std::function<void(const plat::Paint&)>& Draw);
  TPDFTilingPainter tilingPainter_;
  int32_t GdiCoord(double V);
  // Mode 4.
  void CairoPaint(PaintKind Kind);
  void CairoSetColour(uint32_t Packed, double Alpha);
  bool CairoSetPattern(const TORVPattern* Pattern);
  void CairoClearMask();
  void CairoEndPath();
  void CairoFillClipBounds();
  void CairoDrawImage(plat::TStream& Stream);
  void CairoDrawPixels(const plat::Image& Picture, double X0, double Y0, double X1, double Y1, double X2, double Y2);
  void CairoDrawPixelRows(int32_t Width, int32_t Height, const std::function<void(uint8_t*, int64_t)>& Fill,
                          double X0, double Y0, double X1, double Y1, double X2, double Y2);
  // Paints premultiplied pixels (Width x 4 bytes a row) that outlive the call; cairo only reads them.
  void CairoPaintPixels(uint8_t* Pixels, int32_t Width, int32_t Height, double X0, double Y0, double X1, double Y1,
                        double X2, double Y2);
  bool CairoCoords(std::initializer_list<double> V);
  void EndCairo();

  double curX_ = 0, curY_ = 0;
  TGDIPlusSettings settings_;
  plat::Interpolation pictureInterpolation_ = plat::Interpolation::Nearest;
  uint32_t fillColor_ = 0, strokeColor_ = 0;
  double lineWidth_ = 1;
  std::array<double, 4> penMatrix_{1, 0, 0, 1};
  int32_t lineCap_ = 0, lineJoin_ = 0;
  double miterLimit_ = 10;
  TGPDashArray dashes_;
  double dashPhase_ = 0;
  uint8_t mode_ = PicassoModeNone;
  plat::Device* canvas_ = nullptr;
  double strokeAlpha_ = 1.0, fillAlpha_ = 1.0;
  uint8_t blendMode_ = 0;
  uint8_t fillRule_ = 0;
  bool clipPending_ = false;
  bool clipChanged_ = true;
  int32_t currentRegion_ = 0;  // 1-based index into savedRegions_; 0 unknown
  const TORVPattern* fillPattern_ = nullptr;
  const TORVPattern* strokePattern_ = nullptr;
  TPDFMatrix fillPatternMatrix_ = PDFIdentityMatrix, strokePatternMatrix_ = PDFIdentityMatrix;
  plat::Device* outsideDC_ = nullptr;
  plat::Device* Target() const;
  // The EMF+ recording.
  plat::TStream* metafileStream_ = nullptr;
  int32_t metafileWidth_ = 0, metafileHeight_ = 0;
  std::unique_ptr<plat::EmfPlusDevice> emfPlus_;
  bool metafileWritten_ = false;
  bool MakeRecorder();
  TPDFMatrix matrix_ = PDFIdentityMatrix;
  std::unique_ptr<plat::gp::Graphics> graphics_;
  std::unique_ptr<plat::gp::GraphicsPath> path_;
  std::vector<plat::gp::Region> savedRegions_;
  uint32_t bmpClsid_ = 0, pngClsid_ = 0;
  // Mode 1.
  std::unique_ptr<plat::gdi::DC> dc_;
  bool gdiPathBroken_ = false;
  // Mode 4.
  std::unique_ptr<TCairoDLL> cairo_;
  void* cairoSurface_ = nullptr;  // the page surface
  void* cairoContext_ = nullptr;  // its context
  void* surface_ = nullptr;       // the current target
  void* context_ = nullptr;
  plat::Bitmap* cairoBitmap_ = nullptr;
  std::vector<uint8_t> cairoShadow_;
  int32_t cairoWidth_ = 0, cairoHeight_ = 0;
  bool softMask_ = false;
  void* groupSurface_ = nullptr;
  void* groupContext_ = nullptr;
  void* maskSurface_ = nullptr;
  void* maskContext_ = nullptr;
  bool cairoPathBroken_ = false;
  int32_t cairoDepth_ = 0;
  // Mode 3.
  TPDFHTMLCanvas html_;
};
