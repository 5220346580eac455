// The status screens whose content comes from the server: a first load that fails (an error, or a reply whose list
// or text is of another kind, which stores nothing) shows the failed state with the reason, and its button loads
// again, while a reply without its list or text shows the screen's "none"; the confirm report waits for the
// configuration its address is made from.
#include <gtest/gtest.h>

#include <functional>

#include "StatusFixture.h"
#include "status/KLTClassCommentController.h"
#include "status/KLTConfirmDetailController.h"
#include "status/KLTConfirmInfoController.h"
#include "status/KLTConfirmReportController.h"
#include "status/KLTMessageViewerController.h"
#include "status/KLTUserAlertController.h"
#include "store/KLTAppConfig.h"
#include "ui/KLTLoadFailedView.h"

namespace statusloadfailedtest {

using namespace statustest;

class StatusLoadFailedTest : public StatusTest {
 protected:
  void SetUp() override {
    StatusTest::SetUp();
    signIn(kTeacher);
  }
  std::shared_ptr<KLTLoadFailedView> failedView() const {
    auto shown = screen->driver->findAll<KLTLoadFailedView>();
    return shown.empty() ? nullptr : shown.front();
  }
  bool showsText(const std::string& text) const {
    for (const auto& t : screen->driver->visibleTexts())
      if (t == text) return true;
    return false;
  }
  // A confirm request of "u1" whose confirm list was never stored.
  KLTMessageEntityPtr unlistedMessage() {
    auto message = storeMessage({{"oid", "m1"}, {"confirm_status", 1}, {"send_user_id", "u1"}}, 1);
    // The same stored record each time: a list a case before stored goes.
    message->updateSync([&] { message->setConfirm_students(std::nullopt); });
    return message;
  }
  Json confirmData() const {
    return Json{{"messages", Json::array({Json{{"oid", "m1"},
                                               {"confirm_students", Json::array({student("k1", "李雷", 0),
                                                                                 student("k2", "韩梅梅", 1)})}}})}};
  }
  void openReminder(const KLTMessageEntityPtr& message) {
    auto alert = std::make_shared<KLTUserAlertController>();
    alert->messageObj = message;
    alert->alertType = 2;
    push(alert);
  }
  void openHistory() {
    auto list =
        views::Storyboard::named("ClassInfo").instantiate<KLTClassCommentController>("KLTClassCommentController");
    list->classIds = "c1";
    list->historyMode = true;
    push(list);
  }
  void closeAll() {
    navigation->setViewControllers({home}, false);
    screen->advance(3);
    settle();
  }
};

TEST_F(StatusLoadFailedTest, EachScreenTellsItsFailedFirstLoadAndItsButtonLoadsAgain) {
  struct Case {
    const char* name;
    std::string path;
    Json good;
    std::function<void()> open;
    std::function<bool()> loaded;
    Json wrong;  // a reply whose list or text is of another kind
  };
  const Json wrongConfirmData{{"messages", Json::array({Json{{"oid", "m1"}, {"confirm_students", "k1"}}})}};
  KLTMessageEntityPtr message;
  const Case cases[] = {
      {"confirm details", path("get_message_confirm_data"), confirmData(),
       [&] {
         auto detail = std::make_shared<KLTConfirmDetailController>();
         detail->messageObj = message;
         push(detail);
       },
       [&] {
         auto detail = top<KLTConfirmDetailController>();
         return message->confirm_students().has_value() && detail && detail->confirmViewModel->builds() == 2;
       },
       wrongConfirmData},
      {"viewer list", path("get_message_confirm_data"), confirmData(),
       [&] {
         auto viewer = std::make_shared<KLTMessageViewerController>();
         viewer->messageObj = message;
         push(viewer);
       },
       [&] {
         auto viewer = top<KLTMessageViewerController>();
         return message->confirm_students().has_value() && viewer && viewer->viewerModel->builds() == 2;
       },
       wrongConfirmData},
      {"reminder", path("get_clazz_message_remind"), Json{{"sms_message_template", "请确认老师的通知"}},
       [&] { openReminder(message); },
       [&] {
         auto alert = top<KLTUserAlertController>();
         return alert && alert->alertViewModel->alertView()->content() == "请确认老师的通知" &&
                alert->alertViewModel->btnSend->isEnabled();
       },
       Json{{"sms_message_template", 3}}},
      {"comment history", pathOf("get_user_comments", "KLTMsgCommentService"), Json{{"comments", Json::array()}},
       [&] { openHistory(); },
       [&] { return showsText("没有历史评论~"); }, Json{{"comments", "c1"}}},
  };
  struct Broken {
    const char* name;
    fixture::Reply reply;
    const char* reason;
  };
  for (const auto& c : cases) {
    const Broken broken[] = {
        {"server error", fixture::Reply::json(Json{{"error", ""}}, 601), "服务器出错了，请稍后再试"},
        {"html", fixture::Reply::text("<html>502</html>", 200, "text/html").breaksContract(),
         "服务器返回的数据有误，请稍后再试"},
        {"value of another kind", fixture::Reply::json(c.wrong).breaksContract(), "服务器返回的数据有误，请稍后再试"}};
    for (const auto& b : broken) {
      SCOPED_TRACE(std::string(c.name) + ", " + b.name);
      message = unlistedMessage();
      server.route("*", c.path, fixture::Reply::json(c.good));
      server.enqueue("*", c.path, b.reply);
      c.open();
      settle();
      screen->advance(3);  // any toast has gone
      auto failed = failedView();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->labTitle->text(), "加载失败");
      EXPECT_EQ(failed->labReason->text(), b.reason);
      EXPECT_FALSE(message->confirm_students()) << "a failed load stores nothing";
      EXPECT_FALSE(c.loaded());

      const auto asked = requestsTo(c.path).size();
      ASSERT_TRUE(screen->driver->tap(failed->btnRetry));
      settle();
      EXPECT_EQ(requestsTo(c.path).size(), asked + 1);
      EXPECT_FALSE(failedView());
      EXPECT_TRUE(c.loaded());
      closeAll();
    }
  }
}

// The server leaves out what it has none of: each screen shows its "none", with no failure. A confirm page whose
// message is listed without a list drops the stored one; one listing no message keeps it.
TEST_F(StatusLoadFailedTest, AReplyWithoutItsListOrTextShowsTheScreensNone) {
  struct Case {
    const char* name;
    std::string path;
    Json reply;
    bool storedList;  // a confirm list is stored before the screen opens
    std::function<void()> open;
    std::function<void()> check;
  };
  KLTMessageEntityPtr message;
  const auto openDetail = [&] {
    auto detail = std::make_shared<KLTConfirmDetailController>();
    detail->messageObj = message;
    push(detail);
  };
  const Case cases[] = {
      {"comment history", pathOf("get_user_comments", "KLTMsgCommentService"), Json::object(), false,
       [&] { openHistory(); },
       [&] {
         EXPECT_TRUE(showsText("没有历史评论~"));
         auto list = top<KLTClassCommentController>();
         ASSERT_TRUE(list);
         EXPECT_EQ(list->page(), 0);
       }},
      {"reminder", path("get_clazz_message_remind"), Json::object(), false, [&] { openReminder(message); },
       [&] {
         auto alert = top<KLTUserAlertController>();
         ASSERT_TRUE(alert);
         EXPECT_EQ(alert->alertViewModel->alertView()->content(), "");
         EXPECT_TRUE(alert->alertViewModel->btnSend->isEnabled());
       }},
      {"confirm details, the message listed without a list", path("get_message_confirm_data"),
       Json{{"messages", Json::array({Json{{"oid", "m1"}}})}}, true, openDetail,
       [&] { EXPECT_FALSE(message->confirm_students()); }},
      {"confirm details, no message listed", path("get_message_confirm_data"), Json::object(), true, openDetail,
       [&] { EXPECT_EQ(message->confirm_students()->size(), 1u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    message = unlistedMessage();
    if (c.storedList)
      message->updateSync([&] { message->setConfirm_students(Json::array({student("k1", "王五", 0)})); });
    server.route("*", c.path, fixture::Reply::json(c.reply));
    c.open();
    settle();
    EXPECT_FALSE(showsText("服务器返回的数据有误，请稍后再试"));
    screen->advance(3);
    dispatch::drain();
    EXPECT_FALSE(failedView());
    c.check();
    closeAll();
  }
}

// A confirm list stored before shows at once: a failure to refresh it keeps it and only toasts.
TEST_F(StatusLoadFailedTest, AStoredConfirmListStaysAndTheFailureOnlyToasts) {
  auto message = storeMessage({{"oid", "m1"}, {"confirm_status", 1}, {"send_user_id", "u1"},
                               {"confirm_students", Json::array({student("k1", "王五", 0)})}},
                              1);
  server.route("*", path("get_message_confirm_data"), fixture::Reply::json(Json{{"error", ""}}, 601));
  auto detail = std::make_shared<KLTConfirmDetailController>();
  detail->messageObj = message;
  push(detail);
  settle();
  EXPECT_TRUE(showsText("服务器出错了，请稍后再试"));
  screen->advance(3);
  EXPECT_FALSE(failedView());
  EXPECT_EQ(message->confirm_students()->size(), 1u);
  EXPECT_EQ(detail->confirmViewModel->builds(), 1);
}

// The report's address is made from the configuration's web address: opened before the configuration came, the
// report says so, and loads when the configuration arrives (or on the button).
TEST_F(StatusLoadFailedTest, TheConfirmReportWaitsForTheConfigurationOrTheButton) {
  auto config = di::getBeanFromDIContainer<KLTAppConfig>();
  ASSERT_TRUE(config);
  const std::string web = server.url("/web/");
  for (const bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "button" : "configuration");
    api::setWebBaseProvider([] { return std::optional<std::string>(); });
    auto message = storeMessage({{"oid", "m1"}, {"confirm_status", 1}, {"send_user_id", "u1"},
                                 {"confirm_students", Json::array({student("k1", "王五", 0)})}},
                                1);
    answerMessage("get_message_confirm_data", confirmData());
    auto pager = std::make_shared<KLTConfirmInfoController>();
    pager->messageObj = message;
    pager->userType = kTeacher;
    pager->index = 0;
    push(pager);
    settle();
    screen->advance(1);
    auto report = pager->reportPage()->reportViewModel;
    ASSERT_TRUE(report->showsFailed());
    EXPECT_EQ(report->failedView()->labReason->text(), "网络连接失败，请稍后再试");
    EXPECT_EQ(report->webView->url(), "");

    api::setWebBaseProvider([web] { return std::optional<std::string>(web); });
    if (byButton) ASSERT_TRUE(screen->driver->tap(report->failedView()->btnRetry));
    else config->setAppConfig01(Json{{"common", {{"web_url", web}}}});
    settle();
    EXPECT_FALSE(report->showsFailed());
    EXPECT_NE(report->reportAddress().find("message_id=m1"), std::string::npos);
    EXPECT_EQ(report->webView->url(), report->reportAddress());
    closeAll();
  }
}

}  // namespace statusloadfailedtest
