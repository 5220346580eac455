/*
 * Turns feedback messages, from server replies or made up locally, into stored records of the
 * signed-in user. Server entries pass through recordValues first, which fixes the types the store
 * expects, and then reach the store by one of two routes. sendFeedback and the greeting insert a
 * new record, while receiveFeedback looks one up by user and "oid" and updates it. The "read" flag
 * ties the rest together: the two inserting routes set it at once, markRead sets it later, and
 * unreadFeedbackCount counts the records still without it.
 */
#include "account/KLTFeedback.h"

#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "store/KLTMe.h"

using foundation::Json;
using objectstore::Predicate;

// Works on a copy, so the caller's entry stays as it was. Anything but an object gives an empty
// object, in which receiveFeedback then finds no "oid" and stores nothing.
Json KLTFeedback::recordValues(const Json& entry) {
  if (!entry.is_object()) return Json::object();
  Json values = entry;
  // A numeric id becomes its digits, 42 turning into "42". An id that is already text is left
  // alone, since dump() would wrap it in quotes and it would no longer match the stored one.
  if (auto oid = values.find("oid"); oid != values.end() && oid->is_number()) *oid = oid->dump();
  // A value that cannot be read as a boolean becomes false, so the message counts as the
  // operator's. A missing key is not added, so an update leaves the record's own value as it is.
  if (auto mine = values.find("is_user_send"); mine != values.end() && !mine->is_boolean()) {
    *mine = foundation::json::boolValue(*mine).value_or(false);
  }
  return values;
}

KLTFeedbackEntityPtr KLTFeedback::sendFeedback(const Json& entry, std::int64_t) {
  auto record = KLTFeedbackEntity::insertWithParam(recordValues(entry));
  if (!record) return nullptr;
  const auto userId = KLTSignedInUser::userId();
  record->updateSync([&] {
    // With nobody signed in the key is set to null.
    record->setValueForKey("user_id", userId ? Json(*userId) : Json());
    record->setValueForKey("read", Json(true));
  });
  return record;
}

KLTFeedbackEntityPtr KLTFeedback::localFeedbackCustomerService(std::int64_t from,
                                                               const std::optional<std::string>& defaultContent) {
  std::string text;
  if (defaultContent && !defaultContent->empty()) {
    text = *defaultContent;
  } else {
    const char* key = from == KLTFeedbackFromTopic          ? "TEXT_TOPIC_FEEDBACK_DEFAULT"
                      : from == KLTFeedbackFromSideMenu     ? "TEXT_MINE_FEEDBACK_DEFAULT"
                      : from == KLTFeedbackFromExerciseBook ? "TEXT_EXERCISE_NO_BOOK"
                                                            : nullptr;
    if (key) text = foundation::Bundle::main().localizedString(key);
  }
  if (text.empty()) return nullptr;
  const std::int64_t now = foundation::Clock::nowMs();
  // One clock reading serves as both the time and the id: 1700000000000 is stored as that number
  // in "created_at" and as the text "1700000000000" in "oid".
  auto record = KLTFeedbackEntity::insertWithParam(Json{{"content", text},
                                                        {"is_user_send", false},
                                                        {"system_user_name", kCustomerServiceName},
                                                        {"created_at", now},
                                                        {"oid", std::to_string(now)}});
  if (!record) return nullptr;
  const auto userId = KLTSignedInUser::userId();
  record->updateSync([&] {
    record->setValueForKey("user_id", userId ? Json(*userId) : Json());
    record->setValueForKey("read", Json(true));
    record->setValueForKey("local", Json(true));
  });
  return record;
}

// No value means the list had no entries. A list whose entries were all skipped gives an empty
// vector instead, and in general the result can be shorter than the list.
std::optional<std::vector<KLTFeedbackEntityPtr>> KLTFeedback::receiveFeedbacks(const Json& reply) {
  const Json& list = foundation::json::listAt(reply, "feedbacks").value();
  if (list.empty()) return std::nullopt;
  std::vector<KLTFeedbackEntityPtr> records;
  for (const auto& entry : list) {
    if (auto record = receiveFeedback(entry)) records.push_back(record);
  }
  return records;
}

KLTFeedbackEntityPtr KLTFeedback::receiveFeedback(const Json& entry) {
  const Json values = recordValues(entry);
  const auto oid = foundation::json::textValue(values, "oid");
  if (!oid) return nullptr;
  // The lookup by user and id makes receiving the same message twice update one record instead of
  // adding a second, so overlapping pages do no harm.
  auto record = KLTFeedbackEntity::findOrInsertByUserId(KLTSignedInUser::userId(), *oid);
  if (!record) return nullptr;
  record->updateSync([&] { record->setValuesForKeysWithDictionary(values); });
  return record;
}

KLTFeedbackEntityPtr KLTFeedback::latestFeedback() {
  return KLTFeedbackEntity::latestFeedbackByUserId(KLTSignedInUser::userId());
}

KLTFeedbackEntityPtr KLTFeedback::earliestFeedback() {
  return KLTFeedbackEntity::earliestFeedbackByUserId(KLTSignedInUser::userId());
}

std::int64_t KLTFeedback::unreadFeedbackCount() {
  const auto userId = KLTSignedInUser::userId();
  if (!userId) return 0;
  // A flag never set reads NO.
  auto no = [](const char* key) { return Predicate::equal(key, Json(false)) || Predicate::isAbsent(key); };
  // A record needs both flags false or absent to count: an operator's message with no "read" value
  // counts, a user's message does not, whatever its "read" value.
  const auto unread = KLTFeedbackEntity::fetchByPredicate(Predicate::equal("user_id", Json(*userId)) && no("read") &&
                                                          no("is_user_send"));
  return static_cast<std::int64_t>(unread.size());
}

void KLTFeedback::markRead(const KLTFeedbackEntityPtr& record) {
  if (!record) return;
  // The block holds its own reference to the record, which keeps it alive until the queue gets to
  // it.
  record->updateAsync([record] { record->setValueForKey("read", Json(true)); });
}
