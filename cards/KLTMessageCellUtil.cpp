/*
 * Turns a class message into the plain values and styled texts that a card shows. Most readers
 * fetch one key path from the message, convert it to a number or text, and fall back to 0 or ""
 * when the conversion yields nothing. Title and content ask the stored entity first and parse the
 * raw "content" when there is none. Book texts and counts go through the first-attachment helpers,
 * where a missing step ends the lookup. No state is kept between calls, so their order does not
 * matter; the last group passes the message on to KLTMessageReaders.
 */
#include "cards/KLTMessageCellUtil.h"

#include "frame/CollectionHelpers.h"
#include "frame/DateHelpers.h"
#include "frame/StringHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTColor.h"

using foundation::Json;
namespace json = foundation::json;

namespace {

// Null and empty strings, arrays or objects count as not present, but a number or boolean counts
// whatever its value, so 0 and false are present.
bool present(const std::optional<Json>& value) {
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return !value->empty();
  return true;
}

// The text of a count as the cards show it: "0" when the message has none yet.
std::string shownCount(const std::optional<Json>& value) {
  // Null is tested besides absence because a key may be stored as JSON null; either one skips the
  // formatter and gives "0".
  return value && !value->is_null() ? foundation::str::format("%@", {*value}) : std::string("0");
}

// The first entry of the "attachment" list, when there is one.
std::optional<Json> firstAttachment(const KLTMessageRef& message) {
  auto attachments = message.valueForKeyPath("attachment");
  // front() on an empty array is undefined, so emptiness is ruled out first. The entry is returned
  // as a copy and outlives the local list.
  if (!attachments || !attachments->is_array() || attachments->empty()) return std::nullopt;
  return attachments->front();
}

// The value at `path` of the first attachment.
std::optional<Json> firstAttachmentValue(const KLTMessageRef& message, std::string_view path) {
  auto first = firstAttachment(message);
  // A first entry that is, say, a bare string has no keys to follow, so it is answered like a
  // missing one.
  if (!first || !first->is_object()) return std::nullopt;
  return foundation::valueForKeyPath(*first, path);
}

// The text at `path` of the first attachment; "" when it is not present.
std::string firstAttachmentText(const KLTMessageRef& message, std::string_view path) {
  auto value = firstAttachmentValue(message, path);
  // present() is false for an empty optional, which is what allows the dereference below; a value
  // that does not convert to text still ends as "".
  if (!present(value)) return "";
  return json::stringValue(*value).value_or("");
}

using foundation::localized;

}  // namespace

bool KLTMessageCellUtil::isValidate(const KLTMessageRef& message) {
  return json::int64Value(message.valueForKeyPath("state")).value_or(0) == KLTMessageSendStateSent;
}

std::string KLTMessageCellUtil::messageSenderFromText(const KLTMessageRef& message) {
  // With the name "Li" a system message gives "Li" and another one "Li老师"; if the name is missing,
  // the latter is just "老师".
  return foundation::str::format(isSystemMessage(message) ? "%@" : "%@老师",
                                 {json::stringValue(message.valueForKeyPath("send_user_name")).value_or("")});
}

std::string KLTMessageCellUtil::messageSenderTime(const KLTMessageRef& message) {
  // Milliseconds become seconds with the fraction kept: 1500 gives 1.5. A message without the key
  // is shown as time 0.
  const auto createdAt = json::int64Value(message.valueForKeyPath("created_at")).value_or(0);
  return KLTTimeDisplay::displayTime(static_cast<double>(createdAt) / 1000.0);
}

std::string KLTMessageCellUtil::messageTitleText(const KLTMessageRef& message) {
  if (auto entity = message.entity()) return entity->tag();
  return KLTMessageTag::tagOf(json::stringValue(message.valueForKeyPath("content")));
}

std::optional<std::string> KLTMessageCellUtil::messageContentText(const KLTMessageRef& message) {
  std::optional<std::string> content;
  if (auto entity = message.entity()) {
    // Testing content() first leaves the result unset for an entity without content, whatever
    // contentWithoutTag() would give.
    if (entity->content()) content = entity->contentWithoutTag();
  } else if (auto raw = json::stringValue(message.valueForKeyPath("content"))) {
    content = KLTMessageTag::contentWithoutTagOf(raw);
  }
  // Returning here keeps nullopt and "" apart for the caller and guarantees that *content is set
  // below.
  if (!content || content->empty()) return content;
  const std::string placeholder = localized("TEXT_MESSAGE_REPLACE_IMAGE");
  // An empty placeholder is nothing to search for, so the content is then used as it is. Trimming
  // comes last because removing a placeholder at either end can expose a space: "Hi " becomes
  // "Hi".
  std::string text = placeholder.empty() ? *content : foundation::str::replaceAll(*content, placeholder, "");
  return Additional::trimString(text);
}

std::int64_t KLTMessageCellUtil::messageNeedConfirmStatus(const KLTMessageRef& message) {
  return json::int64Value(message.valueForKeyPath("confirm_status")).value_or(0);
}

std::int64_t KLTMessageCellUtil::messageShowType(const KLTMessageRef& message) {
  // A missing type reads as 0, which is neither the normal 10 nor the revoked 20.
  return json::int64Value(message.valueForKeyPath("message_show_type")).value_or(0);
}

views::AttributedString KLTMessageCellUtil::messageViewsText(const KLTMessageRef& message) {
  // A message nobody has counted yet shows 0 viewers.
  const std::string viewed = shownCount(message.valueForKeyPath("look_student_count"));
  views::TextAttributes count, rest;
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

views::AttributedString KLTMessageCellUtil::messageSenderToText(const KLTMessageRef& message) {
  views::TextAttributes time;
  time.font = views::Font::system(11);
  time.color = views::Color::rgb(191, 188, 184);
  return KPAdditional::attributeStringWithParams({AttributeParam(messageSenderTime(message), time)});
}

std::uint64_t KLTMessageCellUtil::messageType(const KLTMessageRef& message) {
  return static_cast<std::uint64_t>(json::int64Value(message.valueForKeyPath("msgType")).value_or(0));
}

std::string KLTMessageCellUtil::messageBookInfoText(const KLTMessageRef& message) {
  return firstAttachmentText(message, "data.book_name");
}

std::string KLTMessageCellUtil::messageBookPressText(const KLTMessageRef& message) {
  return firstAttachmentText(message, "data.press");
}

views::AttributedString KLTMessageCellUtil::messageBookTaskText(const KLTMessageRef& message) {
  views::TextAttributes word, number;
  word.color = number.color = views::Color::rgb(68, 68, 68);
  word.font = views::Font::system(12);
  number.font = views::Font::system(28);
  // The runs are joined in this order: a topic count of 20 and a time of 30 read "共20题 约30分钟".
  return KPAdditional::attributeStringWithParams({
      AttributeParam("共", word),
      AttributeParam(shownCount(firstAttachmentValue(message, "data.topic_count")), number),
      AttributeParam("题 约", word),
      AttributeParam(shownCount(firstAttachmentValue(message, "data.use_time")), number),
      AttributeParam("分钟", word),
  });
}

std::optional<Json> KLTMessageCellUtil::messageHomeworkSignData(const KLTMessageRef& message) {
  // Nothing is converted or defaulted here, so the caller has to handle nullopt and a value of an
  // unexpected type.
  return message.valueForKeyPath("message.signData");
}

std::string KLTMessageCellUtil::messageTipText(const KLTMessageRef& message) {
  // Takes the number the same way as messageViewsText, so both texts agree on it.
  return foundation::str::format(localized("TEXT_NOTEMESSAGE_READ"),
                                 {shownCount(message.valueForKeyPath("look_student_count"))});
}

// ---- the store's readers

Json KLTMessageCellUtil::messageImages(const KLTMessageRef& message) { return KLTMessageReaders::messageImages(message); }
Json KLTMessageCellUtil::messageHomeworks(const KLTMessageRef& message) {
  return KLTMessageReaders::messageHomeworks(message);
}
Json KLTMessageCellUtil::messageFormates(const KLTMessageRef& message) {
  return KLTMessageReaders::messageFormates(message);
}
std::int64_t KLTMessageCellUtil::messageConfirmStatus(const KLTMessageRef& message,
                                                      const std::optional<std::string>& studentId) {
  // The answer for "no state" is an ordinary integer, so callers must test for it before they
  // compare states.
  return KLTMessageReaders::messageConfirmStatus(message, studentId);
}
bool KLTMessageCellUtil::isSystemMessage(const KLTMessageRef& message) {
  return KLTMessageReaders::isSystemMessage(message);
}
std::optional<Json> KLTMessageCellUtil::messageConfirmStudents(const KLTMessageRef& message) {
  return KLTMessageReaders::messageConfirmStudents(message);
}
float KLTMessageCellUtil::messageConfirmPercent(const KLTMessageRef& message) {
  // This is a share, not a percentage: statuses 1, 0 and −1 give 1 of 2, or 0.5.
  return KLTMessageReaders::messageConfirmPercent(message);
}
