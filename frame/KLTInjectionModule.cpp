#include "frame/KLTInjectionModule.h"

#include <mutex>

#include "frame/BaseClasses.h"
#include "store/KLTAppConfig.h"
#include "app/KLTAppStartupManager.h"
#include "frame/KLTLocationManager.h"
#include "app/MainViewController.h"
#include "store/KLTMe.h"
#include "frame/KVStoreSource.h"

namespace {

struct EagerList {
  std::mutex mutex;
  // {name, adds it to a module}, in the order added; first the services, then the others.
  std::vector<std::pair<std::string, std::function<void(KLTInjectionModule&)>>> services, others;
};

EagerList& eagerList() {
  static EagerList list;
  return list;
}

}  // namespace

void registerAppClasses() {
  BaseManager::registerSubclass<KLTAppStartupManager>("KLTAppStartupManager");
  BaseDataSource::registerSubclass<KVStoreSource>("KVStoreSource");
  di::registerClass<KLTMe>(di::Scope::Singleton, "KLTMe");
  BaseManager::registerSubclass<KLTAppConfig>("KLTAppConfig");
  BaseManager::registerSubclass<KLTLocationManager>("KLTLocationManager");
  BaseDataSource::registerSubclass<GeoMapKitDataSource>("GeoMapKitDataSource");
  registerRootScenes();
  KLTInjectionModule::addOtherSingleton<KLTAppStartupManager>("KLTAppStartupManager");
  // Made with the container, so it is the current user's configuration loader before the first sign-in.
  KLTInjectionModule::addOtherSingleton<KLTAppConfig>("KLTAppConfig");
}

void KLTInjectionModule::addEager(bool service, std::string name, std::function<void(KLTInjectionModule&)> add) {
  std::lock_guard lock(eagerList().mutex);
  auto& list = service ? eagerList().services : eagerList().others;
  for (auto& entry : list) {
    if (entry.first == name) {
      entry.second = std::move(add);
      return;
    }
  }
  list.emplace_back(std::move(name), std::move(add));
}

std::vector<std::string> KLTInjectionModule::eagerSingletonNames() {
  std::lock_guard lock(eagerList().mutex);
  std::vector<std::string> names;
  for (const auto& entry : eagerList().services) names.push_back(entry.first);
  for (const auto& entry : eagerList().others) names.push_back(entry.first);
  return names;
}

void KLTInjectionModule::configure() { startEagerSingletons(); }

void KLTInjectionModule::startEagerSingletons() {
  allServices();
  allOtherSingletons();
}

void KLTInjectionModule::allServices() {
  std::vector<std::function<void(KLTInjectionModule&)>> adds;
  {
    std::lock_guard lock(eagerList().mutex);
    for (const auto& entry : eagerList().services) adds.push_back(entry.second);
  }
  for (const auto& add : adds) add(*this);
}

void KLTInjectionModule::allOtherSingletons() {
  std::vector<std::function<void(KLTInjectionModule&)>> adds;
  {
    std::lock_guard lock(eagerList().mutex);
    for (const auto& entry : eagerList().others) adds.push_back(entry.second);
  }
  for (const auto& add : adds) add(*this);
}
