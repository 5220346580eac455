#include "home/HomeRegistration.h"

#include "app/KLTInjectionModule.h"
#include "home/KLTActivityManager.h"

void registerHomeClasses() {
  BaseManager::registerSubclass<KLTActivityManager>("KLTActivityManager");
  KLTInjectionModule::addOtherSingleton<KLTActivityManager>("KLTActivityManager");
}
