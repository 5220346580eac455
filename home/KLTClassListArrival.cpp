#include "home/KLTClassListArrival.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"

std::shared_ptr<KLTClassListArrival> KLTClassListArrival::make(std::optional<std::string> userId,
                                                               std::size_t firstRows, Screen screen) {
  return std::make_shared<KLTClassListArrival>(std::move(userId), firstRows, std::move(screen));
}

KLTClassListArrival::KLTClassListArrival(std::optional<std::string> userId, std::size_t firstRows, Screen screen)
    : userId_(std::move(userId)),
      firstRows_(std::max<std::size_t>(firstRows, 1)),
      screen_(std::move(screen)),
      inbox_(std::make_shared<Inbox>()) {}

KLTClassListArrival::~KLTClassListArrival() = default;

// What the reply queue has for the main thread: the next records in the reply's order, and whether the reply is
// being read again from its start before them. The main thread takes all of it in one task, however many batches came
// meanwhile: a long reply is then a few tasks of the main queue, not one a batch.
struct KLTClassListArrival::Inbox {
  std::mutex mutex;
  Records records;
  bool restart = false;
  int lookUps = 0;      // read-state look-ups started for them
  bool posted = false;  // a task that takes it is on the main queue
  // The first rows have been handed on (set on the main thread): until then the reply queue makes no record compact,
  // so that the first rows wait only for the entries they need.
  std::atomic<bool> firstRowsShown{false};
  // Reply queue: the records made since the reply's start, and those after the first rows not yet made compact.
  std::size_t made = 0;
  Records toCompact;
};

HttpServerSource::ListSink KLTClassListArrival::sink() {
  auto inbox = inbox_;
  std::weak_ptr<KLTClassListArrival> weak = weak_from_this();
  // Under the inbox's lock: a task takes it on the main queue, unless one is there already.
  auto post = [weak, inbox] {
    if (std::exchange(inbox->posted, true)) return;
    dispatch::mainQueue()->async([weak, inbox] {
      Records records;
      bool restart = false;
      int lookUps = 0;
      {
        std::lock_guard lock(inbox->mutex);
        records.swap(inbox->records);
        restart = std::exchange(inbox->restart, false);
        lookUps = std::exchange(inbox->lookUps, 0);
        inbox->posted = false;
      }
      auto self = weak.lock();
      if (!self) return;
      if (restart) self->restart();
      self->arrive(std::move(records), lookUps);
    });
  };
  HttpServerSource::ListSink sink;
  sink.entries = [weak, inbox, post, firstRows = firstRows_, userId = userId_](
                     std::vector<foundation::Json>&& entries) {
    Records records;
    records.reserve(entries.size());
    for (auto& entry : entries) {
      if (entry.is_object() || foundation::json::isDeferredObject(entry))
        records.push_back(KLTClassEntity::entityWithDictionary(std::move(entry)));
    }
    const std::size_t at = inbox->made;
    inbox->made += records.size();
    // The first rows' read states are looked up as their records come, alongside the next entries.
    std::vector<std::string> ids;
    for (std::size_t i = 0; at + i < firstRows && i < records.size(); ++i)
      if (auto id = records[i]->oid()) ids.push_back(*id);
    {
      std::lock_guard lock(inbox->mutex);
      inbox->records.insert(inbox->records.end(), records.begin(), records.end());
      if (!ids.empty()) ++inbox->lookUps;
      post();
    }
    // Started once its count is in the inbox: the main thread hears of it before it hears its answer.
    if (!ids.empty()) {
      KLTReadEntity::findOrInsertByUserIdAsync(userId, std::move(ids), [weak](const Reads& found) {
        if (auto self = weak.lock()) self->readsIn(found);
      });
    }
    // Those after the first rows are made compact here once the first rows have shown (a record is read and made
    // compact under its own lock).
    for (std::size_t i = at < firstRows ? firstRows - at : 0; i < records.size(); ++i)
      inbox->toCompact.push_back(std::move(records[i]));
    if (!inbox->firstRowsShown.load(std::memory_order_relaxed)) return;
    for (const auto& record : inbox->toCompact) record->compact();
    inbox->toCompact.clear();
  };
  sink.dropped = [inbox, post] {
    inbox->made = 0;
    inbox->toCompact.clear();
    std::lock_guard lock(inbox->mutex);
    inbox->records.clear();
    inbox->restart = true;
    post();
  };
  return sink;
}

void KLTClassListArrival::arrive(Records records, int lookUps) {
  readsPending_ += lookUps;
  if (state_ != State::Arriving || records.empty()) return;
  records_.insert(records_.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  handOn();
}

void KLTClassListArrival::readsIn(const Reads& found) {
  --readsPending_;
  if (state_ == State::Over) return;
  reads_.insert(found.begin(), found.end());
  handOn();
}

void KLTClassListArrival::restart() {
  if (state_ != State::Arriving) return;
  records_.clear();
  takeBack();
}

void KLTClassListArrival::ended() {
  if (state_ != State::Arriving) return;
  state_ = State::Ended;
  handOn();
}

void KLTClassListArrival::failed() {
  if (state_ == State::Over) return;
  state_ = State::Over;
  Records().swap(records_);
  reads_.clear();
  takeBack();
}

void KLTClassListArrival::takeBack() {
  if (handed_ == 0) return;
  handed_ = 0;
  if (screen_.drop) screen_.drop();
}

void KLTClassListArrival::handOn() {
  if (state_ == State::Over || readsPending_ > 0) return;
  // The first rows fill a screen (fewer would show a list shorter than it is), unless the reply has no more.
  if (handed_ == 0 && records_.size() < firstRows_ && state_ != State::Ended) return;
  if (records_.size() > handed_) {
    const std::size_t from = handed_;
    handed_ = records_.size();
    const Records more(records_.begin() + static_cast<std::ptrdiff_t>(from), records_.end());
    if (from == 0) inbox_->firstRowsShown = true;
    if (screen_.add) screen_.add(more, from, from == 0 ? std::exchange(reads_, {}) : Reads{});
  }
  if (state_ != State::Ended) return;
  state_ = State::Over;
  if (screen_.install) screen_.install(std::exchange(records_, {}));
}
