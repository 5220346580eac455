/*
 * Shows a full-page guide picture, still or animated, with a finish button over it that calls
 * onFinishHandler. The factories only note a resource name; loadView builds the views from it, the
 * page view places them at each layout, and the appearance callbacks run the animation only while
 * the page is on screen.
 */
#include "app/KLTGuideController.h"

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

// Lays the image over the whole page and the finish button over its lower part.
class KLTGuideController::PageView : public views::View {
 public:
  using View::View;
  // Weak, because the controller already owns both views; layout skips whichever is not set.
  std::weak_ptr<views::ImageView> image;
  std::weak_ptr<views::Button> button;

 protected:
  void layoutSubviews() override {
    View::layoutSubviews();
    const auto b = bounds();
    if (auto i = image.lock()) i->setFrame(b);
    if (auto f = button.lock()) {
      // The insets depend on the screen, the frame on the page's own bounds. On a 375 by 667
      // screen with a page of that size, the button lies at x 16, y 667 - 50 - 44 = 573, and is
      // 343 wide.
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

// Sizes must match exactly in width and height, so a turned screen such as 568 by 320 also gets
// the last row, with the button at the bottom edge.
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
  // The GIF name goes before the image name. If its file is missing or has no frames, the picture
  // stays empty, but the button still works.
  if (!gifName_.empty()) {
    if (auto path = foundation::Bundle::main().pathForResource(gifName_, "gif")) {
      const auto frames = views::Image::framesFromFile(*path);
      if (!frames.frames.empty()) {
        // The first frame is also set as the still image, so there is a picture while the
        // animation is not running.
        imageView_->setImage(frames.frames.front());
        imageView_->setAnimationFrames(frames);
      }
    }
  } else if (!imageName_.empty()) {
    imageView_->setImage(views::Image::named(imageName_));
  }
  page->addSubview(imageView_);
  finishButton_ = std::make_shared<views::Button>();
  // The controller owns the button and the button owns this closure; a strong reference here would
  // keep the controller alive for good.
  auto weak = foundation::weak_this(this);
  finishButton_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onFinishClick();
      },
      views::ControlEvent::TouchUpInside);
  // Added after the image so that it lies above it and gets the touches.
  page->addSubview(finishButton_);
  page->image = imageView_;
  page->button = finishButton_;
  setView(page);
}

void KLTGuideController::onFinishClick() {
  if (onFinishHandler) onFinishHandler();
}

void KLTGuideController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The view may not be loaded yet, and a still picture has no frames to run.
  if (imageView_ && !imageView_->animationImages().empty()) imageView_->startAnimating();
}

void KLTGuideController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (imageView_ && !imageView_->animationImages().empty()) imageView_->stopAnimating();
}
