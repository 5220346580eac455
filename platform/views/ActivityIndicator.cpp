/*
 * Shows progress as a ring of spokes that never move: a main-queue timer advances step_ and
 * requests a redraw, and drawRect turns step_ into a brightness for each spoke. Starting and
 * stopping switch the timer and the view's visibility together.
 */
#include "platform/views/ActivityIndicator.h"

#include <chrono>
#include <cmath>
#include <numbers>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Painter.h"

namespace views {

namespace {
constexpr int kSpokes = 12;
double sideFor(ActivityIndicatorStyle s) { return s == ActivityIndicatorStyle::WhiteLarge ? 37 : 20; }
Color colorFor(ActivityIndicatorStyle s) { return s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white(); }
}  // namespace

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style)
    : View(Rect(0, 0, sideFor(style), sideFor(style))), style_(style), color_(colorFor(style)) {
  setUserInteractionEnabled(false);
  setHidden(true);
}

ActivityIndicator::~ActivityIndicator() {
  if (timer_) timer_->cancel();
}

// Overwrites any colour given to setColor, so a custom colour must be set after the style.
void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  color_ = colorFor(s);
  const Point c = center();
  setBounds({0, 0, sideFor(s), sideFor(s)});
  setCenter(c);
  setNeedsDisplay();
}

void ActivityIndicator::setColor(const Color& c) {
  color_ = c;
  setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // While animating, the new value is only stored; stopAnimating applies it.
  if (!animating_) setHidden(h);
}

void ActivityIndicator::startAnimating() {
  // A second timer would replace timer_ while the first, never cancelled, was lost.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  // Weak, so that the tick does not keep the view alive.
  auto weak = foundation::weak_this(this);
  timer_ = dispatch::Timer::start(dispatch::mainQueue(), std::chrono::microseconds(1'000'000 / kSpokes), [weak] {
    if (auto v = weak.lock()) {
      v->step_ = (v->step_ + 1) % kSpokes;
      v->setNeedsDisplay();
    }
  });
  setNeedsDisplay();
}

void ActivityIndicator::stopAnimating() {
  if (!animating_) return;
  // step_ keeps its value, so a restart continues from the same spoke.
  animating_ = false;
  if (timer_) timer_->cancel();
  timer_.reset();
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

Size ActivityIndicator::sizeThatFits(Size) const { return {sideFor(style_), sideFor(style_)}; }

void ActivityIndicator::drawRect(Painter& p, const Rect&) {
  const Rect b = bounds();
  const double r = std::min(b.width(), b.height()) / 2;
  const Point c = b.center();
  const double width = std::max(1.5, r * 0.18);
  p.setLineWidth(width);
  p.setLineCap(LineCap::Round);
  for (int i = 0; i < kSpokes; ++i) {
    // The current step is the brightest; the ones behind it fade.
    const int age = (step_ - i + kSpokes) % kSpokes;
    // With step_ 2, spoke 2 has age 0 and factor 1, spoke 1 has 0.9375, and spoke 3, at age 11,
    // 0.3125.
    const double a = animating_ ? 1.0 - age * (0.75 / kSpokes) : 0.25 + 0.75 * (i == 0);
    const double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
    const Point dir{std::cos(angle), std::sin(angle)};
    p.setStrokeColor(color_.withAlpha(color_.alpha() * a));
    // Ending half a width short leaves room for the round cap within radius r.
    p.drawLine(c + dir * (r * 0.5), c + dir * (r - width / 2));
  }
}

}  // namespace views
