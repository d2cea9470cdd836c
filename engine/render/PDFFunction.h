#pragma once
// PDF functions (ISO 32000-1, 7.10): sampled (type 0), exponential interpolation (type 2),
// stitching (type 3) and PostScript calculator (type 4), evaluated on arrays of doubles. Tint
// transforms of Separation and DeviceN colours, shadings and image colour spaces use them.
//
// A function is built once from its dictionary or stream with CreatePDFFunction and evaluated any
// number of times. The caller owns the result; a stitching function owns its parts.
//
// Hostile input: building is bounded (a visited set of references and a budget of functions per
// build; stitching functions nest to any depth within it, built on an explicit stack), a sampled function whose sample table could not fit the decoded-stream
// budget is refused, and a calculator program runs on an explicit frame stack with the operand
// stack limited to 100 entries. Errors during an evaluation (division by zero, an operand stack
// over its limit, an operand out of range) raise EPDFFunctionError, which ends that evaluation.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"

// Inputs, outputs and the numeric arrays of functions.
using TPDFDoubleArray = std::vector<double>;

// Resolves an indirect reference to its value (nullptr when unknown). When empty, references
// resolve through their own pool (TPDFIndRef::Resolve).
using TPDFObjectLookup = std::function<TPDFObject*(TPDFIndRef* Reference)>;

// Called with (stream, reference) immediately before and after the decoded data of a stream that
// was reached through a reference is read (the direct-access document decrypts there).
using TPDFStreamReadEvent = std::function<void(TPDFStream* Stream, TPDFIndRef* Reference)>;

struct TPDFStreamReadEvents {
  TPDFStreamReadEvent OnBeforeStreamRead;
  TPDFStreamReadEvent OnAfterStreamRead;
};

// Raised by Evaluate when the evaluation cannot go on.
class EPDFFunctionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value of Obj with one reference step resolved through Lookup (or the reference's pool).
TPDFObject* ResolvePDFObject(TPDFObject* Obj, const TPDFObjectLookup& Lookup);

class TPDFFunction {
 public:
  virtual ~TPDFFunction() = default;
  TPDFFunction(const TPDFFunction&) = delete;
  TPDFFunction& operator=(const TPDFFunction&) = delete;

  // Maps Inputs to Outputs; Outputs is resized by the function. Missing inputs read as 0. Each
  // evaluation is charged to the thread's work meter (platform/WorkMeter.h).
  virtual void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) = 0;
  // The most steps one evaluation may take (a calculator program's tokens; 1 for the others,
  // the costliest part for a stitching function): what a caller that evaluates many times
  // weighs.
  virtual int64_t Cost() const { return 1; }

  int32_t GetInputCount() const { return InputCount; }
  int32_t GetOutputCount() const { return OutputCount; }
  // How many colour stops a shading samples from this function.
  int32_t GetSteps() const { return Steps; }
  const TPDFDoubleArray& GetDomain() const { return Domain; }
  const TPDFDoubleArray& GetRange() const { return Range; }
  TPDFDictionary* GetDictionary() const { return Dictionary; }
  const std::string& GetStreamData() const { return StreamData; }

 protected:
  // Reads /Domain and /Range of Dict; Data is the decoded stream data (empty for a dictionary).
  TPDFFunction(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup);

  TPDFObject* Resolve(TPDFObject* Obj) const { return ResolvePDFObject(Obj, Lookup); }
  // The entry as an array of numbers: not an array gives an empty array; an element that is not
  // a number reads as 0.
  TPDFDoubleArray ReadNumberArray(const char* Key) const;
  double ReadNumber(const char* Key, double Default) const;
  int32_t ReadInteger(const char* Key, int32_t Default) const;
  // Domain bounds of input I (0 and 1 where the Domain has no such entry).
  double DomainMin(size_t I) const { return 2 * I < Domain.size() ? Domain[2 * I] : 0.0; }
  double DomainMax(size_t I) const { return 2 * I + 1 < Domain.size() ? Domain[2 * I + 1] : 1.0; }

  int32_t InputCount = 0;
  int32_t OutputCount = 0;
  int32_t Steps = 2;
  TPDFObjectLookup Lookup;
  TPDFDictionary* Dictionary = nullptr;  // not owned
  std::string StreamData;
  TPDFDoubleArray Domain;
  TPDFDoubleArray Range;
};

// Sampled function: the samples around the point are interpolated (linearly per input; a cubic for
// one input with /Order 3).
class TPDFType0Function final : public TPDFFunction {
 public:
  // Use CreatePDFFunction; Valid() tells whether the sample table is usable.
  TPDFType0Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup);
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;
  bool Valid() const { return IsValid; }

  TPDFDoubleArray Size;
  int32_t BitsPerSample = 0;
  int32_t Order = 1;  // 3: cubic interpolation (functions of one input)
  TPDFDoubleArray Encode;
  TPDFDoubleArray Decode;

 private:
  // The BitsPerSample bits at bit offset Bit of the table (beyond its end: zeros).
  uint64_t ReadSample(uint64_t Bit) const;

  bool IsValid = false;
  std::vector<uint64_t> Sizes;  // Size rounded, one per input
};

// Exponential interpolation: C0 + x^N (C1 - C0); neither the input nor the outputs are clipped.
class TPDFType2Function final : public TPDFFunction {
 public:
  TPDFType2Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup);
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;

  TPDFDoubleArray C0;
  TPDFDoubleArray C1;
  double N = 1;
};

// Stitching: one input split into subdomains by Bounds, each mapped onto a part function. The
// builder fills Functions; chains of stitching functions are evaluated and freed in loops, so
// they may nest to any depth.
class TPDFType3Function final : public TPDFFunction {
 public:
  TPDFType3Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup);
  ~TPDFType3Function() override;
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;
  // Steps: 2 plus the steps of the parts, once they are built.
  void SumSteps();
  // The part that Input falls in and its input there (nullptr when there is none).
  TPDFFunction* Choose(double Input, double& PartInput) const;
  int64_t Cost() const override;

  std::vector<std::unique_ptr<TPDFFunction>> Functions;  // nullptr where an element is no function
  TPDFDoubleArray Bounds;  // with the Domain maximum appended
  TPDFDoubleArray Encode;
};

// PostScript calculator. The program is the stream data; it is read once into tokens that run
// exactly as the program text would (if/ifelse run the first collected blocks in place).
class TPDFType4Function final : public TPDFFunction {
 public:
  TPDFType4Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup);
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;
  int64_t Cost() const override { return std::max<int64_t>(1, int64_t(Tokens.size())); }

  // The program text after the outer braces are taken off.
  const std::string& GetProgram() const { return Program; }

  static constexpr size_t MaxStack = 100;  // operand stack limit of ISO 32000-1
  // Programs of more tokens are refused (real calculator programs have a few dozen).
  static constexpr size_t MaxTokens = size_t{1} << 20;
  bool Valid() const { return IsValid; }

  struct TToken {
    int32_t Op;       // an operator code, or one of the special codes of the implementation
    double Value;     // the number of a number token
    int32_t BlockEnd; // for "{": the index just past its matching "}" (or the token count)
  };

 private:
  void Compile();

  bool IsValid = true;
  std::string Program;
  std::vector<TToken> Tokens;
  TPDFDoubleArray Stack;  // used during Evaluate only
};

// Builds the function of Obj (a dictionary, a stream, or a reference to one): nullptr when
// /FunctionType is missing, not 0, 2, 3 or 4, or the function cannot be used. Events, when set,
// surround the read of a stream's decoded data when the stream was reached through a reference.
std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFObjectLookup& Lookup,
                                                const TPDFStreamReadEvents& Events = {});
