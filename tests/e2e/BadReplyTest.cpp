// Replies of a broken server to the code request and the code sign-in of the real executable: a 200 reply that is
// HTML, empty, null, an array or an object of the wrong shape opens no next screen and stores no session; the
// person sees an error text, and the app goes on answering.
#include <algorithm>

#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace badreplytest {

struct BadReply {
  const char* name;
  fixture::Reply reply;
};

std::vector<BadReply> badReplies(const Json& wrongShape) {
  return {
      {"html",
       fixture::Reply::text("<html><body><h1>502 Bad Gateway</h1></body></html>", 200, "text/html").breaksContract()},
      {"empty", fixture::Reply::text("", 200, "application/json").breaksContract()},
      {"null", fixture::Reply::text("null", 200, "application/json").breaksContract()},
      {"array", fixture::Reply::json(Json::array({1, 2})).breaksContract()},
      {"wrong shape", fixture::Reply::json(wrongShape).breaksContract()},
  };
}

class BadReplyTest : public E2eTest {
 protected:
  // Waits for a text that was not on the screen in `before` and is none of `ignored`. The code screen's resend
  // button counts down once a second ("重发验证码<57秒>", at the end "重发验证码"): a new title of it is no answer
  // to what the test did, and taking it for one let a case go on before the app had the server's reply.
  bool waitForNewText(const std::vector<std::string>& before, const std::vector<std::string>& ignored = {}) {
    return app.advanceUntil([&] {
      for (const auto& t : app.texts()) {
        if (std::find(before.begin(), before.end(), t) != before.end()) continue;
        if (t.rfind("重发验证码", 0) == 0) continue;
        if (std::find(ignored.begin(), ignored.end(), t) != ignored.end()) continue;
        return true;
      }
      return false;
    });
  }
  bool sessionStored() {
    return !queryStore(app.storePath(), "SELECT * FROM KLTUserEntity WHERE session_id IS NOT NULL AND session_id != ''")
                .empty();
  }
  void expectStillAnswering() {
    const Json state = app.request({{"cmd", "state"}});
    EXPECT_EQ(state.value("ok", false), true) << state.dump();
    EXPECT_EQ(state.value("signedIn", true), false);
    EXPECT_EQ(state.value("sessionId", Json("?")), Json());
  }
};

TEST_F(BadReplyTest, BadCodeRequestRepliesOpenNoCodeScreen) {
  ASSERT_NO_FATAL_FAILURE(startAtSignIn());
  ASSERT_NO_FATAL_FAILURE(openPhoneScreen());
  for (const char ch : std::string(kPhone)) app.type(std::string(1, ch));
  const auto before = app.texts();
  for (auto& c : badReplies({{"result", "ok"}, {"value", Json::array()}})) {
    SCOPED_TRACE(c.name);
    answer("POST", "KLTUserService", "getVerifyCode", c.reply);
    const auto sent = requestsTo("KLTUserService", "getVerifyCode").size();
    ASSERT_TRUE(app.tapText("发送验证码"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("KLTUserService", "getVerifyCode").size() == sent + 1; }));
    EXPECT_TRUE(waitForNewText(before, {"重发验证码"})) << "no error text";
    EXPECT_FALSE(app.showsText("重发验证码", false)) << "the code screen opened";
    expectStillAnswering();
    if (app.showsText("重发验证码", false)) {
      app.command({{"cmd", "swipeBack"}});
    }
    if (app.showsText("确定")) app.tapText("确定");
    app.advance(3);  // a toast goes
    ASSERT_TRUE(app.waitForText("发送验证码"));
  }
  EXPECT_FALSE(sessionStored());
}

TEST_F(BadReplyTest, BadSignInRepliesStoreNoSessionAndOpenNoNextScreen) {
  ASSERT_NO_FATAL_FAILURE(startAtSignIn());
  ASSERT_NO_FATAL_FAILURE(openPhoneScreen());
  ASSERT_NO_FATAL_FAILURE(requestCode());
  app.advance(2);  // the toast of the sent code goes
  const auto before = app.texts();
  for (auto& c : badReplies({{"phone", kPhone}, {"user", {{"oid", kTeacher}}}, {"user_type", "teacher"}})) {
    SCOPED_TRACE(c.name);
    answer("POST", "KLTUserService", "verifyAccount", c.reply);
    const auto sent = requestsTo("KLTUserService", "verifyAccount").size();
    typeCode();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("KLTUserService", "verifyAccount").size() == sent + 1; }));
    EXPECT_TRUE(waitForNewText(before, {"1", "2", "3", "4"})) << "no error text";
    EXPECT_FALSE(atHome());
    EXPECT_FALSE(app.showsText("我是老师"));
    expectStillAnswering();
    EXPECT_FALSE(sessionStored());
    if (app.showsText("确定")) app.tapText("确定");
    app.advance(3);
    // Back on the code screen with empty fields for the next try.
    ASSERT_TRUE(app.waitFor([&] { return app.showsText("重发验证码", false) && !atHome(); }));
  }
  EXPECT_EQ(requestsTo("KLTConfigService", "api_v2_config_after_login_config").size(), 0u);
  EXPECT_EQ(server.wsConnectionCount(), 0u);
}

}  // namespace badreplytest
}  // namespace e2e
