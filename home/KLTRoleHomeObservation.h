#pragma once
// What both role homes watch while they are shown: the class-list reload notice (until the next destoryObserver,
// announced by the home's destroy hook) asks for the class list again, and the welcome page follows the signed-in
// user's name. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "store/KLTHomeNotifications.h"
#include "platform/di/Container.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "store/KLTMe.h"

// `reloadToken`, `destroyHook` and `lifetime` are members of the home `weak` points at.
template <class Home>
void observeReloadAndName(const std::weak_ptr<Home>& weak, foundation::ObserverToken& reloadToken,
                          rx::Hook<>& destroyHook, rx::Lifetime& lifetime) {
  reloadToken = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTReloadClassesNotification, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->loadClasses();
      });
  lifetime += destroyHook.signal().take(1).subscribe([weak, &reloadToken](rx::Unit) {
    if (auto self = weak.lock()) reloadToken = {};
  });
  if (auto me = di::getBeanFromDIContainer<KLTMe>()) {
    lifetime += me->didChangeName().takeUntil(lifetime).subscribe([weak](const foundation::Json& name) {
      auto self = weak.lock();
      if (!self || !self->emptyView()) return;
      self->emptyView()->setName(name.is_string() ? std::optional<std::string>(name.get<std::string>()) : std::nullopt);
    });
  }
}
