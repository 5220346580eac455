#pragma once
// The launch flow shown over the whole app at every start: a splash screen that stays at least two seconds, then
// (after an update or on a fresh install) a guide of swipeable pages, then the flow dismisses itself. The KP
// classes are the generic flow, splash and guide; the KLT classes are the app's splash, guide page and flow.
// Everything runs on the main thread except the splash wait, which runs on a serial queue of its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A splash screen: transparent; finished once its isFinish is set.
class KPSplashController : public views::ViewController {
 public:
  std::string className() const override { return "KPSplashController"; }
  void loadView() override;

  bool isFinish() const { return isFinish_.get(); }
  void setIsFinish(bool finish) { isFinish_.set(finish); }
  // New values only.
  rx::Signal<bool> isFinishChanges() const { return isFinish_.changes(); }

 private:
  rx::Property<bool> isFinish_{false};
};

// The app's splash screen ("Main" / "KLTSplashController"): white, with the app's name.
class KLTSplashController : public KPSplashController {
 public:
  std::string className() const override { return "KLTSplashController"; }
  void loadView() override;
};

// A guide of pages turned sideways, with optional page dots and skip button.
class KPGuideController : public views::ViewController {
 public:
  KPGuideController();
  ~KPGuideController() override;
  std::string className() const override { return "KPGuideController"; }

  std::vector<std::shared_ptr<views::ViewController>> viewControllers;
  // Called whenever isFinish is set.
  std::function<void()> onGuideCloseHandler;
  // Replaced by the guide's own colour when the view loads.
  std::optional<views::Color> backgroundColor;
  bool showSkip = false;
  bool showPage = false;
  views::Color pageIndicatorTintColor = views::Color::white(1, 0.35);
  views::Color currentPageIndicatorTintColor = views::Color::white();

  bool isFinish() const { return isFinish_.get(); }
  // Stores the value, then calls onGuideCloseHandler.
  void setIsFinish(bool finish);
  rx::Signal<bool> isFinishChanges() const { return isFinish_.changes(); }
  void closeGuide() { setIsFinish(true); }
  void onSkipClick() { setIsFinish(true); }

  void loadView() override;
  void viewDidLoad() override;

  // The neighbours of a page (null at the ends); asking for them shows the page's index in the page control.
  std::shared_ptr<views::ViewController> pageBefore(views::ViewController& page);
  std::shared_ptr<views::ViewController> pageAfter(views::ViewController& page);

  std::shared_ptr<views::PageViewController> pageViewController() const { return pageController_; }
  std::shared_ptr<views::PageControl> pageControl() const { return pageControl_; }
  std::shared_ptr<views::Button> skipButton() const { return skipButton_; }

 private:
  class DataSource;
  int indexOf(const views::ViewController& page) const;

  rx::Property<bool> isFinish_{false};
  std::shared_ptr<views::PageViewController> pageController_;
  std::shared_ptr<DataSource> dataSource_;
  std::shared_ptr<views::PageControl> pageControl_;
  std::shared_ptr<views::Button> skipButton_;
};

// One guide page: an animated image filling the page and an invisible finish button over its lower part.
class KLTGuideController : public views::ViewController {
 public:
  // The animated image "<name>.gif" of the bundle; a missing image leaves the page empty.
  static std::shared_ptr<KLTGuideController> initWithGifImage(const std::string& name);
  // A still image of the bundle.
  static std::shared_ptr<KLTGuideController> initWithImageName(const std::string& name);
  std::string className() const override { return "KLTGuideController"; }

  std::function<void()> onFinishHandler;
  void onFinishClick();

  // The finish button's side inset, distance from the bottom and height on a screen of this size in points.
  struct ButtonPlacement {
    double sideInset, bottom, height;
  };
  static ButtonPlacement finishButtonPlacement(views::Size screen);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  std::shared_ptr<views::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<views::Button> finishButton() const { return finishButton_; }

 private:
  class PageView;
  std::string gifName_;
  std::string imageName_;
  std::shared_ptr<views::ImageView> imageView_;
  std::shared_ptr<views::Button> finishButton_;
};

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

// The app's flow; roleType is not used by the flow.
class KLTLaunchController : public KPLaunchController {
 public:
  std::string className() const override { return "KLTLaunchController"; }
  std::int64_t roleType = 0;
};
