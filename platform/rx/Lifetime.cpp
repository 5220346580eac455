/*
 * Holds an owner's end actions and tied disposables in a state shared with its refs, which may
 * outlive the owner. Ending marks the state and takes the actions out under the lock, then
 * disposes and runs them without it. An action registered later runs at once.
 */
#include "platform/rx/Lifetime.h"

#include <map>
#include <mutex>
#include <vector>

namespace rx {

struct LifetimeRef::State {
  std::mutex mutex;
  bool ended = false;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> actions;
  CompositeDisposable disposables;
};

bool LifetimeRef::hasEnded() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

Disposable LifetimeRef::onEnd(std::function<void()> action) const {
  if (!state_) {
    action();
    return {};
  }
  std::uint64_t id;
  {
    std::unique_lock lock(state_->mutex);
    if (state_->ended) {
      // Unlocked first because the action may call back into this lifetime, and the mutex is not
      // recursive.
      lock.unlock();
      action();
      return {};
    }
    id = state_->nextId++;
    state_->actions.emplace(id, std::move(action));
  }
  std::weak_ptr<State> weak = state_;
  return Disposable([weak, id] {
    if (auto s = weak.lock()) {
      std::function<void()> removed;  // destroyed outside the lock
      std::lock_guard lock(s->mutex);
      auto it = s->actions.find(id);
      if (it != s->actions.end()) {
        removed = std::move(it->second);
        s->actions.erase(it);
      }
    }
  });
}

Lifetime::Lifetime() : state_(std::make_shared<LifetimeRef::State>()) {}

Lifetime::~Lifetime() { end(); }

void Lifetime::end() {
  std::map<std::uint64_t, std::function<void()>> actions;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return;
    state_->ended = true;
    actions.swap(state_->actions);
  }
  state_->disposables.dispose();
  // Ids only grow, so the map yields registration order. Actions already swapped out still run,
  // even if their disposable is disposed meanwhile.
  for (auto& [id, action] : actions) action();
}

bool Lifetime::hasEnded() const { return ref().hasEnded(); }

void Lifetime::add(Disposable d) const { state_->disposables.add(std::move(d)); }

}  // namespace rx
