#pragma once
// A view that shows text: plain text with one font, colour and alignment, or attributed text. By default one line,
// truncated at the tail, vertically centred; not interactive (touches go to the views below unless turned on).
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Text.h"
#include "platform/views/View.h"

namespace views {

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);
  std::string className() const override { return "Label"; }

  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  // Attributed text replaces the plain text (and setText replaces it); unset attributes take the label's font,
  // colour and alignment.
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  void setAttributedText(std::optional<AttributedString> text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  // 0: as many lines as needed.
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return mode_; }
  void setLineBreakMode(LineBreakMode m);
  // Shrinks a one-line text to fit the width, down to minimumScaleFactor × the font size (in half-point steps).
  bool adjustsFontSizeToFitWidth() const { return shrink_; }
  void setAdjustsFontSizeToFitWidth(bool s);
  double minimumScaleFactor() const { return minScale_; }
  void setMinimumScaleFactor(double s);
  // The width sizeThatFits/intrinsicContentSize wrap at when no width is given (0: none).
  double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
  void setPreferredMaxLayoutWidth(double w);

  // The font used for drawing (after shrinking).
  Font effectiveFont() const;
  // The text with the label's defaults applied.
  AttributedString effectiveText() const;

  // The rectangle the text takes within `bounds` with at most `lines` lines (0: any): the measured size at the top
  // left of the bounds. Override to place the text differently (e.g. top or bottom alignment).
  virtual Rect textRectForBounds(const Rect& bounds, int lines) const;
  // Draws the text centred vertically in `rect`. Override to draw elsewhere.
  virtual void drawTextInRect(Painter& painter, const Rect& rect);
  // The laid-out text for a rectangle's size (with the label's lines), as drawn.
  std::shared_ptr<const TextLayout> layoutForSize(Size size, int lines) const;

  void drawRect(Painter& painter, const Rect& rect) override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  std::optional<std::string> accessibilityText() const override;

 private:
  TextLayout::Options options(Size container, int lines) const;
  void changed();

  std::string text_;
  std::optional<AttributedString> attributed_;
  Font font_{17};
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Natural;
  int lines_ = 1;
  LineBreakMode mode_ = LineBreakMode::TruncateTail;
  bool shrink_ = false;
  double minScale_ = 0;
  double preferredMaxWidth_ = 0;
};

}  // namespace views
