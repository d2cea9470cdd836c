/*
 * Converts colours of Lab, Separation and DeviceN spaces into a packed screen colour and
 * PostScript text. Separation and DeviceN share TPDFSpecialColorSpace: their Load resets the
 * object and reads the colourant names, then LoadAlternate reads the alternate space and the tint
 * transform. Convert runs the transform and picks the output form from the output count and the
 * alternate name. SetTint and SetTints memoise Convert's results per tint and leave the outcome in
 * Current. Spaces without a colour manager share one TPDFSimpleColorManager.
 */
#include "engine/render/PDFColorSpaces.h"

#include <algorithm>
#include <cmath>

#include "engine/core/OrvelPDFUtils.h"

namespace {

// The result when a conversion cannot be done: colour 0, and mid gray in PostScript.
const std::string DefaultPSColor = "0.5 setgray";

// Clamps into 0..1; NaN fails V > 0 and becomes 0.
double Unit(double V) { return V > 0 ? (V < 1 ? V : 1.0) : 0.0; }

// Exactly three (or four) numbers: their values.
bool ReadNumbers(TPDFObject* Obj, size_t Count, double* Values) {
  auto* Array = PDFCast<TPDFArray>(Obj);
  // A wrong count or any non-numeric item fails. Values may then be partly written, so callers
  // copy them out only on success.
  if (Array == nullptr || static_cast<size_t>(Array->GetCount()) != Count) return false;
  for (size_t I = 0; I < Count; ++I) {
    auto* N = PDFCast<TPDFNumeric>(Array->GetItem(static_cast<int32_t>(I)));
    if (N == nullptr) return false;
    Values[I] = N->GetValue();
  }
  return true;
}

TPDFColorManager& DefaultManager() {
  // Built on first use and shared by every space loaded without a manager.
  static TPDFSimpleColorManager Manager;
  return Manager;
}

}  // namespace

// The trailing space lets numbers be joined straight before a PostScript operator.
std::string PSColorNumber(double Value) { return FormatPDFNumber(3, Value) + " "; }

// Escapes bytes for the inside of a PostScript string literal, and the caller adds the
// parentheses. Backslash and parentheses get a backslash, and bytes outside 0x20..0x7E become
// three octal digits: byte 0xE9 (233 = 3*64 + 5*8 + 1) becomes \351.
std::string PSStringBody(const std::string& Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  static const char Octal[] = "01234567";
  for (unsigned char C : Bytes) {
    if (C == '\\' || C == '(' || C == ')') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C > 0x7E) {
      Out += '\\';
      Out += Octal[(C >> 6) & 7];
      Out += Octal[(C >> 3) & 7];
      Out += Octal[C & 7];
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

// ---- Lab -----------------------------------------------------------------------------------

void TPDFLabColorSpace::Load(TPDFArray* ColorSpace) {
  // Leaves the white point and range as they were when the array or its dictionary is missing.
  if (ColorSpace == nullptr || ColorSpace->GetCount() < 2) return;
  auto* Dict = PDFCast<TPDFDictionary>(ResolvePDFObject(ColorSpace->GetItem(1), Lookup));
  if (Dict == nullptr) return;
  double W[3];
  if (ReadNumbers(ResolvePDFObject(Dict->GetValue("WhitePoint", false), Lookup), 3, W)) {
    Xw = W[0];
    Yw = W[1];
    Zw = W[2];
  }
  // The range falls back to -100..100 on every load that reaches the dictionary.
  AMin = -100, AMax = 100, BMin = -100, BMax = 100;
  double R[4];
  if (ReadNumbers(ResolvePDFObject(Dict->GetValue("Range", false), Lookup), 4, R)) {
    AMin = R[0], AMax = R[1], BMin = R[2], BMax = R[3];
  }
}

double TPDFLabColorSpace::ScaleA(double Sample, double Maximum) const {
  // Maps a sample in 0..Maximum linearly onto AMin..AMax: with the default range, 127.5 of 255
  // gives 0. A zero Maximum gives AMin instead of a division by zero.
  return Maximum == 0 ? AMin : AMin + (AMax - AMin) * Sample / Maximum;
}

double TPDFLabColorSpace::ScaleB(double Sample, double Maximum) const {
  return Maximum == 0 ? BMin : BMin + (BMax - BMin) * Sample / Maximum;
}

TPDFRGB TPDFLabColorSpace::ToRGB(const TPDFLab& Lab, TPDFColorManager* Manager) const {
  if (Manager == nullptr) Manager = &DefaultManager();
  if (auto* Simple = dynamic_cast<TPDFSimpleColorManager*>(Manager)) {
    // The space's white point is offered with Y = -5, so it is refused and D65 is used.
    Simple->SetWhitePoint(Xw, -5, Zw);
    Simple->SetLabRange(AMin, AMax, BMin, BMax);
  }
  return Manager->LabToRGB(Lab);
}

TPDFColorRef TPDFLabColorSpace::ToColorRef(const TPDFLab& Lab, TPDFColorManager* Manager) const {
  if (Manager == nullptr) Manager = &DefaultManager();
  // Manager is passed on so that ToRGB does not switch to the default manager.
  return Manager->RGBToColorRef(ToRGB(Lab, Manager));
}

// ---- Separation and DeviceN: shared parts --------------------------------------------------

void TPDFSpecialColorSpace::LoadAlternate(TPDFArray* ColorSpace) {
  // Callers have already rejected a null array. Item 2 is the alternate, given either as a bare
  // family name or as an array whose first item names the family.
  if (ColorSpace->GetCount() >= 3) {
    TPDFObject* Alternate = ResolvePDFObject(ColorSpace->GetItem(2), Lookup);
    if (auto* Name = PDFCast<TPDFName>(Alternate)) {
      AlternateName = Name->GetValue();
    } else if (auto* Array = PDFCast<TPDFArray>(Alternate)) {
      if (auto* Family = PDFCast<TPDFName>(ResolvePDFObject(Array->GetItem(0), Lookup)))
        AlternateName = Family->GetValue();
      // An ICCBased alternate takes its profile's /Alternate name, or else DeviceGray, DeviceRGB
      // or DeviceCMYK for an /N of 1, 3 or 4; any other N keeps the name ICCBased.
      if (AlternateName == "ICCBased" && Array->GetCount() >= 2) {
        if (auto* Profile = PDFCast<TPDFStream>(ResolvePDFObject(Array->GetItem(1), Lookup))) {
          if (auto* Alt = PDFCast<TPDFName>(ResolvePDFObject(Profile->Dictionary->GetValue("Alternate", false), Lookup))) {
            AlternateName = Alt->GetValue();
          } else {
            auto* N = PDFCast<TPDFNumeric>(ResolvePDFObject(Profile->Dictionary->GetValue("N", false), Lookup));
            const double Components = N != nullptr ? N->GetValue() : 0;
            if (Components == 1) AlternateName = "DeviceGray";
            else if (Components == 3) AlternateName = "DeviceRGB";
            else if (Components == 4) AlternateName = "DeviceCMYK";
          }
        }
      } else if (AlternateName == "Lab" && Array->GetCount() >= 2) {
        // A Lab alternate is loaded as its own space and shares this object's Lookup.
        LabSpace = std::make_unique<TPDFLabColorSpace>();
        LabSpace->Lookup = Lookup;
        LabSpace->Load(Array);
      }
    }
  }
  // Item 3 is the tint transform; without it, Convert returns the default result.
  if (ColorSpace->GetCount() >= 4) TintTransform = CreatePDFFunction(ColorSpace->GetItem(3), Lookup, StreamEvents);
}

size_t TPDFSpecialColorSpace::OutputCountFor(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Out) const {
  // TintTransform must be set. The declared output count wins over the evaluated size: short
  // output is padded with zeros, and callers resize to Count, which drops any extra outputs.
  TintTransform->Evaluate(Inputs, Out);
  const int32_t Declared = TintTransform->GetOutputCount();
  const size_t Count = Declared > 0 ? static_cast<size_t>(Declared) : Out.size();
  if (Out.size() < Count) Out.resize(Count, 0.0);
  return Count;
}

bool TPDFSpecialColorSpace::ConvertCommon(const TPDFDoubleArray& Out, TPDFTintColor& Result) const {
  const size_t Count = Out.size();
  const std::string& Alt = AlternateName;
  // The branch is chosen from the output count and the alternate name; on false, Result is left
  // untouched, so callers keep mid gray.
  if (Count == 3 && (Alt == "DeviceRGB" || Alt == "CalRGB" || Alt == "ICCBased")) {
    // Packed after clipping: outputs of functions without a Range can leave 0..1.
    Result.Color = ColorManager->RGBToColorRef({Out[0], Out[1], Out[2]});
    Result.PSColor = PSColorNumber(Out[0]) + PSColorNumber(Out[1]) + PSColorNumber(Out[2]) + "setrgbcolor";
    return true;
  }
  if (Count == 3 && Alt == "Lab") {
    // Converted with the alternate's own a*/b* range when it was read.
    const TPDFLab Lab{Out[0], Out[1], Out[2]};
    const TPDFRGB RGB = LabSpace != nullptr ? LabSpace->ToRGB(Lab, ColorManager) : ColorManager->LabToRGB(Lab);
    Result.Color = ColorManager->RGBToColorRef(RGB);
    Result.PSColor = PSColorNumber(RGB[0]) + PSColorNumber(RGB[1]) + PSColorNumber(RGB[2]) + "setrgbcolor";
    return true;
  }
  if (Count == 1 && (Alt == "DeviceGray" || Alt == "CalGray")) {
    const double V = Out[0];
    // 65793 is 1 + 256 + 65536, which copies the gray byte into all three colour bytes: V = 0.5
    // gives 128, so 0x808080.
    Result.Color = static_cast<TPDFColorRef>(std::nearbyint(Unit(V) * 255)) * 65793u;
    Result.PSColor = PSColorNumber(V) + PSColorNumber(V) + PSColorNumber(V) + "setrgbcolor";
    return true;
  }
  return false;
}

// ---- Separation ----------------------------------------------------------------------------

void TPDFSeparationColorSpace::Load(TPDFArray* ColorSpace, const std::string& Key) {
  // Everything is reset first so that a reused object keeps nothing from a previous space.
  AlternateName.clear();
  ColorantName.clear();
  TintTransform.reset();
  LabSpace.reset();
  Memo.clear();
  ResourceKey = Key;
  if (ColorManager == nullptr) ColorManager = &DefaultManager();
  if (ColorSpace == nullptr) return;
  if (auto* Name = PDFCast<TPDFName>(ResolvePDFObject(ColorSpace->GetItem(1), Lookup))) ColorantName = Name->GetValue();
  LoadAlternate(ColorSpace);
}

TPDFTintColor TPDFSeparationColorSpace::Convert(double T) {
  TPDFTintColor Result{0, DefaultPSColor};
  // Only a transform with exactly one input is used.
  if (TintTransform == nullptr || TintTransform->GetInputCount() != 1) return Result;
  TPDFDoubleArray Out;
  const size_t Count = OutputCountFor({T}, Out);
  Out.resize(Count);
  if (Count == 4 && AlternateName == "DeviceCMYK") {
    Result.Color = ColorManager->RGBToColorRef(ColorManager->CMYKToRGB({Out[0], Out[1], Out[2], Out[3]}));
    // The PostScript gives the alternate's CMYK at full tint 1.0 to findcmykcustomcolor, then
    // applies the tint T.
    TPDFDoubleArray Full;
    OutputCountFor({1.0}, Full);
    Full.resize(4, 0.0);
    std::string Text;
    for (size_t I = 0; I < 4; ++I) Text += PSColorNumber(Full[I]);
    Result.PSColor = Text + "(" + PSStringBody(ColorantName) + ") findcmykcustomcolor " + PSColorNumber(T) + "setcustomcolor";
    return Result;
  }
  ConvertCommon(Out, Result);
  return Result;
}

void TPDFSeparationColorSpace::SetTint(double T) {
  // Keyed by the exact double; once the memo reaches MemoLimit it is emptied before the new entry
  // goes in.
  auto It = Memo.find(T);
  if (It != Memo.end()) {
    Current = It->second;
    return;
  }
  Current = Convert(T);
  if (Memo.size() >= MemoLimit) Memo.clear();
  Memo.emplace(T, Current);
}

// ---- DeviceN -------------------------------------------------------------------------------

void TPDFDeviceNColorSpace::Load(TPDFArray* ColorSpace, const std::string& Key) {
  AlternateName.clear();
  Names.clear();
  ColorantCount = 0;
  TintTransform.reset();
  LabSpace.reset();
  Memo.clear();
  ResourceKey = Key;
  if (ColorManager == nullptr) ColorManager = &DefaultManager();
  if (ColorSpace == nullptr) return;
  auto* List = PDFCast<TPDFArray>(ResolvePDFObject(ColorSpace->GetItem(1), Lookup));
  if (List == nullptr) return;
  // Counts every item, names or not; Names lists the names in brackets, separated by commas, such
  // as [Cyan,Magenta].
  ColorantCount = List->GetCount();
  Names = "[";
  for (int32_t I = 0; I < List->GetCount(); ++I)
    if (auto* Name = PDFCast<TPDFName>(List->GetItem(I))) {
      Names += Name->GetValue();
      if (I + 1 < List->GetCount()) Names += ",";
    }
  Names += "]";
  LoadAlternate(ColorSpace);
}

TPDFTintColor TPDFDeviceNColorSpace::Convert(const TPDFDeviceNColor& Tints) {
  TPDFTintColor Result{0, DefaultPSColor};
  // The tint count must equal the transform's input count.
  if (TintTransform == nullptr || Tints.empty() ||
      static_cast<int64_t>(Tints.size()) != TintTransform->GetInputCount())
    return Result;
  TPDFDoubleArray Out;
  const size_t Count = OutputCountFor(Tints, Out);
  Out.resize(Count);
  if (Count == 4 && AlternateName == "DeviceCMYK") {
    // The simple complement formula, computed here rather than by the manager.
    const double C = Out[0], M = Out[1], Y = Out[2], K = Out[3];
    // Each RGB byte is 1 - min(1, K + (1 - K) * V): with K = 0.5 and C = 0.2, red is 1 - 0.6 =
    // 0.4, which gives 102.
    auto Byte = [K](double V) {
      return static_cast<uint32_t>(std::nearbyint(Unit(1 - std::min(1.0, K + (1 - K) * V)) * 255));
    };
    Result.Color = PackColorRef(Byte(C), Byte(M), Byte(Y));
    // For findcmykcustomcolor the transform runs again with the first tint set to 1 and the others
    // as given.
    TPDFDeviceNColor Full = Tints;
    Full[0] = 1.0;
    TPDFDoubleArray FullOut;
    OutputCountFor(Full, FullOut);
    FullOut.resize(4, 0.0);
    std::string Text;
    for (size_t I = 0; I < 4; ++I) Text += PSColorNumber(FullOut[I]);
    Text += "(" + PSStringBody(Names) + ") findcmykcustomcolor ";
    for (double T : Tints) Text += PSColorNumber(T);
    Result.PSColor = Text + "setcustomcolor";
    return Result;
  }
  ConvertCommon(Out, Result);
  return Result;
}

void TPDFDeviceNColorSpace::SetTints(const TPDFDeviceNColor& Tints) {
  std::string Key;
  // The key is the formatted tints, so tints whose text is equal share one entry.
  for (double T : Tints) Key += PSColorNumber(T);
  auto It = Memo.find(Key);
  if (It != Memo.end()) {
    Current = It->second;
    return;
  }
  Current = Convert(Tints);
  // Emptied once it holds more than MemoLimit entries.
  if (Memo.size() > MemoLimit) Memo.clear();
  Memo.emplace(std::move(Key), Current);
}
