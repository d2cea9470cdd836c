/*
 * Reads pattern and shading dictionaries into a TORVPattern. An axial (type 2) shading is sampled
 * through its one-input function into a list of RGB stops, and any shading is also handed whole to
 * a TORVShading, which PaintPixels later rasterizes. Load first resets the shading and pattern
 * fields, so a pattern can be reloaded, and LoadTiling reuses that reset before reading a tiling
 * pattern's steps, box and matrix. State becomes AxialLoaded only when stops were sampled, and a
 * shading that fails to load leaves Shading empty.
 */
#include "engine/render/ORVPattern.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/render/PDFColorSpaces.h"

namespace {

// Clamps to [0, 1]; a NaN fails V > 0 and becomes 0.
double Unit(double V) { return V > 0 ? (V < 1 ? V : 1.0) : 0.0; }

// The red byte is the lowest: 0x0000FF gives (1, 0, 0) and 0xFF0000 gives (0, 0, 1).
TPDFRGB FromColorRef(TPDFColorRef C) {
  return {static_cast<double>(C & 255) / 255, static_cast<double>((C >> 8) & 255) / 255,
          static_cast<double>((C >> 16) & 255) / 255};
}

}  // namespace

void TORVPattern::Load(TPDFDictionary* Dict) {
  Dictionary = Dict;
  State = NotLoaded;
  Stops.clear();
  X0 = Y0 = X1 = Y1 = 0;
  T0 = 0;
  T1 = 1;
  ExtendStart = ExtendEnd = false;
  Matrix = {1, 0, 0, 1, 0, 0};
  Shading.reset();
  IsPattern = false;
  TilingStream = nullptr;
  TilingReference = nullptr;
  // A null dictionary keeps only the reset values, which LoadTiling relies on to clear earlier
  // state.
  if (Dict == nullptr) return;
  if (auto* M = PDFCast<TPDFArray>(Resolve(Dict->GetValue("Matrix", false)));
      M != nullptr && M->GetCount() == 6 && M->IsAllNumeric()) {
    for (int32_t I = 0; I < 6; ++I) Matrix[static_cast<size_t>(I)] = PDFCast<TPDFNumeric>(M->GetItem(I))->GetValue();
  }
  if (auto* Type = PDFCast<TPDFNumeric>(Resolve(Dict->GetValue("PatternType", false)));
      Type != nullptr && Type->GetValue() == 2) {
    IsPattern = true;
    // LoadShading gets the resolved dictionary, but LoadWholeShading gets the entry as written so
    // that an indirect reference can reach TORVShading.
    if (auto* Shading = PDFCast<TPDFDictionary>(Resolve(Dict->GetValue("Shading", false)))) LoadShading(Shading);
    LoadWholeShading(Dict->GetValue("Shading", false));
  }
  // A dictionary carrying ShadingType is itself a shading and is read in place.
  if (PDFCast<TPDFNumeric>(Resolve(Dict->GetValue("ShadingType", false))) != nullptr) {
    LoadShading(Dict);
    LoadWholeShading(Dict);
  }
}

void TORVPattern::Load(TPDFStream* Stream, TPDFIndRef* Reference) {
  Load(Stream != nullptr ? Stream->Dictionary : nullptr);
  // A pattern already loaded its shading from its Shading entry; otherwise the stream itself is
  // taken as a shading, and its load replaces any Shading the dictionary alone gave only when it
  // succeeds.
  if (Stream == nullptr || IsPattern) return;
  auto Whole = std::make_unique<TORVShading>();
  if (Whole->Load(Stream->Dictionary, Stream, Reference, Lookup, StreamEvents, ColorManager)) Shading = std::move(Whole);
}

// Reads the shading of Entry (a dictionary, or a stream for the mesh types, or a reference to
// either) whole.
void TORVPattern::LoadWholeShading(TPDFObject* Entry) {
  TPDFObject* Value = Resolve(Entry);
  TPDFStream* Stream = PDFCast<TPDFStream>(Value);
  TPDFDictionary* Dict = Stream != nullptr ? Stream->Dictionary : PDFCast<TPDFDictionary>(Value);
  if (Dict == nullptr) return;
  auto Whole = std::make_unique<TORVShading>();
  // Shading is replaced only on success, so a failed load keeps what was there.
  if (Whole->Load(Dict, Stream, PDFCast<TPDFIndRef>(Entry), Lookup, StreamEvents, ColorManager))
    Shading = std::move(Whole);
}

void TORVPattern::LoadShading(TPDFDictionary* Shading) {
  auto* Type = PDFCast<TPDFNumeric>(Resolve(Shading->GetValue("ShadingType", false)));
  // Only axial shadings get stops; other types keep State NotLoaded and are drawn from the whole
  // shading alone.
  if (Type == nullptr || Type->GetValue() != 2) return;

  // The colour space decides the number of components.
  int32_t N = 0;
  std::unique_ptr<TPDFSeparationColorSpace> Separation;
  std::unique_ptr<TPDFDeviceNColorSpace> DeviceN;
  TPDFObject* Space = Resolve(Shading->GetValue("ColorSpace", false));
  if (auto* Name = PDFCast<TPDFName>(Space)) {
    if (Name->GetValue() == "DeviceRGB") N = 3;
    else if (Name->GetValue() == "DeviceCMYK") N = 4;
  } else if (auto* Array = PDFCast<TPDFArray>(Space); Array != nullptr && Array->GetCount() >= 2) {
    if (auto* Family = PDFCast<TPDFName>(Resolve(Array->GetItem(0)))) {
      const std::string& F = Family->GetValue();
      if (F == "DeviceN") {
        DeviceN = std::make_unique<TPDFDeviceNColorSpace>(ColorManager);
        DeviceN->Lookup = Lookup;
        DeviceN->StreamEvents = StreamEvents;
        DeviceN->Load(Array, std::string());
        N = DeviceN->GetColorantCount();
      } else if (F == "Separation") {
        Separation = std::make_unique<TPDFSeparationColorSpace>(ColorManager);
        Separation->Lookup = Lookup;
        Separation->StreamEvents = StreamEvents;
        Separation->Load(Array, std::string());
        N = 1;
      } else if (F == "ICCBased") {
        if (auto* Profile = PDFCast<TPDFStream>(Resolve(Array->GetItem(1)))) {
          TPDFObject* Alternate = Resolve(Profile->Dictionary->GetValue("Alternate", false));
          if (Alternate != nullptr) {
            auto* AltName = PDFCast<TPDFName>(Alternate);
            if (AltName != nullptr && AltName->GetValue() == "DeviceRGB") N = 3;
            else if (AltName != nullptr && AltName->GetValue() == "DeviceCMYK") N = 4;
          } else {
            auto* Components = PDFCast<TPDFNumeric>(Resolve(Profile->Dictionary->GetValue("N", false)));
            if (Components != nullptr && Components->GetValue() == 3) N = 3;
          }
        }
      }
    }
  }
  // Any other space (DeviceGray, Indexed, an ICC profile with neither an RGB or CMYK Alternate nor
  // N of 3) leaves N at 0 and no stops.
  if (N <= 0) return;

  // Missing Coords keep the zeros set by Load; a four-item array holding a non-number abandons the
  // stops.
  if (auto* Coords = PDFCast<TPDFArray>(Resolve(Shading->GetValue("Coords", false)));
      Coords != nullptr && Coords->GetCount() == 4) {
    double* Targets[4] = {&X0, &Y0, &X1, &Y1};
    bool AllNumbers = true;
    for (int32_t I = 0; I < 4; ++I) {
      if (auto* V = PDFCast<TPDFNumeric>(Coords->GetItem(I))) *Targets[I] = V->GetValue();
      else AllNumbers = false;
    }
    if (!AllNumbers) return;
  }
  if (auto* Domain = PDFCast<TPDFArray>(Resolve(Shading->GetValue("Domain", false)));
      Domain != nullptr && Domain->GetCount() == 2 && Domain->IsAllNumeric()) {
    T0 = PDFCast<TPDFNumeric>(Domain->GetItem(0))->GetValue();
    T1 = PDFCast<TPDFNumeric>(Domain->GetItem(1))->GetValue();
  }
  if (auto* Extend = PDFCast<TPDFArray>(Resolve(Shading->GetValue("Extend", false)));
      Extend != nullptr && Extend->GetCount() == 2) {
    if (auto* First = PDFCast<TPDFBoolean>(Extend->GetItem(0))) {
      ExtendStart = First->GetValue();
      // The end flag is read only when the start flag is a boolean.
      if (auto* Second = PDFCast<TPDFBoolean>(Extend->GetItem(1))) ExtendEnd = Second->GetValue();
    }
  }

  TPDFObject* FunctionEntry = Shading->GetValue("Function", false);
  TPDFObject* FunctionValue = Resolve(FunctionEntry);
  // An array of functions is neither dictionary nor stream and gets no stops.
  if (PDFCast<TPDFDictionary>(FunctionValue) == nullptr && PDFCast<TPDFStream>(FunctionValue) == nullptr) return;
  std::unique_ptr<TPDFFunction> Function = CreatePDFFunction(FunctionEntry, Lookup, StreamEvents);
  if (Function == nullptr || Function->GetInputCount() != 1) return;
  if (Function->GetOutputCount() != N) {
    // An output count of 0 means the function does not declare it; one probe at input 0 must then
    // return exactly N values.
    if (Function->GetOutputCount() != 0) return;
    TPDFDoubleArray Probe;
    Function->Evaluate({0.0}, Probe);
    if (Probe.size() != static_cast<size_t>(N)) return;
  }

  // Example: 5 steps over Domain 0 to 1 sample at 0, 0.25, 0.5, 0.75 and 1; a count of 1 samples
  // T0 only.
  const int32_t Count = std::clamp(Function->GetSteps(), 1, MaxStops);
  std::vector<TPDFRGB> Sampled;
  Sampled.reserve(static_cast<size_t>(Count));
  TPDFDoubleArray Out;
  for (int32_t K = 0; K < Count; ++K) {
    const double T = Count == 1 ? T0 : T0 + (T1 - T0) * K / (Count - 1);
    Function->Evaluate({T}, Out);
    // Short results are padded with zeros so the conversions below never read past N values.
    Out.resize(static_cast<size_t>(N), 0.0);
    TPDFRGB Stop{};
    if (DeviceN != nullptr) {
      DeviceN->SetTints(TPDFDeviceNColor(Out.begin(), Out.begin() + N));
      Stop = FromColorRef(DeviceN->GetColor());
    } else if (Separation != nullptr) {
      Separation->SetTint(Out[0]);
      Stop = FromColorRef(Separation->GetColor());
    } else if (N == 3) {
      Stop = {Unit(Out[0]), Unit(Out[1]), Unit(Out[2])};
    } else {
      // The converted colour is clamped as well, since the stops hold fractions in [0, 1].
      const TPDFRGB RGB = ColorManager->CMYKToRGB({Out[0], Out[1], Out[2], Out[3]});
      Stop = {Unit(RGB[0]), Unit(RGB[1]), Unit(RGB[2])};
    }
    Sampled.push_back(Stop);
  }
  // Stops change only after every sample is taken, so any early return leaves the list Load
  // cleared.
  Stops = std::move(Sampled);
  State = AxialLoaded;
}

bool TORVPattern::LoadTiling(TPDFStream* Stream, TPDFIndRef* Reference) {
  Load(nullptr);
  if (Stream == nullptr) return false;
  TPDFDictionary* Dict = Stream->Dictionary;
  // Missing and non-finite values both count as absent.
  auto Number = [&](const char* Key, double& Out) {
    auto* N = PDFCast<TPDFNumeric>(Resolve(Dict->GetValue(Key, false)));
    if (N == nullptr || !std::isfinite(N->GetValue())) return false;
    Out = N->GetValue();
    return true;
  };
  double Type = 0, Paint = 1;
  if (!Number("PatternType", Type) || Type != 1) return false;
  // A missing PaintType keeps 1; any value but 2 is read as 1 below.
  Number("PaintType", Paint);
  if (!Number("XStep", XStep) || !Number("YStep", YStep)) return false;
  // Negative steps are taken by size; a zero step fails the check below.
  XStep = std::fabs(XStep);
  YStep = std::fabs(YStep);
  auto* Box = PDFCast<TPDFArray>(Resolve(Dict->GetValue("BBox", false)));
  if (Box == nullptr || Box->GetCount() != 4) return false;
  double B[4];
  for (int32_t I = 0; I < 4; ++I) {
    auto* N = PDFCast<TPDFNumeric>(Resolve(Box->GetItem(I)));
    if (N == nullptr || !std::isfinite(N->GetValue())) return false;
    B[I] = N->GetValue();
  }
  // The box is put in order, so [10 20 0 0] becomes [0 0 10 20]; a box with no area is rejected
  // next.
  TileBox = {std::min(B[0], B[2]), std::min(B[1], B[3]), std::max(B[0], B[2]), std::max(B[1], B[3])};
  if (!(XStep > 0 && YStep > 0) || !(TileBox[2] > TileBox[0] && TileBox[3] > TileBox[1])) return false;
  if (auto* M = PDFCast<TPDFArray>(Resolve(Dict->GetValue("Matrix", false)));
      M != nullptr && M->GetCount() == 6 && M->IsAllNumeric()) {
    for (int32_t I = 0; I < 6; ++I) Matrix[static_cast<size_t>(I)] = PDFCast<TPDFNumeric>(M->GetItem(I))->GetValue();
  }
  Dictionary = Dict;
  IsPattern = true;
  PaintType = Paint == 2 ? 2 : 1;
  TilingStream = Stream;
  TilingReference = Reference;
  return true;
}

bool TORVPattern::PaintPixels(const TPDFMatrix& ToDevice, int32_t X, int32_t Y, int32_t W, int32_t H, double Scale,
                              plat::Image& Out) const {
  // False when no whole shading was loaded; IsPattern is passed on to Rasterize.
  return HasShading() && Shading->Rasterize(ToDevice, X, Y, W, H, Scale, IsPattern, Out);
}

double TORVPattern::GetCoord(int32_t I) const {
  switch (I) {
    case 0: return X0;
    case 1: return Y0;
    case 2: return X1;
    case 3: return Y1;
    // Indexes outside 0..3 give 0.
    default: return 0;
  }
}

double TORVPattern::GetStopColor(int32_t Stop, int32_t Component) const {
  // Out-of-range stops or components give 0; components 0, 1 and 2 are red, green and blue.
  if (Stop < 0 || Stop >= GetStopCount() || Component < 0 || Component > 2) return 0;
  return Stops[static_cast<size_t>(Stop)][static_cast<size_t>(Component)];
}
