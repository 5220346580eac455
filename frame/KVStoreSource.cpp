/*
 * Keeps JSON values as text rows in a local key-value database and reads them back. Everything
 * passes through saveObject and getObjectForKey: texts and numbers travel as one-element arrays
 * that firstElement unwraps, texts optionally encrypted, while homework and notes are objects
 * keyed by member or by member and class. Sources on the same path share one store. Saves report
 * nothing to the caller, even when they write no row.
 */
#include "frame/KVStoreSource.h"

#include <map>
#include <mutex>

#include "frame/Ciphers.h"
#include "frame/LaunchWork.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/kvstore/KeyValueStore.h"

using foundation::Json;

std::string KVStoreSource::cacheFilePath() {
  return foundation::Paths::cachesDirectory() + foundation::str::format("/%@/CacheData.db", {"com.klt.KLT"});
}

namespace {

// Every HTTP service makes a source, several before the app's first frame. They share one store (one connection)
// per cache file while any of them lives: connections of their own would only wait on each other's locks and each
// pay for their own page cache. The tables (one disk sync on the first start) are made once, on the start-up's
// background queue (after the first frame), or by the first operation if that comes sooner.
std::shared_ptr<kvstore::KeyValueStore> sharedStore(const std::string& path) {
  // Held through the lookup and the creation, so two threads cannot each make a store for the same
  // path.
  static std::mutex mutex;
  // Weak references let a store go once its last user has gone; the next source then makes a new
  // one in the same slot.
  static std::map<std::string, std::weak_ptr<kvstore::KeyValueStore>> stores;
  std::lock_guard lock(mutex);
  auto& slot = stores[path];
  if (auto store = slot.lock()) return store;
  auto store = std::make_shared<kvstore::KeyValueStore>(path);
  store->createTablesBeforeFirstUse({KVStoreSource::kNoteTable, KVStoreSource::kHomeworkTable});
  // The closure holds the store strongly, so it lives until its tables are made even if the source
  // that asked for it is gone.
  KLTLaunchWork::queue()->async([store] { store->createPendingTables(); });
  slot = store;
  return store;
}

}  // namespace

KVStoreSource::KVStoreSource() : store_(sharedStore(cacheFilePath())) {}

KVStoreSource::~KVStoreSource() = default;

void KVStoreSource::saveObject(const Json& object, const std::string& key, const std::string& table) {
  std::string text;
  try {
    // The strict handler throws on invalid text instead of replacing bytes. The return below then
    // leaves an earlier row under this key as it was.
    text = object.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return;  // not representable as JSON text (invalid UTF-8 inside)
  }
  store_->put(table, key, text, foundation::Clock::nowSeconds());
}

std::optional<Json> KVStoreSource::getObjectForKey(const std::string& key, const std::string& table) {
  auto row = store_->get(table, key);
  if (!row) return std::nullopt;
  return foundation::json::parse(row->json);
}

std::optional<Json> KVStoreSource::firstElement(const std::string& id, const std::string& table) {
  auto object = getObjectForKey(id, table);
  // A row of any other shape reads as none, which also keeps the index below within range.
  if (!object || !object->is_array() || object->empty()) return std::nullopt;
  return (*object)[0];
}

void KVStoreSource::putString(const std::string& text, bool needEncrypt, const std::string& id,
                              const std::string& table) {
  std::optional<std::string> value = text;
  if (needEncrypt) value = AESBox::encrypt128(text, AESBox::kCachePassword);
  // If encryption fails nothing is written, so a text meant to be encrypted is not stored in plain
  // form.
  if (!value) return;
  // The text abc is stored as ["abc"], the shape firstElement expects.
  saveObject(Json::array({*value}), id, table);
}

std::optional<std::string> KVStoreSource::getStringById(const std::string& id, bool needDecrypt,
                                                        const std::string& table) {
  const auto value = foundation::json::textValue(firstElement(id, table));
  // The row does not record whether it was encrypted, so needDecrypt must match the needEncrypt
  // used when saving.
  if (!value || !needDecrypt) return value;
  return AESBox::decrypt128(*value, AESBox::kCachePassword);
}

void KVStoreSource::saveNumber(const Json& number, const std::string& key, const std::string& table) {
  // Anything but a number is dropped without notice.
  if (!number.is_number()) return;
  saveObject(Json::array({number}), key, table);
}

std::optional<Json> KVStoreSource::getNumberForKey(const std::string& key, const std::string& table) {
  return firstElement(key, table);
}

void KVStoreSource::savePublishedHomeworkWithBookInfo(const std::optional<Json>& bookInfo,
                                                      const std::optional<std::string>& memberId,
                                                      const std::optional<std::string>& bookId,
                                                      const std::optional<Json>& topicIdList,
                                                      const std::optional<std::string>& classId) {
  // The member id forms the key, so nothing can be saved without it; the other fields are simply
  // left out when absent.
  if (!memberId) return;
  Json row = Json::object();
  if (classId) row["classId"] = *classId;
  row["memberId"] = *memberId;
  if (bookId) row["bookId"] = *bookId;
  if (topicIdList) row["topicIdList"] = *topicIdList;
  if (bookInfo) row["bookInfo"] = *bookInfo;
  // The key is the member id alone, so homework for different classes or books shares one row.
  saveObject(row, *memberId, kHomeworkTable);
}

std::optional<Json> KVStoreSource::getPublishedHomeworkByMemberId(const std::string& memberId) {
  return getObjectForKey(memberId, kHomeworkTable);
}

void KVStoreSource::savePublishedNote(const std::optional<std::string>& content,
                                      const std::optional<std::string>& memberId,
                                      const std::optional<std::string>& classId) {
  if (!memberId) return;
  Json row = Json::object();
  if (classId) row["classId"] = *classId;
  row["memberId"] = *memberId;
  if (content) row["content"] = *content;
  // Notes are kept per class: member "12" and class "7" give the key "12.7".
  // getPublishedNoteByMemberId builds the same key by hand, so the two must change together.
  saveObject(row, *memberId + foundation::str::format(".%@", {classId}), kNoteTable);
}

std::optional<Json> KVStoreSource::getPublishedNoteByMemberId(const std::string& memberId, const std::string& classId) {
  return getObjectForKey(memberId + "." + classId, kNoteTable);
}
