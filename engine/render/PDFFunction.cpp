// PDF functions: the base readers, the sampled, exponential and stitching kinds, and the factory.
// The calculator kind lives in PDFFunctionCalculator.cpp.
#include "engine/render/PDFFunction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "platform/WorkMeter.h"

namespace {

double Interpolate(double X, double X0, double X1, double Y0, double Y1) {
  return Y0 + (X - X0) * (Y1 - Y0) / (X1 - X0);
}

// min(Hi, max(Lo, V)) in this order, so a NaN value gives Lo.
double Clip(double V, double Lo, double Hi) { return std::min(Hi, std::max(Lo, V)); }

double At(const TPDFDoubleArray& A, size_t I, double Default) { return I < A.size() ? A[I] : Default; }

// Budget of functions one build may create (shared parts are built once per use). Stitching
// functions nest to any depth within it: they are built and evaluated without recursion.
constexpr int32_t FunctionBuildBudget = 4096;

}  // namespace

TPDFObject* ResolvePDFObject(TPDFObject* Obj, const TPDFObjectLookup& Lookup) {
  auto* Ref = PDFCast<TPDFIndRef>(Obj);
  if (Ref == nullptr) return Obj;
  return Lookup ? Lookup(Ref) : Ref->Resolve();
}

// ---- Base ----------------------------------------------------------------------------------

TPDFFunction::TPDFFunction(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup)
    : Lookup(Lookup), Dictionary(Dict), StreamData(std::move(Data)) {
  Domain = ReadNumberArray("Domain");
  Range = ReadNumberArray("Range");
  InputCount = static_cast<int32_t>(Domain.size() / 2);
  OutputCount = static_cast<int32_t>(Range.size() / 2);
}

TPDFDoubleArray TPDFFunction::ReadNumberArray(const char* Key) const {
  TPDFDoubleArray Result;
  if (Dictionary == nullptr) return Result;
  auto* Array = PDFCast<TPDFArray>(Resolve(Dictionary->GetValue(Key, false)));
  if (Array == nullptr) return Result;
  Result.reserve(static_cast<size_t>(Array->GetCount()));
  for (int32_t I = 0; I < Array->GetCount(); ++I) {
    auto* Number = PDFCast<TPDFNumeric>(Array->GetItem(I));
    Result.push_back(Number != nullptr ? Number->GetValue() : 0.0);
  }
  return Result;
}

double TPDFFunction::ReadNumber(const char* Key, double Default) const {
  if (Dictionary == nullptr) return Default;
  auto* Number = PDFCast<TPDFNumeric>(Resolve(Dictionary->GetValue(Key, false)));
  return Number != nullptr ? Number->GetValue() : Default;
}

int32_t TPDFFunction::ReadInteger(const char* Key, int32_t Default) const {
  if (Dictionary == nullptr) return Default;
  auto* Number = PDFCast<TPDFNumeric>(Resolve(Dictionary->GetValue(Key, false)));
  if (Number == nullptr) return Default;
  int64_t V = Number->GetInteger();
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// ---- Type 0 --------------------------------------------------------------------------------

TPDFType0Function::TPDFType0Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup)
    : TPDFFunction(Dict, std::move(Data), Lookup) {
  Size = ReadNumberArray("Size");
  BitsPerSample = ReadInteger("BitsPerSample", 0);
  Order = ReadInteger("Order", 1);
  Encode = ReadNumberArray("Encode");
  Decode = ReadNumberArray("Decode");
  if (!Size.empty()) Steps = static_cast<int32_t>(Clip(std::nearbyint(Size[0]), -2147483648.0, 2147483647.0));
  if (Encode.empty())
    for (int32_t I = 0; I < InputCount; ++I) {
      Encode.push_back(0);
      Encode.push_back(I < static_cast<int32_t>(Size.size()) ? Size[static_cast<size_t>(I)] - 1 : 0);
    }
  if (Decode.empty()) Decode = Range;

  // The table must be addressable: a known sample width, one size of at least 1 per input, and a
  // table no larger than the decoded-stream budget (so offsets stay far inside 64 bits).
  static constexpr int32_t Widths[] = {1, 2, 4, 8, 12, 16, 24, 32};
  if (std::find(std::begin(Widths), std::end(Widths), BitsPerSample) == std::end(Widths)) return;
  if (Size.size() < static_cast<size_t>(InputCount)) return;
  const double MaxBits = static_cast<double>(TOrvelPDFLimits::DecodedStreamCap()) * 8.0;
  double TotalBits = static_cast<double>(BitsPerSample) * OutputCount;
  for (int32_t I = 0; I < InputCount; ++I) {
    double S = std::nearbyint(Size[static_cast<size_t>(I)]);
    if (!(S >= 1) || S > MaxBits) return;
    TotalBits *= S;
    if (TotalBits > MaxBits) return;
    Sizes.push_back(static_cast<uint64_t>(S));
  }
  IsValid = true;
  // Only the table is read: bytes beyond it are not kept.
  const auto TableBytes = static_cast<uint64_t>(std::ceil(TotalBits / 8.0));
  if (StreamData.size() > TableBytes) {
    StreamData.resize(static_cast<size_t>(TableBytes));
    StreamData.shrink_to_fit();
  }
}

uint64_t TPDFType0Function::ReadSample(uint64_t Bit) const {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(StreamData.data());
  const uint64_t ByteCount = StreamData.size();
  uint64_t Sample = 0;
  for (int32_t B = 0; B < BitsPerSample;) {
    uint64_t ByteIndex = Bit >> 3;
    unsigned Byte = ByteIndex < ByteCount ? Bytes[ByteIndex] : 0;
    int32_t BitInByte = static_cast<int32_t>(Bit & 7);
    int32_t Take = std::min(8 - BitInByte, BitsPerSample - B);
    unsigned Part = (Byte >> (8 - BitInByte - Take)) & ((1u << Take) - 1);
    Sample = (Sample << Take) | Part;
    B += Take;
    Bit += static_cast<uint64_t>(Take);
  }
  return Sample;
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  plat::ChargeWork(1);
  Outputs.assign(static_cast<size_t>(OutputCount), 0.0);
  if (!IsValid) return;
  const size_t M = static_cast<size_t>(InputCount), N = static_cast<size_t>(OutputCount);
  // Each input maps onto the sample grid; the samples around that point are interpolated: linearly
  // in each input (Order 1), or by a cubic through the four nearest samples for a function of one
  // input with Order 3. At most MaxInterpolatedInputs inputs interpolate (2^k samples are read
  // per output); the others take their nearest sample.
  static constexpr size_t MaxInterpolatedInputs = 8;
  uint64_t Base = 0, Stride = 1;
  struct TAxis {
    uint64_t Stride;
    double Fraction;
  };
  TAxis Axes[MaxInterpolatedInputs];
  size_t AxisCount = 0;
  double Position = 0;  // the grid position of a single input
  for (size_t I = 0; I < M; ++I) {
    const double Lo = DomainMin(I), Hi = DomainMax(I);
    const double X = Clip(At(Inputs, I, 0.0), Lo, Hi);
    const double E0 = At(Encode, 2 * I, 0.0), E1 = At(Encode, 2 * I + 1, static_cast<double>(Sizes[I] - 1));
    double E = Hi == Lo ? E0 : Interpolate(X, Lo, Hi, E0, E1);
    E = Clip(E, 0.0, static_cast<double>(Sizes[I] - 1));
    Position = E;
    double Whole = std::floor(E);
    const double Fraction = E - Whole;
    if (Fraction > 0 && AxisCount < MaxInterpolatedInputs) {
      Axes[AxisCount++] = {Stride, Fraction};
    } else if (Fraction > 0) {
      Whole = std::nearbyint(E);
    }
    Base += static_cast<uint64_t>(Whole) * Stride;
    Stride *= Sizes[I];
  }
  // Offsets stay below the budget checked in the constructor.
  const uint64_t SampleBits = N * static_cast<uint64_t>(BitsPerSample);
  const double MaxSample = std::ldexp(1.0, BitsPerSample) - 1;
  const auto SampleAt = [&](uint64_t Index, size_t J) {
    return static_cast<double>(ReadSample(Index * SampleBits + J * static_cast<uint64_t>(BitsPerSample)));
  };
  const bool Cubic = Order == 3 && M == 1 && Sizes[0] >= 4;
  for (size_t J = 0; J < N; ++J) {
    double Value = 0;
    if (Cubic) {
      // Catmull-Rom through the samples around the point, the end samples repeated at the edges.
      const auto Last = static_cast<int64_t>(Sizes[0] - 1);
      const auto I1 = static_cast<int64_t>(std::floor(Position));
      const double T = Position - static_cast<double>(I1);
      const auto S = [&](int64_t K) { return SampleAt(static_cast<uint64_t>(std::clamp<int64_t>(K, 0, Last)), J); };
      const double P0 = S(I1 - 1), P1 = S(I1), P2 = S(I1 + 1), P3 = S(I1 + 2);
      Value = P1 + 0.5 * T * (P2 - P0 + T * (2 * P0 - 5 * P1 + 4 * P2 - P3 + T * (3 * (P1 - P2) + P3 - P0)));
    } else {
      for (uint32_t Corner = 0; Corner < (1u << AxisCount); ++Corner) {
        double Weight = 1;
        uint64_t Index = Base;
        for (size_t A = 0; A < AxisCount; ++A) {
          if (Corner & (1u << A)) {
            Weight *= Axes[A].Fraction;
            Index += Axes[A].Stride;
          } else {
            Weight *= 1 - Axes[A].Fraction;
          }
        }
        if (Weight != 0) Value += Weight * SampleAt(Index, J);
      }
    }
    const double D0 = At(Decode, 2 * J, At(Range, 2 * J, 0.0)), D1 = At(Decode, 2 * J + 1, At(Range, 2 * J + 1, 1.0));
    double R = Interpolate(Value, 0.0, MaxSample, D0, D1);
    Outputs[J] = Clip(R, Range[2 * J], Range[2 * J + 1]);
  }
}

// ---- Type 2 --------------------------------------------------------------------------------

TPDFType2Function::TPDFType2Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup)
    : TPDFFunction(Dict, std::move(Data), Lookup) {
  C0 = ReadNumberArray("C0");
  C1 = ReadNumberArray("C1");
  if (Dict == nullptr || Dict->GetValue("C0", false) == nullptr) C0 = {0.0};
  if (Dict == nullptr || Dict->GetValue("C1", false) == nullptr) C1 = {1.0};
  N = ReadNumber("N", 1.0);
  if (Range.empty()) OutputCount = static_cast<int32_t>(C0.size());
}

void TPDFType2Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  plat::ChargeWork(1);
  const double X = At(Inputs, 0, 0.0);
  const double P = std::pow(X, N);
  Outputs.resize(static_cast<size_t>(OutputCount));
  for (size_t J = 0; J < Outputs.size(); ++J) {
    const double A = At(C0, J, 0.0), B = At(C1, J, 1.0);
    Outputs[J] = A + P * (B - A);
  }
}

// ---- Builder -------------------------------------------------------------------------------

class TPDFFunctionBuilder {
 public:
  TPDFFunctionBuilder(const TPDFObjectLookup& Lookup, const TPDFStreamReadEvents& Events)
      : Lookup(Lookup), Events(Events) {}

  // The function of Obj with all its parts. Stitching functions are built from an explicit stack
  // of those whose parts are still being built, so a chain of any depth costs no native stack.
  std::unique_ptr<TPDFFunction> Build(TPDFObject* Obj) {
    std::vector<TFrame> Open;
    std::unique_ptr<TPDFFunction> Root = BuildOne(Obj, Open);
    while (!Open.empty()) {
      const size_t Top = Open.size() - 1;
      if (Open[Top].List != nullptr && Open[Top].Next < Open[Top].List->GetCount()) {
        TPDFObject* Item = Open[Top].List->GetItem(Open[Top].Next++);
        TPDFType3Function* Parent = Open[Top].Function;
        // May open a frame of its own, above this one.
        Parent->Functions.push_back(BuildOne(Item, Open));
        continue;
      }
      // Every part is built: the steps are theirs, and the function may be met again.
      Open[Top].Function->SumSteps();
      if (Open[Top].Tracked >= 0) InProgress.erase(Open[Top].Tracked);
      Open.pop_back();
    }
    return Root;
  }

 private:
  // A stitching function whose parts are being built.
  struct TFrame {
    TPDFType3Function* Function;
    TPDFArray* List;  // its /Functions (nullptr when that is no array)
    int32_t Next;     // the element built next
    int32_t Tracked;  // its object number in InProgress, or -1
  };

  // The function of Obj alone; a stitching function gets a frame in Open for its parts.
  std::unique_ptr<TPDFFunction> BuildOne(TPDFObject* Obj, std::vector<TFrame>& Open) {
    if (Obj == nullptr || Budget <= 0) return nullptr;
    auto* Ref = PDFCast<TPDFIndRef>(Obj);
    if (Ref != nullptr) {
      if (InProgress.count(Ref->ObjectNumber) != 0) return nullptr;  // a function containing itself
      Obj = ResolvePDFObject(Ref, Lookup);
      if (Obj == nullptr) return nullptr;
    }
    TPDFDictionary* Dict = PDFCast<TPDFDictionary>(Obj);
    std::string Data;
    if (auto* Stream = PDFCast<TPDFStream>(Obj)) {
      Dict = Stream->Dictionary;
      // Each stream is decoded once per build (a stitching function may list one many times);
      // the decoded bytes are charged to the build's byte budget.
      auto Known = Decoded.find(Stream);
      if (Known == Decoded.end()) {
        if (Ref != nullptr && Events.OnBeforeStreamRead) Events.OnBeforeStreamRead(Stream, Ref);
        Data = Stream->GetDecodedData();
        if (Ref != nullptr && Events.OnAfterStreamRead) Events.OnAfterStreamRead(Stream, Ref);
        if (!Charge(Data.size())) return nullptr;
        Known = Decoded.emplace(Stream, std::move(Data)).first;
      }
      // A function keeps at most what is left of the budget (it is refused when it needs more),
      // so no more than that is copied: one more byte tells a table that does not fit.
      const std::string& All = Known->second;
      Data.assign(All, 0, static_cast<size_t>(std::min<uint64_t>(All.size(), static_cast<uint64_t>(ByteBudget) + 1)));
    }
    if (Dict == nullptr) return nullptr;
    auto* TypeNumber = PDFCast<TPDFNumeric>(ResolvePDFObject(Dict->GetValue("FunctionType", false), Lookup));
    if (TypeNumber == nullptr) return nullptr;
    const double Type = TypeNumber->GetValue();
    --Budget;
    if (Type == 0) {
      auto F = std::make_unique<TPDFType0Function>(Dict, std::move(Data), Lookup);
      // The table each function keeps (cut to its size) is charged too.
      if (!F->Valid() || !Charge(F->GetStreamData().size())) return nullptr;
      return F;
    }
    if (Type == 2) {
      auto F = std::make_unique<TPDFType2Function>(Dict, std::move(Data), Lookup);
      if (!Charge(F->GetStreamData().size())) return nullptr;
      return F;
    }
    if (Type == 4) {
      auto F = std::make_unique<TPDFType4Function>(Dict, std::move(Data), Lookup);
      if (!F->Valid() || !Charge(F->GetStreamData().size())) return nullptr;
      return F;
    }
    if (Type == 3) {
      const bool Tracked = Ref != nullptr && InProgress.insert(Ref->ObjectNumber).second;
      auto F = std::make_unique<TPDFType3Function>(Dict, std::move(Data), Lookup);
      Open.push_back({F.get(), PDFCast<TPDFArray>(ResolvePDFObject(Dict->GetValue("Functions", false), Lookup)), 0,
                      Tracked ? Ref->ObjectNumber : -1});
      return F;
    }
    return nullptr;
  }

  // Takes Bytes from the byte budget; false (and nothing taken) when they exceed what is left.
  bool Charge(uint64_t Bytes) {
    if (Bytes > static_cast<uint64_t>(ByteBudget)) return false;
    ByteBudget -= static_cast<int64_t>(Bytes);
    return true;
  }

  const TPDFObjectLookup& Lookup;
  const TPDFStreamReadEvents& Events;
  // Decoded data of the streams met so far (freed with the builder, when the build ends).
  std::unordered_map<const TPDFStream*, std::string> Decoded;
  // Bytes one build may hold: the decoded streams and the data the functions keep, together no
  // more than one decoded stream may hold.
  int64_t ByteBudget = TOrvelPDFLimits::DecodedStreamCap();
  std::unordered_set<int32_t> InProgress;  // object numbers of the stitching functions being built
  int32_t Budget = FunctionBuildBudget;
};

std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFObjectLookup& Lookup,
                                                const TPDFStreamReadEvents& Events) {
  TPDFFunctionBuilder Builder(Lookup, Events);
  return Builder.Build(Obj);
}

// ---- Type 3 --------------------------------------------------------------------------------

TPDFType3Function::TPDFType3Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup)
    : TPDFFunction(Dict, std::move(Data), Lookup) {
  Bounds = ReadNumberArray("Bounds");
  Bounds.push_back(DomainMax(0));
  Encode = ReadNumberArray("Encode");
  if (Encode.empty()) Encode = {0.0, 1.0};
}

TPDFType3Function::~TPDFType3Function() {
  // Parts are freed from a list, not by each part freeing its own, so a chain of any depth is
  // freed without recursion.
  std::vector<std::unique_ptr<TPDFFunction>> Pending = std::move(Functions);
  while (!Pending.empty()) {
    std::unique_ptr<TPDFFunction> Part = std::move(Pending.back());
    Pending.pop_back();
    if (auto* Stitching = dynamic_cast<TPDFType3Function*>(Part.get()))
      for (auto& Inner : Stitching->Functions) Pending.push_back(std::move(Inner));
  }
}

void TPDFType3Function::SumSteps() {
  int64_t StepSum = 2;
  for (const auto& F : Functions)
    if (F != nullptr) StepSum = std::min<int64_t>(StepSum + F->GetSteps(), std::numeric_limits<int32_t>::max());
  Steps = static_cast<int32_t>(std::max<int64_t>(StepSum, std::numeric_limits<int32_t>::min()));
}

int64_t TPDFType3Function::Cost() const {
  // Down the parts without recursion: the most costly path through the tree.
  int64_t most = 0;
  std::vector<std::pair<const TPDFFunction*, int64_t>> pending{{this, 0}};
  while (!pending.empty()) {
    auto [f, above] = pending.back();
    pending.pop_back();
    if (auto* s = dynamic_cast<const TPDFType3Function*>(f)) {
      for (const auto& part : s->Functions)
        if (part) pending.push_back({part.get(), above + 1});
      most = std::max(most, above + 1);
    } else {
      most = std::max(most, above + f->Cost());
    }
  }
  return most;
}

TPDFFunction* TPDFType3Function::Choose(double Input, double& PartInput) const {
  if (Functions.empty()) return nullptr;
  const double Lo = DomainMin(0), Hi = DomainMax(0);
  const double X = Clip(Input, Lo, Hi);
  const size_t K = Functions.size();
  size_t Chosen = K;
  double Low = Lo, High = Hi;
  for (size_t I = 0; I < K; ++I) {
    Low = I == 0 ? Lo : At(Bounds, I - 1, Hi);
    High = I + 1 == K ? Bounds.back() : At(Bounds, I, Hi);
    if (Low <= X && X <= High) {
      Chosen = I;
      break;
    }
  }
  if (Chosen == K) {
    // Bounds out of order: the last subdomain that starts at or below X, else the first.
    Chosen = 0;
    for (size_t I = K; I-- > 0;)
      if ((I == 0 ? Lo : At(Bounds, I - 1, Hi)) <= X) {
        Chosen = I;
        break;
      }
    Low = Chosen == 0 ? Lo : At(Bounds, Chosen - 1, Hi);
    High = Chosen + 1 == K ? Bounds.back() : At(Bounds, Chosen, Hi);
  }
  const double E0 = At(Encode, 2 * Chosen, 0.0), E1 = At(Encode, 2 * Chosen + 1, 1.0);
  PartInput = High == Low ? E0 : Interpolate(X, Low, High, E0, E1);
  return Functions[Chosen].get();
}

void TPDFType3Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  Outputs.clear();
  // Down a chain of stitching functions in a loop: each one's part input is the next one's input.
  const TPDFType3Function* Current = this;
  double X = At(Inputs, 0, 0.0);
  for (;;) {
    plat::ChargeWork(1);
    double PartInput = 0;
    TPDFFunction* Part = Current->Choose(X, PartInput);
    if (Part == nullptr) return;  // no parts, or an element that is no function: no outputs
    if (auto* Stitching = dynamic_cast<const TPDFType3Function*>(Part)) {
      Current = Stitching;
      X = PartInput;
      continue;
    }
    Part->Evaluate(TPDFDoubleArray{PartInput}, Outputs);
    return;
  }
}
