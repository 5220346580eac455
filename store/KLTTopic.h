#pragma once
// The topic record of a published homework: one topic's JSON dictionary, held once and shared by reference by
// every screen that shows the topic (the viewer's rows, the operation panel, the detail pager and the
// add-to-notebook flow), so that a mark set by one of them shows on all. Rows keep it as a DataRecord object;
// it is key-value coding, so a row reads its keys ("title", "oid" …) the way it reads a dictionary.
//
// Two marks live in it: "not_user", the ids of the students who cannot do the topic (each id at most once, in no
// particular order), and "review_book", the notebook entry {"review_book_topic_id", "review_book_id",
// "topic_id"} while the topic is filed in a notebook (absent otherwise). They change only through
// KLTTopic::setCannot and KLTTopic::setInReviewBook, and every call of those two, also one that changes nothing,
// is announced to the record's watchers after it ran. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/rx/Hook.h"

class KLTTopicRecord : public foundation::KeyValueCoding {
 public:
  explicit KLTTopicRecord(foundation::Json dictionary = foundation::Json::object());
  static std::shared_ptr<KLTTopicRecord> make(foundation::Json dictionary);

  // The dictionary itself (an object; a non-object given at creation becomes an empty one).
  const foundation::Json& dictionary() const { return dictionary_; }
  foundation::Json& dictionary() { return dictionary_; }

  // Any key of the dictionary; a JSON null is a value, a missing key none.
  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  void setValueForKey(const std::string& key, const foundation::Json& value) override;

  // Each call of KLTTopic::setCannot with its (student id, mark), after it ran; nothing at subscription.
  rx::Signal<std::tuple<std::optional<std::string>, bool>> cannotMarkCalls() const { return cannotHook_.signal(); }
  // Each call of KLTTopic::setInReviewBook with its (entry, mark), after it ran; nothing at subscription.
  rx::Signal<std::tuple<std::optional<foundation::Json>, bool>> reviewBookMarkCalls() const {
    return reviewBookHook_.signal();
  }

 private:
  friend void announceCannot(const KLTTopicRecord&, const std::optional<std::string>&, bool);
  friend void announceReviewBook(const KLTTopicRecord&, const std::optional<foundation::Json>&, bool);

  foundation::Json dictionary_;
  rx::Hook<std::optional<std::string>, bool> cannotHook_;
  rx::Hook<std::optional<foundation::Json>, bool> reviewBookHook_;
};

// Reading and marking a topic record.
namespace KLTTopic {

// The stored values, unchanged; none for a missing key.
std::optional<foundation::Json> title(const KLTTopicRecord& topic);
std::optional<foundation::Json> oid(const KLTTopicRecord& topic);
// The value of "oid" (not of "pid").
std::optional<foundation::Json> pid(const KLTTopicRecord& topic);
std::optional<foundation::Json> answer(const KLTTopicRecord& topic);
std::optional<foundation::Json> not_user(const KLTTopicRecord& topic);
std::optional<foundation::Json> review_book(const KLTTopicRecord& topic);

// The student has marked the topic cannot-do: false for a missing or empty id and for a missing, null or empty
// "not_user".
bool problem_status(const KLTTopicRecord& topic, const std::optional<std::string>& studentId);
// The record carries an in-notebook entry; the student id is not looked at.
bool review_status(const KLTTopicRecord& topic, const std::optional<std::string>& studentId = std::nullopt);

// Sets (true) or clears (false) the student's cannot-do mark; a missing or empty id changes nothing. "not_user"
// becomes a list of distinct ids (an empty list after clearing on a record without one).
void setCannot(KLTTopicRecord& topic, const std::optional<std::string>& studentId, bool mark);
// With true and a dictionary of at least one key, "review_book" becomes that entry; in every other case it is
// removed.
void setInReviewBook(KLTTopicRecord& topic, const std::optional<foundation::Json>& entry, bool mark);

}  // namespace KLTTopic
