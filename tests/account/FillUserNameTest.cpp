// The name overlay: the next button's rule, the rename through the server with the saved name stored, the error
// that keeps the overlay, and the card that keeps above the keyboard.
#include <gtest/gtest.h>

#include "tests/account/AccountFixture.h"
#include "account/KLTFillUserNameController.h"
#include "platform/foundation/NotificationCenter.h"

namespace fillusernametest {

using namespace accounttest;

// The overlay is shown over a window and not pushed on the navigation stack, so tests go by
// whether its view has a superview. Callers keep the controller from showOverlay() for as long as
// they look at it.
class FillUserNameTest : public AccountTest {
 protected:
  std::shared_ptr<KLTFillUserNameController> showOverlay() {
    auto c = std::make_shared<KLTFillUserNameController>();
    c->show();
    driver->advance(1);
    return c;
  }
  // Types into the focused name field as a person does.
  void typeName(KLTFillUserNameController& c, const std::string& text) {
    c.fillUserNameView->userNameTextField->becomeFirstResponder();
    driver->type(text);
  }
  bool inWindow(KLTFillUserNameController& c) const { return c.view()->superview() != nullptr; }
};

TEST_F(FillUserNameTest, NextIsEnabledOnlyForTextBesidesSpaces) {
  auto c = showOverlay();
  EXPECT_TRUE(inWindow(*c));
  EXPECT_TRUE(c->fillUserNameView->userNameTextField->isFirstResponder());
  // One character besides a space is enough: " 李 " enables the button with its spaces in place,
  // three spaces alone do not.
  const std::pair<const char*, bool> cases[] = {{"", false}, {"   ", false}, {" 李 ", true}, {"Li", true}};
  for (const auto& [text, enabled] : cases) {
    SCOPED_TRACE(text);
    c->fillUserNameView->userNameTextField->setText("");
    typeName(*c, text);
    EXPECT_EQ(c->fillUserNameView->nextButton->isEnabled(), enabled);
  }
}

TEST_F(FillUserNameTest, WithoutAKeyWindowTheOverlayGoesOverTheFirstWindow) {
  // Nothing keeps the returned window, so it is destroyed at the end of the statement. Having
  // taken the key status, it leaves keyWindow() null while the older windows remain.
  views::Window::make(views::Size{320, 480}, 2)->makeKeyAndVisible();  // key, and gone at once
  ASSERT_EQ(views::Window::keyWindow(), nullptr);
  ASSERT_FALSE(views::Window::windows().empty());
  auto c = showOverlay();
  EXPECT_EQ(c->view()->superview().get(), static_cast<views::View*>(views::Window::windows().front()));
}

TEST_F(FillUserNameTest, SavingSendsTheTypedNameStoresTheSavedOneAndFadesOut) {
  signIn(nullptr);
  std::vector<Json> names;
  // Subscribed after the sign-in, so names holds just what the rename announces.
  auto sub = me->didChangeName().subscribe([&](const Json& v) { names.push_back(v); });
  // Holding the reply keeps the request under way while the progress text and the sent form are
  // checked.
  server.route("*", pathOf("editInfo"), fixture::Reply::json(Json{{"name", "李雷"}}).held());
  server.clearRequests();

  auto c = showOverlay();
  typeName(*c, " 李雷 ");
  ASSERT_TRUE(driver->tap(c->fillUserNameView->nextButton));
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_TRUE(showsText("更新用户名"));
  EXPECT_EQ(server.lastRequest().method, "PUT");
  // The name goes out as typed, spaces included; what is stored later is the server's "李雷".
  EXPECT_EQ(server.lastRequest().field("name"), " 李雷 ");

  server.releaseHeld();
  ASSERT_TRUE(waitUntil([&] { return !names.empty(); }));
  EXPECT_EQ(storedName(), Json("李雷"));
  EXPECT_EQ(names, std::vector<Json>{"李雷"});
  EXPECT_TRUE(indicators().empty());
  // The fade ends between 0.5 and 1.1 seconds from here: the view is still in the window after the
  // first step and gone after the second.
  driver->advance(0.5);
  EXPECT_TRUE(inWindow(*c));
  driver->advance(0.6);
  EXPECT_FALSE(inWindow(*c));
  sub.dispose();
}

// A reply without the saved name keeps the name that was sent instead of emptying the stored one.
TEST_F(FillUserNameTest, AReplyWithoutANameStoresTheSentName) {
  signIn(nullptr);
  // A server that leaves the saved name out.
  server.route("*", pathOf("editInfo"), fixture::Reply::json(Json{{"ok", 1}}).breaksContract());
  auto c = showOverlay();
  typeName(*c, "韩梅梅");
  ASSERT_TRUE(driver->tap(c->fillUserNameView->nextButton));
  ASSERT_TRUE(waitUntil([&] { return storedName() == Json("韩梅梅"); }));
}

TEST_F(FillUserNameTest, ARenameErrorShowsItsTextAndKeepsTheOverlayAndTheName) {
  signIn(nullptr);
  answer("editInfo", Json{{"error", "姓名不合法"}}, 400);
  auto c = showOverlay();
  typeName(*c, "李雷");
  ASSERT_TRUE(driver->tap(c->fillUserNameView->nextButton));
  ASSERT_TRUE(waitUntil([&] { return showsText("姓名不合法"); }));
  // Longer than the 1.1 seconds within which a successful save removes the overlay, so one still
  // here was not dismissed.
  driver->advance(2);
  EXPECT_TRUE(inWindow(*c));
  EXPECT_EQ(c->fillUserNameView->userNameTextField->text(), "李雷");
  EXPECT_EQ(storedName(), Json(nullptr));
}

TEST_F(FillUserNameTest, TheCardKeepsToTheSpaceAboveTheKeyboard) {
  auto c = showOverlay();
  const auto screenSize = views::Screen::main().bounds().size;
  // Posts a keyboard notification by hand with an end frame resting on the bottom of a 667-point
  // screen: a height of 216 gives a top edge of 451.
  auto post = [](const char* name, double height) {
    foundation::NotificationCenter::defaultCenter().post(
        name, nullptr,
        Json{{views::KeyboardFrameEndUserInfoKey, views::Keyboard::frameToJson({0, 667 - height, 375, height})}});
  };
  post(views::KeyboardWillShowNotification, 216);
  EXPECT_EQ(c->fillUserNameView->frame(), views::Rect(0, 0, screenSize.width, screenSize.height - 216));
  post(views::KeyboardWillChangeFrameNotification, 252);
  EXPECT_EQ(c->fillUserNameView->frame(), views::Rect(0, 0, screenSize.width, screenSize.height - 252));
  // The hiding notification still carries a height of 252; the card must go by its name and take
  // the full height again.
  post(views::KeyboardWillHideNotification, 252);
  EXPECT_EQ(c->fillUserNameView->frame(), views::Rect(0, 0, screenSize.width, screenSize.height));
}

}  // namespace fillusernametest
