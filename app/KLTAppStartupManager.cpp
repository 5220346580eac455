#include "app/KLTAppStartupManager.h"

#include "app/MainViewController.h"
#include "frame/KLTInjectionModule.h"
#include "frame/KLTLocationManager.h"
#include "frame/KVStoreSource.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "store/KLTAppConfig.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"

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

void KLTAppStartupManager::addManagerToAwaken(std::string name, std::function<void(di::Container&)> lookup) {
  KLTInjectionModule::addManagerToAwaken(std::move(name), std::move(lookup));
}

std::vector<std::string> KLTAppStartupManager::managersToAwaken() { return KLTInjectionModule::managersToAwaken(); }

std::shared_ptr<di::Container> KLTAppStartupManager::staticInitialize() {
  registerAppClasses();
  KLTInjectionModule module;
  auto container = di::Container::build(module);
  di::setDefaultContainer(container);
  // The entity helpers reach the store through KPHelper; without it no signed-in user could be kept.
  auto database = container->get<KLTDatabase>();
  KPHelper::useStorage(database);
  return container;
}

void KLTAppStartupManager::initProcess() {
  injectSelf();
  autoLoginIfPossible();
  awakenOtherManagers();
  tellIfDataIsNotKept();
}

void KLTAppStartupManager::tellIfDataIsNotKept() {
  // The store in use, which the class-load step installed.
  auto database = KPHelper::storage();
  if (!database || toldDataNotKept_) return;
  std::weak_ptr<KLTAppStartupManager> weak = weak_from_this();
  // Asked on the storage queue, behind the opening the start-up began; the answer comes back to the main queue.
  database->scheduleBlock([database, weak] {
    if (!database->keepsDataOnlyInMemory()) return;
    dispatch::mainQueue()->async([weak] {
      if (auto self = weak.lock()) self->showDataNotKept(foundation::Paths::dataDirectory());
    });
  });
}

void KLTAppStartupManager::showDataNotKept(const std::string& folder) {
  if (toldDataNotKept_) return;
  toldDataNotKept_ = true;
  const auto& bundle = foundation::Bundle::main();
  auto alert = std::make_shared<KLTAlertView>();
  alert->setButtonTitles({bundle.localizedString("ALERT_BUTTON_DATA_NOT_KEPT")});
  alert->setTitle(bundle.localizedString("ALERT_TITLE_DATA_NOT_KEPT"));
  alert->setContent(foundation::str::format(bundle.localizedString("ALERT_CONTENT_DATA_NOT_KEPT"), {folder}));
  alert->contentLabel()->setNumberOfLines(0);
  alert->onButtonTouchUpInside = [](CustomAlertView& shown, int) { shown.close(); };
  alert->show();
}

void KLTAppStartupManager::autoLoginIfPossible() {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  // The delayed setter refers to the manager weakly; the manager is a singleton, so in practice it is there.
  std::weak_ptr<KLTAppStartupManager> weak = weak_from_this();
  // A sign-out while the answer waits (a 401 of a request the sign-in started) makes the answer stale: what is
  // passed on then is "nobody signed in", so the root shows the sign-in rather than an empty home.
  auto setLater = [weak](Reply reply) {
    auto signedOut = std::make_shared<bool>(false);
    auto token = std::make_shared<foundation::ObserverToken>(foundation::NotificationCenter::defaultCenter().addObserver(
        KLTShowLoginNotification, [signedOut](const foundation::Notification&) { *signedOut = true; }));
    dispatch::mainQueue()->after(std::chrono::seconds(1), [weak, reply = std::move(reply), signedOut, token] {
      *token = {};
      if (auto self = weak.lock()) self->setAppDidFinishStart(*signedOut ? std::nullopt : reply);
    });
  };
  lifetime_ += me->autoLogin()
                   .deliverOnMain()
                   .takeUntil(lifetime_)
                   .subscribe([setLater](const foundation::Json& reply) { setLater(reply); },
                              [setLater](const foundation::Error&) { setLater(std::nullopt); });
}

void KLTAppStartupManager::awakenOtherManagers() { KLTInjectionModule::awakenManagers(*di::defaultContainer()); }
