#pragma once
// A list of listeners, each held weakly together with the queue it is called on. Every event is delivered
// asynchronously on each listener's queue, in listener order, so a serial queue sees events in sending order. A
// listener may be registered on several queues; listeners that have gone are skipped and their nodes removed.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"

template <class Listener>
class KLTMSMulticastDelegate {
 public:
  struct Node {
    std::weak_ptr<Listener> delegate;
    dispatch::QueuePtr delegateQueue;
  };

  ~KLTMSMulticastDelegate() { removeAllDelegates(); }

  // Ignored without a listener or a queue.
  void addDelegate(const std::shared_ptr<Listener>& delegate, dispatch::QueuePtr queue) {
    if (!delegate || !queue) return;
    std::lock_guard lock(mutex_);
    nodes_.push_back({delegate, std::move(queue)});
  }

  // Removes the listener's nodes on `queue`, or on every queue when none is given.
  void removeDelegate(const Listener* delegate, const dispatch::QueuePtr& queue = nullptr) {
    std::lock_guard lock(mutex_);
    std::erase_if(nodes_, [&](const Node& node) {
      auto alive = node.delegate.lock();
      const bool same = alive ? alive.get() == delegate : false;
      return same && (!queue || node.delegateQueue == queue);
    });
  }

  void removeAllDelegates() {
    std::lock_guard lock(mutex_);
    nodes_.clear();
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return nodes_.size();
  }

  // Nodes whose listener is of class T (or derived from it) and still alive.
  template <class T>
  std::size_t countOfClass() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& node : nodes_) {
      if (auto l = node.delegate.lock(); l && dynamic_cast<T*>(l.get())) ++n;
    }
    return n;
  }

  // A snapshot of the live nodes.
  std::vector<std::pair<std::shared_ptr<Listener>, dispatch::QueuePtr>> delegateEnumerator() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::shared_ptr<Listener>, dispatch::QueuePtr>> out;
    for (const auto& node : nodes_) {
      if (auto l = node.delegate.lock()) out.emplace_back(std::move(l), node.delegateQueue);
    }
    return out;
  }

  // Sends one event: `call(listener)` runs on each live listener's queue. The listener is kept alive until the
  // call has run. Nodes of listeners that have gone are removed.
  void invoke(const std::function<void(Listener&)>& call) {
    std::vector<std::pair<std::shared_ptr<Listener>, dispatch::QueuePtr>> live;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(nodes_, [](const Node& node) { return node.delegate.expired(); });
      live.reserve(nodes_.size());
      for (const auto& node : nodes_) {
        if (auto l = node.delegate.lock()) live.emplace_back(std::move(l), node.delegateQueue);
      }
    }
    for (auto& [listener, queue] : live) {
      queue->async([listener = std::move(listener), call] { call(*listener); });
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Node> nodes_;
};
