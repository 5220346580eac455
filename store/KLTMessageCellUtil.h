#pragma once
// What the message cards read of a message, given as a stored message or as a message dictionary.
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"

class KLTMessageCellUtil {
 public:
  // The value of "send_user_id" is "SYSTEMADMIN_USER_ID".
  static bool isSystemMessage(const foundation::Json& message);
  static bool isSystemMessage(const foundation::KeyValueCoding& message);
  // The entries of the "attachment" list whose "type" is "img" / "homework" / "number_list", in order; an empty
  // list without attachments.
  static foundation::Json messageImages(const foundation::Json& message);
  static foundation::Json messageImages(const foundation::KeyValueCoding& message);
  static foundation::Json messageHomeworks(const foundation::Json& message);
  static foundation::Json messageHomeworks(const foundation::KeyValueCoding& message);
  static foundation::Json messageFormates(const foundation::Json& message);
  static foundation::Json messageFormates(const foundation::KeyValueCoding& message);

 private:
  static foundation::Json attachmentsOfType(const std::optional<foundation::Json>& attachments, const char* type);
};
