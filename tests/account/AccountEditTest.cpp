// The account screen: the name shown, the rename sent untrimmed and stored, the checks that send nothing, the
// length limit, the server error, and going back only after the confirmation has gone.
#include <gtest/gtest.h>

#include "tests/account/AccountFixture.h"
#include "account/KLTAccountEditController.h"
#include "platform/views/Storyboard.h"

namespace accountedittest {

using namespace accounttest;

// Each test starts signed in as 王芳 with the edit screen pushed over the home screen, so a saved
// name has a screen to go back to.
class AccountEditTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    signIn("王芳");
    // Forgets the sign-in's own requests, so that the counts in the tests cover the edit screen
    // alone.
    server.clearRequests();
    edit = views::Storyboard::named("Mine").instantiate<KLTAccountEditController>("KLTAccountEditController");
    nav->pushViewController(edit, true);
    driver->advance(1);
  }
  // Empties the field first and then types the text as one insertion: a text over the limit is
  // refused as a whole and leaves the field empty.
  void enterName(const std::string& text) {
    edit->tfName->setText("");
    edit->tfName->becomeFirstResponder();
    driver->type(text);
  }
  bool onTop() const { return nav->topViewController() == edit; }

  std::shared_ptr<KLTAccountEditController> edit;
};

TEST_F(AccountEditTest, ShowsTheNameAndSavesItUntrimmedThenGoesBackAfterTheToast) {
  EXPECT_EQ(edit->tfName->text(), "王芳");
  ASSERT_TRUE(edit->tfName->attributedPlaceholder());
  EXPECT_EQ(edit->tfName->attributedPlaceholder()->attributesAt(0).color, views::Color::rgb(217, 217, 217));
  EXPECT_TRUE(showsText("账户&安全"));
  EXPECT_FALSE(showsText("生日"));
  answer("editInfo", Json{{"name", " 李老师 "}});
  enterName(" 李老师 ");
  ASSERT_TRUE(driver->tap(edit->saveButton));
  ASSERT_TRUE(waitUntil([&] { return showsText("姓名修改成功"); }));

  ASSERT_EQ(server.requestCount(), 1u);
  const auto& request = server.lastRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.field("name"), " 李老师 ");
  // A rename carries no password fields, not even empty ones.
  EXPECT_FALSE(request.field("old_password"));
  EXPECT_FALSE(request.field("new_password"));
  EXPECT_EQ(storedName(), Json(" 李老师 "));
  EXPECT_FALSE(edit->tfName->isFirstResponder());

  // Half a second on, the toast still holds the screen; after two seconds in all it has gone back.
  driver->advance(0.5);
  EXPECT_TRUE(onTop());
  driver->advance(1.5);
  EXPECT_FALSE(onTop());
}

TEST_F(AccountEditTest, EmptyOrBlankNamesAreRefusedWithoutARequest) {
  const std::pair<const char*, const char*> cases[] = {{"", "请输入姓名"}, {"   ", "姓名不能只有空格"}};
  for (const auto& [text, toast] : cases) {
    SCOPED_TRACE(text);
    enterName(text);
    ASSERT_TRUE(driver->tap(edit->saveButton));
    driver->advance(0.1);
    EXPECT_TRUE(driver->viewWithText(toast));
    // Lets this case's toast go before the next case looks for its own.
    driver->advance(2);
  }
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(storedName(), Json("王芳"));
}

TEST_F(AccountEditTest, TheNameTakesAtMostTwentyCharacters) {
  // Twenty characters, sixty bytes in UTF-8: the limit counts characters, so all of them fit and
  // the next one is refused.
  enterName("一二三四五六七八九十一二三四五六七八九十");
  driver->type("多");
  EXPECT_EQ(edit->tfName->text(), "一二三四五六七八九十一二三四五六七八九十");
  // A paste that would pass the limit is refused.
  enterName("一二三四五六七八九十一二三四五六七八九十多");
  EXPECT_EQ(edit->tfName->text(), "");
  // So is a composition whose commit would pass it: refused whole, not cut to twenty.
  enterName("一二三四五六七八九十一二三四五六七八九");
  // Nineteen characters leave room for one. A commit cut to fit would show twenty, so finding
  // nineteen proves that nothing of it was taken.
  ASSERT_TRUE(driver->composeText("nihao"));
  ASSERT_TRUE(driver->commitComposition());
  EXPECT_EQ(edit->tfName->text(), "一二三四五六七八九十一二三四五六七八九");
  // The check itself at its boundary: twenty pass, twenty-one do not.
  EXPECT_TRUE(KLTAccountEditController::checkNameEditorLength("一二三四五六七八九十一二三四五六七八九十"));
  EXPECT_FALSE(KLTAccountEditController::checkNameEditorLength("一二三四五六七八九十一二三四五六七八九十多"));
}

TEST_F(AccountEditTest, AServerErrorIsShownAndTheScreenAndStoredNameStay) {
  answer("editInfo", Json{{"error", "姓名不合法"}}, 400);
  enterName("李雷");
  ASSERT_TRUE(driver->tap(edit->saveButton));
  ASSERT_TRUE(waitUntil([&] { return showsText("姓名不合法"); }));
  // As long as a successful save takes to go back, so a screen still on top shows that an error
  // does not close it.
  driver->advance(2);
  EXPECT_TRUE(onTop());
  EXPECT_EQ(storedName(), Json("王芳"));
}

}  // namespace accountedittest
