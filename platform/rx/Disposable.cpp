/*
 * Runs a cleanup action at most once, and groups such handles so that one call disposes them all.
 * Copies share one state, so disposing any copy counts for every other. Locks cover only the
 * moving of actions and children; the actions run after release and may call back into the same
 * handle.
 */
#include "platform/rx/Disposable.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace rx {

struct Disposable::State {
  std::atomic<bool> disposed{false};
  std::mutex mutex;
  std::function<void()> action;
};

Disposable::Disposable(std::function<void()> action) : state_(std::make_shared<State>()) {
  state_->action = std::move(action);
}

void Disposable::dispose() const {
  // The atomic exchange lets one caller through; a second returns at once, even while the action
  // still runs on another thread.
  if (!state_ || state_->disposed.exchange(true)) return;
  std::function<void()> action;
  {
    std::lock_guard lock(state_->mutex);
    action.swap(state_->action);
  }
  // Released after running, so whatever the action captured goes away with it.
  if (action) action();
}

bool Disposable::isDisposed() const { return !state_ || state_->disposed.load(); }

struct CompositeDisposable::State {
  std::mutex mutex;
  bool disposed = false;
  std::vector<Disposable> children;
  std::size_t pruneAt = 16;
};

CompositeDisposable::CompositeDisposable() : state_(std::make_shared<State>()) {}

void CompositeDisposable::add(Disposable d) const {
  if (d.isDisposed()) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->disposed) {
      // Pruning at a doubling threshold keeps adds cheap on average: 20 survivors set the next
      // prune at 40, 3 survivors at 16.
      if (state_->children.size() >= state_->pruneAt) {
        std::erase_if(state_->children, [](const Disposable& c) { return c.isDisposed(); });
        state_->pruneAt = std::max<std::size_t>(16, state_->children.size() * 2);
      }
      state_->children.push_back(std::move(d));
      return;
    }
  }
  d.dispose();
}

void CompositeDisposable::dispose() const {
  std::vector<Disposable> children;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->disposed) return;
    // Set under the lock add() checks, so a racing child is either swapped out here or disposed by
    // add().
    state_->disposed = true;
    children.swap(state_->children);
  }
  for (const auto& c : children) c.dispose();
}

bool CompositeDisposable::isDisposed() const {
  std::lock_guard lock(state_->mutex);
  return state_->disposed;
}

Disposable CompositeDisposable::asDisposable() const {
  // The composite is kept alive by the returned disposable until it is disposed.
  return Disposable([state = state_] {
    CompositeDisposable c;
    c.state_ = state;
    c.dispose();
  });
}

std::size_t CompositeDisposable::size() const {
  std::lock_guard lock(state_->mutex);
  std::size_t n = 0;
  for (const auto& c : state_->children) n += c.isDisposed() ? 0 : 1;
  return n;
}

}  // namespace rx
