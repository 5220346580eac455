// The content records of a notebook: entries, month groups, pages and the cursor (taken where the server stopped,
// duplicates skipped), the selection and its count signal, and the tag records.
#include <gtest/gtest.h>

#include "notebooks/KLTNotebookContent.h"
#include "LocalTime.h"
#include "platform/foundation/Clock.h"

namespace notebookcontenttest {

using foundation::Clock;
using foundation::Json;
using notebookstest::localMs;

Json entry(const std::string& oid, std::int64_t updated) { return Json{{"oid", oid}, {"updated_at", updated}}; }

std::vector<std::string> oids(const KLTReviewHomeworkItemList& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->oid.value_or("?"));
  return out;
}

class NotebookContentTest : public testing::Test {
 protected:
  void SetUp() override {
    Clock::setTimeZone(std::string("Asia/Shanghai"));
    Clock::setFixedNow(localMs(2026, 8, 1));
  }
  void TearDown() override {
    Clock::setNowSource(nullptr);
    Clock::setTimeZone(std::nullopt);
  }
};

TEST_F(NotebookContentTest, AFullPageIsFifteen) {
  for (const int count : {14, 15, 16}) {
    SCOPED_TRACE(count);
    KLTNotebookModel model;
    Json page = Json::array();
    for (int i = 0; i < count; ++i) page.push_back(entry("e" + std::to_string(i), localMs(2026, 7, 20) - i));
    model.addAndFormatToGroupsWithItems(page);
    EXPECT_EQ(model.hasMoreData(), count == 15);
    EXPECT_EQ(model.allItems().size(), static_cast<std::size_t>(count));
  }
}

TEST_F(NotebookContentTest, AFirstPageIsSortedByMonthAndGrouped) {
  KLTNotebookModel model;
  const auto jul20 = localMs(2026, 7, 20), jul5 = localMs(2026, 7, 5), jun30 = localMs(2026, 6, 30);
  model.addAndFormatToGroupsWithItems(Json{entry("a", jul20), entry("b", jul5), entry("c", jun30)});
  EXPECT_EQ(oids(model.allItems()), (std::vector<std::string>{"c", "a", "b"}));
  ASSERT_EQ(model.groups().size(), 2u);
  EXPECT_EQ(model.groups()[0]->month, "6月");
  EXPECT_EQ(oids(model.groups()[0]->items), (std::vector<std::string>{"c"}));
  EXPECT_EQ(model.groups()[1]->month, "7月");
  EXPECT_EQ(oids(model.groups()[1]->items), (std::vector<std::string>{"a", "b"}));
  // The cursor is where the server stopped: the page's last entry in reply order (30 June), not 5 July.
  EXPECT_EQ(model.last_created_at, jun30);

  // A reload (no cursor) replaces everything.
  model.last_created_at.reset();
  model.addAndFormatToGroupsWithItems(Json::array({entry("z", jul5)}));
  EXPECT_EQ(oids(model.allItems()), (std::vector<std::string>{"z"}));
}

TEST_F(NotebookContentTest, TheNextPageStartsWhereTheServerStoppedAndRepeatsNothing) {
  KLTNotebookModel model;
  // The server pages by time, newest first. The first page ends in June although the sorted list ends in July.
  model.addAndFormatToGroupsWithItems(
      Json{entry("a", localMs(2026, 7, 20)), entry("b", localMs(2026, 7, 5)), entry("c", localMs(2026, 6, 30))});
  ASSERT_EQ(model.last_created_at, localMs(2026, 6, 30));
  // A next page that overlaps at its edge (an entry of the same time sent again) adds each entry once.
  model.addAndFormatToGroupsWithItems(Json{entry("c", localMs(2026, 6, 30)), entry("d", localMs(2026, 7, 2)),
                                           entry("e", localMs(2026, 5, 3))});
  // The whole list stays in month order: a month spread over two pages is one group, in the server's order.
  EXPECT_EQ(oids(model.allItems()), (std::vector<std::string>{"e", "c", "a", "b", "d"}));
  EXPECT_EQ(model.last_created_at, localMs(2026, 5, 3));
  std::vector<std::string> months;
  for (const auto& g : model.groups()) months.push_back(*g->month);
  EXPECT_EQ(months, (std::vector<std::string>{"5月", "6月", "7月"}));
  ASSERT_EQ(model.groups().size(), 3u);
  EXPECT_EQ(oids(model.groups()[2]->items), (std::vector<std::string>{"a", "b", "d"}));
  // Removing the oldest entry moves the cursor to the oldest one left, not to the list's last (newest) month.
  model.removeItems({model.allItems().front()});
  EXPECT_EQ(model.last_created_at, localMs(2026, 6, 30));
}

TEST_F(NotebookContentTest, MonthsUseExactTimesAtAMonthsEnd) {
  // Twenty seconds before 1 August is still July (single-precision seconds would round it into August).
  auto item = KPBaseModel::make<KLTReviewHomeworkItem>(Json{{"updated_at", localMs(2026, 7, 31, 23, 59, 40)}});
  EXPECT_EQ(item->update_monthString(), "7月");
  EXPECT_EQ(item->updateTimeString(), "昨天");
  EXPECT_DOUBLE_EQ(item->yearMonth(), static_cast<double>(localMs(2026, 7, 1, 0)) / 1000);
}

TEST_F(NotebookContentTest, EntryFieldsTimesAndTags) {
  struct Case {
    const char* name;
    Json updated;
    std::optional<std::int64_t> stored;
  };
  const Case cases[] = {
      {"number", 1767225600123, 1767225600123},
      {"digits as text", "1767225600123", 1767225600123},
      {"a list", Json::array({1}), std::nullopt},
      {"null", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = KPBaseModel::make<KLTReviewHomeworkItem>(Json{{"updated_at", c.updated}});
    EXPECT_EQ(item->updated_at, c.stored);
    if (!c.stored) {
      EXPECT_EQ(item->updated_TimeInterval(), 0);
      EXPECT_EQ(item->update_monthString(), "1月");
      EXPECT_EQ(item->updateTimeString(), "");
    }
  }
  auto item = KPBaseModel::make<KLTReviewHomeworkItem>(Json{
      {"oid", "e1"}, {"topic_id", "t1"}, {"topic_title", "题目"}, {"identity_name", "妈妈"}, {"unknown", 1},
      {"tags",
       {{{"oid", "g1"}, {"value", "易错"}}, {{"oid", "g2"}, {"value", ""}}, {{"oid", nullptr}, {"value", "x"}}, "bad",
        {{"oid", "g3"}, {"value", "计算"}}}}});
  EXPECT_EQ(item->oid, "e1");
  EXPECT_EQ(item->topic_title, "题目");
  EXPECT_EQ(item->identity_name, "妈妈");
  EXPECT_EQ(item->stringTags(), (std::vector<std::string>{"易错", "计算"}));
  EXPECT_EQ(item->tags()->at(0)->key, "g1");
  auto noTags = KPBaseModel::make<KLTReviewHomeworkItem>(Json{{"tags", "not a list"}});
  EXPECT_FALSE(noTags->tags());
  EXPECT_TRUE(noTags->stringTags().empty());
}

TEST_F(NotebookContentTest, RemovingEntriesRebuildsGroupsAndResetsTheCursorWhenNoneRemain) {
  KLTNotebookModel model;
  model.addAndFormatToGroupsWithItems(Json{entry("a", localMs(2026, 7, 20)), entry("b", localMs(2026, 6, 5))});
  const auto all = model.allItems();
  model.addToSelectedHomeworks(all);
  model.removeItems({all[0]});
  EXPECT_EQ(oids(model.allItems()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(oids(model.selectedHomeworkItems()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(model.last_created_at, localMs(2026, 7, 20));
  EXPECT_EQ(model.groups().size(), 1u);
  model.removeItems(model.allItems());
  EXPECT_TRUE(model.groups().empty());
  EXPECT_FALSE(model.last_created_at);
  EXPECT_TRUE(model.selectedHomeworkItems().empty());
}

TEST_F(NotebookContentTest, SelectionIsByIdentityAndEveryChangeSendsTheCount) {
  KLTNotebookModel model;
  EXPECT_TRUE(model.isSelectedAll());  // no entries, none selected
  model.addAndFormatToGroupsWithItems(Json{entry("a", 1), entry("a2", 2), entry("b", 3)});
  const auto items = model.allItems();
  // An entry equal in content but another object is another entry.
  auto twin = KPBaseModel::make<KLTReviewHomeworkItem>(entry("a", 1));
  std::vector<std::uint64_t> counts;
  auto sub = model.selectedItemCountChangedSignal().subscribe([&](const std::uint64_t& n) { counts.push_back(n); });
  model.clearSelecteHomework();
  model.addToSelectedHomework(items[0]);
  model.addToSelectedHomework(items[0]);  // already selected: nothing sent
  model.addToSelectedHomework(nullptr);
  model.addToSelectedHomework(twin);
  model.removeSelectedHomework(twin);
  model.removeSelectedHomework(twin);  // not selected: still sent
  model.addToSelectedHomeworks(KLTReviewHomeworkItemList{items[1], items[2]});
  EXPECT_TRUE(model.isSelectedAll());
  model.addToSelectedHomeworks(std::nullopt);
  model.removeSelectedHomeworkItems(KLTReviewHomeworkItemList{items[1]});
  model.removeSelectedHomeworkItems(std::nullopt);
  EXPECT_FALSE(model.isSelectedAll());
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{0, 1, 2, 1, 1, 3, 2}));
  EXPECT_EQ(oids(model.selectedHomeworkItems()), (std::vector<std::string>{"a", "b"}));
  sub.dispose();
}

TEST_F(NotebookContentTest, TagRecordsFromAListAndByKeyValueCoding) {
  const auto tags = KLTTagUtil::tags(Json{{{"oid", "1"}, {"value", "易错"}}, {{"value", "无编号"}}, Json::object()});
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0]->key, "1");
  EXPECT_EQ(tags[0]->value, "易错");
  EXPECT_FALSE(tags[1]->key);
  EXPECT_EQ(tags[1]->value, "无编号");
  EXPECT_FALSE(tags[2]->value);
  EXPECT_TRUE(KLTTagUtil::tags(Json("x")).empty());

  auto tag = KLTTagModel::tagWithKey(std::nullopt, std::string("全部"));
  EXPECT_FALSE(tag->userinfo);
  EXPECT_EQ(tag->valueForKey("value"), Json("全部"));
  EXPECT_FALSE(tag->valueForKey("key"));
  tag->setValueForKey("key", Json("9"));
  EXPECT_EQ(tag->key, "9");
}

}  // namespace notebookcontenttest
