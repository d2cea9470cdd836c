/*
 * Reads and writes PNG files with libpng, turning them into Bitmaps and back. Each libpng
 * structure is given a TPngContext that holds the stream and the last error text. Library calls
 * run inside Guarded, so a libpng error longjmps back there and becomes an EPngError. DecodePng
 * works in three guarded stages: read the header, set up transforms and read the palette and
 * ancillary chunks, then read the rows. Between stages it checks the pixel limit and the row size.
 * EncodePng sets up the header, palette and chunks, then writes row by row.
 */
#include "platform/PngCodec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

// libpng reports errors by longjmp to the setjmp of its structure; the text is kept here.
struct TPngContext {
  TStream* stream = nullptr;
  // Filled by OnError before it jumps, so it holds the libpng message when Guarded returns false.
  char message[200] = {};
};

void OnError(png_structp Png, png_const_charp Message) {
  auto* c = static_cast<TPngContext*>(png_get_error_ptr(Png));
  std::snprintf(c->message, sizeof c->message, "%s", Message ? Message : "PNG error");
  png_longjmp(Png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// libpng's read callback; a short read is turned into a libpng error, which ends in the longjmp to
// Guarded.
void ReadData(png_structp Png, png_bytep Data, size_t Length) {
  auto* c = static_cast<TPngContext*>(png_get_io_ptr(Png));
  if (c->stream->Read(Data, static_cast<int64_t>(Length)) != static_cast<int64_t>(Length)) png_error(Png, "PNG data cut short");
}

void WriteData(png_structp Png, png_bytep Data, size_t Length) {
  auto* c = static_cast<TPngContext*>(png_get_io_ptr(Png));
  if (c->stream->Write(Data, static_cast<int64_t>(Length)) != static_cast<int64_t>(Length)) png_error(Png, "PNG write failed");
}
void Flush(png_structp) {}

// Runs Step so that libpng's longjmp lands here; Step holds no object with a destructor while it
// calls into the library.
template <class F>
bool Guarded(png_structp Png, F&& Step) {
  // setjmp returns nonzero a second time when OnError longjmps here, so Step's remaining work is
  // skipped and false is reported.
  if (setjmp(png_jmpbuf(Png))) return false;
  Step();
  return true;
}

struct TReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Passing info only when it was created lets cleanup run after png_create_info_struct fails.
  ~TReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};
struct TWriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TWriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

PngPicture DecodePng(TStream& Source, int64_t MaxPixels) {
  TPngContext context;
  context.stream = &Source;
  TReadStruct r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
  if (!r.png) throw EPngError("PNG reader could not be created");
  r.info = png_create_info_struct(r.png);
  if (!r.info) throw EPngError("PNG reader could not be created");

  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  bool ok = Guarded(r.png, [&] {
    png_set_read_fn(r.png, &context, ReadData);
    png_set_crc_action(r.png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
    // 64u << 20 is 64 MiB.
    png_set_chunk_malloc_max(r.png, 64u << 20);  // no ancillary chunk may claim more
    png_read_info(r.png, r.info);
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  });
  if (!ok) throw EPngError(context.message);
  // Compares without multiplying, so width * height cannot overflow. With MaxPixels 100000000 and
  // height 10000, any width over 10000 is refused.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
      int64_t{width} > MaxPixels / int64_t{height})
    throw EPngError("PNG picture exceeds the pixel limit");

  PngPicture out;
  const bool palette = type == PNG_COLOR_TYPE_PALETTE;
  const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  // Alpha comes from an alpha channel (grey+alpha, RGBA) or, outside palettes, from a tRNS colour
  // key.
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || (!palette && trns);
  TPixelFormat format;
  if (palette) {
    // Depth 2 falls into the 4-bit case, since no 2-bit format is used.
    format = depth == 1 ? pf1bit : depth <= 4 ? pf4bit : pf8bit;
  } else if (alpha) {
    format = pf32bit;
  } else {
    format = type == PNG_COLOR_TYPE_GRAY ? pf8bit : pf24bit;
  }
  out.Pixels = Bitmap(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
  out.HasAlpha = alpha;

  std::vector<png_bytep> rows(height);
  // libpng writes the rows straight into the bitmap's scan lines.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.Pixels.ScanLine(static_cast<int32_t>(y));
  std::vector<TPaletteEntry> entries;
  png_colorp plte = nullptr;
  int count = 0;
  png_bytep trnsAlpha = nullptr;
  int trnsCount = 0;
  png_charp iccName = nullptr;
  png_bytep icc = nullptr;
  png_uint_32 iccLength = 0;
  int compression = 0;
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  ok = Guarded(r.png, [&] {
    // Keeps the high byte of each 16-bit sample.
    if (depth == 16) png_set_strip_16(r.png);
    if (palette) {
      // 1-, 4- and 8-bit indices are read packed into the bitmap rows. 2-bit indices are unpacked
      // to one byte each because the 4-bit rows cannot hold them as they are.
      if (depth == 2) png_set_packing(r.png);  // 2-bit indices become bytes, repacked below
      png_get_PLTE(r.png, r.info, &plte, &count);
      if (trns) png_get_tRNS(r.png, r.info, &trnsAlpha, &trnsCount, nullptr);
    } else {
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
      if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Grey with alpha is widened to RGB so the 32-bit bitmap gets B,G,R,A.
        if (alpha) png_set_gray_to_rgb(r.png);
      }
      if (trns) png_set_tRNS_to_alpha(r.png);
      // Swaps to B,G,R order; plain grey has a single channel, so there is nothing to swap.
      if (type != PNG_COLOR_TYPE_GRAY || alpha) png_set_bgr(r.png);
      if (alpha && !(type & PNG_COLOR_MASK_ALPHA)) {
        // tRNS made an alpha channel; nothing else to add.
      }
    }
    if (png_get_valid(r.png, r.info, PNG_INFO_iCCP))
      png_get_iCCP(r.png, r.info, &iccName, &compression, &icc, &iccLength);
    png_get_pHYs(r.png, r.info, &xppm, &yppm, &unit);
    // Makes png_read_image merge the interlace passes.
    png_set_interlace_handling(r.png);
    // Applies the transforms, so png_get_rowbytes below gives the transformed row size.
    png_read_update_info(r.png, r.info);
  });
  if (!ok) throw EPngError(context.message);
  // Rows of the transformed picture must fit the bitmap's rows.
  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  const bool unpacked2 = palette && depth == 2;
  std::vector<uint8_t> wide;
  std::vector<png_bytep> wideRows;
  // 2-bit rows are read into a separate buffer, one byte per pixel, because they are wider than
  // the 4-bit bitmap's stride.
  if (unpacked2) {
    wide.resize(rowBytes * height);
    wideRows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) wideRows[y] = wide.data() + y * rowBytes;
  } else if (rowBytes > static_cast<size_t>(out.Pixels.Stride())) {
    throw EPngError("Unexpected PNG row size");
  }
  ok = Guarded(r.png, [&] {
    png_read_image(r.png, unpacked2 ? wideRows.data() : rows.data());
    png_read_end(r.png, nullptr);
  });
  if (!ok) throw EPngError(context.message);

  // Each unpacked index is stored into the 4-bit bitmap one pixel at a time.
  if (unpacked2)
    for (png_uint_32 y = 0; y < height; ++y)
      for (png_uint_32 x = 0; x < width; ++x)
        out.Pixels.SetIndex(static_cast<int32_t>(x), static_cast<int32_t>(y), wide[y * rowBytes + x]);
  if (palette) {
    for (int i = 0; i < count; ++i) entries.push_back({plte[i].red, plte[i].green, plte[i].blue});
    // A palette file with no entries still gets one black entry.
    if (entries.empty()) entries.push_back({0, 0, 0});
    out.Pixels.SetPalette(std::move(entries));
    if (trns) {
      // Entries beyond the tRNS count stay opaque, at 255.
      out.PaletteAlpha.assign(out.Pixels.Palette().size(), 255);
      for (int i = 0; i < trnsCount && i < static_cast<int>(out.PaletteAlpha.size()); ++i) out.PaletteAlpha[i] = trnsAlpha[i];
    }
  } else if (format == pf8bit) {
    // An identity grey ramp, so index i shows as grey level i.
    std::vector<TPaletteEntry> grey(256);
    for (int i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    out.Pixels.SetPalette(std::move(grey));
  }
  if (icc && iccLength) out.IccProfile.assign(reinterpret_cast<const char*>(icc), iccLength);
  if (unit == PNG_RESOLUTION_METER) {
    // Clamped, because pHYs values can exceed INT32_MAX.
    out.Pixels.XPelsPerMeter = static_cast<int32_t>(std::min<png_uint_32>(xppm, INT32_MAX));
    out.Pixels.YPelsPerMeter = static_cast<int32_t>(std::min<png_uint_32>(yppm, INT32_MAX));
  }
  return out;
}

void EncodePng(const Bitmap& Picture, TStream& Target, bool Alpha, const std::vector<uint8_t>* PaletteAlpha) {
  if (Picture.Empty()) throw EPngError("An empty bitmap has no PNG form");
  TPngContext context;
  context.stream = &Target;
  TWriteStruct w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
  if (!w.png) throw EPngError("PNG writer could not be created");
  w.info = png_create_info_struct(w.png);
  if (!w.info) throw EPngError("PNG writer could not be created");

  const TPixelFormat f = Picture.PixelFormat();
  // Indexed bitmaps are written as palette files with their own depth (BitsPerPixel gives 1, 4 or
  // 8).
  const bool indexed = f == pf1bit || f == pf4bit || f == pf8bit;
  const bool rgba = f == pf32bit && Alpha;
  std::vector<png_color> plte;
  for (const TPaletteEntry& e : Picture.Palette()) plte.push_back({e.Red, e.Green, e.Blue});
  std::vector<png_byte> trns;
  // Cut to the palette's length, since tRNS may carry at most one entry per palette entry.
  if (indexed && PaletteAlpha) trns.assign(PaletteAlpha->begin(), PaletteAlpha->begin() + std::min(PaletteAlpha->size(), plte.size()));
  // 32-bit pixels written as RGB lose their fourth byte through a packed copy of each row.
  const bool strip = f == pf32bit && !rgba;
  // Scratch row of 3 bytes per pixel, used only when 32-bit pixels are written without alpha.
  std::vector<uint8_t> packed(strip ? static_cast<size_t>(Picture.Width()) * 3 : 0);

  const bool ok = Guarded(w.png, [&] {
    png_set_write_fn(w.png, &context, WriteData, Flush);
    const int depth = indexed ? BitsPerPixel(f) : 8;
    const int type = indexed ? PNG_COLOR_TYPE_PALETTE : rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(Picture.Width()), static_cast<png_uint_32>(Picture.Height()), depth,
                 type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) png_set_PLTE(w.png, w.info, plte.data(), static_cast<int>(plte.size()));
    if (!trns.empty()) png_set_tRNS(w.png, w.info, trns.data(), static_cast<int>(trns.size()), nullptr);
    // pHYs is written only when both resolutions are positive.
    if (Picture.XPelsPerMeter > 0 && Picture.YPelsPerMeter > 0)
      png_set_pHYs(w.png, w.info, static_cast<png_uint_32>(Picture.XPelsPerMeter),
                   static_cast<png_uint_32>(Picture.YPelsPerMeter), PNG_RESOLUTION_METER);
    png_write_info(w.png, w.info);
    // Bitmap rows are B,G,R(,A); libpng swaps them to PNG's R,G,B order. Palette indices need no
    // swap.
    if (!indexed) png_set_bgr(w.png);
    for (int32_t y = 0; y < Picture.Height(); ++y) {
      const uint8_t* row = Picture.ScanLine(y);
      if (strip) {
        // Copies the first 3 of each pixel's 4 bytes. Pixel 2 takes row bytes 8 to 10 into packed
        // bytes 6 to 8.
        for (int32_t x = 0; x < Picture.Width(); ++x) std::memcpy(&packed[static_cast<size_t>(x) * 3], row + 4 * x, 3);
        row = packed.data();
      }
      png_write_row(w.png, const_cast<png_bytep>(row));
    }
    png_write_end(w.png, nullptr);
  });
  // Errors from WriteData or libpng land here through the longjmp.
  if (!ok) throw EPngError(context.message);
}

}  // namespace plat
