/*
 * Keeps the history of assigned homework as one JSON list inside the row of a user and class.
 * Writing goes from the static entry point to the row, which merges the assignment into its list
 * in a queued update. Reading finds the same row, picks the book's entry and hands out its topic
 * ids as text. Since the update is queued, a read made right after a save may still see the old
 * list.
 */
#include "store/KLTLocalEntity.h"

#include <algorithm>

#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "store/KLTSignedInUser.h"

using foundation::Json;

namespace {

using foundation::str::isNonEmpty;

// The pieces of a "topic_ids" value ("" and non-texts give none).
std::vector<std::string> topicIdsOf(const Json& entry) {
  const auto ids = foundation::json::textValue(entry, "topic_ids");
  if (!ids || ids->empty()) return {};
  return foundation::str::split(*ids, ",");
}

// The inverse of topicIdsOf: the pieces "3" and "7" give "3,7", and an empty list gives "".
std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) text += (i ? "," : "") + pieces[i];
  return text;
}

}  // namespace

KLTLocalEntityPtr KLTLocalEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                       const std::optional<std::string>& clazzId) {
  if (!userId || !clazzId) return nullptr;
  return fetchOrInsertByCondition(Json{{"user_id", *userId}, {"clazz_id", *clazzId}});
}

KLTLocalEntityPtr KLTLocalEntity::findByUserId(const std::optional<std::string>& userId,
                                               const std::optional<std::string>& clazzId) {
  if (!userId || !clazzId) return nullptr;
  return fetchFirst(KPDBHelper::andPredicateWithCondition(Json{{"user_id", *userId}, {"clazz_id", *clazzId}}));
}

std::vector<KLTLocalEntityPtr> KLTLocalEntity::findByUserId(const std::optional<std::string>& userId) {
  if (!userId) return {};
  return fetchByPredicate(KPDBHelper::andPredicateWithCondition(Json{{"user_id", *userId}}));
}

std::optional<std::string> KLTLocalEntity::loadHistoryHomework(const std::optional<std::string>& bookId,
                                                               const std::optional<std::string>& clazzId) {
  auto row = findByUserId(KLTSignedInUser::userId(), clazzId);
  if (!row) return std::nullopt;
  auto entry = row->homeworkByBookId(bookId);
  if (!entry) return std::nullopt;
  auto ids = foundation::json::nonNullValue(*entry, "topic_ids");
  return ids ? foundation::json::stringValue(*ids) : std::nullopt;
}

bool KLTLocalEntity::checkHistoryHomework(const KLTBookCharpterModelPtr& chapter,
                                          const std::optional<std::vector<std::string>>& topics) {
  if (!chapter || !topics || topics->empty()) return false;
  for (const auto& topic : chapter->getLastTopicLevel()) {
    // A topic without a "pid" cannot match, and the first match settles the answer.
    if (topic->pid && std::find(topics->begin(), topics->end(), *topic->pid) != topics->end()) return true;
  }
  return false;
}

void KLTLocalEntity::saveHistoryHomework(const Json& homework, const std::optional<std::string>& userId,
                                         const std::optional<std::string>& clazzId,
                                         const std::optional<std::string>& bookId) {
  if (auto row = findOrInsertByUserId(userId, clazzId)) row->addHomeworkByBookId(bookId, homework);
}

std::optional<Json> KLTLocalEntity::homeworkByBookId(const std::optional<std::string>& bookId) const {
  if (!isNonEmpty(bookId)) return std::nullopt;
  // The attribute can hold any JSON, so anything but an array counts as no history.
  auto list = homeworks();
  if (!list || !list->is_array()) return std::nullopt;
  for (const auto& entry : *list) {
    if (foundation::json::identityValue(entry, "oid") == *bookId) return entry;
  }
  return std::nullopt;
}

void KLTLocalEntity::addHomeworkByBookId(const std::optional<std::string>& bookId, const Json& homework) {
  if (!isNonEmpty(bookId) || !homework.is_object() || homework.empty()) return;
  // The update holds the row until it ran: a caller that lets go of the row at once must not lose the record.
  auto row = foundation::shared_this(this);
  // A copy for the update, which may run after the caller's string is gone.
  const std::string book = *bookId;
  updateAsync(
      [row, book, homework] {
        // The list is read when the update runs, not when it is queued, so it includes what
        // earlier updates recorded.
        auto current = row->homeworks();
        Json list = current && current->is_array() ? *current : Json::array();
        auto found = row->homeworkByBookId(book);
        if (found && !found->empty()) {
          // Only "topic_ids" changes; the other fields stay as first recorded. Stored "1,2" and
          // new "2,5" give "1,2,2,5": the order is kept and duplicates are not removed.
          Json entry = *found;
          std::vector<std::string> ids = topicIdsOf(entry);
          for (auto& id : topicIdsOf(homework)) ids.push_back(std::move(id));
          entry["topic_ids"] = joined(ids);
          // Take the book's entry out and put it first.
          for (auto it = list.begin(); it != list.end(); ++it) {
            // Compares with the untouched copy in `found`, because `entry` already carries the
            // merged ids and would no longer match. The loop must stop after the erase, which
            // invalidates the iterator.
            if (*it == *found) {
              list.erase(it);
              break;
            }
          }
          list.insert(list.begin(), entry);
        } else {
          // The entry is stored as passed and the book id is not written into it, so later lookups
          // find it only by its own "oid".
          list.insert(list.begin(), homework);
        }
        row->setHomeworks(list);
      },
      true);
}
