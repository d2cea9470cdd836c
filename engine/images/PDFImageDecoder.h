#pragma once
// TPDFImageDecoder: turns one PDF image (an image XObject stream or an inline image) into pixels
// that a drawing surface can paint: a 24-bit picture plus, when the image has a stencil, a mask
// stream, a soft mask or colour-key ranges, an 8-bit opacity per pixel; or, when the caller asks
// (SetPictureForm), the one 32-bit picture a device draws, written as it decodes.
//
// The decoder runs the image's filter chain (LZW, RunLength, Flate with predictors, ASCIIHex,
// ASCII85; the last of these a row at a time as the rows are converted, so the samples are not
// held whole) and hands the terminal kinds to their codecs (DCT to the JPEG picture, CCITTFax to the
// fax decoder, JBIG2 to the JBIG2 decoder, JPX to the JPEG 2000 bitmap). Samples of 1, 2, 4, 8 and
// 16 bits are read in DeviceGray, DeviceRGB, DeviceCMYK, CalGray, CalRGB, Lab, ICCBased (through
// its component count or Alternate), Indexed, Separation and DeviceN, with the Decode array.
//
// Hostile input: the image size is checked against the bitmap budget before any allocation;
// short sample data is padded with zeros; an Indexed index past the table is clamped; colour
// spaces nest at most a few levels; every codec error is caught per image (the image then holds
// what was decoded, or nothing).
//
// Drawing onto a surface lives one layer up (engine/fonts/PDFImageDrawing.h), where the surface
// interface is visible; BuildImageStream gives that glue the picture to draw.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/images/PDFColorManager.h"
#include "platform/Bitmap.h"
#include "platform/Device.h"

// An inline image read from content text (BI ... ID data EI). The texts are PDF syntax.
struct TPDFInlineImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerComponent = 0;
  std::string ColorSpace;                  // a name ("/DeviceRGB", "/G") or an array text
  TPDFObject* ColorSpaceObject = nullptr;  // the colour space resolved through the resources
  std::string Filter;                      // a name or an array text; empty: no filter
  std::string DecodeParms;                 // a dictionary or an array text; empty: none
  std::string Data;                        // the bytes between ID and EI
  // Set by the caller before parsing: Data is left empty and DataView alone shows the bytes (in
  // the content text, so valid as long as it is). DataView is set either way; the decoder reads
  // it where Data is empty.
  bool ShareData = false;
  std::string_view DataView;
  int32_t DataStart = 0;                   // 1-based positions in the content text
  int32_t DataEnd = 0;
  bool ImageMask = false;
  bool Interpolate = false;                // /I (or /Interpolate) true: the image asks to be smoothed
  std::string Decode;                      // the Decode array text; empty when absent
};

// Reads an inline image from content text: Position (0-based) is just after "BI"; the
// abbreviated dictionary is read up to "ID", then the data up to "EI" (with white space before it
// and white space or the end after it), its end found through the filter where the filter tells
// (the JPEG end marker, ASCII85's "~>", Flate data that inflates to the image's size, the raw size
// of unfiltered samples). A colour-space name that is not a device space is looked up in the
// resources' /ColorSpace. True when "EI" was found; Position is then just after it (else at the
// end of the text).
bool ParseInlineImage(const std::string& Content, size_t& Position, TPDFInlineImage& Image,
                      TPDFDictionary* Resources);

// Mask kinds of a decoded image.
enum TPDFImageMaskKind : uint8_t {
  imkNone = 0,
  imkStencil = 1,   // ImageMask: painted in the fill colour where the mask lets paint through
  imkMask = 2,      // a Mask stream (or colour-key ranges on an Indexed image)
  imkSoftMask = 3,  // an SMask stream
  imkColorKey = 4,  // colour-key ranges from a Mask array
};

// What a decoder keeps of a drawable image. Rows24: a 24-bit picture and an opacity plane (what
// GetBitmap and Alpha give). Straight32 and Premultiplied32: one 32-bit picture (B, G, R, A, the
// colours multiplied by A in the second) as a device draws it (Picture), with no other copy.
// Stencils are always kept as Rows24 (their colour is the fill colour of each drawing).
enum class TPDFPictureForm : uint8_t { Rows24, Straight32, Premultiplied32 };

// Hook for colour spaces whose conversion lives in a higher layer (Separation, DeviceN): given the
// colour-space array, returns a function mapping the components (0..1) to a packed colour, or an
// empty function to use the built-in approximation. engine/render installs the default.
using TPDFImageTintHook =
    std::function<std::function<TPDFColorRef(const double* Components, int32_t Count)>(TPDFArray* ColorSpace,
                                                                                       TPDFColorManager* Manager)>;

class TPDFImageDecoder {
 public:
  TPDFImageDecoder();
  ~TPDFImageDecoder();
  TPDFImageDecoder(const TPDFImageDecoder&) = delete;
  TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

  // Uses the caller's colour manager from now on (never freed by the decoder); null is ignored.
  void SetColorManager(TPDFColorManager* Manager);

  // Binds an image XObject and decodes it. True when an image is available for drawing.
  bool LoadImageXObject(TPDFStream* Stream);
  // Binds a parsed inline image (Owner parses its texts and resolves references) and decodes it.
  bool LoadInlineImage(const TPDFInlineImage& Image, TPDFStructure* Owner);
  // The same, taking the image's data over instead of copying it (Image.Data is left empty).
  bool LoadInlineImage(TPDFInlineImage&& Image, TPDFStructure* Owner);

  // The size in device pixels the image will cover (along its width and along its height). Set
  // before a load, it lets the decoder keep fewer pixels: the image is reduced by the largest
  // power of two that leaves it at least that large where the JPEG decoder's DCT scaling or a lower
  // resolution level of JPEG 2000 data can, and at least twice that large by averaging each block
  // of pixels otherwise (the drawing surface averages the rest). Zero or less (the default) keeps
  // the full size.
  void SetTargetSize(double DeviceWidth, double DeviceHeight);
  // The reduction the last load applied (1: full size).
  int32_t ReduceFactor() const { return reduceFactor_; }
  // True when the decoded pixels serve a drawing DeviceWidth x DeviceHeight pixels large as well
  // as a new load would (the image is at full size or at least that large).
  bool Serves(double DeviceWidth, double DeviceHeight) const;
  // The largest power of two (at most 256) by which a Width x Height image can be divided and
  // still cover DeviceWidth x DeviceHeight pixels; 1 when no target is given.
  static int32_t ReductionFor(int64_t Width, int64_t Height, double DeviceWidth, double DeviceHeight);

  // The form the next load keeps the pixels in (Rows24 by default).
  void SetPictureForm(TPDFPictureForm Form) { form_ = Form; }
  TPDFPictureForm RequestedPictureForm() const { return form_; }
  // The form the last load kept (Rows24 for a stencil or after a failure).
  TPDFPictureForm PictureForm() const {
    return picture_.Empty() ? TPDFPictureForm::Rows24 : form_;
  }

  // Bytes the decoded image holds (picture and opacity), for the caller's cache.
  int64_t DecodedSize() const;
  // The decoded image as a PNG file (RGB, or RGBA with an opacity); stencils in black. Empty when
  // nothing was decoded.
  std::string GetDecodedBytes() const;
  // The PNG to draw: stencils are painted in FillColor (0x00BBGGRR) and transparent elsewhere.
  std::string BuildImageStream(TPDFColorRef FillColor) const;
  // The same picture as 32-bit pixels (B, G, R, A, not premultiplied), without encoding.
  plat::Image BuildPicture(TPDFColorRef FillColor) const;
  // Writes the picture as 32-bit pixels (B, G, R, A; the colours premultiplied by A when
  // Premultiplied is set, as cairo takes them) row by row into Pixels, Width() x Height() pixels
  // with Stride bytes a row: the drawing buffer is the only copy made.
  void WritePixels(uint8_t* Pixels, int64_t Stride, TPDFColorRef FillColor, bool Premultiplied = true) const;

  bool Decoded() const { return decoded_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  TPDFImageMaskKind MaskKind() const { return maskKind_; }
  // The image's /Interpolate: it asks to be drawn smoothly where it is enlarged.
  bool Interpolate() const { return interpolate_; }
  // The picture (24 bits, B,G,R). For a stencil it is black where paint goes through. Empty when
  // the pixels are kept as a 32-bit picture (see SetPictureForm).
  const plat::Bitmap& GetBitmap() const { return bitmap_; }
  // Opacity of each pixel, row by row (Width x Height bytes, 255 opaque); empty when the image
  // is opaque everywhere, and when the opacity is inside the 32-bit picture.
  const std::vector<uint8_t>& Alpha() const { return alpha_; }
  // The 32-bit picture of the Straight32 and Premultiplied32 forms (its Premultiplied flag set for
  // the second); empty in the Rows24 form.
  const plat::Image& Picture() const { return picture_; }
  // Why the last load drew nothing (or was cut short); empty on a clean decode.
  const std::string& LastError() const { return lastError_; }
  // True when the last load drew nothing because the picture passes a decoding budget (even when
  // reduced to the bitmap budget): the drawing that asked for it reports it.
  bool OverBudget() const { return overBudget_; }

  // Called around reading the data of a referenced stream (soft mask, mask, lookup, profile).
  std::function<void(TPDFStream*)> OnBeforeStreamRead;
  std::function<void(TPDFStream*)> OnAfterStreamRead;
  // Keeps the work bitmap even where the decoder would only keep the PNG (kept for callers; the
  // decoder always keeps its bitmap).
  bool KeepBitmap = false;

  // Process-wide hook for Separation and DeviceN conversion (see TPDFImageTintHook).
  static void SetTintHook(TPDFImageTintHook Hook);

  // RunLengthDecode: a length byte L < 128 copies the next L + 1 bytes, 128 ends the data, L > 128
  // repeats the next byte 257 - L times. Stops at the decoded-stream budget.
  static std::string RunLengthDecode(const std::string& Data);

  struct TColorSpace;  // resolved colour space (internal)

 private:
  struct TImageParams;
  bool Load(TImageParams& Params);
  bool LoadInline(const TPDFInlineImage& Image, std::string* TakeData, TPDFStructure* Owner);
  bool DecodeImage(TImageParams& Params);
  void Reset();
  // Moves the opacity plane into the 32-bit picture (multiplying the colours when asked).
  void FinishPicture();

  TPDFSimpleColorManager ownManager_;
  TPDFColorManager* manager_ = &ownManager_;
  bool decoded_ = false;
  bool maskMode_ = false;
  bool interpolate_ = false;
  double targetW_ = 0, targetH_ = 0;
  int32_t reduceFactor_ = 1;
  TPDFImageMaskKind maskKind_ = imkNone;
  TPDFPictureForm form_ = TPDFPictureForm::Rows24;
  int32_t width_ = 0, height_ = 0;
  plat::Bitmap bitmap_;
  plat::Image picture_;
  // The opacity plane; for a decoder in mask mode, the mask's values (its grey level, or a
  // stencil's coverage) with no picture at all.
  std::vector<uint8_t> alpha_;
  std::string lastError_;
  bool overBudget_ = false;
};
