/*
 * Shows a text bubble whose arrow points at a target view. presentPointingAt measures the text and
 * sets the frame, bubble_, tip_ and direction_ together; shape() builds the outline from them for
 * both drawing and hit testing. Setters store a value and at most ask for a redraw, so a new size
 * or position is worked out at the next presentPointingAt. Presenting and dismissing both advance
 * generation_, which lets a finished fade tell whether it is still current.
 */
#include "platform/views/TipBubble.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/Painter.h"

namespace views {

TipBubble::TipBubble(std::string message) : message_(std::move(message)) {
  setOpaque(false);
  setBackgroundColor(Color::clear());
  // The recogniser holds the bubble weakly, through the view it is attached to.
  addGestureRecognizer(std::make_shared<TapGestureRecognizer>([](GestureRecognizer& g) {
    // Other recogniser states also arrive here and are ignored.
    if (g.state() != kGestureRecognized) return;
    if (auto* self = dynamic_cast<TipBubble*>(g.view())) self->userTapped();
  }));
}

void TipBubble::setMessage(const std::string& m) {
  message_ = m;
  setNeedsDisplay();
}
void TipBubble::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void TipBubble::setBubbleColor(const Color& c) {
  bubbleColor_ = c;
  setNeedsDisplay();
}
void TipBubble::setTextColor(const Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}
void TipBubble::setTextFont(const Font& f) {
  font_ = f;
  setNeedsDisplay();
}

void TipBubble::presentPointingAt(const std::shared_ptr<View>& target, const std::shared_ptr<View>& container,
                                  bool animated) {
  if (!target || !container || !target->isDescendantOf(container.get())) return;
  // Makes the completion of a fade-out still running from an earlier dismiss do nothing.
  ++generation_;
  target_ = target;
  const Rect area = container->bounds();
  const Rect t = target->convertRect(target->bounds(), container.get());

  // Size: the text wraps at the widest bubble the container allows.
  double widest = area.width() - 2 * kEdgeGap;
  // A container 320 wide allows a bubble of 300, and with side padding 10 the text wraps at 280.
  if (maxWidth_ > 0) widest = std::min(widest, maxWidth_);
  const double textWidth = std::max(widest - 2 * sidePadding_, 1.0);
  const Size text = measureText(message_, font_, textWidth);
  // Text measuring 100.4 by 16.2 gives w = 101 + 20 = 121 and h = 17 + 16 = 33.
  const double w = std::min(std::ceil(text.width) + 2 * sidePadding_, std::max(widest, 0.0));
  const double h = std::ceil(text.height) + 2 * topBottomPadding_;

  // Direction: above the target when the bubble and its arrow fit there, else below.
  Direction d = preferred_;
  // A bubble 33 high needs 41 points above the target. An explicit preference is followed without
  // checking the room.
  if (d == Direction::Any) d = (t.minY() - area.minY() >= h + kArrowHeight) ? Direction::Down : Direction::Up;
  direction_ = d;
  const Point tipInContainer{t.midX(), d == Direction::Down ? t.minY() : t.maxY()};

  // Across: centred on the target, then pushed inside the container's side gaps.
  double x = tipInContainer.x - w / 2;
  x = std::min(x, area.maxX() - kEdgeGap - w);
  // Applied after the right side, so the left gap wins if both cannot be kept.
  x = std::max(x, area.minX() + kEdgeGap);
  const double y = d == Direction::Down ? tipInContainer.y - kArrowHeight - h : tipInContainer.y;

  setFrame(Rect(x, y, w, h + kArrowHeight));
  // The frame is kArrowHeight taller than the bubble; that strip lies below it for Down and above
  // it for Up.
  bubble_ = Rect(0, d == Direction::Down ? 0 : kArrowHeight, w, h);
  // The arrow stays on the straight part of the bubble's edge.
  const double lo = std::min(cornerRadius_ + kArrowHalfWidth, w / 2);
  // With w = 121 in a 320-point container and a target centred at 300, x is 189 and the tip would
  // be at 111; the limits 14 and 107 move it to 107. Capping lo at w / 2 keeps the limits in order
  // for narrow bubbles.
  const double tipX = std::clamp(tipInContainer.x - x, lo, std::max(lo, w - lo));
  tip_ = Point{tipX, d == Direction::Down ? h + kArrowHeight : 0};
  setNeedsDisplay();

  // Read before presented_ is set, so a bubble moved within the same container does not fade in
  // again.
  const bool wasPresented = presented_ && superview() == container;
  presented_ = true;
  container->addSubview(shared_from_this());
  if (animated && !wasPresented) {
    View::performWithoutAnimation([this] { setAlpha(0); });
    View::animate(kFadeDuration, [this] { setAlpha(1); });
  } else {
    View::performWithoutAnimation([this] { setAlpha(1); });
  }
}

void TipBubble::dismiss(bool animated) {
  if (!presented_) return;
  // Cleared before the fade ends, so a second dismiss or a tap during the fade does nothing.
  presented_ = false;
  const std::uint64_t generation = ++generation_;
  if (!animated) {
    removeFromSuperview();
    return;
  }
  // The fade's completion keeps the bubble until it has left the container.
  auto self = foundation::shared_this(this);
  View::animate(kFadeDuration, [this] { setAlpha(0); },
                [self, generation](bool) {
                  // If the bubble was presented again during the fade, the generations differ and
                  // it stays in the container.
                  if (self->generation_ == generation && !self->presented_) self->removeFromSuperview();
                });
}

void TipBubble::userTapped() {
  if (!dismissOnTap_ || !presented_) return;
  // Keeps the bubble alive through the handler, which runs after dismiss and so finds
  // isPresented() false.
  auto self = foundation::shared_this(this);
  dismiss(true);
  if (onDismissedByUser) onDismissedByUser(*self);
}

Path TipBubble::shape() const {
  // The radius is limited to half the shorter side: a bubble 10 high gets at most 5.
  Path p = Path::roundedRect(bubble_, std::min({cornerRadius_, bubble_.width() / 2, bubble_.height() / 2}));
  const double baseY = direction_ == Direction::Down ? bubble_.maxY() : bubble_.minY();
  // Overlaps the bubble's edge by half a point so no seam shows between the two shapes.
  const double overlap = direction_ == Direction::Down ? -0.5 : 0.5;
  p.addPolygon({{tip_.x - kArrowHalfWidth, baseY + overlap}, tip_, {tip_.x + kArrowHalfWidth, baseY + overlap}});
  return p;
}

void TipBubble::drawRect(Painter& painter, const Rect&) {
  // Empty until the first presentation, when there is nothing to draw.
  if (bubble_.isEmpty()) return;
  painter.setFillColor(bubbleColor_);
  painter.fillPath(shape());
  const Rect text(bubble_.x() + sidePadding_, bubble_.y() + topBottomPadding_, bubble_.width() - 2 * sidePadding_,
                  bubble_.height() - 2 * topBottomPadding_);
  painter.drawText(message_, text, font_, textColor_, alignment_, 0, LineBreakMode::WordWrap);
}

// Tests the outline, so the empty corners beside the arrow do not count as inside.
bool TipBubble::pointInside(Point p) const { return !bubble_.isEmpty() && shape().contains(p); }

}  // namespace views
