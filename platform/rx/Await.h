#pragma once
// For tests only: subscribes and waits until the signal ends or `realTimeout` of real time passed. On the main
// thread it runs the main event loop meanwhile (so main-queue deliveries and network replies arrive); elsewhere
// it blocks. A signal that has not ended by then is disposed and the outcome says so (finished() is false).
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Signal.h"

namespace rx {

template <class T>
struct Outcome {
  std::vector<T> values;
  std::optional<Error> error;
  bool completed = false;
  bool finished() const { return completed || error.has_value(); }
};

template <class T>
Outcome<T> waitFor(const Signal<T>& signal, dispatch::Duration realTimeout = std::chrono::seconds(10)) {
  struct Shared {
    std::mutex mutex;
    Outcome<T> outcome;
    dispatch::Semaphore done;
  };
  auto shared = std::make_shared<Shared>();
  auto finished = [shared] {
    std::lock_guard lock(shared->mutex);
    return shared->outcome.finished();
  };
  Disposable d = signal.subscribe(
      [shared](const T& v) {
        std::lock_guard lock(shared->mutex);
        shared->outcome.values.push_back(v);
      },
      [shared](const Error& e) {
        {
          std::lock_guard lock(shared->mutex);
          shared->outcome.error = e;
        }
        shared->done.signal();
      },
      [shared] {
        {
          std::lock_guard lock(shared->mutex);
          shared->outcome.completed = true;
        }
        shared->done.signal();
      });
  if (dispatch::isMainThread()) {
    dispatch::runMainUntil(finished, realTimeout);
  } else if (!finished()) {
    shared->done.wait(realTimeout);
  }
  d.dispose();
  std::lock_guard lock(shared->mutex);
  return shared->outcome;
}

}  // namespace rx
