// Stream data: decoding through /Filter and setting new data.
#include <algorithm>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

namespace {

// The parameter dictionary of each filter position (nullptr: none).
std::vector<const TPDFDictionary*> FilterParameters(const TPDFDictionary& Dict, size_t FilterCount) {
  // One slot per filter, null by default, so a missing or short parameter list leaves the later
  // filters without parameters.
  std::vector<const TPDFDictionary*> Result(FilterCount, nullptr);
  TPDFObject* Parms = Dict.GetValue("DecodeParms", true);
  // /DP is consulted only when /DecodeParms is absent.
  if (Parms == nullptr) Parms = Dict.GetValue("DP", true);
  if (FilterCount == 0 || Parms == nullptr) return Result;
  // A single dictionary goes to the first filter only: with /Filter [/A85 /Fl], it becomes the A85
  // parameters and Fl gets none.
  if (auto* One = PDFCast<TPDFDictionary>(Parms)) {
    Result[0] = One;
  } else if (auto* List = PDFCast<TPDFArray>(Parms)) {
    // An array longer than the filter list is cut to it; items that are not dictionaries become
    // nullptr.
    size_t Count = std::min(FilterCount, static_cast<size_t>(List->GetCount()));
    for (size_t I = 0; I < Count; ++I) Result[I] = PDFCast<TPDFDictionary>(List->GetItem(static_cast<int32_t>(I)));
  }
  return Result;
}

// Only the over-budget status stops decoding; any other status lets the partial result go on to
// the next filter.
bool Failed(TPDFDecodeStatus Status) { return Status == TPDFDecodeStatus::DecodeOverBudget; }

}  // namespace

std::string TPDFStream::GetDecodedData() const { return GetDecodedData(TOrvelPDFLimits::DecodedStreamCap()); }

std::string TPDFStream::GetDecodedData(int64_t Budget, bool* OverBudget) const {
  if (OverBudget != nullptr) *OverBudget = false;
  std::vector<std::string> Filters;
  TPDFObject* FilterValue = Dictionary->GetValue("Filter", true);
  if (auto* Name = PDFCast<TPDFName>(FilterValue)) {
    Filters.push_back(Name->GetValue());
  } else if (auto* List = PDFCast<TPDFArray>(FilterValue)) {
    for (int32_t I = 0; I < List->GetCount(); ++I)
      if (auto* Item = PDFCast<TPDFName>(List->GetItem(I))) Filters.push_back(Item->GetValue());
  }
  // With no filter name the raw bytes come back as they are, without any budget check.
  if (Filters.empty()) return Data;

  auto Parms = FilterParameters(*Dictionary, Filters.size());
  // Sets the flag and gives empty data whenever decoding stops early.
  auto OverTheBudget = [&]() {
    if (OverBudget != nullptr) *OverBudget = true;
    return std::string();
  };
  // Each filter reads the bytes it is given where they lie (the raw data for the first one)
  // and gives new ones: the raw data is not copied first.
  std::string Result;
  // Input points at the raw data for the first filter and at Result for every later one.
  const std::string* Input = &Data;
  for (size_t I = 0; I < Filters.size(); ++I) {
    const std::string& Filter = Filters[I];
    const TPDFDictionary* P = Parms[I];
    TPDFDecodeStatus Status = TPDFDecodeStatus::DecodeComplete;
    if (Filter == "FlateDecode" || Filter == "Fl") {
      if (P == nullptr) {
        Result = DecompressString(*Input, &Status);
      } else {
        TPDFFlateParms Flate;
        Flate.Predictor = P->GetInteger("Predictor", 1);
        Flate.Colors = P->GetInteger("Colors", 1);
        Flate.BitsPerComponent = P->GetInteger("BitsPerComponent", 8);
        Flate.Columns = P->GetInteger("Columns", 1);
        // A predictor below 2 means plain decompression; /Predictor 12, say, takes the predictor
        // path.
        Result = Flate.Predictor < 2 ? DecompressString(*Input, &Status)
                                     : DecodeFlatePredictor(*Input, Flate, &Status);
      }
    } else if (Filter == "ASCII85Decode" || Filter == "A85") {
      Result = ASCII85Decode(*Input, &Status);
    } else if (Filter == "ASCIIHexDecode") {
      // The brackets make the raw text a hex string for HexStringToBytes; this filter never
      // changes Status.
      Result = HexStringToBytes("<" + *Input + ">");
    } else if (Filter == "LZWDecode") {
      TPDFLZWDecompressor Decoder;
      Decoder.FillOrder = 1;
      Decoder.InitialCodeSize = 9;
      Decoder.EarlyChange = 1;
      TPDFLZWParms LZW;
      if (P != nullptr) {
        // Any /EarlyChange other than 1 turns early change off.
        if (P->GetInteger("EarlyChange", 1) != 1) Decoder.EarlyChange = 0;
        LZW.Predictor = P->GetInteger("Predictor", 1);
        LZW.Colors = P->GetInteger("Colors", 1);
        LZW.BitsPerComponent = P->GetInteger("BitsPerComponent", 8);
        LZW.Columns = P->GetInteger("Columns", 1);
      }
      Result = Decoder.Decode(*Input, LZW);
      // The decoder reports its status separately from its result.
      Status = Decoder.LastStatus();
    } else {
      // Other filters (image filters, Crypt) pass the data on unchanged.
      if (Input == &Data) Result = Data;
    }
    Input = &Result;
    // Checked after each filter: with a budget of 100, a first stage giving 150 bytes ends the
    // chain with empty data.
    if (Failed(Status) || static_cast<int64_t>(Result.size()) > Budget) return OverTheBudget();
  }
  return Result;
}

TPDFStream* TPDFStructure::NewStream(const std::string& Data, bool Compress) {
  // The pool owns the new stream; the returned pointer does not.
  TPDFStream* Result = AddObject(std::make_unique<TPDFStream>(this));
  Result->SetData(Data, Compress);
  return Result;
}

void TPDFStream::SetData(const std::string& Bytes, bool Compress) {
  // Compressed bytes replace the raw data before the old filter keys are dropped.
  SetRawData(Compress ? CompressString(Bytes) : Bytes);
  Dictionary->DeleteKey("Filter");
  // The old parameters described the old data; kept, they would make the new data decode wrong.
  Dictionary->DeleteKey("DecodeParms");
  Dictionary->DeleteKey("DP");
  // /Filter is written only for compressed data, so uncompressed data decodes as it is.
  if (Compress) Dictionary->SetValue("Filter", Owner->NewName("FlateDecode"));
}
