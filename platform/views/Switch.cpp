/*
 * Draws a switch from two plain views and turns touch tracking into on/off changes. All drawing
 * goes through applyAppearance(), which takes the side to show as an argument, so a drag can
 * preview a side while on_ keeps the settled value. endTracking() decides the outcome, and setOn()
 * stores and shows it.
 */
#include "platform/views/Switch.h"

#include <cmath>

#include "platform/views/Gesture.h"

namespace views {

namespace {
constexpr double kSwitchWidth = 51, kSwitchHeight = 31, kThumb = 27;
}

Switch::Switch() : Switch(Rect{}) {}

// Only the origin of `frame` is used. Track and thumb ignore touches so that these reach the
// control itself.
Switch::Switch(const Rect& frame)
    : Control({frame.origin, {kSwitchWidth, kSwitchHeight}}),
      track_(std::make_shared<View>()),
      thumb_(std::make_shared<View>()) {
  track_->setUserInteractionEnabled(false);
  thumb_->setUserInteractionEnabled(false);
  track_->layer().setCornerRadius(kSwitchHeight / 2);
  track_->layer().setBorderWidth(1.5);
  thumb_->layer().setCornerRadius(kThumb / 2);
  thumb_->layer().setShadowColor(Color::black());
  thumb_->layer().setShadowOpacity(0.25);
  thumb_->layer().setShadowOffset({0, 2});
  thumb_->layer().setShadowRadius(2);
  addSubview(track_);
  addSubview(thumb_);
  View::performWithoutAnimation([&] { applyAppearance(false); });
}

// The inset is (31 - 27) / 2 = 2, so the thumb sits at x = 2 when off and 51 - 2 - 27 = 22 when
// on.
Rect Switch::thumbFrame(bool on) const {
  const double inset = (kSwitchHeight - kThumb) / 2;
  return {on ? kSwitchWidth - inset - kThumb : inset, inset, kThumb, kThumb};
}

void Switch::applyAppearance(bool thumbOn) {
  track_->setFrame({0, 0, kSwitchWidth, kSwitchHeight});
  track_->setBackgroundColor(thumbOn ? onTint_ : Color::white());
  track_->layer().setBorderColor(thumbOn ? onTint_ : tint_);
  thumb_->setBackgroundColor(thumbTint_);
  thumb_->setFrame(thumbFrame(thumbOn));
}

void Switch::layoutSubviews() { View::performWithoutAnimation([&] { applyAppearance(on_); }); }

void Switch::setOn(bool on, bool animated) {
  // Stored first, so a layout pass shows the new state. An unchanged value is still redrawn, which
  // the tracking methods use to undo a preview.
  on_ = on;
  if (animated) View::animate(0.25, [&] { applyAppearance(on); });
  else View::performWithoutAnimation([&] { applyAppearance(on); });
}

void Switch::setOnTintColor(const Color& c) {
  onTint_ = c;
  setNeedsLayout();
}

void Switch::setTintColor(const Color& c) {
  tint_ = c;
  setNeedsLayout();
}

void Switch::setThumbTintColor(const Color& c) {
  thumbTint_ = c;
  setNeedsLayout();
}

bool Switch::beginTracking(const Touch& touch) {
  startX_ = touch.locationInView(this).x;
  dragged_ = false;
  return true;
}

bool Switch::continueTracking(const Touch& touch) {
  const double x = touch.locationInView(this).x;
  // Once past 4 points the touch stays a drag, even if the finger returns: from x = 40, reaching
  // 43 is still a tap, 45 is not.
  if (std::fabs(x - startX_) > 4) dragged_ = true;
  if (dragged_) View::performWithoutAnimation([&] { applyAppearance(x > kSwitchWidth / 2); });
  return true;
}

void Switch::endTracking(const Touch& touch) {
  // A tap toggles; a drag lands on the side the finger is on; a tap that slid off changes nothing.
  const Point p = touch.locationInView(this);
  bool target = on_;
  if (dragged_) target = p.x > kSwitchWidth / 2;
  else if (isPointInsideTracking(p)) target = !on_;
  dragged_ = false;
  const bool changed = target != on_;
  // Runs before the actions are sent, so handlers read the new value from isOn().
  setOn(target, true);
  if (changed) sendActions(ControlEvent::ValueChanged);
}

void Switch::cancelTracking() {
  Control::cancelTracking();
  // Tracking has not touched on_, so this slides the thumb back from any preview.
  setOn(on_, true);
}

}  // namespace views
