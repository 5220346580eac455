#pragma once
// The launch flow shown over the whole app at every start: a splash screen that stays at least two seconds, then
// (after an update or on a fresh install) a guide of swipeable pages, then the flow dismisses itself. The KP classes
// are the generic flow, splash and guide; the KLT classes are the app's splash, guide page and flow.
// Everything runs on the main thread except the splash wait, which runs on a serial queue of its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KPGuideController.h"
#include "app/KPSplashController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/Color.h"
#include "platform/views/ViewController.h"

namespace views {
class Button;
class ImageView;
class PageControl;
class PageViewController;
}  // namespace views

// The flow: splash, then guide, then close.
class KPLaunchController : public views::ViewController {
 public:
  ~KPLaunchController() override;
  std::string className() const override { return "KPLaunchController"; }

  std::shared_ptr<KPSplashController> splashController;
  std::shared_ptr<KPGuideController> guideController;
  bool isShowSplash = false;
  bool isShowGuide = false;
  // Requested splash duration in seconds; the splash stays at least 2 s. Negative: until something finishes it.
  double stayTime = 0;

  bool isFinish() const { return isFinish_.get(); }
  rx::Signal<bool> isFinishChanges() const { return isFinish_.changes(); }

  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override { return true; }

  void showSplash();
  void showGuide();
  void closeLaunch();
  void hideSplash();
  void hideGuide();

  static constexpr double kFadeDuration = 0.5;
  // The splash wait in seconds for a stay time: at least 2, whole seconds.
  static double splashWait(double stayTime);

 private:
  // Adds the stage's view over the flow's view with a cross-dissolve, then runs `done`.
  void fadeIn(const std::shared_ptr<views::ViewController>& child, std::function<void()> done);
  // Takes the stage's view out of the flow.
  void remove(const std::shared_ptr<views::ViewController>& child);

  rx::Property<bool> isFinish_{false};
  dispatch::QueuePtr splashQueue_;
  rx::Lifetime lifetime_;
};
