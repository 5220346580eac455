#pragma once
// Shared by the frame's tests: the app prepared through its own start-up (every folder's classes, the container
// with its eager singletons, the store installed) for one test and shut down after it, optionally with a scripted
// current user in place of the real one.
#include <memory>

#include "app/AppStartup.h"
#include "platform/di/Container.h"
#include "store/KLTMe.h"

namespace frametest {

// A current user whose automatic sign-in answers what the test says.
class ScriptedMe : public KLTMe {
 public:
  rx::Signal<foundation::Json> autoLogin() override { return answer; }
  rx::Signal<foundation::Json> answer = rx::Signal<foundation::Json>::error(foundation::Error("test", 1));
  void sendRole(const foundation::Json& v) { roleChanges_.sendNext(v); }
};

// The app's start-up for the lifetime of the object (in the test environment's data directory and bundle).
class ScopedApp {
 public:
  ScopedApp() : container(AppStartup::prepare({})) {}
  ~ScopedApp() { AppStartup::shutdown(); }
  ScopedApp(const ScopedApp&) = delete;
  ScopedApp& operator=(const ScopedApp&) = delete;

  std::shared_ptr<di::Container> container;
};

// The started app's container with a ScriptedMe as the current user.
class ScopedFrameContainer : public ScopedApp {
 public:
  ScopedFrameContainer() : me(std::make_shared<ScriptedMe>()) { container->bindInstance<KLTMe>(me); }

  std::shared_ptr<ScriptedMe> me;
};

}  // namespace frametest
