#include "engine/images/PDFImageDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "engine/images/Jpeg2000Bitmap.h"
#include "engine/images/ORVCCITTDecoder.h"
#include "engine/images/ORVJBIG2Decoder.h"
#include "engine/images/OrvelPDFPNG.h"
#include "engine/images/PDFJPEGImage.h"
#include "platform/WorkMeter.h"
#include "platform/Cancel.h"
#include "platform/IccTransform.h"
#include "platform/Stream.h"

namespace {

constexpr int32_t kMaxColorSpaceDepth = 8;
constexpr int32_t kMaxFilters = 32;
// The picture a codec or the samples give may be larger than the bitmap budget (it is reduced as
// its rows come), within these bounds on the rows' work.
constexpr int64_t kMaxSourceSide = int64_t{1} << 22;
constexpr int64_t kSourceCapFactor = 8;

// A picture over the decoding budget: the image cannot be drawn (the caller reports it).
class EImageBudget : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The smallest power of two by which a W x H picture is divided (rounding up) to fit the bitmap
// budget.
int32_t FitFactor(int64_t W, int64_t H) {
  int32_t f = 1;
  while (f < (1 << 20) && !TOrvelPDFLimits::BitmapFits((W + f - 1) / f, (H + f - 1) / f)) f *= 2;
  return f;
}

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
TPDFImageTintHook& HookSlot() {
  static TPDFImageTintHook hook;
  return hook;
}

TPDFObject* Deref(TPDFObject* Obj) {
  for (int i = 0; i < 8; ++i) {
    auto* ref = PDFCast<TPDFIndRef>(Obj);
    if (!ref) return Obj;
    Obj = ref->Resolve();
  }
  return nullptr;
}

bool NumberOf(TPDFObject* Obj, double& Value) {
  if (auto* n = PDFCast<TPDFNumeric>(Deref(Obj))) {
    Value = n->GetValue();
    return std::isfinite(Value);
  }
  return false;
}

int32_t IntOf(TPDFObject* Obj, int32_t Default) {
  double v = 0;
  if (!NumberOf(Obj, v)) return Default;
  if (v < -2147483647.0) return -2147483647;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(v);
}

std::string NameOf(TPDFObject* Obj) {
  if (auto* n = PDFCast<TPDFName>(Deref(Obj))) return n->GetValue();
  return {};
}

uint8_t ClampByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::nearbyint(v));
}

std::string ASCIIHexDecodeBytes(const std::string& Data) {
  std::string out(Data.size() / 2 + 1, '\0');
  TPDFASCIIHexReader reader(Data.data(), int64_t(Data.size()));
  out.resize(size_t(reader.Read(out.data(), int64_t(out.size()))));
  return out;
}

// Reads a referenced stream's decoded data with the caller's events around it.
std::string StreamData(TPDFStream* S, const std::function<void(TPDFStream*)>& Before,
                       const std::function<void(TPDFStream*)>& After) {
  if (!S) return {};
  if (Before) Before(S);
  std::string data = S->GetDecodedData();
  if (After) After(S);
  return data;
}

}  // namespace

// ---- Colour spaces --------------------------------------------------------------------------

struct TPDFImageDecoder::TColorSpace {
  enum TFamily { Gray, RGB, CMYK, Lab, Indexed, Separation, DeviceN, Unknown } Family = Gray;
  int32_t Components = 1;
  // Indexed
  std::unique_ptr<TColorSpace> Base;
  int32_t HiVal = -1;
  std::string Lookup;
  // Lab
  double WhitePoint[3] = {0.9505, 1.0, 1.089};
  double Range[4] = {-100, 100, -100, 100};
  std::shared_ptr<TPDFSimpleColorManager> LabManager;  // the space's white point and range
  // Separation and DeviceN
  std::function<TPDFColorRef(const double*, int32_t)> Tint;
  // ICCBased grey, RGB or CMYK: the transform of the embedded profile to sRGB (null when the
  // profile is unusable; the device formulas apply then).
  std::shared_ptr<const plat::IccTransform> Icc;
  bool Specified = false;  // the image names a colour space

  // Colour of 8-bit components through the profile (one pixel).
  TPDFColorRef IccColor(const double* C) const {
    uint8_t in[4] = {}, out[3] = {};
    for (int32_t k = 0; k < Components && k < 4; ++k) in[k] = ClampByte(C[k] * 255);
    Icc->Apply(in, sizeof in, out, sizeof out, 1);
    return PackColorRef(out[0], out[1], out[2]);
  }

  // Packed colour of components in 0..1 (not for Indexed).
  TPDFColorRef ToColor(const double* C, TPDFColorManager& M) const {
    if (Icc && (Family == Gray || Family == RGB || Family == CMYK)) return IccColor(C);
    switch (Family) {
      case RGB:
        return PackColorRef(ClampByte(C[0] * 255), ClampByte(C[1] * 255), ClampByte(C[2] * 255));
      case CMYK:
        return M.RGBToColorRef(M.CMYKToRGB({C[0], C[1], C[2], C[3]}));
      case Lab: {
        const double L = C[0] * 100;
        const double A = Range[0] + C[1] * (Range[1] - Range[0]);
        const double B = Range[2] + C[2] * (Range[3] - Range[2]);
        const TPDFColorManager& LM = LabManager ? *LabManager : M;
        return LM.RGBToColorRef(LM.LabToRGB({L, A, B}));
      }
      case Separation:
      case DeviceN:
        if (Tint) return Tint(C, Components);
        if (Family == DeviceN && Components == 4) return M.RGBToColorRef(M.CMYKToRGB({C[0], C[1], C[2], C[3]}));
        {
          const uint8_t g = ClampByte((1.0 - C[0]) * 255);
          return PackColorRef(g, g, g);
        }
      default: {
        const uint8_t g = ClampByte(C[0] * 255);
        return PackColorRef(g, g, g);
      }
    }
  }
};

namespace {

using TColorSpace = TPDFImageDecoder::TColorSpace;

bool ResolveColorSpace(TPDFObject* Obj, TColorSpace& CS, TPDFColorManager* Manager, int32_t Depth,
                       const std::function<void(TPDFStream*)>& Before, const std::function<void(TPDFStream*)>& After) {
  if (Depth > kMaxColorSpaceDepth) return false;
  Obj = Deref(Obj);
  if (!Obj) return false;
  CS.Specified = true;
  std::string family;
  TPDFArray* arr = PDFCast<TPDFArray>(Obj);
  if (arr) {
    family = NameOf(arr->GetItem(0));
  } else {
    family = NameOf(Obj);
  }
  if (family == "DeviceGray" || family == "G" || family == "CalGray") {
    CS.Family = TColorSpace::Gray, CS.Components = 1;
  } else if (family == "DeviceRGB" || family == "RGB" || family == "CalRGB") {
    CS.Family = TColorSpace::RGB, CS.Components = 3;
  } else if (family == "DeviceCMYK" || family == "CMYK") {
    CS.Family = TColorSpace::CMYK, CS.Components = 4;
  } else if (family == "Lab" && arr) {
    CS.Family = TColorSpace::Lab, CS.Components = 3;
    if (auto* d = PDFCast<TPDFDictionary>(Deref(arr->GetItem(1)))) {
      if (auto* wp = PDFCast<TPDFArray>(d->GetValue("WhitePoint", true)); wp && wp->GetCount() == 3) {
        for (int i = 0; i < 3; ++i) NumberOf(wp->GetItem(i), CS.WhitePoint[i]);
      }
      if (auto* r = PDFCast<TPDFArray>(d->GetValue("Range", true)); r && r->GetCount() == 4) {
        for (int i = 0; i < 4; ++i) NumberOf(r->GetItem(i), CS.Range[i]);
      }
    }
    // The range goes to a manager of the space's own; the white point stays the manager's (D65):
    // sRGB output is adapted to it, so Lab white gives white.
    CS.LabManager = std::make_shared<TPDFSimpleColorManager>();
    CS.LabManager->SetLabRange(CS.Range[0], CS.Range[1], CS.Range[2], CS.Range[3]);
  } else if (family == "ICCBased" && arr) {
    auto* s = PDFCast<TPDFStream>(Deref(arr->GetItem(1)));
    if (!s) return false;
    TPDFObject* alt = s->Dictionary->GetValue("Alternate", true);
    if (!(alt && ResolveColorSpace(alt, CS, Manager, Depth + 1, Before, After) && CS.Family != TColorSpace::Indexed)) {
      const int32_t n = s->Dictionary->GetInteger("N", 0);
      if (n == 1) CS.Family = TColorSpace::Gray, CS.Components = 1;
      else if (n == 3) CS.Family = TColorSpace::RGB, CS.Components = 3;
      else if (n == 4) CS.Family = TColorSpace::CMYK, CS.Components = 4;
      else return false;
    }
    if (CS.Family == TColorSpace::Gray || CS.Family == TColorSpace::RGB || CS.Family == TColorSpace::CMYK) {
      // The profile itself, when it describes samples of that kind.
      const std::string profile = PDFCast<TPDFIndRef>(arr->GetItem(1)) ? StreamData(s, Before, After) : s->GetDecodedData();
      const plat::IccInput input = CS.Family == TColorSpace::Gray  ? plat::IccInput::Gray
                                   : CS.Family == TColorSpace::RGB ? plat::IccInput::RGB
                                                                   : plat::IccInput::CMYK;
      // One transform per profile for every picture, drawing and thread (building one is far
      // dearer than drawing a small picture with it).
      CS.Icc = plat::IccTransformCache::Shared().Get(profile, input);
    }
  } else if ((family == "Indexed" || family == "I") && arr) {
    if (arr->GetCount() < 4) return false;
    CS.Family = TColorSpace::Indexed, CS.Components = 1;
    CS.Base = std::make_unique<TColorSpace>();
    if (!ResolveColorSpace(arr->GetItem(1), *CS.Base, Manager, Depth + 1, Before, After)) return false;
    if (CS.Base->Family == TColorSpace::Indexed) return false;
    CS.HiVal = IntOf(arr->GetItem(2), -1);
    if (CS.HiVal > 255) CS.HiVal = 255;
    TPDFObject* lookup = arr->GetItem(3);
    TPDFObject* target = Deref(lookup);
    if (auto* str = PDFCast<TPDFString>(target)) {
      CS.Lookup = str->GetValue();
    } else if (auto* st = PDFCast<TPDFStream>(target)) {
      CS.Lookup = PDFCast<TPDFIndRef>(lookup) ? StreamData(st, Before, After) : st->GetDecodedData();
    }
  } else if (family == "Separation" && arr) {
    CS.Family = TColorSpace::Separation, CS.Components = 1;
    TPDFImageTintHook hook;
    {
      std::lock_guard<std::mutex> lock(HookMutex());
      hook = HookSlot();
    }
    if (hook) CS.Tint = hook(arr, Manager);
  } else if (family == "DeviceN" && arr) {
    auto* names = PDFCast<TPDFArray>(Deref(arr->GetItem(1)));
    if (!names || names->GetCount() < 1 || names->GetCount() > 32) return false;
    CS.Family = TColorSpace::DeviceN, CS.Components = names->GetCount();
    TPDFImageTintHook hook;
    {
      std::lock_guard<std::mutex> lock(HookMutex());
      hook = HookSlot();
    }
    if (hook) CS.Tint = hook(arr, Manager);
  } else {
    // Pattern and anything unknown: one grey component.
    CS.Family = TColorSpace::Unknown, CS.Components = 1;
  }
  return true;
}

// ---- Filters --------------------------------------------------------------------------------

enum TTerminal { tkNone, tkDCT, tkCCITT, tkJBIG2, tkJPX };

struct TFilterResult {
  TTerminal Kind = tkNone;
  TPDFDictionary* Parms = nullptr;
};

TPDFFlateParms FlateParmsOf(TPDFDictionary* P) {
  TPDFFlateParms f;
  if (!P) return f;
  f.Predictor = P->GetInteger("Predictor", 1);
  f.Colors = P->GetInteger("Colors", 1);
  f.BitsPerComponent = P->GetInteger("BitsPerComponent", 8);
  f.Columns = P->GetInteger("Columns", 1);
  return f;
}

// The filters of a Filter entry (a name or an array) and their parameters, one for each.
void FilterList(TPDFObject* Filter, TPDFObject* Parms, std::vector<TPDFObject*>& filters, std::vector<TPDFObject*>& parms) {
  Filter = Deref(Filter);
  Parms = Deref(Parms);
  if (auto* a = PDFCast<TPDFArray>(Filter)) {
    for (int32_t i = 0; i < a->GetCount() && i < kMaxFilters; ++i) filters.push_back(Deref(a->GetItem(i)));
  } else if (Filter) {
    filters.push_back(Filter);
  }
  if (auto* a = PDFCast<TPDFArray>(Parms)) {
    for (int32_t i = 0; i < a->GetCount() && i < kMaxFilters; ++i) parms.push_back(Deref(a->GetItem(i)));
  } else if (PDFCast<TPDFDictionary>(Parms)) {
    parms.push_back(Parms);
  }
  parms.resize(filters.size(), nullptr);
}

// The first filter of a chain run on the bytes where their owner holds them, so that neither
// they nor a cleaned copy of them are held beside the output: ASCII85, ASCIIHex, RunLength and
// Flate without parameters (the readers give exactly RunFilterList's bytes). Out is made that
// filter's output; false with Out empty when the filter is another one (the caller runs the list
// on a copy), OverBudget set when the output passes the budget.
bool RunFirstFilterInPlace(TPDFObject* Filter, TPDFObject* Parms, std::string_view Source, std::string& Out,
                           bool& OverBudget) {
  OverBudget = false;
  const std::string name = NameOf(Filter);
  const int64_t size = int64_t(Source.size());
  std::unique_ptr<TPDFByteReader> reader;
  int64_t guess = 0;  // the output's size when known beforehand (grown by doubling past it)
  if (name == "ASCII85Decode" || name == "A85") {
    auto a85 = std::make_unique<TPDFASCII85Reader>(Source.data(), size, true);
    guess = a85->DecodedSize();
    reader = std::move(a85);
  } else if (name == "ASCIIHexDecode" || name == "AHx") {
    reader = std::make_unique<TPDFASCIIHexReader>(Source.data(), size);
    guess = (size + 1) / 2;
  } else if (name == "RunLengthDecode" || name == "RL") {
    reader = std::make_unique<TPDFRunLengthReader>(Source.data(), size);
  } else if ((name == "FlateDecode" || name == "Fl") && !PDFCast<TPDFDictionary>(Parms)) {
    reader = std::make_unique<TPDFInflateReader>(Source.data(), size);
  } else {
    return false;
  }
  const int64_t cap = TOrvelPDFLimits::DecodedStreamCap();
  std::string().swap(Out);
  Out.resize(size_t(std::min<int64_t>(std::max<int64_t>(guess, 4096), cap + 1)));
  int64_t at = 0;
  for (;;) {
    if (at == int64_t(Out.size())) {
      // Full: the output grows only when more comes (an exact guess is never doubled).
      if (at > cap) break;
      char probe[4096];
      const int64_t more = reader->Read(probe, sizeof probe);
      if (more == 0) break;
      Out.resize(size_t(std::min<int64_t>(std::max<int64_t>(2 * at, at + more), cap + 1)));
      const int64_t keep = std::min<int64_t>(more, int64_t(Out.size()) - at);
      std::memcpy(Out.data() + at, probe, size_t(keep));
      at += keep;
      if (keep < more) {
        at = cap + 1;
        break;
      }
      continue;
    }
    const int64_t got = reader->Read(Out.data() + at, int64_t(Out.size()) - at);
    at += got;
    if (got == 0) break;
  }
  Out.resize(size_t(at));
  if (at > cap) {
    std::string().swap(Out);
    OverBudget = true;
  }
  return true;
}

// ExpectedSize (0: unknown) is the size the last filter's output should have: the image's rows,
// plus a byte a row for PNG predictors.
bool RunFilterList(const std::vector<TPDFObject*>& filters, const std::vector<TPDFObject*>& parms, std::string& Data,
                   TFilterResult& R, int64_t ExpectedSize) {
  for (size_t i = 0; i < filters.size(); ++i) {
    const std::string name = NameOf(filters[i]);
    auto* p = PDFCast<TPDFDictionary>(parms[i]);
    TPDFDecodeStatus status = TPDFDecodeStatus::DecodeComplete;
    if (name == "LZWDecode" || name == "LZW") {
      TPDFLZWDecompressor lzw;
      lzw.EarlyChange = (p ? p->GetInteger("EarlyChange", 1) : 1) == 1 ? 1 : 0;
      const TPDFFlateParms f = FlateParmsOf(p);
      Data = lzw.Decode(Data, TPDFLZWParms{f.Predictor, f.Colors, f.BitsPerComponent, f.Columns});
      if (lzw.LastStatus() == TPDFDecodeStatus::DecodeOverBudget) return false;
    } else if (name == "RunLengthDecode" || name == "RL") {
      Data = TPDFImageDecoder::RunLengthDecode(Data);
    } else if (name == "FlateDecode" || name == "Fl") {
      const int64_t hint = i + 1 == filters.size() ? ExpectedSize : 0;
      Data = p ? DecodeFlatePredictor(Data, FlateParmsOf(p), &status, hint) : DecompressString(Data, &status, hint);
      if (status == TPDFDecodeStatus::DecodeOverBudget) return false;
    } else if (name == "ASCIIHexDecode" || name == "AHx") {
      Data = ASCIIHexDecodeBytes(Data);
    } else if (name == "ASCII85Decode" || name == "A85") {
      // Text without the closing "~>" still decodes as far as it goes (read where it lies: no
      // copy of it is made to close it).
      std::string out;
      bool over = false;
      RunFirstFilterInPlace(filters[i], parms[i], Data, out, over);
      if (over) return false;
      Data = std::move(out);
    } else if (name == "DCTDecode" || name == "DCT" || name == "JPEGDecode") {
      R.Kind = tkDCT, R.Parms = p;
    } else if (name == "CCITTFaxDecode" || name == "CCF") {
      R.Kind = tkCCITT, R.Parms = p;
    } else if (name == "JBIG2Decode") {
      R.Kind = tkJBIG2, R.Parms = p;
    } else if (name == "JPXDecode") {
      R.Kind = tkJPX, R.Parms = p;
    }
    if (static_cast<int64_t>(Data.size()) > TOrvelPDFLimits::DecodedStreamCap()) return false;
  }
  return true;
}

// The filters whose output can be read a piece at a time (TPDFByteReader).
enum TRowFilter { rfNone, rfFlate, rfLZW, rfRunLength, rfHex, rfA85 };
TRowFilter RowFilterOf(const std::string& Name) {
  if (Name == "FlateDecode" || Name == "Fl") return rfFlate;
  if (Name == "LZWDecode" || Name == "LZW") return rfLZW;
  if (Name == "RunLengthDecode" || Name == "RL") return rfRunLength;
  if (Name == "ASCIIHexDecode" || Name == "AHx") return rfHex;
  if (Name == "ASCII85Decode" || Name == "A85") return rfA85;
  return rfNone;
}

}  // namespace

// ---- Decoder --------------------------------------------------------------------------------

struct TPDFImageDecoder::TImageParams {
  TPDFStructure* Owner = nullptr;
  int64_t Width = 0, Height = 0;
  int32_t Bits = 0;
  bool BitsGiven = false;
  bool ImageMask = false;
  TColorSpace CS;
  std::vector<double> Decode;  // two numbers per component, empty when absent
  std::string Data;
  // The bytes where their owner holds them, when Data is not filled: read there by unfiltered
  // samples, by the row readers of the last filter and by the JPEG 2000 codec, copied into Data
  // by every other path.
  std::optional<std::string_view> Source;
  TPDFObject* Filter = nullptr;
  TPDFObject* Parms = nullptr;
  TPDFObject* SMask = nullptr;
  TPDFObject* Mask = nullptr;
  TPDFObject* Matte = nullptr;
  bool SMaskInData = false;  // JPEG 2000 data carries the soft mask
};

TPDFImageDecoder::TPDFImageDecoder() = default;
TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::SetColorManager(TPDFColorManager* Manager) {
  if (Manager) manager_ = Manager;
}

void TPDFImageDecoder::SetTintHook(TPDFImageTintHook Hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  HookSlot() = std::move(Hook);
}

void TPDFImageDecoder::Reset() {
  decoded_ = false;
  interpolate_ = false;
  maskKind_ = imkNone;
  reduceFactor_ = 1;
  bitmap_ = plat::Bitmap();
  picture_ = plat::Image();
  width_ = height_ = 0;
  std::vector<uint8_t>().swap(alpha_);
  lastError_.clear();
  overBudget_ = false;
}

void TPDFImageDecoder::SetTargetSize(double DeviceWidth, double DeviceHeight) {
  const bool usable = std::isfinite(DeviceWidth) && std::isfinite(DeviceHeight) && DeviceWidth > 0 && DeviceHeight > 0;
  targetW_ = usable ? DeviceWidth : 0;
  targetH_ = usable ? DeviceHeight : 0;
}

int32_t TPDFImageDecoder::ReductionFor(int64_t Width, int64_t Height, double DeviceWidth, double DeviceHeight) {
  if (!(DeviceWidth > 0) || !(DeviceHeight > 0) || !std::isfinite(DeviceWidth) || !std::isfinite(DeviceHeight))
    return 1;
  int32_t f = 1;
  while (f < 256 && double(Width) / (2 * f) >= DeviceWidth && double(Height) / (2 * f) >= DeviceHeight) f *= 2;
  return f;
}

bool TPDFImageDecoder::Serves(double DeviceWidth, double DeviceHeight) const {
  if (reduceFactor_ <= 1) return true;
  if (!(DeviceWidth > 0) || !(DeviceHeight > 0) || !std::isfinite(DeviceWidth) || !std::isfinite(DeviceHeight))
    return false;
  return Width() >= DeviceWidth && Height() >= DeviceHeight;
}

std::string TPDFImageDecoder::RunLengthDecode(const std::string& Data) {
  std::string out;
  const int64_t cap = TOrvelPDFLimits::DecodedStreamCap();
  TPDFRunLengthReader reader(Data.data(), int64_t(Data.size()));
  for (;;) {
    const size_t at = out.size();
    // Growing by doubling, at most one byte past the budget.
    out.resize(at + size_t(std::min<int64_t>(std::max<int64_t>(4096, int64_t(at)), cap + 1 - int64_t(at))));
    const int64_t got = reader.Read(out.data() + at, int64_t(out.size() - at));
    out.resize(at + size_t(got));
    if (int64_t(out.size()) > cap) return {};
    if (got == 0) return out;
  }
}

bool TPDFImageDecoder::LoadImageXObject(TPDFStream* Stream) {
  Reset();
  if (!Stream) return false;
  TImageParams P;
  TPDFDictionary* D = Stream->Dictionary;
  P.Owner = Stream->Owner;
  P.Width = IntOf(D->GetValue("Width", true), 0);
  P.Height = IntOf(D->GetValue("Height", true), 0);
  TPDFObject* bpc = D->GetValue("BitsPerComponent", true);
  P.Bits = IntOf(bpc, 0);
  P.BitsGiven = PDFCast<TPDFNumeric>(Deref(bpc)) != nullptr;
  if (auto* b = PDFCast<TPDFBoolean>(D->GetValue("ImageMask", true))) P.ImageMask = b->GetValue();
  if (auto* b = PDFCast<TPDFBoolean>(D->GetValue("Interpolate", true))) interpolate_ = b->GetValue();
  if (TPDFObject* cs = D->GetValue("ColorSpace", false)) {
    // A colour space that cannot be resolved is read as one grey component.
    if (!ResolveColorSpace(cs, P.CS, manager_, 0, OnBeforeStreamRead, OnAfterStreamRead)) P.CS = TColorSpace();
  }
  if (auto* dec = PDFCast<TPDFArray>(D->GetValue("Decode", true))) {
    for (int32_t i = 0; i < dec->GetCount() && i < 64; ++i) {
      double v = 0;
      NumberOf(dec->GetItem(i), v);
      P.Decode.push_back(v);
    }
  }
  P.Filter = D->GetValue("Filter", false);
  P.Parms = D->GetValue("DecodeParms", false);
  P.SMask = D->GetValue("SMask", false);
  P.SMaskInData = IntOf(D->GetValue("SMaskInData", true), 0) != 0;
  P.Mask = D->GetValue("Mask", false);
  P.Source = std::string_view(Stream->Data);
  return Load(P);
}

bool TPDFImageDecoder::LoadInlineImage(const TPDFInlineImage& Image, TPDFStructure* Owner) {
  return LoadInline(Image, nullptr, Owner);
}

bool TPDFImageDecoder::LoadInlineImage(TPDFInlineImage&& Image, TPDFStructure* Owner) {
  return LoadInline(Image, &Image.Data, Owner);
}

bool TPDFImageDecoder::LoadInline(const TPDFInlineImage& Image, std::string* TakeData, TPDFStructure* Owner) {
  Reset();
  TImageParams P;
  P.Owner = Owner;
  P.Width = Image.Width;
  P.Height = Image.Height;
  P.Bits = Image.BitsPerComponent;
  P.BitsGiven = Image.BitsPerComponent > 0;
  P.ImageMask = Image.ImageMask;
  interpolate_ = Image.Interpolate;
  if (TakeData && !TakeData->empty()) P.Data = std::move(*TakeData);
  else if (Image.Data.empty() && !Image.DataView.empty()) P.Source = Image.DataView;
  else P.Data = Image.Data;
  auto parse = [&](const std::string& Text) -> TPDFObject* {
    if (!Owner || Text.empty()) return nullptr;
    try {
      return Owner->ParseObject(Text);
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  TPDFObject* cs = Image.ColorSpaceObject ? Image.ColorSpaceObject : parse(Image.ColorSpace);
  if (cs && !ResolveColorSpace(cs, P.CS, manager_, 0, OnBeforeStreamRead, OnAfterStreamRead)) P.CS = TColorSpace();
  if (auto* dec = PDFCast<TPDFArray>(parse(Image.Decode))) {
    for (int32_t i = 0; i < dec->GetCount() && i < 64; ++i) {
      double v = 0;
      NumberOf(dec->GetItem(i), v);
      P.Decode.push_back(v);
    }
  }
  P.Filter = parse(Image.Filter);
  P.Parms = parse(Image.DecodeParms);
  return Load(P);
}

bool TPDFImageDecoder::Load(TImageParams& P) {
  bool ok = false;
  try {
    ok = DecodeImage(P);
  } catch (const plat::Cancelled& E) {
    // Stopped for the caller: nothing is drawn, and the picture is not finished.
    lastError_ = E.what();
    decoded_ = false;
    picture_ = plat::Image();
    return false;
  } catch (const EImageBudget& E) {
    lastError_ = E.what();
    overBudget_ = true;
    ok = decoded_;
  } catch (const std::exception& E) {
    lastError_ = E.what();
    // A codec's refusal of a size or of work past its budget.
    overBudget_ = !decoded_ && lastError_.find("budget") != std::string::npos;
    ok = decoded_;
  } catch (...) {
    lastError_ = "image decoding failed";
    ok = decoded_;
  }
  // The pixels decoded are work of the page being drawn (the samples are read whole, also for a
  // picture decoded reduced).
  if ((ok || decoded_) && P.Width > 0 && P.Height > 0)
    plat::ChargeWork(std::min<int64_t>(int64_t(P.Width) * int64_t(P.Height), int64_t{1} << 48) /
                     plat::WorkMeter::PicturePixelsPerUnit);
  // What was decoded before the error stays (decoded_ tells).
  FinishPicture();
  return ok;
}

void TPDFImageDecoder::FinishPicture() {
  if (picture_.Empty()) return;
  const bool premultiply = form_ == TPDFPictureForm::Premultiplied32;
  const size_t count = size_t(picture_.Width) * size_t(picture_.Height);
  if (alpha_.size() == count) {
    uint8_t* d = picture_.Pixels.data();
    for (size_t i = 0; i < count; ++i, d += 4) {
      const uint32_t a = alpha_[i];
      d[3] = uint8_t(a);
      if (premultiply && a != 255)
        d[0] = uint8_t((d[0] * a + 127) / 255), d[1] = uint8_t((d[1] * a + 127) / 255), d[2] = uint8_t((d[2] * a + 127) / 255);
    }
  }
  std::vector<uint8_t>().swap(alpha_);
  picture_.Premultiplied = premultiply;
}

namespace {

// Sample reader over packed rows.
struct TSampleRows {
  const uint8_t* Data = nullptr;
  int64_t RowBytes = 0;
  int32_t Bits = 8;
  uint32_t Get(int64_t Row, int64_t Index) const {
    const uint8_t* r = Data + Row * RowBytes;
    switch (Bits) {
      case 8:
        return r[Index];
      case 16:
        return (uint32_t(r[2 * Index]) << 8) | r[2 * Index + 1];
      default: {
        const int64_t bit = Index * Bits;
        const uint8_t byte = r[bit >> 3];
        const int shift = 8 - Bits - int(bit & 7);
        return (byte >> shift) & ((1u << Bits) - 1);
      }
    }
  }
};

// Resamples a Width x Height byte plane to NewW x NewH (nearest neighbour).
std::vector<uint8_t> ResamplePlane(const std::vector<uint8_t>& Src, int32_t W, int32_t H, int32_t NW, int32_t NH) {
  std::vector<uint8_t> out(size_t(NW) * size_t(NH));
  for (int32_t y = 0; y < NH; ++y) {
    const int64_t sy = int64_t(y) * H / NH;
    for (int32_t x = 0; x < NW; ++x) out[size_t(y) * NW + x] = Src[size_t(sy) * W + size_t(int64_t(x) * W / NW)];
  }
  return out;
}

// A plane made smaller (NW <= W, NH <= H): each new sample is the mean of the source samples
// whose area it covers (whole samples, the ranges split at x * W / NW), rounded.
std::vector<uint8_t> AveragePlane(const std::vector<uint8_t>& Src, int32_t W, int32_t H, int32_t NW, int32_t NH) {
  std::vector<uint8_t> out(size_t(NW) * size_t(NH));
  std::vector<uint64_t> sums(static_cast<size_t>(NW));
  std::vector<int32_t> firstX(size_t(NW) + 1);
  for (int32_t x = 0; x <= NW; ++x) firstX[size_t(x)] = int32_t(int64_t(x) * W / NW);
  for (int32_t y = 0; y < NH; ++y) {
    const int32_t y0 = int32_t(int64_t(y) * H / NH), y1 = std::max(y0 + 1, int32_t(int64_t(y + 1) * H / NH));
    std::fill(sums.begin(), sums.end(), uint64_t{0});
    for (int32_t sy = y0; sy < y1; ++sy) {
      const uint8_t* row = Src.data() + size_t(sy) * size_t(W);
      for (int32_t x = 0; x < NW; ++x) {
        const int32_t x0 = firstX[size_t(x)], x1 = std::max(x0 + 1, firstX[size_t(x) + 1]);
        uint64_t sum = 0;
        for (int32_t sx = x0; sx < x1; ++sx) sum += row[sx];
        sums[size_t(x)] += sum;
      }
    }
    for (int32_t x = 0; x < NW; ++x) {
      const int32_t x0 = firstX[size_t(x)], x1 = std::max(x0 + 1, firstX[size_t(x) + 1]);
      const uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0);
      out[size_t(y) * NW + x] = uint8_t((sums[size_t(x)] + count / 2) / count);
    }
  }
  return out;
}

plat::Bitmap ResampleBitmap(const plat::Bitmap& Src, int32_t NW, int32_t NH) {
  plat::Bitmap out(NW, NH, plat::pf24bit, plat::NoFill);  // every pixel is written below
  const int32_t W = Src.Width(), H = Src.Height();
  for (int32_t y = 0; y < NH; ++y) {
    const uint8_t* s = Src.ScanLine(int32_t(int64_t(y) * H / NH));
    uint8_t* d = out.ScanLine(y);
    for (int32_t x = 0; x < NW; ++x) std::memcpy(d + 3 * x, s + 3 * (int64_t(x) * W / NW), 3);
  }
  return out;
}

plat::Image ResampleImage(const plat::Image& Src, int32_t NW, int32_t NH) {
  plat::Image out(NW, NH);
  const int32_t W = Src.Width, H = Src.Height;
  for (int32_t y = 0; y < NH; ++y) {
    const uint8_t* s = Src.Pixel(0, int32_t(int64_t(y) * H / NH));
    uint8_t* d = out.Pixel(0, y);
    for (int32_t x = 0; x < NW; ++x) std::memcpy(d + 4 * x, s + 4 * (int64_t(x) * W / NW), 4);
  }
  return out;
}

// Averages each F x F block of a picture as its rows come (B, G, R and, when Alpha is set, an
// opacity that weights the colours), so the full-size picture is never held: Add takes the source
// rows in order and writes a reduced row after every F of them and after the last. Blocks on the
// right and bottom edges average the pixels they have.
class TBoxReducer {
 public:
  TBoxReducer(int32_t F, int64_t W, int64_t H, bool Alpha)
      : f_(F), w_(W), h_(H), rw_((W + F - 1) / F), alpha_(Alpha), sums_(size_t(rw_) * 4, 0) {
    // Opaque pictures sum each column's bytes over the block's rows first (a loop the compiler
    // turns into vector adds) and the columns of each block when its rows are complete; 32 bits
    // hold F rows of 255 for any block under 2^24 rows.
    if (!alpha_ && f_ < (int64_t{1} << 24)) columns_.assign(size_t(w_) * 3, 0);
  }
  int64_t Width() const { return rw_; }
  int64_t Height() const { return (h_ + f_ - 1) / f_; }
  // Row Y of the source (3 bytes a pixel; AlphaRow W bytes when Alpha) into the reduced row
  // Out (and OutAlpha), written when the block of rows is complete. Out has OutStep bytes a
  // pixel: 3 (B, G, R), 4 (B, G, R and 255), 1 (the first channel alone) or 0 (not written).
  void Add(int64_t Y, const uint8_t* Row, const uint8_t* AlphaRow, uint8_t* Out, uint8_t* OutAlpha, int OutStep = 3) {
    // Block by block (no division a pixel), with or without the opacity weights.
    if (!columns_.empty()) {
      uint32_t* c = columns_.data();
      const size_t n = columns_.size();
      for (size_t i = 0; i < n; ++i) c[i] += Row[i];
    }
    uint64_t* s = sums_.data();
    const uint8_t* p = Row;
    for (int64_t x0 = 0; columns_.empty() && x0 < w_; x0 += f_, s += 4) {
      const int64_t x1 = std::min(w_, x0 + f_);
      uint64_t s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
      if (alpha_) {
        for (int64_t x = x0; x < x1; ++x, p += 3) {
          const uint32_t a = AlphaRow[x];
          s0 += uint32_t(p[0]) * a, s1 += uint32_t(p[1]) * a, s2 += uint32_t(p[2]) * a, s3 += a;
        }
      } else {
        for (int64_t x = x0; x < x1; ++x, p += 3) s0 += p[0], s1 += p[1], s2 += p[2];
        s3 += uint64_t(x1 - x0);
      }
      s[0] = s0, s[1] = s1, s[2] = s2, s[3] = s3;
    }
    const int64_t rows = Y % f_ + 1;
    if (rows < f_ && Y + 1 < h_) return;
    if (!columns_.empty()) {
      // Each column is read and cleared for the next block of rows in one pass.
      uint32_t* c = columns_.data();
      uint64_t* t = sums_.data();
      for (int64_t x0 = 0; x0 < w_; x0 += f_, t += 4) {
        const int64_t x1 = std::min(w_, x0 + f_);
        uint64_t s0 = 0, s1 = 0, s2 = 0;
        for (int64_t x = x0; x < x1; ++x, c += 3) {
          s0 += c[0], s1 += c[1], s2 += c[2];
          c[0] = c[1] = c[2] = 0;
        }
        t[0] = s0, t[1] = s1, t[2] = s2;
      }
    }
    for (int64_t bx = 0; bx < rw_; ++bx) {
      uint64_t* s = &sums_[size_t(bx) * 4];
      const uint64_t n = uint64_t(std::min<int64_t>(f_, w_ - bx * f_) * rows);
      const uint64_t weight = alpha_ ? s[3] : n;
      if (OutStep >= 3) {
        for (int k = 0; k < 3; ++k) Out[OutStep * bx + k] = weight ? uint8_t((s[k] + weight / 2) / weight) : 0;
        if (OutStep == 4) Out[4 * bx + 3] = 255;
      } else if (OutStep == 1) {
        Out[bx] = weight ? uint8_t((s[0] + weight / 2) / weight) : 0;
      }
      if (alpha_) OutAlpha[bx] = uint8_t((s[3] + n / 2) / n);
      s[0] = s[1] = s[2] = s[3] = 0;
    }
  }

 private:
  int64_t f_, w_, h_, rw_;
  bool alpha_;
  std::vector<uint64_t> sums_;
  std::vector<uint32_t> columns_;
};

// A W x H byte plane given row by row, averaged over F x F blocks into Out (the reduced plane,
// TBoxReducer's size).
class TPlaneReducer {
 public:
  TPlaneReducer(int32_t F, int64_t W, int64_t H, uint8_t* Out)
      : r_(F, W, H, false), f_(F), w_(W), h_(H), out_(Out), row_(size_t(W) * 3), reduced_(size_t(r_.Width()) * 3) {}
  void Add(int64_t Y, const uint8_t* Row) {
    for (int64_t x = 0; x < w_; ++x) row_[size_t(3 * x)] = row_[size_t(3 * x + 1)] = row_[size_t(3 * x + 2)] = Row[x];
    r_.Add(Y, row_.data(), nullptr, reduced_.data(), nullptr);
    if ((Y + 1) % f_ == 0 || Y + 1 == h_)
      for (int64_t x = 0; x < r_.Width(); ++x) out_[size_t((Y / f_) * r_.Width() + x)] = reduced_[size_t(3 * x)];
  }

 private:
  TBoxReducer r_;
  int64_t f_, w_, h_;
  uint8_t* out_;
  std::vector<uint8_t> row_, reduced_;
};

}  // namespace

bool TPDFImageDecoder::DecodeImage(TImageParams& P) {
  TFilterResult F;
  // The samples' size as the dictionary gives it, so inflating makes its buffer once.
  int64_t expected = 0;
  if (P.Width > 0 && P.Height > 0 && P.Width <= 65535 * 4 && P.Height <= 65535 * 4) {
    const int64_t bits = P.ImageMask ? 1 : P.Bits > 0 && P.Bits <= 16 ? P.Bits : 8;
    const int64_t comps = P.ImageMask ? 1 : std::clamp<int64_t>(P.CS.Components, 1, 32);
    expected = (P.Width * comps * bits + 7) / 8 * P.Height + P.Height;
  }
  // Data whose last filter is Flate, LZW, RunLength, ASCIIHex or ASCII85 (without a predictor, or
  // with the PNG or TIFF predictor over rows of the image's size) is decoded a row at a time as the
  // rows are converted: its samples are never held whole. Filters before the last (of these kinds
  // too) run whole first: their output is the last filter's encoded data.
  std::unique_ptr<TPDFByteReader> reader;
  int64_t pngUnit = 0;  // bytes a pixel for the PNG predictors; 0: no predictor
  TPDFFlateParms tiff;  // the TIFF predictor's rows (Predictor 2), undone as they come
  bool tiffRows = false;
  bool keepPartialRow = false;  // after LZW a partial last row under the TIFF predictor stays as decoded
  // JPEG 2000 data alone is read by its codec where it lies (no copy).
  bool jpxOnly = false;
  {
    std::vector<TPDFObject*> filters, parms;
    FilterList(P.Filter, P.Parms, filters, parms);
    const TRowFilter last = filters.empty() ? rfNone : RowFilterOf(NameOf(filters.back()));
    auto* lastParms = filters.empty() ? nullptr : PDFCast<TPDFDictionary>(parms.back());
    bool plainBefore = true;
    for (size_t i = 0; i + 1 < filters.size(); ++i) plainBefore = plainBefore && RowFilterOf(NameOf(filters[i])) != rfNone;
    const int64_t bits = P.ImageMask ? 1 : P.Bits;
    const int64_t comps = P.ImageMask ? 1 : P.CS.Components;
    if (last != rfNone && plainBefore && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
        comps >= 1 && comps <= 32 && P.Width >= 1 && P.Width <= 65535 * 4) {
      const TPDFFlateParms f = last == rfFlate || last == rfLZW ? FlateParmsOf(lastParms) : TPDFFlateParms{};
      const bool predictor = (f.Predictor == 2 || f.Predictor >= 10) && f.Colors > 0 && f.BitsPerComponent > 0 && f.Columns > 0;
      const int64_t rowBytes = (P.Width * comps * bits + 7) / 8;
      bool rowsFit = !predictor;
      if (predictor && f.Columns <= 65535 * 16 && f.Colors <= 64 && f.BitsPerComponent <= 32) {
        const int64_t pixelBits = int64_t{f.Colors} * f.BitsPerComponent;
        rowsFit = (pixelBits * f.Columns + 7) / 8 == rowBytes;
        if (f.Predictor >= 10) pngUnit = std::max<int64_t>(1, (pixelBits + 7) / 8);
        else tiffRows = true, tiff = f, keepPartialRow = last == rfLZW;
      }
      if (rowsFit) {
        std::string_view source = P.Source ? *P.Source : std::string_view(P.Data);
        if (filters.size() > 1) {
          size_t first = 0;  // the filters already run
          if (P.Source) {
            std::string out;
            bool over = false;
            if (RunFirstFilterInPlace(filters[0], parms[0], *P.Source, out, over)) {
              if (over) {
                lastError_ = "decoded data over the budget";
                overBudget_ = true;
                return false;
              }
              first = 1;
              P.Data = std::move(out);
            } else {
              P.Data.assign(*P.Source);
            }
            P.Source.reset();
          }
          const std::vector<TPDFObject*> before(filters.begin() + first, filters.end() - 1),
              beforeParms(parms.begin() + first, parms.end() - 1);
          if (!RunFilterList(before, beforeParms, P.Data, F, 0)) {
            lastError_ = "decoded data over the budget";
            overBudget_ = true;
            return false;
          }
          source = P.Data;
        }
        const int64_t size = int64_t(source.size());
        switch (last) {
          case rfFlate: reader = std::make_unique<TPDFInflateReader>(source.data(), size); break;
          case rfLZW: {
            const uint8_t early = (lastParms ? lastParms->GetInteger("EarlyChange", 1) : 1) == 1 ? 1 : 0;
            reader = std::make_unique<TPDFLZWReader>(source.data(), size, early);
            break;
          }
          case rfRunLength: reader = std::make_unique<TPDFRunLengthReader>(source.data(), size); break;
          case rfHex: reader = std::make_unique<TPDFASCIIHexReader>(source.data(), size); break;
          // Text without the closing "~>" still decodes as far as it goes.
          case rfA85: reader = std::make_unique<TPDFASCII85Reader>(source.data(), size, true); break;
          case rfNone: break;
        }
      } else {
        pngUnit = 0, tiffRows = false;
      }
    }
    if (filters.size() == 1 && NameOf(filters[0]) == "JPXDecode" &&
        int64_t((P.Source ? *P.Source : std::string_view(P.Data)).size()) <= TOrvelPDFLimits::DecodedStreamCap()) {
      jpxOnly = true;
      F.Kind = tkJPX, F.Parms = PDFCast<TPDFDictionary>(parms[0]);
    }
  }
  // Samples without a filter are read where their owner holds them (no copy of them), and so are
  // the data of the row readers and of the JPEG 2000 codec; the other filters work on a copy.
  // A chain's first filter that reads where the data lies runs there (no copy of its input).
  size_t ranInPlace = 0;
  std::vector<TPDFObject*> chain, chainParms;
  if (!reader && !jpxOnly) FilterList(P.Filter, P.Parms, chain, chainParms);
  if (!reader && !jpxOnly && P.Source && chain.size() > 1) {
    std::string out;
    bool over = false;
    if (RunFirstFilterInPlace(chain[0], chainParms[0], *P.Source, out, over)) {
      if (over) {
        lastError_ = "decoded data over the budget";
        overBudget_ = true;
        return false;
      }
      P.Data = std::move(out);
      P.Source.reset();
      ranInPlace = 1;
    }
  }
  if (!reader && !jpxOnly && P.Source) {
    TPDFObject* filter = Deref(P.Filter);
    const auto* list = PDFCast<TPDFArray>(filter);
    if (filter && (!list || list->GetCount() > 0)) {
      P.Data.assign(*P.Source);
      P.Source.reset();
    }
  }
  if (!reader && !jpxOnly) {
    const std::vector<TPDFObject*> rest(chain.begin() + ptrdiff_t(ranInPlace), chain.end()),
        restParms(chainParms.begin() + ptrdiff_t(ranInPlace), chainParms.end());
    if (!RunFilterList(rest, restParms, P.Data, F, expected)) {
      lastError_ = "decoded data over the budget";
      overBudget_ = true;
      return false;
    }
  }
  TColorSpace& CS = P.CS;
  if (P.ImageMask) {
    CS = TColorSpace();
    CS.Family = TColorSpace::Gray, CS.Components = 1;
    P.Bits = 1;
  }
  if (F.Kind == tkCCITT || F.Kind == tkJBIG2) P.Bits = 1;

  // Codec stage: turns compressed kinds into packed samples of the image's colour space, or into
  // final RGB (colour already converted by the codec).
  bool rgbDone = false;  // the samples are 8-bit R,G,B after the codec
  int32_t comps = CS.Components;
  std::string samples;
  plat::Bitmap codecRows;  // a codec's 24-bit picture read as the samples (R, G, B), when not empty
  // A bilevel codec's packed rows (CCITT, JBIG2), read as the samples where they lie, when not
  // empty; inverted: a 1 bit is the sample 0.
  std::vector<uint8_t> bilevel;
  int64_t bilevelRowBytes = 0;
  bool bilevelInverted = false;
  // Fax rows decoded as they are drawn (K of the data).
  std::optional<TORVCCITTDecoder> faxRows;
  int32_t faxK = 0;
  int64_t W = P.Width, H = P.Height;

  // A picture may be far larger than what is held of it: its rows are read one at a time and
  // reduced towards the size drawn, and further where the reduced picture would still pass the
  // bitmap budget. What the rows cost is bounded instead: a side of at most kMaxSourceSide pixels
  // and at most kSourceCapFactor times the bitmap budget in all.
  auto checkSource = [&](int64_t w, int64_t h) {
    if (w < 1 || h < 1 || w > kMaxSourceSide || h > kMaxSourceSide ||
        w * h > kSourceCapFactor * TOrvelPDFLimits::BitmapPixelCap())
      throw EImageBudget("image size outside the bitmap budget");
  };

  std::vector<uint8_t> jpxAlpha;  // opacity inside JPEG 2000 data (at the reduced size)
  std::optional<TJpeg2000Decoder> jpx;
  // How a JPEG 2000 row becomes samples: 1 grey, 3 B,G,R to R,G,B, 4 B,G,R,X to R,G,B,X, 5 the
  // four bytes reversed (CMYK), 6 B,G,R,A to R,G,B, 7 the same with A kept as the opacity.
  int32_t jpxLayout = 0;
  int32_t jpxIndexMax = 0;  // palette indices of fewer than 8 bits: their top value
  int32_t codecFactor = 1;        // the reduction a codec applied while decoding
  bool prefilled = false;         // the codec wrote the 32-bit picture itself
  if (F.Kind == tkDCT) {
    std::string& data = P.Data;
    if (data.size() >= 3 && uint8_t(data[0]) == 0x0A && uint8_t(data[1]) == 0xFF && uint8_t(data[2]) == 0xD8)
      data.erase(0, 1);
    TPDFJPEGImage jpeg;
    jpeg.SetColorManager(manager_);
    {
      plat::TMemoryStream in(std::move(data));  // the picture keeps its own copy of the data
      std::string().swap(data);
      jpeg.LoadFromStream(in);
    }
    checkSource(jpeg.Width(), jpeg.Height());
    // The DCT scaling averages samples: right for colours and grey levels, not for palette indices.
    if (CS.Family != TColorSpace::Indexed) {
      jpeg.ScaleDenom = std::min(8, std::max(ReductionFor(jpeg.Width(), jpeg.Height(), targetW_, targetH_),
                                             FitFactor(jpeg.Width(), jpeg.Height())));
      codecFactor = jpeg.ScaleDenom;
    }
    const bool cmyk = CS.Family == TColorSpace::CMYK || (!CS.Specified && false);
    bool inverted = false;
    if (!P.Decode.empty() && P.Decode.size() >= 2) inverted = P.Decode[0] > P.Decode[1];
    // A colour picture drawn as it decodes (RGB, through its profile if it has one; no Decode
    // mapping, no colour key, no further reduction) goes from the library straight into the
    // device's 32-bit picture.
    bool identity = P.Decode.empty();
    if (P.Decode.size() == 6)
      identity = P.Decode[0] == 0 && P.Decode[1] == 1 && P.Decode[2] == 0 && P.Decode[3] == 1 && P.Decode[4] == 0 &&
                 P.Decode[5] == 1;
    const int64_t scaledW = (jpeg.Width() + codecFactor - 1) / codecFactor;
    const int64_t scaledH = (jpeg.Height() + codecFactor - 1) / codecFactor;
    // CMYK pictures too, converted in place by the picture (their Decode only tells the sense).
    if (cmyk) jpeg.SetUninvertedCMYK(!inverted);
    if (form_ != TPDFPictureForm::Rows24 && !maskMode_ && !P.ImageMask && !jpeg.Grayscale() &&
        (cmyk || ((CS.Family == TColorSpace::RGB || !CS.Specified) && identity)) && !PDFCast<TPDFArray>(Deref(P.Mask)) &&
        ReductionFor(scaledW, scaledH, targetW_, targetH_) == 1 && FitFactor(scaledW, scaledH) == 1 &&
        jpeg.DecodeToImage(picture_)) {
      prefilled = true;
      W = picture_.Width, H = picture_.Height;
      if (cmyk) {
        rgbDone = true;     // converted by the picture
        P.Decode.clear();   // the picture applied the CMYK sense
      } else if (CS.Icc) {
        std::vector<uint8_t> in(size_t(W) * 3), out(size_t(W) * 3);
        for (int32_t y = 0; y < H; ++y) {
          uint8_t* row = picture_.Pixel(0, y);
          for (int64_t x = 0; x < W; ++x)
            in[size_t(3 * x)] = row[4 * x + 2], in[size_t(3 * x + 1)] = row[4 * x + 1], in[size_t(3 * x + 2)] = row[4 * x];
          CS.Icc->Apply(in.data(), in.size(), out.data(), out.size(), size_t(W));
          for (int64_t x = 0; x < W; ++x)
            row[4 * x] = out[size_t(3 * x + 2)], row[4 * x + 1] = out[size_t(3 * x + 1)], row[4 * x + 2] = out[size_t(3 * x)];
        }
      }
      if (!CS.Specified) CS.Family = TColorSpace::RGB, CS.Components = 3;
      comps = 3;
    }
    if (!prefilled) {
      if (cmyk && !inverted) jpeg.DecodeUninvertedCMYK();
      codecRows = jpeg.TakeBitmap();
      if (codecRows.PixelFormat() != plat::pf24bit) codecRows.SetPixelFormat(plat::pf24bit);
      const plat::Bitmap& b24 = codecRows;
      W = b24.Width(), H = b24.Height();
      // Three channels are read where the picture holds them (B and R swapped in place, each row
      // padded to its stride) instead of being copied into packed samples.
      auto useRowsInPlace = [&] {
        for (int32_t y = 0; y < H; ++y) {
          uint8_t* s = codecRows.ScanLine(y);
          for (int64_t x = 0; x < W; ++x) std::swap(s[3 * x], s[3 * x + 2]);
        }
      };
      const bool threeChannels = cmyk || CS.Family == TColorSpace::RGB || (!CS.Specified && !jpeg.Grayscale());
      if (threeChannels || CS.Components == 3) useRowsInPlace();
      if (threeChannels) {
        // Colour already converted by the picture (CMYK through the colour manager).
        if (cmyk) {
          rgbDone = true;
        } else {
          if (!CS.Specified) CS.Family = TColorSpace::RGB, CS.Components = 3;
          comps = 3;
        }
      } else if (CS.Components == 3) {
        // Lab and three-component DeviceN from the JPEG's three channels.
        comps = 3;
      } else {
        // One channel: grey, Separation, Indexed, one-component spaces.
        if (!CS.Specified) CS.Family = TColorSpace::Gray, CS.Components = 1;
        samples.resize(size_t(W * H));
        for (int32_t y = 0; y < H; ++y) {
          const uint8_t* s = b24.ScanLine(y);
          uint8_t* d = reinterpret_cast<uint8_t*>(samples.data()) + size_t(y) * W;
          for (int64_t x = 0; x < W; ++x) d[x] = s[3 * x];
        }
        codecRows = plat::Bitmap();
        comps = 1;
        if (CS.Components != 1) {
          CS = TColorSpace();
          CS.Family = TColorSpace::Gray;
        }
      }
      if (cmyk) P.Decode.clear();  // the picture applied the CMYK sense
    }
    P.Bits = 8;
  } else if (F.Kind == tkJPX) {
    const std::string_view data = P.Source ? *P.Source : std::string_view(P.Data);
    jpx.emplace();
    jpx->SetCMYKFlag(CS.Family == TColorSpace::CMYK);
    try {
      jpx->Open(reinterpret_cast<const uint8_t*>(data.data()), data.size(), kSourceCapFactor);
      checkSource(jpx->Width(), jpx->Height());
      // Drawn smaller: decoded at a lower resolution of the codestream (which averages samples: not
      // for palette indices), the block averaging below doing the rest.
      const int32_t wanted =
          CS.Family == TColorSpace::Indexed
              ? 1
              : std::max(ReductionFor(jpx->Width(), jpx->Height(), targetW_, targetH_), FitFactor(jpx->Width(), jpx->Height()));
      codecFactor = jpx->Decode(wanted);
    } catch (const EJpeg2000Error& E) {
      lastError_ = E.what();
      return false;
    }
    std::string().swap(P.Data);  // the codec is done with the data
    W = jpx->Width(), H = jpx->Height();
    checkSource(W, H);
    const int32_t n = jpx->BytesPerPixel();
    jpxLayout = n == 1 ? 1 : n == 3 ? 3 : jpx->CMYKFlag() ? 5 : 4;
    // The JPEG 2000 data's own colour space when the dictionary gives none or it disagrees.
    if (CS.Components != n && !(CS.Family == TColorSpace::Indexed && n == 1)) {
      CS = TColorSpace();
      if (n == 1) CS.Family = TColorSpace::Gray, CS.Components = 1;
      else if (n == 3) CS.Family = TColorSpace::RGB, CS.Components = 3;
      else {
        // Four components without CMYK: R, G, B and an opacity channel, which is the image's soft
        // mask when the dictionary's SMaskInData asks for it.
        jpxLayout = P.SMaskInData ? 7 : 6;
        CS.Family = TColorSpace::RGB, CS.Components = 3;
      }
      P.Decode.clear();
    }
    if (CS.Family == TColorSpace::Indexed && n == 1 && jpx->Precision() >= 1 && jpx->Precision() < 8)
      jpxIndexMax = (1 << jpx->Precision()) - 1;  // the codec scales samples of fewer bits to bytes; an index keeps its value
    comps = CS.Components;
    P.Bits = 8;
  } else if (F.Kind == tkJBIG2) {
    std::string globals;
    if (F.Parms) {
      if (auto* g = PDFCast<TPDFStream>(F.Parms->GetValue("JBIG2Globals", true)))
        globals = StreamData(g, OnBeforeStreamRead, OnAfterStreamRead);
    }
    TORVJBIG2Decoder jb;
    if (!jb.DecodeWithGlobals(P.Data, globals)) {
      lastError_ = "JBIG2 decoding failed";
      return false;
    }
    std::string().swap(P.Data);
    W = jb.Width, H = jb.Height;
    checkSource(W, H);
    // The page's packed rows are the samples (JBIG2 marks black with 1, the samples 0).
    bilevelRowBytes = jb.RowBytes();
    bilevel = jb.TakePacked();
    bilevelInverted = true;
    P.Bits = 1;
    if (CS.Family != TColorSpace::Indexed) CS.Family = TColorSpace::Gray, CS.Components = 1;
    comps = 1;
  } else if (F.Kind == tkCCITT) {
    auto* prm = F.Parms;
    const int32_t K = prm ? prm->GetInteger("K", 0) : 0;
    bool byteAlign = false, blackIs1 = false;
    if (prm) {
      if (auto* b = PDFCast<TPDFBoolean>(prm->GetValue("EncodedByteAlign", true))) byteAlign = b->GetValue();
      if (auto* b = PDFCast<TPDFBoolean>(prm->GetValue("BlackIs1", true))) blackIs1 = b->GetValue();
    }
    const int32_t columns = prm ? prm->GetInteger("Columns", 1728) : 1728;
    int32_t rows = prm ? prm->GetInteger("Rows", int32_t(H)) : int32_t(H);
    if (H > 0) rows = int32_t(H);
    checkSource(columns, rows);
    W = std::min<int64_t>(W > 0 ? W : columns, columns);
    H = rows;
    // The decoded rows are the samples as they are (the columns past the image's width are not
    // read); the fax decoder gives 1 for black, the samples 0 for black unless BlackIs1.
    bilevelInverted = !blackIs1;
    P.Bits = 1;
    if (CS.Family != TColorSpace::Indexed) CS.Family = TColorSpace::Gray, CS.Components = 1;
    comps = 1;
    if (!PDFCast<TPDFArray>(Deref(P.Mask)) && !(CS.Icc && CS.Family != TColorSpace::Indexed)) {
      // Rows handed over as the fax decoder finishes them and reduced at once, where they go
      // through the bilevel rows below (no colour key, no profile): the picture is never held whole.
      faxRows.emplace(columns, rows, 1, byteAlign, false);
      faxK = K;
      bilevelRowBytes = faxRows->RowBytes();
    } else {
      TORVCCITTDecoder fax(columns, rows, 1, byteAlign, false);
      TCCITTByteArray out;
      bool ok = true;
      if (K < 0) {
        ok = fax.DecodeT6(out, P.Data);
        if (!ok) {
          // Damaged Group 4 data is read again tolerantly: the rows before the damage are shown.
          ok = fax.DecodeT6(out, P.Data, true) || fax.RowsDecoded() > 0;
          lastError_ = "CCITT Group 4 data damaged after row " + std::to_string(fax.RowsDecoded());
        }
      } else if (K == 0) {
        fax.Decode1D(out, P.Data);
      } else {
        try {
          fax.Decode2D(out, P.Data);
        } catch (const EInvalidOperation& E) {
          lastError_ = E.what();  // keeps the rows decoded before the damage
        }
      }
      if (!ok) {
        lastError_ = "CCITT Group 4 decoding failed";
        return false;
      }
      std::string().swap(P.Data);
      bilevelRowBytes = fax.RowBytes();
      out.resize(size_t(bilevelRowBytes * H), 0);
      bilevel = std::move(out);
    }
  } else if (F.Kind == tkNone) {
    if (!reader) samples.swap(P.Data);
  }

  // Raw samples.
  if (P.Bits != 1 && P.Bits != 2 && P.Bits != 4 && P.Bits != 8 && P.Bits != 16) {
    lastError_ = "unsupported bits per component";
    return false;
  }
  if (CS.Family == TColorSpace::Indexed && P.Bits == 16) {
    lastError_ = "unsupported bits per component";
    return false;
  }
  checkSource(W, H);
  const int32_t n = rgbDone ? 3 : comps;
  const int32_t bits = rgbDone ? 8 : P.Bits;
  const int64_t rowBytes = (W * n * bits + 7) / 8;
  if (reader && (rgbDone || bits != (P.ImageMask ? 1 : P.Bits) || n != (P.ImageMask ? 1 : P.CS.Components)))
    throw std::logic_error("image rows do not match the inflated data");
  const bool inPlace = !codecRows.Empty() || !bilevel.empty();
  if (!codecRows.Empty() && (n != 3 || bits != 8 || codecRows.Width() != W || codecRows.Height() != H))
    throw std::logic_error("image rows do not match the codec's picture");
  if (!bilevel.empty() && (n != 1 || bits != 1 || bilevelRowBytes < rowBytes ||
                           int64_t(bilevel.size()) < bilevelRowBytes * H))
    throw std::logic_error("image rows do not match the codec's picture");
  if (faxRows && (n != 1 || bits != 1 || bilevelRowBytes < rowBytes))
    throw std::logic_error("image rows do not match the codec's picture");
  const bool streamed = reader || jpx;
  if (!streamed && P.Source && static_cast<int64_t>(P.Source->size()) < rowBytes * H) {
    samples.assign(*P.Source);  // short data: padded below
    P.Source.reset();
  }
  if (!streamed && !inPlace && !prefilled && !faxRows && !P.Source && static_cast<int64_t>(samples.size()) < rowBytes * H)
    samples.resize(size_t(rowBytes * H), '\0');
  const char* sampleBytes = P.Source && !streamed ? P.Source->data() : samples.data();
  TSampleRows rows{!bilevel.empty()   ? bilevel.data()
                   : inPlace          ? codecRows.Memory()
                                      : reinterpret_cast<const uint8_t*>(sampleBytes),
                   !bilevel.empty() ? bilevelRowBytes : inPlace ? codecRows.Stride() : rowBytes, bits};
  // Streamed rows: the current one and (for the PNG predictors) the one before.
  std::vector<uint8_t> streamRow(streamed ? size_t(rowBytes) : 0), streamPrev(reader && pngUnit ? size_t(rowBytes) : 0);
  std::vector<uint8_t> jpxRow(jpx ? size_t(W) * size_t(jpx->BytesPerPixel()) : 0), jpxAlphaRow(jpxLayout == 7 ? size_t(W) : 0);
  std::optional<TPlaneReducer> jpxAlphaReducer;
  auto readRow = [&](int64_t y) {
    uint8_t* cur = streamRow.data();
    if (jpx) {
      const uint8_t* s = jpxRow.data();
      jpx->ReadRow(int32_t(y), jpxRow.data());
      switch (jpxLayout) {
        case 1:
          if (jpxIndexMax) for (int64_t x = 0; x < W; ++x) cur[x] = uint8_t((s[x] * jpxIndexMax + 127) / 255);
          else std::memcpy(cur, s, size_t(W));
          break;
        case 3:
          for (int64_t x = 0; x < W; ++x) cur[3 * x] = s[3 * x + 2], cur[3 * x + 1] = s[3 * x + 1], cur[3 * x + 2] = s[3 * x];
          break;
        case 4:
          for (int64_t x = 0; x < W; ++x)
            cur[4 * x] = s[4 * x + 2], cur[4 * x + 1] = s[4 * x + 1], cur[4 * x + 2] = s[4 * x], cur[4 * x + 3] = s[4 * x + 3];
          break;
        case 5:
          for (int64_t x = 0; x < W; ++x)
            for (int k = 0; k < 4; ++k) cur[4 * x + k] = s[4 * x + 3 - k];
          break;
        default:  // 6, 7
          for (int64_t x = 0; x < W; ++x) cur[3 * x] = s[4 * x + 2], cur[3 * x + 1] = s[4 * x + 1], cur[3 * x + 2] = s[4 * x];
          if (jpxLayout != 7) break;
          for (int64_t x = 0; x < W; ++x) jpxAlphaRow[size_t(x)] = s[4 * x + 3];
          if (jpxAlphaReducer) jpxAlphaReducer->Add(y, jpxAlphaRow.data());
          else std::memcpy(jpxAlpha.data() + size_t(y * W), jpxAlphaRow.data(), size_t(W));
          break;
      }
      rows.Data = cur;
      return;
    }
    if (pngUnit) {
      std::swap(streamRow, streamPrev);
      cur = streamRow.data();
      uint8_t filterByte = 0;
      const int64_t got = reader->Read(&filterByte, 1) + reader->Read(cur, rowBytes);
      // A partial row is dropped (as undoing the predictor on whole data drops it).
      if (got < rowBytes + 1) std::memset(cur, 0, size_t(rowBytes));
      else UnfilterPNGRow(filterByte, cur, y > 0 ? streamPrev.data() : nullptr, size_t(rowBytes), size_t(pngUnit));
    } else {
      int64_t got = reader->Read(cur, rowBytes);
      if (tiffRows) {
        // A partial row is dropped (as undoing the predictor on whole data drops it), except after
        // LZW, where it stays as decoded.
        if (got == rowBytes) UndoTIFFPredictorRow(cur, rowBytes, tiff.Colors, tiff.BitsPerComponent, tiff.Columns);
        else if (!keepPartialRow) got = 0;
      }
      if (got < rowBytes) std::memset(cur + got, 0, size_t(rowBytes - got));
    }
    rows.Data = cur;
  };

  // Reduction towards the target size: rows are converted one at a time and averaged into the
  // smaller picture, so only the samples and the reduced picture are held. The blocks leave at
  // least twice the pixels drawn along each side: the surface averages the rest over its own
  // pixels, and blocks that large already would move a one-pixel line by up to a block.
  // A picture still over the bitmap budget at that size is reduced until it fits.
  const int32_t boxFactor = prefilled ? 1 : std::max(ReductionFor(W, H, 2 * targetW_, 2 * targetH_), FitFactor(W, H));
  reduceFactor_ = codecFactor * boxFactor;
  const int64_t RW = (W + boxFactor - 1) / boxFactor, RH = (H + boxFactor - 1) / boxFactor;
  if (!TOrvelPDFLimits::BitmapFits(RW, RH)) throw EImageBudget("image size outside the bitmap budget");
  // Where the pixels go, and their bytes a pixel (step): the 24-bit picture (3), the device's
  // 32-bit picture (4) or, in mask mode, the mask's plane (1: the grey level; 0: a stencil mask,
  // whose coverage is the opacity the rows write). Every row is written by the loop below
  // (directly or by the reducer), so the 24-bit pixels are not zeroed first; a failure on the way
  // leaves no half-written picture behind.
  const bool stencil = P.ImageMask;
  plat::ThrowIfCancelled();  // before the picture is made
  int step = 3;
  if (maskMode_) {
    step = stencil ? 0 : 1;
    if (!stencil) alpha_.assign(size_t(RW * RH), 0);
  } else if (form_ != TPDFPictureForm::Rows24 && !stencil) {
    step = 4;
    if (!prefilled) picture_ = plat::Image(int32_t(RW), int32_t(RH));
  } else {
    bitmap_ = plat::Bitmap(int32_t(RW), int32_t(RH), plat::pf24bit, plat::NoFill);
  }
  width_ = int32_t(RW), height_ = int32_t(RH);
  auto outRow = [&](int64_t y) -> uint8_t* {
    switch (step) {
      case 4: return picture_.Pixel(0, int32_t(y));
      case 3: return bitmap_.ScanLine(int32_t(y));
      case 1: return alpha_.data() + size_t(y * RW);
      default: return nullptr;
    }
  };
  struct TDropOnFailure {
    TPDFImageDecoder& Target;
    bool Done = false;
    ~TDropOnFailure() {
      if (Done) return;
      Target.bitmap_ = plat::Bitmap();
      Target.picture_ = plat::Image();
      std::vector<uint8_t>().swap(Target.alpha_);
      Target.width_ = Target.height_ = 0;
    }
  } dropOnFailure{*this};
  if (jpxLayout == 7) {
    jpxAlpha.resize(size_t(RW * RH));
    if (boxFactor > 1) jpxAlphaReducer.emplace(boxFactor, W, H, jpxAlpha.data());
  }
  decoded_ = true;
  const uint32_t maxV = bits == 16 ? 65535u : (1u << bits) - 1;

  // Decode ranges per component (index units for Indexed).
  std::vector<double> dmin(static_cast<size_t>(n)), dmax(static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    double lo = 0, hi = 1;
    if (CS.Family == TColorSpace::Indexed) hi = maxV;
    if (CS.Family == TColorSpace::Lab && !rgbDone && c > 0) lo = 0, hi = 1;  // a*, b* as a fraction of Range
    if (!rgbDone && P.Decode.size() >= size_t(2 * n)) {
      lo = P.Decode[size_t(2 * c)], hi = P.Decode[size_t(2 * c + 1)];
      if (CS.Family == TColorSpace::Lab) {
        // Lab Decode arrays give L* and a*/b* in their own units: convert to the 0..1 form.
        if (c == 0) lo /= 100, hi /= 100;
        else {
          const double r0 = CS.Range[c == 1 ? 0 : 2], r1 = CS.Range[c == 1 ? 1 : 3];
          const double span = r1 - r0 != 0 ? r1 - r0 : 1;
          lo = (lo - r0) / span, hi = (hi - r0) / span;
        }
      }
    }
    dmin[size_t(c)] = lo, dmax[size_t(c)] = hi;
  }
  // Bilevel rows whose 1 bits are the sample 0 (n is 1): the Decode range reversed reads them.
  if (bilevelInverted) std::swap(dmin[0], dmax[0]);
  // Tables of decoded values for depths up to 8 bits.
  std::vector<std::vector<double>> table(static_cast<size_t>(n));
  if (bits <= 8) {
    for (int32_t c = 0; c < n; ++c) {
      table[size_t(c)].resize(maxV + 1);
      for (uint32_t s = 0; s <= maxV; ++s)
        table[size_t(c)][s] = dmin[size_t(c)] + s * (dmax[size_t(c)] - dmin[size_t(c)]) / maxV;
    }
  }
  auto decoded = [&](int32_t c, uint32_t s) {
    return bits <= 8 ? table[size_t(c)][s] : dmin[size_t(c)] + s * (dmax[size_t(c)] - dmin[size_t(c)]) / maxV;
  };

  // Colour-key ranges (in sample units).
  std::vector<int64_t> keys;
  if (!maskMode_ && !P.ImageMask) {
    if (auto* arr = PDFCast<TPDFArray>(Deref(P.Mask))) {
      for (int32_t i = 0; i < arr->GetCount() && i < 64; ++i) keys.push_back(IntOf(arr->GetItem(i), 0));
      if (keys.size() < size_t(2 * comps) || rgbDone) keys.clear();
      // Ranges of the samples as the inverted bilevel rows hold them.
      if (bilevelInverted && keys.size() >= 2) {
        const int64_t lo = keys[0], hi = keys[1];
        keys[0] = 1 - hi, keys[1] = 1 - lo;
      }
    }
  }
  const bool rowAlpha = stencil || !keys.empty();
  if (rowAlpha) alpha_.assign(size_t(RW * RH), 255);
  std::optional<TBoxReducer> reducer;
  std::vector<uint8_t> fullRow, fullAlpha;
  if (boxFactor > 1) {
    reducer.emplace(boxFactor, W, H, rowAlpha);
    fullRow.resize(size_t(W) * 3);
    if (rowAlpha) fullAlpha.resize(size_t(W));
  }
  auto finishRow = [&](int64_t y) {
    if (!reducer) return;
    const int64_t ry = y / boxFactor;
    reducer->Add(y, fullRow.data(), rowAlpha ? fullAlpha.data() : nullptr, outRow(ry),
                 rowAlpha ? alpha_.data() + size_t(ry * RW) : nullptr, step);
  };

  std::vector<double> comp(size_t(std::max(n, 32)));
  std::vector<uint32_t> raw(static_cast<size_t>(n));
  TPDFColorRef lastColor = 0;
  bool haveLast = false;
  std::vector<double> lastComp(static_cast<size_t>(n), -1);
  // The colours of an Indexed image's entries, converted once (an entry beyond the lookup is black).
  std::vector<TPDFColorRef> palette;
  if (CS.Family == TColorSpace::Indexed && CS.HiVal >= 0 && !rgbDone && !stencil) {
    palette.assign(size_t(CS.HiVal) + 1, 0);
    const TColorSpace& base = *CS.Base;
    const int32_t bn = base.Components;
    for (size_t i = 0; i < palette.size(); ++i) {
      const size_t at = i * size_t(bn);
      if (at + size_t(bn) > CS.Lookup.size()) continue;
      for (int32_t c = 0; c < bn; ++c) comp[size_t(c)] = uint8_t(CS.Lookup[at + size_t(c)]) / 255.0;
      palette[i] = base.ToColor(comp.data(), *manager_);
    }
  }
  // ICC-based samples go through the profile a row at a time.
  const bool iccRows = CS.Icc && !rgbDone && !stencil &&
                       (CS.Family == TColorSpace::Gray || CS.Family == TColorSpace::RGB || CS.Family == TColorSpace::CMYK);
  std::vector<uint8_t> iccIn(iccRows ? size_t(W) * size_t(n) : 0), iccOut(iccRows ? size_t(W) * 3 : 0);
  // 8-bit RGB or grey samples without a colour key: each component's 256 bytes made once (the
  // values the per-sample path gives).
  const bool byteRows = !iccRows && !rgbDone && !stencil && keys.empty() && bits == 8 && rows.Bits == 8 &&
                        ((CS.Family == TColorSpace::RGB && n == 3) ||
                         ((CS.Family == TColorSpace::Gray || CS.Family == TColorSpace::Unknown) && n == 1));
  std::vector<std::vector<uint8_t>> byteLut;
  if (byteRows) {
    byteLut.resize(size_t(n));
    for (int32_t c = 0; c < n; ++c) {
      byteLut[size_t(c)].resize(256);
      for (uint32_t v = 0; v < 256; ++v) byteLut[size_t(c)][v] = ClampByte(decoded(c, v) * 255);
    }
  }
  // Tables that give every byte back (the default decoding of 8-bit samples): the rows are only
  // rearranged.
  bool identityLut = byteRows;
  for (const std::vector<uint8_t>& lut : byteLut)
    for (uint32_t v = 0; v < 256 && identityLut; ++v) identityLut = lut[v] == v;
  // Bilevel rows (one bit a pixel, one component: fax, JBIG2, one-bit grey, stencils and two-entry
  // palettes) have two colours: each is converted once, and a reduced row is the blend of the two
  // by the bits counted in each block, so no full-size row is ever expanded.
  const bool bilevelRows = bits == 1 && n == 1 && !rgbDone && !iccRows && keys.empty() && !prefilled;
  // Bits set in each byte value (a table: the processor's own count is not assumed).
  static constexpr auto kOnes = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 1; v < 256; ++v) t[size_t(v)] = uint8_t(t[size_t(v >> 1)] + (v & 1));
    return t;
  }();
  if (bilevelRows) {
    uint8_t colour[2][3] = {}, opacity[2] = {255, 255};  // B, G, R and the opacity of the sample 0 and 1
    for (uint32_t v = 0; v < 2; ++v) {
      uint8_t r, g, b;
      if (stencil) {
        const bool paint = decoded(0, v) < 0.5;
        r = g = b = paint ? 0 : 255;
        opacity[v] = paint ? 255 : 0;
      } else if (CS.Family == TColorSpace::Indexed) {
        const double iv = std::nearbyint(decoded(0, v));
        int64_t idx = iv < 0 ? 0 : iv > 255 ? 255 : int64_t(iv);
        TPDFColorRef color = 0;
        if (CS.HiVal >= 0) color = palette[size_t(std::min<int64_t>(idx, CS.HiVal))];
        r = uint8_t(color), g = uint8_t(color >> 8), b = uint8_t(color >> 16);
      } else if (CS.Family == TColorSpace::Gray || CS.Family == TColorSpace::Unknown) {
        r = g = b = ClampByte(decoded(0, v) * 255);
      } else {
        comp[0] = decoded(0, v);
        const TPDFColorRef color = CS.ToColor(comp.data(), *manager_);
        r = uint8_t(color), g = uint8_t(color >> 8), b = uint8_t(color >> 16);
      }
      colour[v][0] = b, colour[v][1] = g, colour[v][2] = r;
    }
    auto put = [&](uint8_t* Dst, int64_t X, const uint8_t* C) {
      if (step >= 3) {
        Dst[step * X] = C[0], Dst[step * X + 1] = C[1], Dst[step * X + 2] = C[2];
        if (step == 4) Dst[4 * X + 3] = 255;
      } else if (step == 1) {
        Dst[X] = C[0];
      }
    };
    const int64_t F = boxFactor, fullBytes = W >> 3;
    const int tail = int(W & 7);
    const uint8_t tailMask = uint8_t(0xFF00u >> tail);
    std::vector<uint32_t> ones(F > 1 ? size_t(RW) : 0);
    int blockShift = 0;  // bytes a block as a power of two, for blocks of 8 pixels or more
    while (F >= 8 && (int64_t{8} << blockShift) < F) ++blockShift;
    const int perByte = F < 8 ? int(8 / F) : 1;
    const uint32_t subMask = F < 8 ? (1u << F) - 1 : 0;
    // Row Y of the picture (packed bits at Src), rows coming in order.
    auto bilevelRow = [&](int64_t y, const uint8_t* src) {
      if ((y & 63) == 0) plat::ThrowIfCancelled();
      if (F == 1) {
        uint8_t* dst = outRow(y);
        uint8_t* arow = rowAlpha ? alpha_.data() + size_t(y * W) : nullptr;
        for (int64_t x = 0; x < W; ++x) {
          const int v = (src[x >> 3] >> (7 - (x & 7))) & 1;
          put(dst, x, colour[v]);
          if (arow) arow[x] = opacity[v];
        }
        return;
      }
      uint32_t* o = ones.data();
      if (F >= 8) {
        for (int64_t i = 0; i < fullBytes; ++i) o[i >> blockShift] += kOnes[src[i]];
        if (tail) o[fullBytes >> blockShift] += kOnes[uint8_t(src[fullBytes] & tailMask)];
      } else {
        for (int64_t i = 0; i <= fullBytes; ++i) {
          uint32_t byte = i < fullBytes ? src[i] : tail ? uint32_t(src[i] & tailMask) : 0;
          if (!byte) continue;
          // The last byte's blocks past the width (its bits are cleared) are not counted.
          for (int j = 0; j < perByte && i * perByte + j < RW; ++j)
            o[i * perByte + j] += kOnes[(byte >> (8 - F * (j + 1))) & subMask];
        }
      }
      const int64_t rowsIn = y % F + 1;
      if (rowsIn < F && y + 1 < H) return;
      const int64_t ry = y / F;
      uint8_t* dst = outRow(ry);
      uint8_t* arow = rowAlpha ? alpha_.data() + size_t(ry * RW) : nullptr;
      for (int64_t bx = 0; bx < RW; ++bx) {
        const uint64_t count = uint64_t(std::min<int64_t>(F, W - bx * F) * rowsIn);
        const uint64_t k1 = std::min<uint64_t>(o[bx], count), k0 = count - k1;
        o[bx] = 0;
        uint8_t c[3];
        if (rowAlpha) {
          // The colours weighted by their opacity, as the block reducer does.
          const uint64_t w0 = k0 * opacity[0], w1 = k1 * opacity[1], weight = w0 + w1;
          for (int k = 0; k < 3; ++k) c[k] = weight ? uint8_t((colour[0][k] * w0 + colour[1][k] * w1 + weight / 2) / weight) : 0;
          arow[bx] = uint8_t((weight + count / 2) / count);
        } else {
          for (int k = 0; k < 3; ++k) c[k] = uint8_t((colour[0][k] * k0 + colour[1][k] * k1 + count / 2) / count);
        }
        put(dst, bx, c);
      }
    };
    if (!faxRows) {
      for (int64_t y = 0; y < H; ++y) {
        if (streamed) readRow(y);
        bilevelRow(y, rows.Data + (streamed ? 0 : y) * rows.RowBytes);
      }
    } else {
      // The fax decoder hands its rows over as it finishes them; rows it never reaches (after
      // damaged data) are white.
      int64_t next = 0;
      faxRows->OnRow = [&](int32_t R, const uint8_t* Bits) {
        if (R == next && next < H) bilevelRow(next++, Bits);
      };
      TCCITTByteArray one;
      bool ok = true;
      if (faxK < 0) {
        ok = faxRows->DecodeT6(one, P.Data, true);
      } else if (faxK == 0) {
        faxRows->Decode1D(one, P.Data);
      } else {
        try {
          faxRows->Decode2D(one, P.Data);
        } catch (const EInvalidOperation& E) {
          lastError_ = E.what();  // the rows decoded before the damage are shown
        }
      }
      if (!ok) {
        if (next == 0) {
          lastError_ = "CCITT Group 4 decoding failed";
          decoded_ = false;
          return false;
        }
        lastError_ = "CCITT Group 4 data damaged after row " + std::to_string(faxRows->RowsDecoded());
      }
      const std::vector<uint8_t> white(size_t(bilevelRowBytes), 0);
      while (next < H) bilevelRow(next++, white.data());
    }
  } else if (faxRows) {
    throw std::logic_error("fax rows without the bilevel path");
  }
  for (int64_t y = 0; y < H && !prefilled && !bilevelRows; ++y) {
    // A cancel stops the rows (what was filled stays, as after damaged data).
    if ((y & 63) == 0) plat::ThrowIfCancelled();
    if (streamed) readRow(y);
    const int64_t sy = streamed ? 0 : y;  // the row in rows.Data
    uint8_t* dst = reducer ? fullRow.data() : outRow(y);
    const int ds = reducer ? 3 : step;
    uint8_t* arow = !rowAlpha ? nullptr : reducer ? fullAlpha.data() : alpha_.data() + size_t(y * W);
    if (reducer && rowAlpha) std::fill(fullAlpha.begin(), fullAlpha.end(), uint8_t(255));
    if (iccRows) {
      for (int64_t x = 0; x < W; ++x) {
        for (int32_t c = 0; c < n; ++c) {
          const uint32_t v = rows.Get(sy, x * n + c);
          iccIn[size_t(x * n + c)] = ClampByte(decoded(c, v) * 255);
          if (!keys.empty()) raw[size_t(c)] = v;
        }
        if (!keys.empty()) {
          bool in = true;
          for (int32_t c = 0; c < n && in; ++c) in = raw[size_t(c)] >= keys[size_t(2 * c)] && raw[size_t(c)] <= keys[size_t(2 * c + 1)];
          if (in) arow[x] = 0;
        }
      }
      CS.Icc->Apply(iccIn.data(), iccIn.size(), iccOut.data(), iccOut.size(), size_t(W));
      for (int64_t x = 0; x < W && ds >= 3; ++x) {
        dst[ds * x] = iccOut[size_t(3 * x + 2)], dst[ds * x + 1] = iccOut[size_t(3 * x + 1)], dst[ds * x + 2] = iccOut[size_t(3 * x)];
        if (ds == 4) dst[4 * x + 3] = 255;
      }
      for (int64_t x = 0; x < W && ds == 1; ++x) dst[x] = iccOut[size_t(3 * x + 2)];
      finishRow(y);
      continue;
    }
    if (byteRows) {
      // 8-bit grey or RGB samples through the tables of their bytes.
      const uint8_t* src = rows.Data + sy * rows.RowBytes;
      if (n == 3) {
        const uint8_t *l0 = byteLut[0].data(), *l1 = byteLut[1].data(), *l2 = byteLut[2].data();
        if (ds == 4) {
          for (int64_t x = 0; x < W; ++x, src += 3)
            dst[4 * x] = l2[src[2]], dst[4 * x + 1] = l1[src[1]], dst[4 * x + 2] = l0[src[0]], dst[4 * x + 3] = 255;
        } else if (ds == 3 && identityLut) {
          for (int64_t x = 0; x < W; ++x, src += 3) dst[3 * x] = src[2], dst[3 * x + 1] = src[1], dst[3 * x + 2] = src[0];
        } else if (ds == 3) {
          for (int64_t x = 0; x < W; ++x, src += 3) dst[3 * x] = l2[src[2]], dst[3 * x + 1] = l1[src[1]], dst[3 * x + 2] = l0[src[0]];
        } else if (ds == 1) {
          for (int64_t x = 0; x < W; ++x, src += 3) dst[x] = l2[src[2]];
        }
      } else {
        const uint8_t* l0 = byteLut[0].data();
        if (ds == 4) {
          for (int64_t x = 0; x < W; ++x) {
            const uint8_t v = l0[src[x]];
            dst[4 * x] = v, dst[4 * x + 1] = v, dst[4 * x + 2] = v, dst[4 * x + 3] = 255;
          }
        } else if (ds == 3 && identityLut) {
          for (int64_t x = 0; x < W; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        } else if (ds == 3) {
          for (int64_t x = 0; x < W; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = l0[src[x]];
        } else if (ds == 1) {
          for (int64_t x = 0; x < W; ++x) dst[x] = l0[src[x]];
        }
      }
      finishRow(y);
      continue;
    }
    for (int64_t x = 0; x < W; ++x) {
      for (int32_t c = 0; c < n; ++c) raw[size_t(c)] = rows.Get(sy, x * n + c);
      if (!keys.empty()) {
        bool in = true;
        for (int32_t c = 0; c < n && in; ++c) in = raw[size_t(c)] >= keys[size_t(2 * c)] && raw[size_t(c)] <= keys[size_t(2 * c + 1)];
        if (in) arow[x] = 0;
      }
      uint8_t r, g, b;
      if (rgbDone) {
        r = uint8_t(raw[0]), g = uint8_t(raw[1]), b = uint8_t(raw[2]);
      } else if (stencil) {
        // Painted where the decoded sample is 0.
        const bool paint = decoded(0, raw[0]) < 0.5;
        r = g = b = paint ? 0 : 255;
        arow[x] = paint ? 255 : 0;
      } else if (CS.Family == TColorSpace::Indexed) {
        double iv = std::nearbyint(decoded(0, raw[0]));
        int64_t idx = iv < 0 ? 0 : iv > 255 ? 255 : int64_t(iv);
        if (CS.HiVal < 0) {
          r = g = b = 0;
        } else {
          if (idx > CS.HiVal) idx = CS.HiVal;
          const TPDFColorRef color = palette[size_t(idx)];
          r = uint8_t(color), g = uint8_t(color >> 8), b = uint8_t(color >> 16);
        }
      } else if (CS.Family == TColorSpace::RGB) {
        r = ClampByte(decoded(0, raw[0]) * 255), g = ClampByte(decoded(1, raw[1]) * 255), b = ClampByte(decoded(2, raw[2]) * 255);
      } else if (CS.Family == TColorSpace::Gray || CS.Family == TColorSpace::Unknown) {
        r = g = b = ClampByte(decoded(0, raw[0]) * 255);
      } else {
        for (int32_t c = 0; c < n; ++c) comp[size_t(c)] = decoded(c, raw[size_t(c)]);
        bool same = haveLast;
        for (int32_t c = 0; c < n && same; ++c) same = comp[size_t(c)] == lastComp[size_t(c)];
        if (!same) {
          lastColor = CS.ToColor(comp.data(), *manager_);
          for (int32_t c = 0; c < n; ++c) lastComp[size_t(c)] = comp[size_t(c)];
          haveLast = true;
        }
        r = uint8_t(lastColor), g = uint8_t(lastColor >> 8), b = uint8_t(lastColor >> 16);
      }
      if (ds == 4) dst[4 * x] = b, dst[4 * x + 1] = g, dst[4 * x + 2] = r, dst[4 * x + 3] = 255;
      else if (ds == 3) dst[3 * x] = b, dst[3 * x + 1] = g, dst[3 * x + 2] = r;
      else if (ds == 1) dst[x] = b;
    }
    finishRow(y);
  }
  dropOnFailure.Done = true;
  // The samples are not needed past here: freed before any mask is decoded.
  std::string().swap(samples);
  codecRows = plat::Bitmap();
  reader.reset();
  jpx.reset();
  std::string().swap(P.Data);
  W = RW, H = RH;
  if (stencil) maskKind_ = imkStencil;
  else if (!keys.empty()) maskKind_ = imkColorKey;
  if (maskMode_ || stencil) return true;
  if (!jpxAlpha.empty() && jpxAlpha.size() == size_t(W * H)) {
    if (alpha_.empty()) {
      alpha_ = std::move(jpxAlpha);
    } else {
      for (size_t i = 0; i < alpha_.size(); ++i) alpha_[i] = uint8_t(alpha_[i] * jpxAlpha[i] / 255);
    }
    maskKind_ = imkSoftMask;
    return true;  // the opacity in the data replaces an SMask entry
  }

  // Soft mask or mask image: decoded by a second decoder in mask mode.
  auto subMask = [&](TPDFObject* Ref, bool Soft) -> bool {
    auto* s = PDFCast<TPDFStream>(Deref(Ref));
    if (!s) return false;
    TPDFImageDecoder sub;
    sub.maskMode_ = true;
    sub.manager_ = manager_;
    sub.SetTargetSize(targetW_, targetH_);
    sub.OnBeforeStreamRead = OnBeforeStreamRead;
    sub.OnAfterStreamRead = OnAfterStreamRead;
    const bool isRef = PDFCast<TPDFIndRef>(Ref) != nullptr;
    if (isRef && OnBeforeStreamRead) OnBeforeStreamRead(s);
    const bool ok = sub.LoadImageXObject(s);
    if (isRef && OnAfterStreamRead) OnAfterStreamRead(s);
    const int32_t mw = sub.Width(), mh = sub.Height();
    if (!ok && sub.OverBudget()) {
      // A mask that cannot be decoded leaves the image undrawn (not painted opaque) and reported.
      overBudget_ = true;
      lastError_ = "mask: " + sub.LastError();
      decoded_ = false;
      return false;
    }
    // The mask's values are its plane (a grey level, or a stencil's coverage): no picture of it.
    if (!ok || mw <= 0 || mh <= 0 || sub.alpha_.size() != size_t(mw) * size_t(mh)) return false;
    std::vector<uint8_t> plane = std::move(sub.alpha_);
    // Image and mask meet at the larger of their sizes along each side. Where a target is given, a
    // mask side more than twice what the drawing needs (twice the size drawn, or the image's own)
    // is halved until it is not (a mask of another shape, such as 100,000 x 1, does not stretch
    // the image to its width times the image's height); sides within that are kept as they are,
    // so that no mask is resampled by an odd ratio.
    //
    // A reduced image (held at 1 / reduceFactor_ of its size in the file) whose side in the file
    // is at least the mask's meets the mask at the image's held side: the mask is averaged down
    // to it, and the image is not enlarged again to the mask's side (which would hold the
    // picture at the file's size after all: a 1,366 x 2,048 cover with a mask of its own size,
    // decoded at half size, was blown up to 11 MB).
    const int64_t reduced = reduceFactor_;
    auto meet = [reduced](int64_t Own, int64_t Mask, double Target) {
      if (reduced > 1 && Own < Mask && Own <= INT64_MAX / reduced && Own * reduced >= Mask)
        return int32_t(std::clamp<int64_t>(Own, 1, INT32_MAX));
      int64_t side = std::max(Own, Mask);
      if (Target > 0 && std::isfinite(Target) && Target < 1e9) {
        const int64_t need = std::max(Own, int64_t(std::ceil(2 * Target)));
        if (Mask > 2 * need) {
          int64_t m = Mask;
          while ((m + 1) / 2 >= need) m = (m + 1) / 2;
          side = std::max(Own, m);
        }
      }
      return int32_t(std::clamp<int64_t>(side, 1, INT32_MAX));
    };
    const int32_t tw = meet(W, mw, targetW_), th = meet(H, mh, targetH_);
    if (!TOrvelPDFLimits::BitmapFits(tw, th)) return false;
    if (tw <= mw && th <= mh && (tw < mw || th < mh)) plane = AveragePlane(plane, mw, mh, tw, th);
    else if (tw != mw || th != mh) plane = ResamplePlane(plane, mw, mh, tw, th);
    if (tw != W || th != H) {
      if (!alpha_.empty()) alpha_ = ResamplePlane(alpha_, int32_t(W), int32_t(H), tw, th);
      if (step == 4) picture_ = ResampleImage(picture_, tw, th);
      else bitmap_ = ResampleBitmap(bitmap_, tw, th);
      W = tw, H = th;
      width_ = tw, height_ = th;
    }
    if (alpha_.empty()) {
      alpha_ = std::move(plane);
    } else {
      for (size_t i = 0; i < alpha_.size(); ++i) alpha_[i] = uint8_t(alpha_[i] * plane[i] / 255);
    }
    if (Soft) {
      // Matte: the colours were pre-multiplied with the matte colour; undo it.
      if (auto* matte = PDFCast<TPDFArray>(s->Dictionary->GetValue("Matte", true));
          matte && matte->GetCount() == CS.Components && CS.Family != TColorSpace::Indexed && !rgbDone) {
        for (int32_t c = 0; c < matte->GetCount() && c < 32; ++c) NumberOf(matte->GetItem(c), comp[size_t(c)]);
        const TPDFColorRef m = CS.ToColor(comp.data(), *manager_);
        const double mc[3] = {double((m >> 16) & 255), double((m >> 8) & 255), double(m & 255)};  // B, G, R
        for (int64_t y = 0; y < H; ++y) {
          uint8_t* row = outRow(y);
          for (int64_t x = 0; x < W; ++x) {
            const double a = alpha_[size_t(y * W + x)] / 255.0;
            if (a <= 0) continue;
            for (int k = 0; k < 3; ++k) row[step * x + k] = ClampByte(mc[k] + (row[step * x + k] - mc[k]) / a);
          }
        }
      }
    }
    return true;
  };
  if (P.SMask && subMask(P.SMask, true)) {
    maskKind_ = imkSoftMask;
  } else if (!overBudget_ && P.Mask && PDFCast<TPDFStream>(Deref(P.Mask)) && subMask(P.Mask, false)) {
    maskKind_ = imkMask;
  }
  if (!decoded_) {
    bitmap_ = plat::Bitmap();
    picture_ = plat::Image();
    std::vector<uint8_t>().swap(alpha_);
    width_ = height_ = 0;
  }
  return decoded_;
}

int64_t TPDFImageDecoder::DecodedSize() const {
  return int64_t(bitmap_.Height()) * bitmap_.Stride() + int64_t(alpha_.size()) + int64_t(picture_.Pixels.size());
}

namespace {

// One pixel of a 32-bit picture as B, G, R, A with the colours as they are.
inline void StraightPixel(const uint8_t* S, bool Premultiplied, uint8_t* D) {
  const uint32_t a = S[3];
  if (!Premultiplied || a == 255) {
    std::memcpy(D, S, 4);
  } else if (a == 0) {
    D[0] = D[1] = D[2] = D[3] = 0;
  } else {
    for (int k = 0; k < 3; ++k) D[k] = uint8_t(std::min<uint32_t>(255, (S[k] * 255 + a / 2) / a));
    D[3] = uint8_t(a);
  }
}

}  // namespace

std::string TPDFImageDecoder::BuildImageStream(TPDFColorRef FillColor) const {
  if (!decoded_ || width_ <= 0 || height_ <= 0) return {};
  if (!picture_.Empty()) {
    // The 32-bit picture split into the colours and an opacity mask for the PNG writer.
    plat::Bitmap colours(picture_.Width, picture_.Height, plat::pf24bit, plat::NoFill);
    plat::Bitmap mask(picture_.Width, picture_.Height, plat::pf24bit, plat::NoFill);
    bool opaque = true;
    for (int32_t y = 0; y < picture_.Height; ++y) {
      uint8_t* c = colours.ScanLine(y);
      uint8_t* m = mask.ScanLine(y);
      for (int32_t x = 0; x < picture_.Width; ++x) {
        uint8_t p[4];
        StraightPixel(picture_.Pixel(x, y), picture_.Premultiplied, p);
        std::memcpy(c + 3 * x, p, 3);
        m[3 * x] = m[3 * x + 1] = m[3 * x + 2] = p[3];
        opaque = opaque && p[3] == 255;
      }
    }
    TPNGWriter writer(colours);
    if (!opaque) writer.SetAlphaMask(&mask, false);
    plat::TMemoryStream out;
    writer.SaveToStream(out);
    return std::string(out.Memory(), size_t(out.GetSize()));
  }
  plat::Bitmap picture = bitmap_;
  if (maskKind_ == imkStencil) {
    const uint8_t r = uint8_t(FillColor), g = uint8_t(FillColor >> 8), b = uint8_t(FillColor >> 16);
    for (int32_t y = 0; y < picture.Height(); ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int32_t x = 0; x < picture.Width(); ++x) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
    }
  }
  TPNGWriter writer(picture);
  plat::Bitmap mask;
  if (!alpha_.empty()) {
    mask = plat::Bitmap(bitmap_.Width(), bitmap_.Height(), plat::pf24bit);
    for (int32_t y = 0; y < mask.Height(); ++y) {
      uint8_t* row = mask.ScanLine(y);
      const uint8_t* a = alpha_.data() + size_t(y) * size_t(bitmap_.Width());
      for (int32_t x = 0; x < mask.Width(); ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = a[x];
    }
    writer.SetAlphaMask(&mask, false);
  }
  plat::TMemoryStream out;
  writer.SaveToStream(out);
  return std::string(out.Memory(), size_t(out.GetSize()));
}

plat::Image TPDFImageDecoder::BuildPicture(TPDFColorRef FillColor) const {
  if (!decoded_ || width_ <= 0 || height_ <= 0) return {};
  if (!picture_.Empty()) {
    plat::Image out = picture_;
    out.Premultiplied = false;
    if (picture_.Premultiplied)
      for (size_t i = 0; i + 3 < out.Pixels.size(); i += 4) StraightPixel(&picture_.Pixels[i], true, &out.Pixels[i]);
    return out;
  }
  const int32_t w = bitmap_.Width(), h = bitmap_.Height();
  plat::Image out(w, h);
  const bool stencil = maskKind_ == imkStencil;
  const uint8_t fr = uint8_t(FillColor), fg = uint8_t(FillColor >> 8), fb = uint8_t(FillColor >> 16);
  const bool haveAlpha = alpha_.size() == size_t(w) * size_t(h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = bitmap_.ScanLine(y);
    const uint8_t* a = haveAlpha ? alpha_.data() + size_t(y) * size_t(w) : nullptr;
    uint8_t* d = out.Pixel(0, y);
    for (int32_t x = 0; x < w; ++x, d += 4) {
      if (stencil) d[0] = fb, d[1] = fg, d[2] = fr;
      else d[0] = s[3 * x], d[1] = s[3 * x + 1], d[2] = s[3 * x + 2];
      d[3] = a ? a[x] : 255;
    }
  }
  return out;
}

void TPDFImageDecoder::WritePixels(uint8_t* Pixels, int64_t Stride, TPDFColorRef FillColor, bool Premultiplied) const {
  if (!decoded_ || width_ <= 0 || height_ <= 0 || !Pixels) return;
  if (!picture_.Empty()) {
    const int32_t w = picture_.Width;
    for (int32_t y = 0; y < picture_.Height; ++y) {
      const uint8_t* s = picture_.Pixel(0, y);
      uint8_t* d = Pixels + int64_t(y) * Stride;
      if (Premultiplied == picture_.Premultiplied) {
        std::memcpy(d, s, size_t(w) * 4);
      } else if (!Premultiplied) {
        for (int32_t x = 0; x < w; ++x) StraightPixel(s + 4 * x, true, d + 4 * x);
      } else {
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t a = s[4 * x + 3];
          for (int k = 0; k < 3; ++k) d[4 * x + k] = uint8_t((s[4 * x + k] * a + 127) / 255);
          d[4 * x + 3] = uint8_t(a);
        }
      }
    }
    return;
  }
  const int32_t w = bitmap_.Width(), h = bitmap_.Height();
  const bool stencil = maskKind_ == imkStencil;
  const uint8_t fr = uint8_t(FillColor), fg = uint8_t(FillColor >> 8), fb = uint8_t(FillColor >> 16);
  const bool haveAlpha = alpha_.size() == size_t(w) * size_t(h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = bitmap_.ScanLine(y);
    uint8_t* d = Pixels + int64_t(y) * Stride;
    if (!haveAlpha) {
      for (int32_t x = 0; x < w; ++x, d += 4) {
        if (stencil) d[0] = fb, d[1] = fg, d[2] = fr;
        else d[0] = s[3 * x], d[1] = s[3 * x + 1], d[2] = s[3 * x + 2];
        d[3] = 255;
      }
      continue;
    }
    const uint8_t* a = alpha_.data() + size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x, d += 4) {
      const uint32_t k = a[x];
      if (!Premultiplied) {
        if (stencil) d[0] = fb, d[1] = fg, d[2] = fr;
        else d[0] = s[3 * x], d[1] = s[3 * x + 1], d[2] = s[3 * x + 2];
        d[3] = uint8_t(k);
        continue;
      }
      const uint32_t b = stencil ? fb : s[3 * x], g = stencil ? fg : s[3 * x + 1], r = stencil ? fr : s[3 * x + 2];
      d[0] = uint8_t((b * k + 127) / 255), d[1] = uint8_t((g * k + 127) / 255), d[2] = uint8_t((r * k + 127) / 255);
      d[3] = uint8_t(k);
    }
  }
}

std::string TPDFImageDecoder::GetDecodedBytes() const { return BuildImageStream(PackColorRef(0, 0, 0)); }
