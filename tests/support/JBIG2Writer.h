#pragma once
// A JBIG2 test-stream writer for decoder fixtures: segment headers, an MQ arithmetic encoder with
// the integer and symbol-id procedures, generic and refinement region encoders, a Huffman encoder
// for the standard tables and a two-dimensional (Group 4) MMR encoder. Written from the standards
// for tests only; pictures are one byte per pixel, 1 black.
#include <cstdint>
#include <string>
#include <vector>

namespace orvtest {

struct Picture {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
  Picture() = default;
  Picture(int w, int h) : W(w), H(h), Px(static_cast<size_t>(w) * h, 0) {}
  int Get(int x, int y) const { return (x < 0 || y < 0 || x >= W || y >= H) ? 0 : Px[static_cast<size_t>(y) * W + x]; }
  void Set(int x, int y, int v) { if (x >= 0 && y >= 0 && x < W && y < H) Px[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(v); }
  bool operator==(const Picture& o) const { return W == o.W && H == o.H && Px == o.Px; }
};
// A deterministic picture with shapes, lines and noise.
Picture TestPicture(int w, int h, uint32_t seed);
// PBM parsing (1 is black); false when the bytes are no binary PBM.
bool ParsePbmPicture(const std::string& bytes, Picture& p);

class BitWriter {
 public:
  void Bits(uint32_t value, int count);
  void Align();
  std::string Bytes() const;

 private:
  std::vector<uint8_t> FOut;
  int FUsed = 8;
};

class MQEncoder {
 public:
  explicit MQEncoder(size_t contexts = 1u << 16) : FI(contexts, 0), FMps(contexts, 0) {}
  void Encode(uint32_t cx, int bit);
  // The integer procedure; oob writes the out-of-band value.
  void EncodeInt(int ctxSet, int32_t value, bool oob = false);
  void EncodeIAID(int codeLength, uint32_t id);
  void ResetIntContexts() { FIntI.assign(FIntI.size(), 0); FIntMps.assign(FIntMps.size(), 0); }
  std::string Finish();  // flushes and returns the coded bytes (ending with FF AC)
  std::vector<uint8_t> FI, FMps;  // generic or refinement contexts

 private:
  void EncodeIn(std::vector<uint8_t>& I, std::vector<uint8_t>& Mps, uint32_t cx, int bit);
  void Renorm();
  void ByteOut();
  void Emit(uint8_t b);
  uint32_t FA = 0x8000, FC = 0;
  int FCT = 12;
  uint8_t FB = 0;
  bool FHaveB = false;
  std::vector<uint8_t> FOut;
  std::vector<uint8_t> FIntI = std::vector<uint8_t>(16 * 512, 0), FIntMps = std::vector<uint8_t>(16 * 512, 0);
  std::vector<uint8_t> FIdI = std::vector<uint8_t>(1u << 16, 0), FIdMps = std::vector<uint8_t>(1u << 16, 0);
};

// Integer context sets of the decoder, in its order.
enum { kIADH, kIADW, kIAEX, kIAAI, kIADT, kIAFS, kIADS, kIAIT, kIARI, kIARDW, kIARDH, kIARDX, kIARDY };

// Generic region coding into an encoder whose contexts are already set up; at: 8 values.
void EncodeGeneric(MQEncoder& e, const Picture& p, int templ, bool tpgdon, const int* at,
                   const Picture* skip = nullptr);
void EncodeRefinement(MQEncoder& e, const Picture& p, int templ, bool tpgron, const Picture& ref, int dx, int dy,
                      const int* at);
// Group 4 rows of a picture; with eofb the end-of-block code follows.
std::string EncodeMMR(const Picture& p, bool eofb);
// A value with standard table B.n (1..15); oob for the out-of-band line.
void EncodeHuffman(BitWriter& w, int table, int32_t value, bool oob = false);

// A user-defined code table: ranges from Low up to High, each line (prefix length, range length)
// in order; the prefix lengths of the lower-range, upper-range and (when OobPrefix > 0)
// out-of-band lines; the bits each prefix and range length is written with.
struct CodeTable {
  int32_t Low = 0, High = 0;
  std::vector<std::pair<int, int>> Lines;
  int LowerPrefix = 0, UpperPrefix = 0, OobPrefix = 0;
  int PrefixBits = 4, RangeBits = 4;
};
// The data of a code table segment.
std::string CodeTableData(const CodeTable& t);
// A value with a user-defined table (prefix codes assigned as the standard prescribes).
void EncodeHuffman(BitWriter& w, const CodeTable& t, int32_t value, bool oob = false);

// Segment builder.
struct SegmentSpec {
  uint32_t Number = 0;
  int Type = 0;
  std::vector<uint32_t> Referred;
  uint32_t Page = 1;
  std::string Data;
  bool UnknownLength = false;
};
std::string SegmentBytes(const SegmentSpec& s);
std::string U32(uint32_t v);
std::string U16(uint16_t v);
std::string PageInfo(uint32_t w, uint32_t h, int defaultPixel = 0, uint16_t striping = 0);
std::string RegionInfo(uint32_t w, uint32_t h, int32_t x, int32_t y, int op);
// Packs a picture's rows MSB first (uncompressed collective bitmaps).
std::string PackRows(const Picture& p);

// Adaptive-pixel offsets as region data carries them (signed bytes), and each template's defaults.
std::string ATBytes(const int* at, int n);
extern const int kDefaultAT[4][8];

// A symbol placed by a text region: symbol id and the column (S) and row (T) of its top-left corner.
struct TextInstance {
  int Id, S, T;
};
// A symbol dictionary with arithmetic coding that exports all its glyphs (ordered by height; each
// height forms one class).
std::string ArithSymbolDictionary(const std::vector<Picture>& glyphs, int templ);
// An immediate text region of w x h at (0, 0) with arithmetic coding, top-left reference corner,
// one strip per T (instances ordered by T, then by S without overlap).
std::string ArithTextRegion(int w, int h, const std::vector<Picture>& glyphs, const std::vector<TextInstance>& inst,
                            int codeLength);

}  // namespace orvtest
