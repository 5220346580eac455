/*
 * Turns message polling on when the app becomes active and off when it resigns, keeping no state
 * itself.
 */
#include "app/KLTMessageWidget.h"

#include "msgservice/KLTPollingServices.h"

void KLTMessageWidget::applicationDidBecomeActive(Application&) {
  di::getBeanFromDIContainer<KLTMessageLoopingService>()->addMessageLoopingForce(false);
}

void KLTMessageWidget::applicationWillResignActive(Application&) {
  di::getBeanFromDIContainer<KLTMessageLoopingService>()->removeMessageLooping();
}
