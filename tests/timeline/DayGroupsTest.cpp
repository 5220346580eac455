// The day groups of stored messages and of feedback records, and the time row that heads each group.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "cards/KLTMessageGroup.h"
#include "cards/KLTMessageTimeItem.h"
#include "platform/foundation/Clock.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "store/KLTMessageEntity.h"
#include "tests/support/AppFixture.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTMessageTimeHeader.h"

namespace daygroupstest {

using foundation::Json;
using cardstest::kDay;
using cardstest::kHour;
using cardstest::kNow;

// Groups are plain values that the grouping functions change in place: a call adds records to the
// vector passed in, and later calls build on what earlier ones left. Each group has a day text,
// its records and a sort value. The day texts are relative to the present, so the clock and the
// time zone are fixed for the whole test and handed back afterwards. Most checks turn the groups
// into lines of text with shape() and compare those; the last test puts the heading rows into a
// real table.
class DayGroupsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Both settings decide where a day begins. In another zone or at another hour, a record three
    // hours old could fall into yesterday and its group's text would change.
    foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
    foundation::Clock::setFixedNow(kNow);
  }
  void TearDown() override {
    // The clock and the zone are static settings that outlive this object, so they are reset for
    // the tests that follow.
    foundation::Clock::setNowSource({});
    foundation::Clock::setTimeZone(std::nullopt);
    AppFixture::TearDown();
  }
  static KLTFeedbackEntityPtr record(const std::string& oid, std::int64_t createdAt) {
    return KLTFeedbackEntity::insertWithParam(Json{{"oid", oid}, {"created_at", createdAt}, {"user_id", "u1"}});
  }
  // One line per group: its day text, then the given field of each record.
  static std::vector<std::string> shape(const KLTMessageDayGroups& groups, const char* field = "oid") {
    std::vector<std::string> out;
    for (const auto& g : groups) {
      // A group without records gives its text and a colon with nothing after it, as in "今天:", so
      // an emptied day can be told from a removed one.
      std::string line = g.key + ":";
      for (const auto& m : g.messages) line += " " + m.valueForKeyPath(field)->get<std::string>();
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(DayGroupsTest, RecordsJoinTheirDayInTimeOrderAndDaysSortByTime) {
  KLTMessageDayGroups groups;
  KLTMessageGroup::addFeedbackMessages(groups, {});
  EXPECT_TRUE(groups.empty());

  // With now at 12:00, a is from 11:00, c from 9:00 and b from noon yesterday. The input order a,
  // b, c therefore becomes yesterday with b, then today with c before a.
  KLTMessageGroup::addFeedbackMessages(
      groups, {record("a", kNow - kHour), record("b", kNow - kDay), record("c", kNow - 3 * kHour)});
  EXPECT_EQ(shape(groups), (std::vector<std::string>{"昨天: b", "今天: c a"}));
  // The sort value is in seconds while created_at is in milliseconds.
  EXPECT_DOUBLE_EQ(groups[0].sort, static_cast<double>(kNow - kDay) / 1000);

  // A later call: an older day sorts first, a record of an existing day takes its place in it, and nothing is
  // checked for duplicates.
  auto again = KLTFeedbackEntity::findOrInsertByUserId(std::string("u1"), std::string("a"));
  // Record e, from 10:00, goes between c at 9:00 and a at 11:00. The record found again is the a
  // already held, and it is added a second time. Record f is 40 days old, so its group is named by
  // its date.
  KLTMessageGroup::addFeedbackMessages(
      groups, {record("d", kNow - 2 * kDay), record("e", kNow - 2 * kHour), again, record("f", kNow - 40 * kDay)});
  EXPECT_EQ(shape(groups), (std::vector<std::string>{"05月01日: f", "前天: d", "昨天: b", "今天: c e a a"}));
}

// The day groups of stored messages as the timeline keeps them: duplicates by "message_key" or "oid", the place of
// a message added with or without re-sorting, the order of days, and removal.
TEST_F(DayGroupsTest, MessageRecordsJoinTheirDaysOnceAndLeaveThemByIdentity) {
  // Messages by name: (created_at, "oid", "message_key"); "" leaves the field out. Today is 12:00.
  const std::vector<std::tuple<std::string, std::int64_t, std::string, std::string>> specs = {
      {"k1", kNow - 2 * kHour, "o1", "key1"},         {"k1-again", kNow - kHour, "o9", "key1"},
      {"o2", kNow - 3 * kHour, "o2", ""},             {"o2-again", kNow - kHour, "o2", "key7"},
      {"bare", kNow - 4 * kHour, "", ""},             {"nine", kNow - 3 * kHour, "n9", ""},
      {"ten", kNow - 2 * kHour, "n10", ""},           {"eleven", kNow - kHour, "n11", ""},
      {"yesterday", kNow - kDay, "y1", ""},           {"last-month", kNow - 40 * kDay, "w1", ""},
  };
  // The entities are stored once and shared by all cases; only the groups start empty for each
  // case. A record may therefore appear in several cases without a second insert.
  std::map<std::string, views::DataRecord> records;
  for (const auto& [name, createdAt, oid, key] : specs) {
    Json fields{{"content", name}, {"created_at", createdAt}, {"user_id", "u1"}};
    // The field is omitted and not set to an empty text, so the record really has no such
    // identity.
    if (!oid.empty()) fields["oid"] = oid;
    if (!key.empty()) fields["message_key"] = key;
    records[name] = views::DataRecord(KLTMessageEntity::insertWithParam(fields));
  }
  struct Step {
    // The defaults let a case write only what it needs: {{"k1"}} adds one message without
    // re-sorting, and {{}, false, "ten"} adds nothing and removes one.
    Step(std::vector<std::string> a, bool resort = false, std::string r = {})
        : add(std::move(a)), isResort(resort), remove(std::move(r)) {}
    std::vector<std::string> add;  // as the store gives them: newest first
    bool isResort;
    std::string remove;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> groups;
    std::vector<std::pair<std::string, bool>> contains;
  };
  // k1-again has another oid but the key of k1, and o2-again has a key that o2 lacks but the same
  // oid: either match is enough, and the copy already held stays. Without re-sorting, a batch is
  // walked from its end and each message is appended to its day, so ten, nine, eleven becomes
  // eleven, nine, ten. With re-sorting, the day is put in time order: nine, ten, eleven.
  const std::vector<Case> cases = {
      {"the same message_key twice: one copy",
       {{{"k1"}}, {{"k1-again"}}, {{"k1"}}},
       {"今天: k1"},
       {{"k1", true}, {"k1-again", true}}},
      {"the same oid twice: one copy", {{{"o2"}}, {{"o2-again"}}}, {"今天: o2"}, {{"o2-again", true}}},
      {"neither key nor oid: added twice and never found", {{{"bare"}}, {{"bare"}}}, {"今天: bare bare"},
       {{"bare", false}}},
      {"a batch in store order is walked from its oldest", {{{"eleven", "ten", "nine"}}}, {"今天: nine ten eleven"},
       {{"nine", true}, {"eleven", true}}},
      {"a batch out of order keeps the walk's order", {{{"ten", "nine", "eleven"}}}, {"今天: eleven nine ten"}, {}},
      {"a batch out of order, re-sorted", {{{"ten", "nine", "eleven"}, true}}, {"今天: nine ten eleven"}, {}},
      {"an older message without re-sorting goes to the end of its day", {{{"ten"}}, {{"nine"}}},
       {"今天: ten nine"}, {}},
      {"an older message with re-sorting takes its place", {{{"ten"}}, {{"nine"}, true}}, {"今天: nine ten"}, {}},
      {"a newer day goes last", {{{"yesterday"}}, {{"ten"}}}, {"昨天: yesterday", "今天: ten"}, {}},
      {"an older day sorts first", {{{"ten"}}, {{"yesterday"}}, {{"last-month"}}},
       {"05月01日: last-month", "昨天: yesterday", "今天: ten"}, {}},
      {"removing a day's only message leaves its group empty",
       {{{"ten", "yesterday"}}, {{}, false, "ten"}},
       {"昨天: yesterday", "今天:"},
       {{"ten", false}, {"yesterday", true}}},
      {"removal: a record not held changes nothing, a held one leaves",
       {{{"bare", "ten"}}, {{}, false, "eleven"}, {{}, false, "bare"}},
       {"今天: ten"},
       {{"ten", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KLTMessageDayGroups groups;
    for (const auto& step : c.steps) {
      std::vector<views::DataRecord> batch;
      for (const auto& name : step.add) batch.push_back(records.at(name));
      // A step that only removes still makes this call with an empty batch, which must leave the
      // groups as they are.
      KLTMessageGroup::addMessagesOrNotices(groups, batch, step.isResort);
      // Removal finds more than containMessageOrNotice does: the message with neither key nor oid
      // is reported as not held, yet removing it takes it out.
      if (!step.remove.empty()) KLTMessageGroup::removeMessageOrNotices(groups, records.at(step.remove));
    }
    EXPECT_EQ(shape(groups, "content"), c.groups);
    // The question is about identity, not about the very object: k1-again counts as held although
    // only k1 was kept.
    for (const auto& [name, held] : c.contains)
      EXPECT_EQ(KLTMessageGroup::containMessageOrNotice(groups, records.at(name)), held) << name;
    if (!groups.empty() && groups.back().messages.empty()) {
      // With its last day emptied, the list still has a bottom: row 0 of that last section,
      // although no record is there.
      EXPECT_EQ(KLTMessageGroup::indexOfBottom(groups), std::make_pair(std::size_t{0}, groups.size() - 1));
    }
  }
  // An empty record is not held, even when the groups have messages.
  EXPECT_FALSE(KLTMessageGroup::containMessageOrNotice({{"今天", {records.at("ten")}, 1}}, views::DataRecord()));
}

TEST_F(DayGroupsTest, PlacesOfARecordAndOfTheBottom) {
  using Place = std::pair<std::size_t, std::size_t>;  // (row, section)
  // The stray record is stored like the others but put into none of the groups.
  const auto a = record("a", kNow - kDay), b = record("b", kNow - kHour), c = record("c", kNow - 2 * kHour);
  const auto stray = record("x", kNow);
  struct Case {
    const char* name;
    KLTMessageDayGroups groups;
    views::DataRecord wanted;
    Place place;
    std::optional<Place> bottom;
  };
  // A record that is not held gets row 0 of the last group, and with no groups the answer is (0,
  // 0). The place alone therefore does not tell whether the record was found. The bottom is
  // missing only when there are no groups; an empty last group gives row 0 of its section.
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
  // The link between an item and the cell that draws it goes by class name, so the casts to
  // KLTMessageTimeHeader below depend on these two texts.
  manager->mapItemClass("KLTMessageTimeItem", "KLTMessageTimeHeader");
  auto section = views::TableFormSection::make();
  // Two rows that differ in their top margin show what the margin adds to the height.
  for (const auto& [day, margin] : std::vector<std::pair<std::string, double>>{{"昨天", 0}, {"今天", 72}}) {
    auto item = std::make_shared<KLTMessageTimeItem>();
    item->setDatasource(day);
    item->setMarginTop(margin);
    section->addItem(item);
  }
  manager->addSection(section);
  table->reloadData();
  // The cells and their frames are read only after the table has laid itself out.
  driver.settle();

  auto first = std::dynamic_pointer_cast<KLTMessageTimeHeader>(table->cellForRow({0, 0}));
  auto second = std::dynamic_pointer_cast<KLTMessageTimeHeader>(table->cellForRow({0, 1}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->time(), "昨天");
  EXPECT_EQ(second->labTime->text(), "今天");
  EXPECT_EQ(table->rectForRow({0, 0}).height(), 34);
  // The margin is added to the plain row's height: 34 + 72 = 106.
  EXPECT_EQ(table->rectForRow({0, 1}).height(), 106);
  EXPECT_EQ(second->vContainer->layer().cornerRadius(), 2);
  // The box with the day text starts below the margin, so the added height stays empty above it
  // and does not stretch the box.
  EXPECT_GE(second->vContainer->frame().minY(), 72);
  EXPECT_TRUE(driver.viewWithText("今天"));
}

}  // namespace daygroupstest
