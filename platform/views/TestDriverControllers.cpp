// The test driver's navigation helpers, kept apart from the core driver so that it does not depend on controllers.
#include "platform/views/Control.h"
#include "platform/views/NavigationController.h"
#include "platform/views/TestDriver.h"
#include "platform/views/ViewController.h"

namespace views {

namespace {

// The navigation bar drawn last (topmost) among the visible ones.
std::shared_ptr<NavigationBar> topBar(const TestDriver& driver) {
  auto bars = driver.findAll<NavigationBar>();
  return bars.empty() ? nullptr : bars.back();
}

// The first visible, enabled control in a custom item view (depth first): a back item is often an arrow button
// beside a title label that does not act on taps.
std::shared_ptr<View> firstControl(const std::shared_ptr<View>& view) {
  if (!view || view->isHidden()) return nullptr;
  if (auto control = std::dynamic_pointer_cast<Control>(view); control && control->isEnabled()) return view;
  for (const auto& sub : view->subviews())
    if (auto found = firstControl(sub)) return found;
  return nullptr;
}

}  // namespace

bool TestDriver::tapBarItem(const std::string& title) {
  auto bars = findAll<NavigationBar>();
  for (auto it = bars.rbegin(); it != bars.rend(); ++it)
    if (auto v = (*it)->itemViewWithTitle(title); v && isVisible(*v)) return tap(v);
  return false;
}

bool TestDriver::pressBack() {
  auto bar = topBar(*this);
  if (!bar) return false;
  if (auto back = bar->backButton()) return tap(back);
  for (const auto& item : bar->leftItems()) {
    auto v = item->view();
    if (!v || !isVisible(*v)) continue;
    auto control = firstControl(v);
    return tap(control ? control : v);
  }
  return false;
}

std::optional<std::string> TestDriver::topControllerTitle() const {
  auto root = window_->rootViewController();
  if (!root) return std::nullopt;
  auto c = root->visibleViewController();
  return c->navigationItem().title();
}

}  // namespace views
