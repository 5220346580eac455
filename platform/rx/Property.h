#pragma once
// An observable value. changes() sends each value set afterwards (no current value on subscription);
// valueAndChanges() sends the current value first, then the changes. Every set() is sent, equal or not
// (add distinctUntilChanged() to skip repeats).
//
// set() is safe from any thread; observers run on the setting thread, one set at a time in the order the values
// were stored (an observer that wants the main thread adds deliverOnMain()). An observer must not wait for
// another thread that sets the same property. Destroying the property completes its signals.
#include <memory>
#include <mutex>

#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"

namespace rx {

template <class T>
class Property {
 public:
  explicit Property(T initial = T()) : state_(std::make_shared<State>(std::move(initial))) {}
  ~Property() {
    std::lock_guard lock(state_->sendMutex);
    state_->subject.sendCompleted();
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  T get() const {
    std::lock_guard lock(state_->valueMutex);
    return state_->value;
  }

  void set(T value) {
    std::lock_guard send(state_->sendMutex);
    {
      std::lock_guard lock(state_->valueMutex);
      state_->value = value;
    }
    state_->subject.sendNext(value);
  }

  Signal<T> changes() const { return state_->subject.signal(); }

  Signal<T> valueAndChanges() const {
    return Signal<T>::create([state = state_](const Subscriber<T>& out) -> Disposable {
      // Held so that no set() falls between reading the current value and joining the subject.
      std::lock_guard send(state->sendMutex);
      const T current = [&] {
        std::lock_guard lock(state->valueMutex);
        return state->value;
      }();
      out.sendNext(current);
      if (out.isDisposed()) return {};
      return state->subject.signal().subscribe(out);
    });
  }

 private:
  struct State {
    explicit State(T v) : value(std::move(v)) {}
    std::recursive_mutex sendMutex;
    mutable std::mutex valueMutex;
    T value;
    Subject<T> subject;
  };
  std::shared_ptr<State> state_;
};

}  // namespace rx
