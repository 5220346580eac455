// Derived values of a stored message: display kind, summary, title tag, wire dictionary and confirm lists.
#include <limits>

#include "frame/StringHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Strings.h"
#include "store/KLTMessage.h"
#include "store/KLTMessageReaders.h"
#include "store/KLTSignedInUser.h"

using foundation::Json;

namespace {

// The first title tag of the content: "#", then text without "#" on one line, then "#". The tag ends at the first
// closing "#", so a later "#" in the text ("#T# bring #2 pencil") stays in the content.
std::optional<std::string> tagMatch(const std::optional<std::string>& content) {
  // Missing and empty content both mean no tag, so the callers get nullopt and need no separate
  // test.
  if (!content || content->empty()) return std::nullopt;
  // Compiled once, on the first call, and shared afterwards. The star lets the text between the
  // signs be empty, so "##" is a match of two characters.
  static const auto regex = foundation::Regex::make("#[^#\\r\\n]*#");
  if (!regex) return std::nullopt;
  auto match = regex->firstMatch(*content);
  if (!match) return std::nullopt;
  return match->text();
}

// The entries of `confirm_students` that `keep` selects.
template <class F>
Json studentsWhere(const std::optional<Json>& students, F keep) {
  // A missing list, or a value that is not an array, gives an empty array rather than null;
  // entries that are not objects are dropped before `keep` sees them.
  Json result = Json::array();
  if (!students || !students->is_array()) return result;
  for (const auto& entry : *students) {
    if (entry.is_object() && keep(entry)) result.push_back(entry);
  }
  return result;
}

// Nullopt when the status is missing, null or not readable as an integer. Callers must not take
// that for 0, which is a status of its own.
std::optional<std::int64_t> confirmStateOf(const Json& entry) {
  auto value = foundation::json::nonNullValue(entry, "message_confirm_status");
  return value ? foundation::json::int64Value(*value) : std::nullopt;
}

// A missing, null or unreadable flag counts as not looked at.
bool lookedAt(const Json& entry) {
  auto value = foundation::json::nonNullValue(entry, "look_status");
  return value && foundation::json::boolValue(*value).value_or(false);
}

}  // namespace

// Missing numbers go in as 0, so a row without a show type or confirm status is classified like
// one that stores 0.
KLTMessageKind KLTMessageEntity::kind() const {
  return KLTMessage::kindOf(message_show_type().value_or(0), asJson(content()), confirm_status().value_or(0),
                            attachment());
}

// Builds sender, "：", picture mark, homework mark, content and list texts, in that order. A
// teacher 王 who sends "你好" with two images gives "王老师：[图片]你好" with the fallback texts.
std::string KLTMessageEntity::contentDescription() const {
  const auto& bundle = foundation::Bundle::main();
  std::string sender = send_user_name().value_or("");
  // The teacher form wraps the name for everyone but the system sender, whose name stays as
  // stored.
  if (!KLTMessageReaders::isSystemMessage(*this)) {
    sender = foundation::str::format(bundle.localizedString("TEXT_TEACHER_IDENTITY", std::string("%@老师")), {sender});
  }
  // A revoked message keeps what it carried; its summary is the revoke text alone, like its tip in the timeline.
  if (message_show_type() == KLTMessageShowTypeRevoked)
    return Additional::trimString(foundation::str::format("%@：%@", {sender, content().value_or(std::string())}));
  // One mark stands for any number of images; without images the empty string leaves no gap in the
  // format. The homework mark works the same way.
  const std::string picture = KLTMessageReaders::messageImages(*this).empty()
                                  ? std::string()
                                  : bundle.localizedString("TEXT_MESSAGE_IMAGE_HEAD", std::string("[图片]"));
  const std::string homework = KLTMessageReaders::messageHomeworks(*this).empty()
                                   ? std::string()
                                   : bundle.localizedString("TEXT_MESSAGE_HOMWORK_HEAD", std::string("[作业]"));
  std::string list;
  const Json lists = KLTMessageReaders::messageFormates(*this);
  if (!lists.empty()) {
    // Only the first number list adds to the summary; further ones are ignored.
    auto contents = foundation::valueForKeyPath(lists.front(), "data.contents");
    if (contents && contents->is_array()) {
      for (const auto& entry : *contents) {
        if (!entry.is_object() || entry.empty()) continue;
        // Each entry gives the value of its first pair, joined without a separator:
        // [{"a":"x"},{"b":"y"}] adds "xy". The test for an empty object above keeps begin() valid
        // to dereference.
        if (auto text = foundation::json::stringValue(entry.begin().value())) list += *text;
      }
    }
  }
  return Additional::trimString(
      foundation::str::format("%@：%@%@%@%@", {sender, picture, homework, content().value_or(std::string()), list}));
}

// Both ids must be present; two missing ids do not make the signed-in user the sender.
bool KLTMessageEntity::isSender() const {
  const auto userId = KLTSignedInUser::userId();
  const auto sender = send_user_id();
  return userId && sender && *userId == *sender;
}

std::string KLTMessageTag::tagOf(const std::optional<std::string>& content) {
  auto match = tagMatch(content);
  // A match holds at least its two "#", so size() - 2 cannot wrap below zero. "#T#" has size 3 and
  // gives substr(1, 1), "T".
  return match ? match->substr(1, match->size() - 2) : std::string();
}

std::string KLTMessageTag::contentWithoutTagOf(const std::optional<std::string>& content) {
  if (!content || content->empty()) return std::string();
  auto match = tagMatch(content);
  if (!match) return *content;
  std::string text = *content;
  // The match is the leftmost one, so searching for its text finds that same place and cannot
  // fail. Just this occurrence goes: "#T# a #T#" becomes " a #T#", with the space kept.
  text.erase(text.find(*match), match->size());
  return text;
}

// Turns the tag into a plain heading: "#T#read" becomes "T：read", while "#T#。" becomes "T。" and
// "#T#" alone becomes "T".
std::string KLTMessageTag::readableOf(const std::optional<std::string>& content) {
  if (!content || content->empty()) return std::string();
  auto match = tagMatch(content);
  if (!match) return *content;
  std::string text = *content;
  const auto at = text.find(*match);
  // A closing quote or a stop after the title ends it as well as the "：" would.
  const std::string after = text.substr(at + match->size());
  bool followed = !after.empty();
  // rfind with position 0 is a prefix test. It compares whole strings because most of these marks
  // take several bytes in UTF-8, so testing one char would not do.
  for (const char* closing : {"”", "\"", "」", "』", "。", "，", "！", "？", "\n"})
    if (after.rfind(closing, 0) == 0) followed = false;
  text.replace(at, match->size(), match->substr(1, match->size() - 2) + (followed ? "：" : ""));
  return text;
}

std::string KLTMessageEntity::tag() const { return KLTMessageTag::tagOf(content()); }

std::string KLTMessageEntity::contentWithoutTag() const { return KLTMessageTag::contentWithoutTagOf(content()); }

// Packs the row's content, attachment, confirm status and key into a dictionary through the
// KLTMessage setters; a missing confirm status is written as 0.
Json KLTMessageEntity::message() const {
  Json dictionary = Json::object();
  KLTMessage::setContent(dictionary, content());
  KLTMessage::setAttachment(dictionary, attachment());
  KLTMessage::setConfirm_status(dictionary, confirm_status().value_or(0));
  KLTMessage::setMessage_key(dictionary, message_key());
  return dictionary;
}

std::int64_t KLTMessageEntity::messageConfirmInfoByStudentId(const std::optional<std::string>& studentId) const {
  // The largest integer stands for "no state stored", since 0 is a possible state. It is also
  // above 0, so callers must compare with it before testing for a positive status.
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  const auto info = message_confirm_info();
  if (!studentId || studentId->empty() || !info || !info->is_object() || info->empty()) return kNone;
  auto state = foundation::json::nonNullValue(*info, *studentId);
  if (!state) return kNone;
  return foundation::json::int64Value(*state).value_or(kNone);
}

// Reads the whole map, changes one entry and writes the map back; an earlier state of the same
// student is replaced. The setter call is what stores the change, as `map` is a copy.
void KLTMessageEntity::addMessageConfirmInfo(const std::string& studentId, std::int64_t confirmStatus) {
  auto info = message_confirm_info();
  Json map = info && info->is_object() ? *info : Json::object();
  map[studentId] = confirmStatus;
  setMessage_confirm_info(map);
}

// Takes statuses 1 and 2 exactly. Together with messageInConfirmStudents this does not cover the
// whole list: an entry with −1 or without a status is in neither.
Json KLTMessageEntity::messageConfirmedStudents() const {
  return studentsWhere(confirm_students(), [](const Json& e) {
    auto state = confirmStateOf(e);
    return state && (*state == 1 || *state == 2);
  });
}

// Needs a stored 0. An entry without a status is left out here, although messageConfirmPercent
// counts it as 0.
Json KLTMessageEntity::messageInConfirmStudents() const {
  return studentsWhere(confirm_students(), [](const Json& e) {
    auto state = confirmStateOf(e);
    return state && *state == 0;
  });
}

Json KLTMessageEntity::messageLooksStudents() const {
  return studentsWhere(confirm_students(), [](const Json& e) { return lookedAt(e); });
}

// The complement of messageLooksStudents: each object entry is in exactly one of the two lists.
Json KLTMessageEntity::messageUnLooksStudents() const {
  return studentsWhere(confirm_students(), [](const Json& e) { return !lookedAt(e); });
}
