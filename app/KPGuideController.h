#pragma once
// Part of the launch flow shown over the whole app at every start (KPLaunchController): a splash screen that
// stays at least two seconds, then (after an update or on a fresh install) a guide of swipeable pages.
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
