// The class message screen in the real executable against the sandbox school service: a teacher opens a class from
// the home list, pulls the earlier messages from the service, sees a colleague's new message arrive through the
// message service, writes a message of their own with the write button and the writer, and opens the class info;
// a parent confirms a class message for their child.
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxtimelinetest {

class SandboxTimelineTest : public SandboxTest {
 protected:
  // Signs the demo teacher in and opens the class 三年级二班 from the home list.
  void openClass(AppProcess& app) {
    signInToHome(app, kDemoTeacher);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(app.advanceUntilText("三年级二班"));
    ASSERT_TRUE(app.tapText("三年级二班"));
    // The welcome tip names the class number.
    ASSERT_TRUE(app.advanceUntilText(kClassNumber, false));
    app.advance(1);
  }
  // Flicks the list toward newer messages until the text shows (at most ten flicks).
  static bool scrollUntilText(AppProcess& app, const std::string& text) {
    for (int flick = 0; flick < 10; ++flick) {
      if (app.advanceUntil([&] { return app.showsText(text); }, 0.1, 2s)) return true;
      app.pan({{187, 550}, {187, 200}}, 0.1);
    }
    return app.showsText(text);
  }
};

TEST_F(SandboxTimelineTest, TeacherPullsEarlierMessagesAndSeesAColleaguesNewMessageArrive) {
  AppProcess& app = newApp();
  openClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // Pulled down past the top, the list asks the service for the messages before the oldest one it holds.
  const std::string earlier = apiPath("KLTMessageService", "get_clazz_messages");
  app.pan({{187, 150}, {187, 450}}, 1);
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", earlier).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("GET", earlier).back(), "200");
  // The page is stored and the list rebuilt; the newest seeded message of the class is at its bottom.
  ASSERT_TRUE(app.advanceUntil([&] {
    return queryStore(app.storePath(), "SELECT oid FROM KLTMessageEntity WHERE content = '近期天气变化大，请注意给孩子增减衣物。'")
               .size() == 1;
  }));
  EXPECT_TRUE(scrollUntilText(app, "近期天气变化大，请注意给孩子增减衣物。"));

  const std::string text = "周五下午大扫除，请带一块抹布";
  ASSERT_FALSE(sandbox.postAs("13800000002", kClassNumber, text).empty());
  EXPECT_TRUE(scrollUntilText(app, text));
}

TEST_F(SandboxTimelineTest, TeacherWritesAMessageWithTheWriteButtonAndSeesItSent) {
  AppProcess& app = newApp();
  openClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // The first-use hint points at the write button (44 × 44, 14 from the bottom right corner); a tap on it puts
  // it away for good. The button then opens the send-type panel.
  ASSERT_TRUE(app.showsText("点这里给家长发消息"));
  ASSERT_TRUE(app.tapText("点这里给家长发消息"));
  app.advance(1);
  EXPECT_FALSE(app.showsText("点这里给家长发消息"));
  app.tapAt(375 - 14 - 22, 667 - 14 - 22);
  ASSERT_TRUE(app.advanceUntilText("发消息"));
  ASSERT_TRUE(app.tapText("发消息"));
  ASSERT_TRUE(app.advanceUntilText("发送"));
  app.advance(1);
  const std::string text = "下周一升旗仪式，请穿校服";
  app.type(text);
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("发送"));
  // The sender pool posts it; the writer closes and the card is on the class message screen.
  const std::string send = apiPath("KLTMessageService", "send_clazz_messages");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", send).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("POST", send).back(), "200");
  EXPECT_TRUE(app.advanceUntilText(text));
  EXPECT_TRUE(app.showsText(kClassNumber, false));
}

TEST_F(SandboxTimelineTest, TheClassInfoButtonShowsTheClassFromTheService) {
  AppProcess& app = newApp();
  openClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // The bar's class info button (tag 26480) opens the class info screen, which asks the service for the class.
  ASSERT_TRUE(app.request({{"cmd", "tap"}, {"tag", 26480}}).value("ok", false));
  ASSERT_TRUE(app.advanceUntilText("青石路实验小学"));
  EXPECT_TRUE(app.showsText(kClassNumber, false));
  EXPECT_TRUE(app.showsText("林晓雯", false));  // the creator
  EXPECT_EQ(sandbox.outcomesOf("GET", apiPath("KLTClassService", "getClassInfo")).back(), "200");
}

TEST_F(SandboxTimelineTest, AParentConfirmsAClassMessageForTheirChild) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("四年级一班"));
  ASSERT_TRUE(app.tapText("四年级一班"));
  ASSERT_TRUE(app.advanceUntilText("下拉可以查看更早的班级消息"));
  app.advance(1);
  app.pan({{187, 150}, {187, 450}}, 1);
  // A request to confirm that 王安琪's parent has not answered: its blue button.
  ASSERT_TRUE(scrollUntilText(app, "确认收到"));
  ASSERT_TRUE(app.tapText("确认收到"));
  ASSERT_TRUE(app.advanceUntilText("替王安琪确认"));
  app.advance(1);
  const std::string confirm = apiPath("KLTMessageService", "confirm_clazz_messages");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("PUT", confirm).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("PUT", confirm).back(), "200");
  // The confirm pager opens on its detail page.
  EXPECT_TRUE(app.advanceUntilText("确认情况"));
}

}  // namespace sandboxtimelinetest
}  // namespace e2e
