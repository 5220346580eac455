#include "classes/KLTAlertManager.h"

void KLTAlertManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
}

void KLTAlertManager::awakeFromContainer() { BaseManager::awakeFromContainer(); }

void KLTAlertManager::showClassDenyAlert(const std::string& text) { lastClassDenyText_ = text; }
