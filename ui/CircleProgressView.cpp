/*
 * Draws a progress ring from two shape layers on the same circular path: CircleShapeLayer strokes
 * the track itself and owns a sublayer that strokes the arc. CircleProgressView hosts that layer,
 * refits it on layout and passes new numbers on. A new number becomes a fraction, which sets the
 * arc's stroke end and the target of the animation.
 */
#include "ui/CircleProgressView.h"

#include <numbers>

#include "platform/views/Animation.h"
#include "platform/views/Painter.h"

CircleShapeLayer::CircleShapeLayer() {
  setStrokeColor(views::Color{0.86, 0.86, 0.86, 0.4});
  setLineWidth(20);
}

// Use this instead of the constructor: setupLayer creates the arc layer, which the setters and
// layoutSublayers dereference without a check.
std::shared_ptr<CircleShapeLayer> CircleShapeLayer::make() {
  auto layer = std::make_shared<CircleShapeLayer>();
  layer->setupLayer();
  return layer;
}

void CircleShapeLayer::setupLayer() {
  setPath(drawPathWithArcCenter());
  setFillColor(views::Color::clear());
  progressLayer_ = std::make_shared<views::ShapeLayer>();
  progressLayer_->setPath(drawPathWithArcCenter());
  progressLayer_->setFillColor(views::Color::clear());
  progressLayer_->setStrokeColor(views::Color::white());
  progressLayer_->setLineWidth(lineWidth());
  progressLayer_->setLineCap(views::LineCap::Round);
  progressLayer_->setLineJoin(views::LineJoin::Round);
  addSublayer(progressLayer_);
}

views::Path CircleShapeLayer::drawPathWithArcCenter() const {
  const auto f = frame();
  views::Path path;
  // The angles run from -90 to 270 degrees, one full turn, so a stroke end of 0.25 stops at three
  // o'clock. The stroke is centred on the path, so half the line width lies outside the frame's
  // height.
  path.addArc(views::Point{f.width() / 2, f.height() / 2}, f.height() / 2, -std::numbers::pi / 2,
              3 * std::numbers::pi / 2, true);
  return path;
}

void CircleShapeLayer::layoutSublayers() {
  setPath(drawPathWithArcCenter());
  // The arc layer is a child of this one, so its frame starts at zero whatever this layer's own
  // origin is.
  progressLayer_->setFrame(views::Rect(0, 0, frame().width(), frame().height()));
  progressLayer_->setPath(drawPathWithArcCenter());
}

double CircleShapeLayer::calculatePercent(std::uint64_t a, std::uint64_t b) {
  if (b == 0) return 0;
  const double p = static_cast<double>(a) / static_cast<double>(b);
  // 30 of 120 gives 0.25, while 150 of 100 is capped at 1.
  return p * 100 > 100 ? 1 : p;
}

double CircleShapeLayer::percent() {
  percent_ = calculatePercent(currentNumber_, maxNumber_);
  return percent_;
}

void CircleShapeLayer::setCurrentNumber(std::uint64_t n) {
  // Must run before the number is overwritten, as this is the animation's starting fraction.
  initialProgress_ = calculatePercent(currentNumber_, maxNumber_);
  currentNumber_ = n;
  // percent() also refreshes percent_, which startAnimation reads as its end value, so this comes
  // first. The layer already holds the final stroke end when the finished animation is removed.
  progressLayer_->setStrokeEnd(percent());
  startAnimation();
}

void CircleShapeLayer::startAnimation() {
  const double seconds = animationDuring > 0 ? animationDuring : kDefaultAnimationSeconds;
  auto animation = views::BasicAnimation::make("strokeEnd", initialProgress_, percent_, seconds);
  animation->removedOnCompletion = true;
  // The new animation replaces one still running; it starts from the fraction before this change.
  progressLayer_->removeAllAnimations();
  progressLayer_->addAnimation(animation);
}

void CircleShapeLayer::setProgressColor(const views::Color& c) {
  progressColor_ = c;
  progressLayer_->setStrokeColor(c);
}

void CircleShapeLayer::setRingLineWidth(double w) {
  setLineWidth(w);
  progressLayer_->setLineWidth(w);
}

CircleProgressView::CircleProgressView() : CircleProgressView(views::Rect()) {}

CircleProgressView::CircleProgressView(const views::Rect& frame) : Control(frame) { setupViews(); }

void CircleProgressView::setupViews() {
  setBackgroundColor(views::Color::clear());
  // Lets the outer half of the stroke show beyond the view's bounds.
  setClipsToBounds(false);
  progressLayer_ = CircleShapeLayer::make();
  progressLayer_->setFrame(bounds());
  progressLayer_->setBackgroundColor(views::Color::clear());
  progressLayer_->layoutSublayers();
  layer().addSublayer(progressLayer_);
}

void CircleProgressView::layoutSubviews() {
  Control::layoutSubviews();
  progressLayer_->setFrame(bounds());
  progressLayer_->layoutSublayers();
}

void CircleProgressView::setCurrentNumber(std::uint64_t n) {
  currentNumber_ = n;
  progressLayer_->setCurrentNumber(n);
}
