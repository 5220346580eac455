#pragma once
// The eager singleton managers of the account, home and classes subsystems, with what the container needs of
// them: their declared dependencies and awake hooks. Each grows its own work in its subsystem.
#include <memory>
#include <string>

#include "app/BaseClasses.h"
#include "app/KLTMe.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"

// The feedback service of the server API (least form: the feedback manager's dependency).
class KLTFeedbackService : public BaseService {};
// The activity service of the server API (least form: the activity manager's dependency).
class KLTActivityService : public BaseService {};

class KLTFeedbackManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override;
  void awakeFromContainer() override;

  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTFeedbackService> feedbackService;
};

class KLTActivityManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override;
  // Runs the base's hook, then follows the current user's role changes.
  void awakeFromContainer() override;

  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTActivityService> activityService;

 protected:
  // Called on the main thread with each new role value.
  virtual void roleDidChange(const foundation::Json& userType) { (void)userType; }

 private:
  rx::Lifetime lifetime_;
};

class KLTAlertManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override;
  void awakeFromContainer() override;

  std::shared_ptr<KLTMe> me;
};
