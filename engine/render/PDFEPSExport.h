#pragma once
// TPDFEPSExport: writes one page as an Encapsulated PostScript file (EPSF 3.0). The renderer
// sends the page's path, state and colour operators straight to its methods; the file's prolog
// defines PostScript procedures under the PDF operator names, so each call becomes one line such
// as "10 20 m". Glyph outlines arrive through the drawing-surface slots and images as decoded
// bitmaps. The file is kept as a list of lines and written at the end with CR LF after each.
//
// Numbers: reals with at most 4 decimals, "." as separator, no trailing zeros (non-finite values
// are written 0), each followed by one blank; a line never ends in that blank.
//
// Colours: SetColor takes the PostScript colour command the renderer made ("0 0 1 setrgbcolor",
// or a custom-colour command of a Separation or DeviceN space, whose colorant names the colour
// spaces write as escaped PostScript strings). A command equal to the last one written writes
// nothing; the last colour follows q and Q. Line breaks inside a command are written as blanks,
// so a command is always one line. Custom colours are listed in the header comments by
// EndDocument; their names go there as the complete (escaped) PostScript string, with control
// bytes dropped.
//
// Images: the image name becomes part of PostScript names; bytes that are not regular name
// characters are written as "#" and two hexadecimal digits, so a name cannot end the token.
#include <cstdint>
#include <string>

#include "engine/core/OrvelPDFLists.h"
#include "engine/fonts/PDFGenericCanvas.h"
#include "engine/fonts/PDFMatrix.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"

class TPDFEPSExport : public TPDFGenericCanvas {
 public:
  TPDFEPSExport();
  TPDFEPSExport(const TPDFEPSExport&) = delete;
  TPDFEPSExport& operator=(const TPDFEPSExport&) = delete;

  // Starts the file: header comments with the bounding box (each value rounded, halves to even),
  // and the prolog. Earlier lines are dropped.
  void BeginDocument(double Llx, double Lly, double Urx, double Ury);
  // Lists the custom colours in the header comments and adds "%%EOF".
  void EndDocument();
  // Every line followed by CR LF. Raises plat::EStreamError when the stream refuses bytes.
  void SaveToStream(plat::TStream& Stream) const;

  // ---- Operators, one line each ----
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  // First control point at the current point: "cp x2 y2 x3 y3 c".
  void CurveToV(double X2, double Y2, double X3, double Y3);
  // Second control point at the end point.
  void CurveToY(double X1, double Y1, double X3, double Y3);
  void ClosePath() override;
  void EndPath();
  void Fill(bool EvenOdd);
  void Stroke() override;
  void Clip(bool EvenOdd);
  void ConcatMatrix(const TPDFMatrix& Matrix);
  void SetLineWidth(double Width);
  void SetLineCap(int32_t Cap);
  void SetLineJoin(int32_t Join);
  void SetMiterLimit(double Limit);
  // "q", and the last colour is pushed.
  void SaveState();
  // "Q", and the last colour is popped (kept when nothing was pushed).
  void RestoreState();
  void SetColor(const std::string& ColorText);

  // Writes the image's data and dictionaries and draws it into the unit square of the current
  // matrix (the renderer has placed it with ConcatMatrix inside SaveState ... RestoreState).
  // Image: 1-bit (decoded with [0 1] when OneBitDecode is set, else [1 0]), 8-bit (gray), 24-bit
  // (RGB) or 32-bit (CMYK) pixels; a 4-bit bitmap is written as 24-bit colour through its palette.
  // An empty image writes nothing. Mask (may be null): stretched to twice the image's width and
  // height and dithered to one bit; its white parts show the image. A mask that would exceed the
  // bitmap budget at that size is left out and the image is drawn unmasked.
  void DrawImage(const plat::Bitmap& Image, const plat::Bitmap* Mask, bool OneBitDecode,
                 const std::string& Name);

  // ---- Drawing-surface slots ----
  void NewPath() override;
  // Equivalent cubic from the current point.
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void Fill() override;
  // The fill runs inside q ... Q so that the stroke still finds the path.
  void FillStroke() override;
  // Writes nothing.
  void DrawGraphic(plat::Graphic* Picture, double X0, double Y0, double X1, double Y1, double X2,
                   double Y2) override;

  // ---- Read access ----
  const TOrvelPDFStringList& Lines() const { return lines_; }
  const TOrvelPDFStringList& CustomColors() const { return customColors_; }
  const std::string& LastColor() const { return lastColor_; }
  double CurrentX() const { return currentX_; }
  double CurrentY() const { return currentY_; }

  // A real as written: at most 4 decimals, then one blank.
  static std::string NumberText(double Value);
  // The image name as written inside PostScript names.
  static std::string SafeImageName(const std::string& Name);

 private:
  // Adds a line, dropping one trailing blank.
  void AddLine(std::string Line);
  void InsertLine(int32_t Index, std::string Line);
  void AddNumbersLine(std::initializer_list<double> Values, const char* Operator);
  void AddEncodedData(const std::string& Rows, const std::string& Target);

  TOrvelPDFStringList lines_;
  TOrvelPDFStringList imageNames_;
  TOrvelPDFStringList customColors_;
  TOrvelPDFStringList colorStack_;
  std::string lastColor_;
  double currentX_ = 0;
  double currentY_ = 0;
};
