// The confirm block of a message card: which of its three lines shows for each role and stored state, the bar's
// share and text, the confirm button's one action, the taps' values and usage events, a visible block following
// the stored state, and the grey button of an unknown state asking the server again.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cards/KLTMessageConfirmCard.h"
#include "cards/KLTMessageConfirmItem.h"
#include "platform/foundation/Bundle.h"
#include "tests/timeline/CardsFixture.h"

namespace confirmcardtest {

using namespace cardstest;

// Stands for "store no entry at all". The smallest 64-bit value cannot be mistaken for a state the
// tests use, which run from -1 to 3.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
// The toast for a tap on an expired request. Tests also check that it is absent where a tap must
// do something else.
const char kExpired[] = "当前通知已失效，下次通知可正常反馈。";

// Fixture for the confirm block of a message card. confirmMessage stores a message with a child's
// state, a list of students, or neither; the row made from it has a confirm part whose card shows
// one of three lines. The tests read that line through shown(), change the stored state inside
// updateSync and let the clock run, so that the same card follows without being shown anew. Taps
// are checked by the signals of the row, the usage events, the toasts and the requests that reach
// the server.
class ConfirmCardTest : public CardsTest {
 protected:
  std::shared_ptr<KLTMessageConfirmItem> partOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
    for (const auto& part : row->subItems())
      if (auto found = std::dynamic_pointer_cast<KLTMessageConfirmItem>(part)) return found;
    return nullptr;
  }
  // Null when the row has no confirm part or its sub card is of another type.
  std::shared_ptr<KLTMessageConfirmCard> cardOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
    auto part = partOf(row);
    return part ? std::dynamic_pointer_cast<KLTMessageConfirmCard>(part->subCard()) : nullptr;
  }
  // A sent message asking for confirmation, with the child's state (none: no entry) and the confirm list.
  KLTMessageEntityPtr confirmMessage(std::int64_t state, const Json& students = Json()) {
    auto message = storeMessage({{"confirm_status", 1}}, 1);
    message->updateSync([&] {
      if (state != kNone) message->addMessageConfirmInfo("s1", state);
      // A null list is not stored at all, while an empty array is. The bar test uses both, and
      // both must give 0%.
      if (!students.is_null()) message->setConfirm_students(students);
    });
    return message;
  }
  static Json students(std::initializer_list<int> states) {
    Json list = Json::array();
    int n = 0;
    // The ids are "k1", "k2" and so on in the order given; only the states matter to the share.
    for (int s : states) list.push_back({{"student_id", "k" + std::to_string(++n)}, {"message_confirm_status", s}});
    return list;
  }
  // `confirmed` of `of` children confirmed, the others not yet.
  static Json share(int confirmed, int of) {
    Json list = Json::array();
    // share(7, 10) gives "k1" to "k7" state 1 and "k8" to "k10" state 0.
    for (int n = 1; n <= of; ++n)
      list.push_back({{"student_id", "k" + std::to_string(n)}, {"message_confirm_status", n <= confirmed ? 1 : 0}});
    return list;
  }
  // Five looks on three views: Blue, Grey and Unknown are all the line with the confirm button and
  // differ in its title or colour.
  enum class Line { Read, Blue, Grey, Unknown, Bar };
  // Views are asked in a fixed order, so the answer is reliable only while a single line is
  // visible, which visibleLines checks. The title comes before the grey test, so an unknown state
  // is never reported as Grey or Blue.
  static Line shown(const KLTMessageConfirmCard& card) {
    if (!card.vReadNoticeOption()->isHidden()) return Line::Read;
    if (!card.vNoticeProcess()->isHidden()) return Line::Bar;
    // A state not known yet says so on its button.
    if (card.confirmButton()->titleForState(views::ControlState::Normal) == "确认状态未知，点此刷新") return Line::Unknown;
    return card.showsGreyButton() ? Line::Grey : Line::Blue;
  }
  // Each bool counts as 0 or 1, so the sum is the number of visible lines.
  static int visibleLines(const KLTMessageConfirmCard& card) {
    return !card.vReadNoticeOption()->isHidden() + !card.vNoticeProcess()->isHidden() +
           !card.vUnReadNoticeOption()->isHidden();
  }
  std::string confirmStatusPath() const { return pathOf("get_message_is_confirm", "KLTMessageService"); }
};

TEST_F(ConfirmCardTest, TheLineFollowsTheRoleAndTheStoredState) {
  struct Case {
    const char* name;
    std::int64_t role;
    std::int64_t state;
    bool child;
    Line line;
  } cases[] = {
      {"teacher, nothing stored", kTeacher, kNone, false, Line::Bar},
      {"teacher, 0 stored", kTeacher, 0, true, Line::Bar},
      {"teacher, 1 stored", kTeacher, 1, true, Line::Bar},
      {"teacher, -1 stored", kTeacher, -1, true, Line::Bar},
      {"parent 0", kParent, 0, true, Line::Blue},
      {"parent 1", kParent, 1, true, Line::Read},
      {"parent 2", kParent, 2, true, Line::Read},
      {"parent -1", kParent, -1, true, Line::Grey},
      // Not known is not expired: these look different from the grey button of −1.
      {"parent, none stored", kParent, kNone, true, Line::Unknown},
      {"parent, no child", kParent, 0, false, Line::Unknown},
      {"parent 3", kParent, 3, true, Line::Bar},
  };
  // A teacher gets the bar whatever is stored. For a parent, 1 and 2 both read as confirmed, and 3
  // falls to the bar. A row without a child has no state to look up, so it is Unknown although 0
  // is stored for "s1".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The role changes from case to case, so each one signs in again before its message and row
    // are made.
    signIn(c.role);
    section->removeAllItems();
    // The teacher's rows are also on other teachers' messages (sent by "t2").
    auto row = addRow(confirmMessage(c.state), c.child ? std::optional<std::string>("s1") : std::nullopt);
    show();
    auto card = cardOf(row);
    ASSERT_TRUE(card);
    // The height is the same for each line, so a change of state does not move the rows below.
    EXPECT_EQ(card->frame().height(), 36);
    EXPECT_EQ(visibleLines(*card), 1);
    EXPECT_EQ(shown(*card), c.line);
    std::string slug = c.name;
    // Makes the case name fit for a file name: "teacher, 0 stored" becomes "teacher--0-stored".
    for (auto& ch : slug)
      if (ch == ' ' || ch == ',') ch = '-';
    screen->screenshot("confirm-card-" + slug);
    server.clearRequests();
  }
}

TEST_F(ConfirmCardTest, TheBarShowsTheConfirmedShareOfThoseStillCounted) {
  struct Case {
    const char* name;
    Json students;
    float percent;
    std::string digits;
  } cases[] = {
      {"half", students({1, 0, 2, 0, -1}), 0.5f, "50%"},
      {"all expired", students({-1, -1}), 0, "0%"},
      {"no list", Json(), 0, "0%"},
      {"empty list", Json::array(), 0, "0%"},
      // Shares whose float lies just under a whole percentage still show that percentage.
      {"7 of 10", share(7, 10), 0.7f, "70%"},
      {"9 of 10", share(9, 10), 0.9f, "90%"},
      {"7 of 20", share(7, 20), 0.35f, "35%"},
      {"1 of 25", share(1, 25), 0.04f, "4%"},
      {"29 of 100", share(29, 100), 0.29f, "29%"},
      {"2 of 3", share(2, 3), 2.0f / 3, "66%"},
  };
  signIn(kTeacher);
  const auto prefix = foundation::Bundle::main().localizedString("TEXT_MESSAGE_FINISHRATE");
  // States 1 and 2 count as confirmed, and -1 is left out of the total: 1, 0, 2, 0, -1 gives 2 of
  // 4, so 50%. When nobody is left to count, the share is 0 and not a division by zero. 2 of 3
  // shows 66%, so the text cuts and does not round up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    section->removeAllItems();
    auto row = addRow(confirmMessage(kNone, c.students));
    show();
    auto bar = cardOf(row)->vNoticeProcess();
    EXPECT_FLOAT_EQ(bar->percent(), c.percent);
    EXPECT_EQ(bar->labSign()->text(), prefix + c.digits);
    const auto filled = KLTMessageCellPercentView::filledRect(bar->bounds(), bar->percent());
    // The bar's width is rounded up before the share is taken: a bar 279.5 wide at one half is
    // filled to 280 * 0.5 = 140.
    EXPECT_DOUBLE_EQ(filled.width(), std::ceil(bar->bounds().width()) * c.percent);
  }

  // The text keeps the whole percent only; a share is never below 0, nor a not-a-number.
  KLTMessageCellPercentView bar({0, 0, 280, 36});
  bar.setProcessText("完成 ");
  struct Direct {
    float p;
    float stored;
    std::string text;
  } direct[] = {{0.999f, 0.999f, "完成 99%"}, {-0.2f, 0, "完成 0%"}, {std::nanf(""), 0, "完成 0%"}, {1.2f, 1.2f, "完成 120%"}};
  // A negative share is stored as 0. So is NaN, which a plain "less than 0" test would miss,
  // because every ordered comparison with NaN is false. There is no upper limit: 1.2 stays and
  // shows 120%.
  for (const auto& d : direct) {
    SCOPED_TRACE(d.text);
    bar.setPercent(d.p);
    EXPECT_FLOAT_EQ(bar.percent(), d.stored);
    EXPECT_EQ(bar.labSign()->text(), d.text);
  }
}

TEST_F(ConfirmCardTest, TheButtonCarriesOneActionAfterGreyBlueGrey) {
  signIn(kParent);
  // Starts expired, so the button is set up as grey, blue, grey and at last blue again. Were an
  // action added at each change and the old one kept, one tap would run several.
  auto message = confirmMessage(-1);
  auto row = addRow(message, std::string("s1"));
  show();
  auto card = cardOf(row);
  int confirms = 0;
  auto sub = row->confirmMessageSignal()->subscribe([&](const views::DataRecord&) { ++confirms; });
  message->updateSync([&] { message->addMessageConfirmInfo("s1", 0); });
  screen->advance(0.1);
  EXPECT_EQ(shown(*card), Line::Blue);
  message->updateSync([&] { message->addMessageConfirmInfo("s1", -1); });
  screen->advance(0.1);
  ASSERT_EQ(shown(*card), Line::Grey);
  ASSERT_TRUE(screen->driver->tap(card->confirmButton()));
  screen->advance(0.1);
  // A tap on the grey button shows the toast and must not send a confirmation, even though the
  // button was blue a moment before.
  EXPECT_EQ(confirms, 0);
  EXPECT_TRUE(showsText(kExpired));
  // Gives the toast time to go away, so that its absence after the next tap says something about
  // that tap.
  screen->advance(3);

  message->updateSync([&] { message->addMessageConfirmInfo("s1", 0); });
  screen->advance(0.1);
  ASSERT_TRUE(screen->driver->tap(card->confirmButton()));
  screen->advance(0.1);
  // Exactly one after two turns to blue: the earlier blue action did not stay on the button.
  EXPECT_EQ(confirms, 1);
  EXPECT_FALSE(showsText(kExpired));
  // The subscriber writes to a local counter by reference, so it is ended before the counter goes
  // out of scope.
  sub.dispose();
}

TEST_F(ConfirmCardTest, AVisibleBlockTurnsToTheConfirmedLineWhenOneIsStored) {
  signIn(kParent);
  auto message = confirmMessage(0);
  auto row = addRow(message, std::string("s1"));
  show();
  auto card = cardOf(row);
  ASSERT_EQ(shown(*card), Line::Blue);
  // Only the stored state changes here. Neither show() nor a new row helps, so the card on the
  // screen has to notice the change itself.
  message->updateSync([&] { message->addMessageConfirmInfo("s1", 1); });
  screen->advance(0.1);
  EXPECT_EQ(shown(*card), Line::Read);
}

TEST_F(ConfirmCardTest, TapsSendTheMessageWithTheEventsOfTheRole) {
  struct Case {
    const char* name;
    std::int64_t role;
    std::int64_t state;
    bool info;  // didShowConfirmInfo, else didConfirmMessage
    std::vector<std::string> events;
  } cases[] = {
      {"parent taps the confirmed line", kParent, 1, true, {"Pcard-havechecked"}},
      {"parent taps the blue button", kParent, 0, false, {"Pcard-clickcheck"}},
      {"teacher taps the bar", kTeacher, 1, true, {"Tcard-checkedpercent"}},
      {"parent taps the bar", kParent, 3, true, {"Tcard-checkedpercent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    section->removeAllItems();
    auto row = addRow(confirmMessage(c.state), std::string("s1"));
    show();
    auto card = cardOf(row);
    std::vector<views::DataRecord> values;
    // Tapping the confirmed line or the bar asks for the details; tapping the blue button asks to
    // confirm. The case says which signal of the row must fire.
    auto signal = c.info ? row->showConfirmDetailSignal() : row->confirmMessageSignal();
    auto sub = signal->subscribe([&](const views::DataRecord& m) { values.push_back(m); });
    std::shared_ptr<views::View> target;
    // State 1 alone does not settle the target: a parent sees the confirmed line, whose last
    // subview takes the tap, while a teacher sees the bar. State 3 gives a parent the bar too,
    // with the same event as for a teacher.
    if (c.state == 1 && c.role == kParent) target = card->vReadNoticeOption()->subviews().back();
    else if (c.info) target = card->vNoticeProcess()->button();
    else target = card->confirmButton();
    ASSERT_TRUE(screen->driver->tap(target));
    // One tap gives one value, and that value is the row's own message.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].isSame(row->datasource()));
    EXPECT_EQ(events(), c.events);
    sub.dispose();
    // Empties the record before the next case, whose events are compared as a complete list.
    server.clearRequests();
  }
}

TEST_F(ConfirmCardTest, AnUnknownStateLooksNeitherExpiredNorOpenAndAsksAgainWhileAnExpiredOneSaysSo) {
  signIn(kParent);
  // Any method on this path is answered with state 0 for "m1", so each load of the state turns the
  // button blue.
  server.route("*", confirmStatusPath(),
               fixture::Reply::json(Json{{"messages", Json::array({{{"oid", "m1"}, {"message_confirm_status", 0}}})}}));
  auto message = confirmMessage(kNone);
  auto row = addRow(message, std::string("s1"));
  show();
  settle();
  // Showing the card loaded the state once; the answer turns the button blue. Now forget it again.
  server.clearRequests();
  // An empty object removes the entry of "s1", which is different from storing 0 or -1 for it.
  message->updateSync([&] { message->setMessage_confirm_info(Json::object()); });
  screen->advance(0.1);
  auto card = cardOf(row);
  ASSERT_EQ(shown(*card), Line::Unknown);
  const auto button = card->confirmButton();
  EXPECT_EQ(button->titleForState(views::ControlState::Normal), "确认状态未知，点此刷新");
  screen->screenshot("confirm-card-unknown-state");
  ASSERT_TRUE(screen->driver->tap(button));
  settle();
  // The requests were cleared after the first load, so the one counted here comes from the tap.
  // The expired toast must not appear with it.
  EXPECT_EQ(requestsTo(confirmStatusPath()).size(), 1u);
  EXPECT_FALSE(showsText(kExpired));
  EXPECT_EQ(shown(*card), Line::Blue);

  EXPECT_EQ(button->titleForState(views::ControlState::Normal), "确认收到");

  // An expired request keeps its toast and asks nothing.
  server.clearRequests();
  message->updateSync([&] { message->addMessageConfirmInfo("s1", -1); });
  screen->advance(0.1);
  // An expired request keeps the normal title and differs by its grey look, so the title alone
  // tells an unknown state from an expired one.
  EXPECT_EQ(button->titleForState(views::ControlState::Normal), "确认收到");
  ASSERT_TRUE(screen->driver->tap(card->confirmButton()));
  settle();
  EXPECT_TRUE(showsText(kExpired));
  EXPECT_TRUE(requestsTo(confirmStatusPath()).empty());
}

}  // namespace confirmcardtest
