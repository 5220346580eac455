// The resend road of the code sign-in in the real executable: a new code asked for on the code screen, back to
// the phone screen, "下一步" back to the code screen, and the sign-in sends the newest code's pair.
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace signinresendtest {

class SignInResendTest : public E2eTest {};

// The toast of a sent code.
std::string sentToast() {
  std::string text = "验证码已发送至";
  text += kPhone;
  return text;
}

TEST_F(SignInResendTest, AfterAResendTheCodeIsCheckedAgainstTheNewestPair) {
  answer("POST", "KLTUserService", "verifyAccount", fixture::Reply::json(userReply(75)));
  ASSERT_NO_FATAL_FAILURE(startAtSignIn());
  ASSERT_NO_FATAL_FAILURE(openPhoneScreen());
  ASSERT_NO_FATAL_FAILURE(requestCode());

  // The countdown ends, and the code screen asks for a new code.
  app.advance(60);
  ASSERT_TRUE(app.waitForText("重发验证码"));
  answer("POST", "KLTUserService", "getVerifyCode", fixture::Reply::json({{"value", "v-new"}, {"encryption", "e-new"}}));
  ASSERT_TRUE(app.tapText("重发验证码"));
  ASSERT_TRUE(waitUntil([&] { return requestsTo("KLTUserService", "getVerifyCode").size() == 2; }));
  ASSERT_TRUE(app.advanceUntilText(sentToast()));
  app.advance(2);

  // Back (the arrow at the top left) and "下一步" reopen the code screen without another request.
  app.tapAt(22, 42);
  app.advance(1);
  ASSERT_TRUE(app.waitForText("下一步"));
  ASSERT_TRUE(app.tapText("下一步"));
  app.advance(1);
  ASSERT_TRUE(app.waitForText("重发验证码", false));
  EXPECT_EQ(requestsTo("KLTUserService", "getVerifyCode").size(), 2u);

  typeCode();
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("KLTUserService", "verifyAccount").empty(); }));
  const auto request = requestsTo("KLTUserService", "verifyAccount").back();
  EXPECT_EQ(request.field("rand_chars"), "1234");
  EXPECT_EQ(request.field("value"), "v-new");
  EXPECT_EQ(request.field("encryption"), "e-new");
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
}

}  // namespace signinresendtest
}  // namespace e2e
