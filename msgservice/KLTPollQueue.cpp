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

KLTPollQueue::KLTPollQueue() : queue_(dispatch::makeSerialQueue("KLTPollQueue")) {}
KLTPollQueue::~KLTPollQueue() = default;

void KLTPollQueue::add(const std::string& lane, double periodSeconds, std::vector<Ask> asks, Sender sender) {
  if (asks.empty()) return;
  const auto period = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(periodSeconds));
  std::weak_ptr<KLTPollQueue> weak = weak_from_this();
  queue_->async([weak, lane, period, asks = std::move(asks),
                 sender = std::make_shared<const Sender>(std::move(sender))]() mutable {
    if (auto self = weak.lock()) self->addOnQueue(lane, period, std::move(asks), std::move(sender));
  });
}

void KLTPollQueue::stop(const std::string& lane) {
  std::weak_ptr<KLTPollQueue> weak = weak_from_this();
  queue_->async([weak, lane] {
    auto self = weak.lock();
    if (!self) return;
    auto found = self->lanes_.find(lane);
    if (found == self->lanes_.end()) return;
    self->counts_.waiting -= found->second->waiting.size();
    self->lanes_.erase(found);
  });
}

KLTPollQueue::Counts KLTPollQueue::counts() const {
  return queue_->syncResult([this] { return counts_; });
}

void KLTPollQueue::addOnQueue(const std::string& name, dispatch::Duration period, std::vector<Ask> asks,
                              std::shared_ptr<const Sender> sender) {
  auto& slot = lanes_[name];
  if (!slot) slot = std::make_unique<Lane>();
  Lane& lane = *slot;
  const auto start = dispatch::now();
  std::size_t fresh = 0;
  for (const auto& ask : asks) fresh += !lane.waiting.count(ask.clazzId);
  const auto spacing = fresh ? std::min<dispatch::Duration>(period / static_cast<std::int64_t>(fresh), kMaxSpacing) : dispatch::Duration{};
  std::size_t joined = 0, index = 0;
  for (auto& ask : asks) {
    auto found = lane.waiting.find(ask.clazzId);
    if (found != lane.waiting.end()) {
      // Still waiting from before: asked once, with what this period knows.
      found->second.begin = ask.begin;
      found->second.sender = sender;
      ++joined;
      continue;
    }
    const auto later = index < kMaxInFlight ? 0 : index - kMaxInFlight + 1;
    auto due = start + spacing * static_cast<std::int64_t>(later);
    if (!lane.order.empty()) due = std::max(due, lane.waiting.find(*lane.order.back())->second.due);
    ++index;
    auto [placed, inserted] = lane.waiting.emplace(std::move(ask.clazzId), Lane::Waiting{ask.begin, sender, due});
    if (inserted) lane.order.push_back(&placed->first);
    counts_.waiting += inserted;
  }
  if (joined) {
    counts_.joined += joined;
    std::fprintf(stderr, "[poll] %s: %zu classes still waiting from before are asked once for both periods\n",
                 name.c_str(), joined);
  }
  pump();
}

void KLTPollQueue::pump() {
  while (counts_.inFlight < kMaxInFlight) {
    Lane* next = nullptr;
    std::string nextName;
    for (auto& [name, lane] : lanes_) {
      if (lane->order.empty()) continue;
      if (!next || lane->front().due < next->front().due) {
        next = lane.get();
        nextName = name;
      }
    }
    if (!next) return;
    const auto due = next->front().due;
    if (due > dispatch::now()) {
      wakeAt(due);
      return;
    }
    auto node = next->waiting.extract(*next->order.front());
    next->order.pop_front();
    if (next->order.empty()) lanes_.erase(nextName);  // `next` is gone from here on
    --counts_.waiting;
    ++counts_.sent;
    counts_.mostInFlight = std::max(counts_.mostInFlight, ++counts_.inFlight);
    std::weak_ptr<KLTPollQueue> weak = weak_from_this();
    auto slot = std::make_shared<Slot>([weak] {
      // After the turn of the main queue that handled the reply, so that it has ended before the next one starts.
      dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) self->queue_->async([weak] {
          if (auto self = weak.lock()) self->freeSlot();
        });
      });
    });
    (*node.mapped().sender)(Ask{std::move(node.key()), node.mapped().begin}, std::move(slot));
  }
}

void KLTPollQueue::wakeAt(dispatch::TimePoint when) {
  if (wake_ && *wake_ <= when) return;
  wake_ = when;
  std::weak_ptr<KLTPollQueue> weak = weak_from_this();
  queue_->after(std::max<dispatch::Duration>(when - dispatch::now(), dispatch::Duration{}), [weak, when] {
    auto self = weak.lock();
    if (!self) return;
    if (self->wake_ == when) self->wake_.reset();
    self->pump();
  });
}

void KLTPollQueue::freeSlot() {
  --counts_.inFlight;
  pump();
}
