#include "classes/KLTAlertManager.h"

void KLTAlertManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
}

void KLTAlertManager::awakeFromContainer() { BaseManager::awakeFromContainer(); }
