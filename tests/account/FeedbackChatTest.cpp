// The feedback chat: greeting and background text at every opening, sending (empty, success, failure that gives
// the text back), earlier messages on a pull-down, the remaining count, row and bar heights, the red dot of unread
// operator messages with the recount it leads to, and the bar that follows the keyboard.
#include "account/KLTFeedback.h"
#include "account/KLTFeedbackCells.h"
#include "account/KLTFeedbackController.h"
#include "account/KLTFeedbackManager.h"
#include "account/KLTInvestigationCell.h"
#include "ui/KLTLayoutView.h"
#include "platform/foundation/Clock.h"
#include "platform/views/Keyboard.h"
#include "tests/account/AccountFixture.h"
#include "timeline/KLTMessageTimeHeader.h"
#include "ui/KLTColor.h"
#include "ui/KPRefresh.h"

namespace accounttest {
namespace feedbackchattest {


// Runs the chat controller against a scripted server with user u1 signed in. Tests open it with
// open(), read its rows through rowKinds() and compare them with the stored records. Records
// outlive a closed chat within a test, so counts add up over several openings.
class FeedbackChatTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // Must be scripted before signIn(), because the sign-in sets off this fetch. The empty list
    // leaves the store without records, so a first opening shows just the time row and the
    // greeting.
    answerFeedback("get_feedbacks", {{"feedbacks", Json::array()}});
    signIn();
    manager = container->get<KLTFeedbackManager>();
    // The fetch that follows the sign-in's role change has ended before a test starts.
    waitUntil([&] { return requestsTo("get_feedbacks", kFeedbackService) == 1; });
    settleRequests();
    server.clearRequests();
  }
  // Lets go of the chat and the manager before the base class tears down the container the manager
  // came from.
  void TearDown() override {
    chat.reset();
    manager.reset();
    AccountTest::TearDown();
  }
  void answerFeedback(const std::string& key, const Json& reply, int status = 200) {
    answer(key, reply, status, kFeedbackService);
  }
  std::shared_ptr<KLTFeedbackController> open(std::int64_t from, std::optional<std::string> backgroundContent = {}) {
    auto c = std::make_shared<KLTFeedbackController>();
    c->from = from;
    c->backgroundContent = std::move(backgroundContent);
    chat = push(c);
    return chat;
  }
  void closeChat() {
    nav->popToRootViewController(false);
    driver->advance(1);
    chat.reset();
  }
  // Names each row as class and content. A message row's datasource has a string content and gives
  // "KLTFeedbackToItem:text"; a time row's datasource is a bare string without that key path, so
  // its JSON is dumped and the quotes stay, as in KLTMessageTimeItem:"今天".
  std::vector<std::string> rowKinds() const {
    std::vector<std::string> out;
    for (const auto& item : chat->tableManager->sections().front()->items()) {
      const auto content = item->datasource().valueForKeyPath("content");
      out.push_back(item->className() + ":" +
                    (content && content->is_string() ? content->get<std::string>()
                                                     : item->datasource().jsonOrNull().dump()));
    }
    return out;
  }
  std::size_t storedFeedbacks() const { return KLTFeedbackEntity::findByUserId(std::string("u1")).size(); }
  // The driver types into whichever view has the focus, so the text view takes it first. Text is
  // added to what is there, hence the setText("") before a fresh text.
  void type(const std::string& text) {
    chat->textView->becomeFirstResponder();
    driver->type(text);
  }
  double barHeight() const { return chat->vSender->frame().height(); }

  std::shared_ptr<KLTFeedbackManager> manager;
  std::shared_ptr<KLTFeedbackController> chat;
};

TEST_F(FeedbackChatTest, EachOpeningGreetsAndSendsTheBackgroundTextSilently) {
  const std::string greeting = foundation::Bundle::main().localizedString("TEXT_MINE_FEEDBACK_DEFAULT");
  open(20);
  EXPECT_EQ(rowKinds(), (std::vector<std::string>{"KLTMessageTimeItem:\"今天\"", "KLTFeedbackFromItem:" + greeting}));
  EXPECT_TRUE(showsText("今天", true));
  EXPECT_TRUE(showsText("客服", true));
  EXPECT_TRUE(showsText("反馈&建议"));
  closeChat();
  open(20);
  EXPECT_EQ(storedFeedbacks(), 2u) << "a greeting per opening";
  closeChat();
  open(30);
  EXPECT_EQ(storedFeedbacks(), 2u) << "no greeting from the questionnaire";
  closeChat();
  settleRequests();
  EXPECT_EQ(server.requestCount(), 0u);

  answerFeedback("send_feedbacks", {{"oid", "bg"}, {"content", "题目 42"}, {"created_at", 1000}, {"is_user_send", true}});
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    open(40, std::string("题目 42"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("send_feedbacks", kFeedbackService) == std::size_t(opening); }));
    const auto* request = lastRequestTo("send_feedbacks", kFeedbackService);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->field("content"), "题目 42");
    EXPECT_EQ(request->field("from_type"), "40");
    // Gives the reply time to arrive; without it the check below would pass simply because nothing
    // had come yet.
    driver->advance(1);
    EXPECT_FALSE(showsText("题目 42")) << "nothing shown";
    closeChat();
  }
  // Two greetings from 20 plus two from 40 make 4. Had the replies been stored, their shared oid
  // "bg" would have added one more record.
  EXPECT_EQ(storedFeedbacks(), 4u) << "two more greetings, nothing stored from the background text";
}

TEST_F(FeedbackChatTest, SendingEmptyTextThenASuccessThenAFailure) {
  open(20);
  ASSERT_TRUE(driver->tap(chat->btnSend));
  driver->advance(0.1);
  EXPECT_TRUE(showsText(foundation::Bundle::main().localizedString("TOAST_PUBLISHFEEDBACK_NONE"), true));
  driver->advance(2);
  settleRequests();
  EXPECT_EQ(server.requestCount(), 0u);

  // The reply is held on the server, which opens a gap between the tap and the answer in which the
  // emptied text view can be checked.
  server.route("*", pathOf("send_feedbacks", kFeedbackService),
               fixture::Reply::json(Json{{"oid", "s1"}, {"content", "老师布置的作业看不到"},
                                         {"created_at", foundation::Clock::nowMs()}, {"is_user_send", true}})
                   .held());
  type("老师布置的作业看不到");
  ASSERT_TRUE(driver->tap(chat->btnSend));
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
  EXPECT_EQ(chat->textView->text(), "") << "cleared before the reply";
  EXPECT_EQ(lastRequestTo("send_feedbacks", kFeedbackService)->field("from_type"), "20");
  server.releaseHeld();
  ASSERT_TRUE(waitUntil([&] { return rowKinds().size() == 3; }));
  EXPECT_EQ(rowKinds().back(), "KLTFeedbackToItem:老师布置的作业看不到");
  auto stored = KLTFeedbackEntity::findOrInsertByUserId(std::string("u1"), std::string("s1"));
  EXPECT_TRUE(stored->read());
  EXPECT_TRUE(stored->is_user_send());
  driver->advance(1);
  screenshot("feedback-chat");

  // A failure gives the text back; it leaves alone a text the user has started meanwhile.
  struct Case {
    const char* name;
    const char* typedMeanwhile;
    const char* left;
  } cases[] = {{"text back", "", "再试一次"}, {"new text kept", "新的", "新的"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("*", pathOf("send_feedbacks", kFeedbackService),
                 fixture::Reply::json(Json{{"error", "发送失败"}}, 500).held());
    type("再试一次");
    ASSERT_TRUE(driver->tap(chat->btnSend));
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(chat->textView->text(), "");
    // An empty string stands for a user who typed nothing; its first character is the terminator,
    // so type() is skipped.
    if (*c.typedMeanwhile) type(c.typedMeanwhile);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return showsText("发送失败"); }));
    EXPECT_EQ(chat->textView->text(), c.left);
    EXPECT_EQ(rowKinds().size(), 3u) << "nothing stored";
    chat->textView->setText("");
    // A message left on screen would end the next round's wait at once, as both rounds expect the
    // same error.
    driver->advance(2);
  }
}

TEST_F(FeedbackChatTest, PullDownAsksForMessagesBeforeTheEarliestServerRecord) {
  open(20);
  answerFeedback("get_feedbacks", {{"feedbacks", Json::array({Json{{"oid", "old"}, {"content", "早先的回复"},
                                                                    {"created_at", 1500000000000},
                                                                    {"is_user_send", false},
                                                                    {"system_user_name", "小王"}}})}});
  const auto before = foundation::Clock::nowMs();
  KPRefresh::beginRefreshNew(*chat->table);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("get_feedbacks", kFeedbackService) == 1 && rowKinds().size() == 4; }));
  const auto* request = lastRequestTo("get_feedbacks", kFeedbackService);
  EXPECT_FALSE(request->queryItem("begin_message_time"));
  const auto end = std::stoll(request->queryItem("end_message_time").value_or("0"));
  // Greetings are not paging points, so with nothing else stored the bound falls back to the
  // current time; the check allows it to lie a second early.
  EXPECT_GE(end, before - 1000) << "only the greeting is stored: now";
  // One old message adds two rows, itself and a time row for its day, which takes the count from 2
  // to 4. Rows go by time, so it stands at index 1, ahead of the greeting.
  EXPECT_EQ(rowKinds()[1], "KLTFeedbackFromItem:早先的回复");
  EXPECT_FALSE(views::refreshHeader(*chat->table)->isRefreshing());

  answerFeedback("get_feedbacks", {{"error", "忙"}}, 500);
  KPRefresh::beginRefreshNew(*chat->table);
  // The request reaching the server is not its reply reaching the app: wait for the pull-down to end.
  ASSERT_TRUE(waitUntil([&] {
    return requestsTo("get_feedbacks", kFeedbackService) == 2 && !views::refreshHeader(*chat->table)->isRefreshing();
  }));
  // The message from the first page is now the earliest server record, and its created_at becomes
  // the new bound.
  EXPECT_EQ(lastRequestTo("get_feedbacks", kFeedbackService)->queryItem("end_message_time"), "1500000000000");
  EXPECT_EQ(rowKinds().size(), 4u);
  driver->advance(0.3);
  EXPECT_TRUE(showsText("忙")) << "a failed page says why";
}

TEST_F(FeedbackChatTest, TheRemainingCountShowsFromTwentyLeftAndSeventyIsTheLimit) {
  open(20);
  // The expected count is 70 minus the typed length, shown once it is 20 or less: 49 leaves 21 and
  // the label stays hidden, 50 leaves 20, 69 leaves 1. The 71st character is cut off, so 71 gives
  // 0 like 70.
  struct Case {
    std::size_t typed;
    std::optional<std::string> shown;
  } cases[] = {{49, std::nullopt}, {50, "20"}, {69, "1"}, {70, "0"}, {71, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    chat->textView->setText("");
    type(std::string(c.typed, 'a'));
    EXPECT_EQ(foundation::str::utf16Length(chat->textView->text()), std::min<std::size_t>(c.typed, 70));
    EXPECT_EQ(!chat->labLeftCount->isHidden(), c.shown.has_value());
    if (c.shown) {
      EXPECT_EQ(chat->labLeftCount->text(), *c.shown);
    }
  }
}

TEST_F(FeedbackChatTest, OneLineRowsAre78And59HighAndTheBarGrowsToThreeLines) {
  for (double width : {320.0, 375.0}) {
    SCOPED_TRACE(width);
    views::Screen::main().configure({width, 568}, 2);
    auto manager = views::TableFormManager::make(std::make_shared<views::TableView>(views::Rect(0, 0, width, 568)));
    auto from = std::make_shared<KLTFeedbackFromItem>();
    auto to = std::make_shared<KLTFeedbackToItem>();
    for (const auto& item : std::vector<std::shared_ptr<views::TableFormItem>>{from, to}) {
      // Both items share the one record with oid "h". In the second round this call also puts the
      // short text back over the long one left by the first.
      item->setDatasource(KLTFeedback::receiveFeedback(Json{{"oid", "h"}, {"content", "好的"}, {"created_at", 1}}));
    }
    EXPECT_EQ(KLTFeedbackFromCell::heightWithItem(from, *manager), 78);
    EXPECT_EQ(KLTFeedbackToCell::heightWithItem(to, *manager), 59);
    // The record is updated in place, so the from item sees the long text without a new
    // datasource.
    KLTFeedback::receiveFeedback(Json{{"oid", "h"}, {"content", std::string(200, 'x') + " 很长的消息"}});
    EXPECT_GT(KLTFeedbackFromCell::heightWithItem(from, *manager), 78);
  }
  views::Screen::main().configure({375, 667}, 2);

  open(20);
  const double b = chat->lineHeight;
  EXPECT_EQ(barHeight(), 48);
  type("一");
  EXPECT_EQ(barHeight(), 48);
  chat->textView->setText("");
  type(std::string(30, 'm'));
  const double two = barHeight();
  EXPECT_GT(two, 48);
  EXPECT_LT(two, 48 + 2 * b);
  chat->textView->setText("");
  type(std::string(70, 'm'));
  // 70 characters is the longest text the view takes. The bar then stands at three line heights
  // plus 32 points around them; with a line height of 17 that would be 83.
  EXPECT_EQ(barHeight(), 3 * b + 32);
}

TEST_F(FeedbackChatTest, AnUnreadOperatorRowCarriesTheDotBrieflyAndIsCountedNoMore) {
  // Stored straight into the records without a read field, which leaves it unread, and dated a
  // second back, so it comes before the greeting the opening adds.
  KLTFeedback::receiveFeedback(Json{{"oid", "r1"}, {"content", "已经处理好了"}, {"is_user_send", false},
                                    {"system_user_name", "小李"}, {"created_at", foundation::Clock::nowMs() - 1000}});
  // The record did not come through the manager's fetch, so the count has to be brought up to date
  // by hand before the subscription starts; counts then holds just what the chat causes.
  manager->recountUnreadFeedback();
  ASSERT_EQ(manager->unread_feedback_count(), 1);
  std::vector<std::int64_t> counts;
  auto subscription = manager->didChangeUnreadFeedbackCount().subscribe([&](std::int64_t v) { counts.push_back(v); });

  // Pushed here and not through open(), because the clock matters: the dot is checked 0.5 seconds
  // after the push and must be gone one second later.
  chat = std::make_shared<KLTFeedbackController>();
  chat->from = 20;
  nav->pushViewController(chat, false);
  driver->advance(0.5);
  auto dots = driver->findByTag(KPBaseTableViewCell::kBadgeTag);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0]->alpha(), 1);
  EXPECT_EQ(dots[0]->frame().width(), 8);
  // At the bubble's top trailing corner, 4 points above and beyond it, in the row as wide as the screen: the row was
  // filled at a provisional width and the dot moved with the bubble when the table gave the row its own.
  auto cell = std::dynamic_pointer_cast<KLTFeedbackFromCell>(dots[0]->superview());
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->bounds().width(), 375);
  const auto bubble = cell->bubble->convertRect(cell->bubble->bounds(), cell.get());
  EXPECT_EQ(bubble.minX(), 54);
  // For a bubble ending at x 200 with its top at 30, the dot runs from 196 to 204 across and from
  // 26 to 34 down.
  EXPECT_EQ(dots[0]->frame(), views::Rect(bubble.maxX() + 4 - 8, bubble.minY() - 4, 8, 8));
  // The bubble is 375 - 54 - inset wide and starts at 54, so the dot's right edge comes to 379
  // minus the inset.
  EXPECT_EQ(dots[0]->frame().maxX(), 54 + (375 - 54 - KLTFeedbackMessageCell::bubbleInset(KLTFeedbackMessageCell::measure("已经处理好了"))) + 4);
  screenshot("feedback-chat-unread");
  driver->advance(1);
  EXPECT_EQ(dots[0]->alpha(), 0);
  EXPECT_TRUE(KLTFeedbackEntity::findOrInsertByUserId(std::string("u1"), std::string("r1"))->read());
  EXPECT_EQ(manager->unread_feedback_count(), 0) << "recounted once the chat marked the row";
  EXPECT_EQ(counts, std::vector<std::int64_t>{0});

  closeChat();
  open(20);
  // r1 is read by now. A dot view may still exist in a row but must be transparent; with no dot
  // views the loop has nothing to check.
  for (const auto& dot : driver->findByTag(KPBaseTableViewCell::kBadgeTag)) EXPECT_EQ(dot->alpha(), 0);
}

TEST_F(FeedbackChatTest, TheBarFollowsTheKeyboard) {
  open(20);
  const double bottom = chat->view()->bounds().height();
  EXPECT_EQ(chat->vSender->frame().maxY(), bottom);
  chat->textView->becomeFirstResponder();
  driver->advance(1);
  const double keyboard = views::Keyboard::shared().frame().height();
  EXPECT_GT(keyboard, 0);
  EXPECT_EQ(chat->vSender->frame().maxY(), bottom - keyboard);
  chat->closeKeyboard();
  driver->advance(1);
  EXPECT_EQ(chat->vSender->frame().maxY(), bottom);
}

TEST_F(FeedbackChatTest, QuestionnaireOptionsAndTheDayHeaderView) {
  auto table = std::make_shared<views::TableView>(views::Rect(0, 0, 375, 300));
  home->view()->addSubview(table);
  auto manager = views::TableFormManager::make(table);
  // Plain items are given the cell class by name; this has to be set before reloadData() builds
  // the rows.
  manager->mapItemClass("TableFormItem", "KLTInvestigationCell");
  auto section = views::TableFormSection::make();
  // The key is looked at before the selection: the first option is selected, yet gets the blue of
  // the "other" entry and not the green of a selected one.
  struct Case {
    Json option;
    views::Color color;
  } cases[] = {
      {Json{{"key", "CELL_INVESTIGATION_KEY_OTHER"}, {"text", "其他"}, {"isSelected", true}}, KLTColor::blueColor01()},
      {Json{{"key", "a"}, {"text", "已选"}, {"isSelected", true}}, KLTColor::greenColor01()},
      {Json{{"key", "b"}, {"text", "未选"}, {"isSelected", false}}, KLTColor::grayColor03()},
  };
  for (const auto& c : cases) {
    auto item = std::make_shared<views::TableFormItem>();
    item->setDatasource(c.option);
    section->addItem(item);
  }
  manager->addSection(section);
  table->reloadData();
  driver->settle();
  const char* icons[] = {"child_add_icon", "homework_charpter_allselection", "homework_charpter_noselection"};
  for (std::int64_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    auto cell = std::dynamic_pointer_cast<KLTInvestigationCell>(table->cellForRow({0, row}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->labText->text(), cases[row].option["text"]);
    EXPECT_EQ(cell->labText->textColor(), cases[row].color);
    EXPECT_EQ(KLTInvestigationCell::lookFor(cases[row].option).icon, icons[row]);
    EXPECT_EQ(cell->selectionBackgroundColor(), views::Color::rgb(249, 248, 247));
  }

  auto header = std::make_shared<KLTFeedbackTimeHeader>(views::Rect(0, 0, 375, 34));
  header->setTime("昨天");
  // The header has not been added to a view, so no layout pass comes by itself; it is run by hand
  // before the label and container are read.
  header->layoutSubviews();
  EXPECT_EQ(header->time(), "昨天");
  EXPECT_EQ(header->labTime->text(), "昨天");
  EXPECT_EQ(header->vContainer->layer().cornerRadius(), 4);
  EXPECT_EQ(header->backgroundColor(), views::Color::clear());
}

}  // namespace feedbackchattest
}  // namespace accounttest
