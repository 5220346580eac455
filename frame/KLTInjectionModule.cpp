/*
 * Keeps a process-wide list of named closures and replays it on a container. Registration stores
 * at most one closure per name in each list; configure() later replays the services and then the
 * other singletons on the module, and awakenManagers() runs the wake-up lookups on the container
 * it is given. Each replay works on a copy taken under the lock, so an entry added after that copy
 * waits for the next replay.
 */
#include "frame/KLTInjectionModule.h"

#include <mutex>

namespace {

// One mutex guards all three lists.
struct EagerList {
  std::mutex mutex;
  // {name, adds it to a module}, in the order added; first the services, then the others.
  std::vector<std::pair<std::string, std::function<void(KLTInjectionModule&)>>> services, others;
  // {name, takes it from a container}, in the order added.
  std::vector<std::pair<std::string, std::function<void(di::Container&)>>> awaken;
};

// Built on first use, so folders can register in any order, even during static initialisation.
EagerList& eagerList() {
  static EagerList list;
  return list;
}

}  // namespace

void KLTInjectionModule::addEager(bool service, std::string name, std::function<void(KLTInjectionModule&)> add) {
  std::lock_guard lock(eagerList().mutex);
  auto& list = service ? eagerList().services : eagerList().others;
  for (auto& entry : list) {
    if (entry.first == name) {
      // A replacement keeps the original position. Only the chosen list is searched, so one name
      // may appear in both.
      entry.second = std::move(add);
      return;
    }
  }
  list.emplace_back(std::move(name), std::move(add));
}

std::vector<std::string> KLTInjectionModule::eagerSingletonNames() {
  std::lock_guard lock(eagerList().mutex);
  std::vector<std::string> names;
  for (const auto& entry : eagerList().services) names.push_back(entry.first);
  for (const auto& entry : eagerList().others) names.push_back(entry.first);
  return names;
}

void KLTInjectionModule::configure() { startEagerSingletons(); }

void KLTInjectionModule::startEagerSingletons() {
  allServices();
  allOtherSingletons();
}

void KLTInjectionModule::allServices() {
  std::vector<std::function<void(KLTInjectionModule&)>> adds;
  {
    // The lock ends with this block, before any closure runs: std::mutex is not recursive, so a
    // closure that registered something would otherwise deadlock.
    std::lock_guard lock(eagerList().mutex);
    for (const auto& entry : eagerList().services) adds.push_back(entry.second);
  }
  for (const auto& add : adds) add(*this);
}

void KLTInjectionModule::allOtherSingletons() {
  std::vector<std::function<void(KLTInjectionModule&)>> adds;
  {
    std::lock_guard lock(eagerList().mutex);
    for (const auto& entry : eagerList().others) adds.push_back(entry.second);
  }
  for (const auto& add : adds) add(*this);
}

void KLTInjectionModule::addManagerToAwaken(std::string name, std::function<void(di::Container&)> lookup) {
  std::lock_guard lock(eagerList().mutex);
  for (auto& entry : eagerList().awaken) {
    if (entry.first == name) {
      entry.second = std::move(lookup);
      return;
    }
  }
  eagerList().awaken.emplace_back(std::move(name), std::move(lookup));
}

std::vector<std::string> KLTInjectionModule::managersToAwaken() {
  std::lock_guard lock(eagerList().mutex);
  std::vector<std::string> names;
  for (const auto& entry : eagerList().awaken) names.push_back(entry.first);
  return names;
}

void KLTInjectionModule::awakenManagers(di::Container& container) {
  std::vector<std::function<void(di::Container&)>> lookups;
  {
    std::lock_guard lock(eagerList().mutex);
    for (const auto& entry : eagerList().awaken) lookups.push_back(entry.second);
  }
  // Runs without the lock, so a lookup may itself register a manager.
  for (const auto& lookup : lookups) lookup(container);
}
