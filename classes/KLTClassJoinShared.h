#pragma once
// What the class screens share: texts, the children's status replies of the join screens (the current flow and the
// older road), going on to the next screen, and leaving for the home container.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace views {
class Button;
class ViewController;
}

namespace KLTJoinShared {

// The main bundle's text for a key.
using foundation::localized;
// The texts joined by ",".
std::string joinIds(const std::vector<std::string>& ids);
// True when the server turned the request down (an HTTP status of 400–499 other than 401); false when it got no
// answer (no network, refused, timed out, lost …), an unreadable one, or the server failed (500 and above).
bool serverRefused(const foundation::Error& error);
// The reply's "students" into the mapping: "student_id" → "student_status" (a missing status removes the id).
void applyStatuses(const foundation::Json& reply, std::map<std::string, std::int64_t>& mapping);
// Removes from the selection every id whose known status is not 2 (may join).
void dropUnjoinable(std::vector<std::string>& selection, const std::map<std::string, std::int64_t>& mapping);
// Pushes `next` onto the navigation stack of `from`, animated; nothing when `from` is null or has no stack.
void push(const std::shared_ptr<views::ViewController>& from, const std::shared_ptr<views::ViewController>& next);
// A bar button of the older join screens: the title in blue 14 pt.
std::shared_ptr<views::Button> barButton(const std::string& title, double width, std::function<void()> action);
// Pops the controller's stack back to the home container, the first controller named "KLTMainController".
void popToMain(views::ViewController& controller);

}  // namespace KLTJoinShared
