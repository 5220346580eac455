/*
 * Places text vertically in a label and maps taps back to substrings. textRectForBounds decides
 * the vertical place for both drawing and hit testing, so a change there moves the two together. A
 * tap runs from onTaped through getClickedStringIndex to boundingRectForCharacterRange, and the
 * result goes to the click handler even when nothing was hit.
 */
#include "ui/KPLabel.h"

#include <limits>

#include "platform/views/Gesture.h"
#include "platform/views/Text.h"

using views::Point;
using views::Rect;

KPLabel::KPLabel() : KPLabel(Rect{}) {}
KPLabel::KPLabel(const Rect& frame) : Label(frame) { setVerticalAlignment(1); }

void KPLabel::setVerticalAlignment(std::uint64_t alignment) {
  verticalAlignment_ = alignment;
  setNeedsDisplay();
}

std::int32_t KPLabel::lines() const {
  // Measured at the frame's current width without passing numberOfLines, so the width must be set
  // first. A height of 60 with a line height of 20 gives 3.
  const double height = views::measureText(text(), font(), frame().width()).height;
  // A hair of tolerance so that three lines measured as 2.9999… line heights still count as three.
  return static_cast<std::int32_t>(height / font().lineHeight() + 1e-6);
}

Rect KPLabel::textRectForBounds(const Rect& bounds, int lines) const {
  Rect r = Label::textRectForBounds(bounds, lines);
  // For bounds at y 0 with height 100 and text 40 high, y becomes 0 at the top, 60 at the bottom
  // and 30 in the centre.
  switch (verticalAlignment_) {
    case 0: r.origin.y = bounds.y(); break;
    case 2: r.origin.y = bounds.y() + bounds.height() - r.height(); break;
    default: r.origin.y = bounds.y() + (bounds.height() - r.height()) * 0.5; break;
  }
  return r;
}

void KPLabel::drawTextInRect(views::Painter& painter, const Rect& rect) {
  // Only the vertical place changes: the lines keep the rectangle's width, so the horizontal alignment holds.
  const Rect text = textRectForBounds(rect, numberOfLines());
  Label::drawTextInRect(painter, {rect.x(), text.y(), rect.width(), text.height()});
}

Rect KPLabel::boundingRectForCharacterRange(views::TextRange range) const {
  const Rect b = bounds();
  const Rect r = layoutForSize(b.size, numberOfLines())->boundingRectForRange(range);
  // Returned before the shift, which would turn the null rectangle into one that no longer
  // compares as null.
  if (r == Rect{}) return r;
  // The text is laid out from the top-left corner; move it to where drawTextInRect puts it.
  const Rect text = textRectForBounds(b, numberOfLines());
  return r.offsetBy(b.x(), text.y());
}

void KPLabel::addClickableStrings(const std::optional<std::vector<std::string>>& strings, SubStringClick onClick) {
  if (strings && !strings->empty()) clickableStrings_ = *strings;
  auto tap = std::make_shared<views::TapGestureRecognizer>(
      [this](views::GestureRecognizer& g) { onTaped(g); });
  addGestureRecognizer(tap);
  setUserInteractionEnabled(true);
  onSubStringClick_ = std::move(onClick);
}

void KPLabel::onTaped(views::GestureRecognizer& recognizer) {
  if (recognizer.state() != views::kGestureRecognized) return;
  const auto clicked = getClickedStringIndex(recognizer.locationInView(this));
  if (onSubStringClick_) onSubStringClick_(*this, clicked);
}

std::optional<std::string> KPLabel::getClickedStringIndex(Point p) const {
  // Searches the text as shown, so a string that does not occur in it cannot be hit.
  const views::AttributedString shown = effectiveText();
  for (const auto& s : clickableStrings_) {
    const views::TextRange range = shown.find(s);
    if (range.location == views::kNotFound || range.length == 0) continue;
    const Rect r = boundingRectForCharacterRange(range);
    // The edges do not count as hits: for a rectangle from x 10 to 50, a tap at 10 misses and one
    // at 11 can hit. Where rectangles overlap, the earlier string in the list wins.
    if (p.x > r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y < r.maxY()) return s;
  }
  return std::nullopt;
}

void KPLabel::addLongPressHandler(LongPress handler) {
  auto press = std::make_shared<views::LongPressGestureRecognizer>(
      [this](views::GestureRecognizer& g) { onLongPress(g); });
  addGestureRecognizer(press);
  setUserInteractionEnabled(true);
  onLongPress_ = std::move(handler);
}

void KPLabel::onLongPress(views::GestureRecognizer& recognizer) {
  // Acting only on Began gives one call per press, not one for each move and the lift.
  if (recognizer.state() == views::GestureState::Began && onLongPress_) onLongPress_(*this);
}
