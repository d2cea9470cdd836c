#pragma once
// TPDFType3Rasterizer: the glyph drawer of a Type3 font. It keeps the font's FontMatrix and the
// decoded content text of each glyph procedure of /CharProcs. The renderer recognises this class
// and runs the procedures itself as nested contents; DrawGlyph draws nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fonts/PDFFontRasterizer.h"

class TPDFDictionary;

class TPDFType3Rasterizer : public TPDFFontRasterizer {
 public:
  TPDFType3Rasterizer() = default;

  // Reads /FontMatrix (a six-element array; each numeric element replaces the identity's entry)
  // and /CharProcs (each value that is a reference to a stream gives its decoded text, read
  // between the stream events; other values give an empty procedure).
  void Load(TPDFDictionary* Dictionary);
  // The procedure text of a glyph name (exact, case-sensitive), or empty.
  const std::string& GetCharProc(std::string_view GlyphName) const;

  // The renderer runs the procedures; this draws nothing.
  bool DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphKey) override;
  double GlyphScale() override { return 1.0; }

  // The Type3 font dictionary (not owned): its /Resources serve the procedures.
  TPDFDictionary* FontDictionary = nullptr;
  // /CharProcs keys in dictionary order, and the parallel procedure texts.
  std::vector<std::string> CharNames;
  std::vector<std::string> CharProcs;
  TPDFMatrix FontMatrix = PDFIdentityMatrix;

 private:
  std::unordered_map<std::string, size_t> index_;  // first position of each name
};
