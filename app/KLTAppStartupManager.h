#pragma once
// The start-up manager: builds the container before the application object exists, and at launch starts the
// automatic sign-in and wakes the background managers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "frame/KLTInjectionModule.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonFwd.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"

class KLTAppStartupManager : public BaseManager, public std::enable_shared_from_this<KLTAppStartupManager> {
 public:
  using Reply = std::optional<foundation::Json>;

  // Registers the app's classes, builds the container from KLTInjectionModule (creating its eager singletons),
  // makes it the default container and installs the container's KLTDatabase as the store of the entity helpers.
  // Returns the container.
  static std::shared_ptr<di::Container> staticInitialize();

  // Process work at launch, on the main thread: injectSelf, autoLoginIfPossible, awakenOtherManagers, then
  // tellIfDataIsNotKept.
  void initProcess();
  // Once the store is open: when it could keep no file (a data folder that cannot be written), an alert tells the
  // user that this run's data lives in memory only and is lost at exit. Once per run.
  void tellIfDataIsNotKept();

  // The automatic sign-in's reply, or nothing after a failure or when the user was signed out (a 401 of another
  // request) before it was passed on; set 1.0 s after each answer, on the main thread.
  Reply appDidFinishStart() const { return appDidFinishStart_.get(); }
  void setAppDidFinishStart(Reply reply) { appDidFinishStart_.set(std::move(reply)); }
  // New values only (no current value at subscription).
  rx::Signal<Reply> appDidFinishStartChanges() const { return appDidFinishStart_.changes(); }

  // The managers that initProcess takes from the container (which creates them and runs their awake hooks): the
  // folders add theirs through KLTInjectionModule::awakenAtLaunch, which these forward to.
  template <class T>
  static void awakenAtLaunch(std::string name) {
    KLTInjectionModule::awakenAtLaunch<T>(std::move(name));
  }
  static void addManagerToAwaken(std::string name, std::function<void(di::Container&)> lookup);
  static std::vector<std::string> managersToAwaken();

 private:
  void autoLoginIfPossible();
  void awakenOtherManagers();
  void showDataNotKept(const std::string& folder);

  rx::Property<Reply> appDidFinishStart_;
  bool toldDataNotKept_ = false;
  rx::Lifetime lifetime_;
};

// Registers the classes of the frame and the root (and the current user and the app configuration, which the
// root's start-up needs) with the container and their eager singletons with the module (idempotent).
void registerAppClasses();
