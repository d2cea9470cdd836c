#pragma once
// TPDFExtractor: the direct text extractor. It turns the content of one page into text without
// rendering it: it scans the content's tokens, follows only the text operators and a few state
// operators, decodes shown strings to Unicode through the document's font collection and guesses
// blanks and line breaks from the movements of the text position.
//
// Modes: 0 plain text (blanks and CR LF line breaks inserted by the movement rules, then a
// cleaning pass); 2 one line per shown string: x,y,colour,size,"font","text". Any other mode gives
// an empty text.
//
// Hostile content: every token is handled on its own; a show with no current font, a font that
// cannot be selected or a number that does not parse skips that token and scanning goes on. An
// unterminated string, hex string or array ends at the end of the content; inline image data is
// skipped up to an "EI" that has white space before it and white space or the end after it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fonts/OrvelPDFFontConst.h"

class TPDFObject;
class TPDFDictionary;
class TPDFIndRef;
class TPDFStructure;
class TPDFFontCollection;
class TPDFDocument;

// What the extractor reads of the fonts: the current font's widths, code texts and Unicode text.
// The font collection is the one every caller uses (TPDFFontCollectionFonts); tests give their own.
class TPDFExtractorFonts {
 public:
  virtual ~TPDFExtractorFonts() = default;
  // Makes the font of Reference current; false when it cannot be selected (nothing is current
  // then, or the earlier font stays, as the collection decides).
  virtual bool SelectFontByRef(TPDFIndRef* Reference) = 0;
  // Whether a font is current.
  virtual bool HasCurrentFont() const = 0;
  // The current font's 256 widths (1000-unit glyph space) and single-byte code texts.
  virtual const TGlyphWidths& CurrentWidths() const = 0;
  virtual const TGlyphNames& CurrentCodeTexts() const = 0;
  // Whether the current font is composite (its strings are split into codes by StringToCodes).
  virtual bool CurrentComposite() const = 0;
  virtual std::vector<uint16_t> StringToCodes(std::string_view Bytes) const = 0;
  virtual std::u16string CodeToUnicode(uint32_t Code) const = 0;
  // The width (1000-unit glyph space) of a code of the current composite font.
  virtual double CodeWidth(uint32_t Code) const = 0;
};

// The extractor's view of a TPDFFontCollection (not owned).
class TPDFFontCollectionFonts final : public TPDFExtractorFonts {
 public:
  explicit TPDFFontCollectionFonts(TPDFFontCollection* Collection) : Collection(Collection) {}
  bool SelectFontByRef(TPDFIndRef* Reference) override;
  bool HasCurrentFont() const override;
  const TGlyphWidths& CurrentWidths() const override;
  const TGlyphNames& CurrentCodeTexts() const override;
  bool CurrentComposite() const override;
  std::vector<uint16_t> StringToCodes(std::string_view Bytes) const override;
  std::u16string CodeToUnicode(uint32_t Code) const override;
  double CodeWidth(uint32_t Code) const override;

 private:
  TPDFFontCollection* Collection;
};

class TPDFExtractor {
 public:
  // Form XObjects drawn by the content (Do) are scanned as part of it, with their own resources.
  // Forms nest at most this deep, and all forms of one extraction hold at most this many bytes
  // (a form drawn again counts again, and at least FormCost).
  static constexpr size_t MaxFormDepth = 32;
  static constexpr int64_t MaxFormBytes = int64_t{64} << 20;
  static constexpr int64_t FormCost = 4096;

  // Resources: the page's resource dictionary (may be nullptr). Fonts: the document's collection,
  // shared and not owned; it must outlive the extractor.
  TPDFExtractor(TPDFDictionary* Resources, TPDFFontCollection* Fonts);
  TPDFExtractor(TPDFDictionary* Resources, TPDFExtractorFonts* Fonts);
  ~TPDFExtractor();
  TPDFExtractor(const TPDFExtractor&) = delete;
  TPDFExtractor& operator=(const TPDFExtractor&) = delete;

  // One extraction over Content (the page's content streams, decoded and joined) in Mode.
  void ExtractText(std::string_view Content, int32_t Mode, std::u16string& Text);

  // Resolves a reference for the extractor (set by the document); without it the pool's own
  // lookup resolves references.
  std::function<TPDFObject*(TPDFObject*)> OnLookup;

 private:
  struct TState;

  TPDFObject* Resolve(TPDFObject* Value) const;
  std::string BaseFontOf(TPDFDictionary* FontResources, const std::string& ResourceName);
  std::u16string DecodeBytes(std::string_view Bytes, bool Spread) const;
  void ShowText(TState& S, const std::u16string& Text, double X);
  double WidthOf(const TState& S, std::string_view Bytes) const;
  // The bytes of the last code of a shown string (two for a composite font).
  std::string_view LastCode(const TState& S, std::string_view Bytes) const;
  void HandleFont(TState& S, TPDFDictionary* FontResources);
  void MovementBreaks(TState& S, int32_t Operator, double X);
  void FollowForm(TState& S, TPDFDictionary* ResourcesHere);
  void Scan(TState& S, std::string_view Content, TPDFDictionary* ResourcesHere);

  TPDFDictionary* Resources;
  TPDFStructure* Structure;
  std::unique_ptr<TPDFStructure> OwnPool;  // for unescaping strings without a page pool
  std::unique_ptr<TPDFFontCollectionFonts> CollectionFonts;
  TPDFExtractorFonts* Fonts;
  // (font resource dictionary, resource name) -> /BaseFont
  std::unordered_map<std::string, std::string> BaseFontNames;
  std::unordered_map<const TPDFObject*, std::string> FormContents;  // decoded forms of one extraction
  std::string ColourText = "#000000";
  TGlyphNames StandardCodeTexts;
};

class TPDFPageTree;

// The page's content streams decoded and joined by line breaks, as the text extractor reads them:
// Contents is the page's /Contents value (a stream, an array of streams, or references to them).
std::string JoinPageContents(TPDFObject* Contents);

// The resources of a page dictionary: its own /Resources, else the nearest ancestor's (each node
// of the /Parent chain met once); nullptr when none. With the page's tree, from the tree's memo.
TPDFDictionary* InheritedPageResources(TPDFDictionary* Page, TPDFPageTree* Tree = nullptr);

// The text of page Number (1-based) of a whole-file document in extractor Mode (0 plain text, 2
// positioned lines), read without selecting the page, so the document is not changed. False, with
// an empty text, when the page does not exist. One font collection serves the call.
bool GetPageText(TPDFDocument& Document, int32_t PageNumber, int32_t Mode, std::u16string& Text);
