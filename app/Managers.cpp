/*
 * Fills the three managers' dependencies from the container, after the base's own, and starts the
 * activity manager's watch on role changes when it awakes.
 */
#include "app/Managers.h"

void KLTFeedbackManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
  feedbackService = c.get<KLTFeedbackService>();
}

void KLTFeedbackManager::awakeFromContainer() { BaseManager::awakeFromContainer(); }

void KLTActivityManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
  activityService = c.get<KLTActivityService>();
}

void KLTActivityManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  if (!me) return;
  // The handler holds a bare `this`, so the subscription is bound to lifetime_, a member of the
  // same object.
  lifetime_ += me->didChangeRole().takeUntil(lifetime_).subscribe(
      [this](const foundation::Json& type) { roleDidChange(type); });
}

void KLTAlertManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
}

void KLTAlertManager::awakeFromContainer() { BaseManager::awakeFromContainer(); }
