#include "classes/ClassesRegistration.h"

#include "app/KLTInjectionModule.h"
#include "classes/KLTAlertManager.h"

void registerClassesClasses() {
  BaseManager::registerSubclass<KLTAlertManager>("KLTAlertManager");
  KLTInjectionModule::addOtherSingleton<KLTAlertManager>("KLTAlertManager");
}
