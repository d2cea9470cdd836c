#pragma once
// The direct-access writer: writes a PDF file sequentially into a stream the caller owns (a header,
// objects given as text under chosen numbers, then a classic cross-reference table with its
// trailer or a cross-reference stream) and records where each object went. It serves whole new
// files and incremental updates appended to an existing file, where the stream holds only the new
// part and every position in the cross-reference data is shifted by a base offset.
//
// Write failures of the stream propagate as plat::EStreamError; the writer catches nothing.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "platform/Stream.h"

class TPDFDictionary;

class TSmartPDFWriter {
 public:
  // Stream is not owned; the writer neither opens nor closes it.
  explicit TSmartPDFWriter(plat::TStream& Stream);
  virtual ~TSmartPDFWriter() = default;
  TSmartPDFWriter(const TSmartPDFWriter&) = delete;
  TSmartPDFWriter& operator=(const TSmartPDFWriter&) = delete;

  // "%PDF-" + Version + LF, then the binary comment line 25 E2 E3 CF D3 0A.
  void WriteHeader(const std::string& Version);
  // "N G obj\n", Text, LF unless Text ends with one, "endobj\n"; records number, generation,
  // position and written length.
  void WriteObject(int32_t Number, int32_t Generation, const std::string& Text);
  // Recorded position (64-bit) and written length of the first object written under Number; 0 when
  // it was not written.
  int64_t ObjectOffset(int32_t Number) const;
  int64_t ObjectLength(int32_t Number) const;
  int32_t ObjectCount() const { return Numbers_.GetCount(); }

  // A classic table, its trailer, startxref and %%EOF. Full mode lists every number 0 .. max (free
  // entries linked in ascending order) and sets the trailer's /Size; normal mode lists the runs of
  // written numbers (the caller sets /Size). Positions are written + Base.
  void WriteXRefTable(TPDFDictionary* Trailer, int64_t Base, bool Full);
  // A cross-reference stream made of Trailer (which becomes the stream's dictionary), startxref and
  // %%EOF. Its own number is the trailer's /Size, or one above the highest number written when that
  // is larger; /Size becomes that number + 1. Rows are /W [1 n 2] with n the bytes the largest
  // position + Base needs, at least 3.
  void WriteXRefStream(TPDFDictionary* Trailer, int64_t Base, bool Full);

 private:
  int32_t MaxNumber() const;
  // Index of the first entry written under Number, -1 when none.
  int32_t IndexOf(int32_t Number) const;
  // Runs of consecutive written numbers in ascending order; the first run starts at 0.
  std::vector<std::pair<int32_t, int32_t>> Runs() const;

  plat::TStream& Stream_;
  TOrvelPDFIntegerList Numbers_, Generations_, Lengths_;
  std::vector<int64_t> Offsets_;
  std::unordered_map<int32_t, int32_t> FirstIndex_;
};
