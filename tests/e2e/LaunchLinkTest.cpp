// Links that open the real executable: an invitation link's phone number fills the phone screen, whole, also when
// the value holds "=" or percent-encoded text; links of other forms fill nothing.
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace launchlinktest {

class LaunchLinkTest : public E2eTest {};

TEST_F(LaunchLinkTest, InvitationLinkFillsThePhoneScreenWithItsWholeValue) {
  ASSERT_NO_FATAL_FAILURE(startAtSignIn());
  struct Case {
    const char* url;
    const char* shown;  // the text in the number field; "" when the link fills nothing
  };
  // Links of another scheme leave the parameters as they were, so that case comes before any of the app's scheme.
  const Case cases[] = {
      {"https://kolumta.example/invite?phone=13812345678", ""},
      {"kolumta://kolumta.example/invite?phone=13812345678", kPhone},
      {"kolumta://kolumta.example/invite?phone=13912345678&from=class", "13912345678"},
      {"kolumta://kolumta.example/invite?phone=138=1234", "138=1234"},
      {"kolumta://kolumta.example/invite?phone=%E7%8E%8B%E8%80%81%E5%B8%88", "王老师"},
      {"kolumta://kolumta.example/other?phone=13812345678", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Json opened = app.openURL(c.url);
    EXPECT_EQ(opened.value("handled", false), true);
    ASSERT_NO_FATAL_FAILURE(openPhoneScreen());
    if (*c.shown) {
      EXPECT_TRUE(app.showsText(c.shown)) << Json(app.texts()).dump();
    } else {
      for (const char* number : {kPhone, "13912345678"}) EXPECT_FALSE(app.showsText(number));
    }
    app.command({{"cmd", "swipeBack"}});
    app.advance(1);
    ASSERT_TRUE(app.waitFor([&] { return atStartScreen() && !app.showsText("发送验证码"); }));
  }
  // A filled number is a number like a typed one: the code request goes out for it.
  app.openURL("kolumta://kolumta.example/invite?phone=13812345678");
  ASSERT_NO_FATAL_FAILURE(openPhoneScreen());
  ASSERT_TRUE(app.tapText("发送验证码"));
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("KLTUserService", "getVerifyCode").empty(); }));
  EXPECT_EQ(requestsTo("KLTUserService", "getVerifyCode").back().field("phone"), kPhone);
}

}  // namespace launchlinktest
}  // namespace e2e
