/*
 * Reads a PDF shading dictionary of any type from 1 to 7 and paints it into a device-pixel image.
 * Load resolves the colour space through TORVShadingColor and loads the shading's functions. It
 * then keeps either the function domain and matrix (type 1), or the axis or circles plus a
 * 1024-entry colour table (types 2 and 3), or the mesh read by ReadMesh (types 4 to 7). Rasterize
 * fills a W by H BGRA image: background first, then the type's painting, then the BBox clip. Type
 * stays 0 until Load succeeds, so Rasterize refuses a shading that only partly loaded.
 */
#include "engine/render/ORVShading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/render/PDFColorSpaces.h"
#include "platform/WorkMeter.h"

namespace {

// Clamps to 0..1; NaN fails the V > 0 test and becomes 0.
double Unit(double V) { return V > 0 ? (V < 1 ? V : 1.0) : 0.0; }

// The packed colour keeps red in the low byte, then green, then blue; for example 0x0000FF gives
// (1, 0, 0).
TPDFRGB FromColorRef(TPDFColorRef C) {
  return {static_cast<double>(C & 255) / 255, static_cast<double>((C >> 8) & 255) / 255,
          static_cast<double>((C >> 16) & 255) / 255};
}

// Numbers of an array entry (resolved); empty when it is not an array of numbers.
std::vector<double> Numbers(TPDFObject* Obj, const TPDFObjectLookup& Lookup) {
  // One non-numeric or non-finite item empties the whole result, so the callers' size checks
  // reject the entry as a whole.
  std::vector<double> Out;
  auto* A = PDFCast<TPDFArray>(ResolvePDFObject(Obj, Lookup));
  if (A == nullptr) return Out;
  for (int32_t I = 0; I < A->GetCount(); ++I) {
    auto* N = PDFCast<TPDFNumeric>(ResolvePDFObject(A->GetItem(I), Lookup));
    if (N == nullptr || !std::isfinite(N->GetValue())) return {};
    Out.push_back(N->GetValue());
  }
  return Out;
}

// Clamps before rounding, so 0.5 gives lround(127.5) = 128 and anything above 1 gives 255.
uint8_t Byte(double V) { return static_cast<uint8_t>(std::lround(Unit(V) * 255)); }

// Most-significant-bit-first reader over the mesh data.
class TBitReader {
 public:
  // Keeps a reference to Data, so the string must outlive the reader.
  explicit TBitReader(const std::string& Data) : Data(Data) {}
  bool AtEnd() const { return Pos >= Data.size() * 8; }
  // False when the data ends before Bits bits.
  bool Read(int32_t Bits, uint64_t& Value) {
    Value = 0;
    // The bounds check comes before any bit is consumed, so a short read leaves Pos unchanged and
    // the loop ends cleanly.
    if (Pos + static_cast<size_t>(Bits) > Data.size() * 8) return false;
    // Bit Pos lies in byte Pos >> 3, counted from its top bit; for example Pos 10 is byte 1,
    // shifted right by 5.
    for (int32_t I = 0; I < Bits; ++I, ++Pos)
      Value = (Value << 1) | ((static_cast<uint8_t>(Data[Pos >> 3]) >> (7 - (Pos & 7))) & 1u);
    return true;
  }
  // Rounds Pos up to a multiple of 8: 13 becomes 16, and 16 stays 16.
  void Align() { Pos = (Pos + 7) & ~static_cast<size_t>(7); }

 private:
  const std::string& Data;
  size_t Pos = 0;
};

// Bernstein weights of degree 3.
std::array<double, 4> Bernstein(double T) {
  // The four weights always add up to 1, so a patch point is a weighted average of its control
  // points.
  const double S = 1 - T;
  return {S * S * S, 3 * T * S * S, 3 * T * T * S, T * T * T};
}

}  // namespace

// ---- colour spaces ------------------------------------------------------------------------------

// Colour components of a shading's colour space to RGB.
class TORVShadingColor {
 public:
  enum TKind { Gray, RGB, CMYK, Lab, Separation, DeviceN, Indexed };
  TKind Kind = RGB;
  int32_t Count = 0;
  std::unique_ptr<TPDFSeparationColorSpace> Sep;
  std::unique_ptr<TPDFDeviceNColorSpace> DevN;
  TPDFLabColorSpace LabSpace;
  std::unique_ptr<TORVShadingColor> Base;  // Indexed
  std::string Lookup;                      // Indexed
  int32_t HiVal = 0;
  TPDFColorManager* Manager = nullptr;

  // False for a space that is not understood.
  bool Load(TPDFObject* Space, const TPDFObjectLookup& Lookup, const TPDFStreamReadEvents& Events,
            TPDFColorManager* ColorManager, int32_t Depth) {
    // Depth limits how far ICCBased alternates and Indexed bases may nest; past 3 the space counts
    // as not understood.
    Manager = ColorManager;
    Space = ResolvePDFObject(Space, Lookup);
    if (Depth > 3 || Space == nullptr) return false;
    std::string Family;
    auto* Array = PDFCast<TPDFArray>(Space);
    if (auto* Name = PDFCast<TPDFName>(Space)) Family = Name->GetValue();
    else if (Array != nullptr && Array->GetCount() >= 1) {
      auto* Name = PDFCast<TPDFName>(ResolvePDFObject(Array->GetItem(0), Lookup));
      if (Name == nullptr) return false;
      Family = Name->GetValue();
    } else {
      return false;
    }
    // The abbreviated names and the calibrated spaces map onto the device families; no calibration
    // is applied.
    if (Family == "DeviceGray" || Family == "G" || Family == "CalGray") return Set(Gray, 1);
    if (Family == "DeviceRGB" || Family == "RGB" || Family == "CalRGB") return Set(RGB, 3);
    if (Family == "DeviceCMYK" || Family == "CMYK") return Set(CMYK, 4);
    // Every family below needs an array that carries its parameters after the name.
    if (Array == nullptr || Array->GetCount() < 2) return false;
    if (Family == "ICCBased") {
      auto* Profile = PDFCast<TPDFStream>(ResolvePDFObject(Array->GetItem(1), Lookup));
      if (Profile == nullptr) return false;
      // The profile's component count picks the family directly; any other count, or a missing N,
      // falls back to the /Alternate space one level deeper.
      auto* N = PDFCast<TPDFNumeric>(ResolvePDFObject(Profile->Dictionary->GetValue("N", false), Lookup));
      const double Count = N != nullptr ? N->GetValue() : 0;
      if (Count == 1) return Set(Gray, 1);
      if (Count == 3) return Set(RGB, 3);
      if (Count == 4) return Set(CMYK, 4);
      return Load(Profile->Dictionary->GetValue("Alternate", false), Lookup, Events, ColorManager, Depth + 1);
    }
    if (Family == "Lab") {
      LabSpace.Lookup = Lookup;
      LabSpace.Load(Array);
      return Set(Lab, 3);
    }
    if (Family == "Separation") {
      Sep = std::make_unique<TPDFSeparationColorSpace>(ColorManager);
      Sep->Lookup = Lookup;
      Sep->StreamEvents = Events;
      // The tint transform is evaluated later in ToRGB, where its function errors are caught.
      Sep->Load(Array, std::string());
      return Set(Separation, 1);
    }
    if (Family == "DeviceN") {
      DevN = std::make_unique<TPDFDeviceNColorSpace>(ColorManager);
      DevN->Lookup = Lookup;
      DevN->StreamEvents = Events;
      DevN->Load(Array, std::string());
      // A DeviceN space with no colourants is rejected; the && runs Set only when the count is
      // positive.
      return DevN->GetColorantCount() > 0 && Set(DeviceN, DevN->GetColorantCount());
    }
    if (Family == "Indexed" || Family == "I") {
      // Needs base, hival and lookup entries, and the base may not itself be Indexed.
      if (Array->GetCount() < 4) return false;
      Base = std::make_unique<TORVShadingColor>();
      if (!Base->Load(Array->GetItem(1), Lookup, Events, ColorManager, Depth + 1) || Base->Kind == Indexed) return false;
      auto* Hi = PDFCast<TPDFNumeric>(ResolvePDFObject(Array->GetItem(2), Lookup));
      if (Hi == nullptr || !std::isfinite(Hi->GetValue())) return false;
      // HiVal is clamped to 0..255, the range a one-byte index can reach.
      HiVal = static_cast<int32_t>(std::clamp(Hi->GetValue(), 0.0, 255.0));
      TPDFObject* Table = Array->GetItem(3);
      TPDFObject* TableValue = ResolvePDFObject(Table, Lookup);
      if (auto* Text = PDFCast<TPDFString>(TableValue)) {
        this->Lookup = Text->GetValue();
      } else if (auto* Stream = PDFCast<TPDFStream>(TableValue)) {
        // The read events fire only when the table stream was reached through an indirect
        // reference.
        auto* Ref = PDFCast<TPDFIndRef>(Table);
        if (Ref != nullptr && Events.OnBeforeStreamRead) Events.OnBeforeStreamRead(Stream, Ref);
        this->Lookup = Stream->GetDecodedData();
        if (Ref != nullptr && Events.OnAfterStreamRead) Events.OnAfterStreamRead(Stream, Ref);
      } else {
        return false;
      }
      // An Indexed colour has one component, the palette index.
      return Set(Indexed, 1);
    }
    return false;
  }

  // C must hold Count components for the loaded kind.
  TPDFRGB ToRGB(const double* C) {
    switch (Kind) {
      case Gray: return {Unit(C[0]), Unit(C[0]), Unit(C[0])};
      case RGB: return {Unit(C[0]), Unit(C[1]), Unit(C[2])};
      case CMYK: {
        const TPDFRGB V = Manager->CMYKToRGB({Unit(C[0]), Unit(C[1]), Unit(C[2]), Unit(C[3])});
        return {Unit(V[0]), Unit(V[1]), Unit(V[2])};
      }
      case Lab: return LabSpace.ToRGB({C[0], C[1], C[2]}, Manager);
      case Separation:
        // A failing tint function is ignored, and GetColor is read either way.
        try {
          Sep->SetTint(C[0]);
        } catch (const EPDFFunctionError&) {
        }
        return FromColorRef(Sep->GetColor());
      case DeviceN:
        try {
          DevN->SetTints(TPDFDeviceNColor(C, C + Count));
        } catch (const EPDFFunctionError&) {
        }
        return FromColorRef(DevN->GetColor());
      case Indexed: {
        // The index is rounded, with NaN taken as 0, then clamped to 0..HiVal; for example 2.6
        // gives 3, or 2 when HiVal is 2.
        const int32_t Index = static_cast<int32_t>(std::clamp(std::lround(std::isfinite(C[0]) ? C[0] : 0.0), 0L,
                                                              static_cast<long>(HiVal)));
        double B[4] = {0, 0, 0, 0};
        const size_t N = static_cast<size_t>(Base->Count);
        // Entry Index takes N bytes starting at Index * N; with an RGB base, index 2 reads bytes
        // 6, 7 and 8. Bytes past the table's end read as 0.
        for (size_t K = 0; K < N && K < 4; ++K) {
          const size_t At = static_cast<size_t>(Index) * N + K;
          B[K] = At < Lookup.size() ? static_cast<uint8_t>(Lookup[At]) / 255.0 : 0.0;
        }
        // For example, a byte of 128 (about 0.5) with an a-range of -100..100 gives an a of about
        // 0.
        if (Base->Kind == Lab) {  // the table holds Lab values scaled to 0..255 over their ranges
          B[0] *= 100;
          B[1] = LabSpace.AMin + B[1] * (LabSpace.AMax - LabSpace.AMin);
          B[2] = LabSpace.BMin + B[2] * (LabSpace.BMax - LabSpace.BMin);
        }
        return Base->ToRGB(B);
      }
    }
    return {0, 0, 0};
  }

 private:
  // Returns true so that Load can end with return Set(...).
  bool Set(TKind K, int32_t N) {
    Kind = K;
    Count = N;
    return true;
  }
};

// ---- loading ------------------------------------------------------------------------------------

TORVShading::TORVShading() = default;
TORVShading::~TORVShading() = default;

// A missing entry is allowed, since mesh shadings may omit it. An array needs exactly one function
// per component. Each function may take at most Inputs inputs (2 for type 1, 1 otherwise).
bool TORVShading::LoadFunctions(TPDFObject* Entry, const TPDFObjectLookup& Lookup, const TPDFStreamReadEvents& Events,
                                int32_t Inputs) {
  Functions.clear();
  TPDFObject* Value = ResolvePDFObject(Entry, Lookup);
  if (Value == nullptr) return true;
  if (auto* Array = PDFCast<TPDFArray>(Value)) {
    if (Array->GetCount() != Components) return false;
    for (int32_t I = 0; I < Array->GetCount(); ++I) {
      auto F = CreatePDFFunction(Array->GetItem(I), Lookup, Events);
      if (F == nullptr || F->GetInputCount() > Inputs) return false;
      Functions.push_back(std::move(F));
    }
    return true;
  }
  auto F = CreatePDFFunction(Entry, Lookup, Events);
  if (F == nullptr || F->GetInputCount() > Inputs) return false;
  Functions.push_back(std::move(F));
  return true;
}

// The function's outputs (the colour components) at In; false when the evaluation fails.
bool TORVShading::Evaluate(const double* In, int32_t InCount, double* Out) {
  // A single function supplies the first Components outputs; an array takes the first output of
  // each function. Missing or non-finite outputs become 0, and Out must have room for Components
  // values.
  TPDFDoubleArray Input(In, In + InCount), Result;
  try {
    if (Functions.size() == 1) {
      Functions[0]->Evaluate(Input, Result);
      for (int32_t K = 0; K < Components; ++K)
        Out[K] = static_cast<size_t>(K) < Result.size() && std::isfinite(Result[static_cast<size_t>(K)])
                     ? Result[static_cast<size_t>(K)]
                     : 0.0;
    } else {
      for (size_t K = 0; K < Functions.size(); ++K) {
        Functions[K]->Evaluate(Input, Result);
        Out[K] = !Result.empty() && std::isfinite(Result[0]) ? Result[0] : 0.0;
      }
    }
  } catch (const EPDFFunctionError&) {
    return false;
  }
  return true;
}

TPDFRGB TORVShading::ComponentsToRGB(const double* C) { return Space->ToRGB(C); }

// Samples 1024 evenly spaced values from T0 (entry 0) to T1 (entry 1023). A failed evaluation
// repeats the previous entry, and a failure at entry 0 leaves it black.
void TORVShading::BuildTable() {
  constexpr int32_t Size = 1024;
  Table.assign(Size, TPDFRGB{0, 0, 0});
  std::vector<double> C(static_cast<size_t>(std::max(Components, 1)), 0.0);
  for (int32_t I = 0; I < Size; ++I) {
    const double T = T0 + (T1 - T0) * I / (Size - 1);
    if (Evaluate(&T, 1, C.data())) Table[static_cast<size_t>(I)] = ComponentsToRGB(C.data());
    else if (I > 0) Table[static_cast<size_t>(I)] = Table[static_cast<size_t>(I - 1)];
  }
}

// Picks the nearest table entry and clamps outside the domain. For example, with T0 0 and T1 2, T
// 0.5 gives S 0.25 and index lround(255.75) = 256. When T0 equals T1, S is 0 and entry 0 is used.
TPDFRGB TORVShading::ColorAt(double T) {
  if (Table.empty()) return {0, 0, 0};
  double S = T1 != T0 ? (T - T0) / (T1 - T0) : 0.0;
  if (!std::isfinite(S)) S = 0;
  S = Unit(S);
  return Table[static_cast<size_t>(std::lround(S * static_cast<double>(Table.size() - 1)))];
}

bool TORVShading::Load(TPDFDictionary* Shading, TPDFStream* Stream, TPDFIndRef* Reference,
                       const TPDFObjectLookup& Lookup, const TPDFStreamReadEvents& Events, TPDFColorManager* Manager) {
  // Clears earlier results first, so any failure below leaves Type 0 and an unpaintable shading.
  Type = 0;
  Table.clear();
  Vertices.clear();
  Triangles.clear();
  Patches.clear();
  if (Shading == nullptr || Manager == nullptr) return false;
  auto* TypeNumber = PDFCast<TPDFNumeric>(ResolvePDFObject(Shading->GetValue("ShadingType", false), Lookup));
  if (TypeNumber == nullptr) return false;
  const double T = TypeNumber->GetValue();
  // Only whole numbers from 1 to 7 pass; NaN fails the range test.
  if (!(T >= 1 && T <= 7) || T != std::floor(T)) return false;
  const int32_t Kind = static_cast<int32_t>(T);

  Space = std::make_unique<TORVShadingColor>();
  if (!Space->Load(Shading->GetValue("ColorSpace", false), Lookup, Events, Manager, 0)) return false;
  Components = Space->Count;
  // At most 32 components are accepted.
  if (Components <= 0 || Components > 32) return false;

  const std::vector<double> Bg = Numbers(Shading->GetValue("Background", false), Lookup);
  // A background counts only with exactly one number per component; otherwise it is ignored.
  HasBackground = Bg.size() == static_cast<size_t>(Components);
  if (HasBackground) Background = ComponentsToRGB(Bg.data());
  const std::vector<double> Box = Numbers(Shading->GetValue("BBox", false), Lookup);
  HasBBox = Box.size() == 4;
  if (HasBBox)
    BBox = {std::min(Box[0], Box[2]), std::min(Box[1], Box[3]), std::max(Box[0], Box[2]), std::max(Box[1], Box[3])};

  // Type 1 functions map a point (x, y), so they take two inputs; the other types take one
  // parametric value.
  if (!LoadFunctions(Shading->GetValue("Function", false), Lookup, Events, Kind == 1 ? 2 : 1)) return false;
  // A function array gives one output each; a single function all of them. Types 1 to 3 need one.
  if (Kind <= 3 && Functions.empty()) return false;

  if (Kind == 1) {
    const std::vector<double> D = Numbers(Shading->GetValue("Domain", false), Lookup);
    // An incomplete Domain or Matrix is ignored, and the member keeps its previous value.
    if (D.size() == 4) FunctionDomain = {D[0], D[1], D[2], D[3]};
    const std::vector<double> M = Numbers(Shading->GetValue("Matrix", false), Lookup);
    if (M.size() == 6) FunctionMatrix = {M[0], M[1], M[2], M[3], M[4], M[5]};
  } else if (Kind == 2 || Kind == 3) {
    const std::vector<double> C = Numbers(Shading->GetValue("Coords", false), Lookup);
    if (C.size() != (Kind == 2 ? 4u : 6u)) return false;
    std::copy(C.begin(), C.end(), Coords.begin());
    // Both radii (Coords[2] and Coords[5]) must be at least 0.
    if (Kind == 3 && (Coords[2] < 0 || Coords[5] < 0)) return false;
    const std::vector<double> D = Numbers(Shading->GetValue("Domain", false), Lookup);
    T0 = 0;
    T1 = 1;
    // The domain is 0..1 unless exactly two numbers are given.
    if (D.size() == 2) {
      T0 = D[0];
      T1 = D[1];
    }
    ExtendStart = ExtendEnd = false;
    // Extend is read only from a two-item array; an item that is not a boolean leaves that end
    // false.
    if (auto* E = PDFCast<TPDFArray>(ResolvePDFObject(Shading->GetValue("Extend", false), Lookup));
        E != nullptr && E->GetCount() == 2) {
      if (auto* B = PDFCast<TPDFBoolean>(ResolvePDFObject(E->GetItem(0), Lookup))) ExtendStart = B->GetValue();
      if (auto* B = PDFCast<TPDFBoolean>(ResolvePDFObject(E->GetItem(1), Lookup))) ExtendEnd = B->GetValue();
    }
    // Built only after T0 and T1 are set, because the table samples that interval.
    BuildTable();
  } else {
    // Mesh types keep their vertex data in the stream body, so a bare dictionary cannot load.
    if (Stream == nullptr) return false;
    if (Reference != nullptr && Events.OnBeforeStreamRead) Events.OnBeforeStreamRead(Stream, Reference);
    const std::string Data = Stream->GetDecodedData();
    if (Reference != nullptr && Events.OnAfterStreamRead) Events.OnAfterStreamRead(Stream, Reference);
    // ReadMesh branches on Type, so it is set for the call; resetting it afterwards keeps a failed
    // read unloaded.
    Type = Kind;
    const bool Read = ReadMesh(Shading, Data, Lookup);
    Type = 0;
    if (!Read) return false;
  }
  Type = Kind;
  return true;
}

// Reads the vertices (types 4, 5) or patches (6, 7) of a mesh shading.
bool TORVShading::ReadMesh(TPDFDictionary* Shading, const std::string& Data, const TPDFObjectLookup& Lookup) {
  // Returns the default when the key is missing or not finite; the clamp keeps huge values inside
  // int32 range.
  auto Int = [&](const char* Key, int32_t Default) {
    auto* N = PDFCast<TPDFNumeric>(ResolvePDFObject(Shading->GetValue(Key, false), Lookup));
    if (N == nullptr || !std::isfinite(N->GetValue())) return Default;
    return static_cast<int32_t>(std::clamp(N->GetValue(), -1.0, 1e6));
  };
  const int32_t BitsCoord = Int("BitsPerCoordinate", 0);
  const int32_t BitsComp = Int("BitsPerComponent", 0);
  // A lattice (type 5) has no per-vertex flags.
  const int32_t BitsFlag = Type == 5 ? 0 : Int("BitsPerFlag", 0);
  auto ValidBits = [](int32_t B) { return B == 1 || B == 2 || B == 4 || B == 8 || B == 12 || B == 16 || B == 24 || B == 32; };
  if (!ValidBits(BitsCoord) || !ValidBits(BitsComp)) return false;
  const int32_t Kind = Type;
  if (Kind != 5 && BitsFlag != 2 && BitsFlag != 4 && BitsFlag != 8) return false;
  // With a function, each vertex carries one parametric value t; without one, it carries every
  // colour component.
  const int32_t NC = Functions.empty() ? Components : 1;
  const std::vector<double> Decode = Numbers(Shading->GetValue("Decode", false), Lookup);
  // Decode holds x range, y range, then one range per colour value: 4 + 2 * NC numbers.
  if (Decode.size() < static_cast<size_t>(4 + 2 * NC)) return false;
  if (!Functions.empty()) {
    // The t range comes from the first colour range, and the table is built before any vertex is
    // read.
    T0 = Decode[4];
    T1 = Decode[5];
    BuildTable();
  }
  // With 8-bit coordinates CoordMax is 255, so a stored 255 maps to the top of the Decode range
  // and 0 to its bottom.
  const double CoordMax = std::ldexp(1.0, BitsCoord) - 1, CompMax = std::ldexp(1.0, BitsComp) - 1;
  TBitReader Reader(Data);
  auto ReadPoint = [&](TPDFPoint& P) {
    uint64_t X = 0, Y = 0;
    if (!Reader.Read(BitsCoord, X) || !Reader.Read(BitsCoord, Y)) return false;
    P.X = Decode[0] + static_cast<double>(X) * (Decode[1] - Decode[0]) / CoordMax;
    P.Y = Decode[2] + static_cast<double>(Y) * (Decode[3] - Decode[2]) / CoordMax;
    return true;
  };
  auto ReadColor = [&](std::vector<double>& C) {
    C.assign(static_cast<size_t>(NC), 0.0);
    for (int32_t K = 0; K < NC; ++K) {
      uint64_t V = 0;
      if (!Reader.Read(BitsComp, V)) return false;
      const double Lo = Decode[static_cast<size_t>(4 + 2 * K)], Hi = Decode[static_cast<size_t>(5 + 2 * K)];
      C[static_cast<size_t>(K)] = Lo + static_cast<double>(V) * (Hi - Lo) / CompMax;
    }
    return true;
  };

  if (Kind == 4 || Kind == 5) {
    const int32_t PerRow = Kind == 5 ? Int("VerticesPerRow", 0) : 0;
    if (Kind == 5 && PerRow < 2) return false;
    std::vector<uint64_t> Flags;
    // Reading stops at the data's end, at a short record, or at 3 * MaxTriangles vertices. Each
    // vertex record is padded to the next byte boundary.
    while (!Reader.AtEnd() && Vertices.size() < 3 * MaxTriangles) {
      uint64_t Flag = 0;
      if (Kind == 4 && !Reader.Read(BitsFlag, Flag)) break;
      TVertex V;
      TPDFPoint P;
      if (!ReadPoint(P) || !ReadColor(V.C)) break;
      V.X = P.X;
      V.Y = P.Y;
      Reader.Align();
      Vertices.push_back(std::move(V));
      Flags.push_back(Flag);
    }
    if (Kind == 4) {
      // Flag 0 starts a triangle of three new vertices (the flags of the other two are not used);
      // 1 joins a vertex to the last triangle's edge BC, 2 to its edge AC.
      size_t I = 0;
      bool Have = false;
      TTriangle Last{0, 0, 0};
      while (I < Vertices.size() && Triangles.size() < MaxTriangles) {
        const uint64_t Flag = Flags[I];
        // A nonzero flag before any triangle exists is treated as 0. For example, flags 0, -, -,
        // 1, 2 give (0,1,2), then (1,2,3), then (1,3,4).
        if (Flag == 0 || !Have) {
          // An incomplete triangle at the end is dropped.
          if (I + 3 > Vertices.size()) break;
          Last = {static_cast<uint32_t>(I), static_cast<uint32_t>(I + 1), static_cast<uint32_t>(I + 2)};
          I += 3;
          Have = true;
        } else if (Flag == 1) {
          Last = {Last.B, Last.C, static_cast<uint32_t>(I++)};
        } else if (Flag == 2) {
          Last = {Last.A, Last.C, static_cast<uint32_t>(I++)};
        } else {
          // A flag above 2 skips its vertex without forming a triangle.
          ++I;
          continue;
        }
        Triangles.push_back(Last);
      }
    } else {
      // Only complete rows count. Each grid cell becomes two triangles. For example, 3 per row and
      // 7 vertices give 2 rows and the triangles (0,1,3), (1,4,3), (1,2,4), (2,5,4).
      const size_t Rows = Vertices.size() / static_cast<size_t>(PerRow);
      const size_t W = static_cast<size_t>(PerRow);
      for (size_t R = 0; R + 1 < Rows && Triangles.size() < MaxTriangles; ++R)
        for (size_t C = 0; C + 1 < W; ++C) {
          const auto A = static_cast<uint32_t>(R * W + C), B = A + 1, D = static_cast<uint32_t>(A + W), E = D + 1;
          Triangles.push_back({A, B, D});
          Triangles.push_back({B, E, D});
        }
    }
    return !Triangles.empty();
  }

  // Patches. Boundary points in stream order, as tensor-grid positions (row-major index 4*i+j).
  static constexpr int32_t Boundary[12] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4};
  // Type 7 patches then list the four inner points in this order.
  static constexpr int32_t Inner[4] = {5, 6, 10, 9};  // p11 p12 p22 p21
  TPatch Previous;
  bool HavePrevious = false;
  while (!Reader.AtEnd() && Patches.size() < MaxPatches) {
    uint64_t Flag = 0;
    if (!Reader.Read(BitsFlag, Flag)) break;
    TPatch Patch;
    int32_t First = 0, FirstColor = 0;
    if (Flag != 0) {
      // A shared edge needs a previous patch, and a flag above 3 ends reading.
      if (!HavePrevious || Flag > 3) break;
      // The shared edge: points 3..6, 6..9 or 9..11,0 of the previous patch, and its colours.
      const int32_t Start = static_cast<int32_t>(Flag) * 3;
      // For example, flag 1 gives Start 3, and the previous grid points 3, 7, 11 and 15 become
      // this patch's points 0, 1, 2 and 3. The colours come from previous corners 1 and 2.
      for (int32_t K = 0; K < 4; ++K) Patch.P[Boundary[K]] = Previous.P[Boundary[(Start + K) % 12]];
      Patch.C[0] = Previous.C[Flag];
      Patch.C[1] = Previous.C[(Flag + 1) % 4];
      // The four shared points and two shared colours are not in the stream, so reading starts
      // after them.
      First = 4;
      FirstColor = 2;
    }
    bool Ok = true;
    for (int32_t K = First; K < 12 && Ok; ++K) Ok = ReadPoint(Patch.P[Boundary[K]]);
    if (Kind == 7)
      for (int32_t K = 0; K < 4 && Ok; ++K) Ok = ReadPoint(Patch.P[Inner[K]]);
    for (int32_t K = FirstColor; K < 4 && Ok; ++K) Ok = ReadColor(Patch.C[static_cast<size_t>(K)]);
    if (!Ok) break;
    // Each patch record is padded to a byte boundary.
    Reader.Align();
    if (Kind == 6) {
      // The inner points of a Coons patch from its boundary.
      auto& P = Patch.P;
      // The weights add up to 9/9, so a patch whose points all coincide keeps that point as its
      // inner points.
      auto Mix = [&](int32_t A, int32_t B1, int32_t B2, int32_t C1, int32_t C2, int32_t D1, int32_t D2, int32_t E) {
        TPDFPoint R;
        R.X = (-4 * P[A].X + 6 * (P[B1].X + P[B2].X) - 2 * (P[C1].X + P[C2].X) + 3 * (P[D1].X + P[D2].X) - P[E].X) / 9;
        R.Y = (-4 * P[A].Y + 6 * (P[B1].Y + P[B2].Y) - 2 * (P[C1].Y + P[C2].Y) + 3 * (P[D1].Y + P[D2].Y) - P[E].Y) / 9;
        return R;
      };
      // Grid indices: p00 0, p01 1, p02 2, p03 3, p10 4, p13 7, p20 8, p23 11, p30 12, p31 13, p32 14, p33 15.
      P[5] = Mix(0, 1, 4, 3, 12, 13, 7, 15);     // p11
      P[6] = Mix(3, 2, 7, 0, 15, 14, 4, 12);     // p12
      P[10] = Mix(15, 14, 11, 12, 3, 2, 8, 0);   // p22
      P[9] = Mix(12, 13, 8, 15, 0, 1, 11, 3);    // p21
    }
    // The patch is stored first, and only then moved into Previous for the next edge-sharing
    // patch.
    Patches.push_back(Patch);
    Previous = std::move(Patch);
    HavePrevious = true;
  }
  return !Patches.empty();
}

// ---- painting -----------------------------------------------------------------------------------

void TORVShading::PutPixel(plat::Image& Out, int32_t I, int32_t J, const double* C) {
  // With a function, C[0] is the parametric t looked up in the table. Pixels are written blue,
  // green, red, alpha.
  const TPDFRGB RGB = Functions.empty() ? ComponentsToRGB(C) : ColorAt(C[0]);
  uint8_t* P = Out.Pixel(I, J);
  P[0] = Byte(RGB[2]);
  P[1] = Byte(RGB[1]);
  P[2] = Byte(RGB[0]);
  P[3] = 255;
}

void TORVShading::PaintTriangle(const TVertex& A, const TVertex& B, const TVertex& C, int32_t X, int32_t Y, int32_t W,
                                int32_t H, double Scale, plat::Image& Out) {
  // Vertices here are in picture pixels.
  const double Det = (B.X - A.X) * (C.Y - A.Y) - (C.X - A.X) * (B.Y - A.Y);
  // Det is twice the signed area; a degenerate or non-finite triangle paints nothing.
  if (!std::isfinite(Det) || std::fabs(Det) < 1e-12) return;
  (void)X;
  (void)Y;
  (void)Scale;
  const double MinX = std::min({A.X, B.X, C.X}), MaxX = std::max({A.X, B.X, C.X});
  const double MinY = std::min({A.Y, B.Y, C.Y}), MaxY = std::max({A.Y, B.Y, C.Y});
  // Covers pixels whose centres may fall inside, clipped to the image; for example, MinX 3.2
  // starts at column floor(2.7) = 2.
  const int32_t I0 = static_cast<int32_t>(std::max(0.0, std::floor(MinX - 0.5)));
  const int32_t I1 = static_cast<int32_t>(std::min(static_cast<double>(W - 1), std::ceil(MaxX - 0.5)));
  const int32_t J0 = static_cast<int32_t>(std::max(0.0, std::floor(MinY - 0.5)));
  const int32_t J1 = static_cast<int32_t>(std::min(static_cast<double>(H - 1), std::ceil(MaxY - 0.5)));
  // The whole bounding box is charged to Budget before painting. Once Budget is spent, this and
  // every later triangle are skipped.
  if (I1 < I0 || J1 < J0 || Budget <= 0) return;
  Budget -= static_cast<int64_t>(I1 - I0 + 1) * (J1 - J0 + 1);
  if (Budget < 0) return;
  const size_t N = A.C.size();
  std::vector<double> Col(N);
  // The small negative tolerance lets pixels centred exactly on a shared edge be painted by both
  // triangles, leaving no gaps.
  constexpr double Eps = -1e-9;
  for (int32_t J = J0; J <= J1; ++J) {
    const double PY = J + 0.5;
    for (int32_t I = I0; I <= I1; ++I) {
      const double PX = I + 0.5;
      // U and V are the barycentric weights of A and B at the pixel centre, and Wt is C's weight.
      const double U = ((B.X - PX) * (C.Y - PY) - (C.X - PX) * (B.Y - PY)) / Det;
      const double V = ((C.X - PX) * (A.Y - PY) - (A.X - PX) * (C.Y - PY)) / Det;
      const double Wt = 1 - U - V;
      if (U < Eps || V < Eps || Wt < Eps) continue;
      for (size_t K = 0; K < N; ++K) Col[K] = U * A.C[K] + V * B.C[K] + Wt * C.C[K];
      PutPixel(Out, I, J, Col.data());
    }
  }
}

void TORVShading::PaintMesh(const TPDFMatrix& ToDevice, int32_t X, int32_t Y, int32_t W, int32_t H, double Scale,
                            plat::Image& Out) {
  // Shading space to picture pixels.
  TPDFMatrix ToPicture = ToDevice;
  // Follows ToDevice with the device-to-picture step, which subtracts X and Y and divides by
  // Scale. A device x of X + 10 * Scale lands on picture x 10, matching the pixel centres that
  // Rasterize uses.
  MultiplyMatrix(ToPicture, ToDevice, TPDFMatrix{1 / Scale, 0, 0, 1 / Scale, -X / Scale, -Y / Scale});
  auto Map = [&](const TVertex& V) {
    TVertex R = V;
    const TPDFPoint P = TransformPoint(ToPicture, {V.X, V.Y});
    R.X = P.X;
    R.Y = P.Y;
    return R;
  };
  // Each vertex is mapped once and shared by all triangles that use it.
  if (!Triangles.empty()) {
    std::vector<TVertex> Mapped;
    Mapped.reserve(Vertices.size());
    for (const TVertex& V : Vertices) Mapped.push_back(Map(V));
    for (const TTriangle& T : Triangles)
      PaintTriangle(Mapped[T.A], Mapped[T.B], Mapped[T.C], X, Y, W, H, Scale, Out);
    return;
  }
  // Patches: a grid of points over (u, v), each corner colour spread bilinearly.
  for (const TPatch& Patch : Patches) {
    if (Budget <= 0) return;
    std::array<TPDFPoint, 16> D;
    double MinX = 1e300, MaxX = -1e300, MinY = 1e300, MaxY = -1e300;
    for (size_t K = 0; K < 16; ++K) {
      D[K] = TransformPoint(ToPicture, Patch.P[K]);
      MinX = std::min(MinX, D[K].X);
      MaxX = std::max(MaxX, D[K].X);
      MinY = std::min(MinY, D[K].Y);
      MaxY = std::max(MaxY, D[K].Y);
    }
    // A patch whose picture bounding box misses the image is skipped without charge.
    if (!(MaxX >= 0 && MinX <= W && MaxY >= 0 && MinY <= H)) continue;
    Budget -= 64;  // the grid's own work
    const double Extent = std::max(MaxX - MinX, MaxY - MinY);
    // One step per 3 pixels of extent, kept between 2 and 64; for example, an extent of 100 gives
    // 34 steps.
    const int32_t Steps = static_cast<int32_t>(std::clamp(std::ceil(Extent / 3), 2.0, 64.0));
    const size_t NC = Patch.C[0].size();
    std::vector<TVertex> Grid(static_cast<size_t>((Steps + 1) * (Steps + 1)));
    for (int32_t I = 0; I <= Steps; ++I) {
      const double S = static_cast<double>(I) / Steps;
      const auto BS = Bernstein(S);
      for (int32_t J = 0; J <= Steps; ++J) {
        const double T = static_cast<double>(J) / Steps;
        const auto BT = Bernstein(T);
        TVertex& V = Grid[static_cast<size_t>(I * (Steps + 1) + J)];
        V.X = V.Y = 0;
        // Sums the 16 control points with the S weights across the grid rows and the T weights
        // across the columns.
        for (size_t A = 0; A < 4; ++A)
          for (size_t B = 0; B < 4; ++B) {
            V.X += D[A * 4 + B].X * BS[A] * BT[B];
            V.Y += D[A * 4 + B].Y * BS[A] * BT[B];
          }
        // Corner colours: C[0] at p00, C[1] at p03, C[2] at p33, C[3] at p30.
        V.C.resize(NC);
        // The grid starts with zeroed colours, so components missing from a corner stay 0.
        for (size_t K = 0; K < NC && K < Patch.C[1].size() && K < Patch.C[2].size() && K < Patch.C[3].size(); ++K)
          V.C[K] = (1 - S) * (1 - T) * Patch.C[0][K] + (1 - S) * T * Patch.C[1][K] + S * T * Patch.C[2][K] +
                   S * (1 - T) * Patch.C[3][K];
      }
    }
    // Each grid cell is split into two triangles that share the diagonal B to C.
    for (int32_t I = 0; I < Steps; ++I)
      for (int32_t J = 0; J < Steps; ++J) {
        const auto& A = Grid[static_cast<size_t>(I * (Steps + 1) + J)];
        const auto& B = Grid[static_cast<size_t>(I * (Steps + 1) + J + 1)];
        const auto& C = Grid[static_cast<size_t>((I + 1) * (Steps + 1) + J)];
        const auto& E = Grid[static_cast<size_t>((I + 1) * (Steps + 1) + J + 1)];
        PaintTriangle(A, B, C, X, Y, W, H, Scale, Out);
        PaintTriangle(B, E, C, X, Y, W, H, Scale, Out);
      }
  }
}

bool TORVShading::Rasterize(const TPDFMatrix& ToDevice, int32_t X, int32_t Y, int32_t W, int32_t H, double Scale,
                            bool UseBackground, plat::Image& Out) {
  // Refuses an unloaded shading, an empty rectangle, and any scale that is not finite and
  // positive.
  if (Type == 0 || W <= 0 || H <= 0 || !(Scale > 0) || !std::isfinite(Scale)) return false;
  TPDFMatrix FromDevice{};
  // Pixels are mapped back into shading space, so a singular ToDevice cannot be painted.
  if (!InvertMatrix(ToDevice, FromDevice)) return false;
  plat::ChargePagePixels(int64_t(W) * H);  // the shading's pixels are work of the page
  Out = plat::Image(W, H);
  // The image starts transparent black, so any pixel left unpainted stays alpha 0.
  std::fill(Out.Pixels.begin(), Out.Pixels.end(), uint8_t{0});
  if (UseBackground && HasBackground) {
    for (int32_t J = 0; J < H; ++J)
      for (int32_t I = 0; I < W; ++I) {
        uint8_t* P = Out.Pixel(I, J);
        P[0] = Byte(Background[2]);
        P[1] = Byte(Background[1]);
        P[2] = Byte(Background[0]);
        P[3] = 255;
      }
  }
  // Takes the centre of pixel (I, J), at X + (I + 0.5) * Scale in device space, back into shading
  // space.
  auto ShadingPoint = [&](int32_t I, int32_t J) {
    return TransformPoint(FromDevice, {X + (I + 0.5) * Scale, Y + (J + 0.5) * Scale});
  };

  // Budget is refilled on every call and is spent by the mesh painting.
  Budget = MeshBudget;
  if (Type >= 4) {
    PaintMesh(ToDevice, X, Y, W, H, Scale, Out);
  } else if (Type == 1) {
    TPDFMatrix Inverse{};
    // FunctionMatrix maps the domain into shading space, so its inverse takes shading points back
    // into the domain.
    if (!InvertMatrix(FunctionMatrix, Inverse)) return false;
    std::vector<double> C(static_cast<size_t>(Components));
    const double X0 = std::min(FunctionDomain[0], FunctionDomain[1]), X1 = std::max(FunctionDomain[0], FunctionDomain[1]);
    const double Y0 = std::min(FunctionDomain[2], FunctionDomain[3]), Y1 = std::max(FunctionDomain[2], FunctionDomain[3]);
    // Blocks of Step x Step pixels take the colour at their first pixel's centre.
    int64_t Cost = 0;
    for (const auto& F : Functions) Cost += F->Cost();
    // The evaluation count is the step budget over the functions' cost, within the min and max
    // limits. For example, 1000 by 1000 pixels and 10000 evaluations give a Step of 10.
    const int64_t Evaluations =
        std::clamp(FunctionStepBudget / std::max<int64_t>(Cost, 1), MinFunctionEvaluations, FunctionEvaluations);
    const int32_t Step = static_cast<int32_t>(
        std::max(1.0, std::ceil(std::sqrt(static_cast<double>(W) * H / static_cast<double>(Evaluations)))));
    // Painting stops when the page's work runs out, leaving the remaining rows transparent.
    for (int32_t J = 0; J < H && !plat::WorkExhausted(); J += Step)
      for (int32_t I = 0; I < W; I += Step) {
        const TPDFPoint P = TransformPoint(Inverse, ShadingPoint(I, J));
        // Points outside the domain stay unpainted.
        if (!(P.X >= X0 && P.X <= X1 && P.Y >= Y0 && P.Y <= Y1)) continue;
        const double In[2] = {P.X, P.Y};
        // A function error ends painting but still reports success with what was painted so far.
        if (!Evaluate(In, 2, C.data())) return true;
        const TPDFRGB RGB = ComponentsToRGB(C.data());
        for (int32_t BJ = J; BJ < std::min(H, J + Step); ++BJ)
          for (int32_t BI = I; BI < std::min(W, I + Step); ++BI) {
            uint8_t* Px = Out.Pixel(BI, BJ);
            Px[0] = Byte(RGB[2]);
            Px[1] = Byte(RGB[1]);
            Px[2] = Byte(RGB[0]);
            Px[3] = 255;
          }
      }
  } else {
    const double X0 = Coords[0], Y0 = Coords[1];
    const bool Radial = Type == 3;
    const double X1 = Radial ? Coords[3] : Coords[2], Y1 = Radial ? Coords[4] : Coords[3];
    const double R0 = Radial ? Coords[2] : 0, R1 = Radial ? Coords[5] : 0;
    const double DX = X1 - X0, DY = Y1 - Y0, DR = R1 - R0;
    // A is the s squared coefficient of the circle equation below; Len2 is the squared axis
    // length.
    const double A = DX * DX + DY * DY - DR * DR;
    const double Len2 = DX * DX + DY * DY;
    for (int32_t J = 0; J < H; ++J)
      for (int32_t I = 0; I < W; ++I) {
        const TPDFPoint P = ShadingPoint(I, J);
        double S = 0;
        bool Found = false;
        if (!Radial) {
          // A zero-length axis paints nothing.
          if (Len2 <= 0) continue;
          // Projects the point onto the axis; from (0,0) to (10,0), a point at x 2.5 gives S 0.25.
          S = ((P.X - X0) * DX + (P.Y - Y0) * DY) / Len2;
          Found = true;
        } else {
          // The largest s whose circle (centre and radius interpolated) passes through the point
          // with a radius of at least zero.
          const double PX = P.X - X0, PY = P.Y - Y0;
          // These solve A s^2 - 2 B s + C = 0, which states that the point's distance from
          // centre(s) equals radius(s).
          const double B = PX * DX + PY * DY + R0 * DR;
          const double C = PX * PX + PY * PY - R0 * R0;
          double Roots[2];
          int32_t Count = 0;
          if (std::fabs(A) < 1e-9 * std::max(1.0, Len2 + DR * DR)) {
            // When A is near 0 the equation is linear, giving s = C / (2B).
            if (B != 0) Roots[Count++] = C / (2 * B);
          } else {
            const double Disc = B * B - A * C;
            if (Disc >= 0) {
              const double Root = std::sqrt(Disc);
              const double S1 = (B + Root) / A, S2 = (B - Root) / A;
              Roots[Count++] = std::max(S1, S2);
              Roots[Count++] = std::min(S1, S2);
            }
          }
          // The larger root is tried first. A root counts when it lies in 0..1, or beyond an end
          // that is extended, and its radius is not negative.
          for (int32_t K = 0; K < Count && !Found; ++K) {
            const double Sk = Roots[K];
            if (!std::isfinite(Sk) || R0 + Sk * DR < 0) continue;
            if ((Sk >= 0 && Sk <= 1) || (Sk > 1 && ExtendEnd) || (Sk < 0 && ExtendStart)) {
              S = Sk;
              Found = true;
            }
          }
        }
        if (!Found) continue;
        // Beyond an extended end, the end colour is used.
        if (S < 0) {
          if (!ExtendStart) continue;
          S = 0;
        } else if (S > 1) {
          if (!ExtendEnd) continue;
          S = 1;
        }
        // Maps s from 0..1 onto the function domain T0..T1 before the table lookup.
        const TPDFRGB RGB = ColorAt(T0 + S * (T1 - T0));
        uint8_t* Px = Out.Pixel(I, J);
        Px[0] = Byte(RGB[2]);
        Px[1] = Byte(RGB[1]);
        Px[2] = Byte(RGB[0]);
        Px[3] = 255;
      }
  }

  // Pixels whose centre lies outside the shading-space BBox are cleared to transparent, including
  // any background painted there.
  if (HasBBox) {
    for (int32_t J = 0; J < H; ++J)
      for (int32_t I = 0; I < W; ++I) {
        const TPDFPoint P = ShadingPoint(I, J);
        if (!(P.X >= BBox[0] && P.X <= BBox[2] && P.Y >= BBox[1] && P.Y <= BBox[3])) std::fill_n(Out.Pixel(I, J), 4, uint8_t{0});
      }
  }
  return true;
}
