/*
 * Carries out bar, bar-item and leaving operations for a view controller in free functions that
 * keep no state of their own. The bar functions look up the navigation bar on each call, so they
 * take effect only once the controller sits in a navigation controller, and they change the one
 * bar its whole stack shares. The item functions write to the controller's own navigation item and
 * need no navigation controller. The two targeted pops fall back to the plain pop when they are
 * given no target.
 */
#include "ui/ViewControllerAdditional.h"

#include "platform/views/Window.h"
#include "frame/SystemVersion.h"

using namespace views;

namespace KPAdditional {
namespace {

// Null without a navigation controller, so test the result. The bar belongs to that controller:
// use the pointer at once and do not store it.
NavigationBar* barOf(ViewController& controller) {
  auto nav = controller.navigationController();
  return nav ? &nav->navigationBar() : nullptr;
}

}  // namespace

void adjustIOS7(ViewController& controller) {
  if (!systemVersionAtLeast("7.0")) return;
  controller.setExtendedLayoutIncludesOpaqueBars(false);
  controller.setEdgesForExtendedLayout(EdgeLeft | EdgeBottom | EdgeRight);
}

void setStatusBarStyle(ViewController&, StatusBarStyle style) { StatusBar::setStyle(style); }

void setNavigationTitleAttribute(ViewController& controller, const TextAttributes& attributes) {
  if (auto* bar = barOf(controller)) bar->setTitleTextAttributes(attributes);
}

void setNavigationBackgroundImage(ViewController& controller, const Image& image) {
  if (auto* bar = barOf(controller)) {
    bar->setTranslucent(false);
    bar->setBackgroundImage(image);
  }
}

void setNavigationBackgroundColor(ViewController& controller, const std::optional<Color>& color) {
  auto* bar = barOf(controller);
  if (!bar) return;
  bar->setTranslucent(false);
  // Before 7.0 a missing colour leaves the tint as it was; from 7.0 on it is passed through.
  if (systemVersionAtLeast("7.0"))
    bar->setBarTintColor(color);
  else if (color)
    bar->setTintColor(*color);
}

void setNavigationLeftItem(ViewController& controller, const std::shared_ptr<BarButtonItem>& item) {
  if (!item) return;
  auto space = BarButtonItem::fixedSpace(systemVersionAtLeast("7.0") ? -16 : 0);
  controller.navigationItem().setLeftBarButtonItems({space, item});
}

void setNavigationBackItem(ViewController& controller, const std::shared_ptr<BarButtonItem>& item) {
  if (item) controller.navigationItem().setBackBarButtonItem(item);
}

void setNavigationRightItem(ViewController& controller, const std::shared_ptr<BarButtonItem>& item,
                            double marginLeft) {
  if (!item) return;
  // A `marginLeft` of 20 gives a space of 6, 14 gives 0, and 0 gives −14.
  controller.navigationItem().setRightBarButtonItems({BarButtonItem::fixedSpace(marginLeft - 14), item});
}

void setNavigationRightItems(ViewController& controller, std::vector<std::shared_ptr<BarButtonItem>> items) {
  controller.navigationItem().setRightBarButtonItems(std::move(items));
}

void setTransparentNavigation(ViewController& controller) {
  if (auto* bar = barOf(controller)) {
    const Image empty = Image::solid(Color::clear(), {1, 1});
    bar->setTranslucent(true);
    bar->setBackgroundImage(empty);
    bar->setShadowImage(empty);
  }
  // Applied even without a navigation controller. It brings back the top edge that adjustIOS7
  // leaves out.
  controller.setEdgesForExtendedLayout(EdgeTop | EdgeLeft | EdgeBottom | EdgeRight);
}

void dismiss(ViewController& controller) { controller.dismissViewController(true, [] {}); }

void dismissBlock(ViewController& controller, std::function<void()> completion) {
  controller.dismissViewController(true, std::move(completion));
}

void pop(ViewController& controller) {
  if (Window* window = Window::keyWindow()) window->endEditing();
  if (auto nav = controller.navigationController()) nav->popViewController(true);
}

void popToViewControllerClass(ViewController& controller, const std::function<bool(const ViewController&)>& matches) {
  auto nav = controller.navigationController();
  if (!matches || !nav || nav->viewControllers().empty()) {
    pop(controller);
    return;
  }
  // The walk starts at the root: with matches at positions 1 and 3 it pops to 1. It returns right
  // after the pop, so the loop does not go on over a changed stack.
  for (const auto& c : nav->viewControllers()) {
    if (matches(*c)) {
      nav->popToViewController(c, true);
      return;
    }
  }
}

void popToViewControllerObject(ViewController& controller, const std::shared_ptr<ViewController>& target) {
  if (!target) {
    pop(controller);
    return;
  }
  if (auto nav = controller.navigationController()) nav->popToViewController(target, true);
}

}  // namespace KPAdditional
