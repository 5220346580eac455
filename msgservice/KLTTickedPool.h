#pragma once
// The part the sender pool and the upload pool share: one process-wide pool of a kind, made (and its tick started
// on a looping service) at the first use; a serial pool queue on which every tick runs; and the list of options,
// added and removed on that queue and read as a snapshot from any thread.
//
// A pool derives from KLTTickedPool<itself, its option, its looping service>, makes KLTTickedPool a friend (its
// constructor stays private), and gives `kLoopName`, `kInterval` (seconds) and `tick()`, one pass on the pool queue.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "msgservice/KLTLoopingService.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"

template <class Pool, class Option, class LoopingService>
class KLTTickedPool : public std::enable_shared_from_this<Pool> {
 public:
  using OptionPtr = std::shared_ptr<Option>;

  // The process-wide pool, made (and its tick started) at the first use.
  static std::shared_ptr<Pool> pool() {
    std::lock_guard lock(sharedMutex());
    auto& pool = sharedPool();
    if (!pool) {
      pool.reset(new Pool());
      pool->startLooping();
    }
    return pool;
  }

  // Forgets the process-wide pool so that the next pool() makes a new one (tests).
  static void resetSharedPool() {
    std::shared_ptr<Pool> old;
    {
      std::lock_guard lock(sharedMutex());
      old = std::move(sharedPool());
    }
    if (old) old->stopLooping();
  }

  void startLooping() {
    auto pool = self();
    di::getBeanFromDIContainer<LoopingService>()->addLoopingWithName(Pool::kLoopName, Pool::kInterval,
                                                                     [pool] { pool->queueTick(); });
  }
  void stopLooping() { di::getBeanFromDIContainer<LoopingService>()->removeLooping(Pool::kLoopName); }

  void addToPool(const OptionPtr& option) {
    if (!option) return;
    auto pool = self();
    poolQueue_->async([pool, option] {
      option->queue = pool->poolQueue_;
      std::lock_guard lock(pool->mutex_);
      pool->poolOptions_.push_back(option);
    });
  }
  void removeFromPool(const OptionPtr& option) {
    auto pool = self();
    poolQueue_->async([pool, option] {
      std::lock_guard lock(pool->mutex_);
      std::erase(pool->poolOptions_, option);
    });
  }

  const dispatch::QueuePtr& poolQueue() const { return poolQueue_; }
  // The options (on the pool queue, or after draining it).
  std::vector<OptionPtr> poolOptions() const {
    std::lock_guard lock(mutex_);
    return poolOptions_;
  }

 protected:
  explicit KLTTickedPool(const std::string& queueName) : poolQueue_(dispatch::makeSerialQueue(queueName)) {}

  // Queues one tick on the pool queue; a pool gone by then does nothing.
  void queueTick() {
    std::weak_ptr<Pool> weak = self();
    poolQueue_->async([weak] {
      if (auto pool = weak.lock()) pool->tick();
    });
  }

  std::shared_ptr<Pool> self() { return this->shared_from_this(); }

  dispatch::QueuePtr poolQueue_;
  mutable std::mutex mutex_;
  std::vector<OptionPtr> poolOptions_;

 private:
  static std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::shared_ptr<Pool>& sharedPool() {
    static std::shared_ptr<Pool> pool;
    return pool;
  }
};
