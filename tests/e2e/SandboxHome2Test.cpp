// More of the real home in the real executable against the sandbox school service: the side menu's activities
// page with the page the service lists for the parent's role, switching role from the menu header to the home of
// the other role (which the service keeps: the next reloads and the next start stay in it), and a parent's child
// rows opening the messages of that child's class.
#include <set>

#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxhome2test {

class SandboxHome2Test : public SandboxTest {
 protected:
  // The menu button is the left part of the side bar's item (60 × 44 at the left of the bar); the menu's header
  // shows the current role once it is open.
  static void openMenu(AppProcess& app) {
    app.tapAt(30, 42);
    ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("当前身份：", false); }));
    app.advance(1);
  }
  // Waits until the sandbox has seen more than `before` requests of that method to that path; whether the last
  // one was answered 200.
  bool answered(AppProcess& app, const std::string& method, const std::string& path, std::size_t before = 0) {
    if (!app.advanceUntil([&] { return sandbox.outcomesOf(method, path).size() > before; })) return false;
    return sandbox.lastOutcomeOf(method, path) == "200";
  }
};

TEST_F(SandboxHome2Test, AParentOpensTheActivitiesOfTheirRoleFromTheSideMenu) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("王子涵的班级"));
  // The role's activities were asked for at sign-in.
  EXPECT_TRUE(answered(app, "GET", apiPath("KLTActivityService", "get_activities")));

  openMenu(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.showsText("当前身份：家长"));
  ASSERT_TRUE(app.tapText("活动"));
  // The first activity the service lists for parents is their open day; its page comes from the service.
  EXPECT_TRUE(answered(app, "GET", "/web/activity/101"));
  EXPECT_TRUE(app.advanceUntilText("这是沙盒服务的页面。", false));
  EXPECT_FALSE(app.showsText("暂时没有活动"));
}

TEST_F(SandboxHome2Test, ATeacherSwitchesToTheParentRoleFromTheMenuHeader) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));

  openMenu(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.showsText("当前身份：老师"));
  ASSERT_TRUE(app.tapText("切换身份"));
  ASSERT_TRUE(app.advanceUntilText("我是老师（当前）"));
  app.advance(1);
  const std::string children = apiPath("KLTStudentService", "getStudentNum");
  const std::size_t askedBefore = sandbox.outcomesOf("GET", children).size();
  ASSERT_TRUE(app.tapText("我是家长"));
  // The service takes the new role; the home becomes the parent home, which asks for the children (the teacher
  // has none here, so the parent's welcome page shows).
  EXPECT_TRUE(answered(app, "PUT", apiPath("KLTUserService", "chooseRole")));
  EXPECT_TRUE(answered(app, "GET", children, askedBefore));
  ASSERT_TRUE(app.advanceUntilText("林晓雯，欢迎来到班级"));
  EXPECT_FALSE(app.showsText("三年级二班"));
  EXPECT_FALSE(app.showsText("我是家长"));
  openMenu(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.showsText("当前身份：家长"));

  // The service keeps the role: the home stays the parent's after the reloads and after the next start, whose
  // automatic sign-in goes to the role the service answers.
  app.tapAt(330, 300);  // beside the menu: it closes
  app.advance(1);
  advancePastReloads(app);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.showsText("林晓雯，欢迎来到班级")) << "after the reloads";
  EXPECT_FALSE(app.showsText("三年级二班"));
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.advanceUntilText("林晓雯，欢迎来到班级")) << "after a restart";
  EXPECT_FALSE(app.showsText("三年级二班"));
  EXPECT_EQ(app.state().value("userType", Json()), 25);
  openMenu(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.showsText("当前身份：家长"));
}

TEST_F(SandboxHome2Test, AParentsChildRowsOpenTheMessagesOfEachChildsClass) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  // 王子涵 is in 三年级二班, 王安琪 in 四年级一班: each child row opens the messages of its child's classes.
  struct Child {
    const char* row;
    const char* classNumber;
  };
  const Child rows[] = {{"王子涵的班级", "300201"}, {"王安琪的班级", "400101"}};
  const std::string earlier = apiPath("KLTMessageService", "get_clazz_messages");
  auto storedOf = [&](const std::string& classId) {
    return queryStore(app.storePath(), "SELECT oid FROM KLTMessageEntity WHERE clazz_id = '" + classId + "'").size();
  };
  for (const auto& child : rows) {
    SCOPED_TRACE(child.row);
    const std::string classId = sandbox.classIdOf(child.classNumber);
    ASSERT_FALSE(classId.empty());
    ASSERT_TRUE(app.advanceUntilText(child.row));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    ASSERT_TRUE(app.tapText(child.row));
    ASSERT_TRUE(app.advanceUntilText("下拉可以查看更早的班级消息"));
    app.advance(1);
    // Pulled down at the top of its list (the class's latest messages came with the first sign-in), the screen
    // asks for the child's class's earlier messages, stores them and shows them.
    ASSERT_GT(storedOf(classId), 0u);
    ASSERT_TRUE(app.wheel(187, 350, -20000));
    ASSERT_TRUE(app.advanceUntilSettled());
    const std::size_t asked = sandbox.outcomesOf("GET", earlier).size();
    const std::size_t held = storedOf(classId);  // before the pull: the reply can be stored before it is seen
    app.pan({{187, 150}, {187, 450}}, 1);
    EXPECT_TRUE(answered(app, "GET", earlier, asked));
    ASSERT_TRUE(app.advanceUntil([&] { return storedOf(classId) > held; }));
    // Each child's screen asked for its child's class only.
    std::string asking;
    for (const auto& line : sandbox.logLines())
      if (line.rfind("GET " + earlier + " -> ", 0) == 0 && line.find("\"end_message_time\"") != std::string::npos) asking = line;
    EXPECT_NE(asking.find("\"clazz_ids\":\"" + classId + "\""), std::string::npos) << asking;
    // The texts of the class's messages in the service; one of them is on screen.
    std::set<std::string> texts;
    for (const auto& row : queryStore(sandbox.statePath(),
                                      "SELECT json_extract(body, '$.content') AS content FROM docs WHERE kind = "
                                      "'messages' AND json_extract(body, '$.clazz_id') = '" + classId + "'")) {
      if (row.at("content")) texts.insert(*row.at("content"));
    }
    const auto oneShown = [&] {
      for (const auto& shown : app.texts())
        if (texts.count(shown)) return true;
      return false;
    };
    bool found = false;
    for (int step = 0; step < 40 && !found; ++step) {
      ASSERT_TRUE(app.advanceUntilSettled());
      found = oneShown();
      if (!found) app.wheel(187, 350, 300);
    }
    EXPECT_TRUE(found);
    app.tapAt(20, 42);  // back
    app.advance(1);
  }
}

}  // namespace sandboxhome2test
}  // namespace e2e
