#include "classes/KLTAlertManager.h"

#include "platform/di/Container.h"
#include "platform/foundation/Json.h"
#include "store/KLTSystemNotice.h"

void KLTAlertManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
}

void KLTAlertManager::awakeFromContainer() { BaseManager::awakeFromContainer(); }

void KLTAlertManager::showClassDenyAlert(const std::string& text) { lastClassDenyText_ = text; }

void KLTAlertManager::addObserver() {
  destoryObserver();
  auto keeper = di::getBeanFromDIContainer<KLTSystemNotice>();
  if (!keeper) return;
  // The manager lives as long as the container; its destructor ends the watch.
  KLTAlertManager* self = this;
  observing_ = true;
  watch_ = keeper->didReceiveSystemNotice().subscribe([self](const KLTSystemNotice::Announcement& announcement) {
    for (const auto& notice : announcement.first) {
      if (!notice) continue;
      std::optional<std::string> clazzId;
      if (auto data = notice->n_data(); data && data->is_object() && data->contains("clazz_id")) {
        const auto& id = (*data)["clazz_id"];
        clazzId = id.is_string() ? id.get<std::string>() : id.dump();
      }
      self->handleNotice(notice->n_type().value_or(0), clazzId, notice->n_text().value_or(""));
    }
  });
}

void KLTAlertManager::destoryObserver() {
  watch_.dispose();
  observing_ = false;
}

KLTAlertManager::~KLTAlertManager() { destoryObserver(); }

void KLTAlertManager::handleNotice(std::int64_t type, const std::optional<std::string>& clazzId,
                                   const std::string& text) {
  if (type != 2001 && type != 2002) return;
  if (controller_.expired()) return;
  auto clazz = currentClass_.lock();
  if (!clazz && currentStudent_.expired()) return;
  if (clazz && clazz->oid() != clazzId) return;
  showClassDenyAlert(text);
}
