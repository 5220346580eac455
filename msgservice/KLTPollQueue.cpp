#include "msgservice/KLTPollQueue.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <utility>

#include "platform/dispatch/Dispatch.h"

struct KLTPollQueue::Lane {
  struct Waiting {
    std::optional<double> begin;
    std::shared_ptr<const Sender> sender;
  };
  // The waiting requests by class id, and their class ids in the order they go out (the keys of `waiting`, whose
  // nodes stay where they are while the map grows).
  std::unordered_map<std::string, Waiting> waiting;
  std::deque<const std::string*> order;
};

struct KLTPollQueue::Taken {
  Ask ask;
  std::shared_ptr<const Sender> sender;
};

void KLTPollQueue::Slot::release() {
  if (auto free = std::exchange(free_, nullptr)) free();
}

KLTPollQueue::KLTPollQueue() = default;
KLTPollQueue::~KLTPollQueue() = default;

void KLTPollQueue::add(const std::string& name, std::vector<Ask> asks, Sender sender) {
  auto shared = std::make_shared<const Sender>(std::move(sender));
  std::vector<Taken> taken;
  {
    std::lock_guard lock(mutex_);
    auto& slot = lanes_[name];
    if (!slot) slot = std::make_unique<Lane>();
    Lane& lane = *slot;
    // The classes of the new list by their place in it (a class listed twice is asked once).
    std::unordered_map<std::string, std::size_t> listed;
    listed.reserve(asks.size());
    for (std::size_t i = 0; i < asks.size(); ++i) listed.emplace(asks[i].clazzId, i);
    Lane next;
    next.waiting.reserve(asks.size());
    std::size_t joined = 0, dropped = 0;
    // What still waits keeps its place when the new list has it, asked with what this period knows.
    for (const std::string* id : lane.order) {
      auto found = listed.find(*id);
      if (found == listed.end()) {
        ++dropped;
        continue;
      }
      auto placed = next.waiting.emplace(*id, Lane::Waiting{asks[found->second].begin, shared}).first;
      next.order.push_back(&placed->first);
      listed.erase(found);
      ++joined;
    }
    for (std::size_t i = 0; i < asks.size(); ++i) {
      auto found = listed.find(asks[i].clazzId);
      if (found == listed.end() || found->second != i) continue;  // placed above, or listed again later
      listed.erase(found);
      auto placed = next.waiting.emplace(std::move(asks[i].clazzId), Lane::Waiting{asks[i].begin, shared}).first;
      next.order.push_back(&placed->first);
    }
    counts_.waiting = counts_.waiting - lane.waiting.size() + next.waiting.size();
    counts_.joined += joined;
    counts_.dropped += dropped;
    lane = std::move(next);
    if (lane.order.empty()) lanes_.erase(name);
    if (joined || dropped) {
      std::fprintf(stderr,
                   "[poll] %s: %zu classes still waiting from before are asked once for both periods, %zu no longer "
                   "listed are not asked\n",
                   name.c_str(), joined, dropped);
    }
    taken = takeLocked();
  }
  send(std::move(taken));
}

void KLTPollQueue::stop(const std::string& lane) {
  std::lock_guard lock(mutex_);
  auto found = lanes_.find(lane);
  if (found == lanes_.end()) return;
  counts_.waiting -= found->second->waiting.size();
  lanes_.erase(found);
}

KLTPollQueue::Counts KLTPollQueue::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::vector<KLTPollQueue::Taken> KLTPollQueue::takeLocked() {
  std::vector<Taken> taken;
  while (counts_.inFlight < kMaxInFlight && !lanes_.empty()) {
    // The lane after the one that sent last, in turn; every lane in the map has a request waiting.
    auto next = lanes_.upper_bound(lastLane_);
    if (next == lanes_.end()) next = lanes_.begin();
    Lane& lane = *next->second;
    auto node = lane.waiting.extract(*lane.order.front());
    lane.order.pop_front();
    lastLane_ = next->first;
    if (lane.order.empty()) lanes_.erase(next);
    --counts_.waiting;
    ++counts_.sent;
    counts_.mostInFlight = std::max(counts_.mostInFlight, ++counts_.inFlight);
    taken.push_back({Ask{std::move(node.key()), node.mapped().begin}, std::move(node.mapped().sender)});
  }
  return taken;
}

void KLTPollQueue::send(std::vector<Taken> taken) {
  std::weak_ptr<KLTPollQueue> weak = weak_from_this();
  for (auto& request : taken) {
    auto slot = std::make_shared<Slot>([weak] {
      // On the main queue's next turn, so that the reply that frees the place has ended before the next request
      // takes it.
      dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) self->placeFreed();
      });
    });
    (*request.sender)(request.ask, std::move(slot));
  }
}

void KLTPollQueue::placeFreed() {
  std::vector<Taken> taken;
  {
    std::lock_guard lock(mutex_);
    --counts_.inFlight;
    taken = takeLocked();
  }
  send(std::move(taken));
}
