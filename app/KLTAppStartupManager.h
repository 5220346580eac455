#pragma once
// The start-up manager: builds the container before the application object exists, and at launch starts the
// automatic sign-in and wakes the background managers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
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

  // Plug-in points for the subsystems built on this one.
  // A manager that initProcess takes from the container (which creates it and runs its awake hook).
  template <class T>
  static void awakenAtLaunch(std::string name) {
    addManagerToAwaken(std::move(name), [](di::Container& c) { c.get<T>(); });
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
