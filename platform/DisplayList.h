#pragma once
// DisplayList: a Device that records what is drawn on it, in the device coordinates of a page of
// Width x Height pixels, so that the page's drawing can be played afterwards onto devices that each
// show one part of the page (the bands of a page image written a band at a time): the page's
// content is interpreted, and its images decoded, once, whatever the number of parts.
//
// Playing sends the recorded calls to the target in their order, moved by whole pixels, so the
// target's pixels are those a device of the whole page would have there. Drawing that lies
// wholly outside the target (by its box and the box of the clip it was drawn under) is passed
// over, and so is a transparency layer whose content lies wholly outside it.
//
// Soft masks, which are made from a layer's pixels, are recorded as that layer's drawing and a
// maker (EndLayerToMask): each time the recording is played, the layer is drawn on the target and
// the maker turns its pixels into the target's mask.
//
// What cannot be recorded makes the recording incomplete (Complete() false; it then takes nothing
// more and holds nothing): reading pixels back otherwise (EndLayerToImage, which answers false), a
// soft mask that was not made by EndLayerToMask, and a recording that would hold more than its
// byte limit. The caller then draws the parts another way.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Device.h"

namespace plat {

class CairoDevice;

class DisplayList : public Device {
 public:
  DisplayList(int32_t Width, int32_t Height, int64_t ByteLimit);
  ~DisplayList() override;
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;

  // Makes a soft mask from the pixels of a layer drawn on a target whose pixel (0, 0) shows the
  // page's pixel (Left, Top) (the picture is the target's size).
  using MaskMaker = std::function<std::shared_ptr<const AlphaMask>(const Image& Picture, int32_t Left, int32_t Top)>;
  // Ends the innermost layer as a soft mask that Make makes when the recording is played; gives
  // the mask that stands for it in SetSoftMask (nullptr, nothing recorded, without a layer).
  std::shared_ptr<const AlphaMask> EndLayerToMask(MaskMaker Make);

  // Whether the recording holds everything that was drawn.
  bool Complete() const { return complete_; }
  // The bytes the recording holds (paths, pictures, masks).
  int64_t Bytes() const { return bytes_; }
  // Recorded operations.
  size_t Count() const { return ops_.size(); }
  // Plays the recording onto Target, whose pixel (0, 0) shows the recording's pixel (Left, Top).
  // Nothing when the recording is incomplete; a cancel (Cancel.h) stops it.
  void Play(Device& Target, int32_t Left, int32_t Top) const;

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  void SetAntialias(bool On) override;
  void SetBlendMode(BlendMode Mode) override;
  void Fill(const Path& Shape, FillRule Rule, const Paint& With) override;
  void Stroke(const Path& Shape, const StrokeStyle& Pen) override;
  void ClipIntersect(const Path& Shape, FillRule Rule) override;
  void ClipReset() override;
  // The box of the clip paths in force (rounded out to whole pixels), within the page.
  RectD ClipBounds() const override;
  void DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                 double Opacity = 1.0) override;
  // Coverage masks as a bitmap device makes them (with the anti-aliasing switch in force).
  bool PaintsCoverage() const override;
  bool RasterizeCoverage(const Path& Shape, FillRule Rule, CoverageMask& Into) override;
  bool FillCoverage(const CoverageMask& Mask, int32_t X, int32_t Y, const Paint& With) override;
  void Save() override;
  void Restore() override;
  bool BeginLayer(const LayerKind& Kind) override;
  void EndLayer(double Opacity, BlendMode Mode) override;
  bool EndLayerToImage(Image& Into) override;
  void SetSoftMask(std::shared_ptr<const AlphaMask> Mask) override;

 private:
  enum class OpKind : uint8_t {
    Antialias, Blend, Fill, Stroke, Clip, ClipReset, Image, Coverage, Save, Restore, BeginLayer, EndLayer, NoMask,
    EndMask, SetMask
  };
  struct Op {
    explicit Op(OpKind K) : Kind(K) {}
    OpKind Kind;
    bool Flag = false;  // Antialias: on
    FillRule Rule = FillRule::Winding;
    BlendMode Blend = BlendMode::Normal;
    Interpolation Quality = Interpolation::Nearest;
    LayerKind Layer;
    int32_t X = 0, Y = 0;
    double Opacity = 1;
    // The page's box where the operation may paint (drawing ops, and a layer's content); an
    // empty box paints nothing.
    RectD Box;
    size_t End = 0;  // BeginLayer: the index of its EndLayer (or the end of the recording)
    std::shared_ptr<const Path> Shape;
    std::shared_ptr<const Paint> With;
    std::shared_ptr<const StrokeStyle> Pen;
    std::shared_ptr<const Image> Picture;
    std::shared_ptr<const CoverageMask> Mask;
    PointD P0, P1, P2;
    size_t MaskIndex = 0;  // EndMask, SetMask: the mask's number
  };

  // Adds an operation; false (the recording given up) when it would pass the byte limit.
  bool Add(Op&& O, int64_t Bytes);
  void GiveUp();
  // The box of an operation within the clip in force.
  RectD Clipped(RectD Box) const;

  int32_t width_, height_;
  int64_t limit_;
  int64_t bytes_ = 0;
  bool complete_ = true;
  std::vector<Op> ops_;
  // The state as a bitmap device keeps it, to answer ClipBounds and make coverage masks alike.
  RectD clip_;
  bool antialias_ = true;
  struct Kept {
    RectD Clip;
    bool Antialias;
  };
  std::vector<Kept> kept_;
  int32_t depth_ = 0;  // Saves not yet restored (outside layers' own)
  struct OpenLayer {
    size_t Index;   // of its BeginLayer
    int32_t Depth;  // depth_ when it began
    RectD Clip;     // the clip before it began
    bool Antialias;
  };
  std::vector<OpenLayer> layers_;
  // The soft masks' makers, and the masks that stand for them while recording.
  std::vector<MaskMaker> makers_;
  std::unordered_map<const AlphaMask*, size_t> standIns_;
  std::vector<std::shared_ptr<const AlphaMask>> standInsHeld_;
  // Pictures and masks held once however often they are drawn.
  std::unordered_map<const void*, std::shared_ptr<const void>> heldPictures_;
  std::unordered_map<const CoverageMask*, std::shared_ptr<const CoverageMask>> heldMasks_;
  // Makes coverage masks (cairo on a one-pixel bitmap).
  Bitmap scratchBitmap_;
  std::unique_ptr<CairoDevice> scratch_;
};

}  // namespace plat
