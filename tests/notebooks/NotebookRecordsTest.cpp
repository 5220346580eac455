// Notebook and child records read from the "get_review_books" reply: the time line at a fixed now and time zone
// (exact milliseconds, so moments just before midnight and a quick change read right), the name-change signal and
// the notebook-updated notification.
#include <gtest/gtest.h>

#include <any>

#include "notebooks/KLTReviewNotebook.h"
#include "LocalTime.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace notebookrecordstest {

using foundation::Clock;
using foundation::Json;
using notebookstest::localMs;

// Builds notebook and child records straight from JSON, with no screen or server, and checks what
// they derive from it: the time line, defaults for absent fields, and the signals sent on a
// change. The clock's time zone is set for each test, and the time line cases also fix the current
// time. Both settings are global to the program, so they are put back after each test.
class NotebookRecordsTest : public testing::Test {
 protected:
  // Words such as "yesterday" depend on where local midnight falls, so the zone is fixed and the
  // results do not vary with the machine.
  void SetUp() override { Clock::setTimeZone(std::string("Asia/Shanghai")); }
  // Runs for tests that never fixed the time as well; without it, a later test in the same program
  // would inherit this time or zone.
  void TearDown() override {
    Clock::setNowSource(nullptr);
    Clock::setTimeZone(std::nullopt);
  }
};

// The line is the name, if there is one, then a day word, then "创建" or "更新". An absent, null or
// empty name adds nothing, and an absent or null creation time leaves out the day word.
TEST_F(NotebookRecordsTest, TimeLineOnATableOfNotebooks) {
  // 2026-03-04 is a Wednesday.
  const std::int64_t created = localMs(2026, 3, 2, 9, 0);
  struct Case {
    const char* name;
    std::int64_t now;
    Json book;
    const char* expected;
  };
  // Calendar days count, not spans of 24 hours: 3 March 23:59:40 seen on 4 March at 10:00 is about
  // ten hours old, yet reads "昨天". An update decides the day when it counts as a change: created
  // on 2 March and updated on 3 March gives "昨天更新". An update 999 ms after creation is still no
  // change, while one 30 seconds later is.
  const Case cases[] = {
      {"name, unchanged", localMs(2026, 3, 4, 10), {{"last_modify_identity_name", "王芳"}, {"created_at", created},
                                                  {"updated_at", created}}, "王芳前天创建"},
      {"no name, changed yesterday", localMs(2026, 3, 4, 10), {{"created_at", created},
                                                                {"updated_at", localMs(2026, 3, 3, 8)}}, "昨天更新"},
      {"null name", localMs(2026, 3, 4, 10), {{"last_modify_identity_name", nullptr}, {"created_at", created}},
       "前天创建"},
      {"empty name", localMs(2026, 3, 4, 10), {{"last_modify_identity_name", ""}, {"created_at", created},
                                               {"updated_at", created + 999}}, "前天创建"},
      {"changed the same day", localMs(2026, 3, 4, 10), {{"created_at", localMs(2026, 3, 4, 8)},
                                                          {"updated_at", localMs(2026, 3, 4, 9)}}, "今天更新"},
      // Thirty seconds later is a change; single-precision seconds would make both times equal.
      {"quick change", localMs(2026, 3, 4, 10), {{"created_at", localMs(2026, 3, 4, 9, 0, 0)},
                                                  {"updated_at", localMs(2026, 3, 4, 9, 0, 30)}}, "今天更新"},
      {"no creation time", localMs(2026, 3, 4, 10), {{"last_modify_identity_name", "李雷"},
                                                      {"updated_at", created}}, "李雷创建"},
      {"null creation time", localMs(2026, 3, 4, 10), {{"created_at", nullptr}}, "创建"},
      // Twenty seconds before midnight is still the day before (single precision rounds past midnight).
      {"near midnight", localMs(2026, 3, 4, 10), {{"created_at", localMs(2026, 3, 3, 23, 59, 40)}}, "昨天创建"},
      {"month end", localMs(2026, 4, 1, 9), {{"created_at", localMs(2026, 3, 31, 23, 59, 40)}}, "昨天创建"},
      {"times as text", localMs(2026, 3, 4, 10), {{"created_at", std::to_string(created)},
                                                   {"updated_at", std::to_string(created)}}, "前天创建"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The current time belongs to the case, as the month end one is read on 1 April, and must be
    // set before the time line is asked for.
    Clock::setFixedNow(c.now);
    auto book = KPBaseModel::make<KLTReview_book>(c.book);
    EXPECT_EQ(book->timeInfoString(), c.expected);
  }
}

// Keys the records do not know, here "extra" and "unknown", must not disturb the reading of the
// others.
TEST_F(NotebookRecordsTest, NotebookAndChildFieldsFromAReplyElement) {
  auto child = KPBaseModel::make<KLTChildNotebookModel>(Json{
      {"oid", "c1"}, {"name", "小明"}, {"review_book_number", 2}, {"extra", true},
      {"review_books",
       {{{"oid", "b1"}, {"name", "数学"}, {"topic_number", 3}, {"created_at", 1767225600123}, {"unknown", 1}},
        {{"oid", "b2"}, {"name", "默认"}}}}});
  EXPECT_EQ(child->oid, "c1");
  EXPECT_EQ(child->name, "小明");
  EXPECT_EQ(child->review_book_number, 2);
  // The reply has no such key, so this is the default value.
  EXPECT_EQ(child->selectedIndex, 0);
  ASSERT_TRUE(child->review_books);
  ASSERT_EQ(child->review_books->size(), 2u);
  const auto& first = *child->review_books->at(0);
  EXPECT_EQ(first.oid, "b1");
  EXPECT_EQ(first.name(), "数学");
  EXPECT_EQ(first.topic_number, 3);
  // The time is kept in whole milliseconds and the seconds are derived from it: 1767225600123
  // becomes 1767225600.123, with the fraction kept.
  EXPECT_EQ(first.created_at_ms, 1767225600123);
  EXPECT_DOUBLE_EQ(*first.created_at(), 1767225600.123);
  // The second notebook leaves out both fields: the count falls back to 0, while the time stays
  // absent and does not become 0.
  EXPECT_EQ(child->review_books->at(1)->topic_number, 0);
  EXPECT_FALSE(child->review_books->at(1)->created_at());

  // A reply without the list gives no list at all, not an empty one, so code that reads it has to
  // check first.
  EXPECT_FALSE(KPBaseModel::make<KLTChildNotebookModel>(Json{{"oid", "c2"}})->review_books);
}

// Both subscribers must see the same three values in the same order, whichever way the name is
// set.
TEST_F(NotebookRecordsTest, NameChangedSignalIsOneSourceAndFiresOnEveryAssignment) {
  auto book = KPBaseModel::make<KLTReview_book>(Json{{"name", "数学"}});
  std::vector<std::optional<std::string>> first, second;
  auto a = book->nameChangedSignal().subscribe([&](const auto& name) { first.push_back(name); });
  auto b = book->nameChangedSignal().subscribe([&](const auto& name) { second.push_back(name); });
  EXPECT_TRUE(first.empty());  // nothing at subscription
  book->setName(std::string("语文"));
  // Assigning the same name again still fires, which is why "语文" is expected twice.
  book->setName(std::string("语文"));
  // Setting the name by key has to reach the subscribers just as setName() does.
  book->setValueForKey("name", Json("英语"));
  const std::vector<std::optional<std::string>> expected{"语文", "语文", "英语"};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  // The callbacks hold references to the local vectors, so they are ended while those still exist.
  a.dispose();
  b.dispose();
}

// Both posts pass the same data, so the difference in the received objects comes from the kind
// alone.
TEST_F(NotebookRecordsTest, TheUpdatedNotificationCarriesItsKindAndOnlyARenameCarriesData) {
  std::vector<Json> objects;
  // The cast throws if the notification's object is not a Json, so the test also fixes the type
  // that observers can expect.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTReviewNotebookUpdatedNotification,
      [&](const foundation::Notification& note) { objects.push_back(std::any_cast<Json>(note.object)); });
  const Json data{{"name", "新名字"}, {"oid", "b1"}};
  KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeRename, data);
  KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeDeleteTopics, data);
  // Checked right after posting, with no waiting: observers have to be called before post()
  // returns.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], (Json{{kKLTReviewUpdateDataTypeKey, 1u}, {kKLTReviewUpdateData, data}}));
  EXPECT_EQ(objects[1], (Json{{kKLTReviewUpdateDataTypeKey, 4u}}));
}

}  // namespace notebookrecordstest
