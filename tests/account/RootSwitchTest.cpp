// The root container holds the sign-in screens and leaves them for the home screen after a code sign-in.
#include "account/KLTAccountMainController.h"
#include "tests/account/AccountFixture.h"


namespace accounttest {
namespace rootswitchtest {

class RootSwitchTest : public SignInTest {};

TEST_F(RootSwitchTest, CodeSignInSwitchesTheRootToTheHomeScreen) {
  registerRootScenes();
  auto root = std::make_shared<MainViewController>();
  window->setRootViewController(root);
  driver->settle();
  auto login = std::dynamic_pointer_cast<views::NavigationController>(root->loginController());
  ASSERT_TRUE(login);
  ASSERT_TRUE(std::dynamic_pointer_cast<KLTAccountMainController>(login->viewControllers().front()));
  root->showLogin({});
  driver->advance(1);
  ASSERT_EQ(root->currentController(), root->loginController());

  auto code = std::make_shared<KLTVerifyCodeController>();
  code->phone = kPhone;
  code->value = "v";
  code->encryption = "e";
  login->pushViewController(code, false);
  driver->settle();
  answer("verifyAccount",
         {{"phone", kPhone}, {"oid", "u1"}, {"session_id", "s1"}, {"user_type", 25}, {"user_status", 1}});
  for (std::uint64_t tag = 0; tag < 4; ++tag) code->textFieldWithTag(tag)->setText(std::to_string(tag + 1));
  code->submitVerifyData();
  waitUntil([&] { return !homeTypes.empty(); });
  driver->advance(1);
  EXPECT_EQ(homeTypes, std::vector<Json>{Json(25)});
  EXPECT_EQ(root->currentController(), root->sideController());
}

// A sign-out that comes while the home still fades in (a 401 of the home's first request) ends on the sign-in, and
// a sign-in that comes while the sign-in fades in ends on the home: the last switch asked for wins.
TEST_F(RootSwitchTest, TheLastSwitchAskedForWinsWhenItComesDuringAnother) {
  registerRootScenes();
  auto root = std::make_shared<MainViewController>();
  window->setRootViewController(root);
  driver->settle();
  root->showLogin({});
  driver->advance(1);
  ASSERT_EQ(root->currentController(), root->loginController());

  root->showHome({});
  driver->advance(MainViewController::kSwitchDuration / 3);
  root->showLogin({});
  driver->advance(2);
  EXPECT_EQ(root->currentController(), root->loginController());
  EXPECT_FALSE(root->loginController()->view()->isHidden());
  EXPECT_TRUE(root->sideController()->view()->isHidden());

  root->showHome({});
  driver->advance(MainViewController::kSwitchDuration / 3);
  root->showLogin({});
  root->showHome({});
  driver->advance(2);
  EXPECT_EQ(root->currentController(), root->sideController());
  EXPECT_TRUE(root->loginController()->view()->isHidden());
  EXPECT_FALSE(root->sideController()->view()->isHidden());
}

}  // namespace rootswitchtest
}  // namespace accounttest
