// The account start screen and the phone screen: number checks and tips, the code request and its day limit,
// the reuse of the last request and the countdown it hands to the code screen.
#include "account/KLTAccountMainController.h"
#include "account/KLTAppHelperController.h"
#include "tests/account/AccountFixture.h"
#include "tests/support/BadReplies.h"

#include "platform/foundation/Strings.h"
#include "platform/views/TipBubble.h"
#include "ui/KPLabel.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPButton.h"
#include "ui/KPTextField.h"

namespace accounttest {
namespace phonecoderequesttest {

// Drives the phone screen from the start screen to the code screen by typing and tapping through
// `driver`, then reads what the controllers, the server's request list and the stored day count
// hold. Tests that need a sent code go through requestCode(), which hands back the code screen on
// top. The phone screen's historyPhone and timeCounter, together with the day count in KLTAppData,
// link one request to the next, so they tell a fresh request from a reused one. Replies are
// awaited with waitUntil, while countdowns, toasts and transitions need the clock moved with
// driver->advance.
class PhoneCodeRequestTest : public SignInTest {};

const char kLimitText[] = "你已经发送了5次验证码，请24小时后再试，或联系我们的客服。";

TEST_F(PhoneCodeRequestTest, StartScreenLeadsToThePhoneScreenAndRecordsStart) {
  ASSERT_TRUE(topAs<KLTAccountMainController>());
  auto phone = openPhoneScreen();
  ASSERT_TRUE(phone);
  // The comparison is with the whole list, so a second event on the way to the phone screen would
  // fail it too.
  EXPECT_EQ(events(), std::vector<std::string>{"start"});
  EXPECT_EQ(phone->title(), foundation::Bundle::main().localizedString("TITLE_CONTROLLER_LOGIN"));
  EXPECT_FALSE(phone->btnLogin->isEnabled());
  EXPECT_EQ(phone->btnLogin->currentTitle().value_or(""), "发送验证码");
  // The field takes the keyboard by itself; nothing in this test has tapped it.
  EXPECT_TRUE(phone->tfAccount->isFirstResponder());
}

TEST_F(PhoneCodeRequestTest, ButtonFollowsTheNumberAndTheFieldTakesElevenCharacters) {
  auto phone = openPhoneScreen();
  struct Case {
    const char* typed;
    // What the field holds after the typing; it differs from `typed` only in the last case, where
    // the 9 after eleven digits is dropped.
    const char* kept;
    bool enabled;
  } cases[] = {
      {"", "", false},
      {"1381234567", "1381234567", false},
      {"12345678901", "12345678901", false},  // eleven digits of no mobile pattern
      {kPhone, kPhone, true},
      {"13812345678" "9", kPhone, true},  // the twelfth character is refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Every case has to start from an empty field: the third leaves eleven characters behind, and
    // the fourth could then not type a single digit.
    phone->tfAccount->setText("");
    phone->tfAccount->becomeFirstResponder();
    // One key at a time, as a person types.
    for (const char ch : std::string(c.typed)) driver->type(std::string(1, ch));
    EXPECT_EQ(phone->tfAccount->text(), c.kept);
    // Eleven characters are not enough: 12345678901 is full length yet keeps the button off, while
    // 13812345678 turns it on, and the refused twelfth key leaves it on.
    EXPECT_EQ(phone->btnLogin->isEnabled(), c.enabled);
  }
}

TEST_F(PhoneCodeRequestTest, WrongOrEmptyNumberShowsItsTipAndSendsNothing) {
  auto phone = openPhoneScreen();
  const auto& bundle = foundation::Bundle::main();
  for (auto [text, key] : {std::pair{"", "Text_Account_Tips_None"}, std::pair{"12345678901", "Text_Account_Tips_Wrong"}}) {
    SCOPED_TRACE(key);
    phone->tfAccount->setText(text);
    // The button is disabled for both texts, so the handler is called directly to reach the check
    // behind it.
    phone->onLoginClick();
    driver->settle();
    ASSERT_TRUE(phone->tips().tipsView());
    EXPECT_EQ(phone->tips().tipsView()->message(), bundle.localizedString(key));
    // The bubble must point at the same mark that is shown beside the field, so the two are
    // compared as one object.
    EXPECT_EQ(phone->tips().tipsTargetView(), phone->btnTips[0]);
    EXPECT_FALSE(phone->btnTips[0]->isHidden());
  }
  // Typing clears the tip.
  phone->tfAccount->setText("");
  // Setting the text from code is not typing; the field needs the keyboard so that the next key
  // goes through its editing path, which is what hides both the mark and the bubble.
  phone->tfAccount->becomeFirstResponder();
  driver->type("1");
  EXPECT_TRUE(phone->btnTips[0]->isHidden());
  EXPECT_FALSE(phone->tips().tipsView());
  // Counts requests to any path since the test began, so opening the screen, both refused numbers
  // and the typing are all covered.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(PhoneCodeRequestTest, InvitationLinkPresetsTheNumber) {
  struct Case {
    const char* component;
    const char* expected;
  } cases[] = {{"invite", kPhone}, {"other", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    // The parameters are in place before the controller is made and its view loaded. Both cases
    // carry the same phone parameter, so only the last component of the link decides whether the
    // number is filled in.
    me->setLaunchParams(Json{{"isOpenKolumtaUrl", true},
                             {"openUrlLastCommponent", c.component},
                             {"openUrlParams", {{"phone", kPhone}}}});
    auto phone = std::make_shared<KLTLoginController>();
    phone->loadViewIfNeeded();
    EXPECT_EQ(phone->tfAccount->text(), c.expected);
    // The std::string makes this a comparison of characters, not of pointers: true for "invite",
    // false for the empty text of "other".
    EXPECT_EQ(phone->btnLogin->isEnabled(), std::string(c.expected) == kPhone);
  }
}

TEST_F(PhoneCodeRequestTest, RequestOpensTheCodeScreenWithTheReplyAndCountsIt) {
  auto phone = openPhoneScreen();
  auto code = requestCode(*phone, kPhone);
  ASSERT_TRUE(code);
  const auto* request = lastRequestTo("getVerifyCode");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field("phone"), kPhone);
  EXPECT_EQ(code->phone, kPhone);
  // The expected values contain the number, here v-13812345678, so they show that the reply's
  // fields reached the code screen and were not swapped with each other.
  EXPECT_EQ(code->value, std::string("v-") + kPhone);
  EXPECT_EQ(code->encryption, std::string("e-") + kPhone);
  EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kPhone), 1);
  // The phone screen remembers the number the code went to; the reopening without a request and
  // the day limit test both turn on this field.
  EXPECT_EQ(phone->historyPhone, kPhone);
  EXPECT_TRUE(phone->view()->isUserInteractionEnabled());
  EXPECT_EQ(events(), (std::vector<std::string>{"start", "register_login2"}));
  EXPECT_TRUE(showsText(std::string("验证码已发送至") + kPhone));
}

TEST_F(PhoneCodeRequestTest, NextReopensTheCodeScreenWhereItsCountdownStoodWithoutARequest) {
  auto phone = openPhoneScreen();
  auto code = requestCode(*phone, kPhone);
  ASSERT_TRUE(code);
  driver->advance(20);  // the first tick comes at once: 59 … 39
  // From 60 the immediate tick gives 59, and twenty more seconds give 39.
  EXPECT_EQ(code->btnLogin->currentTitle().value_or(""), "重发验证码<39秒>");
  ASSERT_TRUE(driver->pressBack());
  driver->settle();
  ASSERT_EQ(top(), phone);
  EXPECT_EQ(phone->btnLogin->currentTitle().value_or(""), "下一步");
  // The phone screen's own countdown goes on meanwhile.
  driver->advance(5);
  // The code screen handed back 39; the immediate tick makes it 38 and five seconds more make it
  // 33.
  EXPECT_EQ(phone->timeCounter, 39 - 1 - 5);  // it too ticks at once

  driver->tap(phone->btnLogin);
  driver->settle();
  auto again = topAs<KLTVerifyCodeController>();
  ASSERT_TRUE(again);
  // Moves no time but lets the new screen's first tick, which is already due, run before the
  // counter is read.
  driver->advance(0);
  EXPECT_NE(again, code);
  // The phone screen passed on its 33 and the first tick took one off, so 32 is left. A countdown
  // begun afresh would stand at 59.
  EXPECT_EQ(again->timeCounter, 33 - 1);
  EXPECT_EQ(requestsTo("getVerifyCode"), 1u);
  EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kPhone), 1);

  // After the countdown the code screen reports 0, so the next opening offers resending at once.
  driver->advance(40);
  // The 32 seconds left run out within the 40 advanced, and the title loses its seconds.
  EXPECT_EQ(again->btnLogin->currentTitle().value_or(""), "重发验证码");
  ASSERT_TRUE(driver->pressBack());
  driver->settle();
  EXPECT_EQ(phone->timeCounter, 0);
  driver->tap(phone->btnLogin);
  driver->settle();
  auto third = topAs<KLTVerifyCodeController>();
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->btnLogin->isEnabled());
  EXPECT_EQ(third->btnLogin->currentTitle().value_or(""), "重发验证码");
}

TEST_F(PhoneCodeRequestTest, FiveCodesADayPerNumberThenTheDialog) {
  auto phone = openPhoneScreen();
  // Four codes are put on the count beforehand, so the one real request below is the fifth and
  // last allowed.
  KLTAppData::appData().setTodayLoginTimes(4, kPhone);
  auto code = requestCode(*phone, kPhone);
  ASSERT_TRUE(code);
  EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kPhone), 5);
  driver->advance(2);
  ASSERT_TRUE(driver->pressBack());
  driver->settle();

  // Another number has its own count; then the spent number is refused with the dialog.
  phone->tfAccount->setText("");
  phone->tfAccount->becomeFirstResponder();
  driver->type(kPhone);
  // With the number still remembered, a tap could reopen the code screen as in the test above.
  // Clearing it forces the path that asks for a new code, where the day count is checked.
  phone->historyPhone.reset();
  driver->tap(phone->btnLogin);
  driver->settle();
  EXPECT_EQ(top(), phone);
  EXPECT_TRUE(showsText(kLimitText));
  // Still the one request of the fifth code: the sixth is refused on the device, before the server
  // is asked.
  EXPECT_EQ(requestsTo("getVerifyCode"), 1u);
  ASSERT_TRUE(driver->tapText("好的"));
  driver->advance(1);
  EXPECT_FALSE(showsText(kLimitText));

  // The limit is kept per number: with 13812345678 spent at five, the other number still gets its
  // code and starts its own count at 1.
  auto other = requestCode(*phone, kOtherPhone);
  ASSERT_TRUE(other);
  EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kOtherPhone), 1);
}

TEST_F(PhoneCodeRequestTest, FailedRequestShowsTheServerTextAndChangesNothing) {
  auto phone = openPhoneScreen();
  answer("getVerifyCode", {{"error", "发送太频繁"}}, 400);
  phone->tfAccount->becomeFirstResponder();
  driver->type(kPhone);
  driver->tap(phone->btnLogin);
  waitUntil([&] { return showsText("发送太频繁"); });
  EXPECT_TRUE(showsText("发送太频繁"));
  EXPECT_EQ(top(), phone);
  EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kPhone), 0);
  // No number is remembered after a failure, so the next tap asks the server again and does not
  // open a code screen without a code.
  EXPECT_FALSE(phone->historyPhone);
  // The full 60 shows that the countdown never started.
  EXPECT_EQ(phone->timeCounter, 60);
  EXPECT_TRUE(phone->btnLogin->isEnabled());
  EXPECT_TRUE(phone->view()->isUserInteractionEnabled());
}

TEST_F(PhoneCodeRequestTest, GoingBackBeforeTheCodeIsSentTakesTheScreensIndicatorAway) {
  auto phone = openPhoneScreen();
  // The reply is held back so that the screen can go while its request is still open.
  hold("getVerifyCode", {{"value", "v"}, {"encryption", "e"}});
  phone->tfAccount->becomeFirstResponder();
  driver->type("13812345678");
  ASSERT_TRUE(driver->tap(phone->btnLogin));
  // The test gives up its own pointer to the controller here, since holding it would keep the
  // screen alive after it has left the stack.
  EXPECT_TRUE(indicatorGoesWithTheScreen([&] { phone.reset(); }));
  EXPECT_FALSE(topAs<KLTVerifyCodeController>());
}

TEST_F(PhoneCodeRequestTest, ReplyThatIsNoCodeReplyShowsTheErrorAndStaysOnThePhoneScreen) {
  const std::string badReply = "服务器返回的数据有误，请稍后再试";
  auto cases = fixture::notJsonObjectReplies();
  // This one is a valid JSON object, unlike the replies before it, but has neither `value` nor
  // `encryption`, so it tests the check of the fields and not of the format.
  cases.emplace_back("wrong-shape object", fixture::Reply::json(Json{{"ok", 1}}).breaksContract());
  auto phone = openPhoneScreen();
  phone->tfAccount->becomeFirstResponder();
  // Typed once for all cases: a failed request leaves the number in the field and the button
  // enabled, so each round needs only another tap.
  driver->type(kPhone);
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    server.route("*", pathOf("getVerifyCode"), reply);
    const auto before = requestsTo("getVerifyCode");
    driver->tap(phone->btnLogin);
    waitUntil([&] { return showsText(badReply); });
    EXPECT_TRUE(showsText(badReply));
    // Exactly one more request per tap: a bad reply is neither retried by itself nor answered from
    // an earlier one.
    EXPECT_EQ(requestsTo("getVerifyCode"), before + 1);
    EXPECT_FALSE(showsText("验证码已发送至"));
    EXPECT_EQ(top(), phone);
    EXPECT_FALSE(phone->historyPhone);
    EXPECT_EQ(KLTAppData::appData().todayLoginTimesForPhone(kPhone), 0);
    EXPECT_TRUE(phone->btnLogin->isEnabled());
    // The old toast has to be gone before the next round, or its waitUntil would find the same
    // text at once and prove nothing about the new reply.
    driver->advance(5);  // the toast goes
    EXPECT_FALSE(showsText(badReply));
  }
}

TEST_F(PhoneCodeRequestTest, BackReturnsToTheStartScreenOverScreensBetween) {
  auto phone = openPhoneScreen();
  nav->pushViewController(std::make_shared<views::ViewController>(), false);
  nav->pushViewController(std::make_shared<KLTRegisterController>(), false);
  driver->settle();
  // The stack is start, phone, plain, register, and pop() is called on the phone screen while it
  // is not on top. It still ends on the start screen, so it does more than remove the topmost
  // screen.
  phone->pop();
  driver->settle();
  EXPECT_TRUE(topAs<KLTAccountMainController>());
}

TEST_F(PhoneCodeRequestTest, LicenceLinkAboveTheKeyboardOpensTheUserLicence) {
  auto phone = openPhoneScreen();
  auto bar = phone->tfAccount->inputAccessoryView();
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->subviews().size(), 1u);
  auto label = std::dynamic_pointer_cast<KPLabel>(bar->subviews()[0]);
  ASSERT_TRUE(label);
  const std::string text = foundation::Bundle::main().localizedString("TITLE_CONTROLLER_CHANGE_PHONE");
  const std::string licence =
      foundation::Bundle::main().localizedString("TITLE_CONTROLLER_CHANGE_PHONE_USER_LICENSE_TEXT");
  EXPECT_EQ(label->text(), text);
  ASSERT_TRUE(label->window()) << "the bar is not above the keyboard";
  // A tap on the drawn words of the licence, as a person makes it.
  const auto at = text.find(licence);
  ASSERT_NE(at, std::string::npos);
  // find() counts bytes of UTF-8, but the label's ranges count UTF-16 units, so both the start and
  // the length are converted. A Chinese character takes three bytes and one unit: three of them
  // before the licence give byte 9 but position 3.
  const views::TextRange range{static_cast<std::int64_t>(foundation::str::utf16Length(text.substr(0, at))),
                               static_cast<std::int64_t>(foundation::str::utf16Length(licence))};
  // The rectangle is in the label's own coordinates; converting to nullptr gives window
  // coordinates, which the tap below uses.
  const auto words = label->convertRect(label->boundingRectForCharacterRange(range), nullptr);
  ASSERT_FALSE(words.isEmpty());
  driver->tap(views::Point{words.x() + words.width() / 2, words.y() + words.height() / 2});
  driver->settle();
  auto page = topAs<KLTAppHelperController>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->type, KLTHelpPageTypeUserLicense);
  EXPECT_EQ(page->backTitle(), foundation::Bundle::main().localizedString("USER_LICENSE_TITLE_TEXT"));
  // A swipe from the screen's left edge goes back to the phone screen, as the back arrow does.
  driver->advance(1);
  screenshot("licence-from-phone-screen");
  driver->swipeBack();
  driver->advance(1);
  EXPECT_EQ(top(), phone);
}

}  // namespace phonecoderequesttest
}  // namespace accounttest
