#pragma once
// Data of one user and class that exists only on the device: the history of homework assigned from exercise books
// (`homeworks`, the most recently used book first, each entry {"oid", "name", "press", "isbn", "topic_ids"}) and
// whether the help about sending was shown. One row per (user_id, clazz_id).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/KLTBookCharpterModel.h"
#include "store/KPManagedObject.h"

class KLTLocalEntity;
using KLTLocalEntityPtr = std::shared_ptr<KLTLocalEntity>;

class KLTLocalEntity : public KPEntity<KLTLocalEntity> {
 public:
  static constexpr const char* kEntityName = "KLTLocalEntity";
  using KPEntity::KPEntity;

  std::optional<std::string> clazz_id() const { return textValue("clazz_id"); }
  std::optional<std::string> draft() const { return textValue("draft"); }
  std::optional<std::string> user_id() const { return textValue("user_id"); }
  std::optional<foundation::Json> homework() const { return valueForKey("homework"); }
  std::optional<foundation::Json> homeworks() const { return valueForKey("homeworks"); }
  bool sendHelp() const { return boolValue("sendHelp").value_or(false); }
  void setHomeworks(std::optional<foundation::Json> v) { setAttribute("homeworks", std::move(v)); }
  void setSendHelp(bool v) { setAttribute("sendHelp", foundation::Json(v)); }

  // Finders; a missing user id or class id finds and makes nothing.
  static KLTLocalEntityPtr findOrInsertByUserId(const std::optional<std::string>& userId,
                                                const std::optional<std::string>& clazzId);
  static KLTLocalEntityPtr findByUserId(const std::optional<std::string>& userId,
                                        const std::optional<std::string>& clazzId);
  static std::vector<KLTLocalEntityPtr> findByUserId(const std::optional<std::string>& userId);

  // ---- homework history
  // The "topic_ids" recorded for the book in the class, for the signed-in user; nothing without a row or entry.
  static std::optional<std::string> loadHistoryHomework(const std::optional<std::string>& bookId,
                                                        const std::optional<std::string>& clazzId);
  // True when one of the topic ids is the "pid" of one of the chapter's last-level topics.
  static bool checkHistoryHomework(const KLTBookCharpterModelPtr& chapter,
                                   const std::optional<std::vector<std::string>>& topics);
  // Records an assignment from the book in the user's row of the class (made when missing).
  static void saveHistoryHomework(const foundation::Json& homework, const std::optional<std::string>& userId,
                                  const std::optional<std::string>& clazzId, const std::optional<std::string>& bookId);

  // The entry of `homeworks` whose "oid" is the book id; nothing for an empty id or without a list.
  std::optional<foundation::Json> homeworkByBookId(const std::optional<std::string>& bookId) const;
  // Records an assignment: the book's entry gathers the new "topic_ids" and moves to the front (a new book's entry
  // is put in front). Queued as one update that saves at once (and keeps the row until it ran); returns at once.
  // Nothing unless the book id is non-empty and the entry a non-empty dictionary.
  void addHomeworkByBookId(const std::optional<std::string>& bookId, const foundation::Json& homework);
};
