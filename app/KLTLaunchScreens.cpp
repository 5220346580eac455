/*
 * Runs the start-up screens as a chain of stages, each reporting its end through an isFinish
 * property. Loading the flow's view starts the splash; its timer or another caller finishes it,
 * which brings in the guide, and a finished guide closes the flow. A stage that is switched off or
 * absent is passed over. The callbacks hold the flow weakly, so they do nothing once it is gone.
 * The stages and the guide's pages have to be set before the views load, because loading reads
 * them.
 */
#include "app/KLTLaunchScreens.h"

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

namespace {

// A transparent view of the screen's size.
template <class V = views::View>
std::shared_ptr<V> transparentScreenView() {
  // V needs a constructor that takes a frame, which is why PageView inherits those of View.
  auto view = std::make_shared<V>(views::Screen::main().bounds());
  view->setBackgroundColor(Color::clear());
  view->setOpaque(false);
  return view;
}

}  // namespace

// ---- splash screens

void KPSplashController::loadView() { setView(transparentScreenView()); }

// The base call has to come first, since it creates the view that is coloured and filled here. On
// a screen 667 points high the name starts at 0.38 * 667 = 253.46.
void KLTSplashController::loadView() {
  KPSplashController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::white());
  const auto size = views::Screen::main().size();
  auto name = std::make_shared<views::Label>(Rect{0, size.height * 0.38, size.width, 44});
  name->setText(KPSystemOperation::appName().value_or("Kolumta"));
  name->setFont(views::Font::bold(32));
  name->setTextColor(KLTColor::greenColor01());
  name->setTextAlignment(views::TextAlignment::Center);
  root->addSubview(name);
  // The offset of 52 is the name's height of 44 plus a gap of 8.
  auto line = std::make_shared<views::Label>(Rect{0, size.height * 0.38 + 52, size.width, 22});
  line->setText("老师和家长的班级沟通");
  line->setFont(views::Font::system(15));
  line->setTextColor(Color::gray());
  line->setTextAlignment(views::TextAlignment::Center);
  root->addSubview(line);
}

// ---- guide

class KPGuideController::DataSource : public views::PageViewControllerDataSource {
 public:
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

// Creating the data source needs its full class, so the constructor stands below that definition;
// the header only declares it.
KPGuideController::KPGuideController() : dataSource_(std::make_shared<DataSource>(this)) {}
KPGuideController::~KPGuideController() = default;

// The value is stored first, so a handler that reads isFinish sees the new one. The handler also
// runs when false is set.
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
  // Without pages the controller stays empty. The page count below is also taken just once, so
  // pages added after loading would not change the dots.
  if (!viewControllers.empty()) {
    pageController_->setViewControllers({viewControllers.front()}, views::PageDirection::Forward, false);
  }
  addChildViewController(pageController_);
  root->addSubview(pageController_->view());

  // Centred horizontally, with its lower edge half its own height above the bottom: on a 375 x 667
  // screen it starts at x 147.5 and y 611.5 and ends at 648.5, which leaves 18.5 points.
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
    // The guide owns the button and the button its action, so a strong capture would keep the
    // guide alive through itself.
    auto weak = foundation::weak_this(this);
    skipButton_->addTarget(
        [weak] {
          if (auto self = weak.lock()) self->onSkipClick();
        },
        views::ControlEvent::TouchUpInside);
    root->addSubview(skipButton_);
  }
}

// Pages are compared by address, not by content. The result is -1 for a page outside the list,
// which both neighbour methods answer with null.
int KPGuideController::indexOf(const views::ViewController& page) const {
  for (std::size_t i = 0; i < viewControllers.size(); ++i) {
    if (viewControllers[i].get() == &page) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<views::ViewController> KPGuideController::pageBefore(views::ViewController& page) {
  const int index = indexOf(page);
  if (index < 0) return nullptr;
  // The dot is set to the page asked about, not to the neighbour returned. The check matters
  // because viewDidLoad attaches the data source before it creates the page control.
  if (pageControl_) pageControl_->setCurrentPage(index);
  return index == 0 ? nullptr : viewControllers[index - 1];
}

std::shared_ptr<views::ViewController> KPGuideController::pageAfter(views::ViewController& page) {
  const int index = indexOf(page);
  if (index < 0) return nullptr;
  if (pageControl_) pageControl_->setCurrentPage(index);
  // With three pages, index 1 gives the page at 2, while index 2 gives null because 2 + 1 reaches
  // the size. The guide therefore ends at its last page and does not wrap round.
  return index + 1 >= static_cast<int>(viewControllers.size()) ? nullptr : viewControllers[index + 1];
}

// ---- guide page

// Lays the image over the whole page and the finish button over its lower part.
class KLTGuideController::PageView : public views::View {
 public:
  using View::View;
  // The controller holds the strong references to both views; layout skips one that is no longer
  // there.
  std::weak_ptr<views::ImageView> image;
  std::weak_ptr<views::Button> button;

 protected:
  void layoutSubviews() override {
    View::layoutSubviews();
    const auto b = bounds();
    if (auto i = image.lock()) i->setFrame(b);
    if (auto f = button.lock()) {
      // The placement is looked up by screen size but applied to the page's own bounds. For a 375
      // x 667 page, the 16, 50 and 44 give y = 667 - 50 - 44 = 573 and a width of 375 - 32 = 343.
      const auto place = finishButtonPlacement(views::Screen::main().size());
      f->setFrame({place.sideInset, b.size.height - place.bottom - place.height, b.size.width - 2 * place.sideInset,
                   place.height});
    }
  }
};

std::shared_ptr<KLTGuideController> KLTGuideController::initWithGifImage(const std::string& name) {
  auto page = std::make_shared<KLTGuideController>();
  page->gifName_ = name;
  return page;
}

std::shared_ptr<KLTGuideController> KLTGuideController::initWithImageName(const std::string& name) {
  auto page = std::make_shared<KLTGuideController>();
  page->imageName_ = name;
  return page;
}

// Sizes have to match exactly, in this orientation. Any other size, such as 390 x 844 or a listed
// one turned sideways, gets the last row, which puts the button flush with the bottom edge.
KLTGuideController::ButtonPlacement KLTGuideController::finishButtonPlacement(views::Size screen) {
  auto is = [&](double w, double h) { return screen.width == w && screen.height == h; };
  if (is(320, 480)) return {40, 28, 40};
  if (is(320, 568)) return {16, 39, 44};
  if (is(375, 667)) return {16, 50, 44};
  if (is(414, 736)) return {16, 55, 44};
  return {16, 0, 44};
}

void KLTGuideController::loadView() {
  auto page = transparentScreenView<PageView>();
  imageView_ = std::make_shared<views::ImageView>();
  imageView_->setContentMode(views::ContentMode::ScaleAspectFit);
  imageView_->setClipsToBounds(true);
  // The animated name takes precedence: if its file is missing or has no frames, the page stays
  // empty and does not fall back to the still image.
  if (!gifName_.empty()) {
    if (auto path = foundation::Bundle::main().pathForResource(gifName_, "gif")) {
      const auto frames = views::Image::framesFromFile(*path);
      if (!frames.frames.empty()) {
        // The first frame also serves as the plain image, so the page has something to show while
        // the animation is not running.
        imageView_->setImage(frames.frames.front());
        imageView_->setAnimationFrames(frames);
      }
    }
  } else if (!imageName_.empty()) {
    imageView_->setImage(views::Image::named(imageName_));
  }
  page->addSubview(imageView_);
  finishButton_ = std::make_shared<views::Button>();
  // Weak because the controller keeps the button, whose action would otherwise keep the controller
  // alive.
  auto weak = foundation::weak_this(this);
  finishButton_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onFinishClick();
      },
      views::ControlEvent::TouchUpInside);
  page->addSubview(finishButton_);
  page->image = imageView_;
  page->button = finishButton_;
  setView(page);
}

void KLTGuideController::onFinishClick() {
  if (onFinishHandler) onFinishHandler();
}

// Animation is tied to visibility: it starts here and stops in viewWillDisappear. Pages with a
// still image have no animation frames and are left alone by both.
void KLTGuideController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (imageView_ && !imageView_->animationImages().empty()) imageView_->startAnimating();
}

void KLTGuideController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (imageView_ && !imageView_->animationImages().empty()) imageView_->stopAnimating();
}

// ---- flow

KPLaunchController::~KPLaunchController() { lifetime_.end(); }

// Fractions are dropped before the minimum applies: 3.7 gives 3, while 0 and 2.9 both give 2. A
// negative stay time does not get this far, as showSplash returns before asking.
double KPLaunchController::splashWait(double stayTime) { return std::max(2.0, std::floor(stayTime)); }

// The status bar is hidden here and shown again by closeLaunch. The first stage starts at once, so
// isShowSplash and the stages have to be set before the view is loaded.
void KPLaunchController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(Color::white());
  views::StatusBar::setHidden(true);
  if (splashController) addChildViewController(splashController);
  if (guideController) addChildViewController(guideController);
  showSplash();
}

// Whether the flow is visible is read once and kept for the completion, so that each begun
// appearance transition is also ended, even if visibility changes during the fade. The `done`
// callback runs after that, whether or not the animation reports that it completed.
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
        if (appearing) child->endAppearanceTransition();
        done();
      });
}

// May be called repeatedly: a stage that is null, was never loaded or is already out of the view
// tree is ignored. That lets closeLaunch hide the splash again after showGuide has done so. Only
// the view is taken out; the stage stays a child controller.
void KPLaunchController::remove(const std::shared_ptr<ViewController>& child) {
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
  // Listening and timing begin when the fade has ended, so the 0.5 seconds of fading come on top
  // of the wait.
  fadeIn(splashController, [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    auto splash = self->splashController;
    self->lifetime_ += splash->isFinishChanges().takeUntil(self->lifetime_).subscribe([weakSelf](bool finish) {
      auto me = weakSelf.lock();
      if (me && finish) me->showGuide();
    });
    // Without a timer the splash stays until some other caller sets its isFinish.
    if (self->stayTime < 0) return;
    if (!self->splashQueue_) self->splashQueue_ = dispatch::makeSerialQueue("KPLaunchController.splash");
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(splashWait(self->stayTime) * 1000));
    std::weak_ptr<KPSplashController> weakSplash = splash;
    // The wait runs on the private queue, but the value is set on the main queue, because its
    // subscriber brings in the guide's view. The splash is held weakly, so a pending timer does
    // not prolong its life.
    self->splashQueue_->after(wait, [weakSplash] {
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
  // The splash is removed only after the guide has fully faded in, so it remains underneath during
  // the dissolve.
  fadeIn(guideController, [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->hideSplash();
    self->lifetime_ +=
        self->guideController->isFinishChanges().takeUntil(self->lifetime_).subscribe([weakSelf](bool finish) {
          auto me = weakSelf.lock();
          if (me && finish) me->closeLaunch();
        });
  });
}

// Does its work only once: later calls return at the isFinish check, for instance when the guide
// reports its end again.
void KPLaunchController::closeLaunch() {
  if (isFinish()) return;
  views::StatusBar::setHidden(false);
  // Set before the dismissal starts, so isFinish means that the flow is closing, not that its
  // views are already gone.
  isFinish_.set(true);
  setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
  auto weakSelf = foundation::weak_this(this);
  // The stages are taken out after the dismissal, as removing them earlier would leave a bare
  // white view to dissolve.
  dismissViewController(true, [weakSelf] {
    if (auto self = weakSelf.lock()) {
      self->hideSplash();
      self->hideGuide();
    }
  });
}

void KPLaunchController::hideSplash() { remove(splashController); }

void KPLaunchController::hideGuide() { remove(guideController); }
