#pragma once
// The feedback manager: an eager singleton of the container with the current user and the feedback service as
// its declared dependencies.
#include <memory>

#include "api/SmallServices.h"
#include "app/BaseClasses.h"
#include "store/KLTMe.h"

class KLTFeedbackManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override;
  void awakeFromContainer() override;

  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTFeedbacksService> feedbackService;
};
