#pragma once
// Shared by the frame's tests: the app's folders registered and the process container built (as the entry does),
// and a fresh container with a scripted current user made the default container for one test.
#include <memory>

#include "account/AccountRegistration.h"
#include "api/ApiRegistration.h"
#include "app/AppDelegate.h"
#include "app/KLTInjectionModule.h"
#include "classes/ClassesRegistration.h"
#include "home/HomeRegistration.h"
#include "platform/di/Container.h"
#include "store/KLTMe.h"

namespace frametest {

inline void registerAppFolders() {
  registerApiClasses();
  registerAccountClasses();
  registerHomeClasses();
  registerClassesClasses();
  AppDelegate::load();
}

// A current user whose automatic sign-in answers what the test says.
class ScriptedMe : public KLTMe {
 public:
  rx::Signal<foundation::Json> autoLogin() override { return answer; }
  rx::Signal<foundation::Json> answer = rx::Signal<foundation::Json>::error(foundation::Error("test", 1));
  void sendRole(const foundation::Json& v) { roleChanges_.sendNext(v); }
};

// A container built from the app's module, with a ScriptedMe as the current user, as the default container for
// its lifetime.
class ScopedFrameContainer {
 public:
  ScopedFrameContainer() : previous_(di::defaultContainer()) {
    KLTInjectionModule module;
    container = di::Container::build(module);
    me = std::make_shared<ScriptedMe>();
    container->bindInstance<KLTMe>(me);
    di::setDefaultContainer(container);
  }
  ~ScopedFrameContainer() { di::setDefaultContainer(previous_); }
  ScopedFrameContainer(const ScopedFrameContainer&) = delete;
  ScopedFrameContainer& operator=(const ScopedFrameContainer&) = delete;

  std::shared_ptr<di::Container> container;
  std::shared_ptr<ScriptedMe> me;

 private:
  std::shared_ptr<di::Container> previous_;
};

}  // namespace frametest
