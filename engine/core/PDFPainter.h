#pragma once
// The page content writer. A painter holds the content text of the current page's last content
// stream while that page is current, and the drawing state that new content would start from,
// each piece kept as the content-stream operator text that re-establishes it. The page tree owns
// one painter, loads the page's last (engine-marked) stream into it when a page is selected and
// stores the painter's content back into that stream whenever the painter reports a change.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/OrvelPDFLists.h"

class TPDFFont;
class TPDFPageTree;

class TPDFPainter {
 public:
  // Called with the painter after each change of its content, unless notification is suspended.
  using TChangeEvent = std::function<void(TPDFPainter& Sender)>;

  // Indexes of the emit flags: each says that a piece of the state must be written before the
  // next content. The first three belong to the font selection.
  enum TEmitFlag : int32_t {
    EmitFont = 0,
    EmitFontSize,
    EmitUnderline,
    EmitFillColor,
    EmitFillColor2,
    EmitStrokeColor,
    EmitLineWidth,
    EmitDash,
    EmitHorizontalScaling,
    EmitTextRise,
    EmitSpacing,
    EmitFlagCount
  };

  explicit TPDFPainter(TPDFPageTree* Owner = nullptr);
  virtual ~TPDFPainter() = default;
  TPDFPainter(const TPDFPainter&) = delete;
  TPDFPainter& operator=(const TPDFPainter&) = delete;

  // Restores every state text and number to its default, clears the font and the text size,
  // empties the content, sets every emit flag and the notification back on, then sends one change
  // event.
  void Reset();
  // Replaces the content by Text followed by one blank unless Text already ends with one. No event.
  void SetContent(std::string_view Text);
  // The content, with a line feed appended when it does not end with one.
  std::string GetContent() const;
  // Appends Text (and Extra when given), then sends a change event.
  void Write(std::string_view Text);
  void Write(std::string_view Text, char Extra);

  // Selects a document font at Size points; a size not above 0 becomes 1. Nothing is written yet:
  // the operator "/" + resource name + size + "Tf" is queued. Without a font nothing changes.
  // (A template over the font type: the font unit's TPDFFont sits above this library.)
  template <class Font>
    requires requires(Font* F) { F->ResourceName; }
  void SelectFont(Font* F, double Size) {
    if (F != nullptr) SelectFont(F, F->ResourceName, Size);
  }
  void SelectFont(std::nullptr_t, double) {}
  // The same with the font's resource name given.
  void SelectFont(TPDFFont* Font, const std::string& ResourceName, double Size);

  // Fields (defaults as set by Reset).
  TChangeEvent OnChange;
  TPDFFont* SelectedFont = nullptr;  // not owned
  double TextSize = 0;
  double CharSpacing = 0;
  double WordSpacing = 0;
  double HorizontalScaling = 100;
  double TextRise = 0;
  TPDFPageTree* Owner;
  bool Suspended = false;
  TOrvelPDFStringList Strings;  // kept empty
  double LineWidth = 1.0;
  double MiterLimit = 10.0;
  std::string PendingFontOperator;
  std::string FillColor;
  std::string FillColor2;
  std::string StrokeColor;
  std::string LineWidthOperator;
  std::string DashOperator;
  std::string HorizontalScalingOperator;
  std::string TextRiseOperator;
  std::string SpacingOperator;
  std::string FillColor3;
  std::string StrokeColor2;
  double UnderlineThickness = 0;
  std::array<bool, EmitFlagCount> Emit{};
  int32_t Decimals = 4;  // decimals of numbers written into content

 private:
  void Changed();
  std::string Content;
};
