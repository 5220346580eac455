#include "store/KLTSystemNoticeEntity.h"

#include <algorithm>
#include <initializer_list>

#include "frame/CollectionHelpers.h"
#include "frame/DateHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "store/KLTReceivedIdentities.h"

using foundation::Json;
using objectstore::Predicate;

namespace {

using foundation::str::isNonEmpty;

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
  // A notice is kept under its id as the server wrote it: an id given as a number names no notice.
  auto row = findOrInsertByUserId(userId, foundation::json::identityValue(*notice, "oid"));
  if (!row) return nullptr;
  // A null inside the list is absent (it clears nothing), and a role or kind the notices do not have, or data that
  // is no object or names its class, request or users other than by texts, is left out rather than stored over what
  // the row has. The row's user is the one it was found by.
  Json copy = foundation::json::removingNulls(*notice);
  copy.erase("user_id");
  if (auto data = notice->find("n_data");
      data != notice->end() && !data->is_null() && !KLTReceivedIdentities::namesIdentitiesAsTexts(*data))
    copy.erase("n_data");
  auto oneOf = [&copy](const char* key, std::initializer_list<std::int64_t> values) {
    auto it = copy.find(key);
    if (it == copy.end()) return;
    const bool known = it->is_number_integer() &&
                       std::find(values.begin(), values.end(), it->get<std::int64_t>()) != values.end();
    if (!known) copy.erase(it);
  };
  if (auto data = copy.find("n_data"); data != copy.end() && !data->is_object()) copy.erase(data);
  oneOf("n_utype", {0, 25, 75});
  oneOf("n_type", {2000, 2001, 2002, 2005, 2010, 2011, 2012, 2020, 5000});
  row->updateSync([&] {
    // A notice the user has handled stays handled: the server lists it again (with "is_deal" 0) until it learns
    // of the answer, and some notices (a confirmed note, a request that cannot be answered) it never learns of.
    if (row->is_deal()) copy.erase("is_deal");
    row->setValuesForKeysWithDictionary(copy);
  });
  return row;
}

std::string KLTSystemNoticeEntity::title() const {
  const char* key = "TEXT_NOTICE_TITLE_MSG";
  switch (n_type().value_or(0)) {
    case 2010: key = "TEXT_NOTICE_TITLE_APPLY"; break;
    case 2011: key = "TEXT_NOTICE_TITLE_DISAGREE"; break;
    case 2012: key = "TEXT_NOTICE_TITLE_AGREE"; break;
    default: break;
  }
  return foundation::Bundle::main().localizedString(key);
}

std::string KLTSystemNoticeEntity::time() const {
  return KLTTimeDisplay::displayNoticeTime(static_cast<double>(created_at().value_or(0)) / 1000.0);
}
