#pragma once
// The read state of one class for one signed-in user: unread counts, unread comments, the class's latest message
// summary and the paging points of the polling loops. One row per (user_id, clazz_id).
// Units: `latest_comment_time` is in seconds, `latest_message_time` and `latest_receive_message_time` in
// milliseconds since 1970.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/KLTUserType.h"
#include "store/KPManagedObject.h"

class KLTReadEntity;
using KLTReadEntityPtr = std::shared_ptr<KLTReadEntity>;

class KLTReadEntity : public KPEntity<KLTReadEntity> {
 public:
  static constexpr const char* kEntityName = "KLTReadEntity";
  using KPEntity::KPEntity;

  std::optional<std::string> user_id() const { return textValue("user_id"); }
  std::optional<KLTUserType> userType() const { return userTypeFromStored(integerValue("userType")); }
  std::optional<std::string> clazz_id() const { return textValue("clazz_id"); }
  std::optional<std::int64_t> unread_message_count() const { return integerValue("unread_message_count"); }
  std::optional<std::int64_t> unread_comment_count() const { return integerValue("unread_comment_count"); }
  std::optional<double> latest_comment_time() const { return realValue("latest_comment_time"); }
  std::optional<double> latest_message_time() const { return realValue("latest_message_time"); }
  std::optional<double> latest_receive_message_time() const { return realValue("latest_receive_message_time"); }
  std::optional<foundation::Json> unread_comments() const { return valueForKey("unread_comments"); }
  std::optional<std::string> latest_message_content() const { return textValue("latest_message_content"); }

  void setUnread_message_count(std::optional<std::int64_t> v) { setAttribute("unread_message_count", box(v)); }
  void setUnread_comment_count(std::optional<std::int64_t> v) { setAttribute("unread_comment_count", box(v)); }
  void setLatest_comment_time(std::optional<double> v) { setAttribute("latest_comment_time", box(v)); }
  void setLatest_message_time(std::optional<double> v) { setAttribute("latest_message_time", box(v)); }
  void setLatest_receive_message_time(std::optional<double> v) { setAttribute("latest_receive_message_time", box(v)); }
  void setUnread_comments(std::optional<foundation::Json> v) { setAttribute("unread_comments", std::move(v)); }
  void setLatest_message_content(std::optional<std::string> v) { setAttribute("latest_message_content", box(v)); }

  // The row of the user and class (made when missing), with its paging points and unread list defaulted: times
  // that are missing, 0 or negative become now; a missing `unread_comments` an empty list. Nothing when the user
  // id or class id is missing.
  static KLTReadEntityPtr findOrInsertByUserId(const std::optional<std::string>& userId,
                                               const std::optional<std::string>& clazzId);
  // Every row of the user; nothing for a missing user id.
  static std::vector<KLTReadEntityPtr> findByUserId(const std::optional<std::string>& userId);
  // The user's rows of the classes (ids joined by ","); nothing for a missing user id or class-id text.
  static std::vector<KLTReadEntityPtr> findByUserId(const std::optional<std::string>& userId,
                                                    const std::optional<std::string>& clazzIds);
  // findOrInsertByUserId for many classes in one block on the store's queue, without holding the caller up:
  // `done` gets the rows by class id on the main queue (none without a user id).
  static void findOrInsertByUserIdAsync(
      const std::optional<std::string>& userId, std::vector<std::string> clazzIds,
      std::function<void(const std::unordered_map<std::string, KLTReadEntityPtr>&)> done);
  // findOrInsertByUserId for many classes in one block on the store's queue, waiting for it (not from the main
  // thread): the rows by class id; none without a user id.
  static std::unordered_map<std::string, KLTReadEntityPtr> findOrInsertByUserIds(
      const std::optional<std::string>& userId, const std::vector<std::string>& clazzIds);
  // Sets `unread_message_count` to 0 on those rows, one asynchronous update each; returns at once.
  static void clearUnreadMessageCountByUserId(const std::optional<std::string>& userId,
                                              const std::optional<std::string>& clazzIds);

 private:
  // The rows of findOrInsertByUserIds, for a block on the store's queue.
  static std::unordered_map<std::string, KLTReadEntityPtr> findOrInsertOnStorageQueue(
      const std::string& user, const std::vector<std::string>& ids);
  template <class V>
  static std::optional<foundation::Json> box(const std::optional<V>& v) {
    return v ? std::optional<foundation::Json>(foundation::Json(*v)) : std::nullopt;
  }
};
