/*
 * A button that swaps to a busy state on tap by circling a trail of dots round its edge. Touch
 * down dims the title; touch up restores it, starts the dots and disables interaction. The dot
 * array doubles as the busy flag: it is filled by startActivity and emptied by stopActivity, which
 * also enables touches again. The motion comes from ArcPathAnimation, one instance for each dot.
 */
#include "ui/GPLoadingButton.h"

#include <cmath>
#include <numbers>

#include "platform/views/Animation.h"
#include "platform/views/Label.h"

using views::Point;
using views::Rect;

namespace {
// Moves a layer's position along an arc, angles growing from `start` to `end` (radians), at an even pace.
class ArcPathAnimation : public views::PropertyAnimation {
 public:
  Point center;
  double radius = 0, start = 0, end = 0;

  ArcPathAnimation() { keyPath = "position"; }
  std::shared_ptr<views::Animation> clone() const override { return std::make_shared<ArcPathAnimation>(*this); }
  Point pointAt(double f) const {
    const double angle = start + (end - start) * f;
    // With y growing downwards, 270 degrees is the top of the circle and growing angles run
    // clockwise.
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
  }

 protected:
  // Sets an absolute position from the fraction alone, so the layer's own position does not matter
  // while this runs.
  void applyAt(views::LayerState& state, const views::LayerState&, double f, double) const override {
    state.position = pointAt(f);
  }
};
}  // namespace

GPLoadingButton::GPLoadingButton(const Rect& frame) : Button(frame, Type::Custom) { setView(); }

void GPLoadingButton::setView() {
  // Half the width makes a full circle only when the frame is square.
  layer().setCornerRadius(frame().width() / 2);
  addTarget([this] { onTouchUpInside(); }, views::ControlEvent::TouchUpInside);
  addTarget([this] { onTouchDown(); }, views::ControlEvent::TouchDown);
}

void GPLoadingButton::onTouchUpInside() {
  if (activityViewArray_.empty()) startActivity();
  setUserInteractionEnabled(false);
  titleLabel()->setAlpha(1);
}

void GPLoadingButton::onTouchDown() { titleLabel()->setAlpha(0.25); }

double GPLoadingButton::degreesToRadians(double degrees) { return degrees / 180 * std::numbers::pi; }

// Expects an empty dot array, which the tap handler checks; the loops below would otherwise append
// a second set and animate the old dots again.
void GPLoadingButton::startActivity() {
  const double w = frame().width();
  for (int i = 1; i <= kDotCount; ++i) {
    auto dot = std::make_shared<views::View>(Rect{0, 0, kDotSize, kDotSize});
    dot->layer().setCornerRadius(kDotSize / 2);
    dot->setBackgroundColor(rotatorColor_);
    // Opacity falls along the trail: about 0.67 for the first dot, 0.4 for the second and 0.001
    // for the last.
    dot->setAlpha(1 / (i + 0.5));
    activityViewArray_.push_back(dot);
  }
  const Rect b = bounds();
  for (std::size_t k = 0; k < activityViewArray_.size(); ++k) {
    auto arc = std::make_shared<ArcPathAnimation>();
    arc->center = {b.x() + w / 2, b.y() + w / 2};
    arc->radius = w / 2;
    // Each dot starts 4 degrees behind the one before; all end at 360 radians, so the head turns about twice a
    // second and the tail follows on slightly longer paths.
    arc->start = degreesToRadians(270 - 4 * static_cast<double>(k));
    arc->end = 360;
    arc->duration = kTurnDuration;
    arc->repeatCount = views::kRepeatForever;
    arc->fillMode = views::FillMode::Forwards;
    arc->removedOnCompletion = false;
    arc->timing = views::TimingFunction::Linear;
    // Inserting at index k puts the dots behind the subviews already there, in trail order.
    insertSubview(activityViewArray_[k], k);
    activityViewArray_[k]->layer().addAnimation(arc, kAnimationKey);
  }
}

void GPLoadingButton::stopActivity() {
  for (const auto& dot : activityViewArray_) {
    dot->layer().removeAllAnimations();
    dot->removeFromSuperview();
  }
  // Emptying the array is what lets the next tap start the dots again.
  activityViewArray_.clear();
  setUserInteractionEnabled(true);
}
