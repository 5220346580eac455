/*
 * Draws a centred row of dots for a page count and turns the end of a touch into a step of one
 * page. Drawing and touch handling both use dotCenter, so a tap is judged against the current dot
 * as drawn. The index is kept in range by the setters and the tap handler.
 */
#include "platform/views/PageControl.h"

#include <algorithm>

#include "platform/views/Gesture.h"
#include "platform/views/Painter.h"

namespace views {

namespace {
constexpr double kDot = 7, kGap = 9, kHeight = 37;
}

PageControl::PageControl() = default;
PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(0, n);
  // With no pages the upper bound becomes 0 rather than -1, so clamp gets a valid range.
  current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
  updateHidden();
  setNeedsDisplay();
}

void PageControl::setCurrentPage(int p) {
  p = std::clamp(p, 0, std::max(0, pages_ - 1));
  if (p == current_) return;
  current_ = p;
  setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
  hidesForSingle_ = h;
  updateHidden();
}

void PageControl::updateHidden() {
  if (hidesForSingle_) setHidden(pages_ <= 1);
}

void PageControl::setPageIndicatorTintColor(const Color& c) {
  tint_ = c;
  setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(const Color& c) {
  currentTint_ = c;
  setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int n) {
  n = std::max(0, n);
  return {n > 0 ? n * kDot + (n - 1) * kGap : 0, kHeight};
}

Point PageControl::dotCenter(int page) const {
  const double w = sizeForNumberOfPages(pages_).width;
  const Rect b = bounds();
  // Three pages are 39 wide, so in bounds 100 wide the centres lie at 34, 50 and 66.
  return {b.midX() - w / 2 + page * (kDot + kGap) + kDot / 2, b.midY()};
}

void PageControl::drawRect(Painter& p, const Rect&) {
  for (int i = 0; i < pages_; ++i) {
    const Point c = dotCenter(i);
    p.setFillColor(i == current_ ? currentTint_ : tint_);
    p.fillEllipse({c.x - kDot / 2, c.y - kDot / 2, kDot, kDot});
  }
}

void PageControl::endTracking(const Touch& touch) {
  const Point pt = touch.locationInView(this);
  if (pages_ <= 0 || !bounds().contains(pt)) return;
  const int next = pt.x > dotCenter(current_).x ? current_ + 1 : current_ - 1;
  // A tap beyond either end changes nothing and sends no action.
  if (next < 0 || next >= pages_) return;
  current_ = next;
  setNeedsDisplay();
  sendActions(ControlEvent::ValueChanged);
}

}  // namespace views
