// The homework topic record: its readers, the two marks and the announcement of every marking call.
#include <gtest/gtest.h>

#include <vector>

#include "platform/views/DataRecord.h"
#include "store/KLTTopic.h"

namespace topicrecordtest {

using foundation::Json;

// Puts the elements in a fixed order so that two lists can be compared as sets of marks. Nothing
// is dropped, so a duplicate left in the record still makes the comparison fail.
std::vector<Json> sorted(Json list) {
  std::vector<Json> out(list.begin(), list.end());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TopicRecordTest, ReadersReturnTheStoredValuesAndPidIsTheOid) {
  auto topic = KLTTopicRecord::make(Json{{"oid", "t1"}, {"pid", "other"}, {"title", nullptr}, {"answer", "A"},
                                         {"not_user", {"s1"}}, {"extra", 7}});
  EXPECT_EQ(KLTTopic::oid(*topic), Json("t1"));
  // The reader takes "oid" and ignores the stored "pid", so a record that holds only a "pid" has
  // none, as checked below.
  EXPECT_EQ(KLTTopic::pid(*topic), Json("t1"));
  // A key stored with null reads as a JSON null, which differs from a missing key: that one gives
  // an empty optional, as for `review_book` below.
  EXPECT_EQ(KLTTopic::title(*topic), Json(nullptr));
  EXPECT_EQ(KLTTopic::answer(*topic), Json("A"));
  EXPECT_EQ(KLTTopic::not_user(*topic), Json({"s1"}));
  EXPECT_FALSE(KLTTopic::review_book(*topic));
  EXPECT_FALSE(KLTTopic::pid(*KLTTopicRecord::make(Json{{"pid", "p"}})));
  // Rows keep it as an object and read it like a dictionary; every holder sees the same record.
  views::DataRecord row(topic);
  EXPECT_EQ(row.valueForKeyPath("extra"), Json(7));
  // The mark is made through the row's object and then read through `topic`, which works only if
  // the row shares the record instead of copying it.
  KLTTopic::setCannot(*row.object<KLTTopicRecord>(), std::string("s2"), true);
  EXPECT_TRUE(KLTTopic::problem_status(*topic, std::string("s2")));
}

TEST(TopicRecordTest, ProblemAndReviewStatusOnATableOfRecords) {
  struct Case {
    const char* name;
    Json record;
    std::optional<std::string> student;
    bool problem;
    bool review;
  };
  // A student has a problem mark only if a non-empty id is in "not_user"; the empty id is refused
  // even where the list contains it. The review status needs a non-null "review_book" and takes no
  // notice of the student.
  const Case cases[] = {
      {"marked student", {{"not_user", {"s1", "s2"}}}, "s2", true, false},
      {"other student", {{"not_user", {"s1"}}}, "s9", false, false},
      {"empty id with a list", {{"not_user", {"s1", ""}}}, "", false, false},
      {"missing id with a list", {{"not_user", {"s1"}}}, std::nullopt, false, false},
      {"empty list", {{"not_user", Json::array()}}, "s1", false, false},
      {"null list", {{"not_user", nullptr}}, "s1", false, false},
      {"no list", Json::object(), "s1", false, false},
      {"in a notebook, any id", {{"review_book", {{"review_book_id", "b"}}}}, std::nullopt, false, true},
      {"null entry", {{"review_book", nullptr}}, "s1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KLTTopicRecord topic(c.record);
    EXPECT_EQ(KLTTopic::problem_status(topic, c.student), c.problem);
    EXPECT_EQ(KLTTopic::review_status(topic, c.student), c.review);
    // Asks again for an unrelated student, since the answer has to be the same for everyone.
    EXPECT_EQ(KLTTopic::review_status(topic, std::string("anyone")), c.review);
  }
}

TEST(TopicRecordTest, CannotMarksAreASetAndEveryCallIsAnnouncedAfterItRan) {
  struct Case {
    const char* name;
    Json notUser;  // null: no key
    std::optional<std::string> student;
    bool mark;
    Json expected;  // null: no key afterwards
  };
  // The calls that change nothing are listed too, because they must still be announced. Clearing
  // on a record without a list leaves an empty list behind, while a missing id does not even
  // create the key.
  const Case cases[] = {
      {"add to none", nullptr, "s1", true, {"s1"}},
      {"add twice keeps one", {"s1"}, "s1", true, {"s1"}},
      {"add beside others", {"s2", "s1"}, "s3", true, {"s1", "s2", "s3"}},
      {"clear one", {"s1", "s2", "s3"}, "s2", false, {"s1", "s3"}},
      {"clear a student not listed", {"s1", "s3"}, "s9", false, {"s1", "s3"}},
      {"clear on a record without a list", nullptr, "s1", false, Json::array()},
      {"duplicates in the reply collapse", {"s1", "s1"}, "s2", true, {"s1", "s2"}},
      {"empty id changes nothing", {"s1"}, "", true, {"s1"}},
      {"missing id changes nothing", nullptr, std::nullopt, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null in the table builds a record without the key at all, which is a different start from
    // an empty list.
    KLTTopicRecord topic(c.notUser.is_null() ? Json::object() : Json{{"not_user", c.notUser}});
    // Holds, for each announcement, the student, the flag and the list as it stood at that moment.
    std::vector<std::tuple<std::optional<std::string>, bool, Json>> heard;
    auto sub = topic.cannotMarkCalls().subscribe([&](const std::tuple<std::optional<std::string>, bool>& call) {
      // The call is announced after it ran: the record already shows its effect.
      heard.emplace_back(std::get<0>(call), std::get<1>(call), topic.valueForKey("not_user").value_or(Json()));
    });
    KLTTopic::setCannot(topic, c.student, c.mark);
    const auto stored = topic.valueForKey("not_user");
    if (c.expected.is_null()) {
      EXPECT_FALSE(stored);
    } else {
      // Has to be an assertion, because the next line dereferences the value.
      ASSERT_TRUE(stored);
      EXPECT_EQ(sorted(*stored), sorted(c.expected));
    }
    // One call gives exactly one announcement, also when the id was empty or the student was
    // already marked.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(std::get<0>(heard[0]), c.student);
    EXPECT_EQ(std::get<1>(heard[0]), c.mark);
    // The list seen during the announcement equals the final one, so nothing is altered after
    // listeners have been told. No sorting is needed, as both are readings of the same stored
    // list.
    EXPECT_EQ(std::get<2>(heard[0]), stored.value_or(Json()));
    sub.dispose();
  }
}

TEST(TopicRecordTest, TheInNotebookEntryIsStoredOrRemovedAndEveryCallIsAnnounced) {
  const Json entry{{"review_book_topic_id", "e1"}, {"review_book_id", "b1"}, {"topic_id", "t1"}};
  struct Case {
    const char* name;
    std::optional<Json> entry;
    bool mark;
    bool stored;
  };
  // An entry is stored only if the flag is on and it is a dictionary with content. Any other
  // combination here clears what the record held.
  const Case cases[] = {
      {"set", entry, true, true},
      {"mark off with an entry", entry, false, false},
      {"empty dictionary", Json::object(), true, false},
      {"null", Json(nullptr), true, false},
      {"missing", std::nullopt, true, false},
      {"not a dictionary", Json("x"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with an older entry in place, so the cases that store nothing show a
    // removal and not just an ignored argument.
    KLTTopicRecord topic(Json{{"oid", "t1"}, {"review_book", {{"review_book_id", "old"}}}});
    int calls = 0;
    auto sub = topic.reviewBookMarkCalls().subscribe([&](const std::tuple<std::optional<Json>, bool>& call) {
      ++calls;
      // Listeners get the argument as it was passed, even one that was not stored, such as the
      // string "x". A missing entry also stays distinct from a null one.
      EXPECT_EQ(std::get<0>(call), c.entry);
      EXPECT_EQ(std::get<1>(call), c.mark);
      EXPECT_EQ(KLTTopic::review_status(topic), c.stored);
    });
    KLTTopic::setInReviewBook(topic, c.entry, c.mark);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(KLTTopic::review_status(topic), c.stored);
    // The new entry replaces the old one whole, with no merging. Otherwise the key itself must be
    // gone, not merely set to null.
    if (c.stored) EXPECT_EQ(KLTTopic::review_book(topic), entry);
    else EXPECT_FALSE(topic.dictionary().contains("review_book"));
    sub.dispose();
  }
}

}  // namespace topicrecordtest
