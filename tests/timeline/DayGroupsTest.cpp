// The day groups of feedback records and the time row that heads each group.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "tests/support/AppFixture.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTMessageGroup.h"
#include "timeline/KLTMessageTimeHeader.h"
#include "timeline/KLTMessageTimeItem.h"

namespace daygroupstest {

using foundation::Json;
using cardstest::kDay;
using cardstest::kHour;
using cardstest::kNow;

class DayGroupsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
    foundation::Clock::setFixedNow(kNow);
  }
  void TearDown() override {
    foundation::Clock::setNowSource({});
    foundation::Clock::setTimeZone(std::nullopt);
    AppFixture::TearDown();
  }
  static KLTFeedbackEntityPtr record(const std::string& oid, std::int64_t createdAt) {
    return KLTFeedbackEntity::insertWithParam(Json{{"oid", oid}, {"created_at", createdAt}, {"user_id", "u1"}});
  }
  static std::vector<std::string> shape(const KLTMessageDayGroups& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) {
      std::string line = g.key + ":";
      for (const auto& m : g.messages) line += " " + m.valueForKeyPath("oid")->get<std::string>();
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(DayGroupsTest, RecordsJoinTheirDayInTimeOrderAndDaysSortByTime) {
  KLTMessageDayGroups groups;
  KLTMessageGroup::addFeedbackMessages(groups, {});
  EXPECT_TRUE(groups.empty());

  KLTMessageGroup::addFeedbackMessages(
      groups, {record("a", kNow - kHour), record("b", kNow - kDay), record("c", kNow - 3 * kHour)});
  EXPECT_EQ(shape(groups), (std::vector<std::string>{"昨天: b", "今天: c a"}));
  EXPECT_DOUBLE_EQ(groups[0].sort, static_cast<double>(kNow - kDay) / 1000);

  // A later call: an older day sorts first, a record of an existing day takes its place in it, and nothing is
  // checked for duplicates.
  auto again = KLTFeedbackEntity::findOrInsertByUserId(std::string("u1"), std::string("a"));
  KLTMessageGroup::addFeedbackMessages(
      groups, {record("d", kNow - 2 * kDay), record("e", kNow - 2 * kHour), again, record("f", kNow - 40 * kDay)});
  EXPECT_EQ(shape(groups), (std::vector<std::string>{"05月01日: f", "前天: d", "昨天: b", "今天: c e a a"}));
}

TEST_F(DayGroupsTest, PlacesOfARecordAndOfTheBottom) {
  using Place = std::pair<std::size_t, std::size_t>;  // (row, section)
  const auto a = record("a", kNow - kDay), b = record("b", kNow - kHour), c = record("c", kNow - 2 * kHour);
  const auto stray = record("x", kNow);
  struct Case {
    const char* name;
    KLTMessageDayGroups groups;
    views::DataRecord wanted;
    Place place;
    std::optional<Place> bottom;
  };
  const std::vector<Case> cases = {
      {"no groups", {}, views::DataRecord(a), {0, 0}, std::nullopt},
      {"first group", {{"昨天", {views::DataRecord(a)}, 1}, {"今天", {views::DataRecord(c), views::DataRecord(b)}, 2}},
       views::DataRecord(a), {0, 0}, Place{1, 1}},
      {"second row of the last group",
       {{"昨天", {views::DataRecord(a)}, 1}, {"今天", {views::DataRecord(c), views::DataRecord(b)}, 2}},
       views::DataRecord(b), {1, 1}, Place{1, 1}},
      {"not held: row 0 of the last group",
       {{"昨天", {views::DataRecord(a)}, 1}, {"今天", {views::DataRecord(c)}, 2}}, views::DataRecord(stray), {0, 1},
       Place{0, 1}},
      {"empty last group", {{"昨天", {views::DataRecord(a)}, 1}, {"今天", {}, 2}}, views::DataRecord(a), {0, 0},
       Place{0, 1}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    EXPECT_EQ(KLTMessageGroup::indexOfMessage(one.groups, one.wanted), one.place);
    EXPECT_EQ(KLTMessageGroup::indexOfBottom(one.groups), one.bottom);
  }
}

TEST_F(DayGroupsTest, TheTimeRowShowsTheDayBelowItsMargin) {
  views::Screen::main().configure({375, 667}, 2);
  auto window = views::Window::make({375, 667}, 2, views::Window::Surface::Offscreen);
  views::TestDriver driver(window);
  auto table = std::make_shared<views::TableView>(window->bounds());
  window->addSubview(table);
  auto manager = views::TableFormManager::make(table);
  manager->mapItemClass("KLTMessageTimeItem", "KLTMessageTimeHeader");
  auto section = views::TableFormSection::make();
  for (const auto& [day, margin] : std::vector<std::pair<std::string, double>>{{"昨天", 0}, {"今天", 72}}) {
    auto item = std::make_shared<KLTMessageTimeItem>();
    item->setDatasource(day);
    item->setMarginTop(margin);
    section->addItem(item);
  }
  manager->addSection(section);
  table->reloadData();
  driver.settle();

  auto first = std::dynamic_pointer_cast<KLTMessageTimeHeader>(table->cellForRow({0, 0}));
  auto second = std::dynamic_pointer_cast<KLTMessageTimeHeader>(table->cellForRow({0, 1}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->time(), "昨天");
  EXPECT_EQ(second->labTime->text(), "今天");
  EXPECT_EQ(table->rectForRow({0, 0}).height(), 34);
  EXPECT_EQ(table->rectForRow({0, 1}).height(), 106);
  EXPECT_EQ(second->vContainer->layer().cornerRadius(), 2);
  EXPECT_GE(second->vContainer->frame().minY(), 72);
  EXPECT_TRUE(driver.viewWithText("今天"));
}

}  // namespace daygroupstest
