#include "account/KLTFeedbackManager.h"

void KLTFeedbackManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
  feedbackService = c.get<KLTFeedbacksService>();
}

void KLTFeedbackManager::awakeFromContainer() { BaseManager::awakeFromContainer(); }
