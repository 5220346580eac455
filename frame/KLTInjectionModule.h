#pragma once
// The app's module of the container: the eager singletons, created while the container is built. The frame lists
// its own; every subsystem adds its eager singletons from its registration function (which runs before the
// container is built), so the frame does not depend on the subsystems built on it.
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

 private:
  static void addEager(bool service, std::string name, std::function<void(KLTInjectionModule&)> add);
  void startEagerSingletons();
  void allServices();
  void allOtherSingletons();
};

// Registers the classes of the app folder with the container and its eager singletons with the module
// (idempotent).
void registerAppClasses();
