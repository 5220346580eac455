#pragma once
// The class alert manager: an eager singleton of the container with the current user as its declared dependency.
#include <memory>

#include "app/BaseClasses.h"
#include "store/KLTMe.h"

class KLTAlertManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override;
  void awakeFromContainer() override;

  std::shared_ptr<KLTMe> me;
};
