// The real home in the real executable against the sandbox school service: a teacher's sign-in lands on the class
// list (not a placeholder), the class tool's drop-down opens and closes, the side menu opens with the user and
// the rows, and its rows reach the settings and the feedback chat; a parent's chat holds the conversation the
// service keeps, and a message sent there stays after the reloads, after a restart and on another phone.
#include <algorithm>
#include <functional>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxhometest {

class SandboxHomeTest : public SandboxTest {
 protected:
  // The centre of the first visible view of the class whose frame (window points) the predicate accepts.
  static std::optional<std::pair<double, double>> find(AppProcess& app, const std::string& className,
                                                       const std::function<bool(double, double, double, double)>& ok) {
    std::optional<std::pair<double, double>> found;
    std::function<void(const Json&)> walk = [&](const Json& node) {
      if (found || node.value("hidden", false)) return;
      const auto& f = node.value("frame", Json::array());
      if (node.value("class", "") == className && f.size() == 4) {
        const double x = f[0], y = f[1], w = f[2], h = f[3];
        if (ok(x, y, w, h)) found = std::make_pair(x + w / 2, y + h / 2);
      }
      for (const auto& child : node.value("children", Json::array())) walk(child);
    };
    walk(app.tree());
    return found;
  }
  // The class tool (20 × 20 at the right of the bar) and the menu button (60 × 44 at its left).
  static bool tapTool(AppProcess& app) {
    auto at = find(app, "Button", [](double x, double y, double w, double h) { return w == 20 && h == 20 && x > 300 && y < 64; });
    if (!at) return false;
    app.tapAt(at->first, at->second);
    return true;
  }
  static bool tapMenu(AppProcess& app) {
    auto at = find(app, "Button", [](double x, double y, double w, double h) { return w == 60 && h == 44 && x < 20 && y < 64; });
    if (!at) return false;
    app.tapAt(at->first, at->second);
    return true;
  }
  // The back item at the left of the bar.
  static void back(AppProcess& app) {
    app.tapAt(20, 42);
    app.advance(1);
  }
  // From the home, the side menu's feedback chat once its fetch has ended.
  static void openChat(AppProcess& app) {
    ASSERT_TRUE(tapMenu(app));
    app.advance(1);
    ASSERT_TRUE(app.tapText("反馈与建议"));
    ASSERT_TRUE(app.advanceUntilText("发送"));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  }
  // How many times the chat shows the text.
  static std::size_t shown(AppProcess& app, const std::string& text) {
    const auto texts = app.texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
  }
  // The demo parent signed in on a new phone, in her chat with what the service kept of it pulled in.
  AppProcess& parentsChatOnANewPhone() {
    AppProcess& app = newApp();
    signInToHome(app, kDemoParent);
    if (HasFatalFailure()) return app;
    EXPECT_TRUE(app.advanceUntilText("王子涵的班级"));
    EXPECT_TRUE(app.advanceUntilNoRequests());
    openChat(app);
    if (!HasFatalFailure()) pullEarlier(app);
    return app;
  }
  // Pulls the chat down for the earlier messages, which a phone has only once asked for, and waits for them.
  void pullEarlier(AppProcess& app) {
    // The pull's request names the end of the span only: its log line's fields begin with it.
    const auto asked = [&] {
      const auto lines = sandbox.logLines();
      return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("GET " + apiPath("KLTFeedbacksService", "get_feedbacks") + " -> 200 ", 0) == 0 &&
               line.find("{\"end_message_time\"") != std::string::npos;
      });
    };
    const auto before = asked();
    app.pan({{187, 150}, {187, 450}}, 1);
    ASSERT_TRUE(app.advanceUntil([&] { return asked() > before; }));
    ASSERT_TRUE(app.advanceUntilSettled());
  }
};

TEST_F(SandboxHomeTest, TeacherLandsOnTheClassListAndReachesTheDropDownMenuSettingsAndChat) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  // The real home with the teacher's classes from the service, not the placeholder.
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));
  EXPECT_TRUE(app.showsText("四年级一班"));
  EXPECT_FALSE(app.showsText("首页"));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTClassService", "getCurrentUserClassList")), "200");

  // The class tool's drop-down, then the tool closes it again.
  ASSERT_TRUE(tapTool(app));
  app.advance(0.5);
  EXPECT_TRUE(app.showsText("创建班级"));
  EXPECT_TRUE(app.showsText("加入班级"));
  ASSERT_TRUE(tapTool(app));
  app.advance(0.5);
  EXPECT_FALSE(app.showsText("创建班级"));

  // The side menu: who is signed in and the rows.
  ASSERT_TRUE(tapMenu(app));
  app.advance(1);
  ASSERT_TRUE(app.showsText("林晓雯"));
  EXPECT_TRUE(app.showsText("当前身份：老师"));
  EXPECT_TRUE(app.showsText("反馈与建议"));
  // Settings.
  ASSERT_TRUE(app.tapText("设置"));
  ASSERT_TRUE(app.advanceUntilText("新消息通知"));
  app.advance(1);  // the menu's cover fades out
  back(app);
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));

  // The feedback chat, which asks the service for the conversation.
  ASSERT_TRUE(tapMenu(app));
  app.advance(1);
  ASSERT_TRUE(app.tapText("反馈与建议"));
  ASSERT_TRUE(app.advanceUntilText("发送"));
  EXPECT_TRUE(waitUntil([&] { return !sandbox.outcomesOf("GET", apiPath("KLTFeedbacksService", "get_feedbacks")).empty(); }));
}

TEST_F(SandboxHomeTest, AParentsChatKeepsTheConversationAndAMessageSentThere) {
  // The conversation the service keeps for 王丽华: her question and the operator's two answers. A phone signed in
  // just now has only what came since; pulling the chat down brings the earlier messages.
  const char* const conversation[] = {"请问怎么切换孩子的班级？", "在首页点孩子的名字就可以切换。",
                                      "孩子的班级已经切换好了，有问题随时找我们。"};
  AppProcess& app = parentsChatOnANewPhone();
  ASSERT_FALSE(HasFatalFailure());
  for (const char* text : conversation) EXPECT_EQ(shown(app, text), 1u) << text;

  const std::string sent = "作业本上的题目看不清楚";
  const auto input = nodesWhere(app.tree(), [](const Json& node) {
    return node.value("class", "").find("TextView") != std::string::npos;
  });
  ASSERT_FALSE(input.empty());
  const auto at = *centreOf(input.back());
  app.tapAt(at.first, at.second);
  app.advance(0.5);
  app.type(sent);
  const std::string send = apiPath("KLTFeedbacksService", "send_feedbacks");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", send).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("POST", send), std::vector<std::string>{"200"});
  ASSERT_TRUE(app.advanceUntilText(sent));
  app.advance(3);  // the keyboard and any toast go

  // Once in the chat it stays, with the conversation: after the reloads and after a restart (from what the phone
  // stored), and on another phone of hers, which pulls it from the service.
  const auto whole = [&](AppProcess& phone, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(shown(phone, sent), 1u);
    // The chat opens at its end; the beginning is a scroll away.
    const auto atEnd = phone.texts();
    phone.wheel(187, 300, -2000);  // not handled when the whole chat fits
    ASSERT_TRUE(phone.advanceUntilSettled());
    const auto atStart = phone.texts();
    for (const char* text : conversation)
      EXPECT_EQ(std::max(std::count(atEnd.begin(), atEnd.end(), text), std::count(atStart.begin(), atStart.end(), text)), 1)
          << text;
  };
  back(app);
  advancePastReloads(app);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  openChat(app);
  ASSERT_FALSE(HasFatalFailure());
  whole(app, "after the reloads");
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  openChat(app);
  ASSERT_FALSE(HasFatalFailure());
  whole(app, "after a restart");
  app.stop();
  AppProcess& other = parentsChatOnANewPhone();
  ASSERT_FALSE(HasFatalFailure());
  whole(other, "on another phone");
}

}  // namespace sandboxhometest
}  // namespace e2e
