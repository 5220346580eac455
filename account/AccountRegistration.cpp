#include "account/AccountRegistration.h"

#include "account/KLTFeedbackManager.h"
#include "app/KLTInjectionModule.h"

void registerAccountClasses() {
  BaseManager::registerSubclass<KLTFeedbackManager>("KLTFeedbackManager");
  KLTInjectionModule::addOtherSingleton<KLTFeedbackManager>("KLTFeedbackManager");
}
