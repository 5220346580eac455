/*
 * Draws a tip bubble from three pieces: a rounded layer, a label above it and an arrow view. The
 * setters store their value and ask for a new layout, and `layoutSubviews` then derives the frames
 * of all three pieces from `messageInsets` and `arcFrame`. `sizeThatFits` uses the same insets, so
 * measuring and layout agree. The arrow and the separate polygon view both paint through
 * `fillPolygon`.
 */
#include "ui/KLTPopoverView.h"

#include <algorithm>
#include <cmath>

#include "platform/views/Gesture.h"
#include "platform/views/Painter.h"

using namespace views;

namespace {

const Color kPopoverColor = Color::rgb(125, 107, 188);

void fillPolygon(Painter& painter, const std::vector<Point>& points, const Color& color) {
  Path path;
  path.addPolygon(points, true);
  painter.setFillColor(color);
  painter.fillPath(path);
}

}  // namespace

// --- the arrow ---

KLTPopoverViewArc::KLTPopoverViewArc() {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

void KLTPopoverViewArc::setDirection(unsigned d) {
  direction_ = d;
  setNeedsDisplay();
}

void KLTPopoverViewArc::setFillColor(const Color& c) {
  fillColor_ = c;
  setNeedsDisplay();
}

// The base lies on the edge that touches the bubble and the tip on the opposite one. A view of 12
// by 6 pointing up gives (0,6), (6,0), (12,6), as y grows downwards.
std::vector<Point> KLTPopoverViewArc::trianglePoints() const {
  const double w = bounds().width(), h = bounds().height();
  switch (direction_) {
    case KLTPopoverDirectionBottom: return {{0, 0}, {w, 0}, {w / 2, h}};
    case KLTPopoverDirectionLeft: return {{w, 0}, {0, h / 2}, {w, h}};
    case KLTPopoverDirectionRight: return {{0, 0}, {w, h / 2}, {0, h}};
    default: return {{0, h}, {w / 2, 0}, {w, h}};
  }
}

void KLTPopoverViewArc::drawRect(Painter& painter, const Rect&) { fillPolygon(painter, trianglePoints(), fillColor_); }

// --- the popover ---

KLTPopoverView::KLTPopoverView(const Rect& frame, unsigned direction) : View(frame), direction_(direction) {
  bubble_ = std::make_shared<Layer>();
  bubble_->setCornerRadius(4);
  bubble_->setBackgroundColor(kPopoverColor);
  // Index 0 puts the bubble beneath the label and the arrow, which are added later.
  layer().insertSublayer(bubble_, 0);

  msgLabel_ = std::make_shared<Label>();
  msgLabel_->setTextAlignment(TextAlignment::Center);
  msgLabel_->setLineBreakMode(LineBreakMode::WordWrap);
  msgLabel_->setNumberOfLines(0);
  msgLabel_->setTextColor(Color::white());
  msgLabel_->setFont(Font::bold(14));
  addSubview(msgLabel_);

  arc_ = std::make_shared<KLTPopoverViewArc>();
  arc_->setFillColor(kPopoverColor);
  arc_->setDirection(direction_);
  addSubview(arc_);

  addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) {
    // The handler may take this view away (a hint that closes itself): the view and a copy of the handler stay
    // alive until it returns.
    auto keep = shared_from_this();
    if (auto handler = tapHandler) handler();
  }));
  setNeedsLayout();
}

// The bubble is a layer and the arrow paints itself, so both need the new colour to look like one
// shape.
void KLTPopoverView::setPopBgColor(const Color& c) {
  bubble_->setBackgroundColor(c);
  arc_->setFillColor(c);
  setNeedsLayout();
}

// The direction is held twice: here it decides the insets and the arrow's frame, in the arrow it
// decides the triangle. Both must change together.
void KLTPopoverView::setDirection(unsigned d) {
  direction_ = d;
  arc_->setDirection(d);
  setNeedsLayout();
}

void KLTPopoverView::setPopMessage(const std::string& message) {
  popMessage_ = message;
  msgLabel_->setText(message);
  setNeedsLayout();
}

void KLTPopoverView::setTextEdgeInsets(const EdgeInsets& insets) {
  textEdgeInsets_ = insets;
  setNeedsLayout();
}

void KLTPopoverView::setArcPaddingMirrorDirection(bool m) {
  mirror_ = m;
  setNeedsLayout();
}

void KLTPopoverView::setArcPaddingInDirection(double p) {
  arcPadding_ = p;
  setNeedsLayout();
}

// With the default insets of 16 and the arrow on top, the result is 22 at the top and 16 on the
// other sides. An unknown direction reserves no strip.
EdgeInsets KLTPopoverView::messageInsets() const {
  EdgeInsets i = textEdgeInsets_;
  switch (direction_) {
    case KLTPopoverDirectionTop: i.top += kArcStrip; break;
    case KLTPopoverDirectionBottom: i.bottom += kArcStrip; break;
    case KLTPopoverDirectionLeft: i.left += kArcStrip; break;
    case KLTPopoverDirectionRight: i.right += kArcStrip; break;
    default: break;
  }
  return i;
}

// The arrow is 12 along the edge and 6 deep, and the padding is measured to its centre. The
// default of 20 gives `along` 14, so the arrow covers 14 to 26. Mirrored in a width of 200 it
// starts at 174, with its centre at 180, which is 20 from the right end.
Rect KLTPopoverView::arcFrame() const {
  const double w = bounds().width(), h = bounds().height();
  const double along = arcPadding_ - kArcStrip;  // from the chosen end to the arrow's near side
  switch (direction_) {
    case KLTPopoverDirectionTop:
    case KLTPopoverDirectionBottom: {
      const double x = mirror_ ? w - along - 2 * kArcStrip : along;
      return {x, direction_ == KLTPopoverDirectionTop ? 0 : h - kArcStrip, 2 * kArcStrip, kArcStrip};
    }
    case KLTPopoverDirectionLeft:
    case KLTPopoverDirectionRight: {
      const double y = mirror_ ? h - along - 2 * kArcStrip : along;
      return {direction_ == KLTPopoverDirectionLeft ? 0 : w - kArcStrip, y, kArcStrip, 2 * kArcStrip};
    }
    // An unknown direction leaves the arrow where it was.
    default: return arc_->frame();
  }
}

void KLTPopoverView::layoutSubviews() {
  View::layoutSubviews();
  // `popMessage_` is the source of the text, as it is for measuring, so text set directly on the
  // label is overwritten at the next layout.
  msgLabel_->setText(popMessage_);
  const EdgeInsets i = messageInsets();
  const Size size = bounds().size;
  // The minimum height wins over the view's bounds: when the insets leave less than 16, the
  // message and the bubble extend past the bottom.
  const Rect message(i.left, i.top, std::max(0.0, size.width - i.left - i.right),
                     std::max(kMinimumMessageHeight, size.height - i.top - i.bottom));
  msgLabel_->setFrame(message);
  arc_->setFrame(arcFrame());
  const EdgeInsets& t = textEdgeInsets_;
  // The bubble grows from the message by the text insets alone, which leaves the strip free for
  // the arrow. A view of 200 by 80 with the arrow on top and default insets has its message at
  // (16, 22, 168, 42) and its bubble at (0, 6, 200, 74).
  bubble_->setFrame(Rect(message.x() - t.left, message.y() - t.top, message.width() + t.left + t.right,
                         message.height() + t.top + t.bottom));
}

Size KLTPopoverView::sizeThatFits(Size size) const {
  const EdgeInsets i = messageInsets();
  const Size text = measureText(popMessage_, msgLabel_->font(), std::max(0.0, size.width - i.left - i.right));
  // Rounding up keeps the label from being narrower than its measured text. With default insets
  // and the arrow on top, text of 99.3 by 16.7 gives 132 by 55.
  return {std::ceil(text.width) + i.left + i.right,
          std::max(kMinimumMessageHeight, std::ceil(text.height)) + i.top + i.bottom};
}

// Unlimited width means the message is measured without wrapping to a width.
Size KLTPopoverView::intrinsicContentSize() const {
  return sizeThatFits({std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()});
}

// --- the polygon ---

PolygonView::PolygonView() {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

void PolygonView::setPolygonWithPoints(std::vector<Point> points) {
  // The previous fill colour is reused if there is one, so a caller can change the shape alone.
  setPolygonWithPoints(std::move(points), fillColor_.value_or(kPopoverColor));
}

void PolygonView::setPolygonWithPoints(std::vector<Point> points, const Color& fillColor) {
  points_ = std::move(points);
  fillColor_ = fillColor;
  setNeedsDisplay();
}

void PolygonView::clearPolygon() {
  points_.clear();
  // Dropping the colour as well makes the next call without a colour start from the default again.
  fillColor_.reset();
  setNeedsDisplay();
}

void PolygonView::drawRect(Painter& painter, const Rect&) {
  // Fewer than three points enclose no area, and without a colour there is nothing to fill with,
  // so either case paints nothing.
  if (points_.size() > 2 && fillColor_) fillPolygon(painter, points_, *fillColor_);
}
