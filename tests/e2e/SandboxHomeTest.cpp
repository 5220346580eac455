// The real home in the real executable against the sandbox school service: a teacher's sign-in lands on the class
// list (not a placeholder), the class tool's drop-down opens and closes, the side menu opens with the user and
// the rows, and its rows reach the settings and the feedback chat.
#include <functional>

#include "tests/e2e/SandboxFixture.h"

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
};

TEST_F(SandboxHomeTest, TeacherLandsOnTheClassListAndReachesTheDropDownMenuSettingsAndChat) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  // The real home with the teacher's classes from the service, not the placeholder.
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));
  EXPECT_TRUE(app.showsText("四年级一班"));
  EXPECT_FALSE(app.showsText("首页"));
  EXPECT_EQ(sandbox.outcomesOf("GET", apiPath("KLTClassService", "getCurrentUserClassList")).back(), "200");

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

}  // namespace sandboxhometest
}  // namespace e2e
