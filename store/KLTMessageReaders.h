#pragma once
// What the store and the message service read of a class message themselves: its attachments by kind, whether it
// is a system message, and its confirmations. The message is a stored message (KLTMessageEntity) or a message
// dictionary with the same keys, read by key path, except the reader marked "entity", which needs a stored message
// and answers nothing otherwise. The message cards read the same through KLTMessageCellUtil
// (timeline/KLTMessageCellUtil.h). Class operations only; any thread (the entity reader on the store queue or in
// a synchronous store block).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/views/DataRecord.h"

class KLTMessageEntity;

// A message as the readers take it: a dictionary, a key-value object (a stored message), or a row's record.
// It refers to the value it was made from, which must outlive it.
class KLTMessageRef {
 public:
  KLTMessageRef(const foundation::Json& json) : json_(&json) {}                       // NOLINT: a view of the value
  KLTMessageRef(const foundation::KeyValueCoding& object) : object_(&object) {}       // NOLINT
  KLTMessageRef(const views::DataRecord& record)                                      // NOLINT
      : json_(record.json()), object_(record.keyValueObject().get()) {}
  template <class T>
  KLTMessageRef(const std::shared_ptr<T>& object) : object_(object.get()) {}  // NOLINT

  std::optional<foundation::Json> valueForKeyPath(std::string_view path) const;
  // The stored message, or null for a dictionary.
  const KLTMessageEntity* entity() const;

 private:
  const foundation::Json* json_ = nullptr;
  const foundation::KeyValueCoding* object_ = nullptr;
};

class KLTMessageReaders {
 public:
  // The entries of the "attachment" list whose "type" is "img" / "homework" / "number_list", in order; an empty
  // list without attachments.
  static foundation::Json messageImages(const KLTMessageRef& message);
  static foundation::Json messageHomeworks(const KLTMessageRef& message);
  static foundation::Json messageFormates(const KLTMessageRef& message);
  // Entity: the confirm state stored for the child (the largest 64-bit integer when none, or for a dictionary).
  static std::int64_t messageConfirmStatus(const KLTMessageRef& message, const std::optional<std::string>& studentId);
  // `send_user_id` is "SYSTEMADMIN_USER_ID".
  static bool isSystemMessage(const KLTMessageRef& message);
  // The value at "confirm_students".
  static std::optional<foundation::Json> messageConfirmStudents(const KLTMessageRef& message);
  // Children with a status above 0 over children whose status is not −1. 0 when nobody counts (every status −1,
  // or no list): "no share yet", below the 1 that means everyone confirmed.
  static float messageConfirmPercent(const KLTMessageRef& message);
};
