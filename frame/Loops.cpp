/*
 * Puts blocks on the dispatch queues and repeats them on timers. A timer wraps one dispatch timer
 * and cancels it when invalidated or destroyed; the loop runner keeps such timers in a map by name
 * and gives them all its one serial queue. The timer and the runner each guard their own state
 * with a mutex, and the runner calls into its timers while holding its own lock. The executor
 * helpers keep no state and map plain numbers to global-queue priorities.
 */
#include "frame/Loops.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

// Negative intervals and delays count as 0.
dispatch::Duration seconds(double s) {
  return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(s < 0 ? 0 : s));
}

dispatch::Priority priorityOf(std::int64_t p) {
  if (p == Executors::kHigh) return dispatch::Priority::High;
  if (p == Executors::kLow) return dispatch::Priority::Low;
  if (p == Executors::kBackground) return dispatch::Priority::Background;
  return dispatch::Priority::Default;
}

}  // namespace

// The delay comes after the task in Timer::start, unlike in this constructor's parameters.
VDGCDTimer::VDGCDTimer(double interval, double delay, dispatch::QueuePtr worker, std::function<void()> task)
    : timer_(dispatch::Timer::start(std::move(worker), seconds(interval), std::move(task), seconds(delay))) {}

VDGCDTimer::~VDGCDTimer() { invalidate(); }

void VDGCDTimer::invalidate() {
  // The pointer is taken out under the lock and cancelled after it is released, so of several
  // concurrent callers only one finds a timer to cancel.
  std::shared_ptr<dispatch::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(timer_);
    timer_.reset();
  }
  if (timer) timer->cancel();
}

bool VDGCDTimer::isValid() const {
  std::lock_guard lock(mutex_);
  return timer_ != nullptr;
}

VDGCDLoopRunner::VDGCDLoopRunner() : worker_(dispatch::makeSerialQueue(kQueueLabel)) {}

VDGCDLoopRunner::~VDGCDLoopRunner() {
  std::lock_guard lock(mutex_);
  for (auto& [name, timer] : timers_) timer->invalidate();
  timers_.clear();
}

bool VDGCDLoopRunner::isLoopingWithName(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return timers_.count(name) != 0;
}

void VDGCDLoopRunner::addLoopingWithName(const std::string& name, double interval, std::function<void()> task) {
  addLoopingWithName(name, interval, 0, std::move(task));
}

void VDGCDLoopRunner::addLoopingWithName(const std::string& name, double interval, double delay,
                                         std::function<void()> task) {
  // Replacing under one lock: the old timer stops before the new one exists, and a concurrent add of the same
  // name cannot leave two timers running.
  std::lock_guard lock(mutex_);
  if (auto it = timers_.find(name); it != timers_.end()) {
    it->second->invalidate();
    timers_.erase(it);
  }
  timers_[name] = std::make_unique<VDGCDTimer>(interval, delay, worker_, std::move(task));
}

void VDGCDLoopRunner::removeLooping(const std::string& name) {
  // Outlives the lock's scope, so the timer object is destroyed after the mutex is released;
  // invalidate() has already stopped it by then.
  std::unique_ptr<VDGCDTimer> timer;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(name);
    if (it == timers_.end()) return;
    timer = std::move(it->second);
    timers_.erase(it);
    timer->invalidate();
  }
}

void Executors::dispatchAsync(std::int64_t priority, std::function<void()> task) {
  dispatch::globalQueue(priorityOf(priority))->async(std::move(task));
}

void Executors::dispatchSync(std::int64_t priority, const std::function<void()>& task) {
  dispatch::globalQueue(priorityOf(priority))->sync(task);
}

void Executors::dispatchAsyncToMainThread(std::function<void()> task) { dispatch::mainQueue()->async(std::move(task)); }

void Executors::dispatchSyncToMainThread(const std::function<void()>& task) {
  if (dispatch::isMainThread()) throw std::logic_error("dispatchSyncToMainThread called on the main thread");
  dispatch::mainQueue()->sync(task);
}

void Executors::concurrentProcessTasks(std::size_t count, std::size_t stride,
                                       const std::function<void(std::size_t)>& task) {
  std::size_t done = 0;
  if (stride > 0) {
    // With count 10 and stride 3 there are 3 chunks, covering 0-2, 3-5 and 6-8; done becomes 9 and
    // the last loop runs index 9 on the caller.
    const std::size_t chunks = count / stride;
    dispatch::Semaphore finished;
    for (std::size_t k = 0; k < chunks; ++k) {
      // k is copied because the loop goes on changing it; everything else is captured by
      // reference.
      dispatch::globalQueue(dispatch::Priority::Default)->async([&, k] {
        for (std::size_t i = k * stride; i < k * stride + stride; ++i) task(i);
        finished.signal();
      });
    }
    // One wait per chunk. The blocks refer to locals of this call, so it must not return before
    // the last has signalled.
    for (std::size_t k = 0; k < chunks; ++k) finished.wait();
    done = chunks * stride;
  }
  for (std::size_t i = done; i < count; ++i) task(i);
}
