// Signing in with the real executable: a code sign-in of a known teacher and of a new number, a wrong code, the
// automatic sign-in of the next start from the stored session, and the sign-out of a 401 reply. Checked on the
// screen, at the server and in the store file.
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace signintest {

class SignInTest : public E2eTest {};

TEST_F(SignInTest, TeacherSignsInByCodeIsStoredAndTheNextStartSignsInFromTheStoredSession) {
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
  const auto request = requestsTo("KLTUserService", "verifyAccount").back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.field("phone"), kPhone);
  EXPECT_EQ(request.field("rand_chars"), "1234");
  EXPECT_EQ(request.field("value"), "v-e2e");
  EXPECT_EQ(request.field("encryption"), "e-e2e");
  EXPECT_EQ(requestsTo("KLTUserService", "getVerifyCode").back().field("phone"), kPhone);
  const Json state = app.state();
  EXPECT_EQ(state.value("signedIn", false), true);
  EXPECT_EQ(state.value("userType", Json()), 75);
  EXPECT_EQ(state.value("sessionId", Json()), kSession);
  auto stored = storedUser(kPhone);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["oid"], kTeacher);
  EXPECT_EQ((*stored)["session_id"], kSession);
  EXPECT_EQ((*stored)["user_type"], "75");
  // Requests after the sign-in carry its session.
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("KLTConfigService", "api_v2_config_after_login_config").empty(); }));
  EXPECT_EQ(requestsTo("KLTConfigService", "api_v2_config_after_login_config").back().queryItem("session_id"),
            kSession);

  // The next start with the same data: the stored session signs in without a code, and home shows.
  app.stop();
  answer("PUT", "KLTUserService", "autoLogin",
         fixture::Reply::json({{"session_id", "S2e2e"}, {"phone", kPhone}, {"oid", kTeacher}, {"user_type", 75}}));
  ASSERT_TRUE(startApp());
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("KLTUserService", "autoLogin").empty(); }));
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
  const auto autoLogins = requestsTo("KLTUserService", "autoLogin");
  ASSERT_EQ(autoLogins.size(), 1u);
  EXPECT_EQ(autoLogins[0].method, "PUT");
  EXPECT_EQ(autoLogins[0].field("session_id"), kSession);
  EXPECT_EQ(requestsTo("KLTUserService", "getVerifyCode").size(), 1u);
  EXPECT_EQ(app.state().value("sessionId", Json()), "S2e2e");
  EXPECT_TRUE(app.waitFor([&] { return storedUser(kPhone).value_or(Row{})["session_id"] == "S2e2e"; }));
}

TEST_F(SignInTest, NewNumberChoosesARoleThenReachesHome) {
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(0)));
  ASSERT_TRUE(app.advanceUntilText("我是老师"));
  app.advance(1);  // the push ends
  EXPECT_TRUE(app.showsText("我是家长"));
  EXPECT_FALSE(atHome());
  answer("PUT", "KLTUserService", "chooseRole", fixture::Reply::json({{"user_type", 75}}));
  ASSERT_TRUE(app.tapText("我是老师"));
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
  const auto choices = requestsTo("KLTUserService", "chooseRole");
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].field("user_type"), "75");
  EXPECT_EQ(choices[0].field("session_id"), kSession);
  EXPECT_FALSE(app.showsText("请确保已成功登录!"));
  // The role is written on the store's queue; the home screen does not wait for it.
  EXPECT_TRUE(app.waitFor([&] { return app.state().value("userType", Json()) == 75; }));
  EXPECT_TRUE(app.waitFor([&] { return storedUser(kPhone).value_or(Row{})["user_type"] == "75"; }));
}

TEST_F(SignInTest, WrongCodeShowsTheServerTextAndStaysOnTheCodeScreen) {
  answer("POST", "KLTUserService", "verifyAccount", fixture::Reply::json({{"error", "验证码错误"}}, 400));
  ASSERT_NO_FATAL_FAILURE(startAtSignIn());
  ASSERT_NO_FATAL_FAILURE(openPhoneScreen());
  ASSERT_NO_FATAL_FAILURE(requestCode());
  typeCode();
  ASSERT_TRUE(app.advanceUntilText("验证码错误"));
  ASSERT_TRUE(app.tapText("确定"));
  app.advance(1);
  EXPECT_FALSE(app.showsText("验证码错误"));
  EXPECT_TRUE(app.showsText("重发验证码", false));
  EXPECT_FALSE(atHome());
  EXPECT_EQ(app.state().value("signedIn", true), false);
  EXPECT_TRUE(queryStore(app.storePath(), "SELECT * FROM KLTUserEntity WHERE session_id IS NOT NULL AND session_id != ''").empty());
}

TEST_F(SignInTest, A401ReplySignsTheUserOut) {
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(0)));
  ASSERT_TRUE(app.advanceUntilText("我是老师"));
  app.advance(1);  // the push ends
  ASSERT_TRUE(server.waitForWsConnections(1));
  answer("PUT", "KLTUserService", "chooseRole", fixture::Reply::json({{"error", "登录已过期，请重新登录"}}, 401));
  ASSERT_TRUE(app.tapText("我是家长"));
  ASSERT_TRUE(app.advanceUntilText("登录已过期，请重新登录"));
  EXPECT_TRUE(app.waitFor([&] { return app.state().value("signedIn", true) == false; }));
  EXPECT_EQ(app.state().value("sessionId", Json("?")), Json());
  EXPECT_FALSE(atHome());
  // The stored session is gone and the message service closed.
  EXPECT_TRUE(app.waitFor([&] {
    return queryStore(app.storePath(), "SELECT * FROM KLTUserEntity WHERE session_id IS NOT NULL AND session_id != ''").empty();
  }));
  EXPECT_TRUE(waitUntil([&] { return !server.wsConnection(0).open; }));

  // The next start has nothing to sign in with: no automatic sign-in, the start screen.
  app.stop();
  ASSERT_TRUE(startApp());
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  EXPECT_TRUE(app.waitFor([&] { return atStartScreen(); }));
  EXPECT_TRUE(requestsTo("KLTUserService", "autoLogin").empty());
  EXPECT_FALSE(atHome());
}

}  // namespace signintest
}  // namespace e2e
