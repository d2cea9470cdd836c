#pragma once
// Readers of the PDF colour-space arrays that need more than a formula: Lab, Separation and
// DeviceN. Separation and DeviceN turn a tint (or tint vector) through their tint transform into
// a packed colour and a PostScript colour text, and remember earlier answers.
//
// PostScript texts: numbers have at most 3 decimals, each followed by one blank; colorant names
// are written as PostScript string bodies (with "\", "(", ")" and bytes outside 0x20..0x7E
// escaped), so a name from a file cannot end the string early.
//
// A tint transform whose evaluation fails raises EPDFFunctionError out of SetTint and SetTints;
// nothing is remembered for that tint and the current colour is unchanged.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/images/PDFColorManager.h"
#include "engine/render/PDFFunction.h"

using TPDFDeviceNColor = std::vector<double>;

class TPDFLabColorSpace {
 public:
  TPDFObjectLookup Lookup;  // set before Load; empty: references resolve through their pool
  double Xw = 0, Yw = 0, Zw = 0;
  double AMin = 0, AMax = 0, BMin = 0, BMax = 0;

  // Reads [/Lab <<...>>]: /WhitePoint (three numbers) and /Range (four numbers, default
  // -100 100 -100 100). Nothing happens when element 1 is not a dictionary.
  void Load(TPDFArray* ColorSpace);
  double ScaleA(double Sample, double Maximum) const;
  double ScaleB(double Sample, double Maximum) const;
  // Sets the manager's Lab range to this space's (and its white point, always refused, so D65)
  // when it is a TPDFSimpleColorManager, then converts.
  TPDFColorRef ToColorRef(const TPDFLab& Lab, TPDFColorManager* Manager) const;
  // The same conversion, giving the clipped R, G, B.
  TPDFRGB ToRGB(const TPDFLab& Lab, TPDFColorManager* Manager) const;
};

// What a tint conversion gives: the packed colour and the PostScript colour text.
struct TPDFTintColor {
  TPDFColorRef Color = 0;
  std::string PSColor;
};

// Shared by Separation and DeviceN: the alternate space, tint transform and conversions.
class TPDFSpecialColorSpace {
 public:
  explicit TPDFSpecialColorSpace(TPDFColorManager* Manager) : ColorManager(Manager) {}
  virtual ~TPDFSpecialColorSpace() = default;
  TPDFSpecialColorSpace(const TPDFSpecialColorSpace&) = delete;
  TPDFSpecialColorSpace& operator=(const TPDFSpecialColorSpace&) = delete;

  TPDFObjectLookup Lookup;         // set before Load
  TPDFStreamReadEvents StreamEvents;  // optional, for a tint transform read from a stream

  const std::string& GetAlternateName() const { return AlternateName; }
  TPDFFunction* GetTintTransform() const { return TintTransform.get(); }
  const TPDFLabColorSpace* GetLabSpace() const { return LabSpace.get(); }
  const std::string& GetResourceKey() const { return ResourceKey; }
  TPDFColorRef GetColor() const { return Current.Color; }
  const std::string& GetPSColor() const { return Current.PSColor; }
  // Number of remembered conversions.
  size_t GetMemoCount() const { return MemoCount(); }

 protected:
  // Reads the alternate space (element 2) and the tint transform (element 3).
  void LoadAlternate(TPDFArray* ColorSpace);
  // The colour of the transform's outputs by the alternate space, for the RGB, Lab and gray
  // cases; false when none of them applies (then the caller's own case or the default).
  bool ConvertCommon(const TPDFDoubleArray& Out, TPDFTintColor& Result) const;
  // The number of outputs the transform gives for Inputs: its declared count, or, when it
  // declares none, the count one evaluation gives.
  size_t OutputCountFor(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Out) const;
  virtual size_t MemoCount() const = 0;

  std::string AlternateName;
  std::unique_ptr<TPDFLabColorSpace> LabSpace;
  std::unique_ptr<TPDFFunction> TintTransform;
  std::string ResourceKey;
  TPDFTintColor Current;
  TPDFColorManager* ColorManager;  // not owned
};

class TPDFSeparationColorSpace : public TPDFSpecialColorSpace {
 public:
  explicit TPDFSeparationColorSpace(TPDFColorManager* Manager) : TPDFSpecialColorSpace(Manager) {}

  // Reads [/Separation name alternate tintTransform].
  void Load(TPDFArray* ColorSpace, const std::string& Key);
  // Makes the colour of tint T current (GetColor, GetPSColor).
  void SetTint(double T);
  const std::string& GetColorantName() const { return ColorantName; }

  // The memo is emptied when it holds this many entries and a new tint comes.
  static constexpr size_t MemoLimit = 4096;

 private:
  size_t MemoCount() const override { return Memo.size(); }
  TPDFTintColor Convert(double T);

  std::string ColorantName;
  std::unordered_map<double, TPDFTintColor> Memo;
};

class TPDFDeviceNColorSpace : public TPDFSpecialColorSpace {
 public:
  explicit TPDFDeviceNColorSpace(TPDFColorManager* Manager) : TPDFSpecialColorSpace(Manager) {}

  // Reads [/DeviceN [names] alternate tintTransform ...].
  void Load(TPDFArray* ColorSpace, const std::string& Key);
  // Makes the colour of the tint vector current.
  void SetTints(const TPDFDeviceNColor& Tints);
  // "[" + the colorant names joined by "," + "]".
  const std::string& GetNames() const { return Names; }
  int32_t GetColorantCount() const { return ColorantCount; }

  // More entries than this empty the memo before a new one is stored.
  static constexpr size_t MemoLimit = 1000;

 private:
  size_t MemoCount() const override { return Memo.size(); }
  TPDFTintColor Convert(const TPDFDeviceNColor& Tints);

  std::string Names;
  int32_t ColorantCount = 0;
  std::unordered_map<std::string, TPDFTintColor> Memo;
};

// A number of a PostScript colour text: at most 3 decimals, then one blank.
std::string PSColorNumber(double Value);
// Bytes as the body of a PostScript string: "\", "(" and ")" escaped, bytes outside 0x20..0x7E
// written as "\ooo".
std::string PSStringBody(const std::string& Bytes);
