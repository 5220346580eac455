// The message list of the class message screen: rows from the store (welcome, help, day groups, cards, tips),
// messages that start sending, newly stored messages, the pull-down, drag reports, revoking and the tip rows.
#include <gtest/gtest.h>

#include <cmath>

#include "cards/KLTMessageCommentCard.h"
#include "cards/KLTMessageCommentItem.h"
#include "cards/KLTMessageConfirmCard.h"
#include "cards/KLTMessageConfirmItem.h"
#include "cards/KLTMessageFooterCard.h"
#include "cards/KLTMessageHeaderCard.h"
#include "cards/KLTMessageHomeworkCard.h"
#include "cards/KLTMessageTimeItem.h"
#include "homework/KLTHomeworkViewController.h"
#include "members/KLTContactDetailController.h"
#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Text.h"
#include "homework/KLTHomeworkViewController.h"
#include "status/KLTConfirmInfoController.h"
#include "status/KLTMessageViewerController.h"
#include "store/KLTComment.h"
#include "store/KLTReadEntity.h"
#include "store/KLTStoredDeletion.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTMessageRowStub.h"
#include "timeline/KLTMessageTipCell.h"
#include "timeline/KLTMessageViewModel.h"
#include "ui/KPLabel.h"
#include "ui/KPRefresh.h"

namespace messagelisttest {

using cardstest::kDay;
using cardstest::kHour;
using cardstest::kNow;
using cardstest::kParent;
using cardstest::kTeacher;
using foundation::Json;

// Wednesday 2026-06-10 12:00 in Shanghai.

class MessageListTest : public cardstest::CardsTest {
 protected:
  // Fixes the zone and the clock before any message is stored, because the day rows (今天, 昨天, 前天)
  // and the request times are computed from them. Class c1 carries the number that the teacher's
  // welcome row quotes; c2 has just a name, and the child belongs to both in this order, which is
  // what the class index counts through.
  void SetUp() override {
    CardsTest::SetUp();
    foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
    foundation::Clock::setFixedNow(kNow);
    clazz = KLTClassEntity::entityWithDictionary(
        Json{{"oid", "c1"}, {"clazz_name", "三年二班"}, {"clazz_number", 80123}, {"clazz_user_count", 2}});
    other = KLTClassEntity::entityWithDictionary(Json{{"oid", "c2"}, {"clazz_name", "四年一班"}});
    child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}});
    child->setClazzs({clazz, other});
  }
  // The model is shut down first, while its screen and navigation stack still exist, and the clock
  // and zone go back before the base fixture ends. Tests that loop over cases call viewDealloc
  // themselves and leave the model set, so it runs a second time here and has to accept that.
  void TearDown() override {
    if (model) model->viewDealloc();
    model.reset();
    if (navigation) navigation->setViewControllers({}, false);
    navigation.reset();
    listScreen.reset();
    foundation::Clock::setNowSource({});
    foundation::Clock::setTimeZone(std::nullopt);
    CardsTest::TearDown();
  }

  // The list on a screen of its own in a navigation stack, loaded and shown.
  void open(std::int64_t userType, const std::function<void(KLTMessageViewModel&)>& inputs) {
    // Each call builds a new screen, stack and model, so a test may open the list several times;
    // it shuts the earlier model down first if that one must stop following the store.
    listScreen = std::make_shared<KLTBaseViewController>();
    navigation = std::make_shared<views::NavigationController>(listScreen);
    screen->window->setRootViewController(navigation);
    screen->advance(0.5);
    model = KLTViewModel::viewModel<KLTMessageViewModel>({});
    model->setUserType(static_cast<KLTUserType>(userType));
    // The class, child, class index or single message go in before viewDidLoad, so the first load
    // already knows what to show.
    inputs(*model);
    model->addToViewController(listScreen);
    // The table gets its size before loading, since row heights, the rows in view and the scroll
    // offsets checked later all depend on it.
    model->table()->setFrame(listScreen->view()->bounds());
    model->viewDidLoad();
    model->viewDidAppear(false);
    screen->advance(0.1);
  }
  void openTeacher() {
    open(kTeacher, [&](KLTMessageViewModel& m) { m.setClassEntity(clazz); });
  }

  // One entry per row: "tip:<text>", "time:<day>:<height>", "to:<oid>" or "from:<oid>[:<child>]".
  std::vector<std::string> rows() const {
    // Turns the first section into comparable text, so one comparison covers the kind, order and
    // owner of the rows. A list without sections gives an empty result.
    std::vector<std::string> out;
    const auto& sections = model->tableManager()->sections();
    if (sections.empty()) return out;
    std::int64_t row = 0;
    for (const auto& item : sections.front()->items()) {
      // The index must advance for every item, whatever its kind, or the heights would be read
      // from the wrong rows.
      const auto height = model->table()->rectForRow({0, row++}).height();
      // Read for every item but dereferenced just for tips and time rows, whose record is a plain
      // text.
      const auto* text = item->datasource().json();
      if (std::dynamic_pointer_cast<KLTMessageTipItem>(item)) {
        out.push_back("tip:" + text->get<std::string>());
      } else if (std::dynamic_pointer_cast<KLTMessageTimeItem>(item)) {
        out.push_back("time:" + text->get<std::string>() + ":" + std::to_string(static_cast<int>(height)));
      } else if (auto card = std::dynamic_pointer_cast<KLTBaseMessageItem>(item)) {
        // A card is told apart by its class, To for the teacher's own messages, and a parent's
        // rows also carry the child's oid, as in "from:m1:s1".
        const auto oid = card->datasource().valueForKeyPath("oid")->get<std::string>();
        const bool to = std::dynamic_pointer_cast<KLTBaseMessageToItem>(card) != nullptr;
        out.push_back((to ? "to:" : "from:") + oid + (card->studentId() ? ":" + *card->studentId() : ""));
      } else if (auto far = std::dynamic_pointer_cast<KLTMessageRowStub>(item)) {
        // A far row's place holder, as the row it stands for would show its stored message.
        const auto stored = KLTMessageEntity::findByObjectIds({far->objectId()});
        // A place holder whose message is no longer stored is listed under "far:" and its key, so
        // it cannot pass for a message row in a comparison.
        const auto message = stored.empty() ? nullptr : stored.front();
        if (!message) {
          out.push_back("far:" + far->key());
          continue;
        }
        // Repeats the choice made for real cards: the teacher's own message is a To row without a
        // child, everything else a From row with the model's child if there is one. This lets
        // tests compare long lists without regard to which rows are still place holders.
        const bool to = model->userType() == kTeacher && message->isSender();
        const auto student = to ? nullptr : model->studentEntity();
        out.push_back((to ? "to:" : "from:") + message->oid().value_or("") +
                      (student ? ":" + student->oid().value_or("") : ""));
      }
    }
    return out;
  }
  // Finds a message among the rows that are real cards; a place holder or a tip for the same oid
  // gives null. The list must have been opened, because the first section is taken without a
  // check.
  std::shared_ptr<KLTBaseMessageItem> cardOf(const std::string& oid) const {
    for (const auto& item : model->tableManager()->sections().front()->items())
      if (auto card = std::dynamic_pointer_cast<KLTBaseMessageItem>(item))
        if (card->datasource().valueForKeyPath("oid") == Json(oid)) return card;
    return nullptr;
  }
  // Stores a message without announcing it; an open list learns of it from one of the
  // notifications below or from a later read. Fields in `more` are written last and replace the
  // defaults, so {"clazz_id", "c2"} moves the message to the other class.
  KLTMessageEntityPtr message(const std::string& oid, std::int64_t createdAt, const Json& more = Json::object()) {
    Json fields{{"oid", oid}, {"created_at", createdAt}};
    for (const auto& [key, value] : more.items()) fields[key] = value;
    return storeMessage(fields);
  }
  // The payload is a std::any holding a KLTMessageEntityPtr; a receiver has to cast to exactly
  // that type, so the entity is passed as it is.
  static void postWillSend(const KLTMessageEntityPtr& message) {
    foundation::NotificationCenter::defaultCenter().post(KLTWillSendMessageNotification, std::any(message));
  }
  // Carries no message, so whoever listens has to read the store to find out what is new; tests
  // therefore store first and post afterwards.
  static void postDidReceive() { foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification); }

  // ---- a long history: Monday (前天) b0…b24, Tuesday (昨天) y0…y24 and this morning t0…t11, ten minutes apart
  // from 8:00, in class c1 unless `fieldsOf` says otherwise; the stored messages oldest first.
  struct Listed {
    std::string oid, day;
  };
  std::vector<Listed> storeHistory(const std::function<Json(const std::string& oid)>& fieldsOf = {}) {
    std::vector<Listed> all;
    // kNow is noon, so four hours earlier is 8:00. The 25 messages of a full day end at 12:00 and
    // the 12 of today at 9:50, which leaves room before noon for messages that tests add later.
    const std::int64_t eightToday = kNow - 4 * kHour;
    const std::vector<std::tuple<std::string, std::string, std::int64_t, int>> days = {
        {"b", "前天", eightToday - 2 * kDay, 25}, {"y", "昨天", eightToday - kDay, 25}, {"t", "今天", eightToday, 12}};
    for (const auto& [prefix, day, start, count] : days)
      for (int i = 0; i < count; ++i) {
        const auto oid = prefix + std::to_string(i);
        message(oid, start + i * 10 * 60 * 1000, fieldsOf ? fieldsOf(oid) : Json::object());
        // Kept in time order, 62 in all; listing() depends on this order to cut off the newest
        // part and to group by day.
        all.push_back({oid, day});
      }
    return all;
  }
  // The rows the list shows when it holds the newest `count` of the listed messages: `head`, then the day groups,
  // the first time row without the margin of the later ones; `rowOf` gives each message's row.
  static std::vector<std::string> listing(const std::vector<Listed>& all, std::size_t count,
                                          const std::vector<std::string>& head,
                                          const std::function<std::string(const std::string& oid)>& rowOf) {
    std::vector<std::string> out = head;
    std::string day;
    // Starts `count` entries before the end, or at 0 when fewer exist. With 62 messages and a
    // count of 30 it starts at index 32, which is y7: 18 messages of Tuesday, then the 12 of
    // today.
    for (std::size_t i = all.size() - std::min(count, all.size()); i < all.size(); ++i) {
      // A day's row comes at the first message and wherever the day changes; the first is 34 high
      // and later ones 106, so a day group in the wrong place also shows as a wrong height.
      if (all[i].day != day) out.push_back("time:" + all[i].day + (day.empty() ? ":34" : ":106"));
      day = all[i].day;
      out.push_back(rowOf(all[i].oid));
    }
    return out;
  }
  static std::string fromCard(const std::string& oid) { return "from:" + oid; }
  // The number of message rows (the rows after `head` that are not time rows).
  std::size_t messageRows(const std::vector<std::string>& head) const {
    // Place holders count too, because rows() lists them as messages. `head` must match the list's
    // real first rows, since they are skipped by number and not compared.
    const auto shown = rows();
    return static_cast<std::size_t>(std::count_if(shown.begin() + static_cast<std::ptrdiff_t>(head.size()),
                                                  shown.end(),
                                                  [](const std::string& row) { return row.rfind("time:", 0) != 0; }));
  }
  // The lowest row in view and where it is on the screen.
  std::pair<std::string, double> lowestRowInView() const {
    const auto table = model->table();
    // The table's bounds start at its content offset, so this asks for the rows on screen now; the
    // last path is the lowest. At least one row must be in view.
    const auto paths = table->indexPathsForRowsInRect(table->bounds());
    const auto path = paths.back();
    return {rows()[static_cast<std::size_t>(path.row)], table->rectForRow(path).y() - table->contentOffset().y};
  }
  double screenYOf(const std::string& row) const {
    const auto shown = rows();
    const auto at = std::find(shown.begin(), shown.end(), row) - shown.begin();
    const auto table = model->table();
    // Content position minus offset is the place on the screen, which stays the same when rows are
    // added above and the offset grows by their height. The row must be in the list; the first
    // match counts.
    return table->rectForRow({0, at}).y() - table->contentOffset().y;
  }
  // Scrolls to the list's top, then lets the store's reads and the list's turns run.
  void scrollToTheTop() {
    // Reaching the top is what makes the model read an older window; the second on the clock
    // leaves time for the read and for the turns in which its rows are added.
    model->table()->setContentOffset({0, 0});
    screen->advance(1);
  }
  void readEverything() {
    // windowStart() is set as long as older messages may remain in the store. The limit of 30
    // rounds ends the loop if the list makes no progress, and the check after it then fails; an
    // ASSERT here leaves this helper, not the calling test.
    for (int i = 0; i < 30 && (model->windowStart() || model->isLoadingOlderWindow()); ++i) scrollToTheTop();
    ASSERT_FALSE(model->windowStart());
  }

  // The teacher's welcome, with the class number from SetUp; a parent's welcome names the class
  // instead, as in "欢迎来到三年二班".
  static inline const std::string kWelcome = "tip:欢迎来到班级，班级号 80123，把它告诉家长就能加入";
  static inline const std::string kHelp = "tip:下拉可以查看更早的班级消息";

  KLTClassEntityPtr clazz, other;
  KLTStudentEntityPtr child;
  std::shared_ptr<KLTBaseViewController> listScreen;
  std::shared_ptr<views::NavigationController> navigation;
  std::shared_ptr<KLTMessageViewModel> model;
};

TEST_F(MessageListTest, TeacherSeesWelcomeHelpAndTwoDaysOldestFirstWithOwnCardsAsTo) {
  signIn(kTeacher);
  // The messages are stored out of time order on purpose, so the oldest-first result has to come
  // from the list and not from the order of insertion.
  message("m1", kNow - kHour);
  message("m2", kNow - kDay - 2 * kHour, {{"send_user_id", "u1"}});
  message("m3", kNow - kDay - 3 * kHour);
  message("m4", kNow - 2 * kHour, {{"message_show_type", 20}, {"content", "王芳撤回了一条消息"}});
  // Show type 20 becomes a tip row with the message's content and type 30 gets no row at all, so
  // neither m5 nor x1, which belongs to the other class, may appear below.
  message("m5", kNow - 3 * kHour, {{"message_show_type", 30}});
  message("x1", kNow, {{"clazz_id", "c2"}});
  openTeacher();
  EXPECT_EQ(rows(), (std::vector<std::string>{kWelcome, kHelp, "time:昨天:34", "from:m3", "to:m2", "time:今天:106",
                                              "tip:王芳撤回了一条消息", "from:m1"}));
}

TEST_F(MessageListTest, ParentRowsByClassChoice) {
  signIn(kParent);
  message("m1", kNow - kHour);
  message("m2", kNow - 2 * kHour, {{"clazz_id", "c2"}});
  struct Case {
    const char* name;
    // -1 stands for all of the child's classes, any other value is a position in them, so 1 is c2.
    // With -1 there is no single class to welcome to, and the welcome row is left out.
    std::int64_t classIndex;
    bool withClasses;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"all classes", -1, true, {kHelp, "time:今天:34", "from:m2:s1", "from:m1:s1"}},
      {"second class", 1, true, {"tip:欢迎来到四年一班", kHelp, "time:今天:34", "from:m2:s1"}},
      {"child without classes", -1, false, {kHelp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before open(), because the class index is resolved against the child's classes. Without
    // classes no messages are shown, though both are still in the store.
    child->setClazzs(c.withClasses ? std::vector<KLTClassEntityPtr>{clazz, other} : std::vector<KLTClassEntityPtr>{});
    open(kParent, [&](KLTMessageViewModel& m) {
      m.setStudentEntity(child);
      m.setClassIndex(c.classIndex);
    });
    EXPECT_EQ(rows(), c.rows);
    // Shuts this case's model down before the next open() replaces it.
    model->viewDealloc();
  }
}

TEST_F(MessageListTest, ParentChoosingAClassReloadsFromTheStore) {
  signIn(kParent);
  message("m1", kNow - kHour);
  message("m2", kNow - 2 * kHour, {{"clazz_id", "c2"}});
  open(kParent, [&](KLTMessageViewModel& m) {
    m.setStudentEntity(child);
    m.setClassIndex(-1);
  });
  // The rows are compared without advancing the clock, so the change of class has to reload the
  // list before it returns.
  model->setClassIndex(0);
  EXPECT_EQ(rows(), (std::vector<std::string>{"tip:欢迎来到三年二班", kHelp, "time:今天:34", "from:m1:s1"}));
}

TEST_F(MessageListTest, WillSendAppendsScrollsAndKeepsOtherClassesOut) {
  signIn(kTeacher);
  // Enough cards to overfill the screen; otherwise the offset would stay at 0 and scrolling could
  // not be seen.
  for (int i = 8; i >= 2; --i) message("old" + std::to_string(i), kNow - i * kHour);
  message("m1", kNow - kHour);
  openTeacher();
  // Another class's message that starts sending stays out of this class's timeline.
  postWillSend(message("x1", kNow, {{"clazz_id", "c2"}, {"send_user_id", "u1"}}));
  EXPECT_EQ(rows().back(), "from:m1");
  auto mine = message("m2", kNow, {{"send_user_id", "u1"}});
  // Moves the list away from the bottom, so that an offset above 0 afterwards can come only from
  // the scroll to the new message.
  model->table()->setContentOffset({0, 0});
  postWillSend(mine);
  screen->advance(1);
  EXPECT_EQ(rows().back(), "to:m2");
  const double bottom = model->table()->contentOffset().y;
  EXPECT_GT(bottom, 0);
  // A resend of a listed message does not scroll.
  model->table()->setContentOffset({0, 0});
  // The same entity is announced again, as when sending is retried: its row must be found and
  // kept, neither added a second time nor scrolled to.
  postWillSend(mine);
  screen->advance(1);
  EXPECT_EQ(model->table()->contentOffset().y, 0);
  const auto listed = rows();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "to:m2"), 1);
}

TEST_F(MessageListTest, AMessageSentAfterMidnightStartsTheNewDayAndScrollsIntoView) {
  signIn(kTeacher);
  for (int i = 8; i >= 1; --i) message("m" + std::to_string(i), kNow - i * kHour);
  openTeacher();
  // 13 hours later it is 01:00 the next day: the list's "今天" is now yesterday.
  foundation::Clock::setFixedNow(kNow + 13 * kHour);
  model->table()->setContentOffset({0, 0});
  postWillSend(message("new", kNow + 13 * kHour, {{"send_user_id", "u1"}}));
  screen->advance(1);
  EXPECT_EQ(rows(), (std::vector<std::string>{kWelcome, kHelp, "time:昨天:34", "from:m8", "from:m7", "from:m6",
                                              "from:m5", "from:m4", "from:m3", "from:m2", "from:m1", "time:今天:106",
                                              "to:new"}));
  // The rebuilt groups come from the store, which already holds the new message: it is still new to the list.
  const auto table = model->table();
  const auto last = table->rectForRow({0, static_cast<std::int64_t>(rows().size()) - 1});
  EXPECT_GT(table->contentOffset().y, 0);
  // The last row's lower edge lies exactly on the table's lower edge, so the list went to its end
  // and not merely somewhere further down.
  EXPECT_EQ(table->contentOffset().y, last.maxY() - table->bounds().height());
}

TEST_F(MessageListTest, DidReceiveRebuildsAndClearsTheShownClassesUnreadCounts) {
  signIn(kParent);
  // One read record per class for the signed-in user, both starting at 3. The list shows all
  // classes, so a received message must clear both counts, even though m1 belongs to c1 alone.
  auto read1 = KLTReadEntity::findOrInsertByUserId(std::string("u1"), std::string("c1"));
  auto read2 = KLTReadEntity::findOrInsertByUserId(std::string("u1"), std::string("c2"));
  for (const auto& read : {read1, read2}) read->updateSync([&] { read->setUnread_message_count(3); });
  open(kParent, [&](KLTMessageViewModel& m) {
    m.setStudentEntity(child);
    m.setClassIndex(-1);
  });
  // Under a pushed screen the list still follows the store.
  navigation->pushViewController(std::make_shared<KLTBaseViewController>(), false);
  screen->advance(0.5);
  message("m1", kNow - kHour);
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  settle();
  EXPECT_EQ(rows().back(), "from:m1:s1");
  // Polled, because the counts are written to the store after the rows have already changed.
  EXPECT_TRUE(waitUntil([&] { return read1->unread_message_count() == 0 && read2->unread_message_count() == 0; }));
}

TEST_F(MessageListTest, SingleMessageModeKeepsItsMessage) {
  signIn(kTeacher);
  auto shown = message("m1", kNow - kHour);
  // With a message entity set, the list shows that message under its day row, without welcome or
  // help. Neither notification that follows may add a row, although m2 and m3 are in the same
  // class.
  open(kTeacher, [&](KLTMessageViewModel& m) { m.setMessageEntity(shown); });
  message("m2", kNow);
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  postWillSend(message("m3", kNow, {{"send_user_id", "u1"}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"time:今天:34", "from:m1"}));
}

TEST_F(MessageListTest, PullDownAsksForMessagesBeforeTheOldestSentOne) {
  signIn(kTeacher);
  message("m1", kNow - kHour);
  const auto path = pathOf("get_clazz_messages", "KLTMessageService");
  // Answers with one message three days old, older than everything stored, so its card can come
  // only from this reply.
  server.route("*", path, fixture::Reply::json(Json{{"messages", Json::array({Json{{"oid", "old1"},
                                                                                  {"clazz_id", "c1"},
                                                                                  {"send_user_id", "t2"},
                                                                                  {"send_user_name", "周建国"},
                                                                                  {"confirm_status", 0},
                                                                                  {"message_show_type", 10},
                                                                                  {"content", "旧消息"},
                                                                                  {"created_at", kNow - 3 * kDay}}})}}));
  openTeacher();
  model->loadEarlierMessage();
  settle();
  auto requests = requestsTo(path);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].queryItem("clazz_ids"), "c1");
  EXPECT_EQ(requests[0].queryItem("user_type"), "75");
  // The page ends at the creation time of the oldest stored message and has no begin time, so it
  // asks for whatever came before.
  EXPECT_EQ(requests[0].queryItem("end_message_time"), std::to_string(kNow - kHour));
  EXPECT_FALSE(requests[0].queryItem("begin_message_time"));
  // The reply is stored first and shown afterwards, so the card is waited for.
  EXPECT_TRUE(waitUntil([&] { return cardOf("old1") != nullptr; }));
  // A failure changes nothing and says why: the server's text, or the network's.
  struct Failure {
    const char* name;
    fixture::Reply reply;
    const char* toast;
  } failures[] = {
      {"server error", fixture::Reply::json(Json{{"error", "服务器正忙"}}, 500), "服务器正忙"},
      {"connection reset", fixture::Reply::drop(), "网络连接中断，请稍后再试"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    server.route("*", path, f.reply);
    const auto before = rows();
    // Starts the refresh through the header, as a pull would, since the end of the header's
    // spinning is part of what a failure must bring about.
    KPRefresh::beginRefreshNew(*model->table());
    ASSERT_TRUE(waitUntil([&] { return !views::refreshHeader(*model->table())->isRefreshing(); }));
    // A failed page leaves the list exactly as it was; the toast is looked for only after the
    // header has stopped.
    EXPECT_EQ(rows(), before);
    screen->advance(0.3);
    EXPECT_TRUE(showsText(f.toast));
    // Lets the toast disappear, so that the next case cannot find the text of this one.
    screen->advance(3);  // the toast goes
  }
}

TEST_F(MessageListTest, PullDownFieldsByRoleAndTheOldestSentMessage) {
  struct Case {
    const char* name;
    std::int64_t role;
    std::int64_t classIndex;
    // State 1 is a sent message and 2 a failed one; only sent messages of the chosen classes may
    // set the end time.
    std::vector<std::pair<std::string, std::int64_t>> stored;  // (class, state) of messages an hour apart
    std::string classIds;
    std::optional<std::string> studentId;
    // Follows from the stored list. In the third case c2 is 4 hours old but another class, the c1
    // message at 3 hours failed, and the c1 message at 2 hours is the oldest sent one, giving kNow
    // - 2 * kHour.
    std::int64_t endTime;
  };
  const std::vector<Case> cases = {
      {"teacher, nothing stored: now", kTeacher, 0, {}, "c1", std::nullopt, kNow},
      {"teacher, only a failed message: now", kTeacher, 0, {{"c1", 2}}, "c1", std::nullopt, kNow},
      {"teacher, oldest sent of the class", kTeacher, 0, {{"c2", 1}, {"c1", 2}, {"c1", 1}, {"c1", 1}}, "c1",
       std::nullopt, kNow - 2 * kHour},
      {"parent on all classes, nothing stored: now", kParent, -1, {}, "c1,c2", "s1", kNow},
      {"parent on all classes, oldest sent of any", kParent, -1, {{"c2", 1}, {"c1", 1}}, "c1,c2", "s1",
       kNow - 4 * kHour},
      {"parent on the second class", kParent, 1, {{"c1", 1}, {"c2", 1}}, "c2", "s1", kNow - 3 * kHour},
  };
  const auto path = pathOf("get_clazz_messages", "KLTMessageService");
  server.route("*", path, fixture::Reply::json(Json{{"messages", Json::array()}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    // The store lasts through all cases, so messages of an earlier case would otherwise decide
    // this one's end time.
    for (const auto& stale : KLTMessageEntity::findByUserId(std::string("u1"), std::string("c1,c2")))
      KLTStoredDeletion::deleteSync(*stale);
    // The first stored message is the oldest: 4 hours ago, then one an hour later each.
    std::int64_t n = 0;
    for (const auto& [clazzId, state] : c.stored) {
      // n = 0 lies 4 hours back, n = 1 three hours, and so on, so the order in the case is the
      // order in time.
      storeMessage(Json{{"oid", "p" + std::to_string(n)}, {"clazz_id", clazzId}, {"created_at", kNow - (4 - n) * kHour}},
                   state);
      ++n;
    }
    open(c.role, [&](KLTMessageViewModel& m) {
      // Set for parents as well, yet their class_ids must come from the child's classes: "c1,c2"
      // for -1 although the class entity is c1.
      m.setClassEntity(clazz);
      if (c.role == kParent) m.setStudentEntity(child);
      m.setClassIndex(c.classIndex);
    });
    // Cleared after opening, so that the count below covers the pull-down and nothing the list
    // asked for while it loaded.
    server.clearRequests();
    model->loadEarlierMessage();
    settle();
    auto requests = requestsTo(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].queryItem("clazz_ids"), c.classIds);
    EXPECT_EQ(requests[0].queryItem("user_type"), std::to_string(c.role));
    EXPECT_EQ(requests[0].queryItem("student_id"), c.studentId);
    EXPECT_EQ(requests[0].queryItem("end_message_time"), std::to_string(c.endTime));
    EXPECT_FALSE(requests[0].queryItem("begin_message_time"));
    model->viewDealloc();
  }
}

TEST_F(MessageListTest, NoRequestForAParentWithoutClasses) {
  signIn(kParent);
  // Without classes there is no id to ask for, and the pull-down must end without a request
  // instead of sending an empty list.
  child->setClazzs({});
  open(kParent, [&](KLTMessageViewModel& m) {
    m.setStudentEntity(child);
    m.setClassIndex(-1);
  });
  model->loadEarlierMessage();
  settle();
  EXPECT_TRUE(requestsTo(pathOf("get_clazz_messages", "KLTMessageService")).empty());
}

TEST_F(MessageListTest, DragReportsAtAnEighthOfTheScreenForTeachersOnly) {
  struct Case {
    std::int64_t userType;
    double from, to;
    const char* report;
  };
  // An eighth of this height is 83.375 points. The cases move 84.375 points, which reports, and
  // 82.375, which does not; the parent's 400 points are far beyond it and still report nothing.
  const double h = 667;
  const std::vector<Case> cases = {
      {kTeacher, 400, 400 - h / 8 - 1, "up"},   {kTeacher, 400, 400 + h / 8 + 1, "down"},
      {kTeacher, 400, 400 - h / 8 + 1, ""},     {kParent, 400, 0, ""},
  };
  signIn(kTeacher);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.userType) + " " + std::to_string(c.to));
    open(c.userType, [&](KLTMessageViewModel& m) {
      m.setClassEntity(clazz);
      m.setStudentEntity(child);
    });
    std::string report;
    model->onScrollUpHandler = [&](views::ScrollView&) { report += "up"; };
    model->onScrollDownHandler = [&](views::ScrollView&) { report += "down"; };
    model->table()->setContentSize({375, 3000});
    model->table()->setContentOffset({0, c.from});
    views::Point target{0, c.to};
    // Called directly with a chosen end position, which a real gesture could not hit to the point.
    // The model compares the current offset with this target; a smaller target offset is "up".
    model->scrollViewWillEndDragging(*model->table(), {0, 0}, target);
    EXPECT_EQ(report, c.report);
    model->viewDealloc();
  }
}

TEST_F(MessageListTest, RealDragsReportTheirDirectionAndAPullAtTheTopAsksForEarlierMessages) {
  signIn(kTeacher);
  for (int i = 0; i < 30; ++i) message("m" + std::to_string(i), kNow - (i + 1) * kHour);
  const auto path = pathOf("get_clazz_messages", "KLTMessageService");
  server.route("*", path, fixture::Reply::json(Json{{"messages", Json::array()}}));
  openTeacher();
  std::string report;
  model->onScrollUpHandler = [&](views::ScrollView&) { report += "up;"; };
  model->onScrollDownHandler = [&](views::ScrollView&) { report += "down;"; };
  const auto table = model->table();
  // Three screens of content leave room in both directions around the offset of 1000, so the
  // flicks are not cut short by an end of the list.
  ASSERT_GT(table->contentSize().height, 3 * 667.0);
  table->setContentOffset({0, 1000});
  // Flicks: the finger thrown down sends the list on toward older messages, thrown up toward newer ones; a slow
  // drag stops where the finger lifts and says nothing.
  screen->driver->pan({{187, 200}, {187, 350}}, 0.1);
  screen->advance(0.1);
  screen->driver->pan({{187, 400}, {187, 250}}, 0.1);
  screen->advance(0.1);
  screen->driver->pan({{187, 300}, {187, 450}}, 1);
  screen->advance(0.1);
  // The slow drag covers the same 150 points as the flicks and is silent all the same: the
  // distance counts from where the list is when the finger lifts to where it will stop, not from
  // where the drag began.
  EXPECT_EQ(report, "up;down;");
  EXPECT_TRUE(requestsTo(path).empty());
  // Pulled well past the top, the list asks for the page before its oldest message.
  table->setContentOffset({0, 0});
  // 250 points slowly downward from offset 0 pull the list beyond its top, which triggers the
  // refresh; the flicks before it, further down, made no request.
  screen->driver->pan({{187, 150}, {187, 400}}, 1);
  settle();
  EXPECT_EQ(requestsTo(path).size(), 1u);
}

TEST_F(MessageListTest, RevokingASentMessageTurnsTheCardIntoATipInPlace) {
  signIn(kTeacher);
  message("m1", kNow - 2 * kHour, {{"send_user_id", "u1"}});
  message("m2", kNow - kHour);
  const auto path = pathOf("delete_clazz_message", "KLTMessageService");
  server.route("*", path, fixture::Reply::json(Json{{"oid", "m1"}, {"content", "王芳撤回了一条消息"}}));
  openTeacher();
  // Takes the path of the card's menu, from the row to the model, so the row's connection to the
  // list is tested too.
  cardOf("m1")->onMessageRevoke();
  EXPECT_FALSE(screen->indicators().empty());
  settle();
  ASSERT_EQ(requestsTo(path).size(), 1u);
  const auto request = requestsTo(path)[0];
  // The id is accepted as a query item or as a form field, so the test does not depend on where
  // the request carries it.
  EXPECT_EQ(request.queryItem("message_id").value_or(request.field("message_id").value_or("")), "m1");
  // Index 3 follows welcome, help and the day row, the place where the card of m1 stood; the tip
  // must replace it there and not move to the end.
  EXPECT_TRUE(waitUntil([&] { return rows()[3] == "tip:王芳撤回了一条消息"; }));
  EXPECT_EQ(rows().back(), "from:m2");
  auto stored = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("m1"));
  // The stored message is changed as well, so a later rebuild from the store shows the tip again.
  EXPECT_EQ(stored->message_show_type(), 20);
}

TEST_F(MessageListTest, AFailedRevokeShowsTheErrorAndKeepsTheCard) {
  signIn(kTeacher);
  message("m1", kNow - 2 * kHour, {{"send_user_id", "u1"}});
  const auto path = pathOf("delete_clazz_message", "KLTMessageService");
  server.route("*", path, fixture::Reply::json(Json{{"error", "撤回失败"}}, 500));
  openTeacher();
  const auto before = rows();
  cardOf("m1")->onMessageRevoke();
  // The spinner has to be up before the reply is handled; otherwise its absence after settle()
  // would prove nothing.
  ASSERT_TRUE(KPPromptUtil::prompt()->progress());
  settle();
  // The spinner gave way to a toast with the server's text.
  EXPECT_FALSE(KPPromptUtil::prompt()->progress());
  const auto shown = screen->indicators();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->mode(), views::ProgressIndicator::Mode::Text);
  EXPECT_EQ(shown[0]->detailText(), "撤回失败");
  EXPECT_EQ(rows(), before);
  auto stored = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("m1"));
  // Still the type of a normal card, so the failed revoke has not touched the store either.
  EXPECT_EQ(stored->message_show_type(), 10);
}

TEST_F(MessageListTest, RevokingAFailedMessageDeletesItForGoodWithoutARequest) {
  signIn(kTeacher);
  message("m1", kNow - 2 * kHour);
  // State 2, a message that failed to send. The server does not know it, so revoking it is a local
  // deletion.
  auto failed = storeMessage(Json{{"oid", "m2"}, {"created_at", kNow - kHour}, {"send_user_id", "u1"}}, 2);
  openTeacher();
  auto card = cardOf("m2");
  ASSERT_TRUE(card);
  model->requestRevokeClassMsg(card);
  // The row is gone before settle(), so the list does not wait for the deletion in the store; the
  // checks below make sure that the deletion follows.
  EXPECT_EQ(rows().back(), "from:m1");
  settle();
  EXPECT_TRUE(requestsTo(pathOf("delete_clazz_message", "KLTMessageService")).empty());
  // The next rebuild does not bring it back.
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  EXPECT_EQ(rows().back(), "from:m1");
  EXPECT_EQ(KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("m2")), nullptr);
}

TEST_F(MessageListTest, RevokeInSingleMessageModeDoesNothing) {
  signIn(kTeacher);
  auto shown = message("m1", kNow - kHour, {{"send_user_id", "u1"}});
  open(kTeacher, [&](KLTMessageViewModel& m) { m.setMessageEntity(shown); });
  // The message is sent and the user's own, so the single-message mode is the one thing that keeps
  // the revoke from running: no request and not even a spinner.
  model->requestRevokeClassMsg(cardOf("m1"));
  settle();
  EXPECT_TRUE(requestsTo(pathOf("delete_clazz_message", "KLTMessageService")).empty());
  EXPECT_TRUE(screen->indicators().empty());
}

TEST_F(MessageListTest, TipRowHeightsByMeasuredText) {
  // t = the text's height in the 12-pt font within W − 40, + 1: rows under 16 are 44 high, others t + 28.
  const auto measured = [](const std::string& text) {
    return views::measureText(text, views::Font::system(12), 375 - 40).height;
  };
  const std::string oneLine = "下拉可以查看更早的班级消息";
  const std::string twoLines = std::string(40, 'x') + "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  // Guards the test itself: if the long text fitted on one line, the two-line case would check
  // nothing new.
  ASSERT_GT(measured(twoLines), 1.5 * measured(oneLine));
  // An empty text measures under 16 and gets the fixed height of 44; the other two get their text
  // height plus 1 plus 28.
  EXPECT_EQ(KLTMessageTipCell::cellHeight(""), 44);
  EXPECT_EQ(KLTMessageTipCell::cellHeight(oneLine), measured(oneLine) + 1 + 28);
  EXPECT_EQ(KLTMessageTipCell::cellHeight(twoLines), measured(twoLines) + 1 + 28);
  // The row adds the item's top margin.
  auto item = std::make_shared<KLTMessageTipItem>();
  item->setDatasource(oneLine);
  item->setMarginTop(10);
  EXPECT_EQ(KLTMessageTipCell::heightWithItem(item, *manager), measured(oneLine) + 29 + 10);
}

TEST_F(MessageListTest, UpdatingTheVisibleRowsAsksEachShownMessageForItsExtraInformation) {
  signIn(kTeacher);
  message("m1", kNow - kHour);
  message("m2", kNow - 2 * kHour);
  openTeacher();
  settle();
  const auto views = pathOf("get_clazz_message_view", "KLTMessageService");
  // Showing the cards may already have asked for counts, so the requests are counted as a
  // difference from here.
  const auto before = requestsTo(views).size();
  // Past the footers' two-minute limit, every visible message row asks again.
  screen->advance(121);
  model->updateVisibleCellData();
  settle();
  // Two message rows are in view, so exactly two more requests; the welcome, help and day rows ask
  // for nothing.
  EXPECT_EQ(requestsTo(views).size(), before + 2);
}

TEST_F(MessageListTest, OlderItemAsksForExtraInformationOnceIn120Seconds) {
  signIn(kTeacher);
  auto stored = message("m1", kNow - kHour);
  KLTMessageTipItem item;
  item.setDatasource(views::DataRecord(stored));
  // The item works without a table or list: a record and the signed-in user are enough for the
  // request.
  const auto views = pathOf("get_clazz_message_view", "KLTMessageService");
  item.requestMessageExtraInfo();
  // The second call falls into the same 120 seconds and is dropped, hence one request; 121 seconds
  // later the item asks again.
  item.requestMessageExtraInfo();
  settle();
  EXPECT_EQ(requestsTo(views).size(), 1u);
  foundation::Clock::setFixedNow(kNow + 121 * 1000);
  item.requestMessageExtraInfo();
  settle();
  EXPECT_EQ(requestsTo(views).size(), 2u);
}

TEST_F(MessageListTest, OlderItemKeepsTheStoredViewCountWhenTheReplyHasNoUsableOne) {
  signIn(kTeacher);
  auto stored = message("m1", kNow - kHour, {{"look_student_count", 4}});
  const auto viewsPath = pathOf("get_clazz_message_view", "KLTMessageService");
  struct Case {
    const char* name;
    Json body;
    // The first three replies must leave the stored 4 alone. The case with 9 comes last, because
    // it changes the shared message and a later case expecting 4 would fail.
    std::int64_t count;
  } cases[] = {
      {"an entry that is no object", Json{{"messages", Json::array({7})}}, 4},
      {"no count", Json{{"messages", Json::array({Json{{"oid", "m1"}}})}}, 4},
      {"a negative count", Json{{"messages", Json::array({Json{{"oid", "m1"}, {"look_student_count", -2}}})}}, 4},
      {"a count", Json{{"messages", Json::array({Json{{"oid", "m1"}, {"look_student_count", 9}}})}}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = fixture::Reply::json(c.body);
    // An expected count of 4 also marks the replies that are malformed on purpose; a well-formed
    // reply that expects 4 would need a different test here.
    if (c.count == 4) reply.breaksContract();
    server.route("*", viewsPath, reply);
    server.clearRequests();
    // A new item for each case, so nothing an earlier one remembers about its requests can hold
    // this one back.
    KLTMessageTipItem item;
    item.setDatasource(views::DataRecord(stored));
    item.requestMessageViews();
    ASSERT_TRUE(server.waitForRequests(1));
    settle();
    dispatch::drain();
    EXPECT_EQ(stored->look_student_count(), c.count);
  }
}

// Picks the first part of type Item and returns its card as a Card. The result is null when the
// row has no such part, when the part has no card at the moment, or when the card is of another
// type, so callers scroll the row into view first and check the result.
template <class Card, class Item>
std::shared_ptr<Card> cardPart(const std::shared_ptr<KLTBaseMessageItem>& row) {
  for (const auto& part : row->subItems())
    if (std::dynamic_pointer_cast<Item>(part)) return std::dynamic_pointer_cast<Card>(part->subCard());
  return nullptr;
}

TEST_F(MessageListTest, CardTapsOpenTheirScreensAfterThePushHandler) {
  // The sender's name, the view count, the card menu's confirmation report, the confirm bar and a homework block.
  enum class Tap { Sender, Views, Report, ConfirmBar, Homework };
  struct Case {
    const char* name;
    Tap tap;
    std::string pushed;
    // The page a confirmation screen must open on: 0 from the card's report and 1 from the confirm
    // bar. The other cases leave it at -1 and it is not compared.
    std::int64_t pagerIndex = -1;
  };
  const std::vector<Case> cases = {
      {"sender of a sent card", Tap::Sender, "KLTContactDetailController"},
      {"views of a sent card", Tap::Views, "KLTMessageViewerController"},
      {"confirmation report", Tap::Report, "KLTConfirmInfoController", 0},
      {"confirmation detail", Tap::ConfirmBar, "KLTConfirmInfoController", 1},
      {"homework block", Tap::Homework, "KLTHomeworkViewController"},
  };
  const Json homework{{"type", "homework"},
                      {"data", {{"homework_id", "h7"}, {"book_name", "口算练习"}, {"topic_count", 3}, {"use_time", 9}}}};
  signIn(kTeacher);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The confirmation flag and the homework attachment give this one row every part that the
    // cases tap.
    message("m1", kNow - kHour, {{"confirm_status", 1}, {"attachment", Json::array({homework})}});
    openTeacher();
    std::vector<std::string> log;
    // Records how deep the navigation stack is when the handler runs. "handler:1" means that only
    // the list's screen was there, so the handler came before the push, and the single entry means
    // it ran once.
    model->onPushControllerHandler = [&] { log.push_back("handler:" + std::to_string(navigation->viewControllers().size())); };
    auto row = cardOf("m1");
    ASSERT_TRUE(row);
    // Cards exist and can be tapped only while their row is on screen; aligning the row to the
    // bottom brings the footer into view as well.
    model->table()->scrollToRow(*row->indexPath(), views::TableViewScrollPosition::Bottom, false);
    screen->advance(0.5);
    ASSERT_TRUE(row->active());
    switch (c.tap) {
      case Tap::Sender: {
        auto header = cardPart<KLTMessageHeaderCard, KLTMessageHeaderItem>(row);
        ASSERT_TRUE(header);
        ASSERT_TRUE(screen->driver->tap(header->btnName()));
        break;
      }
      case Tap::Views:
      case Tap::Report: {
        auto footer = cardPart<KLTMessageFooterCard, KLTMessageFooterItem>(row);
        ASSERT_TRUE(footer);
        // The report comes from the card's menu, which reports it through the row.
        if (c.tap == Tap::Views) ASSERT_TRUE(screen->driver->tap(footer->btnView()));
        else row->onMessageReportShow();
        break;
      }
      case Tap::ConfirmBar: {
        auto confirm = cardPart<KLTMessageConfirmCard, KLTMessageConfirmItem>(row);
        ASSERT_TRUE(confirm);
        ASSERT_TRUE(screen->driver->tap(confirm->vNoticeProcess()->button()));
        break;
      }
      case Tap::Homework: {
        auto card = cardPart<KLTMessageHomeworkCard, KLTMessageHomeworkItem>(row);
        ASSERT_TRUE(card);
        ASSERT_EQ(card->homeworkCells().size(), 1u);
        ASSERT_TRUE(screen->driver->tap(card->homeworkCells()[0]));
        break;
      }
    }
    // The contact detail leaves by itself when the fixture server has no phone book; take the stack at once.
    auto top = navigation->topViewController();
    screen->advance(1);
    EXPECT_EQ(log, std::vector<std::string>{"handler:1"});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->className(), c.pushed);
    const auto stored = cardOf("m1")->datasource().object<KLTMessageEntity>();
    if (auto detail = std::dynamic_pointer_cast<KLTContactDetailController>(top)) {
      EXPECT_EQ(detail->classId, "c1");
      EXPECT_EQ(detail->userId, "t2");
    }
    if (auto viewer = std::dynamic_pointer_cast<KLTMessageViewerController>(top)) {
      EXPECT_EQ(viewer->messageObj, stored);
    }
    if (auto info = std::dynamic_pointer_cast<KLTConfirmInfoController>(top)) {
      EXPECT_EQ(info->messageObj, stored);
      EXPECT_EQ(info->index, c.pagerIndex);
      EXPECT_EQ(info->userType, kTeacher);
      // A teacher has no child, so the controller's weak reference must be empty; the homework
      // screen below likewise gets no student id or name.
      EXPECT_FALSE(info->studentObj.lock());
    }
    if (auto viewer = std::dynamic_pointer_cast<KLTHomeworkViewController>(top)) {
      EXPECT_EQ(viewer->clazz_id, "c1");
      EXPECT_EQ(viewer->message_id, "m1");
      EXPECT_EQ(viewer->userType, kTeacher);
      EXPECT_EQ(viewer->homework_id, "h7");
      EXPECT_EQ(viewer->book_name, "口算练习");
      EXPECT_FALSE(viewer->student_id);
      EXPECT_FALSE(viewer->student_name);
    }
    // What the opened screen asked is answered before the next case: a loading indicator lies over the window.
    ASSERT_TRUE(waitUntil([] { return net::requestsInFlight() == 0; }));
    model->viewDealloc();
  }
}

TEST_F(MessageListTest, ConfirmPagerOnlyForASentMessage) {
  signIn(kTeacher);
  auto sent = message("m1", kNow - kHour);
  auto failed = storeMessage(Json{{"oid", "m2"}, {"created_at", kNow}}, 2);
  openTeacher();
  int handlerCalls = 0;
  model->onPushControllerHandler = [&] { ++handlerCalls; };
  // The failed message calls the handler but opens no screen, so the handler runs before the state
  // is looked at. That is why two calls are expected below for a single pushed screen.
  model->gotoConfirmInfo(views::DataRecord(failed), 1);
  screen->advance(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  model->gotoConfirmInfo(views::DataRecord(sent), 1);
  screen->advance(1);
  auto info = std::dynamic_pointer_cast<KLTConfirmInfoController>(navigation->topViewController());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->messageObj, sent);
  EXPECT_EQ(info->index, 1);
  EXPECT_EQ(info->userType, kTeacher);
  EXPECT_EQ(handlerCalls, 2);
}

TEST_F(MessageListTest, CommentButtonCallsTheHandlerWithTheMessage) {
  signIn(kTeacher);
  // A second card, so that the oid in the handler shows whether the tapped row's own message was
  // passed on.
  message("m0", kNow - 5 * kHour);
  message("m1", kNow - kHour);
  openTeacher();
  std::vector<std::string> comments;
  model->onCommentClickHandler = [&](const views::DataRecord& m) {
    comments.push_back(m.valueForKeyPath("oid")->get<std::string>());
  };
  auto row = cardOf("m1");
  model->table()->scrollToRow(*row->indexPath(), views::TableViewScrollPosition::Bottom, false);
  screen->advance(0.5);
  auto footer = cardPart<KLTMessageFooterCard, KLTMessageFooterItem>(row);
  ASSERT_TRUE(footer);
  ASSERT_TRUE(screen->driver->tap(footer->btnComment()));
  EXPECT_EQ(comments, std::vector<std::string>{"m1"});
}

TEST_F(MessageListTest, CommentTapsReachTheInputBarAndScrollButNotOnOnesOwnComment) {
  signIn(kTeacher);
  // Four cards above and six below m1 give the list room to bring the row to its top or bottom
  // without running into an end.
  for (int i = 1; i <= 4; ++i) message("a" + std::to_string(i), kNow - (20 - i) * kHour);
  auto commented = message("m1", kNow - 10 * kHour);
  for (int i = 1; i <= 6; ++i) message("b" + std::to_string(i), kNow - (10 - i) * kHour);
  // The creation times 1 and 2 put k1 before k2, so label 0 is the user's own comment and label 1
  // the other person's.
  auto comment = [](const std::string& oid, const std::string& from, const std::string& name) {
    return KLTComment::didReceiveComment(Json{{"oid", oid},
                                              {"from_user_id", from},
                                              {"from_user_name", name},
                                              {"content", "收到"},
                                              {"created_at", oid == "k1" ? 1 : 2}},
                                         std::string("m1"));
  };
  auto mine = comment("k1", "u1", "王芳");
  auto theirs = comment("k2", "t2", "李明");
  commented->updateSync([&] { commented->addCommentSet({mine, theirs}); });
  openTeacher();
  std::vector<std::string> log;
  auto oidOf = [](const views::DataRecord& m) { return m.valueForKeyPath("oid")->get<std::string>(); };
  model->onCommentClickHandler = [&](const views::DataRecord& m) { log.push_back("comment:" + oidOf(m)); };
  model->onCommentAtClickHandler = [&](const views::DataRecord& m, const KLTCommentEntityPtr& c) {
    log.push_back("reply:" + oidOf(m) + ":" + c->oid().value_or(""));
  };
  const auto table = model->table();
  auto row = cardOf("m1");
  ASSERT_TRUE(row);
  enum class Target { OwnComment, TheirComment, CommentButton };
  struct Case {
    const char* name;
    Target target;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"one's own comment: nothing", Target::OwnComment, {}},
      {"another's comment: reply, its bottom at the list's bottom", Target::TheirComment, {"reply:m1:k2"}},
      {"the comment button: comment, the card at the list's bottom", Target::CommentButton, {"comment:m1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with the row at the top of the list, so a scroll made by the case before
    // cannot pass for this one's result.
    table->scrollToRow(*row->indexPath(), views::TableViewScrollPosition::Top, false);
    screen->advance(0.5);
    ASSERT_TRUE(row->active());
    auto part = cardPart<KLTMessageCommentCard, KLTMessageCommentItem>(row);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->vComment->labels.size(), 2u);
    // Without a change below, the offset must stay as it is, which is the expectation for one's
    // own comment.
    double expected = table->contentOffset().y;
    std::shared_ptr<views::View> target;
    if (c.target == Target::CommentButton) {
      auto footer = cardPart<KLTMessageFooterCard, KLTMessageFooterItem>(row);
      ASSERT_TRUE(footer);
      target = footer->btnComment();
      // The offset at which the row's lower edge meets the lower edge of the list.
      expected = table->rectForRow(*row->indexPath()).maxY() - table->bounds().height();
    } else {
      target = part->vComment->labels[c.target == Target::OwnComment ? 0 : 1];
      // Converted into the table's content coordinates before the tap, as the list's own scroll
      // target is the tapped label, not the whole row.
      const auto rect = target->convertRect(target->bounds(), table.get());
      if (c.target == Target::TheirComment)
        expected = rect.y() + std::ceil(rect.height()) - std::ceil(table->bounds().height());
    }
    // An expected offset of 0 could also be met by a list that had simply jumped to its top.
    ASSERT_NE(expected, 0);
    log.clear();
    ASSERT_TRUE(screen->driver->tap(target));
    screen->advance(1);
    EXPECT_EQ(log, c.log);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, expected);
  }
}

TEST_F(MessageListTest, HomeworkViewerOnlyForASentMessageWithTheChild) {
  signIn(kParent);
  auto sent = message("m1", kNow - kHour);
  auto failed = storeMessage(Json{{"oid", "m2"}, {"created_at", kNow}}, 2);
  open(kParent, [&](KLTMessageViewModel& m) {
    m.setStudentEntity(child);
    m.setClassIndex(0);
  });
  int handlerCalls = 0;
  model->onPushControllerHandler = [&] { ++handlerCalls; };
  const Json attachment{{"type", "homework"}, {"data", {{"homework_id", "h7"}, {"book_name", "口算练习"}}}};
  // As with the confirmation pager, an unsent message calls the handler and pushes nothing, so the
  // two calls counted below belong to one pushed screen.
  model->gotoHomework(views::DataRecord(failed), attachment);
  screen->advance(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  model->gotoHomework(views::DataRecord(sent), attachment);
  auto viewer = std::dynamic_pointer_cast<KLTHomeworkViewController>(navigation->topViewController());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->clazz_id, "c1");
  EXPECT_EQ(viewer->message_id, "m1");
  EXPECT_EQ(viewer->student_id, "s1");
  EXPECT_EQ(viewer->student_name, "小明");
  EXPECT_EQ(viewer->userType, kParent);
  EXPECT_EQ(viewer->homework_id, "h7");
  EXPECT_EQ(viewer->book_name, "口算练习");
  EXPECT_EQ(handlerCalls, 2);
  screen->advance(1);
  // An id is a text: a homework under the number 7 names none.
  navigation->popViewController(false);
  screen->advance(1);
  // The number 7 in place of a text leaves homework_id empty; it is not turned into "7", and the
  // screen opens all the same.
  model->gotoHomework(views::DataRecord(sent), Json{{"type", "homework"}, {"data", {{"homework_id", 7}}}});
  auto numbered = std::dynamic_pointer_cast<KLTHomeworkViewController>(navigation->topViewController());
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->homework_id, std::nullopt);
  screen->advance(1);
}

TEST_F(MessageListTest, ARebuildKeepsTheRowsOfUnchangedMessagesAndRebuildsChangedOnes) {
  signIn(kTeacher);
  message("m1", kNow - 2 * kHour);
  auto changed = message("m2", kNow - kHour);
  openTeacher();
  // Both rows are held on to, so the later comparisons are about identity: while `old` is alive, a
  // newly built row cannot get the same address by chance.
  const auto kept = cardOf("m1"), old = cardOf("m2");
  ASSERT_TRUE(kept && old);
  // A change of content makes the row of m2 out of date, while m1 stays as it was and must keep
  // its row object through the rebuild.
  changed->updateSync([&] { changed->setContent(std::string("改过的内容")); });
  message("m3", kNow);
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  settle();
  EXPECT_EQ(cardOf("m1"), kept);
  ASSERT_TRUE(cardOf("m2"));
  EXPECT_NE(cardOf("m2"), old);
  EXPECT_TRUE(cardOf("m3"));
  // The kept row's operations still reach the list.
  std::vector<std::string> comments;
  model->onCommentClickHandler = [&](const views::DataRecord& m) {
    comments.push_back(m.valueForKeyPath("oid")->get<std::string>());
  };
  model->table()->scrollToRow(*kept->indexPath(), views::TableViewScrollPosition::Bottom, false);
  screen->advance(0.5);
  auto footer = cardPart<KLTMessageFooterCard, KLTMessageFooterItem>(kept);
  ASSERT_TRUE(footer);
  ASSERT_TRUE(screen->driver->tap(footer->btnComment()));
  EXPECT_EQ(comments, std::vector<std::string>{"m1"});
}

TEST_F(MessageListTest, AWindowAtATimeFromTheNewestWithTheRowsInViewKeptInPlace) {
  struct Case {
    const char* name;
    std::int64_t role;
    std::vector<std::string> head;
    // What follows the oid in each row's text: the child's id for a parent, nothing for a teacher.
    std::string card;
  };
  const std::vector<Case> cases = {
      {"a teacher's class", kTeacher, {kWelcome, kHelp}, ""},
      {"a parent's child in all its classes", kParent, {kHelp}, ":s1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    // The parent's child has its messages in two classes, every other one in each.
    const auto all = storeHistory([&](const std::string& oid) {
      // The last digit decides, so y7 goes to c2 and y8 to c1. A parent's window therefore has to
      // merge two classes by time rather than read one after the other.
      const bool odd = (oid.back() - '0') % 2 == 1;
      return Json{{"clazz_id", c.role == kParent && odd ? "c2" : "c1"}};
    });
    auto rowOf = [&](const std::string& oid) { return "from:" + oid + c.card; };
    open(c.role, [&](KLTMessageViewModel& m) {
      if (c.role == kTeacher) m.setClassEntity(clazz);
      if (c.role == kParent) m.setStudentEntity(child);
      m.setClassIndex(-1);
    });
    // Opening reads the newest 30: this morning's and Tuesday's newest 18, a day split across windows.
    EXPECT_EQ(rows(), listing(all, 30, c.head, rowOf));
    // Near the top the older windows come, a few rows a turn: the rows in view stay where they were on the screen,
    // and what the list holds is always the newest part of the history in its day groups.
    for (int step = 0; step < 30 && (model->windowStart() || model->isLoadingOlderWindow()); ++step) {
      model->table()->setContentOffset({0, 0});
      // Taken right after the jump to the top, before the clock moves and the older rows are added
      // above it.
      const auto [row, y] = lowestRowInView();
      screen->advance(1);
      EXPECT_NEAR(screenYOf(row), y, 0.01) << row;
      // The number of rows is read from the list itself, so the check holds for whatever part has
      // been added so far: those rows must be the newest ones without a gap.
      EXPECT_EQ(rows(), listing(all, messageRows(c.head), c.head, rowOf));
    }
    EXPECT_EQ(rows(), listing(all, all.size(), c.head, rowOf));
    model->viewDealloc();
  }
}

TEST_F(MessageListTest, MessagesStoredWhileAnOlderWindowIsReadAreNotLost) {
  signIn(kTeacher);
  auto all = storeHistory();
  openTeacher();
  // Near the top the next window is being read on the store's queue…
  model->table()->setContentOffset({0, 0});
  // The flag is set as soon as the offset changes, with the read still to be finished; the
  // messages below are stored in exactly this gap.
  ASSERT_TRUE(model->isLoadingOlderWindow());
  // …when an older page and a new message are stored and announced; the older one falls within that window.
  message("late", kNow - 4 * kHour - kDay + 5 * 60 * 1000);
  // At 11:59 it is newer than t11 at 9:50 and belongs at the end, while "late" at 8:05 on Tuesday
  // lies between y0 at 8:00 and y1 at 8:10, above the first window, which begins at y7.
  message("new", kNow - 60 * 1000);
  // Rebuilds the list while the older read is still under way, so that read's result, taken from
  // an earlier state of the store, must not overwrite or leave out what was stored since.
  postDidReceive();
  readEverything();
  all.insert(std::find_if(all.begin(), all.end(), [](const Listed& m) { return m.oid == "y1"; }), {"late", "昨天"});
  all.push_back({"new", "今天"});
  EXPECT_EQ(rows(), listing(all, all.size(), {kWelcome, kHelp}, fromCard));
}

TEST_F(MessageListTest, AnOlderWindowThatFindsNothingLeavesTheListHoldingTheWholeHistory) {
  signIn(kTeacher);
  // Exactly as many messages as the first window reads: whether older ones exist shows only when they are asked for.
  std::vector<std::string> listed = {kWelcome, kHelp, "time:今天:34"};
  for (int i = 0; i < 30; ++i) {
    // Ten minutes apart from 6:00 to 10:50, all on one day, so a single day row is expected.
    message("m" + std::to_string(i), kNow - 6 * kHour + i * 10 * 60 * 1000);
    listed.push_back("from:m" + std::to_string(i));
  }
  openTeacher();
  // A full window cannot tell whether more exists, so the start stays set until a read comes back
  // empty; that read then clears it.
  ASSERT_TRUE(model->windowStart());
  scrollToTheTop();
  EXPECT_FALSE(model->windowStart());
  EXPECT_FALSE(model->isLoadingOlderWindow());
  // A page of older messages from the server then shows with the rebuild that announces it.
  message("older", kNow - 7 * kHour);
  // No scrolling here: once the start is cleared the list has no lower limit, and a rebuild takes
  // in older messages at once.
  postDidReceive();
  // Position 3 is right after welcome, help and the day row, where the oldest message belongs.
  listed.insert(listed.begin() + 3, "from:older");
  EXPECT_EQ(rows(), listed);
}

TEST_F(MessageListTest, ARevokeOrAResendOutsideTheWindowWaitsForItsWindow) {
  signIn(kTeacher);
  // The teacher's own b3 failed long ago; her b5 is revoked from another device.
  const auto all = storeHistory([](const std::string& oid) {
    return oid == "b3" || oid == "b5" ? Json{{"send_user_id", "u1"}} : Json::object();
  });
  auto failed = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("b3"));
  // Both messages are from Monday, while the first window reaches back only to y7 on Tuesday, so
  // neither has a row when the list opens.
  failed->updateSync([&] { failed->setState(2); });
  openTeacher();
  const auto opened = rows();
  const auto offset = model->table()->contentOffset();
  // Changes the stored message to a tip without a row to replace; the announced rebuild must not
  // pull it into the window.
  KLTMessage::revokeMessage(std::string("b5"), std::string("王芳撤回了一条消息"));
  postDidReceive();
  EXPECT_EQ(rows(), opened);
  // A resend of the old message starts: the list neither takes it in early nor scrolls.
  postWillSend(failed);
  screen->advance(1);
  EXPECT_EQ(rows(), opened);
  // A message that starts sending normally scrolls the list to its end, so the offset is compared
  // as well as the rows.
  EXPECT_EQ(model->table()->contentOffset(), offset);
  readEverything();
  // Once their window is read, both appear in their places on Monday in their current form: b5 as
  // the tip and b3 as the teacher's own card.
  EXPECT_EQ(rows(), listing(all, all.size(), {kWelcome, kHelp}, [](const std::string& oid) {
              return oid == "b5" ? "tip:王芳撤回了一条消息" : (oid == "b3" ? "to:" : "from:") + oid;
            }));
}

}  // namespace messagelisttest
