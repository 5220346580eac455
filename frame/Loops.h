#pragma once
// Repeating timers, runners of named loops and helpers that put blocks on the dispatch queues.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/Dispatch.h"

// One repeating timer on a queue with zero leeway: first firing after `delay`, then every `interval` seconds.
class VDGCDTimer {
 public:
  VDGCDTimer(double interval, double delay, dispatch::QueuePtr worker, std::function<void()> task);
  VDGCDTimer(double interval, dispatch::QueuePtr worker, std::function<void()> task)
      : VDGCDTimer(interval, 0, std::move(worker), std::move(task)) {}
  ~VDGCDTimer();
  VDGCDTimer(const VDGCDTimer&) = delete;
  VDGCDTimer& operator=(const VDGCDTimer&) = delete;

  // Stops the timer and drops the task; again does nothing. No new firing starts once it returns.
  void invalidate();
  bool isValid() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<dispatch::Timer> timer_;
};

// Named repeating tasks on the runner's own serial queue: at most one loop per name, and tasks of one runner never
// overlap. Loops may be added and removed from any thread.
class VDGCDLoopRunner {
 public:
  static constexpr const char* kQueueLabel = "__VDGCDLoopRunner_timerWorker__";

  VDGCDLoopRunner();
  ~VDGCDLoopRunner();
  VDGCDLoopRunner(const VDGCDLoopRunner&) = delete;
  VDGCDLoopRunner& operator=(const VDGCDLoopRunner&) = delete;

  bool isLoopingWithName(const std::string& name) const;
  // Stops a loop of that name, then runs `task` as soon as the worker queue is free and every `interval` seconds.
  void addLoopingWithName(const std::string& name, double interval, std::function<void()> task);
  // The same with `delay` seconds before the first run.
  void addLoopingWithName(const std::string& name, double interval, double delay, std::function<void()> task);
  // Stops and forgets the loop of that name, if there is one.
  void removeLooping(const std::string& name);

  const dispatch::QueuePtr& worker() const { return worker_; }

 private:
  dispatch::QueuePtr worker_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<VDGCDTimer>> timers_;
};

// Blocks on the dispatch queues. Priorities are the global-queue values: 2 high, 0 default, -2 low, and
// kBackground (the lowest); any other value counts as default.
class Executors {
 public:
  static constexpr std::int64_t kHigh = 2;
  static constexpr std::int64_t kDefault = 0;
  static constexpr std::int64_t kLow = -2;
  static constexpr std::int64_t kBackground = INT16_MIN;

  static void dispatchAsync(std::int64_t priority, std::function<void()> task);
  static void dispatchSync(std::int64_t priority, const std::function<void()>& task);
  static void dispatchAsyncToMainThread(std::function<void()> task);
  // Must not be called from the main thread (throws std::logic_error there instead of deadlocking).
  static void dispatchSyncToMainThread(const std::function<void()>& task);
  // Runs task(i) for i in [0, count): count / stride chunks of `stride` consecutive indices run in parallel on
  // the default global queue (each chunk in ascending order) and are waited for; the remaining count % stride
  // highest indices then run in order on the calling thread. Stride 0 runs everything on the calling thread.
  static void concurrentProcessTasks(std::size_t count, std::size_t stride, const std::function<void(std::size_t)>& task);
};
