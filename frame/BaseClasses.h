#pragma once
// The framework bases of long-lived objects. Managers and services are container singletons; data sources are
// created anew for every lookup unless a subclass registers itself otherwise. Each folder's registration function
// registers its classes through the helpers here, so a class gets its base's scope.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/di/Container.h"

// Base of the managers: start and stop hooks that do nothing here.
class BaseManager : public di::Injectable {
 public:
  virtual void start() {}
  virtual void stop() {}

  // Registers T (a manager) with singleton scope under its class name.
  template <class T>
  static void registerSubclass(std::string name) {
    di::registerClass<T>(di::Scope::Singleton, std::move(name));
  }
};

// Base of the services (server module services, looping services).
class BaseService : public di::Injectable {
 public:
  template <class T>
  static void registerSubclass(std::string name) {
    di::registerClass<T>(di::Scope::Singleton, std::move(name));
  }
};

// Base of the data sources (HTTP transport, location source, key-value cache). Also makes the User-Agent text.
class BaseDataSource : public di::Injectable {
 public:
  template <class T>
  static void registerSubclass(std::string name) {
    di::registerClass<T>(di::Scope::Normal, std::move(name));
  }

  // Configuration hook for subclasses; the base only writes a debug line.
  virtual void config();

  // "<system name>/<system version>/<readable device type>/<app version>/<network type>"; every "/" inside the
  // first four parts becomes a blank, so the text always has exactly four separators.
  static std::string kltUserAgent();
  // Every "/" becomes " "; nothing gives "".
  static std::string replaceSlash(const std::optional<std::string>& text);
  // The data-network type as text: 0 "No wifi or cellular", 1 "2G", 2 "3G", 3 "4G", 4 "LTE", 5 "Wifi", others "".
  static std::string networkState();
  static std::string networkStateText(std::int64_t type);
};
