#include "platform/rx/Notifications.h"

#include <memory>

namespace rx {

Signal<foundation::Notification> notifications(std::string name, LifetimeRef until, const void* sender,
                                               foundation::NotificationCenter* center) {
  using foundation::Notification;
  auto observed = Signal<Notification>::create([name, sender, center](const Subscriber<Notification>& out) {
    foundation::NotificationCenter& c = center ? *center : foundation::NotificationCenter::defaultCenter();
    auto token = std::make_shared<foundation::ObserverToken>(
        c.addObserver(name, sender, [out](const Notification& n) { out.sendNext(n); }));
    // Removing the observer waits for a post running on another thread, so no value follows the disposal.
    return Disposable([token] { token->reset(); });
  });
  return observed.takeUntil(std::move(until));
}

}  // namespace rx
