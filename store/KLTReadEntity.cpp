/*
 * Keeps one read-state row per user and class, creating missing rows and filling unset times and
 * comment lists with defaults. A single pair goes through findOrInsertByUserId; lists of classes
 * go through findOrInsertOnStorageQueue, which the synchronous and asynchronous entry points both
 * run on the storage's queue. Results for lists are maps from class id to row, in which a class
 * without a row is absent.
 */
#include "store/KLTReadEntity.h"

#include <unordered_set>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "store/KLTMessageEntity.h"

using foundation::Json;

namespace {

// Zero and negative times count as unset, like a missing one, so they are replaced by the current
// time.
bool unset(const std::optional<double>& time) { return !time || *time <= 0; }

}  // namespace

KLTReadEntityPtr KLTReadEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                     const std::optional<std::string>& clazzId) {
  if (!userId || !clazzId) return nullptr;
  auto row = fetchOrInsertByCondition(Json{{"user_id", *userId}, {"clazz_id", *clazzId}});
  if (!row) return nullptr;
  row->updateSync([&] {
    const double nowSeconds = static_cast<double>(foundation::Clock::nowMs()) / 1000.0;
    // The comment time is kept in seconds but both message times in milliseconds: a clock of 5000
    // ms stores 5.0 here and 5000.0 in the other two.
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

// `clazzIds` is one text holding several ids, split here; a row matches when its class is any of
// them and its user is `userId`.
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
    // The block holds its own copy of the row pointer, since the loop and the list are gone by the
    // time it may run. The count may still be the old one when this method returns.
    row->updateAsync([row] { row->setUnread_message_count(0); });
  }
}

void KLTReadEntity::findOrInsertByUserIdAsync(
    const std::optional<std::string>& userId, std::vector<std::string> clazzIds,
    std::function<void(const std::unordered_map<std::string, KLTReadEntityPtr>&)> done) {
  using Rows = std::unordered_map<std::string, KLTReadEntityPtr>;
  // Results reach `done` on the main queue even when there is nothing to look up, so callers get
  // one threading rule for both outcomes.
  auto deliver = [](std::function<void(const Rows&)> to, Rows rows) {
    dispatch::mainQueue()->async([to = std::move(to), rows = std::move(rows)] { to(rows); });
  };
  if (!userId || clazzIds.empty() || !storage()) {
    deliver(std::move(done), {});
    return;
  }
  // Ids and callback are moved into the block because it outlives this call; `mutable` lets it
  // move the callback on to deliver.
  runAsync([user = *userId, ids = std::move(clazzIds), done = std::move(done), deliver]() mutable {
    deliver(std::move(done), findOrInsertOnStorageQueue(user, ids));
  });
}

std::unordered_map<std::string, KLTReadEntityPtr> KLTReadEntity::findOrInsertByUserIds(
    const std::optional<std::string>& userId, const std::vector<std::string>& clazzIds) {
  std::unordered_map<std::string, KLTReadEntityPtr> rows;
  if (!userId || clazzIds.empty() || !storage()) return rows;
  // Capturing by reference works because runSync finishes the block before `rows` is returned.
  runSync([&] { rows = findOrInsertOnStorageQueue(*userId, clazzIds); });
  return rows;
}

// Must run on the storage queue, as it fetches, inserts and writes rows directly. One fetch finds
// the existing rows, then a pass over the ids adds the missing ones and fills defaults.
std::unordered_map<std::string, KLTReadEntityPtr> KLTReadEntity::findOrInsertOnStorageQueue(
    const std::string& user, const std::vector<std::string>& ids) {
  using Rows = std::unordered_map<std::string, KLTReadEntityPtr>;
  // A few classes by their ids; many (a long class list) by every row of the user, matched here, which keeps
  // the query's size and the test of unsaved rows from growing with the list.
  constexpr std::size_t kLongList = 200;
  auto mine = objectstore::Predicate::equal("user_id", Json(user));
  // 200 ids still go into the query; from 201 on, the fetch takes all rows of the user and
  // `wanted` picks out the requested ones.
  if (ids.size() <= kLongList) {
    std::vector<Json> values(ids.begin(), ids.end());
    mine = mine && objectstore::Predicate::in("clazz_id", std::move(values));
  }
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  Rows rows;
  for (auto& row : fetchOnStorageQueue(mine)) {
    auto id = row->clazz_id();
    // emplace keeps the first row met for a class, so a second row with the same class id is
    // ignored.
    if (id && wanted.count(*id)) rows.emplace(*id, std::move(row));
  }
  auto context = storage()->managedObjectContext();
  const double nowSeconds = static_cast<double>(foundation::Clock::nowMs()) / 1000.0;
  for (const auto& id : ids) {
    // Looking up an unknown id creates a null entry, which is filled below. An id repeated in
    // `ids` finds the row of its first pass and is not inserted twice.
    auto& row = rows[id];
    if (!row) {
      // Without a context nothing can be inserted; the null entry stays until the sweep at the
      // end.
      if (!context) continue;
      row = wrap<KLTReadEntity>(context->insert(kEntityName));
      row->setValuesForKeysWithDictionary(Json{{"user_id", user}, {"clazz_id", id}});
      row->setIsNew(true);
    }
    // The defaults of findOrInsertByUserId; a row that has its values is not written.
    if (unset(row->latest_comment_time())) row->setLatest_comment_time(nowSeconds);
    if (unset(row->latest_message_time())) row->setLatest_message_time(nowSeconds * 1000.0);
    if (!row->unread_comments()) row->setUnread_comments(Json::array());
    if (unset(row->latest_receive_message_time())) row->setLatest_receive_message_time(nowSeconds * 1000.0);
  }
  // Drops the ids that got no row, so callers never meet a null pointer in the map. erase returns
  // the next iterator, which keeps the loop valid.
  for (auto it = rows.begin(); it != rows.end();) it = it->second ? std::next(it) : rows.erase(it);
  return rows;
}
