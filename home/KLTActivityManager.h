#pragma once
// The activity manager: an eager singleton of the container with the current user and the activity service as
// its declared dependencies; once awake it follows the current user's role changes.
#include <memory>

#include "api/SmallServices.h"
#include "app/BaseClasses.h"
#include "store/KLTMe.h"
#include "platform/foundation/JsonFwd.h"
#include "platform/rx/Lifetime.h"

class KLTActivityManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override;
  // Runs the base's hook, then subscribes to the current user's role changes.
  void awakeFromContainer() override;

  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTActivityService> activityService;

 protected:
  // Called on the main thread with each new role value.
  virtual void roleDidChange(const foundation::Json& userType) { (void)userType; }

 private:
  rx::Lifetime lifetime_;
};
