// The first role choice and the sign-up form.
#include "account/KLTRoleChoiceController.h"
#include "tests/account/AccountFixture.h"

#include "platform/views/TipBubble.h"
#include "ui/KPButton.h"
#include "ui/KPTextField.h"

namespace accounttest {
namespace rolechoiceandsignuptest {

// Walks a new user through the two screens around signing up: the choice between teacher and
// parent, and the form with name, phone number and password. The role tests first sign in a user
// of type 0 through the fixture server, then push the choice screen and compare the home
// notifications collected in homeTypes with the stored type. The form tests call the submit
// handler and read the marks beside the fields, the analytics record and the request count. Both
// depend on state kept between steps, so loops clear homeTypes or the analytics record before each
// case.
class RoleChoiceTest : public SignInTest {
 protected:
  std::shared_ptr<KLTRoleChoiceController> openRoleChoice() {
    auto choice = std::make_shared<KLTRoleChoiceController>();
    nav->pushViewController(choice, false);
    driver->settle();
    return choice;
  }
  // A signed-in user without a role, as after a code sign-in.
  void signInWithoutRole() {
    // Type 0 is the signed-in user without a role; the tests below start from it and expect it to
    // stay when a choice fails.
    server.route("*", pathOf("verifyAccount"),
                 fixture::Reply::json({{"phone", kPhone}, {"oid", "u1"}, {"session_id", "s1"}, {"user_type", 0},
                                       {"user_status", 1}}));
    bool done = false;
    // An error ends the wait as well as completion does, so a failed sign-in cannot hang the
    // helper. `d` keeps the subscription for as long as `done` is being waited for.
    auto d = me->verifyLogin(std::string(kPhone), std::string("1234"), std::string("v"), std::string("e"))
                 .subscribe([&](const Json&) {}, [&](const foundation::Error&) { done = true; }, [&] { done = true; });
    dispatch::runMainUntil([&] { return done; });
  }
};

TEST_F(RoleChoiceTest, EachButtonStoresItsRoleAndShowsTheHome) {
  signInWithoutRole();
  struct Case {
    const char* button;
    std::int64_t type;
    const char* event;
  } cases[] = {{"我是老师", 75, "select_teacher"}, {"我是家长", 25, "select_parents"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Both lists are emptied per case; a leftover notification would end the wait below at once,
    // and a leftover event would spoil the exact comparison.
    homeTypes.clear();
    device::Analytics::shared().reset();
    auto choice = openRoleChoice();
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // The server's reply does not decide the role shown: it names the other one.
    answer("chooseRole", {{"user_type", c.type == 75 ? 25 : 75}});
    ASSERT_TRUE(driver->tapText(c.button));
    waitUntil([&] { return !homeTypes.empty(); });
    // For the teacher button the reply says 25 and the home must still get 75, and the other way
    // round for the parent button.
    EXPECT_EQ(homeTypes, std::vector<Json>{Json(c.type)});
    ASSERT_TRUE(lastRequestTo("chooseRole"));
    // The role is accepted as a body field or, failing that, as a query item, so the test fixes
    // the value sent and not its place.
    EXPECT_EQ(lastRequestTo("chooseRole")->field("user_type").value_or(
                  lastRequestTo("chooseRole")->queryItem("user_type").value_or("")),
              std::to_string(c.type));
    EXPECT_EQ(events(), std::vector<std::string>{c.event});
    // Removes the choice screen so that the next case pushes its own onto the start screen.
    nav->popToRootViewController(false);
  }
}

TEST_F(RoleChoiceTest, FailedChoiceShowsTheServerTextAndStays) {
  signInWithoutRole();
  auto choice = openRoleChoice();
  answer("chooseRole", {{"error", "身份选择失败"}}, 400);
  ASSERT_TRUE(driver->tapText("我是家长"));
  waitUntil([&] { return showsText("身份选择失败"); });
  EXPECT_TRUE(showsText("身份选择失败"));
  EXPECT_TRUE(homeTypes.empty());
  EXPECT_EQ(top(), choice);
  // The stored type is still 0, so the role is not set ahead of the server's answer.
  EXPECT_EQ(me->currentUserType(), 0);
}

class SignUpFormTest : public SignInTest {
 protected:
  std::shared_ptr<KLTRegisterController> openForm() {
    driver->tapText("注册");
    driver->settle();
    return topAs<KLTRegisterController>();
  }
  static std::string tipText(const std::string& key) { return foundation::Bundle::main().localizedString(key); }
  // Gives one text per field in the order name, number, password: "" for a hidden mark, else the
  // text kept in the button's user info. A visible mark without a string there gives "?", so it
  // cannot pass for a hidden one.
  std::vector<std::string> shownTips(const KLTRegisterController& form) const {
    std::vector<std::string> out;
    for (const auto& tip : form.btnTips) {
      const auto info = KPButton::userinfo(*tip);
      out.push_back(tip->isHidden() ? "" : info.is_string() ? info.get<std::string>() : "?");
    }
    return out;
  }
};

TEST_F(RoleChoiceTest, GoingBackBeforeTheChoiceIsAnsweredTakesTheIndicatorDownWhenTheAnswerComes) {
  signInWithoutRole();
  auto choice = openRoleChoice();
  // The answer is held until the user has left, so it arrives for a screen that is no longer on
  // the stack.
  hold("chooseRole", {{"user_type", 25}});
  ASSERT_TRUE(driver->tapText("我是家长"));
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popToRootViewController(false);
    // The test drops its own pointer too, so that it is not what keeps the controller alive.
    choice.reset();
    driver->advance(1);
  }));
  settleRequests();
  // The role is stored, but the home is not shown over the screen the user went back to.
  EXPECT_TRUE(waitUntil([&] { return me->currentUserType() == 25; }));
  EXPECT_TRUE(homeTypes.empty());
}

TEST_F(SignUpFormTest, EveryFaultyFieldGetsItsTipAndTheBubblePointsAtTheFirst) {
  auto form = openForm();
  ASSERT_TRUE(form);
  // Three spaces count as no name: the expected tip is the one for a missing name, not for a wrong
  // one.
  form->tfName->setText("   ");
  form->tfAccount->setText("12345678901");
  form->tfPassword->setText("12345");
  form->onRegsiterClick();
  driver->settle();
  EXPECT_EQ(shownTips(*form), (std::vector<std::string>{tipText("Text_Name_Tips_None"),
                                                        tipText("Text_Account_Tips_Wrong"),
                                                        tipText("Text_Password_Tips_Wrong")}));
  ASSERT_TRUE(form->tips().tipsView());
  // All three marks are shown, but there is a single bubble, and it belongs to the topmost faulty
  // field.
  EXPECT_EQ(form->tips().tipsTargetView(), form->btnTips[0]);
  EXPECT_EQ(form->tips().tipsView()->message(), tipText("Text_Name_Tips_None"));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SignUpFormTest, PasswordRules) {
  auto form = openForm();
  // Name and number are valid, so the password alone decides whether the form passes.
  form->tfName->setText("王老师");
  form->tfAccount->setText(kPhone);
  struct Case {
    const char* password;
    const char* tip;  // key, or "" when it passes
  } cases[] = {
      {"", "Text_Password_Tips_None"},      {"12345", "Text_Password_Tips_Wrong"},
      {"123 456", "Text_Password_Tips_Wrong"}, {"123456", ""},
      {"1234567890123456", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    device::Analytics::shared().reset();
    form->tfPassword->setText(c.password);
    form->onRegsiterClick();
    // Index 2 is the password's mark. Five characters fail while six and sixteen pass; "123 456"
    // is long enough with seven but fails for its space.
    EXPECT_EQ(shownTips(*form)[2], *c.tip ? tipText(c.tip) : "");
    // The event stands for a form that passed its checks: none is recorded for a refused password,
    // exactly one for an accepted one.
    EXPECT_EQ(events(), *c.tip ? std::vector<std::string>{} : std::vector<std::string>{"register_register2"});
  }
  // A seventeenth character is refused.
  form->tfPassword->setText("1234567890123456");
  // setText puts sixteen characters in directly; only a typed key goes through the length check,
  // hence the focus and the key press.
  form->tfPassword->becomeFirstResponder();
  driver->type("7");
  EXPECT_EQ(form->tfPassword->text(), "1234567890123456");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SignUpFormTest, ReturnMovesThroughTheFieldsAndEditingClearsTheTip) {
  auto form = openForm();
  // Submitting the empty form brings up the marks, so that there is a tip for the typing below to
  // clear.
  form->onRegsiterClick();
  form->tfName->becomeFirstResponder();
  driver->type("李");
  EXPECT_TRUE(form->btnTips[0]->isHidden());
  driver->pressReturn();
  EXPECT_TRUE(form->tfAccount->isFirstResponder());
  driver->pressReturn();
  EXPECT_TRUE(form->tfPassword->isFirstResponder());
  driver->pressReturn();
  // Return in the last field only puts the keyboard away.
  EXPECT_FALSE(form->tfPassword->isFirstResponder());
}

}  // namespace rolechoiceandsignuptest
}  // namespace accounttest
