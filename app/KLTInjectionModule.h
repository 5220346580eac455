#pragma once
// The app's module of the container: the eager singletons, created while the container is built.
#include "platform/di/Container.h"

class KLTInjectionModule : public di::Module {
 public:
  void configure() override;

 private:
  void startEagerSingletons();
  void allServices();
  void allOtherSingletons();
};

// Registers the classes of the app folder with the container (idempotent).
void registerAppClasses();
