#pragma once
// The side-menu container around the home screen: no pans, a tap on the centre closes the menu, and while the
// menu is open a 40 % black cover dims the whole home screen. The root controller makes it; the home's screens
// open and close its menu. Main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/views/SideMenuController.h"

class KPSideViewController : public views::SideMenuController {
 public:
  static constexpr std::int64_t kCoverTag = 61440;

  // initWithRootViewController: the container around `center`, then setDefaultSideConfig.
  explicit KPSideViewController(std::shared_ptr<views::ViewController> center);
  std::string className() const override { return "KPSideViewController"; }

  void setDefaultSideConfig();
  // The dimming cover over the centre controller (fades in over 0.3 s) and its removal (fades out over 0.2 s).
  void showCoverViewOnCenterController();
  void hideCoverViewOnCenterController();
  // A tap on the cover closes the menu.
  void onContentTap(views::GestureRecognizer& recognizer);

 private:
  class Callbacks;
  std::shared_ptr<Callbacks> callbacks_;
  std::shared_ptr<views::TapGestureRecognizer> coverTap_;
};
