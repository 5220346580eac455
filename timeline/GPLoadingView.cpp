/*
 * Animates a loading arc in two phases and, separately, draws a bar that fills from the bottom.
 * startAnimation runs a timer that raises anglePer_ from 0 to 1; at 1 the timer ends and a
 * repeating layer rotation takes over. stopAnimation ends whichever phase is running and starts a
 * fade, whose completion puts angle, layer and alpha back to rest. isAnimating_ stays true through
 * both phases, while timer_ is set only in the first.
 */
#include "timeline/GPLoadingView.h"

#include <chrono>
#include <cmath>
#include <numbers>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Animation.h"
#include "platform/views/Painter.h"

using views::Point;

GPLoadingView::GPLoadingView(const views::Rect& frame) : View(frame) { setBackgroundColor(views::Color::clear()); }

GPLoadingView::~GPLoadingView() {
  if (timer_) timer_->cancel();
}

// Takes the value as given: the tick caps it at 1, and drawRect turns a negative value or NaN into
// 0.
void GPLoadingView::setAnglePer(double anglePer) {
  anglePer_ = anglePer;
  setNeedsDisplay();
}

void GPLoadingView::startAnimation() {
  // A restart can come during the timer or the rotation, so both are ended before a new run begins
  // at 0.
  if (isAnimating_) {
    stopAnimation();
    layer().removeAllAnimations();
  }
  isAnimating_ = true;
  setAnglePer(0);
  // 0.02 s as the single-precision value the tick is given.
  const auto interval = std::chrono::duration_cast<dispatch::Duration>(
      std::chrono::duration<double>(static_cast<double>(0.02f)));
  // The tick holds the view weakly, so a running timer does not keep it alive; the destructor
  // cancels the timer.
  auto weak = foundation::weak_this(this);
  timer_ = dispatch::Timer::start(dispatch::mainQueue(), interval, [weak] {
    if (auto self = weak.lock()) self->drawPathAnimation();
  });
}

// Each tick adds about 0.03: 33 ticks reach 0.99 and the 34th gives 1.02, which is cut to 1. At
// 0.02 s a tick this phase takes about 0.68 s.
void GPLoadingView::drawPathAnimation() {
  setAnglePer(anglePer_ + static_cast<double>(0.03f));
  if (anglePer_ >= 1) {
    setAnglePer(1);
    if (timer_) timer_->cancel();
    timer_.reset();
    startRotateAnimation();
  }
}

void GPLoadingView::startRotateAnimation() {
  auto spin = views::BasicAnimation::make("transform.rotation.z", 0.0, 2 * std::numbers::pi, 1.0);
  // The count is so high that in practice the rotation runs until removeAllAnimations takes it off
  // the layer.
  spin->repeatCount = static_cast<double>(2147483648.0f);
  layer().addAnimation(spin, kRotationKey);
}

void GPLoadingView::stopAnimation() {
  // An arc at rest (never started, or its stop already over) has nothing to fade: the fade would end where it is.
  // Every message card stops its arc as it comes into view, and a fade for each would keep dozens of layers
  // animating through a scroll.
  if (!isAnimating_ && !timer_ && !layer().hasAnimations() && alpha() == 1 && anglePer_ == 0) return;
  isAnimating_ = false;
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  stopRotateAnimation();
}

// The completion resets the view whether or not the fade finished. Alpha must return to 1 or the
// next start would be invisible, and angle 0 with no layer animations is what stopAnimation tests
// for an arc at rest.
void GPLoadingView::stopRotateAnimation() {
  auto weak = foundation::weak_this(this);
  View::animate(
      static_cast<double>(0.3f),
      [weak] {
        if (auto self = weak.lock()) self->setAlpha(0);
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->setAnglePer(0);
        self->layer().removeAllAnimations();
        self->setAlpha(1);
      });
}

Point GPLoadingView::pointForTrapezoidWithAngle(float angle, float radius, Point center) {
  return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

// Builds the arc from four-cornered pieces, each starting at the edge where the last one ended.
// Piece i takes its colour at i / subdivisions and its far edge at (i + 1) / subdivisions. The 240
// pieces of drawRect split a sweep of 303.75 degrees into about 1.27 degrees each.
void GPLoadingView::drawGradientInContext(views::Painter& painter, float startAngle, float endAngle,
                                          const std::function<float(float)>& intRadius,
                                          const std::function<float(float)>& outRadius,
                                          const std::function<views::Color(float)>& gradient, int subdivisions,
                                          Point center, float scale) {
  Point prevInner = pointForTrapezoidWithAngle(startAngle, intRadius(0), center);
  Point prevOuter = pointForTrapezoidWithAngle(startAngle, outRadius(0), center);
  const Point firstInner = prevInner, firstOuter = prevOuter;
  std::vector<Point> inner{prevInner}, outer{prevOuter};
  painter.save();
  painter.setLineWidth(1);
  const float span = endAngle - startAngle;
  for (int i = 0; i < subdivisions; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(subdivisions);
    const float step = 1.0f / static_cast<float>(subdivisions);
    const float angle = startAngle + span * f + span / static_cast<float>(subdivisions);
    const Point nextInner = pointForTrapezoidWithAngle(angle, intRadius(f + step), center);
    const Point nextOuter = pointForTrapezoidWithAngle(angle, outRadius(f + step), center);
    Point corners[4] = {prevInner, nextInner, nextOuter, prevOuter};
    const Point mid{(corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4,
                    (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4};
    views::Path segment;
    for (int k = 0; k < 4; ++k) {
      const Point p{mid.x + (corners[k].x - mid.x) * scale, mid.y + (corners[k].y - mid.y) * scale};
      if (k == 0) segment.moveTo(p);
      else segment.lineTo(p);
    }
    segment.close();
    painter.setFillColor(gradient(f));
    painter.setStrokeColor(gradient(f));
    painter.fillPath(segment);
    // drawRect passes equal inner and outer radii, so a piece has practically no area and this
    // stroke is what gives the arc its thickness.
    painter.strokePath(segment);
    inner.push_back(nextInner);
    outer.push_back(nextOuter);
    prevInner = nextInner;
    prevOuter = nextOuter;
  }
  painter.setLineWidth(0);
  painter.setLineJoin(views::LineJoin::Round);
  painter.setStrokeColor(views::Color::black());
  painter.strokePolyline(outer);
  painter.strokePolyline(inner);
  painter.drawLine(prevInner, prevOuter);
  painter.drawLine(firstInner, firstOuter);
  painter.restore();
}

void GPLoadingView::drawRect(views::Painter& painter, const views::Rect&) {
  if (!(anglePer_ > 0)) anglePer_ = 0;
  painter.setFillColor(views::Color::clear());
  painter.fillRect(bounds());
  const double d = std::min(bounds().width(), bounds().height());
  const float r = static_cast<float>(d / 2);
  const float radius = r - static_cast<float>(lineWidth_);
  const Point center{bounds().x() + d / 2, bounds().y() + d / 2};
  const views::Color colour = lineColor_;
  drawGradientInContext(
      painter, static_cast<float>(std::numbers::pi / 16), static_cast<float>(7 * std::numbers::pi / 4),
      [radius](float) { return radius; }, [radius](float) { return radius; }, [colour](float) { return colour; },
      240, center, 1);
}

// Top edge of the fill: a height of 49.5 rounds up to 50, and percent_ 0.3 gives 35, so the lower
// 15 are filled.
double KLTProcessView::y() const {
  const float h = std::ceil(static_cast<float>(bounds().height()));
  return h - h * percent_;
}

void KLTProcessView::drawRect(views::Painter& painter, const views::Rect&) {
  const double top = y();
  const double w = std::ceil(bounds().width()), h = std::ceil(bounds().height());
  painter.setLineWidth(1);
  // An unset colour is stored as clear, so the dereference below has a value.
  if (!processColor_) processColor_ = views::Color::clear();
  views::Path fill;
  fill.moveTo({0, top});
  fill.lineTo({w, top});
  fill.lineTo({w, h});
  fill.lineTo({0, h});
  fill.close();
  painter.setFillColor(*processColor_);
  painter.fillPath(fill);
}
