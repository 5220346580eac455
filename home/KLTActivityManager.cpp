#include "home/KLTActivityManager.h"

void KLTActivityManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
  activityService = c.get<KLTActivityService>();
}

void KLTActivityManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  if (!me) return;
  // The subscription ends with the manager's lifetime.
  lifetime_ += me->didChangeRole().takeUntil(lifetime_).subscribe(
      [this](const foundation::Json& type) { roleDidChange(type); });
}
