/*
 * Looks up a user's feedback messages in the store, either as a whole list or one at a time. The
 * two lookups of a single end message share one filter that leaves out local messages and differ
 * only in sort direction.
 */
#include "store/KLTFeedbackEntity.h"

using foundation::Json;
using objectstore::Predicate;

namespace {

// A row without the "local" attribute counts as a server message, just as local() reads it, so the
// filter accepts both false and absent. Testing for false alone would lose such rows.
std::optional<Predicate> serverMessagesOf(const std::optional<std::string>& userId) {
  if (!userId) return std::nullopt;
  return Predicate::equal("user_id", Json(*userId)) &&
         (Predicate::equal("local", Json(false)) || Predicate::isAbsent("local"));
}

}  // namespace

std::vector<KLTFeedbackEntityPtr> KLTFeedbackEntity::findByUserId(const std::optional<std::string>& userId) {
  if (!userId) return {};
  return fetchByPredicate(KPDBHelper::andPredicateWithCondition(Json{{"user_id", *userId}}), 0, 0,
                          KPDBHelper::sortWithCondition({{"created_at", true}}));
}

KLTFeedbackEntityPtr KLTFeedbackEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                             const std::optional<std::string>& feedbackId) {
  // Both ids form the row's key, so no row is made while either is missing.
  if (!userId || !feedbackId) return nullptr;
  return fetchOrInsertByCondition(Json{{"user_id", *userId}, {"oid", *feedbackId}});
}

KLTFeedbackEntityPtr KLTFeedbackEntity::latestFeedbackByUserId(const std::optional<std::string>& userId) {
  auto predicate = serverMessagesOf(userId);
  if (!predicate) return nullptr;
  return fetchFirst(predicate, KPDBHelper::sortWithCondition({{"created_at", false}}));
}

KLTFeedbackEntityPtr KLTFeedbackEntity::earliestFeedbackByUserId(const std::optional<std::string>& userId) {
  auto predicate = serverMessagesOf(userId);
  if (!predicate) return nullptr;
  return fetchFirst(predicate, KPDBHelper::sortWithCondition({{"created_at", true}}));
}
