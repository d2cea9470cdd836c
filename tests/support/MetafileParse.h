/*
 * ParseEmf and ParseWmf walk one file's records, check each size and header total, and keep only
 * the first mismatch in Error; a mismatch stops the walk and returns what was read up to it.
 * ParseEmf also lifts the EMF+ records out of comment records into Plus. EmfPlusReplay plays those
 * in order: object records fill a table by id, and drawing records look their paths, brushes, pens
 * and images up there, so an object must come before its first use.
 */
#pragma once
// Readers of the metafiles the drawing layer writes, for tests: they walk the records of an
// enhanced metafile (and the EMF+ records in its comments) or a placeable metafile, check that
// every size and count agrees, and replay EMF+ drawing onto a device so that its colours can be
// probed. Header-only: the tests of every layer may use it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/PngCodec.h"
#include "platform/Stream.h"

namespace orvtest {

// Little-endian reads at byte At; the caller keeps the whole value within D, as the parsers do by
// checking sizes first.
inline uint16_t Le16(const std::string& D, size_t At) { return uint16_t(uint8_t(D[At]) | (uint8_t(D[At + 1]) << 8)); }
inline uint32_t Le32(const std::string& D, size_t At) { return uint32_t(Le16(D, At)) | (uint32_t(Le16(D, At + 2)) << 16); }
inline float LeF(const std::string& D, size_t At) {
  const uint32_t u = Le32(D, At);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

struct EmfRecord {
  uint32_t Type = 0;
  std::string Data;  // after the type and size
};
struct EmfPlusRecord {
  uint16_t Type = 0, Flags = 0;
  std::string Data;  // after the 12-byte header
  size_t EmfIndex = 0;  // the comment record that carries it
};

struct ParsedEmf {
  std::vector<EmfRecord> Records;
  std::vector<EmfPlusRecord> Plus;
  std::string Error;  // empty when every size and count agreed
};

// Walks an enhanced metafile: header totals, record sizes, the end record last; EMF+ records in
// comments with their own sizes.
inline ParsedEmf ParseEmf(const std::string& D) {
  ParsedEmf out;
  // Keeps the first message only and returns a copy of what was parsed so far.
  auto fail = [&](const std::string& e) {
    if (out.Error.empty()) out.Error = e;
    return out;
  };
  if (D.size() < 108 || Le32(D, 0) != 1 || Le32(D, 40) != 0x464D4520) return fail("no header");
  // The header's byte count at 48 must equal the file size; its record count at 52 is checked
  // after the walk.
  if (Le32(D, 48) != D.size()) return fail("header byte count " + std::to_string(Le32(D, 48)) + " != file size " + std::to_string(D.size()));
  size_t at = 0;
  while (at < D.size()) {
    if (at + 8 > D.size()) return fail("record header cut short");
    const uint32_t type = Le32(D, at), size = Le32(D, at + 4);
    // Sizes include the 8-byte type and size words, so 8 is the least, and must be multiples of 4.
    if (size < 8 || size % 4 || at + size > D.size()) return fail("bad record size at " + std::to_string(at));
    EmfRecord r{type, D.substr(at + 8, size - 8)};
    // The comment's data size counts from the identifier at 4, so its EMF+ records lie from byte 8
    // up to 4 + dataSize; dataSize 28 leaves bytes 8..31.
    if (type == 70 && r.Data.size() >= 8 && Le32(r.Data, 4) == 0x2B464D45) {
      const uint32_t dataSize = Le32(r.Data, 0);
      if (dataSize + 4 > r.Data.size()) return fail("comment data size");
      size_t p = 8;
      while (p < 4 + dataSize) {
        if (p + 12 > r.Data.size()) return fail("EMF+ record cut short");
        const uint32_t sz = Le32(r.Data, p + 4), ds = Le32(r.Data, p + 8);
        // Each EMF+ record's data must fit in the record, and the record in the comment.
        if (sz % 4 || sz < 12 || ds + 12 > sz || p + sz > 4 + dataSize) return fail("EMF+ record size");
        // Records.size() before the push below is the index this comment record gets.
        out.Plus.push_back({Le16(r.Data, p), Le16(r.Data, p + 2), r.Data.substr(p + 12, ds), out.Records.size()});
        p += sz;
      }
    }
    out.Records.push_back(std::move(r));
    at += size;
  }
  if (Le32(D, 52) != out.Records.size()) return fail("header record count");
  if (out.Records.empty() || out.Records.back().Type != 14) return fail("the end record is not last");
  return out;
}

struct WmfRecord {
  uint16_t Function = 0;
  std::string Params;
};
struct ParsedWmf {
  std::vector<WmfRecord> Records;
  int16_t Box[4] = {0, 0, 0, 0};
  uint16_t Inch = 0;
  std::string Error;
};

inline ParsedWmf ParseWmf(const std::string& D) {
  ParsedWmf out;
  auto fail = [&](const std::string& e) {
    if (out.Error.empty()) out.Error = e;
    return out;
  };
  // The 22-byte placeable header precedes the 18-byte metafile header, so records start at byte
  // 40.
  if (D.size() < 40 || Le32(D, 0) != 0x9AC6CDD7) return fail("no placeable header");
  uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words before it.
  for (size_t i = 0; i < 20; i += 2) sum ^= Le16(D, i);
  if (sum != Le16(D, 20)) return fail("placeable checksum");
  for (int i = 0; i < 4; ++i) out.Box[i] = int16_t(Le16(D, 6 + 2 * i));
  out.Inch = Le16(D, 14);
  if (Le16(D, 22) != 1 || Le16(D, 24) != 9) return fail("metafile header");
  // The size in words at 28 counts from the metafile header, without the placeable bytes: a
  // 140-byte file stores 59.
  if (uint64_t(Le32(D, 28)) * 2 != D.size() - 22) return fail("header size in words");
  const uint32_t maxRecord = Le32(D, 34);
  uint32_t largest = 0;
  size_t at = 40;
  while (at < D.size()) {
    if (at + 6 > D.size()) return fail("record cut short");
    const uint32_t words = Le32(D, at);
    // A size in words covers the 4-byte size and the 2-byte function, so 3 is the least.
    if (words < 3 || at + uint64_t(words) * 2 > D.size()) return fail("bad record size");
    largest = std::max(largest, words);
    out.Records.push_back({Le16(D, at + 4), D.substr(at + 6, size_t(words) * 2 - 6)});
    at += size_t(words) * 2;
  }
  if (largest != maxRecord) return fail("largest record");
  if (out.Records.empty() || out.Records.back().Function != 0) return fail("the end record is not last");
  return out;
}

// Replays the drawing of EMF+ records (paths, solid and linear gradient brushes, pens with dashes,
// fills, strokes, clip paths, PNG pictures) onto a device.
class EmfPlusReplay {
 public:
  explicit EmfPlusReplay(plat::Device& Target) : dev_(Target) {}

  void Play(const std::vector<EmfPlusRecord>& Records) {
    std::map<int, std::string> partial;
    for (const EmfPlusRecord& r : Records) {
      switch (r.Type) {
        case 0x4008: {  // object
          // The low flag byte is the object id; bit 15 marks a chunk with more to come, whose
          // first four bytes are dropped and the rest kept under the id until a record without bit
          // 15 appends its data and completes the object.
          const int id = r.Flags & 0xFF, kind = (r.Flags >> 8) & 0x7F;
          if (r.Flags & 0x8000) {
            partial[id] += r.Data.substr(4);
            continue;
          }
          std::string data = partial[id] + r.Data;
          partial.erase(id);
          objects_[id] = {kind, data};
          break;
        }
        case 0x4014: {  // fill path
          plat::Path p = PathOf(r.Flags & 0xFF);
          plat::Paint paint;
          // With flag bit 15 the data holds the colour itself, otherwise a brush object id.
          if (r.Flags & 0x8000) paint = plat::Paint::SolidColor(Le32(r.Data, 0));
          else paint = BrushOf(objects_[int(Le32(r.Data, 0))].second, 0);
          dev_.Fill(p, plat::FillRule::EvenOdd, paint);
          break;
        }
        case 0x4015: {  // draw path
          plat::Path p = PathOf(r.Flags & 0xFF);
          dev_.Stroke(p, PenOf(objects_[int(Le32(r.Data, 0))].second));
          break;
        }
        case 0x4031: dev_.ClipReset(); break;
        case 0x4033: dev_.ClipIntersect(PathOf(r.Flags & 0xFF), plat::FillRule::EvenOdd); break;
        case 0x401E: dev_.SetAntialias(r.Flags & 1); break;
        case 0x401B: {  // draw image points
          // The PNG bytes begin 28 bytes into the image object; without alpha each copied pixel is
          // opaque.
          const std::string& img = objects_[r.Flags & 0xFF].second;
          plat::TMemoryStream png(img.substr(28));
          plat::PngPicture pic = plat::DecodePng(png, 1 << 24);
          plat::Image im(pic.Pixels.Width(), pic.Pixels.Height());
          for (int32_t y = 0; y < im.Height; ++y)
            for (int32_t x = 0; x < im.Width; ++x) {
              const uint32_t c = pic.Pixels.GetPixel(x, y);
              uint8_t* q = im.Pixel(x, y);
              q[0] = uint8_t(c >> 16);
              q[1] = uint8_t(c >> 8);
              q[2] = uint8_t(c);
              q[3] = pic.HasAlpha ? pic.Pixels.ScanLine(y)[x * 4 + 3] : 255;
            }
          // Three destination points as float pairs, 28 bytes into the record data.
          const size_t pts = 4 + 4 + 16 + 4;
          plat::PointD p[3];
          for (int k = 0; k < 3; ++k) p[k] = {LeF(r.Data, pts + 8 * k), LeF(r.Data, pts + 8 * k + 4)};
          dev_.DrawImage(im, p[0], p[1], p[2], plat::Interpolation::Nearest);
          break;
        }
        default: break;
      }
    }
  }

 private:
  // A path object holds its point count at 4, float pairs from 12, then one type byte per point
  // (with 4 points they start at 44). Type 0 starts a figure, 1 adds a line, any other takes three
  // points as a curve; bit 0x80 on the last point used closes the figure.
  plat::Path PathOf(int Id) {
    const std::string& d = objects_[Id].second;
    plat::Path p;
    const uint32_t n = Le32(d, 4);
    const size_t types = 12 + size_t(n) * 8;
    for (uint32_t i = 0; i < n;) {
      const double x = LeF(d, 12 + i * 8), y = LeF(d, 16 + i * 8);
      const uint8_t t = uint8_t(d[types + i]);
      if ((t & 7) == 0) p.MoveTo(x, y), ++i;
      else if ((t & 7) == 1) p.LineTo(x, y), ++i;
      else {
        p.CurveTo(x, y, LeF(d, 12 + (i + 1) * 8), LeF(d, 16 + (i + 1) * 8), LeF(d, 12 + (i + 2) * 8),
                  LeF(d, 16 + (i + 2) * 8));
        i += 3;
      }
      if (uint8_t(d[types + i - 1]) & 0x80) p.Close();
    }
    return p;
  }

  // A brush object at At: solid, or linear with a transform and preset colours.
  static plat::Paint BrushOf(const std::string& d, size_t At) {
    const uint32_t type = Le32(d, At + 4);
    if (type == 0) return plat::Paint::SolidColor(Le32(d, At + 8));
    plat::Paint p;
    p.Type = plat::Paint::Linear;
    const size_t m = At + 8 + 4 + 4 + 16 + 16;  // flags, wrap, rect, colours
    // The gradient runs from the transform's image of (0,0), which is (e,f), to that of (1,0),
    // which is (e+a,f+b).
    const double a = LeF(d, m), b = LeF(d, m + 4), e = LeF(d, m + 16), f = LeF(d, m + 20);
    p.P0 = {e, f};
    p.P1 = {e + a, f + b};
    const uint32_t n = Le32(d, m + 24);
    // n positions follow the count, then n colours in the same order.
    for (uint32_t i = 0; i < n; ++i) p.Stops.push_back({LeF(d, m + 28 + 4 * i), Le32(d, m + 28 + 4 * n + 4 * i)});
    return p;
  }

  static plat::StrokeStyle PenOf(const std::string& d) {
    plat::StrokeStyle s;
    // Optional fields follow the width in a fixed order, each present only when its flag bit is
    // set; at steps over the unkept ones too, so that it reaches the brush at the end.
    const uint32_t flags = Le32(d, 8);
    s.Width = LeF(d, 16);
    size_t at = 20;
    if (flags & 0x01) at += 24;
    if (flags & 0x02) s.Cap = Le32(d, at) == 2 ? plat::LineCap::Round : Le32(d, at) == 1 ? plat::LineCap::Square : plat::LineCap::Butt, at += 4;
    if (flags & 0x04) at += 4;
    if (flags & 0x08) s.Join = Le32(d, at) == 2 ? plat::LineJoin::Round : Le32(d, at) == 1 ? plat::LineJoin::Bevel : plat::LineJoin::Miter, at += 4;
    if (flags & 0x10) s.MiterLimit = LeF(d, at), at += 4;
    if (flags & 0x20) at += 4;
    if (flags & 0x40) at += 4;
    if (flags & 0x80) s.DashOffset = LeF(d, at), at += 4;
    if (flags & 0x100) {
      const uint32_t n = Le32(d, at);
      for (uint32_t i = 0; i < n; ++i) s.Dashes.push_back(LeF(d, at + 4 + 4 * i));
      at += 4 + 4 * n;
    }
    s.Argb = BrushOf(d, at).Argb;
    return s;
  }

  plat::Device& dev_;
  // Object id to the object's kind and assembled data; it is not cleared between Play calls.
  std::map<int, std::pair<int, std::string>> objects_;
};

}  // namespace orvtest
