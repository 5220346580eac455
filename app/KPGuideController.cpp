/*
 * Shows a row of pages that are swiped sideways, with optional dots and a skip button. The page
 * view controller asks the nested data source for a page's neighbours, and the guide answers from
 * viewControllers, moving the dots as it does so. The page count and the options are read once in
 * viewDidLoad, so they must be set before the view loads.
 */
#include "app/KPGuideController.h"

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
#include "app/KLTLaunchViews.h"

using views::Color;
using views::Rect;

namespace {
using KLTLaunchViews::transparentScreenView;
}  // namespace

class KPGuideController::DataSource : public views::PageViewControllerDataSource {
 public:
  // The guide passes itself while still being constructed, so the pointer is only stored here.
  explicit DataSource(KPGuideController* guide) : guide_(guide) {}
  std::shared_ptr<views::ViewController> viewControllerBefore(views::PageViewController&,
                                                              views::ViewController& page) override {
    return guide_->pageBefore(page);
  }
  std::shared_ptr<views::ViewController> viewControllerAfter(views::PageViewController&,
                                                             views::ViewController& page) override {
    return guide_->pageAfter(page);
  }

 private:
  KPGuideController* guide_;  // the guide owns this data source
};

KPGuideController::KPGuideController() : dataSource_(std::make_shared<DataSource>(this)) {}
KPGuideController::~KPGuideController() = default;

// The handler gets no value and so runs for false as well as true. Closing and skipping both come
// through here.
void KPGuideController::setIsFinish(bool finish) {
  isFinish_.set(finish);
  if (onGuideCloseHandler) onGuideCloseHandler();
}

void KPGuideController::loadView() { setView(transparentScreenView()); }

void KPGuideController::viewDidLoad() {
  ViewController::viewDidLoad();
  backgroundColor = Color::rgb(54, 59, 55);
  auto root = view();
  const auto screen = views::Screen::main().size();

  pageController_ = std::make_shared<views::PageViewController>();
  pageController_->view()->setFrame(root->bounds());
  // The pages lie transparent over the scrolling area, which takes the guide's colour.
  pageController_->view()->setBackgroundColor(backgroundColor.value_or(Color::white()));
  pageController_->setDataSource(dataSource_);
  // With no pages the page controller is left empty, because front() on an empty vector is
  // undefined.
  if (!viewControllers.empty()) {
    pageController_->setViewControllers({viewControllers.front()}, views::PageDirection::Forward, false);
  }
  addChildViewController(pageController_);
  root->addSubview(pageController_->view());

  // Centred, with its lower edge 18.5 above the bottom: on a 320 by 480 screen it starts at x 120,
  // y 424.5.
  pageControl_ = std::make_shared<views::PageControl>(Rect{(screen.width - 80) / 2, screen.height - 37 - 37 / 2.0, 80, 37});
  pageControl_->setNumberOfPages(static_cast<int>(viewControllers.size()));
  pageControl_->setCurrentPage(0);
  pageControl_->setPageIndicatorTintColor(pageIndicatorTintColor);
  pageControl_->setCurrentPageIndicatorTintColor(currentPageIndicatorTintColor);
  pageControl_->setHidden(!showPage);
  root->addSubview(pageControl_);

  if (showSkip) {
    skipButton_ = std::make_shared<views::Button>(Rect{screen.width - 100, screen.height - 44, 100, 44});
    skipButton_->setTitle("跳过");
    // The guide owns the button and the button holds this handler, so a strong capture would keep
    // both alive.
    auto weak = foundation::weak_this(this);
    skipButton_->addTarget(
        [weak] {
          if (auto self = weak.lock()) self->onSkipClick();
        },
        views::ControlEvent::TouchUpInside);
    root->addSubview(skipButton_);
  }
}

// Compares addresses; -1 marks a page outside the list, for which both neighbour methods return
// null.
int KPGuideController::indexOf(const views::ViewController& page) const {
  for (std::size_t i = 0; i < viewControllers.size(); ++i) {
    if (viewControllers[i].get() == &page) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<views::ViewController> KPGuideController::pageBefore(views::ViewController& page) {
  const int index = indexOf(page);
  if (index < 0) return nullptr;
  // The dots move to the page asked about, not to the neighbour returned. The control is made
  // after the first page is set, so an early question can find it null.
  if (pageControl_) pageControl_->setCurrentPage(index);
  return index == 0 ? nullptr : viewControllers[index - 1];
}

std::shared_ptr<views::ViewController> KPGuideController::pageAfter(views::ViewController& page) {
  const int index = indexOf(page);
  if (index < 0) return nullptr;
  if (pageControl_) pageControl_->setCurrentPage(index);
  // With two pages, index 1 gives 2 >= 2, so the last page has no successor.
  return index + 1 >= static_cast<int>(viewControllers.size()) ? nullptr : viewControllers[index + 1];
}
