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
  // The bytes the recording holds: its operations, paths, paints, pens, pictures and masks, with
  // the blocks and tables that keep them.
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
  // Whether BeginLayer refuses a layer: the limits of the page's own device, so that what is
  // recorded can be played.
  bool LayersFull() const;
  void EndLayer(double Opacity, BlendMode Mode) override;
  bool EndLayerToImage(Image& Into) override;
  void SetSoftMask(std::shared_ptr<const AlphaMask> Mask) override;

 private:
  enum class OpKind : uint8_t {
    Antialias, Blend, Fill, Stroke, Clip, ClipReset, Image, Coverage, Save, Restore, BeginLayer, EndLayer, NoMask,
    EndMask, SetMask
  };
  // Where a fill's paint is (Op::PaintFrom).
  static constexpr uint8_t PaintTable = 0, PaintColour = 1, PaintStored = 2;
  // An operation, small (32 bytes) and without blocks of its own: its path lies in the shared
  // store (At), its paint, pen, picture or layer in the tables (Ref).
  struct Op {
    Op() = default;
    explicit Op(OpKind K) : Kind(K) {}
    OpKind Kind = OpKind::Save;
    // Antialias: on; Fill, Clip: the fill rule; Blend: the mode; BeginLayer: the LayerKind bits.
    uint8_t Arg = 0;
    // Fill, Coverage: Ref is the packed colour of a plain solid paint (PaintColour), a
    // paint of the table (PaintTable) or, for Fill, the paint is a picture paint in the store
    // whose place the 8 bytes before the path give (PaintStored).
    uint8_t PaintFrom = PaintTable;
    // The page's pixels where the operation may paint (drawing ops, and a layer's content), whole
    // pixels within the page; X1 <= X0 paints nothing.
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    // Paint (or colour), pen, picture record, layer record, mask number; BeginLayer: the index
    // of its EndLayer.
    uint32_t Ref = 0;
    // Fill, Stroke, Clip: the path's place in the store; Coverage: the place of its mask's
    // number and where the mask is painted (three 32-bit numbers).
    uint64_t At = 0;
  };
  static_assert(sizeof(Op) == 32);
  struct PictureRecord {
    std::shared_ptr<const Image> Picture;
    PointD P0, P1, P2;
    Interpolation Quality;
    double Opacity;
  };
  struct LayerRecord {
    double Opacity;
    BlendMode Blend;
  };
  // A sequence that grows a block at a time: no spare capacity beyond its last block and no copy
  // when it grows.
  template <typename T, size_t N>
  class Blocks {
   public:
    size_t size() const { return size_; }
    T& operator[](size_t I) { return blocks_[I / N][I % N]; }
    const T& operator[](size_t I) const { return blocks_[I / N][I % N]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(T&& V) {
      if (size_ == blocks_.size() * N) blocks_.emplace_back(N);
      (*this)[size_++] = std::move(V);
    }
    // The bytes this adds when one more is pushed.
    int64_t GrowthBytes() const { return size_ == blocks_.size() * N ? int64_t(N * sizeof(T) + 2 * sizeof(void*)) : 0; }
    void clear() {
      blocks_.clear();
      blocks_.shrink_to_fit();
      size_ = 0;
    }

   private:
    std::vector<std::vector<T>> blocks_;
    size_t size_ = 0;
  };

  // Adds an operation; false (the recording given up) when it would pass the byte limit. Bytes:
  // what it holds besides the operation itself.
  bool Add(Op&& O, int64_t Bytes);
  // Adds Bytes to the count; false (the recording given up) when it would pass the limit.
  bool Charge(int64_t Bytes);
  void GiveUp();
  // Sets O's box to Box within the clip in force; false when that is empty.
  bool SetBox(Op& O, RectD Box) const;
  // Stores a path, after the 8 bytes of Before when given; false (given up) past the limit.
  bool StorePath(const Path& Shape, uint64_t& At, const uint64_t* Before = nullptr);
  // Rebuilds the stored path at At into Into, moved by (-DX, -DY).
  void LoadPath(uint64_t At, int32_t DX, int32_t DY, Path& Into) const;
  // The number of a paint or pen, held once however often it is used (false: given up).
  bool StorePaint(const Paint& With, uint32_t& Ref);
  bool StorePen(const StrokeStyle& Pen, uint32_t& Ref);
  // Holds the picture of a paint once; the bytes it adds.
  int64_t HoldPixels(const Paint& With);
  // A picture paint with a small picture (a shading's pixels under one small fill, made anew for
  // each) is kept in the store instead of as a Paint holding an Image: its place in the store
  // (At). Its pixels are kept once for all the paints that have the same ones, and the paint
  // stored last is not stored again. False: given up.
  static bool StoresPicture(const Paint& With);
  bool StorePicturePaint(const Paint& With, uint64_t& At);
  // The picture paint stored at At, moved by (-DX, -DY), its picture made in Picture (reused when
  // nothing else holds it).
  void LoadPicturePaint(uint64_t At, int32_t DX, int32_t DY, std::shared_ptr<Image>& Picture, Paint& Into) const;
  // The bytes at a place in the store.
  const uint8_t* StoreAt(uint64_t At) const { return store_[size_t(At >> 32)].data() + size_t(At & 0xFFFFFFFFu); }
  // Room for Bytes in the store's last block (a new block when it lacks it); its place, or
  // nullptr when given up.
  uint8_t* StoreRoom(size_t Bytes, uint64_t& At);

  int32_t width_, height_;
  int64_t limit_;
  int64_t bytes_ = 0;
  bool complete_ = true;
  Blocks<Op, 2048> ops_;
  // Paths: blocks of bytes, each path a count of operations, its operations, then its points.
  std::vector<std::vector<uint8_t>> store_;
  size_t storeUsed_ = 0;  // in the last block
  // Paints and pens, each held once; found again by their hash.
  Blocks<Paint, 256> paints_;
  std::unordered_multimap<uint64_t, uint32_t> paintIndex_;
  // The pixels of picture paints kept in the store (StorePicturePaint), found again by their
  // hash; the picture paint stored last (NoPlace: none).
  std::unordered_multimap<uint64_t, uint64_t> pixelIndex_;
  static constexpr uint64_t NoPlace = ~uint64_t{0};
  uint64_t lastPicturePaint_ = NoPlace;
  std::vector<StrokeStyle> pens_;
  std::unordered_multimap<uint64_t, uint32_t> penIndex_;
  std::vector<PictureRecord> pictures_;
  std::vector<std::shared_ptr<const CoverageMask>> masks_;
  std::vector<LayerRecord> layerEnds_;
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
    int64_t Mask;   // the soft mask in force before it began (-1: none)
  };
  // The soft mask in force (its number; -1: none), as a bitmap device has it: none inside a layer
  // until one is set, the one from before when the layer ends.
  int64_t mask_ = -1;
  // For each soft mask: the BeginLayer operations of its group and of the layers the group lies
  // in, whose boxes grow by what is drawn through the mask; so a band that nothing drawn through
  // the mask reaches makes no mask (the group is passed over there).
  std::vector<std::vector<size_t>> maskLayers_;
  // Widens the box of use of the mask in force, and so the boxes of its group and the layers
  // that lie around it, by the box of O.
  void UseMask(const Op& O);
  // Ends the innermost layer; ToMask: as a mask's group (nothing composited).
  void EndLayerAs(double Opacity, BlendMode Mode, bool ToMask);
  std::vector<OpenLayer> layers_;
  // The soft masks' makers, and the masks that stand for them while recording.
  std::vector<MaskMaker> makers_;
  std::unordered_map<const AlphaMask*, size_t> standIns_;
  std::vector<std::shared_ptr<const AlphaMask>> standInsHeld_;
  // Pictures and masks held once however often they are drawn (a mask: the one kept for its
  // address, by its number, while it is still the same).
  std::unordered_map<const void*, std::shared_ptr<const void>> heldPictures_;
  std::unordered_map<const CoverageMask*, uint32_t> heldMasks_;
  // Makes coverage masks (cairo on a one-pixel bitmap).
  Bitmap scratchBitmap_;
  std::unique_ptr<CairoDevice> scratch_;
};

}  // namespace plat
