#pragma once
// Key-value observation bound to an owner: one object watches several properties of several objects and stops
// watching all of them at once, by unobserveAll(), when the owner's lifetime ends, or when the helper is destroyed
// (an owner keeps it as a member). Every set() of an observed property is reported, equal value or not, on the
// setting thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"

namespace rx {

class Observations {
 public:
  Observations() = default;
  // Ends every observation when `owner` ends (at once if it has ended).
  explicit Observations(const LifetimeRef& owner) { bindTo(owner); }
  ~Observations() {
    unobserveAll();
    std::vector<Disposable> links;
    {
      std::lock_guard lock(state_->mutex);
      links.swap(state_->ownerLinks);
    }
    for (const auto& d : links) d.dispose();
  }
  Observations(const Observations&) = delete;
  Observations& operator=(const Observations&) = delete;

  void bindTo(const LifetimeRef& owner) {
    std::weak_ptr<State> weak = state_;
    Disposable end = owner.onEnd([weak] {
      if (auto s = weak.lock()) s->disposeAll(true);
    });
    std::lock_guard lock(state_->mutex);
    state_->ownerLinks.push_back(std::move(end));
  }

  // Calls `onChange` with each new value; with `initial`, first with the current value.
  template <class T, class F>
  Observations& observe(const Property<T>& property, F onChange, bool initial = false) {
    auto signal = initial ? property.valueAndChanges() : property.changes();
    add(signal.subscribe(std::function<void(const T&)>(std::move(onChange))));
    return *this;
  }

  // Calls `onChange(oldValue, newValue)` with the value before and after each set.
  template <class T, class F>
  Observations& observeChange(const Property<T>& property, F onChange) {
    // The current value arrives first (atomically with joining the changes) and only primes `last`.
    auto last = std::make_shared<std::optional<T>>();
    add(property.valueAndChanges().subscribe([last, onChange = std::move(onChange)](const T& v) {
      if (!*last) {
        *last = v;
        return;
      }
      T old = std::exchange(**last, v);
      onChange(old, v);
    }));
    return *this;
  }

  // Stops every observation made so far; new ones may be added afterwards (unless the owner has ended).
  void unobserveAll() { state_->disposeAll(); }
  // Observations still running.
  std::size_t count() const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& d : state_->subscriptions)
      if (!d.isDisposed()) ++n;
    return n;
  }
  bool ownerEnded() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<Disposable> subscriptions;
    std::vector<Disposable> ownerLinks;
    bool ended = false;  // the owner ended: later observations are dropped at once
    void disposeAll(bool ownerEnd = false) {
      std::vector<Disposable> done;
      {
        std::lock_guard lock(mutex);
        done.swap(subscriptions);
        if (ownerEnd) ended = true;
      }
      for (const auto& d : done) d.dispose();
    }
  };

  void add(Disposable d) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->ended) {
        state_->subscriptions.push_back(std::move(d));
        return;
      }
    }
    d.dispose();
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace rx
