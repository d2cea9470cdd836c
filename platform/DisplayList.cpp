#include "platform/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/CairoDevice.h"
#include "platform/Cancel.h"
#include "platform/MetafileGeometry.h"

namespace plat {

namespace {

// Paths are kept in blocks of this many bytes (a larger path in a block of its own).
constexpr size_t StoreBlock = size_t{1} << 20;
// What a table entry costs besides what it holds: the hash table's node and bucket.
constexpr int64_t IndexEntryBytes = 4 * int64_t(sizeof(void*));

// A path that is one rectangle on the pixel axes (a move, three lines and a close) is stored as
// its two corners: the count's high bit says so, the next bit that its first side runs down.
constexpr uint32_t StoredRectangle = 0x80000000u, StoredDownFirst = 0x40000000u;

// Whether Shape is such a rectangle; sets the flags it is stored with.
bool AxisRectangle(const Path& Shape, uint32_t& Flags) {
  static constexpr Path::Op rect[] = {Path::opMove, Path::opLine, Path::opLine, Path::opLine, Path::opClose};
  if (Shape.Ops().size() != 5 || !std::equal(std::begin(rect), std::end(rect), Shape.Ops().begin())) return false;
  const std::vector<PointD>& p = Shape.Points();
  if (p[1].Y == p[0].Y && p[2].X == p[1].X && p[3].Y == p[2].Y && p[3].X == p[0].X) {
    Flags = StoredRectangle;
    return true;
  }
  if (p[1].X == p[0].X && p[2].Y == p[1].Y && p[3].X == p[2].X && p[3].Y == p[0].Y) {
    Flags = StoredRectangle | StoredDownFirst;
    return true;
  }
  return false;
}

// The bytes a path takes in the store: the count of its operations, its operations, and its
// points (a rectangle: the count and two corners), one after another (the store is read with
// memcpy, so nothing in it needs aligning).
size_t StoredPathBytes(const Path& Shape) {
  uint32_t flags;
  if (AxisRectangle(Shape, flags)) return sizeof(uint32_t) + 2 * sizeof(PointD);
  return sizeof(uint32_t) + Shape.Ops().size() + Shape.Points().size() * sizeof(PointD);
}

// The bytes a vector takes on when one more is pushed (its room doubles when full).
template <typename V>
int64_t GrowthOf(const V& Vec) {
  if (Vec.size() < Vec.capacity()) return 0;
  return int64_t(std::max<size_t>(Vec.capacity(), 1) * sizeof(typename V::value_type));
}

uint64_t Mix(uint64_t H, uint64_t V) {
  H ^= V + 0x9E3779B97F4A7C15ull + (H << 6) + (H >> 2);
  return H;
}
uint64_t Bits(double V) {
  uint64_t b;
  std::memcpy(&b, &V, sizeof b);
  return V == 0 ? 0 : b;  // 0 and -0 alike, as == has them
}

uint64_t PaintHash(const Paint& P) {
  uint64_t h = Mix(P.Type, P.Argb);
  for (double v : {P.P0.X, P.P0.Y, P.P1.X, P.P1.Y, P.Origin.X, P.Origin.Y, P.Scale}) h = Mix(h, Bits(v));
  for (double v : P.Map) h = Mix(h, Bits(v));
  for (const GradientStop& s : P.Stops) h = Mix(Mix(h, Bits(s.Offset)), s.Argb);
  h = Mix(h, uint64_t(P.Extend) | uint64_t(P.Mapped) << 8);
  return Mix(h, uint64_t(reinterpret_cast<uintptr_t>(P.Pixels.get())));
}

bool SamePaint(const Paint& A, const Paint& B) {
  if (A.Type != B.Type || A.Argb != B.Argb || !(A.P0.X == B.P0.X && A.P0.Y == B.P0.Y) ||
      !(A.P1.X == B.P1.X && A.P1.Y == B.P1.Y) || A.Extend != B.Extend || A.Pixels != B.Pixels ||
      !(A.Origin.X == B.Origin.X && A.Origin.Y == B.Origin.Y) || !(A.Scale == B.Scale) || A.Mapped != B.Mapped ||
      A.Stops.size() != B.Stops.size())
    return false;
  for (size_t i = 0; i < 6; ++i)
    if (!(A.Map[i] == B.Map[i])) return false;
  for (size_t i = 0; i < A.Stops.size(); ++i)
    if (!(A.Stops[i].Offset == B.Stops[i].Offset) || A.Stops[i].Argb != B.Stops[i].Argb) return false;
  return true;
}

uint64_t PenHash(const StrokeStyle& P) {
  uint64_t h = Mix(Mix(Bits(P.Width), P.Argb), uint64_t(P.Cap) | uint64_t(P.Join) << 8);
  h = Mix(Mix(h, Bits(P.MiterLimit)), Bits(P.DashOffset));
  for (double v : P.Dashes) h = Mix(h, Bits(v));
  for (double v : P.PenMatrix) h = Mix(h, Bits(v));
  return Mix(h, P.Source ? PaintHash(*P.Source) : 1);
}

bool SamePen(const StrokeStyle& A, const StrokeStyle& B) {
  if (!(A.Width == B.Width) || A.Argb != B.Argb || A.Cap != B.Cap || A.Join != B.Join ||
      !(A.MiterLimit == B.MiterLimit) || !(A.DashOffset == B.DashOffset) || A.Dashes.size() != B.Dashes.size() ||
      bool(A.Source) != bool(B.Source))
    return false;
  for (size_t i = 0; i < A.Dashes.size(); ++i)
    if (!(A.Dashes[i] == B.Dashes[i])) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!(A.PenMatrix[i] == B.PenMatrix[i])) return false;
  return !A.Source || SamePaint(*A.Source, *B.Source);
}

// Whether a paint is a plain colour, all else as SolidColor leaves it.
bool PlainSolid(const Paint& With) { return SamePaint(With, Paint::SolidColor(With.Argb)); }

RectD Intersect(const RectD& A, const RectD& B) {
  const double x1 = std::max(A.X, B.X), y1 = std::max(A.Y, B.Y);
  const double x2 = std::min(A.X + A.Width, B.X + B.Width), y2 = std::min(A.Y + A.Height, B.Y + B.Height);
  if (!(x2 > x1 && y2 > y1)) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

// The box of a path's points, widened by Pad on every side and moved out to whole pixels.
RectD PaddedBox(const Path& Shape, double Pad) {
  if (Shape.Points().empty() || !Shape.Finite()) return {};
  const RectD b = meta::PathBounds(Shape);
  const double x1 = std::floor(b.X - Pad), y1 = std::floor(b.Y - Pad);
  const double x2 = std::ceil(b.X + b.Width + Pad), y2 = std::ceil(b.Y + b.Height + Pad);
  return {x1, y1, x2 - x1, y2 - y1};
}

Paint MovedPaint(const Paint& With, double DX, double DY) {
  Paint p = With;
  p.P0 = {With.P0.X - DX, With.P0.Y - DY};
  p.P1 = {With.P1.X - DX, With.P1.Y - DY};
  p.Origin = {With.Origin.X - DX, With.Origin.Y - DY};
  p.Map[4] = With.Map[4] - DX;
  p.Map[5] = With.Map[5] - DY;
  return p;
}

int64_t PictureBytes(const Paint& With) { return With.Pixels ? int64_t(With.Pixels->Pixels.size()) : 0; }

// A picture paint kept in the store: a head of StoredHeadBytes (the picture's width and height,
// its byte count, the paint's extend and flags and colour, its origin and scale), then, when it
// has them, the paint's own points and map (StoredGeometryBytes), then the place of its pixels in
// the store (8 bytes). The pixels are a record of their own, kept once for every paint that has
// the same ones (a shading painted under many small fills gives the same pixels wherever it
// looks the same): their length (4 bytes), then three bytes (B, G, R) a pixel when every pixel is
// opaque (StoredOpaque), else all four. The store is read with memcpy: nothing in it is aligned.
// Unused bytes are zero, so two heads compare byte for byte.
constexpr size_t SmallPictureBytes = size_t{16} << 10;
constexpr size_t StoredHeadBytes = 40, StoredGeometryBytes = 80;
constexpr uint8_t StoredPremultiplied = 1, StoredMapped = 2, StoredGeometry = 4, StoredOpaque = 8;

// Whether a paint's points and map are those a new Paint has, bit for bit.
bool DefaultGeometry(const Paint& With) {
  static const Paint plain;
  const double own[10] = {With.P0.X, With.P0.Y, With.P1.X, With.P1.Y, With.Map[0],
                          With.Map[1], With.Map[2], With.Map[3], With.Map[4], With.Map[5]};
  const double fresh[10] = {plain.P0.X, plain.P0.Y, plain.P1.X, plain.P1.Y, plain.Map[0],
                            plain.Map[1], plain.Map[2], plain.Map[3], plain.Map[4], plain.Map[5]};
  return std::memcmp(own, fresh, sizeof own) == 0;
}

// Whether a picture is whole pixels that are all opaque.
bool OpaquePicture(const Image& Picture) {
  const std::vector<uint8_t>& px = Picture.Pixels;
  if (px.size() % 4 != 0) return false;
  for (size_t i = 3; i < px.size(); i += 4)
    if (px[i] != 0xFF) return false;
  return true;
}

// Writes the head of a picture paint (and its geometry, when not the default) into Out (zeroed,
// at least StoredHeadBytes + StoredGeometryBytes); the bytes written.
size_t WritePictureHead(const Paint& With, uint8_t* Out) {
  const Image& picture = *With.Pixels;
  const int32_t sides[2] = {picture.Width, picture.Height};
  const uint16_t count = uint16_t(picture.Pixels.size());
  const bool geometry = !DefaultGeometry(With);
  const uint8_t flags[2] = {uint8_t(With.Extend),
                            uint8_t((picture.Premultiplied ? StoredPremultiplied : 0) | (With.Mapped ? StoredMapped : 0) |
                                    (geometry ? StoredGeometry : 0) | (OpaquePicture(picture) ? StoredOpaque : 0))};
  const double placing[3] = {With.Origin.X, With.Origin.Y, With.Scale};
  std::memcpy(Out, sides, sizeof sides);
  std::memcpy(Out + 8, &count, sizeof count);
  std::memcpy(Out + 10, flags, sizeof flags);
  std::memcpy(Out + 12, &With.Argb, sizeof With.Argb);
  std::memcpy(Out + 16, placing, sizeof placing);
  if (!geometry) return StoredHeadBytes;
  const double points[4] = {With.P0.X, With.P0.Y, With.P1.X, With.P1.Y};
  std::memcpy(Out + StoredHeadBytes, points, sizeof points);
  std::memcpy(Out + StoredHeadBytes + sizeof points, With.Map, sizeof With.Map);
  return StoredHeadBytes + StoredGeometryBytes;
}

// The bytes a picture's pixels take in the store.
size_t StoredPixelBytes(const Image& Picture, bool Opaque) {
  return Opaque ? Picture.Pixels.size() / 4 * 3 : Picture.Pixels.size();
}

// Whether the stored pixels at Kept are Picture's.
bool SamePixels(const uint8_t* Kept, const Image& Picture, bool Opaque) {
  const std::vector<uint8_t>& px = Picture.Pixels;
  if (!Opaque) return px.empty() || std::memcmp(Kept, px.data(), px.size()) == 0;
  for (size_t i = 0; i < px.size(); i += 4, Kept += 3)
    if (std::memcmp(Kept, px.data() + i, 3) != 0) return false;
  return true;
}

// The hash of a picture's stored pixels.
uint64_t StoredPixelsHash(const Image& Picture, bool Opaque) {
  uint64_t h = Mix(0x51ED2701u, uint64_t(Picture.Pixels.size()) << 1 | uint64_t(Opaque));
  auto mixBytes = [&h](const uint8_t* P, size_t N) {
    for (; N >= 8; P += 8, N -= 8) {
      uint64_t v;
      std::memcpy(&v, P, 8);
      h = Mix(h, v);
    }
    uint64_t rest = 0;
    std::memcpy(&rest, P, N);
    h = Mix(h, rest ^ N);
  };
  mixBytes(Picture.Pixels.data(), Picture.Pixels.size());
  return h;
}

}  // namespace

DisplayList::DisplayList(int32_t Width, int32_t Height, int64_t ByteLimit)
    : width_(std::max(Width, 0)), height_(std::max(Height, 0)), limit_(ByteLimit), scratchBitmap_(1, 1, pf32bit, 0xFF) {
  clip_ = {0, 0, double(width_), double(height_)};
  scratch_ = std::make_unique<CairoDevice>(scratchBitmap_);
}

DisplayList::~DisplayList() = default;

void DisplayList::GiveUp() {
  complete_ = false;
  ops_.clear();
  std::vector<std::vector<uint8_t>>().swap(store_);
  storeUsed_ = 0;
  paints_.clear();
  paintIndex_.clear();
  pixelIndex_.clear();
  lastPicturePaint_ = NoPlace;
  std::vector<StrokeStyle>().swap(pens_);
  penIndex_.clear();
  std::vector<PictureRecord>().swap(pictures_);
  std::vector<std::shared_ptr<const CoverageMask>>().swap(masks_);
  std::vector<LayerRecord>().swap(layerEnds_);
  makers_.clear();
  std::vector<std::vector<size_t>>().swap(maskLayers_);
  heldPictures_.clear();
  heldMasks_.clear();
  bytes_ = 0;
}

bool DisplayList::Charge(int64_t Bytes) {
  if (!complete_) return false;
  bytes_ += Bytes;
  if (bytes_ > limit_) {
    GiveUp();
    return false;
  }
  return true;
}

namespace {

// Widens the box of Layer by the box of O.
template <typename TOp>
void Widen(TOp& Layer, const TOp& O) {
  if (!(O.X1 > O.X0)) return;
  if (Layer.X1 > Layer.X0) {
    Layer.X0 = std::min(Layer.X0, O.X0), Layer.Y0 = std::min(Layer.Y0, O.Y0);
    Layer.X1 = std::max(Layer.X1, O.X1), Layer.Y1 = std::max(Layer.Y1, O.Y1);
  } else {
    Layer.X0 = O.X0, Layer.Y0 = O.Y0, Layer.X1 = O.X1, Layer.Y1 = O.Y1;
  }
}

}  // namespace

void DisplayList::UseMask(const Op& O) {
  if (mask_ < 0 || !(O.X1 > O.X0)) return;
  for (size_t layer : maskLayers_[size_t(mask_)]) Widen(ops_[layer], O);
}

bool DisplayList::Add(Op&& O, int64_t Bytes) {
  // A layer's end is found by its index in 32 bits.
  if (ops_.size() >= UINT32_MAX) GiveUp();
  if (!Charge(ops_.GrowthBytes() + Bytes)) return false;
  // A drawing widens the box of every layer it lies in, and of the soft mask it is drawn through.
  for (const OpenLayer& l : layers_) Widen(ops_[l.Index], O);
  if (O.Kind != OpKind::BeginLayer) UseMask(O);
  ops_.push_back(std::move(O));
  return true;
}

bool DisplayList::SetBox(Op& O, RectD Box) const {
  // Within the page (the clip lies in it), so whole numbers of pixels that an int32 holds.
  const RectD b = Intersect(Box, clip_);
  if (!(b.Width > 0 && b.Height > 0)) return false;
  O.X0 = int32_t(std::floor(b.X)), O.Y0 = int32_t(std::floor(b.Y));
  O.X1 = int32_t(std::ceil(b.X + b.Width)), O.Y1 = int32_t(std::ceil(b.Y + b.Height));
  return O.X1 > O.X0 && O.Y1 > O.Y0;
}

uint8_t* DisplayList::StoreRoom(size_t Bytes, uint64_t& At) {
  if (store_.empty() || storeUsed_ + Bytes > store_.back().size()) {
    const size_t size = std::max(Bytes, StoreBlock);
    if (!Charge(int64_t(size + sizeof(store_[0])))) return nullptr;
    store_.emplace_back(size);
    storeUsed_ = 0;
  }
  uint8_t* at = store_.back().data() + storeUsed_;
  At = uint64_t(store_.size() - 1) << 32 | uint64_t(storeUsed_);
  storeUsed_ += Bytes;
  return at;
}

bool DisplayList::StorePath(const Path& Shape, uint64_t& At, const uint64_t* Before) {
  const size_t before = Before ? sizeof *Before : 0;
  uint8_t* at = StoreRoom(before + StoredPathBytes(Shape), At);
  if (!at) return false;
  if (Before) {
    std::memcpy(at, Before, before);
    at += before;
    At += before;  // within the same block
  }
  if (uint32_t flags; AxisRectangle(Shape, flags)) {
    const PointD corners[2] = {Shape.Points()[0], Shape.Points()[2]};
    std::memcpy(at, &flags, sizeof flags);
    std::memcpy(at + sizeof flags, corners, sizeof corners);
    return true;
  }
  const uint32_t count = uint32_t(Shape.Ops().size());
  std::memcpy(at, &count, sizeof count);
  std::memcpy(at + sizeof count, Shape.Ops().data(), count);
  const size_t head = sizeof count + count;
  if (!Shape.Points().empty())
    std::memcpy(at + head, Shape.Points().data(), Shape.Points().size() * sizeof(PointD));
  return true;
}

void DisplayList::LoadPath(uint64_t At, int32_t DX, int32_t DY, Path& Into) const {
  const uint8_t* at = store_[size_t(At >> 32)].data() + size_t(At & 0xFFFFFFFFu);
  uint32_t count;
  std::memcpy(&count, at, sizeof count);
  Into.Clear();
  if (count & StoredRectangle) {
    PointD c[2];
    std::memcpy(c, at + sizeof count, sizeof c);
    const double x0 = c[0].X - DX, y0 = c[0].Y - DY, x1 = c[1].X - DX, y1 = c[1].Y - DY;
    Into.MoveTo(x0, y0);
    if (count & StoredDownFirst) Into.LineTo(x0, y1), Into.LineTo(x1, y1), Into.LineTo(x1, y0);
    else Into.LineTo(x1, y0), Into.LineTo(x1, y1), Into.LineTo(x0, y1);
    Into.Close();
    return;
  }
  const uint8_t* ops = at + sizeof count;
  const uint8_t* points = at + sizeof count + count;
  auto point = [&](double& X, double& Y) {
    PointD p;
    std::memcpy(&p, points, sizeof p);
    points += sizeof p;
    X = p.X - DX, Y = p.Y - DY;
  };
  double x1, y1, x2, y2, x3, y3;
  for (uint32_t i = 0; i < count; ++i) {
    switch (Path::Op(ops[i])) {
      case Path::opMove: point(x1, y1), Into.MoveTo(x1, y1); break;
      case Path::opLine: point(x1, y1), Into.LineTo(x1, y1); break;
      case Path::opCubic:
        point(x1, y1), point(x2, y2), point(x3, y3);
        Into.CurveTo(x1, y1, x2, y2, x3, y3);
        break;
      case Path::opClose: Into.Close(); break;
    }
  }
}

int64_t DisplayList::HoldPixels(const Paint& With) {
  if (!With.Pixels || !heldPictures_.emplace(With.Pixels.get(), With.Pixels).second) return 0;
  return PictureBytes(With) + int64_t(sizeof(Image)) + 2 * int64_t(sizeof(void*)) + IndexEntryBytes;
}

bool DisplayList::StorePaint(const Paint& With, uint32_t& Ref) {
  const uint64_t hash = PaintHash(With);
  for (auto [at, end] = paintIndex_.equal_range(hash); at != end; ++at)
    if (SamePaint(paints_[at->second], With)) {
      Ref = at->second;
      return true;
    }
  if (!Charge(paints_.GrowthBytes() + int64_t(With.Stops.size() * sizeof(GradientStop)) + IndexEntryBytes +
              HoldPixels(With)))
    return false;
  Ref = uint32_t(paints_.size());
  paints_.push_back(Paint(With));
  paintIndex_.emplace(hash, Ref);
  return true;
}

bool DisplayList::StoresPicture(const Paint& With) {
  return With.Type == Paint::Picture && With.Pixels && With.Stops.empty() &&
         With.Pixels->Pixels.size() <= SmallPictureBytes;
}

bool DisplayList::StorePicturePaint(const Paint& With, uint64_t& At) {
  uint8_t head[StoredHeadBytes + StoredGeometryBytes + sizeof(uint64_t)] = {};
  size_t headBytes = WritePictureHead(With, head);
  const Image& picture = *With.Pixels;
  const bool opaque = (head[11] & StoredOpaque) != 0;
  const uint32_t pixelBytes = uint32_t(StoredPixelBytes(picture, opaque));
  // The pixels: the same ones kept before, else kept now.
  const uint64_t hash = StoredPixelsHash(picture, opaque);
  uint64_t pixelsAt = 0;
  bool found = false;
  for (auto [at, end] = pixelIndex_.equal_range(hash); at != end && !found; ++at) {
    const uint8_t* kept = StoreAt(at->second);
    uint32_t keptBytes;
    std::memcpy(&keptBytes, kept, sizeof keptBytes);
    if (keptBytes == pixelBytes && SamePixels(kept + sizeof keptBytes, picture, opaque)) pixelsAt = at->second, found = true;
  }
  if (!found) {
    if (!Charge(IndexEntryBytes)) return false;
    uint8_t* at = StoreRoom(sizeof pixelBytes + pixelBytes, pixelsAt);
    if (!at) return false;
    std::memcpy(at, &pixelBytes, sizeof pixelBytes);
    at += sizeof pixelBytes;
    const std::vector<uint8_t>& px = picture.Pixels;
    if (!opaque) {
      if (!px.empty()) std::memcpy(at, px.data(), px.size());
    } else {
      for (size_t i = 0; i < px.size(); i += 4, at += 3) std::memcpy(at, px.data() + i, 3);
    }
    pixelIndex_.emplace(hash, pixelsAt);
  }
  std::memcpy(head + headBytes, &pixelsAt, sizeof pixelsAt);
  headBytes += sizeof pixelsAt;
  // The paint stored last, painted again (a pattern's picture under fill after fill), is kept once.
  // (Equal first heads mean equal flags, and so records of one length.)
  if (lastPicturePaint_ != NoPlace && std::memcmp(StoreAt(lastPicturePaint_), head, StoredHeadBytes) == 0 &&
      std::memcmp(StoreAt(lastPicturePaint_), head, headBytes) == 0) {
    At = lastPicturePaint_;
    return true;
  }
  uint8_t* at = StoreRoom(headBytes, At);
  if (!at) return false;
  std::memcpy(at, head, headBytes);
  lastPicturePaint_ = At;
  return true;
}

void DisplayList::LoadPicturePaint(uint64_t At, int32_t DX, int32_t DY, std::shared_ptr<Image>& Picture,
                                   Paint& Into) const {
  const uint8_t* at = StoreAt(At);
  int32_t sides[2];
  uint16_t count;
  double placing[3];
  std::memcpy(sides, at, sizeof sides);
  std::memcpy(&count, at + 8, sizeof count);
  const uint8_t extend = at[10], flags = at[11];
  Into = Paint();
  std::memcpy(&Into.Argb, at + 12, sizeof Into.Argb);
  std::memcpy(placing, at + 16, sizeof placing);
  if (!Picture || Picture.use_count() > 1) Picture = std::make_shared<Image>();
  Picture->Width = sides[0];
  Picture->Height = sides[1];
  Picture->Premultiplied = (flags & StoredPremultiplied) != 0;
  at += StoredHeadBytes;
  if (flags & StoredGeometry) {
    double points[4];
    std::memcpy(points, at, sizeof points);
    std::memcpy(Into.Map, at + sizeof points, sizeof Into.Map);
    Into.P0 = {points[0], points[1]};
    Into.P1 = {points[2], points[3]};
    at += StoredGeometryBytes;
  }
  uint64_t pixelsAt;
  std::memcpy(&pixelsAt, at, sizeof pixelsAt);
  at = StoreAt(pixelsAt) + sizeof(uint32_t);
  std::vector<uint8_t>& px = Picture->Pixels;
  if (flags & StoredOpaque) {
    px.resize(count);
    for (size_t i = 0; i < px.size(); i += 4, at += 3) {
      std::memcpy(px.data() + i, at, 3);
      px[i + 3] = 0xFF;
    }
  } else {
    px.assign(at, at + count);
  }
  Into.Type = Paint::Picture;
  Into.Extend = GradientExtend(extend);
  Into.Mapped = (flags & StoredMapped) != 0;
  Into.Origin = {placing[0], placing[1]};
  Into.Scale = placing[2];
  Into.Pixels = Picture;
  // Moved as MovedPaint moves a paint of the table.
  Into = MovedPaint(Into, DX, DY);
}

bool DisplayList::StorePen(const StrokeStyle& Pen, uint32_t& Ref) {
  const uint64_t hash = PenHash(Pen);
  for (auto [at, end] = penIndex_.equal_range(hash); at != end; ++at)
    if (SamePen(pens_[at->second], Pen)) {
      Ref = at->second;
      return true;
    }
  int64_t bytes = GrowthOf(pens_) + int64_t(Pen.Dashes.size() * sizeof(double)) + IndexEntryBytes;
  if (Pen.Source) bytes += int64_t(sizeof(Paint) + Pen.Source->Stops.size() * sizeof(GradientStop)) + HoldPixels(*Pen.Source);
  if (!Charge(bytes)) return false;
  Ref = uint32_t(pens_.size());
  pens_.push_back(Pen);
  penIndex_.emplace(hash, Ref);
  return true;
}

void DisplayList::SetAntialias(bool On) {
  // The switch as it is already (as the device has it when played) is not recorded again.
  if (On == antialias_) return;
  antialias_ = On;
  Op o;
  o.Kind = OpKind::Antialias;
  o.Arg = On;
  Add(std::move(o), 0);
}

void DisplayList::SetBlendMode(BlendMode Mode) {
  Op o;
  o.Kind = OpKind::Blend;
  o.Arg = uint8_t(Mode);
  Add(std::move(o), 0);
}

void DisplayList::Fill(const Path& Shape, FillRule Rule, const Paint& With) {
  if (!complete_ || Shape.Empty() || !Shape.Finite()) return;
  Op o;
  o.Kind = OpKind::Fill;
  o.Arg = uint8_t(Rule);
  if (!SetBox(o, PaddedBox(Shape, 2))) return;  // wholly outside the clip or the page: paints nothing
  if (PlainSolid(With)) {
    o.PaintFrom = PaintColour;
    o.Ref = With.Argb;
  } else if (StoresPicture(With)) {
    uint64_t paintAt;
    if (!StorePicturePaint(With, paintAt)) return;
    o.PaintFrom = PaintStored;
    if (!StorePath(Shape, o.At, &paintAt)) return;
    Add(std::move(o), 0);
    return;
  } else if (!StorePaint(With, o.Ref)) {
    return;
  }
  if (!StorePath(Shape, o.At)) return;
  Add(std::move(o), 0);  // the path's block is counted whole
}

void DisplayList::Stroke(const Path& Shape, const StrokeStyle& Pen) {
  if (!complete_ || Shape.Empty() || !Shape.Finite() || !std::isfinite(Pen.Width)) return;
  // As far as a bitmap device lets a stroke reach: half the width times the miter limit, through
  // the pen's own space.
  const double width = Pen.Width > 0 ? std::min(Pen.Width, 1048576.0) : 1.0;
  const double miter = std::isfinite(Pen.MiterLimit) ? std::clamp(Pen.MiterLimit, 1.5, 100.0) : 10.0;
  double penScale = 0;
  for (double v : Pen.PenMatrix) penScale += std::isfinite(v) ? std::fabs(v) : 0;
  const bool identity = Pen.PenMatrix[0] == 1 && Pen.PenMatrix[1] == 0 && Pen.PenMatrix[2] == 0 && Pen.PenMatrix[3] == 1;
  if (identity) penScale = 1;
  Op o;
  o.Kind = OpKind::Stroke;
  if (!SetBox(o, PaddedBox(Shape, width * miter / 2 * std::max(penScale, 1.0) + 3))) return;
  if (!StorePen(Pen, o.Ref) || !StorePath(Shape, o.At)) return;
  Add(std::move(o), 0);  // the path's block is counted whole
}

void DisplayList::ClipIntersect(const Path& Shape, FillRule Rule) {
  if (!complete_ || !Shape.Finite()) return;
  Op o;
  o.Kind = OpKind::Clip;
  o.Arg = uint8_t(Rule);
  // cairo's clip covers the whole pixels the path reaches.
  clip_ = Intersect(clip_, PaddedBox(Shape, 0));
  if (!StorePath(Shape, o.At)) return;
  Add(std::move(o), 0);  // the path's block is counted whole
}

void DisplayList::ClipReset() {
  clip_ = {0, 0, double(width_), double(height_)};
  Op o;
  o.Kind = OpKind::ClipReset;
  Add(std::move(o), 0);
}

RectD DisplayList::ClipBounds() const { return clip_; }

void DisplayList::DrawImage(const Image& Source, PointD P0, PointD P1, PointD P2, Interpolation Quality,
                            double Opacity) {
  if (!complete_ || Source.Empty()) return;
  const PointD P3{P1.X + P2.X - P0.X, P1.Y + P2.Y - P0.Y};
  for (PointD p : {P0, P1, P2, P3})
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
  const double x1 = std::floor(std::min({P0.X, P1.X, P2.X, P3.X})) - 2, x2 = std::ceil(std::max({P0.X, P1.X, P2.X, P3.X})) + 2;
  const double y1 = std::floor(std::min({P0.Y, P1.Y, P2.Y, P3.Y})) - 2, y2 = std::ceil(std::max({P0.Y, P1.Y, P2.Y, P3.Y})) + 2;
  Op o;
  o.Kind = OpKind::Image;
  if (!SetBox(o, {x1, y1, x2 - x1, y2 - y1})) return;
  if (!Charge(GrowthOf(pictures_) + int64_t(sizeof(Image) + 2 * sizeof(void*) + Source.Pixels.size())))
    return;
  o.Ref = uint32_t(pictures_.size());
  pictures_.push_back({std::make_shared<const Image>(Source), P0, P1, P2, Quality, Opacity});
  Add(std::move(o), 0);
}

bool DisplayList::PaintsCoverage() const { return scratch_->PaintsCoverage(); }

bool DisplayList::RasterizeCoverage(const Path& Shape, FillRule Rule, CoverageMask& Into) {
  if (!PaintsCoverage()) return false;
  scratch_->SetAntialias(antialias_);
  return scratch_->RasterizeCoverage(Shape, Rule, Into);
}

bool DisplayList::FillCoverage(const CoverageMask& Mask, int32_t X, int32_t Y, const Paint& With) {
  // What a bitmap device refuses is refused alike (the caller then fills the path).
  if (!PaintsCoverage() || With.Type != Paint::Solid) return false;
  if (Mask.Empty()) return true;
  if (Mask.Width > CairoDevice::MaxCoverageSide || Mask.Height > CairoDevice::MaxCoverageSide ||
      Mask.Stride < Mask.Width || Mask.Values.size() < size_t(Mask.Stride) * size_t(Mask.Height))
    return false;
  if (!complete_) return true;
  const double x = double(X) + Mask.Left, y = double(Y) + Mask.Top;
  Op o;
  o.Kind = OpKind::Coverage;
  if (!SetBox(o, {x - 1, y - 1, double(Mask.Width) + 2, double(Mask.Height) + 2})) return true;
  // A mask drawn again (a glyph's) is held once: the one kept for its address, when it is still
  // the same.
  auto [held, added] = heldMasks_.emplace(&Mask, 0);
  const CoverageMask* kept = added ? nullptr : masks_[held->second].get();
  if (!kept || kept->Left != Mask.Left || kept->Top != Mask.Top || kept->Width != Mask.Width ||
      kept->Height != Mask.Height || kept->Stride != Mask.Stride || kept->Values != Mask.Values) {
    if (!Charge(GrowthOf(masks_) + int64_t(sizeof(CoverageMask) + 2 * sizeof(void*) + Mask.Values.size()) +
                (added ? IndexEntryBytes : 0)))
      return true;
    held->second = uint32_t(masks_.size());
    masks_.push_back(std::make_shared<const CoverageMask>(Mask));
  }
  o.PaintFrom = PlainSolid(With) ? PaintColour : PaintTable;
  if (o.PaintFrom == PaintColour) o.Ref = With.Argb;
  else if (!StorePaint(With, o.Ref)) return true;
  const int32_t placing[3] = {int32_t(held->second), X, Y};
  uint8_t* at = StoreRoom(sizeof placing, o.At);
  if (!at) return true;
  std::memcpy(at, placing, sizeof placing);
  Add(std::move(o), 0);
  return true;
}

void DisplayList::Save() {
  kept_.push_back({clip_, antialias_});
  ++depth_;
  Add(Op(OpKind::Save), 0);
}

void DisplayList::Restore() {
  // As a bitmap device: a Restore without a Save does nothing.
  if (depth_ == 0) return;
  --depth_;
  clip_ = kept_.back().Clip;
  antialias_ = kept_.back().Antialias;
  kept_.pop_back();
  Add(Op(OpKind::Restore), 0);
}

bool DisplayList::LayersFull() const { return !CairoDevice::LayerFits(layers_.size(), width_, height_); }

bool DisplayList::BeginLayer(const LayerKind& Kind) {
  if (LayersFull()) return false;
  Op o(OpKind::BeginLayer);
  o.Arg = uint8_t(Kind.Knockout | Kind.Isolated << 1 | Kind.Unclipped << 2);
  if (!Add(std::move(o), 0)) return true;  // given up: what follows is not recorded either
  layers_.push_back({ops_.size() - 1, depth_, clip_, antialias_, mask_});
  if (Kind.Unclipped) clip_ = {0, 0, double(width_), double(height_)};
  mask_ = -1;
  return true;
}

void DisplayList::EndLayer(double Opacity, BlendMode Mode) { EndLayerAs(Opacity, Mode, false); }

void DisplayList::EndLayerAs(double Opacity, BlendMode Mode, bool ToMask) {
  if (layers_.empty()) return;
  // The layer's own Saves end with it.
  while (depth_ > layers_.back().Depth) {
    --depth_;
    kept_.pop_back();
  }
  const OpenLayer l = layers_.back();
  layers_.pop_back();
  clip_ = l.Clip;
  antialias_ = l.Antialias;
  mask_ = l.Mask;
  if (!complete_) return;
  if (!Charge(GrowthOf(layerEnds_))) return;
  Op o(OpKind::EndLayer);
  o.Ref = uint32_t(layerEnds_.size());
  layerEnds_.push_back({Opacity, Mode});
  ops_[l.Index].Ref = uint32_t(ops_.size());
  // The layer's content is composited through the mask in force (a mask's group is not).
  if (!ToMask) UseMask(ops_[l.Index]);
  Add(std::move(o), 0);
}

std::shared_ptr<const AlphaMask> DisplayList::EndLayerToMask(MaskMaker Make) {
  if (layers_.empty() || !Make) return nullptr;
  const size_t begin = layers_.back().Index;
  EndLayerAs(1, BlendMode::Normal, true);
  if (!complete_) return nullptr;
  // The group is drawn (and the layers it lies in entered) only where something is drawn through
  // the mask: what the mask gives outside the group's content matters there too.
  std::vector<size_t> layers{begin};
  for (const OpenLayer& l : layers_) layers.push_back(l.Index);
  if (!Charge(int64_t(layers.size() * sizeof(size_t) + sizeof(layers)))) return nullptr;
  Op& group = ops_[begin];
  group.X0 = group.Y0 = group.X1 = group.Y1 = 0;
  Op& end = ops_.back();
  end.Kind = OpKind::EndMask;
  end.Ref = uint32_t(makers_.size());
  makers_.push_back(std::move(Make));
  maskLayers_.push_back(std::move(layers));
  auto standIn = std::make_shared<const AlphaMask>();
  standIns_[standIn.get()] = end.Ref;
  standInsHeld_.push_back(standIn);
  return standIn;
}

bool DisplayList::EndLayerToImage(Image& Into) {
  (void)Into;
  GiveUp();
  return false;
}

void DisplayList::SetSoftMask(std::shared_ptr<const AlphaMask> Mask) {
  if (!Mask) {
    if (mask_ < 0) return;  // none in force already
    mask_ = -1;
    Add(Op(OpKind::NoMask), 0);
    return;
  }
  const auto standIn = standIns_.find(Mask.get());
  if (standIn == standIns_.end()) {
    GiveUp();
    return;
  }
  Op o(OpKind::SetMask);
  o.Ref = uint32_t(standIn->second);
  mask_ = int64_t(standIn->second);
  Add(std::move(o), 0);
}

void DisplayList::Play(Device& Target, int32_t Left, int32_t Top) const {
  if (!complete_) return;
  const int32_t right = Left + Target.Width(), bottom = Top + Target.Height();
  auto outside = [&](const Op& O) { return !(O.X1 > O.X0 && O.X0 < right && O.X1 > Left && O.Y0 < bottom && O.Y1 > Top); };
  std::vector<std::shared_ptr<const AlphaMask>> masks(makers_.size());
  Path shape;  // one path made again for each operation, its room kept
  std::shared_ptr<Image> picture;  // a stored picture paint's picture, made again likewise
  Paint stored;
  for (size_t i = 0; i < ops_.size(); ++i) {
    if ((i & 1023) == 0 && CancelRequested()) return;
    const Op& o = ops_[i];
    switch (o.Kind) {
      case OpKind::Antialias: Target.SetAntialias(o.Arg != 0); break;
      case OpKind::Blend: Target.SetBlendMode(BlendMode(o.Arg)); break;
      case OpKind::Fill:
        if (outside(o)) break;
        LoadPath(o.At, Left, Top, shape);
        if (o.PaintFrom == PaintColour) {
          Target.Fill(shape, FillRule(o.Arg), Paint::SolidColor(o.Ref));
        } else if (o.PaintFrom == PaintStored) {
          uint64_t paintAt;
          std::memcpy(&paintAt, StoreAt(o.At) - sizeof paintAt, sizeof paintAt);
          LoadPicturePaint(paintAt, Left, Top, picture, stored);
          Target.Fill(shape, FillRule(o.Arg), stored);
          stored.Pixels.reset();
        } else {
          Target.Fill(shape, FillRule(o.Arg), MovedPaint(paints_[o.Ref], Left, Top));
        }
        break;
      case OpKind::Stroke: {
        if (outside(o)) break;
        LoadPath(o.At, Left, Top, shape);
        const StrokeStyle& kept = pens_[o.Ref];
        if (kept.Source) {
          StrokeStyle pen = kept;
          pen.Source = std::make_shared<const Paint>(MovedPaint(*kept.Source, Left, Top));
          Target.Stroke(shape, pen);
        } else {
          Target.Stroke(shape, kept);
        }
        break;
      }
      case OpKind::Clip:
        LoadPath(o.At, Left, Top, shape);
        Target.ClipIntersect(shape, FillRule(o.Arg));
        break;
      case OpKind::ClipReset: Target.ClipReset(); break;
      case OpKind::Image:
        if (!outside(o)) {
          const PictureRecord& p = pictures_[o.Ref];
          Target.DrawImage(*p.Picture, {p.P0.X - Left, p.P0.Y - Top}, {p.P1.X - Left, p.P1.Y - Top},
                           {p.P2.X - Left, p.P2.Y - Top}, p.Quality, p.Opacity);
        }
        break;
      case OpKind::Coverage: {
        if (outside(o)) break;
        int32_t placing[3];  // the mask's number, where it is painted
        std::memcpy(placing, StoreAt(o.At), sizeof placing);
        const CoverageMask& mask = *masks_[size_t(uint32_t(placing[0]))];
        const int32_t x = placing[1] - Left, y = placing[2] - Top;
        if (o.PaintFrom == PaintColour) Target.FillCoverage(mask, x, y, Paint::SolidColor(o.Ref));
        else Target.FillCoverage(mask, x, y, paints_[o.Ref]);
        break;
      }
      case OpKind::Save: Target.Save(); break;
      case OpKind::Restore: Target.Restore(); break;
      case OpKind::BeginLayer:
        // A layer whose content paints nothing here is passed over whole (an empty layer
        // composites to nothing); one not ended runs to the end of the recording.
        if (outside(o) && size_t(o.Ref) > i) {
          i = size_t(o.Ref);
          break;
        }
        Target.BeginLayer(LayerKind{(o.Arg & 1) != 0, (o.Arg & 2) != 0, (o.Arg & 4) != 0});
        break;
      case OpKind::EndLayer: Target.EndLayer(layerEnds_[o.Ref].Opacity, layerEnds_[o.Ref].Blend); break;
      case OpKind::NoMask: Target.SetSoftMask(nullptr); break;
      case OpKind::EndMask: {
        Image picture;
        if (Target.EndLayerToImage(picture)) masks[o.Ref] = makers_[o.Ref](picture, Left, Top);
        break;
      }
      case OpKind::SetMask: Target.SetSoftMask(masks[o.Ref]); break;
    }
  }
}

}  // namespace plat
