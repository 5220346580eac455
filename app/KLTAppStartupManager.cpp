#include "app/KLTAppStartupManager.h"

#include <mutex>

#include "frame/KLTInjectionModule.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"

namespace {

struct PlugIns {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::function<void(di::Container&)>>> awaken;
};

PlugIns& plugIns() {
  static PlugIns p;
  return p;
}

}  // namespace

void KLTAppStartupManager::addManagerToAwaken(std::string name, std::function<void(di::Container&)> lookup) {
  std::lock_guard lock(plugIns().mutex);
  for (auto& entry : plugIns().awaken) {
    if (entry.first == name) {
      entry.second = std::move(lookup);
      return;
    }
  }
  plugIns().awaken.emplace_back(std::move(name), std::move(lookup));
}

std::vector<std::string> KLTAppStartupManager::managersToAwaken() {
  std::lock_guard lock(plugIns().mutex);
  std::vector<std::string> names;
  for (const auto& entry : plugIns().awaken) names.push_back(entry.first);
  return names;
}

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

void KLTAppStartupManager::awakenOtherManagers() {
  std::vector<std::function<void(di::Container&)>> lookups;
  {
    std::lock_guard lock(plugIns().mutex);
    for (const auto& entry : plugIns().awaken) lookups.push_back(entry.second);
  }
  auto container = di::defaultContainer();
  for (const auto& lookup : lookups) lookup(*container);
}
