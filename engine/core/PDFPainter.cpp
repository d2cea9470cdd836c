/*
 * Holds one page's content text and, as operator strings, the drawing state that new content
 * starts from. Write appends and then notifies OnChange unless Suspended is set, while SetContent
 * replaces the text silently. SelectFont writes nothing: it only queues a Tf operator and sets the
 * font emit flags.
 */
#include "engine/core/PDFPainter.h"

#include "engine/core/OrvelPDFUtils.h"

TPDFPainter::TPDFPainter(TPDFPageTree* Owner) : Owner(Owner) {
  // OnChange is still empty here, so the change event that Reset sends reaches no one.
  Reset();
  LineWidth = 1.0;
  MiterLimit = 10.0;
}

void TPDFPainter::Reset() {
  SelectedFont = nullptr;
  TextSize = 0;
  CharSpacing = 0;
  WordSpacing = 0;
  HorizontalScaling = 100;
  TextRise = 0;
  LineWidth = 1.0;
  MiterLimit = 10.0;
  UnderlineThickness = 0;
  PendingFontOperator.clear();
  FillColor = "0 0 0 rg";
  FillColor2 = "1 1 1 rg";
  StrokeColor = "0 0 0 RG";
  LineWidthOperator = "1 w";
  DashOperator = "[] 0 d";
  HorizontalScalingOperator = "100 Tz";
  TextRiseOperator = "0 Ts";
  SpacingOperator = "0 Tw 0 Tc";
  FillColor3 = "0.5 0.5 0.5 rg";
  StrokeColor2 = "0 0 0 RG";
  Content.clear();
  Emit.fill(true);
  Suspended = false;
  Changed();
}

void TPDFPainter::SetContent(std::string_view Text) {
  Content.assign(Text);
  // The trailing blank separates the loaded text from what Write appends next: "0 g" becomes "0 g
  // ", and "0 g " stays as it is.
  if (Content.empty() || Content.back() != ' ') Content.push_back(' ');
}

std::string TPDFPainter::GetContent() const {
  std::string text = Content;
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

void TPDFPainter::Write(std::string_view Text) {
  Content.append(Text);
  Changed();
}

void TPDFPainter::Write(std::string_view Text, char Extra) {
  Content.append(Text);
  Content.push_back(Extra);
  Changed();
}

void TPDFPainter::SelectFont(TPDFFont* Font, const std::string& ResourceName, double Size) {
  if (Font == nullptr) return;
  if (!(Size > 0)) Size = 1;  // NaN included
  SelectedFont = Font;
  TextSize = Size;
  // The underline thickness is 6.25% of the size, so a 12-point font gives 0.75.
  UnderlineThickness = Size * 6.25 / 100;
  PendingFontOperator = "/";
  PendingFontOperator.append(ResourceName);
  PendingFontOperator += " " + FormatPDFNumber(Decimals, Size) + " Tf";
  Emit[EmitFont] = true;
  Emit[EmitFontSize] = true;
  Emit[EmitUnderline] = true;
}

void TPDFPainter::Changed() {
  if (!Suspended && OnChange) OnChange(*this);
}
