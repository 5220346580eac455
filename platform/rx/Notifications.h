#pragma once
// The signal of a notification name: each post of `name` (from `sender`, or from anyone when null) is sent as a
// value on the posting thread, until `until` ends, when the signal completes and the observer is removed.
// Each subscription adds its own observer. `center` defaults to the default center and must outlive the
// subscriptions.
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Signal.h"

namespace rx {

Signal<foundation::Notification> notifications(std::string name, LifetimeRef until, const void* sender = nullptr,
                                               foundation::NotificationCenter* center = nullptr);

inline Signal<foundation::Notification> notifications(std::string name, const Lifetime& until,
                                                      const void* sender = nullptr,
                                                      foundation::NotificationCenter* center = nullptr) {
  return notifications(std::move(name), until.ref(), sender, center);
}

}  // namespace rx
