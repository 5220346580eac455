/*
 * Reads attachments, sender and confirmations from a message without caring whether it is a
 * dictionary or a stored object. The readers take a KLTMessageRef, whose key path lookup picks the
 * source, and then filter or count the JSON they get back. The confirm state of one child is the
 * exception: it goes through entity() to the stored message's own method.
 */
#include "store/KLTMessageReaders.h"

#include <limits>

#include "platform/foundation/JsonUtil.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTAttachmentKind.h"

using foundation::Json;

namespace {

constexpr char kMessageReadersSystemUserId[] = "SYSTEMADMIN_USER_ID";

// Null, an empty text and an empty container count as absent; numbers and booleans, even 0 and
// false, count as present.
bool messageReadersPresent(const std::optional<Json>& value) {
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return !value->empty();
  return true;
}

// Shared by the three attachment readers. Matching entries are copied in list order, and a missing
// or non-array list gives an empty array.
Json attachmentsOfType(const KLTMessageRef& message, KLTAttachmentKind kind) {
  Json result = Json::array();
  auto attachments = message.valueForKeyPath("attachment");
  if (!attachments || !attachments->is_array()) return result;
  for (const auto& entry : *attachments) {
    if (attachmentKindOf(entry) == kind) result.push_back(entry);
  }
  return result;
}

}  // namespace

std::optional<Json> KLTMessageRef::valueForKeyPath(std::string_view path) const {
  // The dictionary wins when both pointers are set; with neither, as a null shared pointer leaves
  // it, each path reads as nullopt.
  if (json_) return foundation::valueForKeyPath(*json_, path);
  if (object_) return foundation::valueForKeyPath(*object_, path);
  return std::nullopt;
}

// The cast gives null both for a null object and for one of another class, so callers need a
// single test.
const KLTMessageEntity* KLTMessageRef::entity() const { return dynamic_cast<const KLTMessageEntity*>(object_); }

Json KLTMessageReaders::messageImages(const KLTMessageRef& message) { return attachmentsOfType(message, KLTAttachmentKind::Image); }
Json KLTMessageReaders::messageHomeworks(const KLTMessageRef& message) {
  return attachmentsOfType(message, KLTAttachmentKind::Homework);
}
Json KLTMessageReaders::messageFormates(const KLTMessageRef& message) {
  return attachmentsOfType(message, KLTAttachmentKind::NumberList);
}

std::int64_t KLTMessageReaders::messageConfirmStatus(const KLTMessageRef& message,
                                                     const std::optional<std::string>& studentId) {
  auto entity = message.entity();
  return entity ? entity->messageConfirmInfoByStudentId(studentId) : std::numeric_limits<std::int64_t>::max();
}

bool KLTMessageReaders::isSystemMessage(const KLTMessageRef& message) {
  return foundation::json::textValue(message.valueForKeyPath("send_user_id")) == kMessageReadersSystemUserId;
}

std::optional<Json> KLTMessageReaders::messageConfirmStudents(const KLTMessageRef& message) {
  return message.valueForKeyPath("confirm_students");
}

// Statuses 1, 0, −1 and 2 give 2 confirmed of 3 counted, about 0.67.
float KLTMessageReaders::messageConfirmPercent(const KLTMessageRef& message) {
  const auto list = messageConfirmStudents(message);
  if (!messageReadersPresent(list) || !list->is_array()) return 0;
  int confirmed = 0, counted = 0;
  for (const auto& entry : *list) {
    // An entry that is not an object, or has no readable status, keeps this 0: it enlarges the
    // denominator without being confirmed.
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
