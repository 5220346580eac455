/*
 * Turns a teacher's topic selection into a homework attachment. A time choice pop-up is shown
 * first, and its send closes it and passes the minutes to `requestPublish`, which reads the chosen
 * topics from the book's tree, records them in the local history and then calls the callback. The
 * id list helpers give the comma-separated form the history stores, and a small factory builds the
 * publish button.
 */
#include "homework/KLTHomeworkPublishing.h"

#include "homework/KLTHomeworkViewerRows.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Storyboard.h"
#include "store/KLTLocalEntity.h"
#include "store/KLTMessage.h"
#include "store/KLTSignedInUser.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
namespace json = foundation::json;
using views::Rect;

namespace KLTBookRecord {

// Empty parts are kept, so positions survive: "a,,b" gives {"a", "", "b"} and "a," gives {"a",
// ""}. The last part is pushed before the loop ends, so the result has at least one entry.
std::vector<std::string> splitIds(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::string joinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
  return out;
}

}  // namespace KLTBookRecord

namespace {
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }
}  // namespace

std::shared_ptr<KLTTimeChoiceView> KLTHomeworkPublisher::showTimeChoice(std::uint64_t defaultRow) {
  auto view = views::Nib::load<KLTTimeChoiceView>("KLTTimeChoiceView");
  if (!view) return nullptr;
  view->delegate = weak_from_this();
  pending_ = view;
  KPPromptUtil::prompt()->showPopView(view, true);
  if (defaultRow != 0) view->setDefaultRow(defaultRow);
  return view;
}

void KLTHomeworkPublisher::timeChoiceDidSendWithTime(KLTTimeChoiceView& view, std::int64_t minutes) {
  // Only the pop-up shown last is listened to, and only for its first send.
  auto pending = pending_.lock();
  if (pending.get() != &view) return;
  // Clearing `pending_` before publishing is what limits a pop-up to one send: a second send
  // compares null with the view's address and returns above.
  pending_.reset();
  timeChoice(view, minutes);
}

void KLTHomeworkPublisher::timeChoice(KLTTimeChoiceView&, std::int64_t minutes) {
  device::Analytics::shared().event("choosetime-sure");
  KPPromptUtil::prompt()->hidePopView();
  requestPublish(minutes);
}

std::optional<Json> KLTHomeworkPublisher::requestPublish(std::int64_t minutes) {
  if (!bookCharpterModel) return std::nullopt;
  const auto clazzId = classObj ? classObj->oid() : std::nullopt;
  const auto bookId = json::textValue(bookModel, "oid");
  const auto name = json::textValue(bookModel, "name");
  const auto press = json::textValue(bookModel, "press");
  const auto children = KLTMessage::content_children(bookCharpterModel->contentChilds);
  // The pair's first entry must be the boolean true and its second is the content tree; with
  // anything else neither the history nor the callback is touched.
  if (!children || !children->is_array() || children->size() < 2 || !(*children)[0].is_boolean() ||
      !(*children)[0].get<bool>())
    return std::nullopt;
  std::vector<std::string> ids;
  // A topic without a pid still adds an empty id, so the count in the attachment equals the number
  // of selected topics.
  for (const auto& topic : bookCharpterModel->getSelectTopics()) ids.push_back(topic->pid.value_or(""));
  const Json attachment = KLTMessage::homeworkAttachment(bookId, name, minutes, press,
                                                         static_cast<std::int64_t>(ids.size()), (*children)[1]);
  // An empty selection leaves the history alone, since a joined empty list would read back through
  // `splitIds` as one empty id.
  if (!ids.empty()) {
    const Json history{{"oid", textOrNull(bookId)},
                       {"topic_ids", KLTBookRecord::joinIds(ids)},
                       {"name", textOrNull(name)},
                       {"press", textOrNull(press)},
                       {"isbn", textOrNull(json::textValue(bookModel, "isbn"))}};
    KLTLocalEntity::saveHistoryHomework(history, KLTSignedInUser::userId(), clazzId, bookId);
  }
  if (selectedHomeworkAttachements) selectedHomeworkAttachements(attachment);
  return attachment;
}

namespace KLTPublishButton {
std::shared_ptr<views::Button> make(views::View& parent) {
  auto button = std::make_shared<views::Button>();
  button->setImage(views::Image::named("homework_exercise_sign_mark"));
  button->setImage(views::Image::named("homework_exercise_sign_mark_n"), views::ControlState::Disabled);
  KPButton::setFitImageSize(*button);
  button->setEnabled(false);
  parent.addSubview(button);
  std::weak_ptr<views::Button> weak = button;
  KLTHomeworkLayout::onLayout(parent, [weak](const Rect& bounds) {
    // In a parent 320 wide and 480 high the button lands at x 262, y 422.
    if (auto b = weak.lock()) b->setFrame(Rect(bounds.maxX() - 14 - 44, bounds.maxY() - 14 - 44, 44, 44));
  });
  return button;
}
}  // namespace KLTPublishButton

