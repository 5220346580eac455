/*
 * Turns a reply about children into a map of statuses, trims a selection by that map, and handles
 * small navigation steps. No state is kept here: the map and the selection belong to the caller.
 * applyStatuses has to run before dropUnjoinable, which judges each id by what the map holds at
 * that moment.
 */
#include "classes/KLTClassJoinShared.h"

#include <algorithm>

#include "classes/KLTClassListCell.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/net/Http.h"
#include "platform/views/Button.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"
#include "ui/ViewControllerAdditional.h"

namespace KLTJoinShared {

std::string joinIds(const std::vector<std::string>& ids) {
  std::string out;
  // The comma depends on the text so far: "3" and "7" give "3,7", and an empty list gives an empty
  // text.
  for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

bool serverRefused(const foundation::Error& error) {
  // A failing status replaces the transport's code with the status itself. 401 is not about the key: the session
  // ended, which the error's own text says.
  return error.domain == net::kErrorDomain && error.code >= 400 && error.code <= 499 && error.code != 401;
}

void applyStatuses(const foundation::Json& reply, std::map<std::string, std::int64_t>& mapping) {
  for (const auto& entry : foundation::json::listAt(reply, "students").value()) {
    // A status belongs to the child whose id the entry names as a text; any other id names no child.
    const auto studentId = foundation::json::identityValue(entry, "student_id");
    if (!studentId) continue;
    const std::string& id = *studentId;
    // A status that is missing or not a number erases the id, so an older status does not outlive
    // this reply. Ids the reply does not name keep their entries.
    const auto status = entry.contains("student_status") ? KLTJoin::status(entry["student_status"]) : std::nullopt;
    if (status) mapping[id] = *status;
    else mapping.erase(id);
  }
}

void dropUnjoinable(std::vector<std::string>& selection, const std::map<std::string, std::int64_t>& mapping) {
  selection.erase(std::remove_if(selection.begin(), selection.end(),
                                 [&](const std::string& id) {
                                   // An id the map does not know stays selected. With a = 4 and b
                                   // = 2 in the map, the selection a, b, c becomes b, c, in the
                                   // same order.
                                   const auto known = mapping.find(id);
                                   return known != mapping.end() && known->second != KLTJoinStatusNotJoined;
                                 }),
                  selection.end());
}

void push(const std::shared_ptr<views::ViewController>& from, const std::shared_ptr<views::ViewController>& next) {
  if (!from) return;
  if (auto nav = from->navigationController()) nav->pushViewController(next, true);
}

void popToMain(views::ViewController& controller) {
  // The match is on the className() text, so renaming it in the home controller means changing it
  // here too.
  KPAdditional::popToViewControllerClass(
      controller, [](const views::ViewController& c) { return c.className() == "KLTMainController"; });
}

std::shared_ptr<views::Button> barButton(const std::string& title, double width, std::function<void()> action) {
  auto button = std::make_shared<views::Button>(views::Rect(0, 0, width, 44));
  button->setTitle(title);
  button->setTitleColor(views::Color::rgb(47, 171, 247));
  button->setTitleFont(views::Font::system(14));
  button->addTarget(std::move(action), views::ControlEvent::TouchUpInside);
  return button;
}

}  // namespace KLTJoinShared
