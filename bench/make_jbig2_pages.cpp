// Writes the JBIG2 fixtures of bench/large_pictures.sh: one-page PDFs whose picture is a JBIG2 page
// filling the page, written with the tests' JBIG2 stream writer.
//   make_jbig2_pages refine OUT.pdf [SIZE] [COUNT]
//       a SIZE x SIZE board (MMR) refined COUNT times over its whole area, each refinement a few
//       pixels different from the one before (template 0, no typical prediction); 2,048 and 100
//   make_jbig2_pages refine-white OUT.pdf [SIZE] [COUNT] [TPGRON]
//       the same on a mostly white page (short strokes like a line of text here and there), with
//       typical prediction when TPGRON is 1 (default 0)
//   make_jbig2_pages generic OUT.pdf [WIDTH] [HEIGHT]
//       one generic region (template 0, arithmetic, no typical prediction) of a mostly white page
//       of lines of text-like strokes; 20,000 x 15,000
//   make_jbig2_pages text OUT.pdf [WIDTH] [HEIGHT]
//       a symbol dictionary of 64 glyphs and one text region placing them in lines over the page
//       (arithmetic coding); 20,000 x 15,000
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/JBIG2Writer.h"

using namespace orvtest;

namespace {

// Text-like ink: lines of words made of short strokes, every 60 rows, on white.
bool TextInk(int x, int y) {
  const int line = y % 60;
  if (line < 20 || line >= 40 || x % 400 >= 330) return false;
  const uint32_t h = uint32_t(x / 7) * 2654435761u ^ uint32_t(y / 60) * 40503u;
  const int col = x % 7, row = line - 20;
  if ((h >> 7) % 3 == 0) return false;  // a space
  return col == 1 || col == 2 || row == 0 || row == 19 || ((h >> 11) % 2 && row == 10);
}

std::string Pdf(const std::string& jbig2, int w, int h) {
  // The page is 800 points on its longer side.
  const double scale = 800.0 / (w > h ? w : h);
  const std::string pw = std::to_string(int(w * scale)), ph = std::to_string(int(h * scale));
  const std::string content = "q " + pw + " 0 0 " + ph + " 0 0 cm /P Do Q";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pw + " " + ph +
          "] /Resources << /XObject << /P 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
          " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /Length " + std::to_string(jbig2.size()) +
          " >>\nstream\n" + jbig2 + "\nendstream",
  };
  std::string pdf = "%PDF-1.5\n";
  std::string xref = "xref\n0 6\n0000000000 65535 f \n";
  for (int i = 0; i < 5; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t start = pdf.size();
  return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

// A page refined `count` times over its whole area.
std::string Refinements(Picture current, int count, bool tpgron) {
  const int size = current.W;
  std::string jbig2 = SegmentBytes({0, 48, {}, 1, PageInfo(uint32_t(size), uint32_t(size))}) +
                      SegmentBytes({1, 38, {}, 1,
                                    RegionInfo(uint32_t(size), uint32_t(size), 0, 0, 0) + std::string(1, '\x01') +
                                        EncodeMMR(current, false)});
  const int at[4] = {-1, -1, -1, -1};
  for (int k = 0; k < count; ++k) {
    Picture next = current;
    for (int i = 0; i < 64; ++i) {
      const int x = (i * 263 + k * 71) % size, y = (i * 131 + k * 29) % size;
      next.Set(x, y, next.Get(x, y) ^ 1);
    }
    MQEncoder e(1u << 13);
    EncodeRefinement(e, next, 0, tpgron, current, 0, 0, at);
    const std::string flags = std::string(1, tpgron ? '\x02' : '\0') + ATBytes(at, 4);
    jbig2 += SegmentBytes({uint32_t(2 + k), 42, {}, 1, RegionInfo(uint32_t(size), uint32_t(size), 0, 0, 4) + flags + e.Finish()});
    current = next;
  }
  return jbig2 + SegmentBytes({uint32_t(2 + count), 49, {}, 1, ""});
}

// One generic region of template 0 with the default adaptive pixels, coded as its rows are made.
std::string GenericPage(int w, int h) {
  std::vector<uint8_t> rows[3];  // rows y - 2, y - 1, y, with 4 pixels of margin on each side
  for (auto& r : rows) r.assign(size_t(w) + 8, 0);
  auto px = [&](int r, int x) { return uint32_t(rows[r][size_t(x + 4)]); };
  // Context bits as the decoder builds them: bit i is the pixel at offset kPixels[i].
  static const int kPixels[16][2] = {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1},
                                     {-1, -1}, {-2, -1}, {-3, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2}};
  MQEncoder e;
  for (int y = 0; y < h; ++y) {
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
    std::fill(rows[2].begin(), rows[2].end(), 0);
    for (int x = 0; x < w; ++x) {
      uint32_t cx = 0;
      for (int i = 0; i < 16; ++i) cx |= px(2 + kPixels[i][1], x + kPixels[i][0]) << i;
      const int bit = TextInk(x, y) ? 1 : 0;
      e.Encode(cx, bit);
      rows[2][size_t(x + 4)] = uint8_t(bit);
    }
  }
  const std::string region = RegionInfo(uint32_t(w), uint32_t(h), 0, 0, 0) + std::string(1, '\0') +
                             ATBytes(kDefaultAT[0], 8) + e.Finish();
  return SegmentBytes({0, 48, {}, 1, PageInfo(uint32_t(w), uint32_t(h))}) + SegmentBytes({1, 38, {}, 1, region}) +
         SegmentBytes({2, 49, {}, 1, ""});
}

// 64 glyphs in one symbol dictionary placed in lines of words by one text region.
std::string TextPage(int w, int h) {
  std::vector<Picture> glyphs;
  for (int i = 0; i < 64; ++i) {
    Picture g(6 + i % 8, 14);
    for (int y = 0; y < g.H; ++y)
      for (int x = 0; x < g.W; ++x) g.Set(x, y, (x == 1 || y == 1 + i % 12 || (x + y + i) % 9 == 0) ? 1 : 0);
    glyphs.push_back(g);
  }
  std::vector<TextInstance> inst;
  uint32_t seed = 1;
  for (int t = 20; t + 14 < h; t += 40) {
    int s = 30;
    while (s + 14 < w) {
      seed = seed * 1103515245u + 12345u;
      const int id = int((seed >> 16) % 64);
      if (s + glyphs[size_t(id)].W >= w) break;
      inst.push_back({id, s, t});
      s += glyphs[size_t(id)].W + 2 + ((seed >> 8) % 11 == 0 ? 20 : 0);
    }
  }
  return SegmentBytes({0, 0, {}, 1, ArithSymbolDictionary(glyphs, 0)}) +
         SegmentBytes({1, 48, {}, 1, PageInfo(uint32_t(w), uint32_t(h))}) +
         SegmentBytes({2, 6, {0}, 1, ArithTextRegion(w, h, glyphs, inst, 6)}) + SegmentBytes({3, 49, {}, 1, ""});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_jbig2_pages refine|refine-white|generic|text OUT.pdf [SIZES...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  auto arg = [&](int i, int otherwise) { return argc > i ? std::atoi(argv[i]) : otherwise; };
  std::string jbig2;
  int w = 0, h = 0;
  if (mode == "refine" || mode == "refine-white") {
    const int size = arg(3, 2048), count = arg(4, 100);
    Picture page(size, size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        page.Set(x, y, mode == "refine" ? ((x / 128) + (y / 128)) % 2 : (y < size / 4 && TextInk(x, y)));
    jbig2 = Refinements(page, count, mode == "refine-white" && arg(5, 0) == 1);
    w = h = size;
  } else if (mode == "generic" || mode == "text") {
    w = arg(3, 20000), h = arg(4, 15000);
    jbig2 = mode == "generic" ? GenericPage(w, h) : TextPage(w, h);
  } else {
    std::fprintf(stderr, "unknown fixture %s\n", mode.c_str());
    return 2;
  }
  const std::string pdf = Pdf(jbig2, w, h);
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(pdf.data(), 1, pdf.size(), f) != pdf.size() || std::fclose(f) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
