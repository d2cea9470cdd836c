#pragma once
// TPDFFontRasterizer: the abstract glyph drawer of one font. The font collection creates one
// descendant per loaded font when glyph drawing is wanted (TrueType, Type 1/CFF, installed and
// Type3 fonts); the renderer's text showing asks it to draw each glyph as path operations on a
// drawing surface and paints the path afterwards.
//
// Glyph space has 1000 units per em with y upwards for every font but Type3, whose glyph space is
// its FontMatrix space.
//
// Glyph keys are 8-bit texts built by the renderer from the font's encoding and code:
//   - a plain glyph name ("A", "eacute");
//   - "GID:" followed by a decimal glyph index;
//   - "CID:" followed by a decimal character code or CID;
//   - "U+" followed by (at least) four upper-case hexadecimal digits, a Unicode value;
//   - "PS:" followed by a glyph name of the TrueType post table.
// Each descendant resolves the forms it knows in its own way; the helpers below build keys and
// read their numbers.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/fonts/PDFGenericCanvas.h"
#include "engine/fonts/PDFMatrix.h"

class TPDFObject;
class TPDFIndRef;
class TPDFStream;

// Resolves an indirect reference: the referenced value, or nullptr.
using TPDFResolveEvent = std::function<TPDFObject*(TPDFIndRef* Reference)>;
// Called with a stream reached through a reference, before or after its decoded data is read.
using TPDFStreamReadEvent = std::function<void(TPDFStream* Stream, TPDFIndRef* Reference)>;

class TPDFFontRasterizer {
 public:
  virtual ~TPDFFontRasterizer() = default;

  // Resolves references of the font program's streams (unset: through the owning pool).
  TPDFResolveEvent OnResolve;
  // Called around the reading of a font program stream; an encrypted direct-access document
  // decrypts the stream in the first and encrypts it again in the second.
  TPDFStreamReadEvent OnBeforeStreamRead;
  TPDFStreamReadEvent OnAfterStreamRead;
  // The text render mode, stored by the renderer before it draws a string.
  int32_t RenderMode = 0;

  // Draws the glyph named by GlyphKey, translated by (X, Y) in glyph space and then mapped
  // through Matrix, as path operations on Canvas (a null Canvas receives nothing). Tells whether
  // a glyph was found; the caller paints whatever path was built.
  virtual bool DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                         const std::string& GlyphKey) = 0;
  // The factor between the font's glyph space and the 1000-unit space: 1.0 for TrueType, Type3
  // and installed fonts, the program's own value for Type 1 and CFF programs.
  virtual double GlyphScale() = 0;
  // A key for the outline that GlyphKey draws: keys that draw the same outline give the same
  // value, so that caches of drawn glyphs keep one copy of it. By default the key itself.
  virtual std::string OutlineKey(const std::string& GlyphKey) { return GlyphKey; }

  // A number no other glyph drawer of the process has had: caches of drawn glyphs key on it, so
  // a drawer made where a freed one was never meets that one's glyphs.
  uint64_t Serial() const { return serial_; }

 protected:
  // The matrix that takes glyph space to the surface for DrawGlyph: the translation by (X, Y)
  // first, then Matrix.
  static TPDFMatrix GlyphMatrix(const TPDFMatrix& Matrix, double X, double Y);

 private:
  static uint64_t NextSerial();
  const uint64_t serial_ = NextSerial();
};

// Key prefixes.
inline constexpr std::string_view GlyphKeyGIDPrefix = "GID:";
inline constexpr std::string_view GlyphKeyCIDPrefix = "CID:";
inline constexpr std::string_view GlyphKeyUnicodePrefix = "U+";
inline constexpr std::string_view GlyphKeyPostPrefix = "PS:";

// "GID:" + decimal Index.
std::string GIDGlyphKey(uint32_t Index);
// "CID:" + decimal Code.
std::string CIDGlyphKey(uint32_t Code);
// "U+" + Value as at least four upper-case hexadecimal digits ("U+03B1", "U+1F600").
std::string UnicodeGlyphKey(uint32_t Value);
// "PS:" + Name.
std::string PostGlyphKey(std::string_view Name);

// The number that Text spells in decimal digits; 0 for text that is not one (empty, a sign,
// blanks or any other character, or a value above 4,294,967,295).
uint32_t GlyphKeyDecimal(std::string_view Text);
// The number that Text spells in hexadecimal digits (either case); 0 for text that is not one
// (empty, any other character, or a value above 0xFFFFFFFF).
uint32_t GlyphKeyHex(std::string_view Text);
