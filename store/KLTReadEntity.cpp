#include "store/KLTReadEntity.h"

#include "platform/foundation/Clock.h"
#include "store/KLTMessageEntity.h"

using foundation::Json;

namespace {

bool unset(const std::optional<double>& time) { return !time || *time <= 0; }

}  // namespace

KLTReadEntityPtr KLTReadEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                     const std::optional<std::string>& clazzId) {
  if (!userId || !clazzId) return nullptr;
  auto row = fetchOrInsertByCondition(Json{{"user_id", *userId}, {"clazz_id", *clazzId}});
  if (!row) return nullptr;
  row->updateSync([&] {
    const double nowSeconds = static_cast<double>(foundation::Clock::nowMs()) / 1000.0;
    if (unset(row->latest_comment_time())) row->setLatest_comment_time(nowSeconds);
    if (unset(row->latest_message_time())) row->setLatest_message_time(nowSeconds * 1000.0);
    if (!row->unread_comments()) row->setUnread_comments(Json::array());
    if (unset(row->latest_receive_message_time())) row->setLatest_receive_message_time(nowSeconds * 1000.0);
  });
  return row;
}

std::vector<KLTReadEntityPtr> KLTReadEntity::findByUserId(const std::optional<std::string>& userId) {
  if (!userId) return {};
  return fetchByPredicate(KPDBHelper::andPredicateWithCondition(Json{{"user_id", *userId}}));
}

std::vector<KLTReadEntityPtr> KLTReadEntity::findByUserId(const std::optional<std::string>& userId,
                                                          const std::optional<std::string>& clazzIds) {
  if (!userId || !clazzIds) return {};
  std::vector<objectstore::Predicate> classes;
  for (const auto& id : splitClazzIds(*clazzIds)) {
    classes.push_back(objectstore::Predicate::equal("clazz_id", Json(id)));
  }
  return fetchByPredicate(
      KPDBHelper::andPredicateWithPredicates({*KPDBHelper::orPredicateWithPredicates(classes),
                                              *KPDBHelper::andPredicateWithCondition(Json{{"user_id", *userId}})}));
}

void KLTReadEntity::clearUnreadMessageCountByUserId(const std::optional<std::string>& userId,
                                                    const std::optional<std::string>& clazzIds) {
  for (const auto& row : findByUserId(userId, clazzIds)) {
    row->updateAsync([row] { row->setUnread_message_count(0); });
  }
}
