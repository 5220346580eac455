/*
 * Runs a pop-up from entry to removal. showInView sizes and centres the content, starts the entry
 * animation and the dimming, and attaches the view; hide only starts the closing animations. The
 * actual teardown waits in animationDidStop, which the shrink animation reaches through its
 * delegate. The object must be owned by a shared_ptr, because it hands out shared and weak
 * pointers to itself.
 */
#include "ui/KPPopView.h"

#include <cmath>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"

using namespace views;

std::shared_ptr<KeyframeAnimation> scaleKeyframes(std::initializer_list<double> scales, double duration) {
  std::vector<AnimationValue> values;
  for (double s : scales) values.emplace_back(AffineTransform::scale(s));
  return KeyframeAnimation::make("transform", std::move(values), duration);
}

KPPopView::KPPopView() : View(Screen::main().bounds()) {}

std::shared_ptr<KPPopView> KPPopView::popViewWithCustomerView(const std::shared_ptr<View>& view) {
  auto pop = std::make_shared<KPPopView>();
  pop->setContentView(view);
  return pop;
}

void KPPopView::setContentView(const std::shared_ptr<View>& view) {
  if (content_) content_->removeFromSuperview();
  content_ = view;
  if (!content_) return;
  contentBounds_ = content_->bounds();
  // A view that was shrunk away by an earlier pop-up shows at its own size again.
  content_->layer().removeAnimation(kShrinkAnimationKey);
  // Removing the animation is not enough: setAnimationShrink also leaves a zero scale as the
  // view's own transform.
  content_->setTransform(AffineTransform::identity());
  content_->layer().setCornerRadius(5);
  content_->setClipsToBounds(true);
  addSubview(content_);
}

void KPPopView::adjustWindow() {
  const Rect screen = Screen::main().bounds();
  setBounds(screen);
  if (content_) {
    // Size and position are set through bounds and centre, so the content keeps its remembered
    // size and lands mid-screen: on a 400 × 800 screen the centre is (200, 400).
    content_->setBounds(contentBounds_);
    content_->setCenter(screen.center());
  }
  setCenter(screen.center());
}

void KPPopView::addContentAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
  if (content_) content_->layer().addAnimation(animation, key);
}

void KPPopView::setAnimation() {
  if (!content_) return;
  // The fade style matches neither test, so the content appears unscaled and only the background
  // animates.
  if (style_ == KPPopViewStyleBounce) setAnimationBounce();
  if (style_ == KPPopViewStyleBlowup) setAnimationBlowup();
}

void KPPopView::setAnimationBounce() { addContentAnimation(scaleKeyframes({0.1, 1.2, 0.9, 1}, 0.5), kBounceAnimationKey); }

void KPPopView::setAnimationBlowup() { addContentAnimation(scaleKeyframes({0.1, 1}, 0.15), kBlowupAnimationKey); }

void KPPopView::setAnimationShrink() {
  if (!content_) return;
  auto shrink = scaleKeyframes({1, 0}, 0.2);
  // The finished animation stays on the layer, where animationDidStop looks it up by key to
  // recognise it.
  shrink->removedOnCompletion = false;
  shrink->fillMode = FillMode::Forwards;
  shrink->delegate = foundation::shared_this(this);
  content_->layer().addAnimation(shrink, kShrinkAnimationKey);
  // The view's own transform goes to zero as well, so the content stays collapsed without the
  // animation; setContentView undoes this.
  content_->setTransform(AffineTransform::scale(0));
}

void KPPopView::setBackgroundAnimationFadeIn() {
  setBackgroundColor(Color::clear());
  View::animate(0.3, [this] { setBackgroundColor(Color::black().withAlpha(0.7)); });
}

void KPPopView::setBackgroundAnimationFadeOut() {
  View::animate(0.2, [this] { setBackgroundColor(Color::black().withAlpha(0)); });
}

void KPPopView::animationDidStop(const Animation& animation, bool finished) {
  if (!finished || !content_) return;
  // Only the shrink now stored under the key may tear the pop-up down; a report from another
  // animation is ignored.
  if (content_->layer().animationForKey(kShrinkAnimationKey).get() != &animation) return;
  auto self = foundation::shared_this(this);  // alive to the end of the report
  layer().removeAllAnimations();
  removeFromSuperview();
  content_.reset();
  isShow_ = false;
  // The delegate is told last, when the content is gone and isShow is already false.
  if (auto d = delegate()) d->didHidePopView(*this);
}

void KPPopView::setBackgroundTouch() {
  if (gesture_) removeGestureRecognizer(gesture_.get());
  // The view owns the recognizer and the recognizer owns this callback, so a strong pointer here
  // would form a cycle.
  auto weak = foundation::weak_this(this);
  gesture_ = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->didTouchBackground();
  });
  gesture_->setDelegate(foundation::shared_this(this));
  addGestureRecognizer(gesture_);
}

void KPPopView::didTouchBackground() {
  // The recognizer goes first, so another tap during the shrink cannot start hide again.
  if (gesture_) removeGestureRecognizer(gesture_.get());
  hide();
}

bool KPPopView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  if (&recognizer != gesture_.get() || !touchCancel_ || !content_) return false;
  // The tap is measured in the content's own coordinates, with the size rounded up: for a width of
  // 200.4, x = 201 still counts as inside and 201.5 as outside.
  const Point p = recognizer.locationInView(content_.get());
  const Size size = content_->bounds().size;
  return p.x < 0 || p.y < 0 || p.x > std::ceil(size.width) || p.y > std::ceil(size.height);
}

void KPPopView::showInView(const std::shared_ptr<View>& view) {
  adjustWindow();
  setAnimation();
  setBackgroundAnimationFadeIn();
  setBackgroundTouch();
  if (view) view->addSubview(shared_from_this());
  isShow_ = true;
  if (auto d = delegate()) d->didShowPopView(*this);
}

void KPPopView::hide() {
  setAnimationShrink();
  setBackgroundAnimationFadeOut();
}
