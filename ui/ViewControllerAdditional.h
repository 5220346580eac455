#pragma once
// Bar and navigation operations every controller has: the look of its navigation controller's bar, its own bar
// items, and leaving (pop, pop to a class or a controller, dismiss). Bar operations do nothing for a controller
// without a navigation controller. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"

namespace KPAdditional {

// The view does not extend under the top bar (left, bottom and right only) nor under opaque bars.
void adjustIOS7(views::ViewController& controller);
void setStatusBarStyle(views::ViewController& controller, views::StatusBarStyle style);
void setNavigationTitleAttribute(views::ViewController& controller, const views::TextAttributes& attributes);
// The bar turns opaque; a null image removes the background image.
void setNavigationBackgroundImage(views::ViewController& controller, const views::Image& image);
// The bar turns opaque; its bar tint colour (none clears it).
void setNavigationBackgroundColor(views::ViewController& controller, const std::optional<views::Color>& color);
// Null: nothing changes. Else the left items become a −16 pt fixed space (to the screen edge) and the item.
void setNavigationLeftItem(views::ViewController& controller, const std::shared_ptr<views::BarButtonItem>& item);
void setNavigationBackItem(views::ViewController& controller, const std::shared_ptr<views::BarButtonItem>& item);
// Null: nothing. Else the right items become a fixed space of `marginLeft` − 14 and the item.
void setNavigationRightItem(views::ViewController& controller, const std::shared_ptr<views::BarButtonItem>& item,
                            double marginLeft);
// The right items become exactly these (empty removes them).
void setNavigationRightItems(views::ViewController& controller,
                             std::vector<std::shared_ptr<views::BarButtonItem>> items);
// A see-through bar without background or shadow; the view extends under it.
void setTransparentNavigation(views::ViewController& controller);

void dismiss(views::ViewController& controller);
void dismissBlock(views::ViewController& controller, std::function<void()> completion);
// Ends editing in the key window and pops the navigation stack, animated.
void pop(views::ViewController& controller);
// Pops to the controller nearest the root that `matches`; pops one level without a matcher or a stack; nothing
// when none matches.
void popToViewControllerClass(views::ViewController& controller,
                              const std::function<bool(const views::ViewController&)>& matches);
template <class T>
void popToViewControllerClass(views::ViewController& controller) {
  popToViewControllerClass(controller,
                           [](const views::ViewController& c) { return dynamic_cast<const T*>(&c) != nullptr; });
}
// Null: pop. Else pops the stack down to that controller, animated.
void popToViewControllerObject(views::ViewController& controller,
                               const std::shared_ptr<views::ViewController>& target);

}  // namespace KPAdditional
