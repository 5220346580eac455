/*
 * Watches system notices and closes the class message screen when its class is gone for the user.
 * An announcement passes from the watch to checkSelfClassExit, which picks the first matching
 * notice and hands its text to showClassDenyAlert. The screen, class and child are weak
 * references, so a screen that has closed simply stops the check.
 */
#include "classes/KLTAlertManager.h"

#include "frame/KLTUserType.h"
#include "platform/di/Container.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTSystemNotice.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/ViewControllerAdditional.h"

void KLTAlertManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
}

void KLTAlertManager::awakeFromContainer() { BaseManager::awakeFromContainer(); }

KLTAlertManager::~KLTAlertManager() { destoryObserver(); }

std::optional<std::string> KLTAlertManager::currentTeacherClassId() const {
  auto clazz = currentClass();
  return clazz ? clazz->oid() : std::nullopt;
}

std::optional<std::string> KLTAlertManager::currentParentClassId() const {
  // A parent's screen for a child over all its classes has no class: it is compared with none.
  auto clazz = currentClass();
  return clazz ? clazz->oid() : std::nullopt;
}

void KLTAlertManager::addObserver() {
  auto keeper = di::getBeanFromDIContainer<KLTSystemNotice>();
  if (!keeper) return;
  // Counted only once the notice keeper is found, so isObserving stays false after a failed start.
  // Each call adds its own subscription, and two running watches would both handle an
  // announcement.
  ++watches_;
  // The manager lives as long as the container; its lifetime ends the watches with it.
  KLTAlertManager* self = this;
  lifetime_ += keeper->didReceiveSystemNotice().takeUntil(destroyHook_.signal()).subscribe(
      [self](const KLTSystemNotice::Announcement& announcement) {
        if (self->currentClass_.expired() && self->currentStudent_.expired()) return;
        if (self->controller_.expired()) return;
        self->checkSelfClassExit(announcement.first);
      });
}

void KLTAlertManager::destoryObserver() {
  // One call of the hook ends all running subscriptions, so the count drops to zero rather than by
  // one.
  watches_ = 0;
  destroyHook_();
}

void KLTAlertManager::checkSelfClassExit(const std::vector<KLTSystemNoticeEntityPtr>& notices) {
  // Without a current user or a known type the role is none, and the notice is ignored.
  const auto role = me ? me->currentUserType().value_or(KLTUserTypeNone) : KLTUserTypeNone;
  if (role != KLTUserTypeParent && role != KLTUserTypeTeacher) return;
  const auto classId = role == KLTUserTypeParent ? currentParentClassId() : currentTeacherClassId();
  if (!classId || classId->empty()) return;
  for (const auto& notice : notices) {
    if (!notice) continue;
    // A notice without a type counts as 0 and is passed over.
    const auto type = notice->n_type().value_or(0);
    if (type != 2001 && type != 2002) continue;
    auto data = notice->n_data();
    if (!data || !data->is_object() || !data->contains("clazz_id")) continue;
    if (foundation::json::identityValue(*data, "clazz_id") != classId) continue;
    if (auto classes = di::getBeanFromDIContainer<KLTClass>()) classes->removeClassById(classId);
    showClassDenyAlert(notice->n_text().value_or(""));
    // Stops at the first match, so several notices for the same class in one announcement raise a
    // single alert.
    return;
  }
}

void KLTAlertManager::showClassDenyAlert(const std::string& text) {
  lastClassDenyText_ = text;
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(text);
  alert->setButtonTitles({"确定"});
  alert->buttonTitleColor = KLTColor::redColor01();
  // The screen is taken when the alert is made: a screen set later does not change which stack the
  // button pops. Being weak, it does not keep a closed screen alive.
  std::weak_ptr<views::ViewController> guarded = controller_;
  alert->onSelectHandler = [guarded](std::int64_t) {
    if (auto screen = guarded.lock())
      KPAdditional::popToViewControllerClass(
          *screen, [](const views::ViewController& c) { return c.className() == "KLTMainController"; });
  };
  alert->show();
}
