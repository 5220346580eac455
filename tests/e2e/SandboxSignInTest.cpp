// Signing in to the sandbox school service with the real executable: a seeded parent by the code, who stays signed
// in through the reloads and the next start until the service revokes the session (the next start is then signed
// out); a new number that signs up, chooses its role and comes back to that role's home. Checked on the screen, in
// the app's store file and in what the service saw.
#include <algorithm>

#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxsignintest {

class SandboxSignInTest : public SandboxTest {};

TEST_F(SandboxSignInTest, SeededParentSignsInByCodeAndARevokedSessionEndsAtTheNextStart) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  const std::string parentId = sandbox.userIdOf(kDemoParent);
  ASSERT_FALSE(parentId.empty());
  const Json state = app.state();
  EXPECT_EQ(state.value("signedIn", false), true);
  EXPECT_EQ(state.value("userType", Json()), 25);
  ASSERT_TRUE(state.value("sessionId", Json()).is_string());
  const std::string session = state["sessionId"].get<std::string>();
  ASSERT_TRUE(app.waitFor([&] { return storedSessions(app).size() == 1; }));
  EXPECT_EQ(storedSessions(app)[0].at("oid"), parentId);
  EXPECT_EQ(storedSessions(app)[0].at("session_id"), session);
  EXPECT_EQ(sandbox.outcomesOf("POST", apiPath("KLTUserService", "verifyAccount")), std::vector<std::string>{"200"});
  // The message service took the session.
  ASSERT_TRUE(waitUntil([&] { return sandbox.countLines("WS /app/<session> -> open for " + parentId) == 1; }));

  // Signed in it stays: the polls after the reloads are answered, and the next start signs in again by itself with
  // the stored session, which the service renews.
  const std::string notices = apiPath("KLTSystemNoticeService", "get_system_notices");
  const std::size_t polled = sandbox.outcomesOf("GET", notices).size();
  advancePastReloads(app);
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.outcomesOf("GET", notices).size() > polled; }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", notices), "200");
  EXPECT_TRUE(atHome(app));
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.advanceUntilText("王子涵的班级")) << "the parent's home";
  EXPECT_EQ(sandbox.outcomesOf("PUT", apiPath("KLTUserService", "autoLogin")), std::vector<std::string>{"200"});
  EXPECT_EQ(app.state().value("userType", Json()), 25);
  ASSERT_TRUE(waitUntil([&] { return sandbox.countLines("WS /app/<session> -> open for " + parentId) == 2; }));

  // The service revokes the session: it closes the message service's connection at once. The running app's next
  // request (the notices, polled every ten minutes while the app is active) is refused; a poll's failure is not
  // shown, so the app stays as it is. The next start's automatic sign-in is refused and leads to the sign-in start
  // screen.
  // The sandbox's log is read as the child writes it, so a poll answered before the revocation may still be on
  // its way into the log: wait for the refusal itself rather than for one more line.
  const std::size_t closedBefore = sandbox.countLines("WS close " + parentId);  // the first run's, at its end
  sandbox.revokeSession(kDemoParent);
  ASSERT_TRUE(waitUntil([&] { return sandbox.countLines("WS close " + parentId) > closedBefore; }));
  auto refused = [&] {
    const auto outcomes = sandbox.outcomesOf("GET", notices);
    return std::count(outcomes.begin(), outcomes.end(), "401");
  };
  ASSERT_TRUE(app.advanceUntil([&] { return refused() >= 1; }, 60));
  EXPECT_EQ(refused(), 1);
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", notices), "401");

  app.stop();
  ASSERT_TRUE(startApp(app));
  const std::string autoLogin = apiPath("KLTUserService", "autoLogin");
  ASSERT_TRUE(waitUntil([&] { return sandbox.outcomesOf("PUT", autoLogin).size() == 2; }));
  EXPECT_EQ(sandbox.outcomesOf("PUT", autoLogin), (std::vector<std::string>{"200", "401"}));
  app.advance(2.5);  // the splash, without the guide this time
  ASSERT_TRUE(app.advanceUntil([&] { return atStartScreen(app); }));
  EXPECT_FALSE(atHome(app));
  const Json after = app.state();
  EXPECT_EQ(after.value("signedIn", true), false);
  EXPECT_EQ(after.value("sessionId", Json("?")), Json());
}

TEST_F(SandboxSignInTest, NewNumberSignsUpChoosesTheParentRoleAndReachesHome) {
  const std::string phone = "13700000123";
  AppProcess& app = newApp();
  startAtSignIn(app);
  requestCode(app, phone);
  typeCode(app);
  ASSERT_TRUE(app.advanceUntilText("我是家长"));
  app.advance(1);  // the push ends
  EXPECT_TRUE(app.showsText("我是老师"));
  EXPECT_FALSE(atHome(app));
  // The new account was made and activated before the choice.
  const std::string userId = sandbox.userIdOf(phone);
  ASSERT_FALSE(userId.empty());
  EXPECT_EQ(sandbox.outcomesOf("PUT", apiPath("KLTUserService", "activationAccount")), std::vector<std::string>{"200"});

  ASSERT_TRUE(app.tapText("我是家长"));
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(app); }));
  EXPECT_EQ(sandbox.outcomesOf("PUT", apiPath("KLTUserService", "chooseRole")), std::vector<std::string>{"200"});
  // The home can show a moment before the app's state reports the new role.
  EXPECT_TRUE(app.waitFor([&] { return app.state().value("userType", Json()) == 25; }));
  EXPECT_TRUE(app.waitFor([&] {
    const auto rows = storedSessions(app);
    return rows.size() == 1 && rows[0].at("oid") == userId && rows[0].at("user_type") == "25";
  }));
  const auto users = queryStore(sandbox.statePath(), "SELECT json_extract(body, '$.user_type') AS type FROM docs WHERE "
                                                     "kind = 'users' AND id = '" + userId + "'");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].at("type"), "25");

  // The next start signs the new account in by itself, to the parent's home it chose.
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(app.state().value("userType", Json()), 25);
  EXPECT_TRUE(app.advanceUntilText("欢迎来到班级", false)) << "the welcome of a parent without children";
  EXPECT_FALSE(app.showsText("我是家长"));
}

}  // namespace sandboxsignintest
}  // namespace e2e
