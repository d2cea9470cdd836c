#pragma once
// The TIFF savers of the page renderer's TIFF and G4 TIFF export: a rendered page bitmap is saved
// as a Windows BMP (carrying the resolution), then re-encoded by the anti-aliasing library's
// "image/tiff" encoder through a TPDFPicasso set up on the bitmap's canvas: in colour (24-bit
// RGB, LZW) or as a 1-bit CCITT Group 4 image. (The TIFF maker that wraps fax strips lives with
// the image codecs: engine/images/PDFTIFFMaker.h.)
#include "engine/render/OrvelPDFGDIPlus.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"

// The pixels-per-metre value written for Dpi: round(Dpi * 1000 / 25.4).
int32_t TIFFPelsPerMeter(double Dpi);

// Colour TIFF of the bitmap. Dpi > 0 sets the resolution; otherwise the bitmap's own is kept.
// Writes nothing when the library offers no TIFF encoder or the conversion fails; errors of the
// stream and bitmap operations pass to the caller.
void SaveBitmapAsTIFF(plat::Bitmap& Picture, plat::TStream& Stream, const TGDIPlusSettings& Settings, double Dpi);
// 1-bit TIFF with CCITT Group 4 compression; likewise.
void SaveBitmapAsCCITT4TIFF(plat::Bitmap& Picture, plat::TStream& Stream, const TGDIPlusSettings& Settings,
                            double Dpi);

// Whether the savers above would write: the anti-aliasing library is there with its TIFF encoder.
bool TIFFEncoderOffered(const TGDIPlusSettings& Settings);
// The resolution (dots per inch) that the savers above write for Dpi: the BMP's pixels per metre
// read back (96 for none).
double TIFFFileDpi(double Dpi);
