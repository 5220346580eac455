#include "store/KLTSystemNoticeEntity.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include "frame/CollectionHelpers.h"
#include "frame/DateHelpers.h"
#include "frame/KLTUserType.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "store/KLTReceivedIdentities.h"
#include "store/KLTReceivedList.h"

using foundation::Json;
using objectstore::Predicate;

namespace {

using foundation::str::isNonEmpty;

// A notice dictionary as it is written to its row. A null inside the notice is absent (it clears nothing), and a
// role or kind the notices do not have, or data that is no object or names its class, request or users other than
// by texts, is left out rather than stored over what the row has. The row's user is the one it was found by.
Json storableNotice(const Json& notice) {
  Json copy = foundation::json::removingNulls(notice);
  copy.erase("user_id");
  if (auto data = notice.find("n_data");
      data != notice.end() && !data->is_null() && !KLTReceivedIdentities::namesIdentitiesAsTexts(*data))
    copy.erase("n_data");
  auto oneOf = [&copy](const char* key, std::initializer_list<std::int64_t> values) {
    auto it = copy.find(key);
    if (it == copy.end()) return;
    const bool known = it->is_number_integer() &&
                       std::find(values.begin(), values.end(), it->get<std::int64_t>()) != values.end();
    if (!known) copy.erase(it);
  };
  if (auto data = copy.find("n_data"); data != copy.end() && !data->is_object()) copy.erase(data);
  oneOf("n_utype", {KLTUserTypeNone, KLTUserTypeParent, KLTUserTypeTeacher});
  oneOf("n_type", {2000, 2001, 2002, 2005, 2010, 2011, 2012, 2020, 5000});
  return copy;
}

// Writes a storable notice to its row (storage queue).
void applyNotice(KLTSystemNoticeEntity& row, Json copy) {
  // A notice the user has handled stays handled: the server lists it again (with "is_deal" 0) until it learns
  // of the answer, and some notices (a confirmed note, a request that cannot be answered) it never learns of.
  if (row.is_deal()) copy.erase("is_deal");
  row.setValuesForKeysWithDictionary(copy);
}

const Json* receivedNoticeList(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find("system_notices");
  if (it == reply.end() || !it->is_array() || it->empty()) return nullptr;
  return &*it;
}

// Every notice of the list stored for the user, as receiveSystemNotice stores one, in the block that runs this
// (storage queue): the user's rows of these ids are read in one query (every row of the user for a long list, which
// keeps the query's size from growing with it) and the missing ones made; a notice listed twice finds the row its
// first listing made. Entries kept as their text are parsed one at a time.
std::vector<KLTSystemNoticeEntityPtr> storeNotices(const Json& notices, const std::string& userId) {
  std::vector<KLTSystemNoticeEntityPtr> stored;
  auto store = KPManagedObject::storage();
  auto context = store ? store->managedObjectContext() : nullptr;
  if (!context) return stored;
  constexpr std::size_t kLongList = 200;
  auto mine = Predicate::equal("user_id", Json(userId));
  // A short list names its rows; a long one is read against all the user's rows, which saves parsing it twice.
  std::optional<std::unordered_set<std::string>> wanted;
  if (notices.size() <= kLongList) {
    std::vector<Json> ids;
    KLTReceivedList::forEachObject(notices, [&](const Json& notice) {
      if (auto id = foundation::json::identityValue(notice, "oid")) ids.emplace_back(*id);
    });
    wanted.emplace(ids.begin(), ids.end());
    mine = mine && Predicate::in("oid", std::move(ids));
  }
  std::unordered_map<std::string, KLTSystemNoticeEntityPtr> rows;
  for (auto& row : KLTSystemNoticeEntity::fetchOnStorageQueue(mine)) {
    if (auto id = row->oid(); id && (!wanted || wanted->count(*id))) rows.emplace(*id, std::move(row));
  }
  stored.reserve(notices.size());
  KLTReceivedList::forEachObject(notices, [&](const Json& notice) {
    auto id = foundation::json::identityValue(notice, "oid");
    if (!isNonEmpty(id)) return;
    const Json condition{{"user_id", userId}, {"oid", *id}};
    auto& row = rows[*id];
    if (!row) {
      row = KPManagedObject::wrap<KLTSystemNoticeEntity>(context->insert(KLTSystemNoticeEntity::kEntityName));
      if (!row) return;
      row->setValuesForKeysWithDictionary(condition);
      row->setIsNew(true);
    } else {
      row->setValuesForKeysWithDictionary(condition);
    }
    applyNotice(*row, storableNotice(notice));
    stored.push_back(row);
  });
  return stored;
}

}  // namespace

KLTSystemNoticeEntityPtr KLTSystemNoticeEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                                     const std::optional<std::string>& systemNoticeId) {
  if (!isNonEmpty(userId) || !isNonEmpty(systemNoticeId)) return nullptr;
  return fetchOrInsertByCondition(Json{{"user_id", *userId}, {"oid", *systemNoticeId}});
}

namespace {

// The user's notices for every role or the given one that are not dealt with.
Predicate waitingFor(const std::string& userId, KLTUserType userType) {
  const Predicate waiting = Predicate::equal("is_deal", Json(false)) || Predicate::isAbsent("is_deal");
  const Predicate forRole =
      Predicate::equal("n_utype", Json(0)) || Predicate::equal("n_utype", userTypeToJson(userType));
  return Predicate::equal("user_id", Json(userId)) && forRole && waiting;
}

std::vector<objectstore::SortDescriptor> newestFirst() { return KPDBHelper::sortWithCondition({{"created_at", false}}); }

}  // namespace

std::vector<KLTSystemNoticeEntityPtr> KLTSystemNoticeEntity::findByUserId(const std::optional<std::string>& userId,
                                                                          KLTUserType userType) {
  if (!userId) return {};
  return fetchByPredicate(waitingFor(*userId, userType), 0, 0, newestFirst());
}

void KLTSystemNoticeEntity::listByUserIdInBackground(const std::optional<std::string>& userId, KLTUserType userType,
                                                     std::size_t withRecords,
                                                     std::function<void(std::vector<Listed>)> done) {
  auto deliver = [done = std::move(done)](std::vector<Listed> listed) {
    dispatch::mainQueue()->async([done, listed = std::move(listed)]() mutable {
      if (done) done(std::move(listed));
    });
  };
  if (!userId || !storage()) return deliver({});
  runAsync([user = *userId, userType, withRecords, deliver = std::move(deliver)] {
    std::vector<Listed> listed;
    auto store = storage();
    auto context = store ? store->managedObjectContext() : nullptr;
    if (context) {
      const auto objects =
          context->fetch(objectstore::FetchRequest(kEntityName, waitingFor(user, userType), newestFirst(), 0, 0));
      for (const auto& object : objects) {
        Listed row{object->text("oid").value_or(""), object->integer("n_type").value_or(0), nullptr};
        if (row.oid.empty()) continue;
        if (listed.size() < withRecords) row.record = wrap<KLTSystemNoticeEntity>(object);
        listed.push_back(std::move(row));
      }
    }
    deliver(std::move(listed));
  });
}

void KLTSystemNoticeEntity::findByUserIdAndOidsInBackground(const std::optional<std::string>& userId,
                                                            std::vector<std::string> oids,
                                                            std::function<void(FoundNotices)> done) {
  auto deliver = [done = std::move(done)](FoundNotices found) {
    dispatch::mainQueue()->async([done, found = std::move(found)]() mutable {
      if (done) done(std::move(found));
    });
  };
  if (!isNonEmpty(userId) || oids.empty() || !storage()) return deliver({});
  runAsync([user = *userId, oids = std::move(oids), deliver = std::move(deliver)] {
    std::vector<Json> ids(oids.begin(), oids.end());
    FoundNotices found;
    for (auto& row : fetchOnStorageQueue(Predicate::equal("user_id", Json(user)) && Predicate::in("oid", std::move(ids))))
      if (auto id = row->oid()) found.emplace(*id, std::move(row));
    deliver(std::move(found));
  });
}

std::optional<std::vector<KLTSystemNoticeEntityPtr>> KLTSystemNoticeEntity::receiveSystemNotices(
    const std::optional<Json>& reply, const std::optional<std::string>& userId, KLTUserType) {
  const Json* notices = reply ? receivedNoticeList(*reply) : nullptr;
  if (!notices) return std::nullopt;
  std::vector<KLTSystemNoticeEntityPtr> stored;
  if (isNonEmpty(userId)) runSync([&] { stored = storeNotices(*notices, *userId); });
  return stored;
}

void KLTSystemNoticeEntity::receiveSystemNoticesInBackground(Json reply, const std::optional<std::string>& userId,
                                                             KLTUserType, ReceivedNotices done) {
  auto deliver = [done = std::move(done)](std::optional<std::vector<KLTSystemNoticeEntityPtr>> stored) mutable {
    dispatch::mainQueue()->async([stored = std::move(stored), done = std::move(done)]() mutable {
      if (done) done(std::move(stored));
    });
  };
  if (!receivedNoticeList(reply)) return deliver(std::nullopt);
  if (!isNonEmpty(userId) || !storage()) return deliver(std::vector<KLTSystemNoticeEntityPtr>{});
  runAsync([reply = std::move(reply), user = *userId, deliver = std::move(deliver)]() mutable {
    auto stored = storeNotices(*receivedNoticeList(reply), user);
    reply = Json();  // freed here, off the main thread
    deliver(std::move(stored));
  });
}

namespace {

// One turn's share of a long list of records let go of, which queues the next share while any is left. The heap a
// list of more than one share took goes back to the system after the last share (it was freed after whatever gave
// the heap back meanwhile).
struct ReleaseStep {
  static constexpr std::size_t kPerTurn = 1000;
  std::shared_ptr<std::vector<KLTSystemNoticeEntityPtr>> rest;
  bool many = false;  // more than one share in all
  void operator()() const {
    rest->resize(rest->size() - std::min(kPerTurn, rest->size()));
    if (!rest->empty())
      dispatch::mainQueue()->async(*this);
    else if (many)
      dispatch::giveBackFreeHeap();
  }
};

}  // namespace

void KLTSystemNoticeEntity::releaseOnMainInSteps(std::vector<KLTSystemNoticeEntityPtr> notices) {
  if (notices.empty()) return;
  const bool many = notices.size() > ReleaseStep::kPerTurn;
  dispatch::mainQueue()->async(
      ReleaseStep{std::make_shared<std::vector<KLTSystemNoticeEntityPtr>>(std::move(notices)), many});
}

KLTSystemNoticeEntityPtr KLTSystemNoticeEntity::receiveSystemNotice(const std::optional<Json>& notice,
                                                                    const std::optional<std::string>& userId,
                                                                    KLTUserType userType) {
  (void)userType;
  if (!notice || !notice->is_object() || notice->empty() || !isNonEmpty(userId)) return nullptr;
  // A notice is kept under its id as the server wrote it: an id given as a number names no notice.
  auto row = findOrInsertByUserId(userId, foundation::json::identityValue(*notice, "oid"));
  if (!row) return nullptr;
  row->updateSync([&] { applyNotice(*row, storableNotice(*notice)); });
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
