// Functions, colour spaces and shadings of the public corpus. Every object of every file that
// loads is visited: function dictionaries and streams are built and evaluated, Separation,
// DeviceN and Lab arrays are loaded and converted, and pattern and shading dictionaries are
// loaded. Nothing may crash (the tests run under the sanitizers), each file has a time limit,
// and what loads must keep its invariants (stops in 0..1, at most 256 of them, outputs of the
// declared count).
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/render/ORVPattern.h"
#include "engine/render/PDFColorSpaces.h"
#include "support/TestSupport.h"

namespace {

// Files larger than 16 MiB (16 << 20 = 16,777,216 bytes) are skipped before loading, along with
// encrypted files and files with no pages.
constexpr std::uint64_t kMaxFileBytes = 16u << 20;
// Processor seconds of this thread, so that a busy machine does not fail the bound.
constexpr double kSecondsPerFile = 20;

// Seconds and nanoseconds are folded into one double; only the difference of two calls is used, so
// the clock's starting point does not matter.
double ThreadSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

// Shared by every file of the run. Patterns counts each dictionary with ShadingType or
// PatternType, while Loaded counts only those that reached AxialLoaded.
struct TCounts {
  int Functions = 0, Evaluations = 0, FunctionErrors = 0, Spaces = 0, Patterns = 0, Loaded = 0;
};

// A stream is tested through its dictionary, but the function is built from the object itself so
// that the stream's data reaches it. One object can pass more than one of the three checks.
// EPDFFunctionError is counted where it is caught, and any other exception becomes a failure
// tagged with Where instead of ending the walk.
void VisitValue(TPDFObject* Obj, TCounts& Counts, std::vector<std::string>& Failures, const std::string& Where) {
  TPDFDictionary* Dict = PDFCast<TPDFDictionary>(Obj);
  if (auto* Stream = PDFCast<TPDFStream>(Obj)) Dict = Stream->Dictionary;
  TPDFSimpleColorManager Manager;
  try {
    if (Dict != nullptr && Dict->GetValue("FunctionType", false) != nullptr) {
      auto F = CreatePDFFunction(Obj, {});
      if (F != nullptr) {
        ++Counts.Functions;
        for (double X : {0.0, 0.25, 0.5, 1.0}) {
          // The input count is clamped to 1..32, so a declared 0 gives one input and a declared
          // 1000 gives 32; every input gets the same X.
          TPDFDoubleArray In(static_cast<size_t>(std::max(1, std::min(F->GetInputCount(), 32))), X), Out;
          try {
            F->Evaluate(In, Out);
            ++Counts.Evaluations;
            // Functions of type TPDFType3Function are left out of the output-count check.
            if (dynamic_cast<TPDFType3Function*>(F.get()) == nullptr && Out.size() != static_cast<size_t>(F->GetOutputCount()))
              Failures.push_back(Where + ": " + std::to_string(Out.size()) + " outputs, declared " +
                                 std::to_string(F->GetOutputCount()));
          } catch (const EPDFFunctionError&) {
            ++Counts.FunctionErrors;
          }
        }
      }
    }
    if (Dict != nullptr && (Dict->GetValue("ShadingType", false) != nullptr || Dict->GetValue("PatternType", false) != nullptr)) {
      TORVPattern P(&Manager);
      ++Counts.Patterns;
      try {
        P.Load(Dict);
      } catch (const EPDFFunctionError&) {
        ++Counts.FunctionErrors;
      }
      // Only a pattern that reached AxialLoaded has its stops checked.
      if (P.State == TORVPattern::AxialLoaded) {
        ++Counts.Loaded;
        // The stop count must lie in 1..MaxStops.
        if (P.GetStopCount() < 1 || P.GetStopCount() > TORVPattern::MaxStops)
          Failures.push_back(Where + ": " + std::to_string(P.GetStopCount()) + " stops");
        for (int32_t K = 0; K < P.GetStopCount(); ++K)
          for (int32_t C = 0; C < 3; ++C)
            if (!(P.GetStopColor(K, C) >= 0 && P.GetStopColor(K, C) <= 1))
              Failures.push_back(Where + ": stop component out of range");
      }
    }
    // A first item that is not a name gives an empty Name, which matches no family.
    if (auto* Array = PDFCast<TPDFArray>(Obj); Array != nullptr && Array->GetCount() >= 2) {
      auto* Family = PDFCast<TPDFName>(Array->GetItem(0));
      const std::string Name = Family != nullptr ? Family->GetValue() : std::string();
      if (Name == "Separation") {
        ++Counts.Spaces;
        TPDFSeparationColorSpace S(&Manager);
        S.Load(Array, "/CS");
        for (double T : {0.0, 0.5, 1.0}) {
          try {
            S.SetTint(T);
          } catch (const EPDFFunctionError&) {
            ++Counts.FunctionErrors;
          }
        }
      } else if (Name == "DeviceN") {
        ++Counts.Spaces;
        TPDFDeviceNColorSpace S(&Manager);
        S.Load(Array, "/CS");
        // The colorant count is capped at 32, and every tint gets the same T.
        const size_t N = static_cast<size_t>(std::min(S.GetColorantCount(), 32));
        for (double T : {0.0, 0.5, 1.0}) {
          try {
            S.SetTints(TPDFDeviceNColor(N, T));
          } catch (const EPDFFunctionError&) {
            ++Counts.FunctionErrors;
          }
        }
      } else if (Name == "Lab") {
        ++Counts.Spaces;
        TPDFLabColorSpace Lab;
        Lab.Load(Array);
        const uint32_t C = Lab.ToColorRef({50, 10, 10}, &Manager);
        // A colour reference must fit in 24 bits.
        if (C > 0xFFFFFFu) Failures.push_back(Where + ": Lab colour out of range");
      }
    }
  } catch (const std::exception& E) {
    Failures.push_back(Where + ": " + E.what());
  }
}

TEST(CorpusColour, FunctionsSpacesAndShadingsOfEveryObject) {
  ORV_REQUIRE_CORPUS();
  TCounts Counts;
  std::vector<std::string> Failures;
  int Files = 0;
  for (const auto& Entry : orvtest::CorpusManifest()) {
    if (Entry.encrypted || Entry.bytes > kMaxFileBytes || Entry.qpdf_pages < 1) continue;
    TPDFDocument Document;
    // A file that does not load is skipped before Files is counted, so Files counts only loaded
    // files.
    if (Document.LoadFromString(orvtest::ReadFileBytes(Entry.Path())) != TPDFDocument::LoadOk) continue;
    ++Files;
    const double Start = ThreadSeconds();
    // The count is read once, before the walk.
    const size_t Count = Document.IndObjects.size();
    for (size_t I = 0; I < Count; ++I) {
      TPDFIndObj* Ind = Document.IndObjects[I].get();
      TPDFObject* Value = Ind->GetParsed();
      if (Value == nullptr) continue;
      const std::string Where = Entry.file + " object " + std::to_string(Ind->Number);
      WalkDirectObjects(Value, [&](TPDFObject* Obj) { VisitValue(Obj, Counts, Failures, Where); });
    }
    const double Seconds = ThreadSeconds() - Start;
    // Only the object walk is timed; loading the file is outside the bound.
    EXPECT_LT(Seconds, kSecondsPerFile) << Entry.file;
  }
  // Failures are reported after every file has run, so one file's problems do not hide another's.
  for (const auto& F : Failures) ADD_FAILURE() << F;
  // The corpus has these kinds of objects: the walk must have met them.
  EXPECT_GT(Counts.Functions, 0);
  EXPECT_GT(Counts.Spaces, 0);
  EXPECT_GT(Counts.Loaded, 0);
  std::printf("%d files: %d functions (%d evaluations, %d failed), %d colour spaces, %d shadings (%d axial loaded)\n",
              Files, Counts.Functions, Counts.Evaluations, Counts.FunctionErrors, Counts.Spaces, Counts.Patterns,
              Counts.Loaded);
}

}  // namespace
