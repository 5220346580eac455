#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

// One registration. The block is never destroyed while it may be running: posts hold the entry through their
// snapshot, and the entry (with its block) goes away with the last holder.
struct ObserverToken::Entry {
  std::weak_ptr<NotificationCenter::State> center;
  std::string name;
  const void* sender = nullptr;
  NotificationCenter::Block block;

  std::mutex mutex;
  std::condition_variable idle;
  bool removed = false;
  // Threads currently inside the block (a thread appears once per nested call).
  std::vector<std::thread::id> running;

  bool matches(const Notification& n) const {
    return (name.empty() || name == n.name) && (sender == nullptr || sender == n.sender);
  }

  // Runs the block unless the entry was removed; records the calling thread while it runs.
  void deliver(const Notification& n) {
    auto self = std::this_thread::get_id();
    {
      std::lock_guard lock(mutex);
      if (removed) return;
      running.push_back(self);
    }
    struct Leave {
      Entry* e;
      std::thread::id id;
      ~Leave() {
        std::lock_guard lock(e->mutex);
        e->running.erase(std::find(e->running.begin(), e->running.end(), id));
        e->idle.notify_all();
      }
    } leave{this, self};
    block(n);
  }

  // Marks the entry removed, then waits for calls on other threads to finish (not for one on this thread: a
  // block that removes itself would wait for itself).
  void markRemovedAndWait() {
    auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    removed = true;
    idle.wait(lock, [&] {
      return std::all_of(running.begin(), running.end(), [&](const std::thread::id& id) { return id == self; });
    });
  }
};

struct NotificationCenter::State {
  std::mutex mutex;
  std::vector<std::shared_ptr<ObserverToken::Entry>> entries;

  void remove(const std::shared_ptr<ObserverToken::Entry>& entry) {
    std::lock_guard lock(mutex);
    auto it = std::find(entries.begin(), entries.end(), entry);
    if (it != entries.end()) entries.erase(it);
  }
};

// ---- ObserverToken ----------------------------------------------------------------------------------------------

ObserverToken::ObserverToken(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : entry_(std::move(other.entry_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    reset();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
  std::shared_ptr<Entry> entry = std::move(entry_);
  entry_.reset();
  if (!entry) return;
  // Unlist first so no new post picks the entry up, then wait for calls already running elsewhere.
  if (auto state = entry->center.lock()) state->remove(entry);
  entry->markRemovedAndWait();
}

// ---- NotificationCenter -----------------------------------------------------------------------------------------

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
  std::vector<std::shared_ptr<ObserverToken::Entry>> entries;
  {
    std::lock_guard lock(state_->mutex);
    entries.swap(state_->entries);
  }
  for (auto& e : entries) {
    std::lock_guard lock(e->mutex);
    e->removed = true;
  }
}

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers held by other static objects may still be removed during exit.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, Block block) {
  auto entry = std::make_shared<ObserverToken::Entry>();
  entry->center = state_;
  entry->name = std::move(name);
  entry->sender = sender;
  entry->block = std::move(block);
  if (!entry->block) return ObserverToken();
  {
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back(entry);
  }
  return ObserverToken(std::move(entry));
}

void NotificationCenter::post(const Notification& notification) {
  // Deliver to a snapshot: observers added during the post wait for the next one; observers removed during the
  // post are skipped from then on.
  std::vector<std::shared_ptr<ObserverToken::Entry>> targets;
  {
    std::lock_guard lock(state_->mutex);
    targets.reserve(state_->entries.size());
    for (const auto& e : state_->entries)
      if (e->matches(notification)) targets.push_back(e);
  }
  for (const auto& e : targets) e->deliver(notification);
}

void NotificationCenter::post(std::string name, std::any object, Json userInfo, const void* sender) {
  Notification n;
  n.name = std::move(name);
  n.object = std::move(object);
  n.userInfo = std::move(userInfo);
  n.sender = sender;
  post(n);
}

}  // namespace foundation
