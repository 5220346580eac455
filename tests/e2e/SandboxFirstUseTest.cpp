// A seeded member's first sign-in on a new device, in the real executable against the sandbox school service: the
// message service hands the device the events that waited for the member (each class's latest messages), so the
// home's class rows preview the newest message and the class screen opens on the newest messages, without a pull
// for earlier ones. Then the steady state: after the reloads, after a restart and on a second new device of the
// same member (which finds nothing waiting any more and starts from the class's history on a pull).
#include <string>

#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxfirstusetest {

struct Newest {
  std::string oid;
  std::string content;
};

class SandboxFirstUseTest : public SandboxTest {
 protected:
  // The newest message of a class in the sandbox's state.
  Newest newestOf(const std::string& classNumber) {
    const auto rows = queryStore(sandbox.statePath(),
                                 "SELECT id, json_extract(body, '$.content') AS content FROM docs WHERE kind = 'messages' "
                                 "AND json_extract(body, '$.clazz_id') = '" + sandbox.classIdOf(classNumber) +
                                     "' ORDER BY json_extract(body, '$.created_at') DESC LIMIT 1");
    if (rows.size() != 1) return {};
    return {rows[0].at("id").value_or(""), rows[0].at("content").value_or("")};
  }
  // Requests for a page of a class's earlier messages (a pull on the class screen) the sandbox has answered.
  std::size_t earlierPages() {
    std::size_t n = 0;
    for (const auto& line : sandbox.logLines())
      n += line.rfind("GET /api/get_clazz_messages -> ", 0) == 0 && line.find("\"end_message_time\"") != std::string::npos;
    return n;
  }
  // A first device of the seeded member, signed in with its notices dealt with: each class row previews the newest
  // message of its class, with nothing pulled down.
  void signInSeeingNewest(AppProcess& app, const std::string& phone, const Newest& classA, const Newest& classB) {
    sandbox.dealNotices(phone);
    signInToHome(app, phone);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(app.advanceUntilText(classA.content, false));
    EXPECT_TRUE(app.showsText(classB.content, false));
    EXPECT_FALSE(app.showsText("还没有消息"));
  }
  // Opens the class row of the home, which shows the class's newest message, and waits for that message's card.
  void openClassShowing(AppProcess& app, const std::string& row, const std::string& newest) {
    openClassRow(app, row);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app.advanceUntilText(newest)) << app.tree().dump();
  }
  void leaveClass(AppProcess& app) {
    app.tapAt(20, 42);
    ASSERT_TRUE(app.advanceUntil([&] { return atHome(app); }));
  }
};

TEST_F(SandboxFirstUseTest, ASeededTeachersFirstDeviceShowsEachClassesNewestMessages) {
  const Newest classA = newestOf(kClassNumber), classB = newestOf("400101");
  ASSERT_FALSE(classA.content.empty());
  ASSERT_FALSE(classB.content.empty());
  AppProcess& app = newApp();
  signInSeeingNewest(app, kDemoTeacher, classA, classB);
  ASSERT_FALSE(HasFatalFailure());
  // The class screen opens on its newest messages, from the store, without asking for earlier ones.
  openClassShowing(app, "三年级二班", classA.content);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(earlierPages(), 0u);
  leaveClass(app);
  ASSERT_FALSE(HasFatalFailure());

  // After the reloads of the home and its polls the rows still preview the newest messages.
  advancePastReloads(app);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.showsText(classA.content, false));
  EXPECT_TRUE(app.showsText(classB.content, false));
  // And after a restart on the same data.
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.advanceUntilText(classB.content, false));
  openClassShowing(app, "四年级一班", classB.content);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(earlierPages(), 0u);
}

TEST_F(SandboxFirstUseTest, ASeededParentsFirstDeviceShowsTheClassesOfBothChildren) {
  const Newest classA = newestOf(kClassNumber), classB = newestOf("400101");
  AppProcess& app = newApp();
  signInSeeingNewest(app, kDemoParent, classA, classB);
  ASSERT_FALSE(HasFatalFailure());
  openClassShowing(app, "四年级一班", classB.content);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(earlierPages(), 0u);
  leaveClass(app);
  ASSERT_FALSE(HasFatalFailure());

  // The rows stay after a restart on the same data.
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.advanceUntilText(classA.content, false));
  EXPECT_TRUE(app.showsText(classB.content, false));

  // A second new device of the same parent finds nothing waiting any more: its rows start empty, and a pull on the
  // class screen brings the class's latest page from the history.
  AppProcess& second = newApp();
  signInToHome(second, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(second.advanceUntilText("还没有消息"));
  ASSERT_TRUE(second.tapText("三年级二班"));
  ASSERT_TRUE(second.advanceUntilText("下拉可以查看更早的班级消息"));
  second.advance(1);
  second.pan({{187, 150}, {187, 450}}, 1);
  ASSERT_TRUE(second.advanceUntil([&] { return earlierPages() == 1; }));
  // The page is stored and the list rebuilt; its newest message is at the list's end.
  bool shown = false;
  for (int step = 0; step < 30 && !shown; ++step) {
    ASSERT_TRUE(second.advanceUntilSettled());
    shown = second.showsText(classA.content);
    if (!shown) second.wheel(187, 350, 300);
  }
  EXPECT_TRUE(shown);
}

}  // namespace sandboxfirstusetest
}  // namespace e2e
