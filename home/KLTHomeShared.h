#pragma once
// What the home screens read of the signed-in user and how they open the class flows, written once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace views {
class ViewController;
}

namespace KLTHome {
// "userInfo.name" when it is a non-empty text, else nothing.
std::optional<std::string> userName();
// The name when there is one, else "userInfo.phone" ("" without a record).
std::string nameOrPhone();
// Pushes a new join step (animated) on the controller's navigation stack.
void pushJoinClass(views::ViewController& controller, std::int64_t step);
// Pushes a new create-flow step (animated) on the controller's navigation stack.
void pushCreateClass(views::ViewController& controller, std::int64_t step);
// 1 (own name first) when the user has no name, else 2.
inline std::int64_t stepByName() { return userName() ? 2 : 1; }
}  // namespace KLTHome

namespace views {
class View;
}

namespace KLTHome {
// Adds `child` to `parent` filling it edge to edge (kept so by the parent's layout rules when it has them).
void addFilling(views::View& parent, const std::shared_ptr<views::View>& child);
}  // namespace KLTHome
