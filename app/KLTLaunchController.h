#pragma once
// Part of the launch flow shown over the whole app at every start (KPLaunchController): a splash screen that
// stays at least two seconds, then (after an update or on a fresh install) a guide of swipeable pages.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KPLaunchController.h"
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

// The app's flow; roleType is not used by the flow.
class KLTLaunchController : public KPLaunchController {
 public:
  std::string className() const override { return "KLTLaunchController"; }
  std::int64_t roleType = 0;
};
