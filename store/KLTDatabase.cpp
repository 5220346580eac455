/*
 * Describes the object store's entities in code, applies keepPrivate to the store's files, and
 * holds the storage that the whole process shares. The model is built afresh on each request and
 * handed out by value. The shared storage sits behind one mutex: useStorage replaces it and
 * storage hands out a counted reference.
 */
#include "store/KLTDatabase.h"

#include <filesystem>

#include "platform/foundation/FileUtil.h"

std::optional<objectstore::Model> KLTDatabase::loadManagedObjectModel() {
  // The match is exact, including the capital B; another name gets no model.
  if (managedObjectModelName() != "KLTDataBase") return std::nullopt;
  return dataBaseModel();
}

objectstore::Model KLTDatabase::dataBaseModel() {
  objectstore::Model model;
  // Chat items: a message and its comments share the sender, receiver and group ids.
  model.entity("KLTMessageEntity")
      .text("from_id")
      .text("group_id")
      .text("to_id")
      .text("clazz_id")
      .text("send_user_name")
      .text("user_id")
      .int64("state")
      .text("send_user_id")
      .int64("created_at")
      .text("oid")
      .int64("read")
      .any("look_student_ids")
      .int32("look_student_count")
      .int64("confirm_status")
      .text("content")
      .any("attachment")
      .int32("message_confirm_status")
      .any("confirm_students")
      .anyReadWhenAsked("comments")
      .int64("message_show_type")
      .text("message_key")
      .any("message_confirm_info")
      .int32("remind_number")
      .toMany("commentSet", "KLTCommentEntity", "message")
      .index({"user_id", "clazz_id", "created_at"})
      .index({"user_id", "oid"})
      .index({"user_id", "message_key"})
      .index({"state"});
  // The inverse of commentSet: each side names the other, so renaming either means changing both.
  // The index is on oid alone because comment rows are looked up by id without a user.
  model.entity("KLTCommentEntity")
      .text("from_id")
      .text("group_id")
      .text("to_id")
      .text("content")
      .int64("created_at")
      .text("from_user_id")
      .text("from_user_name")
      .text("oid")
      .text("message_id")
      .text("to_user_id")
      .text("to_user_name")
      .toOne("message", "KLTMessageEntity", "commentSet")
      .index({"oid"});
  model.entity("KLTReadEntity")
      .text("user_id")
      .int64("userType")
      .text("clazz_id")
      .int32("unread_message_count")
      .int64("unread_comment_count")
      .real("latest_comment_time")
      .real("latest_message_time")
      .real("latest_receive_message_time")
      .any("unread_comments")
      .text("latest_message_content")
      .index({"user_id", "clazz_id"});
  model.entity("KLTSystemNoticeEntity")
      .text("oid")
      .int64("n_type")
      .text("n_text")
      .any("n_data")
      .int64("n_utype")
      .int64("created_at")
      .boolean("is_deal")
      .text("user_id")
      .index({"user_id", "oid"});
  // With user_id first, SQLite can take one user's rows from the index already ordered by
  // created_at.
  model.entity("KLTFeedbackEntity")
      .text("oid")
      .text("content")
      .int64("created_at")
      .boolean("is_user_send")
      .text("system_user_name")
      .boolean("read")
      .text("user_id")
      .boolean("local")
      .index({"user_id", "created_at"});
  model.entity("KLTLocalEntity")
      .text("clazz_id")
      .text("draft")
      .text("user_id")
      .any("homework")
      .any("homeworks")
      .boolean("sendHelp")
      .index({"user_id", "clazz_id"});
  model.entity("KLTUserEntity")
      .text("name")
      .text("alias")
      .text("password")
      .text("phone")
      .int64("user_type")
      .real("lastLoginTime")
      .text("session_id")
      .text("oid")
      .index({"phone"});
  return model;
}

void KLTDatabase::willCreatePersistentStoreWithPath(const std::string& path) {
  foundation::file::keepPrivate(path);
  // SQLite's companion files can hold the same rows as the main file. The suffix follows the full
  // name: "a.db" gives "a.db-wal".
  for (const char* journal : {"-wal", "-shm", "-journal"}) {
    std::error_code ec;
    // With the error code, a failed check counts as absent instead of throwing.
    if (std::filesystem::exists(path + journal, ec)) foundation::file::keepPrivate(path + journal);
  }
}

namespace {

std::mutex& storageMutex() {
  static std::mutex m;
  return m;
}

// Hands out a reference to the shared pointer itself, so callers must hold storageMutex while they
// use it.
std::shared_ptr<CoreDataStorage>& storageInUse() {
  static std::shared_ptr<CoreDataStorage> s;
  return s;
}

}  // namespace

// The copy is made under the lock and keeps its storage alive even if useStorage replaces it
// meanwhile. Null until a storage is set.
std::shared_ptr<CoreDataStorage> KPHelper::storage() {
  std::lock_guard lock(storageMutex());
  return storageInUse();
}

void KPHelper::useStorage(std::shared_ptr<CoreDataStorage> storage) {
  std::lock_guard lock(storageMutex());
  storageInUse() = std::move(storage);
}
