#include "account/AccountRegistration.h"

#include "account/KLTAccountEditController.h"
#include "account/KLTFeedbackManager.h"
#include "account/KLTFillUserNameController.h"
#include "account/KLTHelpControllers.h"
#include "account/KLTRoleSelectController.h"
#include "app/KLTInjectionModule.h"
#include "platform/views/Storyboard.h"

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
}
