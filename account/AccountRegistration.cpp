#include "account/AccountRegistration.h"

#include "account/KLTAccountEditController.h"
#include "account/KLTFeedbackManager.h"
#include "account/KLTFillUserNameController.h"
#include "account/KLTHelpControllers.h"
#include "account/KLTLoginController.h"
#include "account/KLTRegisterController.h"
#include "account/KLTRoleSelectController.h"
#include "account/KLTVerifyCodeController.h"
#include "app/KLTInjectionModule.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"

namespace {

// The sign-in storyboard: its navigation controller starts at the account start screen.
void registerLoginScenes() {
  using views::Storyboard;
  Storyboard::registerFactory("Login", "KLTLoginNavController", [] {
    return std::make_shared<views::NavigationController>(std::make_shared<KLTAccountMainController>());
  });
  Storyboard::registerFactory("Login", "KLTAccountMainController",
                              [] { return std::make_shared<KLTAccountMainController>(); });
  Storyboard::registerFactory("Login", "KLTLoginController", [] { return std::make_shared<KLTLoginController>(); });
  Storyboard::registerFactory("Login", "KLTVerifyCodeController",
                              [] { return std::make_shared<KLTVerifyCodeController>(); });
  Storyboard::registerFactory("Login", "KLTRoleChoiceController",
                              [] { return std::make_shared<KLTRoleChoiceController>(); });
  Storyboard::registerFactory("Login", "KLTRegisterController",
                              [] { return std::make_shared<KLTRegisterController>(); });
}

}  // namespace

void registerAccountClasses() {
  BaseManager::registerSubclass<KLTFeedbackManager>("KLTFeedbackManager");
  KLTInjectionModule::addOtherSingleton<KLTFeedbackManager>("KLTFeedbackManager");

  views::Storyboard::registerFactory("Home", "KLTRoleChangeController",
                                     [] { return std::make_shared<KLTRoleSelectController>(); });
  views::Storyboard::registerFactory("Mine", "KLTAccountEditController",
                                     [] { return std::make_shared<KLTAccountEditController>(); });
  views::Storyboard::registerFactory("Mine", "KLTAppAboutController",
                                     [] { return std::make_shared<KLTAppAboutController>(); });
  views::Storyboard::registerFactory("Mine", "KLTUserAlertHelpController",
                                     [] { return std::make_shared<KLTUserAlertHelpController>(); });
  views::Nib::registerFactory("KLTAddUserNameView", [] { return std::make_shared<KLTAddUserNameView>(); });
  registerLoginScenes();
}
