#include "msgservice/KLTPollQueue.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_map>

struct KLTPollQueue::Lane {
  struct Waiting {
    std::optional<double> begin;
    std::shared_ptr<const Sender> sender;
    dispatch::TimePoint due;
  };
  // The waiting requests by class id, and their class ids in the order they go out (the keys of `waiting`, whose
  // nodes stay where they are while the map grows). A request's due time never comes before the one ahead of it.
  std::unordered_map<std::string, Waiting> waiting;
  std::deque<const std::string*> order;

  const Waiting& front() const { return waiting.find(*order.front())->second; }
};

void KLTPollQueue::Slot::release() {
  if (auto free = std::exchange(free_, nullptr)) free();
}

struct KLTPollQueue::Due {
  Ask ask;
  std::shared_ptr<const Sender> sender;
};

KLTPollQueue::KLTPollQueue() : queue_(dispatch::makeSerialQueue("KLTPollQueue")) {}
KLTPollQueue::~KLTPollQueue() = default;

void KLTPollQueue::add(const std::string& name, double periodSeconds, std::vector<Ask> asks, Sender sender) {
  if (asks.empty()) return;
  const auto period = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(periodSeconds));
  auto shared = std::make_shared<const Sender>(std::move(sender));
  std::vector<Due> due;
  {
    std::lock_guard lock(mutex_);
    auto& slot = lanes_[name];
    if (!slot) slot = std::make_unique<Lane>();
    Lane& lane = *slot;
    const auto start = dispatch::now();
    std::size_t fresh = 0;
    for (const auto& ask : asks) fresh += !lane.waiting.count(ask.clazzId);
    const auto spacing =
        fresh ? std::min<dispatch::Duration>(period / static_cast<std::int64_t>(fresh), kMaxSpacing) : dispatch::Duration{};
    std::size_t joined = 0, index = 0;
    for (auto& ask : asks) {
      auto found = lane.waiting.find(ask.clazzId);
      if (found != lane.waiting.end()) {
        // Still waiting from before: asked once, with what this period knows.
        found->second.begin = ask.begin;
        found->second.sender = shared;
        ++joined;
        continue;
      }
      const auto later = index < kMaxInFlight ? 0 : index - kMaxInFlight + 1;
      auto at = start + spacing * static_cast<std::int64_t>(later);
      if (!lane.order.empty()) at = std::max(at, lane.waiting.find(*lane.order.back())->second.due);
      ++index;
      auto [placed, inserted] = lane.waiting.emplace(std::move(ask.clazzId), Lane::Waiting{ask.begin, shared, at});
      if (inserted) lane.order.push_back(&placed->first);
      counts_.waiting += inserted;
    }
    if (joined) {
      counts_.joined += joined;
      std::fprintf(stderr, "[poll] %s: %zu classes still waiting from before are asked once for both periods\n",
                   name.c_str(), joined);
    }
    due = takeDueLocked();
  }
  send(std::move(due));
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

std::vector<KLTPollQueue::Due> KLTPollQueue::takeDueLocked() {
  std::vector<Due> due;
  const auto now = dispatch::now();
  while (counts_.inFlight < kMaxInFlight) {
    auto next = lanes_.end();
    for (auto it = lanes_.begin(); it != lanes_.end(); ++it) {
      if (it->second->order.empty()) continue;
      if (next == lanes_.end() || it->second->front().due < next->second->front().due) next = it;
    }
    if (next == lanes_.end()) break;
    Lane& lane = *next->second;
    if (lane.front().due > now) {
      wakeAtLocked(lane.front().due);
      break;
    }
    auto node = lane.waiting.extract(*lane.order.front());
    lane.order.pop_front();
    if (lane.order.empty()) lanes_.erase(next);
    --counts_.waiting;
    ++counts_.sent;
    counts_.mostInFlight = std::max(counts_.mostInFlight, ++counts_.inFlight);
    due.push_back({Ask{std::move(node.key()), node.mapped().begin}, std::move(node.mapped().sender)});
  }
  return due;
}

void KLTPollQueue::send(std::vector<Due> due) {
  std::weak_ptr<KLTPollQueue> weak = weak_from_this();
  for (auto& request : due) {
    auto slot = std::make_shared<Slot>([weak] {
      // On the main queue's next turn, so that the reply that frees the place has ended before the next request
      // takes it.
      dispatch::mainQueue()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<Due> next;
        {
          std::lock_guard lock(self->mutex_);
          --self->counts_.inFlight;
          next = self->takeDueLocked();
        }
        self->send(std::move(next));
      });
    });
    (*request.sender)(request.ask, std::move(slot));
  }
}

void KLTPollQueue::pump() {
  std::vector<Due> due;
  {
    std::lock_guard lock(mutex_);
    due = takeDueLocked();
  }
  send(std::move(due));
}

void KLTPollQueue::wakeAtLocked(dispatch::TimePoint when) {
  if (wake_ && *wake_ <= when) return;
  wake_ = when;
  std::weak_ptr<KLTPollQueue> weak = weak_from_this();
  queue_->after(std::max<dispatch::Duration>(when - dispatch::now(), dispatch::Duration{}), [weak, when] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      if (self->wake_ == when) self->wake_.reset();
    }
    self->pump();
  });
}
