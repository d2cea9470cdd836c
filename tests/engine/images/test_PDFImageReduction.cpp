// Images decoded at the size they are drawn: a decode reduced for a target size gives the pixels of
// the full decode averaged over the same blocks (what reaches the surface, premultiplied), and it
// holds far less memory on the way.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <jpeglib.h>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "engine/images/Jpeg2000Bitmap.h"
#include "engine/images/PDFImageDecoder.h"
#include "support/BilevelStreams.h"
#include "support/HeapMeasure.h"
#include "support/IccProfiles.h"
#include "support/ObjectPool.h"

namespace {

using orvtest::PeakBytes;

using Fixture = orvtest::ObjectPool;

// Smooth test content: each component a different ramp with a gentle wave.
uint8_t Sample(int X, int Y, int C, int W, int H) {
  const double u = double(X) / std::max(1, W - 1), v = double(Y) / std::max(1, H - 1);
  const double s = C % 3 == 0 ? u : C % 3 == 1 ? v : 0.5 + 0.4 * std::sin(6 * u + 4 * v);
  return uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

std::string Samples(int W, int H, int Comps) {
  std::string s;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < Comps; ++c) s.push_back(char(Sample(x, y, c + (Comps == 1 ? 2 : 0), W, H)));
  return s;
}

// Rows of one byte a pixel packed to Bits bits (samples above the depth's top are cut).
std::string Pack(const std::string& Bytes, int W, int H, int Bits) {
  std::string out;
  for (int y = 0; y < H; ++y) {
    uint32_t acc = 0;
    int have = 0;
    for (int x = 0; x < W; ++x) {
      acc = (acc << Bits) | (uint8_t(Bytes[size_t(y * W + x)]) >> (8 - Bits));
      have += Bits;
      if (have == 8) out.push_back(char(acc)), acc = 0, have = 0;
    }
    if (have) out.push_back(char(acc << (8 - have)));
  }
  return out;
}

// PNG predictor rows (Sub and Up in turn) of RowBytes-byte rows with Unit bytes a pixel.
std::string PngRows(const std::string& Data, int RowBytes, int Unit) {
  std::string out;
  for (size_t y = 0; y * size_t(RowBytes) < Data.size(); ++y) {
    const int filter = y % 2 ? 2 : 1;
    out.push_back(char(filter));
    for (int i = 0; i < RowBytes; ++i) {
      const uint8_t cur = uint8_t(Data[y * RowBytes + size_t(i)]);
      const uint8_t ref = filter == 1 ? (i >= Unit ? uint8_t(Data[y * RowBytes + size_t(i - Unit)]) : 0)
                                      : (y > 0 ? uint8_t(Data[(y - 1) * RowBytes + size_t(i)]) : 0);
      out.push_back(char(uint8_t(cur - ref)));
    }
  }
  return out;
}

// TIFF predictor rows (each byte less the one Unit bytes before it in the row).
std::string TiffRows(const std::string& Data, int RowBytes, int Unit) {
  std::string out = Data;
  for (size_t i = 0; i < Data.size(); ++i)
    if (int(i % size_t(RowBytes)) >= Unit) out[i] = char(uint8_t(Data[i]) - uint8_t(Data[i - size_t(Unit)]));
  return out;
}

// LZW codes of 9 bits (the table is cleared before the codes would grow), most significant bit first.
std::string Lzw(const std::string& Data) {
  std::string out;
  uint32_t acc = 0;
  int have = 0;
  auto put = [&](int Code) {
    acc = (acc << 9) | uint32_t(Code);
    for (have += 9; have >= 8; have -= 8) out.push_back(char(acc >> (have - 8)));
  };
  std::unordered_map<uint32_t, int> table;
  int next = 258, prefix = -1;
  put(256);
  for (unsigned char c : Data) {
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    const uint32_t key = (uint32_t(prefix) << 8) | c;
    if (auto it = table.find(key); it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    table[key] = next++;
    prefix = c;
    if (next >= 500) put(256), table.clear(), next = 258;
  }
  if (prefix >= 0) put(prefix);
  put(257);
  if (have) out.push_back(char(acc << (8 - have)));
  return out;
}

// RunLength data: runs of three or more equal bytes repeated, the rest in literals.
std::string RunLength(const std::string& Data) {
  std::string out;
  size_t i = 0;
  while (i < Data.size()) {
    size_t run = 1;
    while (i + run < Data.size() && run < 128 && Data[i + run] == Data[i]) ++run;
    if (run >= 3) {
      out.push_back(char(257 - run));
      out.push_back(Data[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < Data.size() && n < 128 && !(i + n + 2 < Data.size() && Data[i + n] == Data[i + n + 1] && Data[i + n] == Data[i + n + 2])) ++n;
    out.push_back(char(n - 1));
    out.append(Data, i, n);
    i += n;
  }
  out.push_back(char(128));
  return out;
}

std::string Hex(const std::string& Data) {
  std::string out;
  for (unsigned char c : Data) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    out += h;
    if (out.size() % 61 == 0) out += '\n';
  }
  return out + ">";
}

std::string Jpeg(int W, int H, int Comps) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(W), c.image_height = JDIMENSION(H), c.input_components = Comps;
  c.in_color_space = Comps == 1 ? JCS_GRAYSCALE : Comps == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  const std::string s = Samples(W, H, Comps);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(s.data()) + size_t(c.next_scanline) * W * Comps);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// The JPEG decoded by the library itself to R, G, B rows (the oracle of a full-size decode).
std::string DecodeJpegRgb(const std::string& Data, int& W, int& H) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(Data.data()), static_cast<unsigned long>(Data.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  d.do_block_smoothing = TRUE;
  jpeg_start_decompress(&d);
  W = int(d.output_width), H = int(d.output_height);
  std::string out(size_t(W) * size_t(H) * 3, '\0');
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out.data() + size_t(d.output_scanline) * size_t(W) * 3);
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// Lossless JP2 of the test content: R, G, B (and an opacity, the fourth component, when Alpha).
std::string Jp2(int W, int H, bool Alpha = false) {
  TJpeg2000Bitmap src;
  const int n = Alpha ? 4 : 3;
  static_cast<plat::Bitmap&>(src) = plat::Bitmap(W, H, Alpha ? plat::pf32bit : plat::pf24bit);
  const std::string s = Samples(W, H, n);
  static const int fromByte[4] = {2, 1, 0, 3};  // B, G, R, A bytes from R, G, B, A samples
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < n; ++c) src.ScanLine(y)[n * x + c] = uint8_t(s[size_t((y * W + x) * n + fromByte[c])]);
  src.Lossless = true;
  plat::TMemoryStream out;
  src.SaveToStream(out);
  return std::string(out.Memory(), size_t(out.GetSize()));
}

std::vector<uint8_t> Premultiplied(const TPDFImageDecoder& D) {
  std::vector<uint8_t> px(size_t(D.Width()) * size_t(D.Height()) * 4, 0);
  D.WritePixels(px.data(), int64_t(D.Width()) * 4, PackColorRef(200, 20, 60));
  return px;
}

// The full picture's premultiplied pixels averaged over F x F blocks (edge blocks over what they have).
std::vector<double> BoxAverage(const std::vector<uint8_t>& Px, int W, int H, int F) {
  const int rw = (W + F - 1) / F, rh = (H + F - 1) / F;
  std::vector<double> out(size_t(rw) * size_t(rh) * 4, 0);
  for (int by = 0; by < rh; ++by)
    for (int bx = 0; bx < rw; ++bx) {
      int n = 0;
      for (int y = by * F; y < std::min(H, by * F + F); ++y)
        for (int x = bx * F; x < std::min(W, bx * F + F); ++x, ++n)
          for (int k = 0; k < 4; ++k) out[(size_t(by) * rw + bx) * 4 + k] += Px[(size_t(y) * W + x) * 4 + k];
      for (int k = 0; k < 4; ++k) out[(size_t(by) * rw + bx) * 4 + k] /= n;
    }
  return out;
}

struct ReductionCase {
  const char* name;
  std::string dict;  // without Width and Height
  std::string data;
  int w, h;
  double targetW, targetH;
  int factor;        // the reduction expected
  double maxDiff;    // largest difference of a premultiplied byte (the DCT scaling is not an
                     // exact block average: a few levels; a lower resolution of JPEG 2000 data,
                     // centred on its blocks, repeats its last pixel on the right and bottom
                     // edges where the block average sees a slope: up to the slope over
                     // (factor - 1) / 2 pixels)
  double meanDiff;   // largest mean difference
};

TEST(PDFImageReduction, ReducedDecodeMatchesTheFullDecodeAveraged) {
  const int w = 64, h = 48;
  const std::string rgb = Samples(w, h, 3), grey = Samples(w, h, 1);
  std::string grey16;
  for (char c : grey) grey16 += std::string{c, char(0x5A)};
  std::string lut;
  for (int i = 0; i < 256; ++i) lut += std::string{char(i), char(255 - i), char((i * 7) & 255)};
  std::string lutHex;
  for (unsigned char c : lut) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c);
    lutHex += hex;
  }
  const std::string rowsSub = PngRows(rgb, w * 3, 3);
  Fixture f;
  // A soft mask twice the image's size (128 x 96), a ramp.
  const int smask = f.Add(f.Image("<< /Width 128 /Height 96 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                                  CompressString(Samples(128, 96, 1))));
  const std::vector<ReductionCase> cases = {
      // Averaged blocks leave at least twice the target's pixels (the surface averages the rest);
      // the codecs' own reductions (JPEG, JPEG 2000) leave at least the target's.
      {"RGB Flate, streamed rows", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode",
       CompressString(rgb), w, h, 8, 6, 4, 1, 0.5},
      {"RGB Flate with PNG predictors", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode "
       "/DecodeParms << /Predictor 15 /Colors 3 /Columns 64 >>", CompressString(rowsSub), w, h, 15, 10, 2, 1, 0.5},
      {"RGB, no filter, Decode inverts", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]", rgb, w,
       h, 4, 3, 8, 1, 0.5},
      {"grey 16-bit Flate", "/BitsPerComponent 16 /ColorSpace /DeviceGray /Filter /FlateDecode",
       CompressString(grey16), w, h, 16, 12, 2, 1, 0.5},
      {"grey 1-bit, odd size, edge blocks", "/BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0]",
       Pack(grey, w, h, 1), 63, 47, 5, 5, 4, 1, 0.5},
      {"Indexed 8-bit", "/BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 255 <" + lutHex + ">] /Filter /FlateDecode",
       CompressString(grey), w, h, 8, 6, 4, 1, 0.5},
      {"colour-key mask", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [0 120 0 255 0 255]", rgb, w, h, 8, 6,
       4, 1, 0.5},
      {"stencil", "/ImageMask true /Filter /FlateDecode", CompressString(Pack(grey, w, h, 1)), w, h, 4, 3, 8, 1, 0.5},
      // Bilevel rows counted a whole byte a block, and a few pixels a block.
      {"grey 1-bit, blocks of 16", "/BitsPerComponent 1 /ColorSpace /DeviceGray", Pack(grey, w, h, 1), w, h, 2, 1.5,
       16, 1, 0.5},
      {"grey 1-bit, width 61 (a short last byte), blocks of 2", "/BitsPerComponent 1 /ColorSpace /DeviceGray",
       Pack(grey, 61, 47, 1), 61, 47, 12, 10, 2, 1, 0.5},
      {"Indexed 1-bit, blocks of 2", "/BitsPerComponent 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF2000004080>]",
       Pack(grey, w, h, 1), w, h, 16, 12, 2, 1, 0.5},
      {"CCITT Group 4, blocks of 8", "/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
       "/DecodeParms << /K -1 /Columns 64 >>", orvtest::FaxG4(Pack(grey, w, h, 1), w, h), w, h, 4, 3, 8, 1, 0.5},
      {"CCITT stencil, odd size, blocks of 4", "/ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 63 >>",
       orvtest::FaxG4(Pack(grey, 63, 47, 1), 63, 47), 63, 47, 5, 5, 4, 1, 0.5},
      {"JBIG2, blocks of 8", "/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode",
       orvtest::Jbig2MMRPage(Pack(grey, w, h, 1), w, h), w, h, 4, 3, 8, 1, 0.5},
      {"soft mask of twice the size", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask " + std::to_string(smask) + " 0 R",
       rgb, w, h, 8, 6, 4, 2, 0.5},  // colour and opacity averaged apart, premultiplied after
      {"target not smaller: full size", "/BitsPerComponent 8 /ColorSpace /DeviceRGB", rgb, w, h, 40, 12, 1, 0, 0},
      {"JPEG grey, 1/2", "/BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode", Jpeg(w, h, 1), w, h, 32,
       24, 2, 6, 1},
      {"JPEG RGB, 1/4", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode", Jpeg(w, h, 3), w, h, 16, 12,
       4, 6, 1},
      {"JPEG RGB, 1/8", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode", Jpeg(w, h, 3), w, h, 8, 6,
       8, 6, 1},
      {"JPEG RGB, 1/8 then halved", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode", Jpeg(w, h, 3), w,
       h, 2, 1.5, 16, 6, 1},
      {"JPEG CMYK, 1/4", "/BitsPerComponent 8 /ColorSpace /DeviceCMYK /Filter /DCTDecode", Jpeg(w, h, 4), w, h, 16,
       12, 4, 6, 1},
      {"JPEG 2000 RGB, 1/4 by the codestream's levels", "/Filter /JPXDecode", Jp2(w, h), w, h, 16, 12, 4, 20, 1},
      {"JPEG 2000 RGB, 1/2, odd size", "/Filter /JPXDecode", Jp2(63, 47), 63, 47, 31, 23, 2, 12, 0.6},
      {"JPEG 2000 opacity as the soft mask, 1/4", "/Filter /JPXDecode /SMaskInData 1", Jp2(w, h, true), w, h, 16, 12,
       4, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dict =
        "<< /Width " + std::to_string(c.w) + " /Height " + std::to_string(c.h) + " " + c.dict + " >>";
    TPDFImageDecoder full, reduced;
    ASSERT_TRUE(full.LoadImageXObject(f.Image(dict, c.data)));
    reduced.SetTargetSize(c.targetW, c.targetH);
    ASSERT_TRUE(reduced.LoadImageXObject(f.Image(dict, c.data)));
    EXPECT_EQ(full.ReduceFactor(), 1);
    ASSERT_EQ(reduced.ReduceFactor(), c.factor);
    // The full decode of an image with a larger soft mask is made as large as the mask: the
    // comparison's blocks grow with it.
    const int blocks = c.factor * full.Width() / c.w;
    ASSERT_EQ(reduced.Width(), (full.Width() + blocks - 1) / blocks);
    ASSERT_EQ(reduced.Height(), (full.Height() + blocks - 1) / blocks);
    EXPECT_GE(reduced.Width(), c.factor > 1 ? c.targetW : 0);
    EXPECT_GE(reduced.Height(), c.factor > 1 ? c.targetH : 0);
    EXPECT_EQ(reduced.MaskKind(), full.MaskKind());
    const auto expected = BoxAverage(Premultiplied(full), full.Width(), full.Height(), blocks);
    const auto got = Premultiplied(reduced);
    ASSERT_EQ(got.size(), expected.size());
    double worst = 0, sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const double d = std::abs(got[i] - expected[i]);
      worst = std::max(worst, d);
      sum += d;
    }
    EXPECT_LE(worst, c.maxDiff);
    EXPECT_LE(sum / double(got.size()), c.meanDiff);
    // A picture reduced for this size serves it and smaller ones, not a larger one.
    EXPECT_TRUE(reduced.Serves(c.targetW, c.targetH));
    EXPECT_TRUE(reduced.Serves(c.targetW / 2, c.targetH / 2));
    if (c.factor > 1) {
      EXPECT_FALSE(reduced.Serves(c.w, c.h));
    }
    EXPECT_TRUE(full.Serves(c.w * 4, c.h * 4));
  }
}

TEST(PDFImageReduction, ReductionIsThePowerOfTwoThatStillCoversTheTarget) {
  struct {
    int64_t w, h;
    double tw, th;
    int32_t factor;
  } cases[] = {
      {1000, 1000, 0, 0, 1},        {1000, 1000, -5, 10, 1},    {1000, 1000, NAN, 10, 1},
      {1000, 1000, 500, 500, 2},    {1000, 1000, 500.5, 10, 1}, {1000, 1000, 62.5, 62.5, 16},
      {1000, 1000, 62.6, 1, 8},     {1000, 10, 1, 1, 8},        {100000, 100000, 1, 1, 256},
      {1000, 1000, 2000, 2000, 1},  {1000, 1000, 1e300, 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPDFImageDecoder::ReductionFor(c.w, c.h, c.tw, c.th), c.factor) << c.w << "x" << c.h << " to " << c.tw << "x" << c.th;
}

TEST(PDFImageReduction, DamagedAndShortFlateRowsAsTheWholeDataPath) {
  // Rows cut off or damaged part-way read as the whole-data path reads them: what was inflated,
  // then zeros (for the PNG predictors a partial row is dropped).
  const int w = 16, h = 8;
  const std::string rgb = Samples(w, h, 3);
  const std::string cut = CompressString(rgb.substr(0, size_t(w * 3 * 5 + 7)));
  std::string damaged = CompressString(rgb);
  damaged.resize(damaged.size() / 2);
  const std::string pngCut = CompressString(PngRows(rgb, w * 3, 3).substr(0, size_t((w * 3 + 1) * 3 + 10)));
  Fixture f;
  for (const auto& [parms, data] : std::vector<std::pair<std::string, std::string>>{
           {"", cut}, {"", damaged}, {"/DecodeParms << /Predictor 12 /Colors 3 /Columns 16 >>", pngCut}}) {
    SCOPED_TRACE(parms + " " + std::to_string(data.size()));
    const std::string dict = "<< /Width 16 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB " + parms + " >>";
    // The same data through RunLength (the whole-data path) after inflating it in one piece.
    const std::string inflated = parms.empty() ? DecompressString(data)
                                               : DecodeFlatePredictor(data, TPDFFlateParms{12, 3, 8, 16});
    TPDFImageDecoder streamed, whole;
    ASSERT_TRUE(streamed.LoadImageXObject(f.Image("<< /Filter /FlateDecode " + dict.substr(3), data)));
    ASSERT_TRUE(whole.LoadImageXObject(f.Image(dict, inflated)));
    for (int y = 0; y < h; ++y)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(streamed.GetBitmap().ScanLine(y)), size_t(w * 3)),
                std::string(reinterpret_cast<const char*>(whole.GetBitmap().ScanLine(y)), size_t(w * 3)))
          << "row " << y;
  }
}

TEST(PDFImageReduction, RowWiseFiltersAsTheWholeDataPath) {
  // Image data whose last filter is LZW, RunLength, ASCIIHex or ASCII85 (with the TIFF predictor,
  // after other filters) is read a row at a time: the picture is the one the decoded data gives
  // unfiltered, cut-off and damaged data included (what was decoded, then zeros; a partial
  // predictor row dropped, except after LZW under the TIFF predictor where it stays as decoded).
  const int w = 16, h = 8;
  std::string rgb = Samples(w, h, 3);
  for (int i = 0; i < w * 3; ++i) rgb[size_t(2 * w * 3 + i)] = char(200);  // a row of runs
  const std::string tiff = TiffRows(rgb, w * 3, 3);
  const std::string lzw = Lzw(rgb), lzwTiff = Lzw(tiff);
  std::string lzwBad = lzw;
  for (size_t i = lzw.size() / 2; i < lzw.size() / 2 + 4; ++i) lzwBad[i] = char(0xFF);  // codes never defined
  const std::string a85 = ASCII85EncodeString(rgb), a85Lzw = ASCII85EncodeString(lzw);
  const std::string a85Flate = ASCII85EncodeString(CompressString(rgb));
  const std::string tiffParms = "<< /Predictor 2 /Colors 3 /Columns 16 >>";
  auto lzwWhole = [](const std::string& Data, int Predictor) {
    TPDFLZWDecompressor d;
    d.EarlyChange = 1;
    return d.Decode(Data, TPDFLZWParms{Predictor, 3, 8, 16});
  };
  struct {
    const char* name;
    std::string filter;  // Filter and DecodeParms entries
    std::string data;
    std::string whole;   // the decoded samples (the whole-data routines' bytes)
  } cases[] = {
      {"LZW", "/Filter /LZWDecode", lzw, rgb},
      {"LZW cut short", "/Filter /LZWDecode", lzw.substr(0, lzw.size() * 3 / 5), lzwWhole(lzw.substr(0, lzw.size() * 3 / 5), 1)},
      {"LZW with bad codes", "/Filter /LZWDecode", lzwBad, lzwWhole(lzwBad, 1)},
      {"LZW, TIFF predictor", "/Filter /LZWDecode /DecodeParms " + tiffParms, lzwTiff, rgb},
      {"LZW, TIFF predictor, cut in a row", "/Filter /LZWDecode /DecodeParms " + tiffParms,
       lzwTiff.substr(0, lzwTiff.size() / 2), lzwWhole(lzwTiff.substr(0, lzwTiff.size() / 2), 2)},
      {"Flate, TIFF predictor, cut in a row", "/Filter /FlateDecode /DecodeParms " + tiffParms,
       CompressString(tiff.substr(0, 5 * w * 3 + 20)), UndoPredictor(tiff.substr(0, 5 * w * 3 + 20), 2, 3, 8, 16)},
      {"RunLength", "/Filter /RunLengthDecode", RunLength(rgb), rgb},
      {"RunLength cut short", "/Filter /RL", RunLength(rgb).substr(0, 200), TPDFImageDecoder::RunLengthDecode(RunLength(rgb).substr(0, 200))},
      {"ASCIIHex, odd digits at the end", "/Filter /ASCIIHexDecode", Hex(rgb).substr(0, 301), Hex(rgb).substr(0, 301)},
      {"ASCII85", "/Filter /ASCII85Decode", a85, rgb},
      {"ASCII85 without its end", "/Filter /A85", a85.substr(0, 333), ASCII85Decode(a85.substr(0, 333) + "~>")},
      {"ASCII85 then LZW", "/Filter [/ASCII85Decode /LZWDecode]", a85Lzw, rgb},
      {"ASCIIHex then Flate with the TIFF predictor", "/Filter [/AHx /Fl] /DecodeParms [null " + tiffParms + "]",
       Hex(CompressString(tiff)), rgb},
      // The first of several filters is decoded where the data lies, the ones between run whole.
      {"ASCII85 unclosed, then Flate", "/Filter [/A85 /Fl]", a85Flate.substr(0, a85Flate.size() - 2), rgb},
      {"ASCII85, Flate, then RunLength", "/Filter [/A85 /Fl /RL]", ASCII85EncodeString(CompressString(RunLength(rgb))), rgb},
      {"RunLength then Flate", "/Filter [/RL /Fl]", RunLength(CompressString(rgb)), rgb},
      {"Flate then ASCIIHex", "/Filter [/Fl /AHx]", CompressString(Hex(rgb)), rgb},
      // LZW first is run whole on a copy, as before.
      {"LZW then ASCIIHex", "/Filter [/LZW /AHx]", Lzw(Hex(rgb)), rgb},
      {"ASCII85 of cut Flate data, then RunLength", "/Filter [/A85 /Fl /RL]",
       ASCII85EncodeString(CompressString(RunLength(rgb)).substr(0, 150)),
       TPDFImageDecoder::RunLengthDecode(DecompressString(CompressString(RunLength(rgb)).substr(0, 150)))},
  };
  // The ASCIIHex case's whole bytes: the digits as pairs, an odd last one followed by 0.
  {
    std::string& text = cases[8].whole;
    std::string bytes;
    std::string digits;
    for (char c : text)
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() % 2) digits += '0';
    for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
    text = bytes;
  }
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The damaged cases do lose samples; the others give them all.
    const std::string name = c.name;
    bool damaged = false;
    for (const char* word : {"cut", "bad", "without", "odd"}) damaged = damaged || name.find(word) != std::string::npos;
    EXPECT_EQ(c.whole == rgb, !damaged);
    const std::string dict = "<< /Width 16 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB ";
    for (double target : {0.0, 8.0}) {
      TPDFImageDecoder rows, whole;
      rows.SetTargetSize(target, target / 2);
      whole.SetTargetSize(target, target / 2);
      ASSERT_TRUE(rows.LoadImageXObject(f.Image(dict + c.filter + " >>", c.data)));
      ASSERT_TRUE(whole.LoadImageXObject(f.Image(dict + ">>", c.whole)));
      ASSERT_EQ(rows.Width(), whole.Width());
      ASSERT_EQ(rows.Height(), whole.Height());
      for (int y = 0; y < rows.Height(); ++y)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.GetBitmap().ScanLine(y)), size_t(rows.Width() * 3)),
                  std::string(reinterpret_cast<const char*>(whole.GetBitmap().ScanLine(y)), size_t(whole.Width() * 3)))
            << "row " << y << " target " << target;
    }
  }
}

TEST(PDFImageReduction, ReducedDecodeHoldsFarLessMemory) {
  // 1024 x 1024 RGB: 3 MiB of samples. Drawn 64 pixels large, neither the samples nor a
  // full-size picture may be held; the full decode holds at least the full-size picture.
  const int w = 1024, h = 1024;
  const std::string rgb = Samples(w, h, 3);
  const std::string flate = CompressString(rgb), jpeg = Jpeg(w, h, 3), jp2 = Jp2(w, h);
  // Grey bands 64 pixels wide: long runs of equal bytes, which RunLength and LZW pack small.
  std::string bands(size_t(w * h * 3), '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) bands[size_t(y * w * 3 + x)] = char(((x / 192) * 16 + (y / 64) * 8) & 255);
  const std::string runLength = RunLength(bands), lzw = Lzw(bands);
  Fixture f;
  struct {
    const char* name;
    std::string dict;
    const std::string* data;
  } cases[] = {
      {"Flate", "/Filter /FlateDecode", &flate},
      {"Flate, PNG predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 10 /Colors 3 /Columns 1024 >>", nullptr},
      {"JPEG", "/Filter /DCTDecode", &jpeg},
      // The codec's own planes (its allocations are not counted here) are read a row at a time.
      {"JPEG 2000", "/Filter /JPXDecode", &jp2},
      {"RunLength", "/Filter /RunLengthDecode", &runLength},
      {"LZW", "/Filter /LZWDecode", &lzw},
  };
  const std::string png = CompressString(PngRows(rgb, w * 3, 3));
  cases[1].data = &png;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dict = "<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceRGB " + c.dict + " >>";
    TPDFStream* stream = f.Image(dict, *c.data);
    const int64_t encoded = int64_t(c.data->size());
    int64_t fullPeak = 0, reducedPeak = 0;
    {
      TPDFImageDecoder d;
      fullPeak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(stream)); });
    }
    {
      TPDFImageDecoder d;
      d.SetTargetSize(64, 64);
      reducedPeak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(stream)); });
      // Averaged blocks leave twice the target; the codecs reduce to it (JPEG by 1/8 at most).
      const int side = c.data == &jpeg ? 128 : c.data == &jp2 ? 64 : 128;
      EXPECT_EQ(d.Width(), side);
      EXPECT_EQ(d.DecodedSize(), int64_t(side) * side * 3);
    }
    EXPECT_GT(fullPeak, w * h * 3);  // the measure sees the full-size picture
    // The budget: the encoded data (a copy for the decoder, one more for the JPEG picture), the
    // reduced picture, and 256 KiB of rows and codec state.
    EXPECT_LT(reducedPeak, 2 * encoded + 128 * 128 * 3 * 2 + 256 * 1024) << "full decode " << fullPeak;
  }
}

// Pictures larger than the bitmap budget (here lowered to 2^18 pixels) are held reduced until they
// fit, and bilevel fax rows are never held whole: a 1,024 x 1,024 fax image decoded for a 64 x 64
// drawing holds about the reduced picture; a soft mask of another shape (4,000 x 1 under a 200 x
// 200 image) meets the image at no more than four times the drawing's size.
TEST(PDFImageReduction, LargePicturesAreHeldAtTheSizeDrawn) {
  TOrvelPDFLimits::TScope keep;
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 18);
  const int w = 1024, h = 1024;
  const std::string grey = Samples(w, h, 1);
  Fixture f;
  {
    SCOPED_TRACE("over the budget, no target");
    TPDFImageDecoder d;
    ASSERT_TRUE(d.LoadImageXObject(f.Image("<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                           "/Filter /FlateDecode >>",
                                           CompressString(grey))));
    EXPECT_EQ(d.ReduceFactor(), 2);  // 512 x 512 = 2^18
    EXPECT_EQ(d.Width(), 512);
    EXPECT_FALSE(d.OverBudget());
  }
  {
    SCOPED_TRACE("fax rows for a small drawing");
    const std::string fax = orvtest::FaxG4(Pack(grey, w, h, 1), w, h);
    TPDFStream* s = f.Image("<< /Width 1024 /Height 1024 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter "
                            "/CCITTFaxDecode /DecodeParms << /K -1 /Columns 1024 >> >>",
                            fax);
    TPDFImageDecoder d;
    d.SetTargetSize(64, 64);
    const int64_t peak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(s)); });
    EXPECT_EQ(d.Width(), 128);
    // The picture, the data's copy and the fax decoder's rows; the packed page alone is 128 KiB.
    EXPECT_LT(peak, 128 * 128 * 3 + 2 * int64_t(fax.size()) + 64 * 1024);
  }
  {
    SCOPED_TRACE("a picture too large to be drawn at all");
    TOrvelPDFLimits::SetBitmapPixelCap(1 << 10);
    TPDFImageDecoder d;
    EXPECT_FALSE(d.LoadImageXObject(f.Image("<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                            "/Filter /FlateDecode >>",
                                            CompressString(grey))));
    EXPECT_TRUE(d.OverBudget());
    EXPECT_FALSE(d.LastError().empty());
  }
  TOrvelPDFLimits::Reset();
  {
    SCOPED_TRACE("soft mask of another shape");
    const int mask = f.Add(f.Image("<< /Width 4000 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", Samples(4000, 1, 1)));
    const std::string dict = "<< /Width 200 /Height 200 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask " +
                             std::to_string(mask) + " 0 R >>";
    const std::string rgb = Samples(200, 200, 3);
    TPDFImageDecoder full, drawn;
    ASSERT_TRUE(full.LoadImageXObject(f.Image(dict, rgb)));
    EXPECT_EQ(full.Width(), 4000);  // no target: the larger of the two sizes
    drawn.SetTargetSize(150, 150);
    const int64_t peak = PeakBytes([&] { ASSERT_TRUE(drawn.LoadImageXObject(f.Image(dict, rgb))); });
    EXPECT_EQ(drawn.Width(), 500);  // 4,000 halved while it stays at least twice the 150 drawn
    EXPECT_EQ(drawn.Height(), 200);
    EXPECT_EQ(drawn.MaskKind(), imkSoftMask);
    EXPECT_LT(peak, 8 * 500 * 200 + 64 * 1024);
  }
}

// A JPEG decoded at half its size for the drawing, with a soft mask of its own size in the file,
// meets the mask at the half size: the mask is averaged down (its two halves keep their opacity)
// and the picture is never held at the file's size (it was enlarged back to the mask's size).
TEST(PDFImageReduction, SoftMaskOfAReducedPictureMeetsItAtTheReducedSize) {
  Fixture f;
  const int w = 1024, h = 1024;
  std::string plane(size_t(w) * h, '\0');
  for (int y = 0; y < h; ++y) std::memset(plane.data() + size_t(y) * w + w / 2, 255, w / 2);
  const int mask = f.Add(f.Image("<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                 "/Filter /FlateDecode >>",
                                 CompressString(plane)));
  const std::string dict = "<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode "
                           "/SMask " + std::to_string(mask) + " 0 R >>";
  const std::string jpeg = Jpeg(w, h, 3);
  for (TPDFPictureForm form : {TPDFPictureForm::Premultiplied32, TPDFPictureForm::Rows24}) {
    SCOPED_TRACE(form == TPDFPictureForm::Rows24 ? "rows" : "picture");
    TPDFImageDecoder d;
    d.SetPictureForm(form);
    d.SetTargetSize(300, 300);
    const int64_t peak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(f.Image(dict, jpeg))); });
    EXPECT_EQ(d.Width(), 512);
    EXPECT_EQ(d.Height(), 512);
    EXPECT_EQ(d.MaskKind(), imkSoftMask);
    // The picture at the file's size alone is 4 MiB.
    EXPECT_LT(peak, int64_t(w) * h * 4) << peak;
    auto opacity = [&](int x, int y) -> int {
      if (form == TPDFPictureForm::Rows24) return d.Alpha()[size_t(y) * 512 + x];
      return d.Picture().Pixel(x, y)[3];
    };
    for (int y : {0, 255, 511}) {
      EXPECT_EQ(opacity(0, y), 0);
      EXPECT_EQ(opacity(255, y), 0);
      EXPECT_EQ(opacity(256, y), 255);
      EXPECT_EQ(opacity(511, y), 255);
    }
  }
}

// A full-size JPEG decode reads the codec's own rows (no packed copy of the samples): the pixels
// are the library's, whatever the row padding, and the decode holds the picture at most twice.
TEST(PDFImageReduction, FullJpegDecodeIsTheLibrarysPictureHeldAtMostTwice) {
  Fixture f;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{37, 23}, {64, 16}, {1, 9}, {1024, 1024}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const std::string jpeg = Jpeg(w, h, 3);
    int ow = 0, oh = 0;
    const std::string rgb = DecodeJpegRgb(jpeg, ow, oh);
    ASSERT_EQ(ow, w);
    ASSERT_EQ(oh, h);
    TPDFStream* stream = f.Image("<< /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                                     " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                                 jpeg);
    TPDFImageDecoder d;
    const int64_t peak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(stream)); });
    ASSERT_EQ(d.GetBitmap().Width(), w);
    ASSERT_EQ(d.GetBitmap().Height(), h);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* got = d.GetBitmap().ScanLine(y);
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          wrong += got[3 * x + 2 - k] != uint8_t(rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(k)]);
    }
    EXPECT_EQ(wrong, 0);
    if (w * h >= 1 << 20) {
      // The encoded data (twice, as above), the codec's picture, the decoded picture, 256 KiB.
      EXPECT_LT(peak, 2 * int64_t(jpeg.size()) + 2 * int64_t(w) * h * 3 + 256 * 1024);
    }
  }
}

// ---- The device's 32-bit picture as what a decoder keeps ----------------------------------------

std::vector<uint8_t> PixelsOf(const TPDFImageDecoder& D, bool Premultiply) {
  std::vector<uint8_t> px(size_t(D.Width()) * size_t(D.Height()) * 4, 0);
  D.WritePixels(px.data(), int64_t(D.Width()) * 4, PackColorRef(200, 20, 60), Premultiply);
  return px;
}

// Every kind of image kept in the 32-bit forms gives the device what the 24-bit form gives it:
// the same premultiplied bytes, and the same plain ones (exactly from Straight32; from
// Premultiplied32 as far as undoing the multiplication can go). Stencils stay in the 24-bit form.
TEST(PDFImageReduction, DevicePictureFormsGiveTheSamePixels) {
  const int w = 64, h = 48;
  const std::string rgb = Samples(w, h, 3), grey = Samples(w, h, 1);
  std::string ramp;  // an opacity ramp with both ends
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ramp.push_back(char(std::min(255, x * 5)));
  Fixture f;
  const std::string n = " 0 R";
  const std::string big = std::to_string(f.Add(f.Image(
      "<< /Width 128 /Height 96 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>",
      CompressString(Samples(128, 96, 1)))));
  const std::string soft = std::to_string(f.Add(f.Image(
      "<< /Width 64 /Height 48 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", ramp)));
  const std::string matte = std::to_string(f.Add(f.Image(
      "<< /Width 64 /Height 48 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte [0.2 0.5 1] >>", ramp)));
  const std::string stencilMask = std::to_string(f.Add(f.Image(
      "<< /Width 64 /Height 48 /ImageMask true >>", Pack(grey, w, h, 1))));
  const std::string icc = std::to_string(f.Add(f.Image("<< /N 3 >>", orvtest::LinearRgbProfile())));  // changes every colour
  const std::string jpeg = Jpeg(w, h, 3);
  struct {
    const char* name;
    std::string dict;
    std::string data;
    double target;  // the drawn size along both sides (0: full size)
  } cases[] = {
      {"RGB Flate", "/ColorSpace /DeviceRGB /Filter /FlateDecode", CompressString(rgb), 0},
      {"RGB without a filter", "/ColorSpace /DeviceRGB", rgb, 0},
      {"RGB without a filter, data cut short", "/ColorSpace /DeviceRGB", rgb.substr(0, rgb.size() / 3 + 5), 0},
      {"RGB reduced", "/ColorSpace /DeviceRGB", rgb, 12},
      {"JPEG RGB", "/ColorSpace /DeviceRGB /Filter /DCTDecode", jpeg, 0},
      {"JPEG RGB, DCT scaled", "/ColorSpace /DeviceRGB /Filter /DCTDecode", jpeg, 20},
      {"JPEG RGB, DCT scaled then averaged", "/ColorSpace /DeviceRGB /Filter /DCTDecode", jpeg, 3},
      {"JPEG RGB, Decode inverts", "/ColorSpace /DeviceRGB /Filter /DCTDecode /Decode [1 0 1 0 1 0]", jpeg, 0},
      {"JPEG RGB, identity Decode", "/ColorSpace /DeviceRGB /Filter /DCTDecode /Decode [0 1 0 1 0 1]", jpeg, 0},
      {"JPEG RGB through a profile", "/ColorSpace [/ICCBased " + icc + n + "] /Filter /DCTDecode", jpeg, 0},
      {"JPEG without a colour space", "/Filter /DCTDecode", jpeg, 0},
      {"JPEG RGB, colour key", "/ColorSpace /DeviceRGB /Filter /DCTDecode /Mask [0 90 0 255 0 255]", jpeg, 0},
      {"JPEG RGB, soft mask", "/ColorSpace /DeviceRGB /Filter /DCTDecode /SMask " + soft + n, jpeg, 0},
      {"JPEG grey", "/ColorSpace /DeviceGray /Filter /DCTDecode", Jpeg(w, h, 1), 0},
      {"JPEG CMYK", "/ColorSpace /DeviceCMYK /Filter /DCTDecode", Jpeg(w, h, 4), 0},
      {"JPEG CMYK, Decode inverts", "/ColorSpace /DeviceCMYK /Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0]",
       Jpeg(w, h, 4), 0},
      {"JPEG CMYK, DCT scaled", "/ColorSpace /DeviceCMYK /Filter /DCTDecode", Jpeg(w, h, 4), 20},
      {"JPEG CMYK read as RGB", "/ColorSpace /DeviceRGB /Filter /DCTDecode", Jpeg(w, h, 4), 0},
      {"Indexed", "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]", Pack(grey, w, h, 1), 0},
      {"colour key", "/ColorSpace /DeviceRGB /Mask [0 120 0 255 0 255]", rgb, 0},
      {"soft mask of twice the size", "/ColorSpace /DeviceRGB /SMask " + big + n, rgb, 0},
      {"soft mask, reduced", "/ColorSpace /DeviceRGB /SMask " + soft + n, rgb, 12},
      {"soft mask with a matte", "/ColorSpace /DeviceRGB /SMask " + matte + n, rgb, 0},
      {"stencil mask stream", "/ColorSpace /DeviceRGB /Mask " + stencilMask + n, rgb, 0},
      {"stencil", "/ImageMask true", Pack(grey, w, h, 1), 0},
      {"JPEG 2000 RGB", "/Filter /JPXDecode", Jp2(w, h), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dict = "<< /Width 64 /Height 48 /BitsPerComponent " +
                             std::string(c.dict.find("ImageMask") != std::string::npos ||
                                                 c.dict.find("Indexed") != std::string::npos
                                             ? "1 "
                                             : "8 ") +
                             c.dict + " >>";
    TPDFImageDecoder rows, straight, premultiplied;
    straight.SetPictureForm(TPDFPictureForm::Straight32);
    premultiplied.SetPictureForm(TPDFPictureForm::Premultiplied32);
    for (TPDFImageDecoder* d : {&rows, &straight, &premultiplied}) {
      d->SetTargetSize(c.target, c.target);
      ASSERT_TRUE(d->LoadImageXObject(f.Image(dict, c.data)));
    }
    const bool stencil = rows.MaskKind() == imkStencil;
    for (const TPDFImageDecoder* d : {&straight, &premultiplied}) {
      EXPECT_EQ(d->Width(), rows.Width());
      EXPECT_EQ(d->Height(), rows.Height());
      EXPECT_EQ(d->MaskKind(), rows.MaskKind());
      EXPECT_EQ(d->ReduceFactor(), rows.ReduceFactor());
      if (stencil) {
        EXPECT_EQ(d->PictureForm(), TPDFPictureForm::Rows24);
        EXPECT_TRUE(d->Picture().Empty());
        continue;
      }
      // The picture alone: no 24-bit rows, no opacity plane beside it.
      EXPECT_EQ(d->PictureForm(), d->RequestedPictureForm());
      EXPECT_TRUE(d->GetBitmap().Empty());
      EXPECT_TRUE(d->Alpha().empty());
      EXPECT_EQ(d->Picture().Premultiplied, d == &premultiplied);
      EXPECT_EQ(d->DecodedSize(), int64_t(rows.Width()) * rows.Height() * 4);
    }
    const auto expectPre = PixelsOf(rows, true), expectPlain = PixelsOf(rows, false);
    EXPECT_TRUE(PixelsOf(straight, true) == expectPre);
    EXPECT_TRUE(PixelsOf(straight, false) == expectPlain);
    EXPECT_TRUE(PixelsOf(premultiplied, true) == expectPre);
    if (!stencil) {
      EXPECT_TRUE(premultiplied.Picture().Pixels == expectPre);
      EXPECT_TRUE(straight.Picture().Pixels == expectPlain);
    }
    // Plain pixels out of the premultiplied picture, multiplied again, are the premultiplied ones.
    const auto plain = PixelsOf(premultiplied, false);
    int off = 0;
    for (size_t i = 0; i < plain.size(); i += 4)
      for (int k = 0; k < 3; ++k)
        off += std::abs(int((plain[i + k] * plain[i + 3] + 127) / 255) - int(expectPre[i + k])) > 1;
    EXPECT_EQ(off, 0);
    EXPECT_TRUE(straight.BuildPicture(0).Pixels == rows.BuildPicture(0).Pixels);
    bool anyTransparent = false;
    for (uint8_t a : rows.Alpha()) anyTransparent = anyTransparent || a != 255;
    if (rows.Alpha().empty() || anyTransparent) {
      EXPECT_EQ(straight.GetDecodedBytes(), rows.GetDecodedBytes());
    }
  }
}

// An inline image's data is handed to the decoder, not copied: taken over from the parsed image,
// or read in the content itself when the parser is asked to share it. The same pixels either way.
TEST(PDFImageReduction, InlineImageDataIsTakenOverOrShared) {
  Fixture f;
  const std::string rgb = Samples(4, 2, 3);
  struct {
    const char* name;
    std::string dict, data;
  } cases[] = {
      {"no filter", "/W 4 /H 2 /BPC 8 /CS /RGB", rgb},
      {"Flate, inflated from where it lies", "/W 4 /H 2 /BPC 8 /CS /RGB /F /Fl", CompressString(rgb)},
      {"hex, decoded from a copy", "/W 4 /H 2 /BPC 8 /CS /RGB /F /AHx", "4142434445464748494A4B4C4D4E4F505152535455565758>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = "BI " + c.dict + " ID " + c.data + " EI";
    size_t pos = 2;
    TPDFInlineImage image, shared;
    ASSERT_TRUE(ParseInlineImage(content, pos, image, nullptr));
    EXPECT_EQ(image.Data, c.data);
    EXPECT_EQ(image.DataView, c.data);
    pos = 2;
    shared.ShareData = true;
    ASSERT_TRUE(ParseInlineImage(content, pos, shared, nullptr));
    EXPECT_EQ(pos, content.size());
    EXPECT_TRUE(shared.Data.empty());
    EXPECT_EQ(shared.DataView, c.data);
    TPDFImageDecoder copied, taken, viewed;
    ASSERT_TRUE(copied.LoadInlineImage(image, &f.pool));
    EXPECT_EQ(image.Data, c.data);
    ASSERT_TRUE(taken.LoadInlineImage(std::move(image), &f.pool));
    EXPECT_TRUE(image.Data.empty());
    ASSERT_TRUE(viewed.LoadInlineImage(shared, &f.pool));
    EXPECT_EQ(copied.Width(), 4);
    EXPECT_TRUE(PixelsOf(taken, true) == PixelsOf(copied, true));
    EXPECT_TRUE(PixelsOf(viewed, true) == PixelsOf(copied, true));
  }
}

// The first of several filters reads the data where the stream holds it: ASCII85 (closed or not)
// or ASCIIHex text before Flate leaves only its output, the compressed samples, held beside the
// small picture, never a copy of the text.
TEST(PDFImageReduction, FirstFilterOfAChainHoldsNoCopyOfItsText) {
  const int w = 1024, h = 1024;
  std::string noise(size_t(w * h * 3), '\0');
  uint32_t seed = 12345;
  for (char& c : noise) seed = seed * 1103515245u + 12345u, c = char(seed >> 24);
  const std::string flate = CompressString(noise), a85 = ASCII85EncodeString(flate);
  struct {
    const char* name;
    std::string filter, data;
  } cases[] = {
      {"ASCII85", "[/A85 /Fl]", a85},
      {"ASCII85 unclosed", "[/A85 /Fl]", a85.substr(0, a85.size() - 2)},
      {"ASCIIHex", "[/AHx /Fl]", Hex(flate)},
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFStream* stream = f.Image(
        "<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter " + c.filter + " >>", c.data);
    TPDFImageDecoder d;
    d.SetTargetSize(64, 64);  // averaged blocks leave twice that
    const int64_t peak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(stream)); });
    ASSERT_EQ(d.Width(), 128);
    EXPECT_EQ(d.DecodedSize(), 128 * 128 * 3);
    EXPECT_GT(peak, int64_t(flate.size()));  // the measure sees the compressed samples
    EXPECT_LT(peak, int64_t(flate.size()) + 128 * 128 * 4 * 2 + 256 * 1024);
  }
  // Before DCT (a filter read whole): the text's output held, then the JPEG picture's own copy of
  // it, never the text besides; the pixels those of the JPEG data given alone.
  const std::string jpeg = Jpeg(w, h, 3), a85Jpeg = ASCII85EncodeString(jpeg);
  const std::string dict = "<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter ";
  TPDFStream* chained = f.Image(dict + "[/A85 /DCT] >>", a85Jpeg);
  TPDFStream* alone = f.Image(dict + "/DCT >>", jpeg);
  TPDFImageDecoder d, plain;
  d.SetTargetSize(128, 128);
  plain.SetTargetSize(128, 128);
  const int64_t peak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(chained)); });
  ASSERT_TRUE(plain.LoadImageXObject(alone));
  EXPECT_TRUE(PixelsOf(d, false) == PixelsOf(plain, false));
  // At most the JPEG data twice (the text's output as it is handed over) and a little state.
  EXPECT_LT(peak, 2 * int64_t(jpeg.size()) + 16 * 1024) << jpeg.size();
}

// In the device's form the picture is the one buffer of the decode: a colour JPEG is written by the
// library straight into it, a soft mask is read as a grey plane, samples without a filter are read
// where the stream holds them.
TEST(PDFImageReduction, DevicePictureIsTheOneBufferOfTheDecode) {
  const int w = 1024, h = 1024;
  const int64_t picture = int64_t(w) * h * 4, plane = int64_t(w) * h;
  const std::string jpeg = Jpeg(w, h, 3), cmyk = Jpeg(w, h, 4), rgb = Samples(w, h, 3);
  const std::string mask = CompressString(Samples(w, h, 1));
  Fixture f;
  const std::string soft = std::to_string(
      f.Add(f.Image("<< /Width 1024 /Height 1024 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                    mask)));
  struct {
    const char* name;
    std::string dict;
    const std::string* data;
    int64_t budget;  // besides the picture and 256 KiB of rows and codec state
  } cases[] = {
      // The encoded data twice (the decoder's copy, the JPEG picture's), no 24-bit picture.
      {"JPEG", "/ColorSpace /DeviceRGB /Filter /DCTDecode", &jpeg, 2 * int64_t(jpeg.size())},
      // The same for CMYK, converted in the picture.
      {"JPEG CMYK", "/ColorSpace /DeviceCMYK /Filter /DCTDecode", &cmyk, 2 * int64_t(cmyk.size())},
      // The same and the mask's plane (its compressed data once), no 24-bit picture of the mask.
      {"JPEG with a soft mask", "/ColorSpace /DeviceRGB /Filter /DCTDecode /SMask " + soft + " 0 R", &jpeg,
       2 * int64_t(jpeg.size()) + plane + int64_t(mask.size())},
      // Nothing: the samples are read in the stream.
      {"no filter", "/ColorSpace /DeviceRGB", &rgb, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFStream* stream =
        f.Image("<< /Width 1024 /Height 1024 /BitsPerComponent 8 " + c.dict + " >>", *c.data);
    TPDFImageDecoder d;
    d.SetPictureForm(TPDFPictureForm::Premultiplied32);
    const int64_t peak = PeakBytes([&] { ASSERT_TRUE(d.LoadImageXObject(stream)); });
    ASSERT_EQ(d.Width(), w);
    EXPECT_EQ(d.DecodedSize(), picture);
    EXPECT_GT(peak, picture);  // the measure sees the picture
    EXPECT_LT(peak, picture + c.budget + 256 * 1024);
  }
}

}  // namespace
