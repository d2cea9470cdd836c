#pragma once
// A shading of any of the seven PDF types read whole, to be painted pixel by pixel: function-based
// (1), axial (2), radial (3), free-form and lattice-form triangle meshes (4, 5), Coons and tensor
// patch meshes (6, 7). The colour space may be any of the page colour spaces (device, CIE-based,
// ICCBased by its component count, Indexed, Separation, DeviceN).
//
// Rasterize paints a device rectangle of the shading into a picture: every pixel whose centre the
// shading covers gets its colour, opaque; the others stay transparent (or get the /Background
// colour when the caller asks for it, as a shading pattern does). /BBox clips the shading.
//
// Axial and radial shadings follow /Extend; their colours are sampled from the function once (a
// table over the /Domain), so per-pixel work is a lookup. Patches are cut into a grid of
// triangles fine enough for the device size, and triangles are filled with colours interpolated
// (Gouraud) from their corners: the colour components, or the parametric value t when the shading
// has a /Function (the function is then applied per pixel through a table).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fonts/PDFMatrix.h"
#include "engine/images/PDFColorManager.h"
#include "engine/render/PDFFunction.h"
#include "platform/Device.h"

class TORVShadingColor;

class TORVShading {
 public:
  TORVShading();
  ~TORVShading();
  TORVShading(const TORVShading&) = delete;
  TORVShading& operator=(const TORVShading&) = delete;

  // The largest number of triangles and of patches a mesh keeps (more are dropped).
  static constexpr size_t MaxTriangles = 300000;
  static constexpr size_t MaxPatches = 50000;
  // Pixel tests one Rasterize call may make for a mesh (the rest of the mesh is left out), and
  // the function evaluations for a function-based shading (larger pictures are evaluated in
  // blocks of pixels).
  static constexpr int64_t MeshBudget = 200000000;
  static constexpr int64_t FunctionEvaluations = 262144;
  // The function steps (Cost() per evaluation) one function-based shading may take: a costly
  // function is evaluated at fewer points (in larger blocks), never fewer than
  // MinFunctionEvaluations.
  static constexpr int64_t FunctionStepBudget = int64_t{1} << 26;
  static constexpr int64_t MinFunctionEvaluations = 4096;

  // Reads a shading dictionary (Stream: the stream that holds it, for types 4 to 7; Reference:
  // what it was reached through, for the read events). False, and nothing loaded, when the type,
  // colour space, function or data is not usable.
  bool Load(TPDFDictionary* Shading, TPDFStream* Stream, TPDFIndRef* Reference, const TPDFObjectLookup& Lookup,
            const TPDFStreamReadEvents& Events, TPDFColorManager* Manager);
  int32_t GetType() const { return Type; }

  // Paints device pixels X .. X+W-1, Y .. Y+H-1 (each sample at the pixel's centre scaled by
  // Scale: picture pixel (i, j) stands for the device point (X + (i + 0.5) * Scale, Y + (j + 0.5) *
  // Scale)) of the shading seen through ToDevice (shading space to device) into Out. With
  // UseBackground the /Background colour fills what the shading does not cover. False when
  // nothing can be painted (a singular matrix, an empty rectangle).
  bool Rasterize(const TPDFMatrix& ToDevice, int32_t X, int32_t Y, int32_t W, int32_t H, double Scale,
                 bool UseBackground, plat::Image& Out);

  // The colour at parametric value T of an axial or radial shading (clamped to its Domain).
  TPDFRGB ColorAt(double T);

 private:
  struct TVertex {
    double X = 0, Y = 0;
    std::vector<double> C;  // colour components, or t alone with a function
  };
  struct TTriangle {
    uint32_t A, B, C;
  };

  bool LoadFunctions(TPDFObject* Entry, const TPDFObjectLookup& Lookup, const TPDFStreamReadEvents& Events,
                     int32_t Inputs);
  bool Evaluate(const double* In, int32_t InCount, double* Out);
  TPDFRGB ComponentsToRGB(const double* C);
  void BuildTable();
  bool ReadMesh(TPDFDictionary* Shading, const std::string& Data, const TPDFObjectLookup& Lookup);
  void PaintMesh(const TPDFMatrix& ToDevice, int32_t X, int32_t Y, int32_t W, int32_t H, double Scale,
                 plat::Image& Out);
  void PaintTriangle(const TVertex& A, const TVertex& B, const TVertex& C, int32_t X, int32_t Y, int32_t W,
                     int32_t H, double Scale, plat::Image& Out);
  void PutPixel(plat::Image& Out, int32_t I, int32_t J, const double* C);

  int32_t Type = 0;
  int32_t Components = 0;  // of the colour space
  std::unique_ptr<TORVShadingColor> Space;
  std::vector<std::unique_ptr<TPDFFunction>> Functions;
  TPDFMatrix FunctionMatrix = PDFIdentityMatrix;  // type 1 /Matrix
  std::array<double, 4> FunctionDomain{0, 1, 0, 1};
  std::array<double, 6> Coords{};
  double T0 = 0, T1 = 1;
  bool ExtendStart = false, ExtendEnd = false;
  bool HasBackground = false;
  TPDFRGB Background{};
  bool HasBBox = false;
  std::array<double, 4> BBox{};
  // Colours of t from T0 to T1 (axial, radial, meshes with a function).
  std::vector<TPDFRGB> Table;
  // Meshes: vertices in shading space and triangles over them.
  std::vector<TVertex> Vertices;
  std::vector<TTriangle> Triangles;
  // Patches are kept as their 16 control points and corner colours until the device size is known.
  struct TPatch {
    std::array<TPDFPoint, 16> P;
    std::array<std::vector<double>, 4> C;
  };
  std::vector<TPatch> Patches;
  int64_t Budget = 0;  // what is left of MeshBudget during Rasterize
};
