// The sandbox school service switched to a fault on the code request or on the code sign-in, one mode after the
// other, while the real executable asks: a 200 reply that is not JSON, null or of the wrong types, a 500, a reset
// connection. The app neither ends nor stops answering, shows an error text and stays on its screen without a
// session. A reply that never comes keeps the app answering on its screen; when the connection ends (the service
// goes away) the error text shows.
#include <algorithm>

#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxfaulttest {

const char* const kModes[] = {"non-JSON", "null", "500", "reset", "wrong-types"};

class SandboxFaultTest : public SandboxTest {
 protected:
  // Waits (moving the app's clock in small steps, so a toast is not skipped) for a text that was not on the screen
  // in `before`, is none of `ignored` and is not the code screen's retry button (its countdown changes its title);
  // the text, or "" at the limit.
  std::string waitForNewText(AppProcess& app, const std::vector<std::string>& before,
                             const std::vector<std::string>& ignored = {}) {
    std::string found;
    app.advanceUntil([&] {
      for (const auto& t : app.texts()) {
        if (std::find(before.begin(), before.end(), t) != before.end()) continue;
        if (std::find(ignored.begin(), ignored.end(), t) != ignored.end()) continue;
        if (t.rfind("重发验证码", 0) == 0) continue;
        found = t;
        return true;
      }
      return false;
    });
    return found;
  }
  // The process runs, its automation answers, and nobody is signed in.
  void expectAliveAndSignedOut(AppProcess& app) {
    EXPECT_TRUE(app.running()) << "the app ended";
    const Json state = app.request({{"cmd", "state"}}, 5s);
    EXPECT_EQ(state.value("ok", false), true) << "the automation does not answer: " << state.dump();
    EXPECT_EQ(state.value("signedIn", true), false);
    EXPECT_TRUE(storedSessions(app).empty());
  }
  // Dismisses an alert if one shows and lets a toast go.
  void dismiss(AppProcess& app) {
    if (app.showsText("确定")) app.tapText("确定");
    app.advance(3);
  }
  // Waits until the service logged `count` requests to the path (a hang is logged when it starts).
  bool waitForRequests(const std::string& method, const std::string& path, std::size_t count) {
    return waitUntil([&] { return sandbox.outcomesOf(method, path).size() >= count; });
  }
};

TEST_F(SandboxFaultTest, FaultsOfTheCodeRequestShowAnErrorAndKeepThePhoneScreen) {
  const std::string path = apiPath("KLTUserService", "getVerifyCode");
  AppProcess& app = newApp();
  startAtSignIn(app);
  ASSERT_TRUE(app.tapText("登录"));
  ASSERT_TRUE(app.advanceUntilText("发送验证码"));
  app.advance(1);  // the push ends; the number field has the keyboard
  for (const char ch : std::string(kDemoParent)) app.type(std::string(1, ch));
  ASSERT_TRUE(app.waitForText(kDemoParent, false));
  const auto before = app.texts();
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    sandbox.fault(path, mode);
    const auto sent = sandbox.outcomesOf("POST", path).size();
    ASSERT_TRUE(app.tapText("发送验证码"));
    ASSERT_TRUE(waitForRequests("POST", path, sent + 1));
    EXPECT_NE(waitForNewText(app, before), "") << "no error text";
    EXPECT_FALSE(atCodeScreen(app)) << "the code screen opened";
    expectAliveAndSignedOut(app);
    if (atCodeScreen(app)) app.command({{"cmd", "swipeBack"}});
    dismiss(app);
    ASSERT_TRUE(app.advanceUntilText("发送验证码"));
  }

  // A reply that never comes: the app goes on answering on the phone screen until the connection ends.
  sandbox.fault(path, "hang");
  const auto sent = sandbox.outcomesOf("POST", path).size();
  ASSERT_TRUE(app.tapText("发送验证码"));
  ASSERT_TRUE(waitForRequests("POST", path, sent + 1));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", path), "hang");
  app.advance(5);
  expectAliveAndSignedOut(app);
  EXPECT_TRUE(app.showsText("发送验证码"));
  EXPECT_FALSE(atCodeScreen(app));
  sandbox.stop();
  EXPECT_NE(waitForNewText(app, before), "") << "no error text once the connection ended";
  EXPECT_FALSE(atCodeScreen(app));
  expectAliveAndSignedOut(app);
}

TEST_F(SandboxFaultTest, FaultsOfTheCodeSignInShowAnErrorAndKeepTheCodeScreen) {
  const std::string path = apiPath("KLTUserService", "verifyAccount");
  AppProcess& app = newApp();
  startAtSignIn(app);
  requestCode(app, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  app.advance(3);  // the toast of the sent code goes
  const auto before = app.texts();
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    sandbox.fault(path, mode);
    const auto sent = sandbox.outcomesOf("POST", path).size();
    typeCode(app);
    ASSERT_TRUE(waitForRequests("POST", path, sent + 1));
    EXPECT_NE(waitForNewText(app, before, {"1", "2", "3", "4"}), "") << "no error text";
    EXPECT_FALSE(atHome(app));
    EXPECT_FALSE(app.showsText("我是家长"));
    expectAliveAndSignedOut(app);
    dismiss(app);
    // Back on the code screen with empty fields for the next try.
    ASSERT_TRUE(app.waitFor([&] { return atCodeScreen(app) && !atHome(app); }));
  }

  sandbox.fault(path, "hang");
  const auto sent = sandbox.outcomesOf("POST", path).size();
  typeCode(app);
  ASSERT_TRUE(waitForRequests("POST", path, sent + 1));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", path), "hang");
  app.advance(5);
  expectAliveAndSignedOut(app);
  EXPECT_TRUE(atCodeScreen(app));
  sandbox.stop();
  EXPECT_NE(waitForNewText(app, before, {"1", "2", "3", "4"}), "") << "no error text once the connection ended";
  EXPECT_FALSE(atHome(app));
  EXPECT_TRUE(atCodeScreen(app));
  expectAliveAndSignedOut(app);
}

}  // namespace sandboxfaulttest
}  // namespace e2e
