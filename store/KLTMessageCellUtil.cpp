/*
 * Answers questions about a message for display: whether the system sent it, and which of its
 * attachments are of one kind. Each question takes either a dictionary or a key-value coded
 * object; both forms read the same keys and end in the same helper, so they follow one rule.
 */
#include "store/KLTMessageCellUtil.h"

using foundation::Json;

namespace {

// Must equal the sender id that KLTMessage::systemMessage stores, or local system messages would
// no longer be recognised.
constexpr char kSystemUserId[] = "SYSTEMADMIN_USER_ID";

// A missing, null or non-text sender counts as an ordinary one.
bool isSystemSender(const std::optional<Json>& sender) {
  return sender && sender->is_string() && *sender == kSystemUserId;
}

}  // namespace

bool KLTMessageCellUtil::isSystemMessage(const Json& message) {
  return isSystemSender(foundation::valueForKeyPath(message, "send_user_id"));
}

bool KLTMessageCellUtil::isSystemMessage(const foundation::KeyValueCoding& message) {
  return isSystemSender(message.valueForKey("send_user_id"));
}

// The result is a list even when there are no attachments, with matches copied in their original
// order: img, homework, img asked for "img" gives two entries.
Json KLTMessageCellUtil::attachmentsOfType(const std::optional<Json>& attachments, const char* type) {
  Json result = Json::array();
  if (!attachments || !attachments->is_array()) return result;
  for (const auto& entry : *attachments) {
    // The entry is const, so a missing "type" cannot be added by the lookup; contains must come
    // first.
    if (entry.is_object() && entry.contains("type") && entry["type"] == type) result.push_back(entry);
  }
  return result;
}

Json KLTMessageCellUtil::messageImages(const Json& message) {
  return attachmentsOfType(foundation::valueForKeyPath(message, "attachment"), "img");
}
Json KLTMessageCellUtil::messageImages(const foundation::KeyValueCoding& message) {
  return attachmentsOfType(foundation::valueForKeyPath(message, "attachment"), "img");
}
Json KLTMessageCellUtil::messageHomeworks(const Json& message) {
  return attachmentsOfType(foundation::valueForKeyPath(message, "attachment"), "homework");
}
Json KLTMessageCellUtil::messageHomeworks(const foundation::KeyValueCoding& message) {
  return attachmentsOfType(foundation::valueForKeyPath(message, "attachment"), "homework");
}
Json KLTMessageCellUtil::messageFormates(const Json& message) {
  return attachmentsOfType(foundation::valueForKeyPath(message, "attachment"), "number_list");
}
Json KLTMessageCellUtil::messageFormates(const foundation::KeyValueCoding& message) {
  return attachmentsOfType(foundation::valueForKeyPath(message, "attachment"), "number_list");
}
