// Signing out in the real executable against the sandbox school service, from the settings (设置 → 退出登录 → 确定)
// and from the alert of a sign-in on another device (确定): the app shows the sign-in start screen and asks the
// service nothing more, over a minute of its clock, for nothing it could ask needs no session.
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxsignouttest {

class SandboxSignOutTest : public SandboxTest {
 protected:
  // The requests the sandbox logged so far ("GET /api/get_activities -> 401 (1 ms)"), message-service handshakes
  // ("WS /app/<session> -> …") among them.
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& line : sandbox.logLines())
      for (const char* method : {"GET /", "POST /", "PUT /", "DELETE /", "WS /"})
        if (line.rfind(method, 0) == 0) lines.push_back(line);
    return lines;
  }
  // After the tap that signed out (`before` requests logged until then): the start screen, and no request over the
  // next 60 s of the app's clock.
  void expectSignedOutAndQuiet(AppProcess& app, std::size_t before) {
    ASSERT_TRUE(app.advanceUntil([&] { return atStartScreen(app); }));
    for (int second = 0; second < 60; ++second) app.advance(1);
    ASSERT_TRUE(app.advanceUntilNoRequests());
    EXPECT_FALSE(app.state().value("signedIn", true));
    const auto lines = requestLines();
    ASSERT_GE(lines.size(), before);
    EXPECT_EQ(lines.size(), before) << "asked after the sign-out, first: " << lines[std::min(before, lines.size() - 1)];
    EXPECT_TRUE(atStartScreen(app));
  }
};

TEST_F(SandboxSignOutTest, SignedOutFromTheSettingsTheAppAsksNothing) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  // The menu button is the left part of the side bar's item; the settings, then 退出登录 and its alert's 确定.
  app.tapAt(30, 42);
  ASSERT_TRUE(app.advanceUntilText("设置"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("设置"));
  ASSERT_TRUE(app.advanceUntilText("退出登录"));
  app.advance(1);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.tapText("退出登录"));
  ASSERT_TRUE(app.advanceUntilText("确定"));
  app.advance(0.5);
  const auto before = requestLines().size();
  ASSERT_TRUE(app.tapText("确定"));
  expectSignedOutAndQuiet(app, before);
}

TEST_F(SandboxSignOutTest, SignedOutByASignInOnAnotherDeviceTheAppAsksNothing) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  // The first phone's receipts for what waited land before the other phone signs in: the other then asks for
  // nothing that waited, rather than for a list the receipts in flight may empty under it.
  const std::string teacherId = sandbox.userIdOf(kDemoTeacher);
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.waitingMessageIds(teacherId).empty(); }));
  // The same teacher signs in on another phone: the first hears of it and says so.
  AppProcess& other = newApp();
  signInToHome(other, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("在其他设备上登陆", false); }));
  other.stop();
  ASSERT_TRUE(app.advanceUntilNoRequests());
  const auto before = requestLines().size();
  ASSERT_TRUE(app.tapText("确定"));
  expectSignedOutAndQuiet(app, before);
}

}  // namespace sandboxsignouttest
}  // namespace e2e
