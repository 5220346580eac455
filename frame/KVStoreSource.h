#pragma once
// The key-value cache: a data source over "<caches>/com.klt.KLT/CacheData.db" with a table for the last published
// homework and one for the last published note per class member, and optional encryption of stored strings.
// Strings and numbers are stored as one-element JSON arrays; objects as their compact JSON.
#include <memory>
#include <optional>
#include <string>

#include "frame/BaseClasses.h"
#include "platform/foundation/Json.h"

namespace kvstore {
class KeyValueStore;
}

class KVStoreSource : public BaseDataSource {
 public:
  static constexpr const char* kNoteTable = "User_Pub_Note";
  static constexpr const char* kHomeworkTable = "User_Pub_Homework";

  // Uses the store on the cache file (one for all sources alive at a time) and creates both tables when missing.
  KVStoreSource();
  ~KVStoreSource() override;

  // The cache file's path.
  static std::string cacheFilePath();
  const std::shared_ptr<kvstore::KeyValueStore>& store() const { return store_; }

  // With `needEncrypt` the text is stored as encrypt128 of it with the cache password.
  void putString(const std::string& text, bool needEncrypt, const std::string& id, const std::string& table);
  std::optional<std::string> getStringById(const std::string& id, bool needDecrypt, const std::string& table);
  // An object that cannot be written as JSON is not stored.
  void saveObject(const foundation::Json& object, const std::string& key, const std::string& table);
  std::optional<foundation::Json> getObjectForKey(const std::string& key, const std::string& table);
  void saveNumber(const foundation::Json& number, const std::string& key, const std::string& table);
  std::optional<foundation::Json> getNumberForKey(const std::string& key, const std::string& table);

  // The row under the member id: {"classId", "memberId", "bookId", "topicIdList", "bookInfo"}, absent values left out.
  void savePublishedHomeworkWithBookInfo(const std::optional<foundation::Json>& bookInfo,
                                         const std::optional<std::string>& memberId,
                                         const std::optional<std::string>& bookId,
                                         const std::optional<foundation::Json>& topicIdList,
                                         const std::optional<std::string>& classId);
  std::optional<foundation::Json> getPublishedHomeworkByMemberId(const std::string& memberId);
  // The row under "<member id>.<class id>": {"classId", "memberId", "content"}.
  void savePublishedNote(const std::optional<std::string>& content, const std::optional<std::string>& memberId,
                         const std::optional<std::string>& classId);
  std::optional<foundation::Json> getPublishedNoteByMemberId(const std::string& memberId, const std::string& classId);

 private:
  // The first element of a one-element array row.
  std::optional<foundation::Json> firstElement(const std::string& id, const std::string& table);

  std::shared_ptr<kvstore::KeyValueStore> store_;
};
