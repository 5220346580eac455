#pragma once
// What the message cards read of a class message: sender and time texts, title, display content, attachments by
// kind, confirmation and show-type values, the viewed-count text, comments, and whether it is a system message.
// The message is a stored message (KLTMessageEntity) or a message dictionary with the same keys; everything is read
// by key path, except the two readers marked "entity", which need a stored message and answer nothing otherwise.
// The attachment, system-message and confirmation readers are the store's (store/KLTMessageReaders.h), which
// these forward to. Class operations only; any thread (the entity readers on the store queue or in a synchronous
// store block).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/Text.h"
#include "store/KLTMessageReaders.h"

class KLTCommentEntity;

class KLTMessageCellUtil {
 public:
  // `state` is 1 (sent or received).
  static bool isValidate(const KLTMessageRef& message);
  // "send_user_name" alone for a system message, else followed by "老师".
  static std::string messageSenderFromText(const KLTMessageRef& message);
  // The time-of-day text of `created_at` (milliseconds).
  static std::string messageSenderTime(const KLTMessageRef& message);
  // The title tag without its "#" marks; "" without one.
  static std::string messageTitleText(const KLTMessageRef& message);
  // The content without its title tag, the picture placeholder text removed and trimmed; std::nullopt when there
  // is no content, "" when it is empty.
  static std::optional<std::string> messageContentText(const KLTMessageRef& message);
  // The entries of the "attachment" list whose "type" is "img" / "homework" / "number_list", in order; an empty
  // list without attachments.
  static foundation::Json messageImages(const KLTMessageRef& message);
  static foundation::Json messageHomeworks(const KLTMessageRef& message);
  static foundation::Json messageFormates(const KLTMessageRef& message);
  // `confirm_status` as an integer (non-zero: readers must confirm).
  static std::int64_t messageNeedConfirmStatus(const KLTMessageRef& message);
  // Entity: the confirm state stored for the child (the largest 64-bit integer when none, or for a dictionary).
  static std::int64_t messageConfirmStatus(const KLTMessageRef& message, const std::optional<std::string>& studentId);
  // `message_show_type` as an integer (10 normal, 20 revoked).
  static std::int64_t messageShowType(const KLTMessageRef& message);
  // "<count> viewed" in blue then "already viewed..." in grey, 11 pt.
  static views::AttributedString messageViewsText(const KLTMessageRef& message);
  // Entity: the comments, oldest first (empty for a dictionary).
  static std::vector<std::shared_ptr<KLTCommentEntity>> messageComments(const KLTMessageRef& message);
  // `send_user_id` is "SYSTEMADMIN_USER_ID".
  static bool isSystemMessage(const KLTMessageRef& message);

  // ---- older readers of an earlier card layout; only the two confirm readers below have callers.
  // The time-of-day text of `created_at` (milliseconds) in 11 pt, RGB(191,188,184).
  static views::AttributedString messageSenderToText(const KLTMessageRef& message);
  // `msgType` as an unsigned integer (0 without one).
  static std::uint64_t messageType(const KLTMessageRef& message);
  // "data.book_name" / "data.press" of the first attachment; "" when it has none.
  static std::string messageBookInfoText(const KLTMessageRef& message);
  static std::string messageBookPressText(const KLTMessageRef& message);
  // "共" <topic count> "题 约" <minutes> "分钟" of the first attachment's data: the words in 12 pt, the numbers in
  // 28 pt, all RGB(68,68,68); a missing number shows as 0.
  static views::AttributedString messageBookTaskText(const KLTMessageRef& message);
  // The value at "message.signData".
  static std::optional<foundation::Json> messageHomeworkSignData(const KLTMessageRef& message);
  // "TEXT_NOTEMESSAGE_READ" with the viewed count (0 when nobody has counted yet).
  static std::string messageTipText(const KLTMessageRef& message);
  // The value at "confirm_students".
  static std::optional<foundation::Json> messageConfirmStudents(const KLTMessageRef& message);
  // Children with a status above 0 over children whose status is not −1. 0 when nobody counts (every status −1,
  // or no list): "no share yet", below the 1 that means everyone confirmed.
  static float messageConfirmPercent(const KLTMessageRef& message);
};
