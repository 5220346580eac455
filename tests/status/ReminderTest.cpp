// The reminder screen: the dialog of the reminders left, sending and counting, the shared limit of both kinds, a
// failed template or send, and the template area's growth.
#include <gtest/gtest.h>

#include "StatusFixture.h"
#include "status/KLTUserAlertController.h"
#include "ui/KPPlaceholderTextView.h"

namespace remindertest {

using namespace statustest;

// The fixture signs in a teacher and scripts a working template and a working send; tests that
// need a failure or a delay replace those answers. Opening a reminder fetches the template, and
// tapping btnSend posts the reminder and raises the message's remind_number, which decides the
// dialog the next time.
class ReminderTest : public StatusTest {
 protected:
  void SetUp() override {
    StatusTest::SetUp();
    signIn(kTeacher);
    answerMessage("get_clazz_message_remind", Json{{"sms_message_template", "【班级】请查看老师的通知"}});
    answerMessage("send_clazz_message_remind", Json{{"remind_number", 1}});
  }
  // The three students make both kinds of reminder address two people. 王五 and 李四 have not looked,
  // which matters for type 1; 王五 and 张三 have not confirmed, which matters for type 2.
  KLTMessageEntityPtr remindMessage(std::int64_t remind) {
    return storeMessage({{"oid", "m1"}, {"confirm_status", 1}, {"send_user_id", "u1"}, {"remind_number", remind},
                         {"confirm_students", Json::array({student("k1", "王五", 0, false), student("k2", "李四", 1, false),
                                                           student("k3", "张三", 0, true)})}},
                        1);
  }
  // Message and type are set before the push because the screen asks for its template as it opens,
  // and that request carries the type.
  std::shared_ptr<KLTUserAlertController> openReminder(const KLTMessageEntityPtr& message, std::int64_t type) {
    auto alert = std::make_shared<KLTUserAlertController>();
    alert->messageObj = message;
    alert->alertType = type;
    push(alert);
    settle();
    screen->advance(0.5);
    return alert;
  }
  std::string text(const char* key, std::int64_t n) const {
    return foundation::str::format(foundation::Bundle::main().localizedString(key), {n});
  }
  std::string text(const char* key) const { return foundation::Bundle::main().localizedString(key); }
};

// Two reminders are allowed per message. With 0 sent no dialog appears, with 1 sent it offers to
// continue and says 1 is left, and with 2 sent it says 0 are left and can only be closed, which
// also leaves the screen.
TEST_F(ReminderTest, TheCountDecidesTheDialogAndASendCountsOne) {
  struct Case {
    std::int64_t remind;
    std::vector<std::string> dialog;  // its button, none without a dialog
  } cases[] = {{0, {}}, {1, {"TEXT_CONTINUE"}}, {2, {"TEXT_CLOSE"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remind);
    auto message = remindMessage(c.remind);
    auto alert = openReminder(message, 1);
    auto view = alert->alertViewModel->alertView();
    EXPECT_EQ(view->title(), text("TEXT_MESSAGE_VIEW_REMIND_TITLE"));
    EXPECT_EQ(view->name(), text("TEXT_MESSAGE_ALERT_TITLE", 2));
    EXPECT_EQ(view->content(), "【班级】请查看老师的通知");
    EXPECT_FALSE(view->tvContent->isEditable());
    if (c.dialog.empty()) {
      EXPECT_FALSE(shownAlert());
      ASSERT_TRUE(alert->alertViewModel->btnSend->isEnabled());
      screen->screenshot("reminder-screen");
      ASSERT_TRUE(screen->driver->tap(alert->alertViewModel->btnSend));
      settle();
      screen->advance(1);
      auto sent = requestsTo(path("send_clazz_message_remind"));
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].field("message_id"), "m1");
      EXPECT_EQ(sent[0].field("remind_type"), "1");
      EXPECT_EQ(message->remind_number(), 1);
      EXPECT_EQ(navigation->topViewController(), home);
      // A successful send has already returned to the opener, so the clean-up below is not needed.
      // The logged send stays behind, which is harmless because the other cases do not count
      // requests.
      continue;
    }
    auto dialog = shownAlert();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content(), text("TEXT_CONTENT_MESSAGEREMIND", 2 - c.remind));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{text(c.dialog[0].c_str())});
    if (c.remind == 2) {
      screen->screenshot("reminder-dialog-none-left");
      // Closing the dialog goes home without sending, so the count stays at 2.
      ASSERT_TRUE(screen->driver->tap(dialog->buttons()[0]));
      screen->advance(1);
      EXPECT_EQ(navigation->topViewController(), home);
      EXPECT_EQ(message->remind_number(), 2);
    } else {
      ASSERT_TRUE(screen->driver->tap(dialog->buttons()[0]));
      screen->advance(1);
      // Continuing only dismisses the dialog; the reminder goes out when the send button is
      // tapped.
      EXPECT_EQ(top<KLTUserAlertController>(), alert);
      ASSERT_TRUE(screen->driver->tap(alert->alertViewModel->btnSend));
      settle();
      screen->advance(1);
      // The scripted reply carries remind_number 1 in this case too, so a count of 2 cannot be a
      // copy of the reply: the send was added to the stored count.
      EXPECT_EQ(message->remind_number(), 2);
    }
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    server.clearRequests();
  }
}

// The template quotes the message as written; its "#…#" title is shown as a title, never as mark-up.
TEST_F(ReminderTest, TheTemplateShowsTheMessageTitleWithoutItsMarks) {
  // The cases cover a title followed by text, where the closing mark becomes a full-width colon; a
  // title with nothing after it, where both marks simply go; and a single "#", which is no pair
  // and stays.
  struct Case {
    const char* sent;
    const char* shown;
  } cases[] = {
      {"【三年二班】王老师提醒您确认班级消息：“#期末安排#周五考试”，请打开应用确认。",
       "【三年二班】王老师提醒您确认班级消息：“期末安排：周五考试”，请打开应用确认。"},
      {"【三年二班】王老师提醒您查看班级消息：“#期末安排#”，请打开应用查看。",
       "【三年二班】王老师提醒您查看班级消息：“期末安排”，请打开应用查看。"},
      {"没有标题 # 的提醒", "没有标题 # 的提醒"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    answerMessage("get_clazz_message_remind", Json{{"sms_message_template", c.sent}});
    auto alert = openReminder(remindMessage(0), 2);
    EXPECT_EQ(alert->alertViewModel->alertView()->content(), c.shown);
    // Comparing addresses picks out the first case. It works because `c` is a reference into the
    // array; a copy would never match.
    if (&c == cases) screen->screenshot("reminder-template-title");
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
  }
}

// Both kinds draw on the same remind_number of one message object. The type 1 send uses up one of
// two, so the type 2 screen opens with a dialog saying 1 is left.
TEST_F(ReminderTest, AConfirmReminderAfterAViewReminderStartsAtOne) {
  auto message = remindMessage(0);
  auto viewReminder = openReminder(message, 1);
  ASSERT_TRUE(screen->driver->tap(viewReminder->alertViewModel->btnSend));
  settle();
  screen->advance(1);
  ASSERT_EQ(message->remind_number(), 1);
  auto confirmReminder = openReminder(message, 2);
  EXPECT_EQ(confirmReminder->alertViewModel->alertView()->title(), text("TEXT_MESSAGE_CONFIRM_REMIND_TITLE"));
  EXPECT_EQ(confirmReminder->alertViewModel->alertView()->name(), text("TEXT_MESSAGE_ALERT_TITLE", 2));
  auto dialog = shownAlert();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->content(), text("TEXT_CONTENT_MESSAGEREMIND", 1));
  // The log holds the template requests of both screens, so the last one is checked for the type
  // of the second.
  auto asked = requestsTo(path("get_clazz_message_remind"));
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().query.find("remind_type=2"), std::string::npos);
}

TEST_F(ReminderTest, AFailedTemplateDisablesSendAndAFailedSendKeepsTheCount) {
  answerMessage("get_clazz_message_remind", Json{{"error", "服务器忙"}}, 500);
  auto message = remindMessage(0);
  auto alert = openReminder(message, 2);
  // Without a template there is nothing to show or send, so the content stays empty and the button
  // is disabled.
  EXPECT_FALSE(alert->alertViewModel->btnSend->isEnabled());
  EXPECT_EQ(alert->alertViewModel->alertView()->content(), "");
  navigation->setViewControllers({home}, false);
  screen->advance(3);

  answerMessage("get_clazz_message_remind", Json{{"sms_message_template", "请确认"}});
  answerMessage("send_clazz_message_remind", Json{{"error", "服务器忙"}}, 500);
  // The count is still 0, so no dialog covers the button and the tap reaches it.
  alert = openReminder(message, 2);
  ASSERT_TRUE(alert->alertViewModel->btnSend->isEnabled());
  ASSERT_TRUE(screen->driver->tap(alert->alertViewModel->btnSend));
  settle();
  screen->advance(1);
  // A failed send uses up none of the limit and leaves the screen open.
  EXPECT_EQ(message->remind_number(), 0);
  EXPECT_EQ(top<KLTUserAlertController>(), alert);
}

TEST_F(ReminderTest, LeavingBeforeTheReplyTakesTheIndicatorDownWhenTheReplyComes) {
  struct Case {
    const char* name;
    bool send;  // the reminder sent, else the template asked for as the screen opens
  };
  const Case cases[] = {{"the template", false}, {"a reminder sent", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = remindMessage(0);
    std::shared_ptr<KLTUserAlertController> alert;
    if (c.send) {
      alert = openReminder(message, 1);
      // The reply is held only after the screen has opened with its ordinary template, so the send
      // is the one request still waiting.
      hold("send_clazz_message_remind", Json{{"remind_number", 1}}, "KLTMessageService");
      ASSERT_TRUE(screen->driver->tap(alert->alertViewModel->btnSend));
    } else {
      hold("get_clazz_message_remind", Json{{"sms_message_template", "请确认"}}, "KLTMessageService");
      // Built by hand because openReminder settles after the push, and here the template must
      // still be outstanding when the screen goes.
      alert = std::make_shared<KLTUserAlertController>();
      alert->messageObj = message;
      alert->alertType = 1;
      push(alert);
    }
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
      // This reference would keep the screen alive, so it is dropped before leaveForHome releases
      // the others.
      alert.reset();
      leaveForHome();
    }));
    settle();
    // A reminder that went out counts although its screen has gone.
    EXPECT_EQ(message->remind_number(), c.send ? 1 : 0);
    screen->advance(2);
    // Puts the ordinary template back after the first round held it, since the second round needs
    // it to open its screen.
    answerMessage("get_clazz_message_remind", Json{{"sms_message_template", "【班级】请查看老师的通知"}});
  }
}

TEST_F(ReminderTest, TheTemplateGrowsUpToThreeLinesAndScrollsFromFour) {
  auto message = remindMessage(0);
  answerMessage("get_clazz_message_remind", Json{{"sms_message_template", "第一行\n第二行\n第三行"}});
  auto alert = openReminder(message, 1);
  auto view = alert->alertViewModel->alertView();
  const double line = view->tvContent->font().lineHeight();
  EXPECT_FALSE(view->scrollsContent());
  // The tolerance of 1 allows for rounding in the text view's height.
  EXPECT_GE(view->tvContent->frame().height(), 3 * line - 1);
  const double three = view->tvContent->frame().height();
  // Six lines keep the height measured for three; the rest is reached by scrolling.
  view->setContent("一\n二\n三\n四\n五\n六");
  EXPECT_TRUE(view->scrollsContent());
  EXPECT_EQ(view->tvContent->frame().height(), three);
}

}  // namespace remindertest
