#pragma once
// The feedback records of the signed-in user: the chat's messages with the operator's customer service, stored one
// set per user. Class operations only; each reads the current user id ("userInfo.oid" of KLTMe) when called and
// runs its store work synchronously on the store queue, so a returned record is already written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "store/KLTFeedbackEntity.h"

// Where the chat was opened from; sent as "from_type" with every message.
enum KLTFeedbackFrom : std::int64_t {
  KLTFeedbackFromExerciseBook = 10,
  KLTFeedbackFromSideMenu = 20,
  KLTFeedbackFromQuestionnaire = 30,
  KLTFeedbackFromTopic = 40,
};

class KLTFeedback {
 public:
  // The name the local greeting carries.
  static constexpr char kCustomerServiceName[] = "客服";

  // Stores the server's copy of a message the user sent, as read; the entry point is not stored.
  static KLTFeedbackEntityPtr sendFeedback(const foundation::Json& entry, std::int64_t from_type);
  // Stores the local greeting: `defaultContent` when non-empty, else the entry point's text (40 topic, 20 side
  // menu, 10 exercise books; none for the others). Read and local; nothing stored (nullptr) without a text.
  static KLTFeedbackEntityPtr localFeedbackCustomerService(std::int64_t from,
                                                          const std::optional<std::string>& defaultContent);
  // Stores every entry of the reply's "feedbacks", in order; nothing when the list is missing, null or empty.
  static std::optional<std::vector<KLTFeedbackEntityPtr>> receiveFeedbacks(const foundation::Json& reply);
  // Finds (by the entry's "oid") or inserts the record and fills it from the entry; read and local stay.
  static KLTFeedbackEntityPtr receiveFeedback(const foundation::Json& entry);
  // The newest / oldest record that went through the server (greetings are never paging points).
  static KLTFeedbackEntityPtr latestFeedback();
  static KLTFeedbackEntityPtr earliestFeedback();
  // The operator's messages the user has not seen: the user's own messages are never unread.
  static std::int64_t unreadFeedbackCount();
  // Marks a record read, queued on the store queue.
  static void markRead(const KLTFeedbackEntityPtr& record);

 private:
  // The entry with the values a record keeps, typed as the record stores them ("oid" as text, "is_user_send" as
  // a boolean); keys that name no field are dropped later by the record.
  static foundation::Json recordValues(const foundation::Json& entry);
};
