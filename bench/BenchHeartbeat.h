#pragma once
// The main thread's heartbeat, for benchmarks that measure its stalls: every millisecond a task on the main queue
// notes how late it came; the longest lateness is the longest stall, the time a touch would have waited. On another
// serial queue (the store's), the longest time that queue kept a task waiting.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "platform/dispatch/Dispatch.h"

namespace bench {

class Heartbeat {
 public:
  explicit Heartbeat(dispatch::QueuePtr queue = dispatch::mainQueue()) : state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
    beat(state_);
  }
  ~Heartbeat() { state_->running = false; }
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;
  // Seconds.
  double longestStall() const { return state_->longest.load(); }

 private:
  struct State {
    dispatch::QueuePtr queue;
    // Written on the queue's thread, read on the caller's.
    std::atomic<bool> running{true};
    std::atomic<double> longest{0};
    std::chrono::steady_clock::time_point due = std::chrono::steady_clock::now();
  };
  static void beat(const std::shared_ptr<State>& state) {
    constexpr auto kPeriod = std::chrono::milliseconds(1);
    state->due = std::chrono::steady_clock::now() + kPeriod;
    state->queue->after(kPeriod, [state] {
      if (!state->running) return;
      const double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - state->due).count();
      state->longest = std::max(state->longest.load(), late);
      beat(state);
    });
  }
  std::shared_ptr<State> state_;
};

}  // namespace bench
