/*
 * Turns one message into the values its cell draws: sender, time, title, text, attachments by
 * type, read and confirm figures, and the book and task lines of the first attachment. A message
 * arrives as a KLTMessageRef, which wraps either a JSON record or a stored object, and the key
 * path lookup hides which one it is. Fields that need more than a lookup, such as comments or one
 * student's confirm status, come from the stored entity and fall back to a fixed value without it.
 * Nothing here keeps state, so each call reads the message again.
 */
#include "timeline/KLTMessageCellUtil.h"

#include <limits>

#include "frame/CollectionHelpers.h"
#include "frame/DateHelpers.h"
#include "frame/StringHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTColor.h"

using foundation::Json;

namespace {

// Compared as this exact text with "send_user_id".
constexpr char kSystemUserId[] = "SYSTEMADMIN_USER_ID";

// Absent, null, "", [] and {} are not present. Numbers and booleans are, so 0 and false count as
// values.
bool present(const std::optional<Json>& value) {
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return !value->empty();
  return true;
}

// A path that is missing and a value that does not convert both give 0, so callers cannot tell
// them from a stored 0.
std::int64_t integerAt(const KLTMessageRef& message, std::string_view path) {
  auto value = message.valueForKeyPath(path);
  return value ? foundation::json::int64Value(*value).value_or(0) : 0;
}

// Keeps "no text" (nullopt) apart from an empty text, which the title and content methods pass on;
// textAt folds both into "".
std::optional<std::string> optionalTextAt(const KLTMessageRef& message, std::string_view path) {
  auto value = message.valueForKeyPath(path);
  return value ? foundation::json::stringValue(*value) : std::nullopt;
}

std::string textAt(const KLTMessageRef& message, std::string_view path) {
  return optionalTextAt(message, path).value_or("");
}

// The result is an array even when the message has no attachments, and the matches keep their
// order in the list. The key is tested before the lookup because the entry is const and a missing
// key could not be added to it.
Json attachmentsOfType(const KLTMessageRef& message, const char* type) {
  Json result = Json::array();
  auto attachments = message.valueForKeyPath("attachment");
  if (!attachments || !attachments->is_array()) return result;
  for (const auto& entry : *attachments) {
    if (entry.is_object() && entry.contains("type") && entry["type"] == type) result.push_back(entry);
  }
  return result;
}

// The text of a count as the cards show it: "0" when the message has none yet.
std::string shownCount(const std::optional<Json>& value) {
  return value && !value->is_null() ? foundation::str::format("%@", {*value}) : std::string("0");
}

// The first entry of the "attachment" list, when there is one.
std::optional<Json> firstAttachment(const KLTMessageRef& message) {
  // The list is local to this call, so the entry is returned as a copy and not as a reference into
  // it.
  auto attachments = message.valueForKeyPath("attachment");
  if (!attachments || !attachments->is_array() || attachments->empty()) return std::nullopt;
  return attachments->front();
}

// The value at `path` of the first attachment.
std::optional<Json> firstAttachmentValue(const KLTMessageRef& message, std::string_view path) {
  // Only the entry at the front counts, whatever its type; a book further down the list is not
  // found.
  auto first = firstAttachment(message);
  if (!first || !first->is_object()) return std::nullopt;
  return foundation::valueForKeyPath(*first, path);
}

// The text at `path` of the first attachment; "" when it is not present.
std::string firstAttachmentText(const KLTMessageRef& message, std::string_view path) {
  auto value = firstAttachmentValue(message, path);
  if (!present(value)) return "";
  return foundation::json::stringValue(*value).value_or("");
}

using foundation::localized;

}  // namespace

// The JSON record wins when both sources are set; with neither, every path is absent and the
// callers fall back to their defaults.
std::optional<Json> KLTMessageRef::valueForKeyPath(std::string_view path) const {
  if (json_) return foundation::valueForKeyPath(*json_, path);
  if (object_) return foundation::valueForKeyPath(*object_, path);
  return std::nullopt;
}

// Null when there is no object or it is of another type. Callers must test the result before using
// it.
const KLTMessageEntity* KLTMessageRef::entity() const { return dynamic_cast<const KLTMessageEntity*>(object_); }

bool KLTMessageCellUtil::isValidate(const KLTMessageRef& message) {
  return integerAt(message, "state") == KLTMessageSendStateSent;
}

// A system sender's name stands alone, any other gets the suffix: "A" becomes "A老师". The name goes
// in as an argument, so a percent sign in it is not read as a format.
std::string KLTMessageCellUtil::messageSenderFromText(const KLTMessageRef& message) {
  return foundation::str::format(isSystemMessage(message) ? "%@" : "%@老师", {textAt(message, "send_user_name")});
}

// "created_at" is in milliseconds and the display takes seconds: 1500 becomes 1.5. Dividing as
// double keeps the fraction.
std::string KLTMessageCellUtil::messageSenderTime(const KLTMessageRef& message) {
  return KLTTimeDisplay::displayTime(static_cast<double>(integerAt(message, "created_at")) / 1000.0);
}

std::string KLTMessageCellUtil::messageTitleText(const KLTMessageRef& message) {
  if (auto entity = message.entity()) return entity->tag();
  return KLTMessageTag::tagOf(optionalTextAt(message, "content"));
}

// Nullopt means the message has no content at all. A content made only of picture placeholders
// ends as "", so callers have to handle both.
std::optional<std::string> KLTMessageCellUtil::messageContentText(const KLTMessageRef& message) {
  std::optional<std::string> content;
  if (auto entity = message.entity()) {
    if (entity->content()) content = entity->contentWithoutTag();
  } else if (auto raw = optionalTextAt(message, "content")) {
    content = KLTMessageTag::contentWithoutTagOf(raw);
  }
  if (!content || content->empty()) return content;
  const std::string placeholder = localized("TEXT_MESSAGE_REPLACE_IMAGE");
  // An empty placeholder leaves nothing to search for, so the content is then kept as it is.
  // Trimming comes last because taking out a placeholder can leave blanks at the ends.
  std::string text = placeholder.empty() ? *content : foundation::str::replaceAll(*content, placeholder, "");
  return Additional::trimString(text);
}

// These three share one filter and differ only in the attachment type they ask for.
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

// Without an entity the answer is the largest int64, which keeps it apart from a status of 0. It
// also passes a test for "greater than 0", so compare with care.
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
  const std::string viewed = shownCount(message.valueForKeyPath("look_student_count"));
  views::TextAttributes count, rest;
  // Both parts share the font size; only the colour sets the count off from the words after it.
  count.font = rest.font = views::Font::system(11);
  count.color = KLTColor::blueColor01();
  rest.color = KLTColor::grayColor03();
  return KPAdditional::attributeStringWithParams(
      {AttributeParam(foundation::str::format(localized("TEXT_MESSAGE_READ_COUNT"), {viewed}), count),
       AttributeParam(localized("TEXT_NOTEMESSAGE_ALREADYREAD") + "...", rest)});
}

std::vector<std::shared_ptr<KLTCommentEntity>> KLTMessageCellUtil::messageComments(const KLTMessageRef& message) {
  auto entity = message.entity();
  return entity ? entity->commentList() : std::vector<std::shared_ptr<KLTCommentEntity>>{};
}

// An id that is not a string never matches, so such a message counts as sent by a person.
bool KLTMessageCellUtil::isSystemMessage(const KLTMessageRef& message) {
  auto sender = message.valueForKeyPath("send_user_id");
  return sender && sender->is_string() && *sender == kSystemUserId;
}

std::optional<Json> KLTMessageCellUtil::messageConfirmStudents(const KLTMessageRef& message) {
  return message.valueForKeyPath("confirm_students");
}

// A share from 0 to 1, not a figure out of 100. Statuses 1, 2, 0 and -1 give 2 confirmed of 3
// counted, about 0.67.
float KLTMessageCellUtil::messageConfirmPercent(const KLTMessageRef& message) {
  const auto list = messageConfirmStudents(message);
  if (!present(list) || !list->is_array()) return 0;
  int confirmed = 0, counted = 0;
  for (const auto& entry : *list) {
    std::int64_t status = 0;
    // An entry that is no object, or has no status, keeps 0: it is counted but not confirmed.
    if (entry.is_object()) {
      if (auto value = foundation::json::nonNullValue(entry, "message_confirm_status"))
        status = foundation::json::int64Value(*value).value_or(0);
    }
    if (status > 0) ++confirmed;
    // Only -1 takes a student out of the count. Since a status above 0 is counted too, the share
    // cannot exceed 1.
    if (status != -1) ++counted;
  }
  // Nobody counted (every status −1): no share rather than 0 / 0.
  if (counted == 0) return 0;
  return static_cast<float>(confirmed) / static_cast<float>(counted);
}

// The line holds the time alone; no recipient is read.
views::AttributedString KLTMessageCellUtil::messageSenderToText(const KLTMessageRef& message) {
  views::TextAttributes time;
  time.font = views::Font::system(11);
  time.color = views::Color::rgb(191, 188, 184);
  return KPAdditional::attributeStringWithParams({AttributeParam(messageSenderTime(message), time)});
}

// The cast wraps negative values to very large ones; a missing type is 0.
std::uint64_t KLTMessageCellUtil::messageType(const KLTMessageRef& message) {
  return static_cast<std::uint64_t>(integerAt(message, "msgType"));
}

std::string KLTMessageCellUtil::messageBookInfoText(const KLTMessageRef& message) {
  return firstAttachmentText(message, "data.book_name");
}

std::string KLTMessageCellUtil::messageBookPressText(const KLTMessageRef& message) {
  return firstAttachmentText(message, "data.press");
}

// Small words alternate with large numbers: 20 topics and 30 minutes read "共20题 约30分钟". Without an
// attachment both numbers show as 0.
views::AttributedString KLTMessageCellUtil::messageBookTaskText(const KLTMessageRef& message) {
  views::TextAttributes word, number;
  word.color = number.color = views::Color::rgb(68, 68, 68);
  word.font = views::Font::system(12);
  number.font = views::Font::system(28);
  return KPAdditional::attributeStringWithParams({
      AttributeParam("共", word),
      AttributeParam(shownCount(firstAttachmentValue(message, "data.topic_count")), number),
      AttributeParam("题 约", word),
      AttributeParam(shownCount(firstAttachmentValue(message, "data.use_time")), number),
      AttributeParam("分钟", word),
  });
}

std::optional<Json> KLTMessageCellUtil::messageHomeworkSignData(const KLTMessageRef& message) {
  return message.valueForKeyPath("message.signData");
}

// Uses the same viewer count as messageViewsText, here as plain text.
std::string KLTMessageCellUtil::messageTipText(const KLTMessageRef& message) {
  return foundation::str::format(localized("TEXT_NOTEMESSAGE_READ"),
                                 {shownCount(message.valueForKeyPath("look_student_count"))});
}
