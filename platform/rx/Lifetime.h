#pragma once
// The life of an owner object: ending it (or destroying it) disposes every subscription tied to it and completes
// every signal cut by takeUntil(lifetime). It is the C++ form of "until the observer goes away": an object keeps a
// Lifetime member (declared last, so it ends first) and ties its subscriptions to it.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rx/Disposable.h"

namespace rx {

// A handle on a lifetime that does not keep it going: signals keep one to learn of the end even after the owner
// (and its Lifetime member) are gone. A default-constructed ref counts as already ended.
class LifetimeRef {
 public:
  LifetimeRef() = default;

  bool hasEnded() const;
  // Runs `action` once when the lifetime ends, on the ending thread; at once (on this thread) if it has ended.
  // Disposing the result unregisters the action.
  Disposable onEnd(std::function<void()> action) const;

  struct State;

 private:
  friend class Lifetime;
  explicit LifetimeRef(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Lifetime {
 public:
  Lifetime();
  ~Lifetime();
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // Ends the lifetime: disposes what was added and runs the end actions. Idempotent; safe from any thread.
  void end();
  bool hasEnded() const;

  // Ties `d` to this lifetime: it is disposed when the lifetime ends (at once if it has ended).
  void add(Disposable d) const;
  Lifetime& operator+=(Disposable d) {
    add(std::move(d));
    return *this;
  }

  Disposable onEnd(std::function<void()> action) const { return ref().onEnd(std::move(action)); }
  LifetimeRef ref() const { return LifetimeRef(state_); }

 private:
  std::shared_ptr<LifetimeRef::State> state_;
};

}  // namespace rx
