#pragma once
// Looping services: each owns a loop runner, so each has its own serial queue on which its named repeating tasks
// run (one task of a service at a time; services run in parallel). Adding a name that runs already replaces the
// loop; a task runs at once and then every interval. Every subclass is its own container singleton.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frame/BaseClasses.h"
#include "frame/Loops.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"

class KLTLoopingService : public BaseService {
 public:
  KLTLoopingService();
  ~KLTLoopingService() override;

  bool isLoopingWithName(const std::string& name) const;
  void addLoopingWithName(const std::string& name, double interval, std::function<void()> task);
  virtual void removeLooping(const std::string& name);

  // The runner's serial queue.
  const dispatch::QueuePtr& queue() const { return runner_->worker(); }

 private:
  std::unique_ptr<VDGCDLoopRunner> runner_;
};

// Carries the sender pool's tick ("KLTSenderPool", 0.1 s).
class KLTSenderService : public KLTLoopingService {};

// Carries the upload pool's tick ("KLTUploadPool", 1.0 s).
class KLTUploadService : public KLTLoopingService {};

// The shared timer of the screens (countdowns, animations): a tick counter written on the main queue.
class KLTTimerService : public KLTLoopingService, public std::enable_shared_from_this<KLTTimerService> {
 public:
  std::int64_t times() const { return times_.get(); }
  // The new counter at each change, on the main thread; nothing at subscription.
  rx::Signal<std::int64_t> timesChanges() const { return times_.changes(); }

  // Queues on the main queue the change of the counter to `times`.
  void changesTimes(std::int64_t times);
  void clearTimes() { changesTimes(0); }
  // The current value + 1, read on the calling thread.
  void incrementTimes() { changesTimes(times() + 1); }

  // Clears the counter and starts a loop that increments it every `interval` seconds.
  void addLoopingWithName(const std::string& name, double interval);
  using KLTLoopingService::addLoopingWithName;
  // Stops the loop and clears the counter.
  void removeLooping(const std::string& name) override;

 private:
  rx::Property<std::int64_t> times_{0};
};

inline constexpr char KLTPushAliasLoopingName[] = "KLTPushAliasLoopingName";

// Registers the push alias every 10 s until the push client reports success, or it has failed six times.
class KLTPushAliasService : public KLTLoopingService, public std::enable_shared_from_this<KLTPushAliasService> {
 public:
  static constexpr std::int64_t kMaxRetries = 5;

  void registerAlias(const std::string& alias);
  // The push client's answer: 0 stops the loop; a failure adds 1 until kMaxRetries, then stops it.
  void tagsAliasCallback(int code, const std::string& alias);

  std::int64_t loopingCounts() const { return loopingCounts_.load(); }

 private:
  std::atomic<std::int64_t> loopingCounts_{0};
};

// Registers the looping services with the container.
void registerLoopingServices();
