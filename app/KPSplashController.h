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
