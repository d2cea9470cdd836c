#pragma once
// Shading patterns reduced to what the drawing surfaces paint: an axial gradient given by two end
// points and a row of RGB colour stops sampled from the shading's function. Loads a pattern
// dictionary (/PatternType 2) or a bare shading dictionary (painted by "sh"). Only axial
// shadings (/ShadingType 2) in DeviceRGB, DeviceCMYK, ICCBased (RGB or CMYK), Separation or
// DeviceN load; anything else leaves the pattern unloaded and the caller fills with the plain
// colour.
//
// Stop k of n lies at k / (n - 1) along the axis from (x0, y0) to (x1, y1).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/images/PDFColorManager.h"
#include "engine/render/ORVShading.h"
#include "engine/render/PDFFunction.h"

class TORVPattern {
 public:
  // State values.
  static constexpr int32_t NotLoaded = 0;
  static constexpr int32_t AxialLoaded = 1;
  // At most this many stops are sampled, whatever the function's step count.
  static constexpr int32_t MaxStops = 256;

  TPDFDictionary* Dictionary = nullptr;  // what Load was given (not owned)
  TPDFObjectLookup Lookup;               // set before Load
  TPDFStreamReadEvents StreamEvents;     // optional, for function streams
  int32_t State = NotLoaded;
  std::array<double, 6> Matrix{1, 0, 0, 1, 0, 0};
  TPDFColorManager* ColorManager;        // not owned
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  double T0 = 0, T1 = 1;
  bool ExtendStart = false, ExtendEnd = false;
  std::vector<TPDFRGB> Stops;
  // The whole shading, for surfaces that paint it pixel by pixel (any shading type); null when
  // it could not be read.
  std::unique_ptr<TORVShading> Shading;
  // Loaded from a pattern dictionary (its space is the pattern matrix over the default space of
  // the content that uses it), not from a bare shading (whose space is the current one).
  bool IsPattern = false;

  // Tiling patterns (/PatternType 1): the cell's content stream, read by LoadTiling; the
  // renderer draws its cells where it is painted.
  TPDFStream* TilingStream = nullptr;
  TPDFIndRef* TilingReference = nullptr;
  int32_t PaintType = 1;
  std::array<double, 4> TileBox{};  // /BBox, lower-left then upper-right
  double XStep = 0, YStep = 0;      // magnitudes

  explicit TORVPattern(TPDFColorManager* Manager) : ColorManager(Manager) {}

  // Loads a pattern or shading dictionary. A function error raised while the stops are sampled
  // (EPDFFunctionError) passes to the caller and leaves the pattern unloaded.
  void Load(TPDFDictionary* Dict);
  // The same for a shading held in a stream (mesh shadings painted by "sh"); Reference: what the
  // stream was reached through.
  void Load(TPDFStream* Stream, TPDFIndRef* Reference);
  // Whether the whole shading was read (and can be painted pixel by pixel).
  bool HasShading() const { return Shading != nullptr && Shading->GetType() != 0; }
  // Reads a tiling pattern stream (false, and nothing kept, when its entries are unusable).
  bool LoadTiling(TPDFStream* Stream, TPDFIndRef* Reference);
  bool IsTiling() const { return TilingStream != nullptr; }
  // Paints the device rectangle as TORVShading::Rasterize does, from the shading. False when
  // there is nothing to paint.
  bool PaintPixels(const TPDFMatrix& ToDevice, int32_t X, int32_t Y, int32_t W, int32_t H, double Scale,
                   plat::Image& Out) const;
  // Coords entry I (x0, y0, x1, y1); 0 for any other I.
  double GetCoord(int32_t I) const;
  int32_t GetStopCount() const { return static_cast<int32_t>(Stops.size()); }
  // Component 0 red, 1 green, 2 blue of a stop; 0 out of range.
  double GetStopColor(int32_t Stop, int32_t Component) const;

 private:
  void LoadShading(TPDFDictionary* Shading);
  void LoadWholeShading(TPDFObject* Entry);
  TPDFObject* Resolve(TPDFObject* Obj) const { return ResolvePDFObject(Obj, Lookup); }
};
