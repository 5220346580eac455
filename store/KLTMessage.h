#pragma once
// Class messages for the rest of the app.
//
// The facade (class operations) creates outgoing and local system messages and stores the messages the server
// delivers, each as the signed-in user's KLTMessageEntity row; every store write is one synchronous update, so the
// row is written when the call returns. None of these may be called from inside an update block.
//
// The dictionary operations define the class message as a dictionary, the form in which it is posted to the
// server and delivered by it:
//   "content"         text, or null when the message has no text (it may begin with a "#title#" tag)
//   "attachment"      list of attachments; present only when there is at least one
//   "confirm_status"  integer: 0 nothing asked, 1 the parents are asked to confirm
//   "message_key"     text, or null: the client key that pairs a sent message with its stored copy
//   "message_show_type" (delivered messages only) integer: 10 normal, 20 revoked
// and the attachments {"type": kind, "data": {...}}:
//   "img"          {"format", "width", "height", "key"} (+ "url" from the server); "local": true while the
//                  picture is only on this device
//   "homework"     {"book_id", "book_name", "use_time", "press", "topic_count", "content_children"} (+ "homework_id")
//   "number_list"  {"contents": [{"1": text}, {"2": text}, …]}
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/di/Container.h"
#include "platform/foundation/Json.h"
#include "store/KLTBookCharpterModel.h"
#include "store/KLTMessageEntity.h"

// The display kind of a message dictionary (the same values as KLTMessageKind).
using KLTMessageContentKind = KLTMessageKind;

class KLTMessage : public di::Injectable {
 public:
  // ---- facade
  // A new outgoing message in state −1: content "#tag#" + content, trimmed; a new message key and a provisional
  // oid (two separate keys); created now; sent by the signed-in user.
  static KLTMessageEntityPtr sendMessage(const std::optional<std::string>& tag,
                                         const std::optional<std::string>& content,
                                         const std::optional<foundation::Json>& attachment, std::int64_t confirmStatus,
                                         const std::optional<std::string>& clazzId);
  // The milliseconds since 1970 as decimal text followed by a random number 0–99.
  static std::string preSendMessageKey();
  // Stores every message of the reply's "messages", all in one store block (one save); nothing when the reply or
  // its list is missing or empty. An entry kept as its text (foundation::json::isDeferredObject) is read as the
  // object it holds; an entry that is no object, or an empty one, is left out.
  static std::optional<std::vector<KLTMessageEntityPtr>> receiveMessages(const std::optional<foundation::Json>& reply);
  // What runs right after a list is stored, in the same block (storage queue): given what was stored and the user
  // it was stored for, it answers the step for the main queue (empty for none).
  using AfterStoring = std::function<std::function<void()>(const std::vector<KLTMessageEntityPtr>& stored,
                                                           const std::optional<std::string>& userId)>;
  // receiveMessages without waiting: the block is queued on the store's queue, stores the messages for the user
  // signed in at this call and runs `after`. Nothing is queued (false) for a reply without messages. Any thread.
  static bool receiveMessagesInBackground(foundation::Json reply, AfterStoring after);
  static KLTMessageEntityPtr receiveMessage(const std::optional<foundation::Json>& message);
  // Stores one message: found by "message_key", else by "oid" (nothing without either), all keys applied,
  // state 1, and the given non-empty ids as `from_id`, `to_id`, `group_id`. A list-valued key that is no list
  // ("confirm_students", "look_student_ids" of texts, "attachment", "comments"), or a "message_confirm_info" that
  // is no object, is left out: the stored value stays.
  static KLTMessageEntityPtr receiveMessage(const std::optional<foundation::Json>& message,
                                            const std::optional<std::string>& from_id,
                                            const std::optional<std::string>& to_id,
                                            const std::optional<std::string>& group_id);
  // Stores the message a comment list carries (found by "oid", else by its "message_key", or made).
  static KLTMessageEntityPtr receiveCommentMessage(const std::optional<foundation::Json>& message);
  static KLTMessageEntityPtr earliestMessage(const std::optional<std::string>& clazzIds);
  static KLTMessageEntityPtr latestMessage(const std::optional<std::string>& clazzIds);
  // Replaces the content and marks the message revoked; nothing when the user has no such message.
  static KLTMessageEntityPtr revokeMessage(const std::optional<std::string>& messageId,
                                           const std::optional<std::string>& content);
  // Messages in state 0 or −1 of every user.
  static std::vector<KLTMessageEntityPtr> unSentMessage();
  // A local system message (state 1, sender "SYSTEMADMIN_USER_ID", "系统消息").
  static KLTMessageEntityPtr systemMessage(const std::optional<std::string>& clazzId,
                                           const std::optional<std::string>& content);

  // ---- message dictionary
  // The value under "content" (null when it was set to nothing; nothing when absent).
  static std::optional<foundation::Json> content(const foundation::Json& message);
  static void setContent(foundation::Json& message, const std::optional<std::string>& content);
  // "confirm_status" as an integer; 0 when absent.
  static std::int64_t confirm_status(const foundation::Json& message);
  static void setConfirm_status(foundation::Json& message, std::int64_t confirmStatus);
  static std::optional<foundation::Json> attachment(const foundation::Json& message);
  // Stores a list with at least one entry; anything else leaves the dictionary as it was.
  static void setAttachment(foundation::Json& message, const std::optional<foundation::Json>& attachment);
  static std::optional<foundation::Json> message_key(const foundation::Json& message);
  static void setMessage_key(foundation::Json& message, const std::optional<std::string>& messageKey);
  static KLTMessageContentKind showType(const foundation::Json& message);

  // ---- attachment builders
  static foundation::Json imageAttachment(const std::optional<std::string>& format, std::int64_t width,
                                          std::int64_t height, const std::optional<std::string>& hashKey);
  static foundation::Json homeworkAttachment(const std::optional<std::string>& bookId,
                                             const std::optional<std::string>& bookName, std::int64_t useTime,
                                             const std::optional<std::string>& press, std::int64_t topicCount,
                                             const std::optional<foundation::Json>& contentChildren);
  // "contents" is a copy of the list, or an empty list for nothing, null or an empty list.
  static foundation::Json numberlistAttachmentData(const std::optional<foundation::Json>& contents);
  // Arguments text, key, text, key, … read up to the first missing one; each pair of non-empty texts is an entry.
  static foundation::Json numberlistAttachmentContentsAndKeys(
      const std::vector<std::optional<foundation::Json>>& arguments);
  // [chosen, chapter entries] for the chosen topics under the chapters; nothing for no chapters.
  static std::optional<foundation::Json> content_children(
      const std::optional<std::vector<KLTBookCharpterModelPtr>>& nodes);
  // The ids of the chosen topic nodes; nothing for no nodes.
  static std::optional<foundation::Json> content_topic(
      const std::optional<std::vector<KLTBookCharpterModelPtr>>& nodes);

  // The kind by the message's fields (shared by the dictionary and the stored message).
  static KLTMessageKind kindOf(std::int64_t showType, const std::optional<foundation::Json>& content,
                               std::int64_t confirmStatus, const std::optional<foundation::Json>& attachment);
};
