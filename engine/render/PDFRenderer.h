#pragma once
// TPDFRenderer: the content-stream interpreter. It reads the content text of a page, a form
// XObject, an annotation appearance or a Type3 glyph procedure, splits it into tokens, keeps an
// operand stack and a graphics-state stack, and turns each operator into calls on the page surface
// (TPDFPicasso) or, for EPS output, on the EPS writer.
//
// Units of the renderer (one source file each):
//   PDFRenderer.cpp          run set-up, tokenizer, operand and state stacks, dispatch, path,
//                            painting, clipping, q/Q, cm, the failure report
//   PDFRendererColor.cpp     colour operators and spaces, sh, line style, gs, pen and brush
//   PDFRendererText.cpp      text operators, font selection, text showing and Type3 glyphs
//   PDFRendererFunnel.cpp    text showing for the positioned-text output (the text funnel)
//   PDFRendererXObject.cpp   Do (forms and images through the image cache), inline images,
//                            optional content, annotation appearances after a page's content
//   PDFRendererPage.cpp      the page entry: page box, rotation, output size, device matrix
//                            (the printer sheet mapping too) and the target of every output kind
//
// Operands are held as views into the content text of the run, so the memory of a run is the
// content text plus what the stacks hold, whatever the content's length. Operators pop only what
// they use; operands of unknown operators stay on the stack (the stack keeps its newest 65,536
// entries, which is more than any operator reads).
//
// Untrusted input: numbers that are not finite read as 0 and are clamped to the 32-bit range;
// q nests at most MaxStateDepth levels deep (deeper q/Q pairs are counted and ignored); a restore
// below the run's base does nothing on any target; nested runs (forms, appearances, Type3 glyphs)
// beyond MaxRunDepth levels end the page with a report, and are refused when their source object
// is already being run; the
// first failure report of a page is kept.
#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFDocumentInfo.h"
#include "engine/core/PDFObjects.h"
#include "engine/render/ORVPattern.h"
#include "engine/render/OrvelPDFGDIPlus.h"
#include "engine/images/PDFColorManager.h"
#include "engine/images/PDFImageDecoder.h"
#include "engine/render/PDFColorSpaces.h"
#include "engine/render/PDFEPSExport.h"
#include "engine/render/PDFFunction.h"
#include "engine/render/PDFGlyphCache.h"
#include "engine/fonts/PDFGenericShape.h"
#include "engine/fonts/PDFMatrix.h"
#include "engine/render/PDFPicasso.h"
#include "platform/Bitmap.h"
#include "platform/DisplayList.h"
#include "platform/Metafile.h"
#include "platform/WorkMeter.h"

class TPDFFontCollection;
class TPDFFontRasterizer;
class TPDFType3Rasterizer;
class TPDFTextFunnel;
class TPDFStructure;
class TORVPrinter;

// Output kinds the renderer knows.
constexpr uint8_t PDFOutputBitmap = 0;     // the renderer's Bitmap
constexpr uint8_t PDFOutputWMF = 1;        // Metafile as a placeable Windows metafile
constexpr uint8_t PDFOutputEMF = 2;        // Metafile as an enhanced metafile
constexpr uint8_t PDFOutputEPS = 3;        // EPSExport
constexpr uint8_t PDFOutputPrinter = 4;    // the pages of Printer
constexpr uint8_t PDFOutputPositionedText = 5;  // positioned text only
constexpr uint8_t PDFOutputEMFPlus = 7;    // an EMF+ recording written to MetafileStream
constexpr uint8_t PDFOutputHTML = 9;       // an HTML5 canvas page written to HTMLStream
constexpr uint8_t PDFOutputCairo = 11;     // the renderer's Bitmap through cairo loaded at run time

// One decoded image XObject of a request, keyed by the reference it was reached through.
struct TPDFImageCacheEntry {
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;
  TPDFIndRef* Reference = nullptr;
  std::unique_ptr<TPDFImageDecoder> Decoder;
  int64_t LastPage = 0;  // the renderer's PageSerial when the image was last drawn
};
using TPDFImageCollection = std::vector<TPDFImageCacheEntry>;

struct TPDFGraphicsState {
  double LastPointX = 110.0;
  double LastPointY = 700.0;
  uint32_t FillColor = 0;
  std::string FillPSColor = "0 setgray";
  std::array<double, 4> FillCMYK{0, 0, 0, 0};
  const TORVPattern* FillPattern = nullptr;
  // The colour given with an uncoloured tiling pattern (packed like FillColor).
  uint32_t FillPatternColor = 0, StrokePatternColor = 0;
  uint32_t StrokeColor = 0;
  std::string StrokePSColor = "0 setgray";
  std::string FillColorSpace = "DeviceGray";
  std::string StrokeColorSpace = "DeviceGray";
  const TORVPattern* StrokePattern = nullptr;
  double LineWidth = 1.0;
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double MiterLimit = 10.0;
  TPDFMatrix CTM = PDFIdentityMatrix;
  TPDFMatrix TextMatrix = PDFIdentityMatrix;
  TPDFMatrix TextLineMatrix = PDFIdentityMatrix;
  double HorizontalScaling = 100;
  double FontSize = 12.0;
  std::string FontName;
  double Leading = 0, CharSpacing = 0, WordSpacing = 0, TextRise = 0;
  int32_t RenderMode = 0;
  double StrokeAlpha = 1.0, FillAlpha = 1.0;
  uint8_t BlendMode = 0;
  int32_t SurfaceToken = 0;
  double DashPhase = 0;
  std::vector<double> DashArray;
  // The soft mask of an ExtGState /SMask, in device pixels (none: no mask).
  std::shared_ptr<const plat::AlphaMask> SoftMask;
};

// The operators the dispatch tells apart; every other token is an operand.
enum class TPDFOperator : uint8_t {
  None,
  ArrayBegin,
  // path construction, painting, clipping
  m, l, c, v, y, re, h, S, s, f, F, fStar, B, BStar, b, bStar, n, W, WStar,
  // graphics state
  q, Q, cm, w, J, j, M, d, gs, d1,
  // colour
  CS, cs, SC, sc, SCN, scn, G, g, RG, rg, K, k, sh,
  // text
  BT, ET, Tf, Tm, Td, TD, TStar, Tz, Ts, Tr, Tc, Tw, TL, Tj, TJ, Quote, DoubleQuote,
  // XObjects, inline images, marked content
  Do, BI, BMC, BDC, EMC
};

// The tokenizer of content text. Tokens: a literal string with nested parentheses (a backslash
// escapes the byte after it), "<" up to the first ">", the one-byte tokens "'", "[" and "]", and
// runs of other bytes up to white space or one of ( / < [ ] %. A "%" outside a string starts a
// comment that runs to the end of its line and is skipped like white space. A token is a view into
// Text.
struct TPDFContentTokenizer {
  std::string_view Text;
  size_t Pos = 0;  // 0-based
  // The next token, or an empty view at the end.
  std::string_view Next();
};

// The operator a token names (None for operands and for operators that are kept as operands:
// BX, EX, MP, DP, d0, i, ri).
TPDFOperator ClassifyOperator(std::string_view Token);

class TPDFRenderer {
 public:
  // Nested runs deeper than this end the page's drawing (with a report).
  static constexpr int32_t MaxRunDepth = 256;
  // Graphics-state saves deeper than this are counted, not kept.
  static constexpr int32_t MaxStateDepth = 4096;
  // The operand stack keeps at most this many entries (the oldest half goes when it is full).
  static constexpr size_t MaxOperands = 65536;

  explicit TPDFRenderer(TPDFFontCollection* FontCollection = nullptr);
  ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  plat::Bitmap Bitmap;
  TPDFEPSExport EPSExport;
  double DPI = 72;
  TPDFDictionary* Page = nullptr;
  uint8_t OutputKind = PDFOutputBitmap;
  TPDFStructure* Structure = nullptr;
  TPDFFontCollection* FontCollection = nullptr;
  std::vector<std::unique_ptr<TPDFSeparationColorSpace>> SeparationSpaces;
  std::vector<std::unique_ptr<TPDFLabColorSpace>> LabSpaces;
  std::vector<std::unique_ptr<TPDFDeviceNColorSpace>> DeviceNSpaces;
  std::vector<std::unique_ptr<TORVPattern>> Patterns;
  std::vector<int64_t> PatternPages;  // for each of Patterns, the PageSerial it was last used on
  TPDFObjectLookup OnResolve;
  // Inherited entries (page boxes, /Rotate, /Resources) of a dictionary when the caller keeps a
  // memo of its page tree; the value is resolved afterwards. Empty: the /Parent chain is walked.
  std::function<TPDFObject*(TPDFDictionary*, std::string_view)> OnFindInherited;
  TPDFStreamReadEvent OnBeforeStreamRead;
  TPDFStreamReadEvent OnAfterStreamRead;
  TGDIPlusSettings GDIPlusSettings;
  // The cairo library (a path or soname) that pages are drawn through; empty: the built-in
  // anti-aliasing back end. A library that cannot be loaded gives blank pages.
  std::string CairoLibrary;
  TPDFSimpleColorManager ColorManager;
  int32_t OutputWidth = 0, OutputHeight = 0;
  // Banded bitmap output, for writers that take a page a row at a time: when Banded is set, a
  // bitmap page over BandAboveBytes (at four bytes a pixel) or over the bitmap budget is drawn in
  // bands (two, or as many as keep each within BandMaxBytes and the budget; so a banded page may
  // be larger than one bitmap may be), and RenderPage draws the band whose first page row is BandTop into Bitmap,
  // which then holds BandRows rows (the last band's rows past the page's bottom are not part of
  // the page); OutputHeight stays the page's height. Unbanded, BandTop is 0 and BandRows the page's
  // height. One band's buffer is drawn again for the next band of the same page.
  static constexpr int64_t BandMinBytes = int64_t{2} << 20;
  bool Banded = false;
  int64_t BandAboveBytes = BandMinBytes;
  int32_t BandTop = 0;
  int32_t BandRows = 0;
  // A window of the page (bitmap and cairo output): when WindowWidth and WindowHeight are above
  // 0, RenderPage draws only the page's pixels from column WindowLeft and row WindowTop on, that
  // many across and down (within the page), into Bitmap, which then holds just that part;
  // OutputWidth and OutputHeight stay the whole page's (which may then be larger than any bitmap
  // may be). BandTop and BandRows give the window's first row and its rows; Banded is not used.
  int32_t WindowLeft = 0, WindowTop = 0, WindowWidth = 0, WindowHeight = 0;
  static constexpr int64_t BandMaxBytes = int64_t{16} << 20;
  // A page's own content of at least ContentGiveBackBytes, run once, gives back the memory of
  // what it has read every ContentGiveBackStep bytes (the page's recording grows meanwhile).
  static constexpr size_t ContentGiveBackBytes = size_t{4} << 20, ContentGiveBackStep = size_t{1} << 20;
  TPDFMatrix CTM = PDFIdentityMatrix;
  TPDFMatrix BaseMatrix = PDFIdentityMatrix;
  TPDFPicasso* Surface = nullptr;
  TPDFDictionary* CurrentResources = nullptr;
  std::string ReportText;
  bool InheritState = false;
  TPDFGraphicsState SavedState;
  int32_t PageBox = 2;

  // The current graphics state (shared by nested runs; see SaveState/RestoreState).
  TPDFGraphicsState State;

  // Optional-content states of the request (an OCG without an entry is visible).
  TORVOCGStateList OCGStates;
  // Decoded image XObjects of the request and the sum of their decoded sizes; the whole cache is
  // dropped when that sum passes ImageCacheLimit as a new image comes.
  TPDFImageCollection ImageCache;
  int64_t ImageCacheBytes = 0;
  int64_t ImageCacheLimit = 100000000;
  // When set (a request that draws one page, or a range of pages to files), an image whose decoded size passes
  // ImageCacheOnceBytes is kept only from its second drawing on: one drawn once is freed as soon
  // as it is drawn instead of being held beside the page until its end.
  bool CacheRepeatedImagesOnly = false;
  int64_t ImageCacheOnceBytes = 1 << 20;
  std::unordered_set<uint64_t> ImagesDrawnOnce;  // (object number << 16) | generation
  // The page being drawn, for the caches: a request that draws several pages counts them here
  // and, after each, drops the images and the patterns (with their shading tables and tiles)
  // that page did not use (ForgetWhatThisPageDidNotUse), so the caches hold what the pages in a
  // row share (a logo, a running head), not everything of every page since the first.
  int64_t PageSerial = 0;
  void ForgetWhatThisPageDidNotUse();
  // Images decoded by this renderer so far (cached or inline).
  int32_t ImagesDecoded = 0;
  // Set when an image of the page cannot be drawn because it passes a decoding budget (even
  // reduced to the size drawn); the page's report names it. The caller clears it before a page
  // (bands of one page keep it) and fails the page's result when it is set.
  bool ImageFailed = false;
  // Pictures of tiling pattern cells drawn by this renderer so far: one for each tile made and
  // each painting drawn with its own picture of the cells.
  int64_t PatternCellPictures() const { return patternCellPictures_; }
  // Tiling pattern cells drawn by this renderer so far (every level of nested patterns).
  int64_t PatternCellsDrawn() const { return patternCellsDrawn_; }
  // The work one page drawing may take, counted by cost across every level of forms, patterns,
  // glyph procedures and appearances, and across all the bands of a page drawn in bands (one
  // meter, opened when the page's drawing begins; platform/WorkMeter.h holds the prices): content
  // bytes read, every operator, each content run started (a form, a Type3 glyph, an appearance, a
  // cell of a tiling pattern; a tile of cells drawn once and painted again costs its cells once),
  // glyphs shown and path segments built, clip paths applied again, mask and group pixels made,
  // function evaluations and picture pixels decoded. A page that asks for more is drawn up to
  // there and fails with a report that says so. The limit is far beyond what real pages take.
  static constexpr int64_t DefaultWorkLimit = int64_t{1} << 26;
  int64_t WorkLimit = DefaultWorkLimit;
  // The units spent by the page drawn now or last.
  int64_t WorkSpent() const { return meter_.Spent(); }
  // Whether the page drawn now or last ran out of its work budget.
  bool WorkExhausted() const { return meter_.Exhausted(); }
  // Filled text on a bitmap is painted from coverage masks of its glyphs, made once per glyph,
  // size and sub-pixel phase and kept across the renderer's pages (off: every glyph is filled as
  // a path). Stroked, clipping and invisible text, patterns, blend modes, Type3 glyphs and glyphs
  // over TPDFGlyphCache::MaxEmPixels are filled as paths whatever the switch says.
  bool UseGlyphCache = true;
  TPDFGlyphCache GlyphCache;
  // When set, a drawing stops at the next content operator once the flag is raised (its report
  // then says so and the annotations are not drawn): a drawing no longer wanted ends early.
  const std::atomic<bool>* Cancel = nullptr;

  // Interprets one content. Source: a page dictionary, a stream (form XObject or appearance), or
  // a Type3 font dictionary with ContentText (the glyph procedure's decoded text).
  // SourceReference: the reference through which a stream source was reached (nullptr for pages
  // and glyphs). A failure stops the run and sets ReportText (the first report of a page is kept).
  void RunContent(TPDFPicasso* Target, TPDFObject* Source, TPDFIndRef* SourceReference,
                  const std::string* ContentText = nullptr);

  // The next token of the current content text, or an empty view at its end.
  std::string_view NextToken();
  // Operand access. PushOperand takes a view that must outlive the run (a view into the content
  // text, or a literal); an empty text is ignored.
  void PushOperand(std::string_view Text);
  double PopNumber();
  std::string_view PopString();
  size_t OperandCount() const;

  TPDFObject* Resolve(TPDFObject* Object) const;
  // The value of Key in Dictionary (resolved), else in its /Parent chain; nullptr when no
  // ancestor has it (a /Parent cycle ends the search).
  TPDFObject* FindInherited(TPDFDictionary* Dictionary, std::string_view Key) const;
  TPDFPoint TransformToDevice(double X, double Y) const;

  void SaveState();
  void RestoreState(bool ReselectFont);

  // ---- Colour, line style, ExtGState (PDFRendererColor.cpp) ----
  std::string ResolveColorSpace(std::string_view Operand);
  void SetFillColorFromOperands();
  void SetStrokeColorFromOperands();
  // The colour operands of one colour space popped into a colour, its PostScript form, a pattern
  // and (for fills) the CMYK components.
  void ColorFromOperands(const std::string& Space, uint32_t& Color, std::string& PSColor, const TORVPattern*& Pattern,
                         std::array<double, 4>* CMYK, uint32_t* PatternColor = nullptr);
  const TORVPattern* FindPattern(std::string_view Name);
  void ForgetPatternsNotOnThisPage();
  // Shading space to device for a pattern painted now (nullptr: the current matrix).
  TPDFMatrix PatternToDevice(const TORVPattern* Pattern) const;
  // Set while "sh" looks up its shading (the Shading resources come first then).
  bool shadingOperator_ = false;
  // Tiling patterns (PDFRendererPattern.cpp). The paint of a tiling pattern painted now (the
  // surface's TPDFTilingPainter): the cells drawn at the device's resolution, as one period kept
  // per scale and repeated, or straight into a picture of Area where a period is larger than it.
  bool PaintTilingPattern(const TORVPattern& Pattern, const TPDFMatrix& ToDevice, bool Stroke, const TPDFPixelArea& Area,
                          plat::Paint& Out, bool& Whole);
  // Draws the cells of P whose boxes meet Window (pattern space: left, bottom, right, top) into
  // the transparent picture Out, ToPicture taking pattern space to its pixels; an uncoloured cell
  // in Colour. Of more cells than allowed only those painted last. False when no device can be
  // made for Out.
  bool DrawPatternCells(const TORVPattern& P, uint32_t Colour, const TPDFMatrix& ToPicture,
                        const std::array<double, 4>& Window, plat::Image& Out);
  // Hands the surface the maker of tiling pattern paints.
  void UseTilingPainter();
  int32_t tileDepth_ = 0;
  // Tiles (one period of cells) kept for later paintings, at most TileCacheBytes in all; the
  // least recently used go first.
  static constexpr int64_t TileCacheBytes = int64_t{64} << 20;
  struct TPatternTile {
    const TORVPattern* Pattern = nullptr;
    TPDFMatrix Matrix{};  // pattern space to device, as drawn
    uint32_t Colour = 0;  // the colour of an uncoloured cell
    // Tile pixel (u, v) shows the pattern point Origin + (u StepU, v StepV).
    TPDFPoint Origin;
    double StepU = 0, StepV = 0;
    std::shared_ptr<const plat::Image> Picture;
    uint64_t LastUse = 0;
  };
  std::vector<TPatternTile> patternTiles_;
  int64_t patternTileBytes_ = 0;
  uint64_t patternTileClock_ = 0;
  // Patterns painted before through pictures of the painted pixels, with the scale (the linear
  // part of the matrix) they were painted at.
  std::vector<std::pair<const TORVPattern*, std::array<double, 4>>> patternScalesSeen_;
  int64_t patternCellPictures_ = 0;
  int64_t patternCellsDrawn_ = 0;
  // The next run is an uncoloured pattern cell: its colour operators do nothing.
  bool uncolouredCell_ = false;
  void ApplyExtGState(std::string_view Name);
  void ApplyPen();
  void ApplyBrush(uint8_t FillRule);
  static std::string FormatColorNumber(double Value);

  // ---- Text (PDFRendererText.cpp) ----
  // Makes the font that State.FontName names current: a reference written by gs ("12 0 R"), or a
  // /Font resource name. Without a font collection the renderer makes its own (drawing glyphs).
  void SelectCurrentFont();
  // Shows the ArrayCount topmost operands with the current font and render mode.
  void ShowText();
  // The collection of the request (made on first use when none was given).
  TPDFFontCollection* Fonts();
  // The positioned-text output (output kind 5): the funnel that receives the runs (not owned);
  // without one, text shows nothing in that output.
  TPDFTextFunnel* TextFunnel = nullptr;
  // Cuts the ArrayCount topmost operands into runs for the funnel (PDFRendererFunnel.cpp).
  void ShowTextToFunnel();
  // The colour text of a run: "#RRGGBB" of the fill colour, or the four CMYK components in
  // hexadecimal when the funnel asks for CMYK and the fill colour space is DeviceCMYK.
  std::string FunnelColorText() const;
  // ---- XObjects, images, optional content, annotations (PDFRendererXObject.cpp) ----
  // The work of Do: draws the named form or image XObject of the current resources.
  void DrawXObject(std::string_view Name);
  void TrimImageCache();
  bool IsOCMDVisible(TPDFDictionary* OCMD) const;
  void BeginMarkedContent(std::string_view Tag, std::string_view Properties);
  void EndMarkedContent();
  // The value of Name (with or without "/") in the resources' /ColorSpace, resolved.
  TPDFObject* LookupColorSpaceResource(std::string_view Name) const;
  // Draws the normal appearance of one annotation onto the page (CTM: the page's base matrix).
  void DrawAnnotation(TPDFDictionary* Annotation);
  // Whether the current optional content lets painting through.
  bool ContentVisible() const;

  // ---- Inspection (tests) ----
  // Called for every glyph that text showing places (visible content only), with the matrix from
  // the glyph's space to the device (the glyph's origin is the image of (0, 0)) and its glyph key.
  std::function<void(const TPDFMatrix& GlyphMatrix, const std::string& GlyphKey)> OnGlyphShown;
  int32_t StateDepth() const;
  int32_t RunDepth() const { return runDepth_; }
  // The position of the tokenizer (1-based) in the current content.
  size_t TokenPosition() const;

  // ---- Page rendering entry (PDFRendererPage.cpp) ----
  // Output targets besides Bitmap and EPSExport (streams and printer not owned).
  plat::Metafile Metafile;                  // kinds 1 and 2
  plat::TStream* MetafileStream = nullptr;  // kind 7
  plat::TStream* HTMLStream = nullptr;      // kind 9
  void* CairoDevice = nullptr;              // kind 11 (unused: cairo draws on Bitmap)
  int32_t CairoX = 0, CairoY = 0;
  bool CairoOpaque = true;                  // kind 11 paints a white page first
  TORVPrinter* Printer = nullptr;           // kind 4
  uint8_t PrintScaling = 0;                 // kind 4: 0 none, 1 fit, 2 shrink only
  bool PrintAutoRotate = false;             // kind 4: turn the page to the sheet's orientation

  void SetCairoOutput(const std::string& LibraryPath, void* DeviceHandle, int32_t X, int32_t Y, bool Opaque);
  void SetOutputStream(plat::TStream* Stream) { MetafileStream = Stream; }
  void SetHTMLOutputStream(plat::TStream* Stream) { HTMLStream = Stream; }

  // The box Name ("MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox") of Page, inherited:
  // CropBox falls back to MediaBox, the other three to CropBox and then MediaBox. Not found
  // unless it is an array of at least four finite numbers; each pair comes ordered.
  std::optional<std::array<double, 4>> GetPageBox(std::string_view Name) const;
  // The page box's name for a PageBox index (1..5; others give "CropBox").
  static std::string_view PageBoxName(int32_t Index);

  // Renders Page to the target of OutputKind at DPI; OutputWidth, OutputHeight and ReportText
  // describe the result. False, with ReportText set and nothing drawn, when there is no page, the
  // resolution or page size is not finite, a pixel side would exceed 32,767, a bitmap would
  // exceed the engine's bitmap budget, or the kind's target is missing. A failure inside the
  // content still gives true with ReportText set (what was drawn stays).
  bool RenderPage();
  // Whether what the page draws (its content, forms, patterns, Type3 glyphs and annotation
  // appearances, through their resources) may set a blend mode other than Normal, or the page is
  // a knockout group: only then does a bitmap page need a layer of its own over the paper. True
  // when the walk meets more than it is allowed to look at.
  bool PageNeedsOwnGroup() const;

  // A page drawn in bands (Banded, bitmap output) is interpreted once: its first band records the
  // drawing of the whole page (decoded images, glyph masks and shading pictures included) and
  // every band of it, that one too, is played from the recording, which the renderer keeps until
  // another page (or resolution, or page box) is drawn or DropBandRecording is called. Soft masks
  // are recorded as the drawing of their groups and made for each band as it is played. A page
  // whose recording would pass BandRecordingLimit bytes runs its content for each band instead.
  int64_t BandRecordingLimit = int64_t{256} << 20;
  void DropBandRecording();
  // Runs of a page's own content so far (forms, glyph procedures and appearances not counted).
  int32_t PageContentRuns = 0;

  // Draws one page onto Target (a white 32-bit bitmap sized for the page at Resolution) through
  // RenderPage with output kind 0 (kind 11 when CairoLibrary is set), on the anti-aliasing back end.
  bool RenderPageToBitmap(TPDFDictionary* PageDictionary, double Resolution, plat::Bitmap& Target);

 private:
  // Run-local data of one RunContent call.
  struct TRun {
    std::string Content;
    TPDFContentTokenizer Tokens;  // over Content
    std::vector<std::string_view> Operands;
    std::vector<TPDFGraphicsState> States;
    int32_t StateCount = 0;
    int32_t IgnoredSaves = 0;  // q beyond MaxStateDepth not yet matched by Q
    int32_t ArrayCount = 0;
    bool PathOpen = false;
    bool Visible = true;
    bool UncoloredGlyph = false;
    TPDFDictionary* Resources = nullptr;
    const TPDFObject* Source = nullptr;  // the page, form or other owner of Content
    // The matrix at the start of the run: the default space of its content, which the matrices
    // of the shading patterns it uses map to.
    TPDFMatrix PatternBase = PDFIdentityMatrix;
    std::vector<bool> MarkedContent;  // visibility before each open marked-content sequence
    // Glyph outlines of the clipping render modes since BT, in device space; one clip at ET.
    std::unique_ptr<TPDFGenericShape> TextClip;
  };

  // The surface of the page being drawn (nullptr outside RenderPage): drawing on it is in the
  // band's device space, unlike drawing into a pattern cell.
  TPDFPicasso* pageSurface_ = nullptr;
  plat::Path glyphOutline_;  // the outline of the glyph whose mask is being made (kept for its room)
  bool bandedPage_ = false;  // the page being drawn is drawn in bands (or through a window)
  int32_t windowLeft_ = 0;   // the first page column of the window being drawn
  // Inline images of the page drawn in bands that reach into a later band, decoded once for all
  // of them: by the owner of their content and their place in it, with the page row their
  // drawing reaches down to.
  struct TBandInlineImage {
    const TPDFObject* Source = nullptr;
    size_t Position = 0;
    double LastRow = 0;
    std::unique_ptr<TPDFImageDecoder> Decoder;
  };
  std::vector<TBandInlineImage> bandInlineImages_;
  // The decoded content of the page drawn in bands, kept between its bands.
  std::string bandPageContent_;
  bool bandPageContentKept_ = false;
  // The recorded drawing of the page drawn in bands, what it was recorded for, and the report of
  // its content run.
  std::unique_ptr<plat::DisplayList> bandRecording_;
  struct TBandRecordingOf {
    const TPDFDictionary* Page = nullptr;
    double DPI = 0;
    int32_t PageBox = 0;
    int64_t AboveBytes = 0;
    int32_t Width = 0, Height = 0, Rows = 0;
  } bandRecordingOf_;
  std::string bandRecordingReport_;
  bool bandRecordingRefused_ = false;  // the page of bandRecordingOf_ runs its content per band
  bool bandRecorded_ = false;          // set by DrawPage when it recorded the page
  // The body of RenderPage (for a page drawn in bands: its recording, or one band's content run).
  bool DrawPage();
  // Plays the band at BandTop from the recording when it is this page's; false when it is not.
  bool PlayRecordedBand();

  bool IsEPS() const { return OutputKind == PDFOutputEPS; }
  void Dispatch(std::string_view Token);
  void PathOperator(TPDFOperator Op);
  void PaintOperator(TPDFOperator Op);
  void ColorOperator(TPDFOperator Op);
  void LineStyleOperator(TPDFOperator Op);
  void TextOperator(TPDFOperator Op);
  void XObjectOperator(TPDFOperator Op);
  void ShadingFill(std::string_view Name);
  void DrawInlineImage();
  void DrawForm(TPDFStream* Form, TPDFIndRef* Reference);
  // Transparency (the anti-aliasing back end). A transparency group drawn with an alpha below 1,
  // a blend mode, a soft mask or as a knockout group is run into a layer (its own state starting
  // at alpha 1, the normal blend mode and no soft mask) and composited as one object; otherwise
  // its content is run straight onto the target.
  void DrawGroupContent(const TPDFGraphicsState& Start, bool Knockout, bool Isolated,
                        const std::function<void(const TPDFGraphicsState&)>& Run);
  // The /SMask entry of an ExtGState: /None drops the soft mask, a mask dictionary makes one.
  void ApplySoftMaskEntry(TPDFDictionary* ExtGState);
  // The soft mask of a mask dictionary at the current matrix (cached); none when it cannot be made.
  std::shared_ptr<const plat::AlphaMask> MakeSoftMask(TPDFDictionary* Mask);
  // Hands the state's soft mask to the surface before painting.
  void SyncSoftMask();
  // Hands the soft mask and the constant opacity an image is painted with to the surface.
  void PrepareImagePaint(const TPDFImageDecoder& Image);
  // Paints a decoded image at the CTM: a stencil mask whose fill colour is a pattern or shading
  // lets that paint through where it marks (through a layer of its coverage), any other image is
  // drawn as it is.
  void PaintImage(const TPDFImageDecoder& Image);
  bool PaintStencilWithPattern(const TPDFImageDecoder& Image);
  void DrawImageXObject(TPDFStream* Image, TPDFIndRef* Reference);
  // Sets ImageFailed (and the report, when the page has none yet) for an image over its budget.
  void NoteImageFailure(const TPDFImageDecoder& Decoder);
  // Whether an image drawn on the page's own surface under Matrix (the unit square to the device)
  // lies wholly outside the band being drawn, so that it need not be decoded for this band; and
  // whether it reaches into a later band of the page (then it is kept for that band).
  bool ImageOutsideBand(const TPDFMatrix& Matrix) const;
  bool ImageReachesLaterBand(const TPDFMatrix& Matrix) const;
  void DrawAnnotations(TPDFDictionary* PageDictionary);
  void ClipToBox(double X1, double Y1, double X2, double Y2);
  // The visibility flag of the last OCGStates entry for Reference; Default when none matches.
  bool OCGVisible(const TPDFIndRef* Reference, bool Default) const;
  // Visibility by an /OC value (a reference to an OCG or an OCMD); Default when it names neither.
  bool OptionalContentVisible(TPDFObject* Value, bool Default) const;
  void CollectArray();
  void BeginPath();
  int32_t PopInteger();
  std::string ReadStream(TPDFStream* Stream, TPDFIndRef* Reference);
  std::string ContentOf(TPDFObject* Source, TPDFIndRef* SourceReference, const std::string* ContentText);
  // Whether a form's content is empty (white space at most).
  bool GroupDrawsNothing(TPDFStream* Group, TPDFIndRef* Reference);
  TPDFDictionary* ResourcesOf(TPDFObject* Source, const std::string* ContentText);
  TPDFDictionary* ResourceCategory(std::string_view Category) const;
  TPDFObject* LookupResource(std::string_view Category, std::string_view Name) const;
  TPDFObjectLookup Lookup() const;
  TPDFStreamReadEvents StreamEvents() const;

  void RunType3Glyph(TPDFType3Rasterizer& Font, const std::string& GlyphName, const TPDFMatrix& GlyphMatrix);
  // Paints a filled glyph from its coverage mask (made now when the cache has none); false when
  // the glyph is to be filled as a path instead.
  bool DrawGlyphMask(TPDFFontRasterizer& Rasterizer, const TPDFMatrix& Matrix, const std::string& GlyphKey);
  void ApplyTextClip();

  TRun* run_ = nullptr;
  int32_t runDepth_ = 0;
  // The page's work meter: Units more spent, false (with the page's report set) once the units
  // spent pass WorkLimit; from then on every run of the page stops at its next token.
  bool ChargeWork(int64_t Units);
  void OpenWorkMeter();
  void ReportWorkExhausted();
  plat::WorkMeter meter_;
  bool pageMeterOpen_ = false;  // opened by the page drawing under way (kept by its runs and bands)
  const TPDFDictionary* meterPage_ = nullptr;  // the page it was opened for
  // Ends the page's drawing here with Why as its report (the first report is kept): the meter is
  // spent, so every run stops at its next token and the page is not complete.
  void StopPage(const std::string& Why);
  std::unique_ptr<TPDFFontCollection> ownFonts_;
  std::unordered_set<const TPDFType3Rasterizer*> type3InProgress_;
  std::unordered_set<int32_t> inProgress_;
  std::vector<const TPDFArray*> labArrays_;  // the array each entry of LabSpaces was loaded from
  struct TSoftMaskEntry {
    TPDFDictionary* Mask;
    TPDFMatrix Matrix;
    std::shared_ptr<const plat::AlphaMask> Values;
  };
  std::vector<TSoftMaskEntry> softMasks_;  // recently made soft masks
};
