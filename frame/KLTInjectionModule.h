#pragma once
// The app's module of the container: the eager singletons, created while the container is built, and the managers
// woken at launch. Every folder adds its own from its registration function (which runs before the container is
// built), and the composition root builds the container from this module, so no folder depends on the root.
#include <functional>
#include <string>
#include <vector>

#include "platform/di/Container.h"

class KLTInjectionModule : public di::Module {
 public:
  void configure() override;

  // Adds T to the services list / the list of other singletons. A second call under the same name replaces the
  // first. T must be registered with singleton scope by the time the container is built.
  template <class T>
  static void addService(std::string name) {
    addEager(true, std::move(name), [](KLTInjectionModule& m) { m.registerEagerSingleton<T>(); });
  }
  template <class T>
  static void addOtherSingleton(std::string name) {
    addEager(false, std::move(name), [](KLTInjectionModule& m) { m.registerEagerSingleton<T>(); });
  }
  // The names of the eager singletons: the services, then the others.
  static std::vector<std::string> eagerSingletonNames();

  // A manager that the start-up takes from the container at launch (which creates it and runs its awake hook),
  // after the automatic sign-in has started. A second call under the same name replaces the first.
  template <class T>
  static void awakenAtLaunch(std::string name) {
    addManagerToAwaken(std::move(name), [](di::Container& c) { c.get<T>(); });
  }
  static void addManagerToAwaken(std::string name, std::function<void(di::Container&)> lookup);
  static std::vector<std::string> managersToAwaken();
  // Takes every manager added above from `container`, in the order added.
  static void awakenManagers(di::Container& container);

 private:
  static void addEager(bool service, std::string name, std::function<void(KLTInjectionModule&)> add);
  void startEagerSingletons();
  void allServices();
  void allOtherSingletons();
};
