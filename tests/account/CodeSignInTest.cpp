// The code screen: the four one-digit fields, the sign-in and where it leads, its errors, and resending.
#include "account/KLTRoleChoiceController.h"
#include "tests/account/AccountFixture.h"
#include "tests/support/BadReplies.h"

#include "ui/KPTextField.h"

namespace accounttest {
namespace codesignintest {

// Each test walks from the start screen through the phone screen to the code screen, then types
// digits against stubbed replies. The fourth digit sends verifyAccount, and its reply decides
// between home, the role choice, an activation or an error. homeTypes records the user type each
// time home is opened, so an empty list means that nobody got in.
class CodeSignInTest : public SignInTest {
 protected:
  // The code screen for kPhone, reached through the start and phone screens.
  std::shared_ptr<KLTVerifyCodeController> openCodeScreen() {
    auto phone = openPhoneScreen();
    auto code = requestCode(*phone, kPhone);
    driver->advance(2);  // the toast goes
    return code;
  }
  std::vector<std::string> texts(const KLTVerifyCodeController& code) const {
    std::vector<std::string> out;
    for (const auto& f : code.codeTextFields) out.push_back(f->text());
    return out;
  }
  // The tag is the field's position, 0 to 3; -1 means that no code field has the focus.
  int editing(const KLTVerifyCodeController& code) const {
    const auto field = code.getFirstResponderTextField();
    return field ? static_cast<int>(field->tag()) : -1;
  }
  // Types the code one key at a time and waits for the sign-in's outcome.
  void typeCode(const std::string& digits, const std::function<bool()>& until) {
    // Keys go in singly because a field refuses two characters at once. The wait's result is not
    // returned, so callers check the outcome themselves.
    for (const char ch : digits) driver->type(std::string(1, ch));
    waitUntil(until);
  }
  // A complete sign-in reply with a session. The tests vary the type, which picks the next screen,
  // and the status, where 41 calls for an activation first.
  Json userReply(std::int64_t type, std::int64_t status) const {
    return {{"phone", kPhone}, {"oid", "u1"}, {"session_id", "s1"}, {"user_type", type}, {"user_status", status}};
  }
};

TEST_F(CodeSignInTest, DigitsMoveThroughTheFieldsAndBackspaceMovesBack) {
  auto code = openCodeScreen();
  ASSERT_TRUE(code);
  EXPECT_EQ(editing(*code), 0);
  driver->type("1");
  driver->type("2");
  EXPECT_EQ(editing(*code), 2);
  driver->type("34");  // two characters in one field are refused
  EXPECT_EQ(texts(*code), (std::vector<std::string>{"1", "2", "", ""}));
  driver->type("3");
  EXPECT_EQ(editing(*code), 3);
  // Backspace in the empty last field empties the one before and moves there; the next deletes nothing more.
  driver->pressDelete();
  // Before the key the fields held 1, 2, 3 and nothing, with the focus on field 3. One backspace
  // clears the 3 and steps back to field 2.
  EXPECT_EQ(editing(*code), 2);
  EXPECT_EQ(texts(*code), (std::vector<std::string>{"1", "2", "", ""}));
  // Typing into field 1 while field 2 holds a digit empties field 2.
  code->textFieldWithTag(2)->setText("9");
  code->textFieldWithTag(1)->setText("");
  code->textFieldWithTag(1)->becomeFirstResponder();
  // The 9 in field 2 is cleared as the 5 goes into field 1, and the focus lands on field 2, ready
  // for the next digit.
  driver->type("5");
  EXPECT_EQ(texts(*code), (std::vector<std::string>{"1", "5", "", ""}));
  EXPECT_EQ(editing(*code), 2);
  // Backspace in field 0 never moves.
  code->resetFirstResponderToFirst();
  driver->pressDelete();
  EXPECT_EQ(editing(*code), 0);
  // No more than three fields were filled at any point, so no sign-in may have been sent.
  EXPECT_EQ(requestsTo("verifyAccount"), 0u);
}

TEST_F(CodeSignInTest, FourthDigitSignsInAndLeadsByTheUserType) {
  struct Case {
    std::int64_t type;
    bool roleChoice;
  } cases[] = {{75, false}, {25, false}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Each pass starts again from the first screen with no recorded home and no login counts for
    // the day, so it doesn't lean on the pass before.
    nav->popToRootViewController(false);
    homeTypes.clear();
    KLTAppData::appData().setTodayLoginInfo(Json::object());
    auto code = openCodeScreen();
    ASSERT_TRUE(code);
    answer("verifyAccount", userReply(c.type, 1));
    typeCode("1234", [&] { return !homeTypes.empty() || topAs<KLTRoleChoiceController>(); });
    const auto* request = lastRequestTo("verifyAccount");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->field("phone"), kPhone);
    EXPECT_EQ(request->field("rand_chars"), "1234");
    // The typed code travels with the value and encryption that came in the code reply for this
    // phone; the sign-in needs all of them.
    EXPECT_EQ(request->field("value"), std::string("v-") + kPhone);
    EXPECT_EQ(request->field("encryption"), std::string("e-") + kPhone);
    // Type 0 stands for an account without a role yet, so the choice opens and home must not.
    if (c.roleChoice) {
      EXPECT_TRUE(topAs<KLTRoleChoiceController>());
      EXPECT_TRUE(homeTypes.empty());
    } else {
      EXPECT_EQ(homeTypes, std::vector<Json>{Json(c.type)});
    }
    EXPECT_EQ(requestsTo("activationAccount"), 0u);
    // The countdown stopped with the reply.
    const auto title = code->btnLogin->currentTitle();
    // A running countdown changes its title every second, so three seconds with the same title
    // show that it has stopped.
    driver->advance(3);
    EXPECT_EQ(code->btnLogin->currentTitle(), title);
  }
}

TEST_F(CodeSignInTest, ACodeReplyThatNamesTheCodeSignsInWithTheTypedOne) {
  // A server may name the code it sent in its reply; the sign-in still sends what the user typed.
  auto phone = openPhoneScreen();
  auto code = requestCode(*phone, kPhone, {{"rand_chars", "9876"}});
  ASSERT_TRUE(code);
  EXPECT_EQ(code->value, std::string("v-") + kPhone);
  EXPECT_EQ(code->encryption, std::string("e-") + kPhone);
  driver->advance(2);  // the toast goes
  answer("verifyAccount", userReply(75, 1));
  typeCode("1234", [&] { return !homeTypes.empty(); });
  const auto* request = lastRequestTo("verifyAccount");
  ASSERT_TRUE(request);
  // The reply named 9876, so that value here would mean the screen had sent the server's code in
  // place of the user's.
  EXPECT_EQ(request->field("rand_chars"), "1234");
  EXPECT_EQ(request->field("value"), std::string("v-") + kPhone);
  EXPECT_EQ(request->field("encryption"), std::string("e-") + kPhone);
  EXPECT_EQ(homeTypes, std::vector<Json>{Json(75)});
}

TEST_F(CodeSignInTest, NewAccountIsActivatedBeforeTheChoice) {
  auto code = openCodeScreen();
  // Status 41 sends the activation first. This reply has type 0, which alone would lead to the
  // role choice, but the activation's reply says 75, and home opens with that.
  answer("verifyAccount", userReply(0, 41));
  answer("activationAccount", {{"user", {{"phone", kPhone}, {"oid", "u1"}, {"user_type", 75}}}});
  typeCode("1234", [&] { return !homeTypes.empty(); });
  EXPECT_EQ(requestsTo("activationAccount"), 1u);
  EXPECT_EQ(homeTypes, std::vector<Json>{Json(75)});
}

TEST_F(CodeSignInTest, GoingBackBeforeTheActivationIsAnsweredTakesTheIndicatorDownWhenTheAnswerComes) {
  auto code = openCodeScreen();
  answer("verifyAccount", userReply(0, 41));
  hold("activationAccount", {{"user", {{"phone", kPhone}, {"oid", "u1"}, {"user_type", 75}}}});
  typeCode("1234", [&] { return server.heldCount() == 1; });
  // The screen is popped and the test's own reference dropped while the reply is held, so the
  // indicator has to go without help from the screen.
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popToRootViewController(false);
    code.reset();
    driver->advance(1);
  }));
  // Lets the late answer be dealt with fully before checking that it opened no home.
  settleRequests();
  EXPECT_TRUE(homeTypes.empty());
}

TEST_F(CodeSignInTest, WrongCodeShowsTheServerTextAndEmptiesTheFields) {
  auto code = openCodeScreen();
  answer("verifyAccount", {{"error", "验证码错误"}}, 400);
  typeCode("1234", [&] { return showsText("验证码错误"); });
  ASSERT_TRUE(showsText("验证码错误"));
  ASSERT_TRUE(driver->tapText("确定"));
  driver->advance(1);
  // Once the dialog is dismissed, the same screen is ready for another try: all four fields are
  // empty and the first has the focus.
  EXPECT_EQ(texts(*code), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(editing(*code), 0);
  EXPECT_EQ(top(), code);
  EXPECT_TRUE(homeTypes.empty());
}

TEST_F(CodeSignInTest, GoingBackBeforeTheReplyTakesTheScreensIndicatorAway) {
  struct Case {
    const char* name;
    const char* phone;
    bool resend;  // a new code asked for, else the typed code checked
  };
  // Each pass uses its own phone number, so the second asks for a first code of its own and
  // doesn't carry on with the one from the first pass.
  const Case cases[] = {{"the code check", "13800000001", false}, {"a new code", "13800000002", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto code = requestCode(*openPhoneScreen(), c.phone);
    ASSERT_TRUE(code);
    driver->advance(2);
    if (c.resend) {
      // The resend button is disabled until the countdown ends, so the tap would do nothing
      // without this wait.
      driver->advance(60);
      hold("getVerifyCode", {{"value", "v2"}, {"encryption", "e2"}});
      ASSERT_TRUE(driver->tap(code->btnLogin));
    } else {
      hold("verifyAccount", userReply(75, 0));
      for (const char ch : std::string("1234")) driver->type(std::string(1, ch));
    }
    // The test's reference has to be released in the callback, or it would keep the screen alive
    // after going back.
    EXPECT_TRUE(indicatorGoesWithTheScreen([&] { code.reset(); }));
    EXPECT_TRUE(homeTypes.empty());
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(CodeSignInTest, ReplyThatIsNoSignInShowsTheErrorAndSignsNobodyIn) {
  const std::string badReply = "服务器返回的数据有误，请稍后再试";
  auto cases = fixture::notJsonObjectReplies();
  // This one is a proper JSON object with a user in it and lacks only the session, so the fields
  // themselves must be checked and not just the shape of the reply.
  cases.emplace_back("without a session",
                     fixture::Reply::json(Json{{"phone", kPhone}, {"oid", "u1"}, {"user_type", 75}}).breaksContract());
  auto code = openCodeScreen();
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    server.route("*", pathOf("verifyAccount"), reply);
    // All the replies are tried on one screen, so each pass compares with its own starting count.
    // Typing again works because the failure before it emptied the fields.
    const auto before = requestsTo("verifyAccount");
    typeCode("1234", [&] { return showsText(badReply); });
    ASSERT_TRUE(showsText(badReply));
    EXPECT_EQ(requestsTo("verifyAccount"), before + 1);
    ASSERT_TRUE(driver->tapText("确定"));
    driver->advance(1);
    EXPECT_EQ(top(), code);
    EXPECT_EQ(texts(*code), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_TRUE(homeTypes.empty());
    // Neither the current user nor the stored users may keep anything from a refused reply.
    EXPECT_FALSE(di::getBeanFromDIContainer<KLTMe>()->sessionId());
    EXPECT_FALSE(KLTUserEntity::findByPhone(std::string(kPhone)));
  }
}

TEST_F(CodeSignInTest, ResendWaitsForTheCountdownAndSharesTheDayLimit) {
  auto code = openCodeScreen();
  ASSERT_TRUE(code);
  EXPECT_FALSE(code->btnLogin->isEnabled());
  // The count starts at 59 and opening the screen has used two seconds, so after 56 more it reads
  // 59 - 58 = 1. One more second enables the button.
  driver->advance(56);
  EXPECT_EQ(code->btnLogin->currentTitle().value_or(""), "重发验证码<1秒>");
  driver->advance(1);
  EXPECT_TRUE(code->btnLogin->isEnabled());
  EXPECT_EQ(code->btnLogin->currentTitle().value_or(""), "重发验证码");

  answer("getVerifyCode", {{"value", "v2"}, {"encryption", "e2"}});
  driver->tap(code->btnLogin);
  waitUntil([&] { return code->value == "v2"; });
  EXPECT_EQ(code->encryption, "e2");
  // The first code counted as one send and this resend makes two; both screens add to the same
  // count for the phone.
  EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kPhone), 2);
  driver->advance(0);
  EXPECT_EQ(code->btnLogin->currentTitle().value_or(""), "重发验证码<59秒>");

  // A failed resend keeps the count; at five the dialog refuses without a request.
  driver->advance(60);
  answer("getVerifyCode", {{"error", "发送失败"}}, 400);
  driver->tap(code->btnLogin);
  waitUntil([&] { return showsText("发送失败"); });
  EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kPhone), 2);
  // Sets the count to the limit directly, which spares three more sends with a countdown after
  // each.
  KLTAppData::appData().setTodayLoginTimes(5, kPhone);
  const auto before = requestsTo("getVerifyCode");
  driver->advance(2);
  // Only two seconds have passed since the failed resend and the button already answers, so a
  // failure doesn't start a new countdown.
  driver->tap(code->btnLogin);
  driver->settle();
  EXPECT_TRUE(showsText("你已经发送了5次验证码，请24小时后再试，或联系我们的客服。"));
  EXPECT_EQ(requestsTo("getVerifyCode"), before);
}

TEST_F(CodeSignInTest, AfterAResendBackAndNextSignInWithTheNewestCode) {
  auto code = openCodeScreen();
  ASSERT_TRUE(code);
  driver->advance(60);
  answer("getVerifyCode", {{"value", "v-new"}, {"encryption", "e-new"}});
  driver->tap(code->btnLogin);
  waitUntil([&] { return code->value == "v-new"; });
  driver->advance(2);

  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  auto phone = topAs<KLTLoginController>();
  ASSERT_TRUE(phone);
  // The phone screen still knows that a code was sent for this number, so it offers to go on and
  // does not ask for another.
  EXPECT_EQ(phone->btnLogin->currentTitle().value_or(""), "下一步");
  const auto codeRequests = requestsTo("getVerifyCode");
  driver->tap(phone->btnLogin);
  driver->advance(1);
  auto again = topAs<KLTVerifyCodeController>();
  ASSERT_TRUE(again);
  // The old screen is still held here, so a different pointer does mean a newly made screen.
  ASSERT_NE(again, code);
  EXPECT_EQ(requestsTo("getVerifyCode"), codeRequests);

  answer("verifyAccount", userReply(25, 1));
  typeCode("1234", [&] { return !homeTypes.empty(); });
  const auto* request = lastRequestTo("verifyAccount");
  ASSERT_TRUE(request);
  // The resent pair first arrived at the screen that was left. Sending it from the new one shows
  // that the phone screen passes on the newest pair, not the one from its own request.
  EXPECT_EQ(request->field("value"), "v-new");
  EXPECT_EQ(request->field("encryption"), "e-new");
}

TEST_F(CodeSignInTest, BlueButtonsHaveAWhiteTitleShadow) {
  auto phone = openPhoneScreen();
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->btnLogin->titleShadowColorForState(views::ControlState::Normal), views::Color::white());
  auto code = requestCode(*phone, kPhone);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->btnLogin->titleShadowColorForState(views::ControlState::Normal), views::Color::white());
}

}  // namespace codesignintest
}  // namespace accounttest
