/*
 * Holds a text and its style, and turns them into a fresh TextLayout whenever the label is
 * measured or drawn; no layout is kept between calls. Setters store a value and mark the view for
 * redrawing, and also for layout where the text's size may depend on it. Drawing goes from
 * drawRect through drawTextInRect to layoutForSize, using the font shrunk to the current bounds,
 * while sizeThatFits measures with the unshrunk font.
 */
#include "platform/views/Label.h"

#include <cmath>

#include "platform/views/Painter.h"

namespace views {

Label::Label() : Label(Rect{}) {}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void Label::changed() {
  setNeedsDisplay();
  setNeedsLayout();
}

void Label::setText(const std::string& text) {
  // Equal characters are no reason to return while attributed text is set: its attributes still
  // have to be dropped.
  if (text == text_ && !attributed_) return;
  text_ = text;
  attributed_.reset();
  changed();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
  attributed_ = std::move(text);
  // The plain characters are mirrored here because drawRect, sizeThatFits and accessibilityText
  // look only at text_. Passing nullopt empties the label; an earlier plain text does not come
  // back.
  text_ = attributed_ ? attributed_->text() : std::string();
  changed();
}

void Label::setFont(const Font& font) {
  if (font == font_) return;
  font_ = font;
  changed();
}
void Label::setTextColor(const Color& color) {
  if (color == textColor_) return;
  textColor_ = color;
  setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  lines_ = std::max(n, 0);
  changed();
}
void Label::setLineBreakMode(LineBreakMode m) {
  mode_ = m;
  changed();
}
void Label::setAdjustsFontSizeToFitWidth(bool s) {
  shrink_ = s;
  changed();
}
void Label::setMinimumScaleFactor(double s) {
  minScale_ = std::clamp(s, 0.0, 1.0);
  changed();
}
void Label::setPreferredMaxLayoutWidth(double w) {
  preferredMaxWidth_ = w;
  changed();
}

Font Label::effectiveFont() const {
  if (!shrink_ || lines_ != 1 || attributed_ || text_.empty()) return font_;
  const double width = bounds().width();
  if (width <= 0) return font_;
  const double natural = measureText(text_, font_).width;
  if (natural <= width) return font_;
  // Start near the proportional size and step down by half points until the text fits or the minimum is reached.
  const double minSize = font_.pointSize() * (minScale_ > 0 ? minScale_ : 1.0);
  // With a 17-point font, a width of 100 and a natural width of 130, this gives floor(26.15) / 2 =
  // 13 points. A minimum scale of 0 makes minSize the full font size, so nothing shrinks.
  double size = std::floor(font_.pointSize() * width / natural * 2) / 2;
  size = std::max(size, minSize);
  while (size > minSize && measureText(text_, font_.withSize(size)).width > width) size = std::max(minSize, size - 0.5);
  return font_.withSize(size);
}

AttributedString Label::effectiveText() const {
  if (attributed_) return *attributed_;
  return AttributedString(text_);
}

TextLayout::Options Label::options(Size container, int lines) const {
  TextLayout::Options o;
  o.container = container;
  o.maxLines = lines;
  o.font = effectiveFont();
  o.color = textColor_;
  o.alignment = alignment_;
  o.lineBreakMode = mode_;
  return o;
}

std::shared_ptr<const TextLayout> Label::layoutForSize(Size size, int lines) const {
  return TextLayout::make(effectiveText(), options(size, lines));
}

Rect Label::textRectForBounds(const Rect& b, int lines) const {
  const Size used = layoutForSize(b.size, lines)->usedSize();
  return {b.x(), b.y(), std::min(used.width, b.width()), std::min(used.height, b.height())};
}

void Label::drawTextInRect(Painter& painter, const Rect& rect) {
  auto layout = layoutForSize({rect.width(), std::max(rect.height(), 0.0)}, lines_);
  // Only the vertical place is set here: a text 20 high in a rect 40 high starts 10 down.
  // Horizontal alignment is left to the layout, which got the rect's width.
  const double y = rect.y() + (rect.height() - layout->usedSize().height) / 2;
  layout->draw(painter, {rect.x(), y});
}

void Label::drawRect(Painter& painter, const Rect&) {
  if (text_.empty()) return;
  drawTextInRect(painter, bounds());
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return {0, 0};
  const double w = size.width > 0 ? size.width
                   : preferredMaxWidth_ > 0 ? preferredMaxWidth_
                                            : std::numeric_limits<double>::infinity();
  TextLayout::Options o = options({w, std::numeric_limits<double>::infinity()}, lines_);
  // options() picks a font fitted to the current bounds; the wanted size must not depend on them,
  // or a label once narrow would keep asking for its shrunken size.
  o.font = font_;
  const Size used = TextLayout::make(effectiveText(), o)->usedSize();
  // Rounds up to whole points, but ignores floating-point noise: 20.2 becomes 21, while
  // 20.0000000001 stays 20.
  return {std::ceil(used.width - 1e-9), std::ceil(used.height - 1e-9)};
}

Size Label::intrinsicContentSize() const { return sizeThatFits({0, 0}); }

std::optional<std::string> Label::accessibilityText() const { return text_; }

}  // namespace views
