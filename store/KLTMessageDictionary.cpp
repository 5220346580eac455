// The class-message dictionary and its attachment builders.
#include "platform/foundation/JsonUtil.h"
#include "store/KLTMessage.h"
#include "store/KLTAttachmentKind.h"

using foundation::Json;

namespace {

// A missing text becomes JSON null instead of being left out, so the dictionaries built here keep
// the same keys whatever the caller has.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The type is tested first because get_ref throws on a value that is not a string; a number or
// null simply counts as no text.
bool isNonEmptyText(const Json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

}  // namespace

// An absent key gives nullopt, while a key stored as null gives a Json holding null, so callers
// that need text must still check the type.
std::optional<Json> KLTMessage::content(const Json& message) {
  if (!message.is_object() || !message.contains("content")) return std::nullopt;
  return message["content"];
}

void KLTMessage::setContent(Json& message, const std::optional<std::string>& content) {
  message["content"] = textOrNull(content);
}

// An absent status and one that int64Value cannot read both come out as 0, which kindOf treats as
// a plain message.
std::int64_t KLTMessage::confirm_status(const Json& message) {
  if (!message.is_object() || !message.contains("confirm_status")) return 0;
  return foundation::json::int64Value(message["confirm_status"]).value_or(0);
}

void KLTMessage::setConfirm_status(Json& message, std::int64_t confirmStatus) {
  message["confirm_status"] = confirmStatus;
}

std::optional<Json> KLTMessage::attachment(const Json& message) {
  if (!message.is_object() || !message.contains("attachment")) return std::nullopt;
  return message["attachment"];
}

// Without a non-empty array the message is left untouched, so passing nothing does not clear an
// attachment set earlier.
void KLTMessage::setAttachment(Json& message, const std::optional<Json>& attachment) {
  if (!attachment || !attachment->is_array() || attachment->empty()) return;
  message["attachment"] = *attachment;
}

std::optional<Json> KLTMessage::message_key(const Json& message) {
  if (!message.is_object() || !message.contains("message_key")) return std::nullopt;
  return message["message_key"];
}

void KLTMessage::setMessage_key(Json& message, const std::optional<std::string>& messageKey) {
  message["message_key"] = textOrNull(messageKey);
}

// The cases are tried in order and the show type outranks the rest: 20 is Revoked whatever the
// content holds, and any value but 10 is Other. With 10, the text "hi" and status 0 give Text, and
// status 1 gives Confirm. The same text with an image in front of the attachment list gives Image,
// because both text cases require that there are no attachments.
KLTMessageKind KLTMessage::kindOf(std::int64_t showType, const std::optional<Json>& content, std::int64_t confirmStatus,
                                  const std::optional<Json>& attachment) {
  if (showType == KLTMessageShowTypeRevoked) return KLTMessageKindRevoked;
  if (showType != KLTMessageShowTypeNormal) return KLTMessageKindOther;
  const bool text = content && isNonEmptyText(*content);
  const bool attachments = attachment && attachment->is_array() && !attachment->empty();
  if (text && confirmStatus == 0 && !attachments) return KLTMessageKindText;
  if (text && confirmStatus == 1 && !attachments) return KLTMessageKindConfirm;
  if (attachments) {
    // Only the first entry decides, so a list of an image followed by homework is an Image. A
    // first entry of another type, such as a number list, falls through to Other.
    const Json& first = attachment->front();
    const auto kind = attachmentKindOf(first);
    if (kind == KLTAttachmentKind::Image) return KLTMessageKindImage;
    if (kind == KLTAttachmentKind::Homework) return KLTMessageKindHomework;
  }
  return KLTMessageKindOther;
}

KLTMessageContentKind KLTMessage::showType(const Json& message) {
  // A missing or unreadable show type becomes 0, which is not the normal value 10, so such a
  // message is Other even when it has text.
  const std::int64_t show = message.is_object() && message.contains("message_show_type")
                                ? foundation::json::int64Value(message["message_show_type"]).value_or(0)
                                : 0;
  return kindOf(show, content(message), confirm_status(message), attachment(message));
}

Json KLTMessage::imageAttachment(const std::optional<std::string>& format, std::int64_t width, std::int64_t height,
                                 const std::optional<std::string>& hashKey) {
  return Json{
      {"type", attachmentKindText(KLTAttachmentKind::Image)},
      {"data", {{"format", textOrNull(format)}, {"width", width}, {"height", height}, {"key", textOrNull(hashKey)}}}};
}

Json KLTMessage::homeworkAttachment(const std::optional<std::string>& bookId,
                                    const std::optional<std::string>& bookName, std::int64_t useTime,
                                    const std::optional<std::string>& press, std::int64_t topicCount,
                                    const std::optional<Json>& contentChildren) {
  return Json{{"type", attachmentKindText(KLTAttachmentKind::Homework)},
              {"data",
               {{"book_id", textOrNull(bookId)},
                {"book_name", textOrNull(bookName)},
                {"use_time", useTime},
                {"press", textOrNull(press)},
                {"topic_count", topicCount},
                {"content_children", contentChildren ? *contentChildren : Json(nullptr)}}}};
}

Json KLTMessage::numberlistAttachmentData(const std::optional<Json>& contents) {
  // Anything that is not an array is replaced by an empty one, so "contents" is a list in every
  // result.
  Json list = contents && contents->is_array() ? *contents : Json::array();
  return Json{{"type", attachmentKindText(KLTAttachmentKind::NumberList)}, {"data", {{"contents", list}}}};
}

// The arguments alternate text and key, text first, and end at the first missing one. For "Math",
// "a", "Art", "b" the contents become [{"a": "Math"}, {"b": "Art"}]; a last text without its key
// is dropped.
Json KLTMessage::numberlistAttachmentContentsAndKeys(const std::vector<std::optional<Json>>& arguments) {
  Json contents = Json::array();
  std::optional<Json> text;
  std::optional<Json> key;
  for (std::size_t i = 0; i < arguments.size() && arguments[i]; ++i) {
    (i % 2 == 0 ? text : key) = arguments[i];
    if (text && key && isNonEmptyText(*text) && isNonEmptyText(*key)) {
      contents.push_back(Json{{key->get<std::string>(), *text}});
      text.reset();
      key.reset();
    }
  }
  return Json{{"type", attachmentKindText(KLTAttachmentKind::NumberList)}, {"data", {{"contents", contents}}}};
}

// The result is a pair: whether any topic below is selected, and the entries that lead to those
// topics. A chapter with two sections, of which one has a selected topic, gives [true, [chapter]],
// and the chapter's "content_children" holds just that section. A missing or empty node list gives
// nullopt instead of a pair.
std::optional<Json> KLTMessage::content_children(const std::optional<std::vector<KLTBookCharpterModelPtr>>& nodes) {
  if (!nodes || nodes->empty()) return std::nullopt;
  Json entries = Json::array();
  bool chosen = false;
  for (const auto& node : *nodes) {
    if (!node) continue;
    if (node->hasSub) {
      auto below = content_children(node->contentChilds);
      // The flag is read before the entries, so a branch with nothing selected leaves no empty
      // chapter behind.
      if (below && (*below)[0].get<bool>()) {
        chosen = true;
        entries.push_back(Json{
            {"title", textOrNull(node->title)}, {"page", textOrNull(node->page)}, {"content_children", (*below)[1]}});
      }
    } else if (node->topics && !node->topics->empty()) {
      auto ids = content_topic(node->topics);
      if (ids && !ids->empty()) {
        entries.push_back(Json{{"title", textOrNull(node->title)}, {"page", textOrNull(node->page)}, {"topics", *ids}});
        chosen = true;
      }
    }
  }
  return Json::array({chosen, entries});
}

// Nullopt means there were no nodes to look at; an empty array means there were some but none was
// a selected topic. The caller tests for both before it adds an entry.
std::optional<Json> KLTMessage::content_topic(const std::optional<std::vector<KLTBookCharpterModelPtr>>& nodes) {
  if (!nodes || nodes->empty()) return std::nullopt;
  Json ids = Json::array();
  for (const auto& node : *nodes) {
    if (node && node->isTopic && node->isSelected()) ids.push_back(textOrNull(node->charpterId));
  }
  return ids;
}
