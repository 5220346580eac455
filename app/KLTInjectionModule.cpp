/*
 * Makes the app folder's classes known to the container by name and lists the managers to be
 * created eagerly. The module's configure does not call registerAppClasses, so the registrations
 * have to be made separately.
 */
#include "app/KLTInjectionModule.h"

#include "app/BaseClasses.h"
#include "app/KLTAppStartupManager.h"
#include "app/KLTMe.h"
#include "app/KVStoreSource.h"
#include "app/Managers.h"

void registerAppClasses() {
  BaseManager::registerSubclass<KLTAppStartupManager>("KLTAppStartupManager");
  BaseManager::registerSubclass<KLTActivityManager>("KLTActivityManager");
  BaseManager::registerSubclass<KLTFeedbackManager>("KLTFeedbackManager");
  BaseManager::registerSubclass<KLTAlertManager>("KLTAlertManager");
  BaseService::registerSubclass<KLTFeedbackService>("KLTFeedbackService");
  BaseService::registerSubclass<KLTActivityService>("KLTActivityService");
  BaseDataSource::registerSubclass<KVStoreSource>("KVStoreSource");
  // Unlike the classes above, KLTMe states its scope itself, as no base class registers it.
  di::registerClass<KLTMe>(di::Scope::Singleton, "KLTMe");
}

void KLTInjectionModule::configure() { startEagerSingletons(); }

void KLTInjectionModule::startEagerSingletons() {
  allServices();
  allOtherSingletons();
}

void KLTInjectionModule::allServices() {
  // The looping and user services join this list when they are built.
}

// A manager needs both its registration above and an entry here to be created with the container.
void KLTInjectionModule::allOtherSingletons() {
  registerEagerSingleton<KLTAppStartupManager>();
  registerEagerSingleton<KLTActivityManager>();
  registerEagerSingleton<KLTFeedbackManager>();
  registerEagerSingleton<KLTAlertManager>();
}
