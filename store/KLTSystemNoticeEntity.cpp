#include "store/KLTSystemNoticeEntity.h"

#include "app/CollectionHelpers.h"
#include "platform/foundation/JsonUtil.h"

using foundation::Json;
using objectstore::Predicate;

namespace {

bool isNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

KLTSystemNoticeEntityPtr KLTSystemNoticeEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                                     const std::optional<std::string>& systemNoticeId) {
  if (!isNonEmpty(userId) || !isNonEmpty(systemNoticeId)) return nullptr;
  return fetchOrInsertByCondition(Json{{"user_id", *userId}, {"oid", *systemNoticeId}});
}

std::vector<KLTSystemNoticeEntityPtr> KLTSystemNoticeEntity::findByUserId(const std::optional<std::string>& userId,
                                                                          std::int32_t userType) {
  if (!userId) return {};
  const Predicate waiting = Predicate::equal("is_deal", Json(false)) || Predicate::isAbsent("is_deal");
  const Predicate forRole = Predicate::equal("n_utype", Json(0)) || Predicate::equal("n_utype", Json(userType));
  return fetchByPredicate(Predicate::equal("user_id", Json(*userId)) && forRole && waiting, 0, 0,
                          KPDBHelper::sortWithCondition({{"created_at", false}}));
}

std::optional<std::vector<KLTSystemNoticeEntityPtr>> KLTSystemNoticeEntity::receiveSystemNotices(
    const std::optional<Json>& reply, const std::optional<std::string>& userId, std::int64_t userType) {
  if (!reply || !reply->is_object()) return std::nullopt;
  auto notices = foundation::json::nonNullValue(*reply, "system_notices");
  if (!notices || !notices->is_array() || notices->empty()) return std::nullopt;
  std::vector<KLTSystemNoticeEntityPtr> stored;
  for (const auto& notice : *notices) {
    if (auto row = receiveSystemNotice(notice, userId, userType)) stored.push_back(std::move(row));
  }
  return stored;
}

KLTSystemNoticeEntityPtr KLTSystemNoticeEntity::receiveSystemNotice(const std::optional<Json>& notice,
                                                                    const std::optional<std::string>& userId,
                                                                    std::int64_t userType) {
  (void)userType;
  if (!notice || !notice->is_object() || notice->empty() || !isNonEmpty(userId)) return nullptr;
  auto oid = foundation::json::nonNullValue(*notice, "oid");
  auto row = findOrInsertByUserId(userId, oid ? foundation::json::stringValue(*oid) : std::nullopt);
  if (!row) return nullptr;
  const Json copy = KPAdditional::mutableDeepCopy(*notice);
  row->updateSync([&] { row->setValuesForKeysWithDictionary(copy); });
  return row;
}
