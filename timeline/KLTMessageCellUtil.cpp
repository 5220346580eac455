#include "timeline/KLTMessageCellUtil.h"

#include <limits>

#include "app/CollectionHelpers.h"
#include "app/DateHelpers.h"
#include "app/StringHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTColor.h"

using foundation::Json;

namespace {

constexpr char kSystemUserId[] = "SYSTEMADMIN_USER_ID";

bool present(const std::optional<Json>& value) {
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return !value->empty();
  return true;
}

std::int64_t integerAt(const KLTMessageRef& message, std::string_view path) {
  auto value = message.valueForKeyPath(path);
  return value ? foundation::json::int64Value(*value).value_or(0) : 0;
}

std::optional<std::string> optionalTextAt(const KLTMessageRef& message, std::string_view path) {
  auto value = message.valueForKeyPath(path);
  return value ? foundation::json::stringValue(*value) : std::nullopt;
}

std::string textAt(const KLTMessageRef& message, std::string_view path) {
  return optionalTextAt(message, path).value_or("");
}

Json attachmentsOfType(const KLTMessageRef& message, const char* type) {
  Json result = Json::array();
  auto attachments = message.valueForKeyPath("attachment");
  if (!attachments || !attachments->is_array()) return result;
  for (const auto& entry : *attachments) {
    if (entry.is_object() && entry.contains("type") && entry["type"] == type) result.push_back(entry);
  }
  return result;
}

using foundation::localized;

}  // namespace

std::optional<Json> KLTMessageRef::valueForKeyPath(std::string_view path) const {
  if (json_) return foundation::valueForKeyPath(*json_, path);
  if (object_) return foundation::valueForKeyPath(*object_, path);
  return std::nullopt;
}

const KLTMessageEntity* KLTMessageRef::entity() const { return dynamic_cast<const KLTMessageEntity*>(object_); }

bool KLTMessageCellUtil::isValidate(const KLTMessageRef& message) {
  return integerAt(message, "state") == KLTMessageSendStateSent;
}

std::string KLTMessageCellUtil::messageSenderFromText(const KLTMessageRef& message) {
  return foundation::str::format(isSystemMessage(message) ? "%@" : "%@老师", {textAt(message, "send_user_name")});
}

std::string KLTMessageCellUtil::messageSenderTime(const KLTMessageRef& message) {
  return KLTTimeDisplay::displayTime(static_cast<double>(integerAt(message, "created_at")) / 1000.0);
}

std::string KLTMessageCellUtil::messageTitleText(const KLTMessageRef& message) {
  if (auto entity = message.entity()) return entity->tag();
  return KLTMessageTag::tagOf(optionalTextAt(message, "content"));
}

std::optional<std::string> KLTMessageCellUtil::messageContentText(const KLTMessageRef& message) {
  std::optional<std::string> content;
  if (auto entity = message.entity()) {
    if (entity->content()) content = entity->contentWithoutTag();
  } else if (auto raw = optionalTextAt(message, "content")) {
    content = KLTMessageTag::contentWithoutTagOf(raw);
  }
  if (!content || content->empty()) return content;
  const std::string placeholder = localized("TEXT_MESSAGE_REPLACE_IMAGE");
  std::string text = placeholder.empty() ? *content : foundation::str::replaceAll(*content, placeholder, "");
  return Additional::trimString(text);
}

Json KLTMessageCellUtil::messageImages(const KLTMessageRef& message) { return attachmentsOfType(message, "img"); }
Json KLTMessageCellUtil::messageHomeworks(const KLTMessageRef& message) {
  return attachmentsOfType(message, "homework");
}
Json KLTMessageCellUtil::messageFormates(const KLTMessageRef& message) {
  return attachmentsOfType(message, "number_list");
}

std::int64_t KLTMessageCellUtil::messageNeedConfirmStatus(const KLTMessageRef& message) {
  return integerAt(message, "confirm_status");
}

std::int64_t KLTMessageCellUtil::messageConfirmStatus(const KLTMessageRef& message,
                                                      const std::optional<std::string>& studentId) {
  auto entity = message.entity();
  return entity ? entity->messageConfirmInfoByStudentId(studentId) : std::numeric_limits<std::int64_t>::max();
}

std::int64_t KLTMessageCellUtil::messageShowType(const KLTMessageRef& message) {
  return integerAt(message, "message_show_type");
}

views::AttributedString KLTMessageCellUtil::messageViewsText(const KLTMessageRef& message) {
  // A message nobody has counted yet shows 0 viewers.
  const auto lookCount = message.valueForKeyPath("look_student_count");
  const std::string countText =
      lookCount && !lookCount->is_null() ? foundation::str::format("%@", {*lookCount}) : std::string("0");
  views::TextAttributes count, rest;
  count.font = rest.font = views::Font::system(11);
  count.color = KLTColor::blueColor01();
  rest.color = KLTColor::grayColor03();
  return KPAdditional::attributeStringWithParams(
      {AttributeParam(foundation::str::format(localized("TEXT_MESSAGE_READ_COUNT"), {countText}), count),
       AttributeParam(localized("TEXT_NOTEMESSAGE_ALREADYREAD") + "...", rest)});
}

std::vector<std::shared_ptr<KLTCommentEntity>> KLTMessageCellUtil::messageComments(const KLTMessageRef& message) {
  auto entity = message.entity();
  return entity ? entity->commentList() : std::vector<std::shared_ptr<KLTCommentEntity>>{};
}

bool KLTMessageCellUtil::isSystemMessage(const KLTMessageRef& message) {
  auto sender = message.valueForKeyPath("send_user_id");
  return sender && sender->is_string() && *sender == kSystemUserId;
}

std::optional<Json> KLTMessageCellUtil::messageConfirmStudents(const KLTMessageRef& message) {
  return message.valueForKeyPath("confirm_students");
}

float KLTMessageCellUtil::messageConfirmPercent(const KLTMessageRef& message) {
  const auto list = messageConfirmStudents(message);
  if (!present(list) || !list->is_array()) return 0;
  int confirmed = 0, counted = 0;
  for (const auto& entry : *list) {
    std::int64_t status = 0;
    if (entry.is_object()) {
      if (auto value = foundation::json::nonNullValue(entry, "message_confirm_status"))
        status = foundation::json::int64Value(*value).value_or(0);
    }
    if (status > 0) ++confirmed;
    if (status != -1) ++counted;
  }
  // Nobody counted (every status −1): no share rather than 0 / 0.
  if (counted == 0) return 0;
  return static_cast<float>(confirmed) / static_cast<float>(counted);
}
