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
