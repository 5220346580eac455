// The message list of the class message screen: rows from the store (welcome, help, day groups, cards, tips),
// messages that start sending, newly stored messages, the pull-down, drag reports, revoking and the tip rows.
#include <gtest/gtest.h>

#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Text.h"
#include "homework/KLTHomeworkViewController.h"
#include "members/KLTContactDetailControllers.h"
#include "status/KLTMessageStatusControllers.h"
#include "store/KLTReadEntity.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTMessageFooterCard.h"
#include "timeline/KLTMessageHeaderCard.h"
#include "timeline/KLTMessageTimeItem.h"
#include "timeline/KLTMessageTipCell.h"
#include "timeline/KLTMessageViewModel.h"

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
    listScreen = std::make_shared<KLTBaseViewController>();
    navigation = std::make_shared<views::NavigationController>(listScreen);
    screen->window->setRootViewController(navigation);
    screen->advance(0.5);
    model = KLTViewModel::viewModel<KLTMessageViewModel>({});
    model->setUserType(userType);
    inputs(*model);
    model->addToViewController(listScreen);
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
    std::vector<std::string> out;
    const auto& sections = model->tableManager()->sections();
    if (sections.empty()) return out;
    std::int64_t row = 0;
    for (const auto& item : sections.front()->items()) {
      const auto height = model->table()->rectForRow({0, row++}).height();
      const auto* text = item->datasource().json();
      if (std::dynamic_pointer_cast<KLTMessageTipItem>(item)) {
        out.push_back("tip:" + text->get<std::string>());
      } else if (std::dynamic_pointer_cast<KLTMessageTimeItem>(item)) {
        out.push_back("time:" + text->get<std::string>() + ":" + std::to_string(static_cast<int>(height)));
      } else if (auto card = std::dynamic_pointer_cast<KLTBaseMessageItem>(item)) {
        const auto oid = card->datasource().valueForKeyPath("oid")->get<std::string>();
        const bool to = std::dynamic_pointer_cast<KLTBaseMessageToItem>(card) != nullptr;
        out.push_back((to ? "to:" : "from:") + oid + (card->studentId() ? ":" + *card->studentId() : ""));
      }
    }
    return out;
  }
  std::shared_ptr<KLTBaseMessageItem> cardOf(const std::string& oid) const {
    for (const auto& item : model->tableManager()->sections().front()->items())
      if (auto card = std::dynamic_pointer_cast<KLTBaseMessageItem>(item))
        if (card->datasource().valueForKeyPath("oid") == Json(oid)) return card;
    return nullptr;
  }
  KLTMessageEntityPtr message(const std::string& oid, std::int64_t createdAt, const Json& more = Json::object()) {
    Json fields{{"oid", oid}, {"created_at", createdAt}};
    for (const auto& [key, value] : more.items()) fields[key] = value;
    return storeMessage(fields);
  }
  static void postWillSend(const KLTMessageEntityPtr& message) {
    foundation::NotificationCenter::defaultCenter().post(KLTWillSendMessageNotification, std::any(message));
  }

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
  message("m1", kNow - kHour);
  message("m2", kNow - kDay - 2 * kHour, {{"send_user_id", "u1"}});
  message("m3", kNow - kDay - 3 * kHour);
  message("m4", kNow - 2 * kHour, {{"message_show_type", 20}, {"content", "王芳撤回了一条消息"}});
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
    child->setClazzs(c.withClasses ? std::vector<KLTClassEntityPtr>{clazz, other} : std::vector<KLTClassEntityPtr>{});
    open(kParent, [&](KLTMessageViewModel& m) {
      m.setStudentEntity(child);
      m.setClassIndex(c.classIndex);
    });
    EXPECT_EQ(rows(), c.rows);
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
  model->setClassIndex(0);
  EXPECT_EQ(rows(), (std::vector<std::string>{"tip:欢迎来到三年二班", kHelp, "time:今天:34", "from:m1:s1"}));
}

TEST_F(MessageListTest, WillSendAppendsScrollsAndKeepsOtherClassesOut) {
  signIn(kTeacher);
  for (int i = 8; i >= 2; --i) message("old" + std::to_string(i), kNow - i * kHour);
  message("m1", kNow - kHour);
  openTeacher();
  // Another class's message that starts sending stays out of this class's timeline.
  postWillSend(message("x1", kNow, {{"clazz_id", "c2"}, {"send_user_id", "u1"}}));
  EXPECT_EQ(rows().back(), "from:m1");
  auto mine = message("m2", kNow, {{"send_user_id", "u1"}});
  model->table()->setContentOffset({0, 0});
  postWillSend(mine);
  screen->advance(1);
  EXPECT_EQ(rows().back(), "to:m2");
  const double bottom = model->table()->contentOffset().y;
  EXPECT_GT(bottom, 0);
  // A resend of a listed message does not scroll.
  model->table()->setContentOffset({0, 0});
  postWillSend(mine);
  screen->advance(1);
  EXPECT_EQ(model->table()->contentOffset().y, 0);
  const auto listed = rows();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "to:m2"), 1);
}

TEST_F(MessageListTest, AMessageSentAfterMidnightStartsTheNewDay) {
  signIn(kTeacher);
  message("m1", kNow - kHour);
  openTeacher();
  // 13 hours later it is 01:00 the next day: the list's "今天" is now yesterday.
  foundation::Clock::setFixedNow(kNow + 13 * kHour);
  postWillSend(message("m2", kNow + 13 * kHour, {{"send_user_id", "u1"}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{kWelcome, kHelp, "time:昨天:34", "from:m1", "time:今天:106", "to:m2"}));
}

TEST_F(MessageListTest, DidReceiveRebuildsAndClearsTheShownClassesUnreadCounts) {
  signIn(kParent);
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
  EXPECT_TRUE(waitUntil([&] { return read1->unread_message_count() == 0 && read2->unread_message_count() == 0; }));
}

TEST_F(MessageListTest, SingleMessageModeKeepsItsMessage) {
  signIn(kTeacher);
  auto shown = message("m1", kNow - kHour);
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
  server.route("*", path, fixture::Reply::json(Json{{"messages", Json::array({Json{{"oid", "old1"},
                                                                                  {"clazz_id", "c1"},
                                                                                  {"send_user_id", "t2"},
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
  EXPECT_EQ(requests[0].queryItem("end_message_time"), std::to_string(kNow - kHour));
  EXPECT_FALSE(requests[0].queryItem("begin_message_time"));
  EXPECT_TRUE(waitUntil([&] { return cardOf("old1") != nullptr; }));
  // A failure changes nothing and shows no text.
  server.route("*", path, fixture::Reply::json(Json::object(), 500));
  const auto before = rows();
  model->loadEarlierMessage();
  settle();
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(screen->indicators().empty());
}

TEST_F(MessageListTest, NoRequestForAParentWithoutClasses) {
  signIn(kParent);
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
  EXPECT_EQ(report, "up;down;");
  EXPECT_TRUE(requestsTo(path).empty());
  // Pulled well past the top, the list asks for the page before its oldest message.
  table->setContentOffset({0, 0});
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
  cardOf("m1")->onMessageRevoke();
  EXPECT_FALSE(screen->indicators().empty());
  settle();
  ASSERT_EQ(requestsTo(path).size(), 1u);
  const auto request = requestsTo(path)[0];
  EXPECT_EQ(request.queryItem("message_id").value_or(request.field("message_id").value_or("")), "m1");
  EXPECT_TRUE(waitUntil([&] { return rows()[3] == "tip:王芳撤回了一条消息"; }));
  EXPECT_EQ(rows().back(), "from:m2");
  auto stored = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("m1"));
  EXPECT_EQ(stored->message_show_type(), 20);
}

TEST_F(MessageListTest, AFailedRevokeShowsTheErrorAndKeepsTheCard) {
  signIn(kTeacher);
  message("m1", kNow - 2 * kHour, {{"send_user_id", "u1"}});
  const auto path = pathOf("delete_clazz_message", "KLTMessageService");
  server.route("*", path, fixture::Reply::json(Json{{"code", 500}, {"msg", "撤回失败"}}, 500));
  openTeacher();
  const auto before = rows();
  cardOf("m1")->onMessageRevoke();
  settle();
  EXPECT_EQ(rows(), before);
  auto stored = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("m1"));
  EXPECT_EQ(stored->message_show_type(), 10);
}

TEST_F(MessageListTest, RevokingAFailedMessageDeletesItForGoodWithoutARequest) {
  signIn(kTeacher);
  message("m1", kNow - 2 * kHour);
  auto failed = storeMessage(Json{{"oid", "m2"}, {"created_at", kNow - kHour}, {"send_user_id", "u1"}}, 2);
  openTeacher();
  auto card = cardOf("m2");
  ASSERT_TRUE(card);
  model->requestRevokeClassMsg(card);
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
  ASSERT_GT(measured(twoLines), 1.5 * measured(oneLine));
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
  const auto before = requestsTo(views).size();
  // Past the footers' two-minute limit, every visible message row asks again.
  screen->advance(121);
  model->updateVisibleCellData();
  settle();
  EXPECT_EQ(requestsTo(views).size(), before + 2);
}

TEST_F(MessageListTest, OlderItemAsksForExtraInformationOnceIn120Seconds) {
  signIn(kTeacher);
  auto stored = message("m1", kNow - kHour);
  KLTMessageTipItem item;
  item.setDatasource(views::DataRecord(stored));
  const auto views = pathOf("get_clazz_message_view", "KLTMessageService");
  item.requestMessageExtraInfo();
  item.requestMessageExtraInfo();
  settle();
  EXPECT_EQ(requestsTo(views).size(), 1u);
  foundation::Clock::setFixedNow(kNow + 121 * 1000);
  item.requestMessageExtraInfo();
  settle();
  EXPECT_EQ(requestsTo(views).size(), 2u);
}

template <class Card, class Item>
std::shared_ptr<Card> cardPart(const std::shared_ptr<KLTBaseMessageItem>& row) {
  for (const auto& part : row->subItems())
    if (std::dynamic_pointer_cast<Item>(part)) return std::dynamic_pointer_cast<Card>(part->subCard());
  return nullptr;
}

TEST_F(MessageListTest, CardTapsOpenTheirScreensAfterThePushHandler) {
  struct Case {
    const char* name;
    std::int64_t state;
    bool viewsButton;  // else the sender's name
    std::string pushed;
  };
  const std::vector<Case> cases = {
      {"sender of a sent card", 1, false, "KLTContactDetailController"},
      {"views of a sent card", 1, true, "KLTMessageViewerController"},
  };
  signIn(kTeacher);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    message("m1", kNow - kHour);
    openTeacher();
    std::vector<std::string> log;
    model->onPushControllerHandler = [&] { log.push_back("handler:" + std::to_string(navigation->viewControllers().size())); };
    auto row = cardOf("m1");
    ASSERT_TRUE(row);
    model->table()->scrollToRow(*row->indexPath(), views::TableViewScrollPosition::Bottom, false);
    screen->advance(0.5);
    ASSERT_TRUE(row->active());
    if (c.viewsButton) {
      auto footer = cardPart<KLTMessageFooterCard, KLTMessageFooterItem>(row);
      ASSERT_TRUE(footer);
      ASSERT_TRUE(screen->driver->tap(footer->btnView()));
    } else {
      auto header = cardPart<KLTMessageHeaderCard, KLTMessageHeaderItem>(row);
      ASSERT_TRUE(header);
      ASSERT_TRUE(screen->driver->tap(header->btnName()));
    }
    // The contact detail leaves by itself when the fixture server has no phone book; take the stack at once.
    auto top = navigation->topViewController();
    screen->advance(1);
    EXPECT_EQ(log, std::vector<std::string>{"handler:1"});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->className(), c.pushed);
    if (auto detail = std::dynamic_pointer_cast<KLTContactDetailController>(top)) {
      EXPECT_EQ(detail->classId, "c1");
      EXPECT_EQ(detail->userId, "t2");
    }
    if (auto viewer = std::dynamic_pointer_cast<KLTMessageViewerController>(top)) {
      EXPECT_EQ(viewer->messageObj, cardOf("m1")->datasource().object<KLTMessageEntity>());
    }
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
}

TEST_F(MessageListTest, ARebuildKeepsTheRowsOfUnchangedMessagesAndRebuildsChangedOnes) {
  signIn(kTeacher);
  message("m1", kNow - 2 * kHour);
  auto changed = message("m2", kNow - kHour);
  openTeacher();
  const auto kept = cardOf("m1"), old = cardOf("m2");
  ASSERT_TRUE(kept && old);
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

}  // namespace messagelisttest
