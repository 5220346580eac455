#include "platform/di/Container.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>
#include <unordered_map>

namespace di {

ContainerError::ContainerError(std::string name, std::string reason)
    : std::logic_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}

namespace detail {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::type_index, Entry> entries;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: lookups may run while the process exits
  return *r;
}

}  // namespace

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  return name;
}

void registerEntry(std::type_index type, Entry entry) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.insert_or_assign(type, std::move(entry));
}

void unregisterEntry(std::type_index type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.erase(type);
}

std::optional<Entry> findEntry(std::type_index type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(type);
  if (it == r.entries.end()) return std::nullopt;
  return it->second;
}

}  // namespace detail

struct Container::Impl {
  std::recursive_mutex mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> singletons;
  std::unordered_map<std::type_index, std::shared_ptr<void>> bound;
  // The classes being created by the current chain of lookups, outermost first.
  std::vector<std::pair<std::type_index, Scope>> creating;

  // True when creating `type` now would repeat forever: it is already being created and only classes of normal
  // scope were asked for since (a singleton in between is stored already and ends the repetition).
  bool wouldRepeat(std::type_index type) const {
    for (auto it = creating.rbegin(); it != creating.rend(); ++it) {
      if (it->first == type) return true;
      if (it->second == Scope::Singleton) return false;
    }
    return false;
  }
};

Container::Container() : impl_(std::make_unique<Impl>()) {}
Container::~Container() = default;

std::shared_ptr<Container> Container::build(Module& module) {
  module.configure();
  auto container = std::make_shared<Container>();
  // Every listed class is checked before any is created, so a misconfiguration leaves nothing half-built.
  for (const auto& eager : module.eagerSingletons()) {
    auto entry = detail::findEntry(eager.type);
    if (!entry || entry->scope != Scope::Singleton) {
      throw ContainerError(kContainerError, (entry ? entry->name : eager.name) +
                                                " is listed as an eager singleton but is not registered with "
                                                "singleton scope");
    }
  }
  for (const auto& eager : module.eagerSingletons()) {
    auto entry = detail::findEntry(eager.type);
    container->resolve(eager.type, *entry);
  }
  return container;
}

std::shared_ptr<void> Container::resolve(std::type_index type, const detail::Entry& fallback) {
  std::lock_guard lock(impl_->mutex);
  if (auto it = impl_->bound.find(type); it != impl_->bound.end()) return it->second;
  if (auto it = impl_->singletons.find(type); it != impl_->singletons.end()) return it->second;

  const std::optional<detail::Entry> registered = detail::findEntry(type);
  const detail::Entry& entry = registered ? *registered : fallback;
  // A singleton is stored before its dependencies are filled, so singletons that need each other resolve; a
  // class of normal scope that needs itself through other normal classes only would never end.
  if (impl_->wouldRepeat(type)) {
    throw ContainerError(kContainerError, entry.name + " depends on itself through its declared dependencies");
  }
  impl_->creating.emplace_back(type, entry.scope);
  struct Leave {
    Impl& impl;
    ~Leave() { impl.creating.pop_back(); }
  } leave{*impl_};

  detail::Made made = entry.make();
  if (entry.scope == Scope::Singleton) impl_->singletons.emplace(type, made.object);
  try {
    if (made.injectable) {
      made.injectable->injectDependencies(*this);
      made.injectable->awakeFromContainer();
    }
  } catch (...) {
    if (entry.scope == Scope::Singleton) impl_->singletons.erase(type);
    throw;
  }
  return made.object;
}

void Container::injectInto(Injectable& object) {
  std::lock_guard lock(impl_->mutex);
  object.injectDependencies(*this);
}

void Container::bind(std::type_index type, std::shared_ptr<void> instance) {
  std::lock_guard lock(impl_->mutex);
  impl_->bound.insert_or_assign(type, std::move(instance));
}

namespace {

std::mutex defaultMutex;
std::shared_ptr<Container> defaultInstance;

}  // namespace

void setDefaultContainer(std::shared_ptr<Container> container) {
  std::lock_guard lock(defaultMutex);
  defaultInstance = std::move(container);
}

std::shared_ptr<Container> defaultContainer() {
  std::lock_guard lock(defaultMutex);
  if (!defaultInstance) throw ContainerError(kContainerError, "there is no default container yet");
  return defaultInstance;
}

bool hasDefaultContainer() {
  std::lock_guard lock(defaultMutex);
  return defaultInstance != nullptr;
}

void Injectable::injectSelf() { defaultContainer()->injectInto(*this); }

}  // namespace di
