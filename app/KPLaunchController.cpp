/*
 * Runs the launch stages in order: the splash fades in and waits, the guide fades in over it, then
 * the flow dismisses itself. Each stage reports its end through its isFinish property, and the
 * subscription made after its fade starts the next step. A stage that is switched off or has no
 * controller is skipped.
 */
#include "app/KPLaunchController.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "frame/DeviceInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/PageControl.h"
#include "platform/views/PageViewController.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

using views::Color;
using views::Rect;

KPLaunchController::~KPLaunchController() { lifetime_.end(); }

// Fractions are dropped before the minimum applies: 0 and 2.7 both give 2, and 5.9 gives 5.
double KPLaunchController::splashWait(double stayTime) { return std::max(2.0, std::floor(stayTime)); }

// Loading the view starts the flow, so the stage controllers, their switches and stayTime must be
// set beforehand.
void KPLaunchController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(Color::white());
  views::StatusBar::setHidden(true);
  if (splashController) addChildViewController(splashController);
  if (guideController) addChildViewController(guideController);
  showSplash();
}

void KPLaunchController::fadeIn(const std::shared_ptr<ViewController>& child, std::function<void()> done) {
  auto childView = child->view();
  childView->setFrame(view()->bounds());
  childView->setAlpha(0);
  view()->addSubview(childView);
  // A stage added while the flow is on screen appears with it (its pages start their animations).
  const bool appearing = isVisible();
  if (appearing) child->beginAppearanceTransition(true, true);
  views::View::animate(
      kFadeDuration, [childView] { childView->setAlpha(1); },
      [child, appearing, done = std::move(done)](bool) {
        // Uses the visibility captured before the fade, so each begin has its matching end even if
        // the flow's visibility changes meanwhile.
        if (appearing) child->endAppearanceTransition();
        done();
      });
}

void KPLaunchController::remove(const std::shared_ptr<ViewController>& child) {
  // A stage that was never shown or is already out is left alone, so closeLaunch can hide the
  // splash again after showGuide has done so.
  if (!child || !child->isViewLoaded() || !child->view()->superview()) return;
  const bool disappearing = child->isVisible();
  if (disappearing) child->beginAppearanceTransition(false, false);
  child->view()->removeFromSuperview();
  if (disappearing) child->endAppearanceTransition();
}

void KPLaunchController::showSplash() {
  if (!isShowSplash || !splashController) {
    showGuide();
    return;
  }
  auto weakSelf = foundation::weak_this(this);
  // The wait starts only after the fade, so a requested 3.7 seconds becomes 3000 ms on top of the
  // 0.5 second fade.
  fadeIn(splashController, [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    auto splash = self->splashController;
    self->lifetime_ += splash->isFinishChanges().takeUntil(self->lifetime_).subscribe([weakSelf](bool finish) {
      auto me = weakSelf.lock();
      if (me && finish) me->showGuide();
    });
    // The subscription above is already in place, so with a negative stay time a finish set from
    // elsewhere still moves the flow on.
    if (self->stayTime < 0) return;
    if (!self->splashQueue_) self->splashQueue_ = dispatch::makeSerialQueue("KPLaunchController.splash");
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(splashWait(self->stayTime) * 1000));
    std::weak_ptr<KPSplashController> weakSplash = splash;
    self->splashQueue_->after(wait, [weakSplash] {
      // The wait ends on the serial queue; setting the property starts view work, so it returns to
      // the main queue first.
      dispatch::mainQueue()->async([weakSplash] {
        if (auto s = weakSplash.lock()) s->setIsFinish(true);
      });
    });
  });
}

void KPLaunchController::showGuide() {
  if (!isShowGuide || !guideController) {
    closeLaunch();
    return;
  }
  auto weakSelf = foundation::weak_this(this);
  fadeIn(guideController, [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    // The splash stays underneath until the guide has fully faded in, then goes.
    self->hideSplash();
    self->lifetime_ +=
        self->guideController->isFinishChanges().takeUntil(self->lifetime_).subscribe([weakSelf](bool finish) {
          auto me = weakSelf.lock();
          if (me && finish) me->closeLaunch();
        });
  });
}

void KPLaunchController::closeLaunch() {
  // Lets only the first call dismiss the flow; isFinish is set before the dismissal starts.
  if (isFinish()) return;
  views::StatusBar::setHidden(false);
  isFinish_.set(true);
  setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
  auto weakSelf = foundation::weak_this(this);
  // The stages are removed after the dismissal, so their content remains visible while the flow
  // dissolves.
  dismissViewController(true, [weakSelf] {
    if (auto self = weakSelf.lock()) {
      self->hideSplash();
      self->hideGuide();
    }
  });
}

void KPLaunchController::hideSplash() { remove(splashController); }

void KPLaunchController::hideGuide() { remove(guideController); }
