// Writes the JBIG2 fixture of bench/large_pictures.sh: a one-page PDF whose picture is a JBIG2 page
// of 2,048 x 2,048 pixels, coded as one generic region and then refined 100 times over its whole
// area (each refinement a few pixels different from the one before).
//   make_jbig2_refinements OUT.pdf [SIZE] [COUNT]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/JBIG2Writer.h"

using namespace orvtest;

// Builds the whole fixture in memory from SIZE and COUNT (defaults 2,048 and 100), then writes it
// in one go; exit 2 means too few arguments, 1 a failed write.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_jbig2_refinements OUT.pdf [SIZE] [COUNT]\n");
    return 2;
  }
  const int size = argc > 2 ? std::atoi(argv[2]) : 2048, count = argc > 3 ? std::atoi(argv[3]) : 100;
  // A board of 128-pixel squares: pixel (130, 5) gives (1 + 0) % 2 = 1.
  Picture current(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) current.Set(x, y, ((x / 128) + (y / 128)) % 2);
  // Page information first, then the board as one immediate generic region with flag byte 1 (MMR).
  std::string jbig2 = SegmentBytes({0, 48, {}, 1, PageInfo(uint32_t(size), uint32_t(size))}) +
                      SegmentBytes({1, 38, {}, 1,
                                    RegionInfo(uint32_t(size), uint32_t(size), 0, 0, 0) + std::string(1, '\x01') +
                                        EncodeMMR(current, false)});
  const int at[4] = {-1, -1, -1, -1};
  // Each pass flips 64 pixels of a copy and codes it as a refinement of the picture before it;
  // because positions shift with k, every refinement differs from its reference.
  for (int k = 0; k < count; ++k) {
    Picture next = current;
    for (int i = 0; i < 64; ++i) {
      // For i = 1 and k = 0 this flips (263, 131); the modulo keeps each position inside the page.
      const int x = (i * 263 + k * 71) % size, y = (i * 131 + k * 29) % size;
      next.Set(x, y, next.Get(x, y) ^ 1);
    }
    MQEncoder e(1u << 13);
    EncodeRefinement(e, next, 0, false, current, 0, 0, at);
    // Flag byte 0 (no typical prediction), then each adaptive-pixel offset as one byte.
    std::string flags(1, '\0');
    for (int v : at) flags += char(v);
    jbig2 += SegmentBytes({uint32_t(2 + k), 42, {}, 1, RegionInfo(uint32_t(size), uint32_t(size), 0, 0, 4) + flags + e.Finish()});
    current = next;
  }
  // The empty segment of type 49 closes the page.
  jbig2 += SegmentBytes({uint32_t(2 + count), 49, {}, 1, ""});
  const std::string n = std::to_string(size);
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources << /XObject << /P 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length 29 >>\nstream\nq 600 0 0 600 0 0 cm /P Do Q\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + n + " /Height " + n +
          " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /Length " + std::to_string(jbig2.size()) +
          " >>\nstream\n" + jbig2 + "\nendstream",
  };
  std::string pdf = "%PDF-1.5\n";
  std::string xref = "xref\n0 6\n0000000000 65535 f \n";
  // Each object's offset is taken before it is appended; every xref line is 20 bytes.
  for (int i = 0; i < 5; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // startxref points at the xref table, which follows the last object.
  const size_t start = pdf.size();
  pdf += xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(pdf.data(), 1, pdf.size(), f) != pdf.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
