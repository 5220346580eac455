/*
 * Reads and edits one topic's JSON dictionary in place, then signals the edit. The getters go
 * through valueForKey and hand out copies, while the two setters write through the mutable
 * dictionary() and end in an announce function, which as a friend reaches the record's private
 * hooks. A key written through setValueForKey is stored without a signal.
 */
#include "store/KLTTopic.h"
#include "platform/foundation/JsonUtil.h"

#include <algorithm>
#include <set>

using foundation::Json;

KLTTopicRecord::KLTTopicRecord(Json dictionary)
    : dictionary_(dictionary.is_object() ? std::move(dictionary) : Json::object()) {}

std::shared_ptr<KLTTopicRecord> KLTTopicRecord::make(Json dictionary) {
  return std::make_shared<KLTTopicRecord>(std::move(dictionary));
}

std::optional<Json> KLTTopicRecord::valueForKey(const std::string& key) const {
  auto it = dictionary_.find(key);
  if (it == dictionary_.end()) return std::nullopt;
  return *it;
}

void KLTTopicRecord::setValueForKey(const std::string& key, const Json& value) { dictionary_[key] = value; }

void announceCannot(const KLTTopicRecord& topic, const std::optional<std::string>& studentId, bool mark) {
  topic.cannotHook_(studentId, mark);
}

void announceReviewBook(const KLTTopicRecord& topic, const std::optional<Json>& entry, bool mark) {
  topic.reviewBookHook_(entry, mark);
}

namespace KLTTopic {

std::optional<Json> title(const KLTTopicRecord& topic) { return topic.valueForKey("title"); }
std::optional<Json> oid(const KLTTopicRecord& topic) { return topic.valueForKey("oid"); }
std::optional<Json> pid(const KLTTopicRecord& topic) { return topic.valueForKey("oid"); }
std::optional<Json> answer(const KLTTopicRecord& topic) { return topic.valueForKey("answer"); }
std::optional<Json> not_user(const KLTTopicRecord& topic) { return topic.valueForKey("not_user"); }
std::optional<Json> review_book(const KLTTopicRecord& topic) { return topic.valueForKey("review_book"); }

bool problem_status(const KLTTopicRecord& topic, const std::optional<std::string>& studentId) {
  const auto ids = not_user(topic);
  if (!ids || !ids->is_array() || ids->empty()) return false;
  if (!studentId || studentId->empty()) return false;
  return std::any_of(ids->begin(), ids->end(),
                     [&](const Json& id) { return foundation::json::textValue(id) == *studentId; });
}

bool review_status(const KLTTopicRecord& topic, const std::optional<std::string>&) {
  const auto entry = review_book(topic);
  // valueForKey reports a stored JSON null as a value, so null is ruled out here to count as not
  // filed.
  return entry && !entry->is_null();
}

void setCannot(KLTTopicRecord& topic, const std::optional<std::string>& studentId, bool mark) {
  if (studentId && !studentId->empty()) {
    // The set drops duplicates and sorts: ["b","a","b"] marked for "c" is stored as ["a","b","c"],
    // and clearing "a" then leaves ["b","c"]. A "not_user" that is not an array counts as empty
    // and is replaced.
    std::set<Json> ids;
    if (const auto list = not_user(topic); list && list->is_array())
      for (const auto& id : *list) ids.insert(id);
    if (mark)
      ids.insert(Json(*studentId));
    else
      ids.erase(Json(*studentId));
    topic.dictionary()["not_user"] = Json(std::vector<Json>(ids.begin(), ids.end()));
  }
  // Stays after the write, so a watcher that reads the record finds the new list.
  announceCannot(topic, studentId, mark);
}

void setInReviewBook(KLTTopicRecord& topic, const std::optional<Json>& entry, bool mark) {
  if (mark && entry && entry->is_object() && !entry->empty())
    topic.dictionary()["review_book"] = *entry;
  else
    topic.dictionary().erase("review_book");
  // Watchers get the arguments, not the outcome: an empty object with mark true erases the key yet
  // is announced as ({}, true).
  announceReviewBook(topic, entry, mark);
}

}  // namespace KLTTopic
