/*
 * Reads the signed-in user's name or phone by key path, pushes the join and create steps, and fits
 * a child view to its parent.
 */
#include "home/KLTHomeShared.h"

#include "frame/ScreenRoutes.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/views/NavigationController.h"
#include "store/KLTMe.h"

namespace KLTHome {

namespace {
// A missing user, a missing value, a value that is no text and an empty text all come out as
// nothing, so callers test one case.
std::optional<std::string> textAt(const char* keyPath) {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  if (!me) return std::nullopt;
  const auto value = foundation::valueForKeyPath(*me, keyPath);
  auto text = value ? foundation::json::textValue(*value) : std::nullopt;
  if (!text || text->empty()) return std::nullopt;
  return text;
}
}  // namespace

std::optional<std::string> userName() { return textAt("userInfo.name"); }

std::string nameOrPhone() {
  if (auto name = userName()) return *name;
  return textAt("userInfo.phone").value_or("");
}

void pushJoinClass(views::ViewController& controller, std::int64_t step) {
  auto nav = controller.navigationController();
  // Without a navigation controller the screen is not even made.
  if (nav) nav->pushViewController(routes::screen(routes::ClassJoin{step}), true);
}

void pushCreateClass(views::ViewController& controller, std::int64_t step) {
  auto nav = controller.navigationController();
  if (nav) nav->pushViewController(routes::screen(routes::ClassCreate{step}), true);
}

}  // namespace KLTHome

#include "ui/KLTLayoutView.h"

namespace KLTHome {

void addFilling(views::View& parent, const std::shared_ptr<views::View>& child) {
  child->setFrame(parent.bounds());
  parent.addSubview(child);
  if (auto* layoutView = dynamic_cast<KLTLayoutView*>(&parent)) {
    // Rules the layout may still hold for the child go first, so that adding it again does not
    // pile new edges on old ones.
    layoutView->layout.remove(*child);
    layoutView->layout.edges(child);
  }
}

}  // namespace KLTHome
