#pragma once
// The one queue of the polls' requests (a class's new messages, its comments addressed to the user, the notices):
// at most kMaxInFlight of them are out at once, whatever the number of classes, and the requests a loop adds for
// one period go out spread over that period, so that a teacher of thousands of classes never has thousands of
// requests (and their replies' buffers) in flight at the same instant.
//
// Each loop has a lane of its own, named after the loop. A lane holds at most one waiting request per class: a
// class added again while its request still waits keeps its place and is asked once, with the newer begin time
// (which covers both periods), and a line on stderr says how many were so joined. Of the requests of one add, the
// first kMaxInFlight may go at once; each next one waits `period / count` more, at most kMaxSpacing, so a short list
// goes out at once and a long one over its period. Lanes take turns by the time their next request is due.
//
// A request's sender gets a Slot and the slot frees its place once released (after the reply or the failure was
// handled; a slot destroyed unreleased frees its place too), so a failed or lost request never stalls the others.
// stop() drops a lane's waiting requests; those in flight end as they would.
//
// Threads: every call may come from any thread; the lanes are kept under one lock. Requests due at once are sent
// on the thread that adds them, so a short list goes out within the call as it did before there was a queue; a
// freed place is taken on the main queue's next turn (so the reply that freed it has ended first), and a request
// that comes due later on the queue's own serial queue. Senders may therefore run on any of these threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "platform/dispatch/Dispatch.h"

class KLTPollQueue : public BaseService, public std::enable_shared_from_this<KLTPollQueue> {
 public:
  static constexpr std::size_t kMaxInFlight = 8;
  static constexpr dispatch::Duration kMaxSpacing = std::chrono::milliseconds(50);

  // One class's request of a period: its id and the begin time of what is asked for (seconds since 1970), if any.
  struct Ask {
    std::string clazzId;
    std::optional<double> begin;
  };

  // A request's place among those in flight; release() (from any thread, once) frees it.
  class Slot {
   public:
    explicit Slot(std::function<void()> free) : free_(std::move(free)) {}
    ~Slot() { release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    void release();

   private:
    std::function<void()> free_;
  };
  using SlotPtr = std::shared_ptr<Slot>;
  // Sends one request on the queue's serial queue and releases the slot once its reply or failure was handled.
  using Sender = std::function<void(const Ask& ask, SlotPtr slot)>;

  // What the queue did so far.
  struct Counts {
    std::size_t sent = 0;        // requests handed to their senders
    std::size_t joined = 0;      // classes added while their request still waited, asked once
    std::size_t waiting = 0;     // requests waiting now
    std::size_t inFlight = 0;    // slots not yet released
    std::size_t mostInFlight = 0;
  };

  KLTPollQueue();
  ~KLTPollQueue() override;

  // Adds a period's requests to the lane `lane` (see above); `sender` sends them.
  void add(const std::string& lane, double periodSeconds, std::vector<Ask> asks, Sender sender);
  // Drops the waiting requests of the lane.
  void stop(const std::string& lane);
  Counts counts() const;

 private:
  struct Lane;
  struct Due;
  // Takes the requests that are due while places are free (under the lock), and sets a wake for the next one.
  std::vector<Due> takeDueLocked();
  void send(std::vector<Due> due);
  void pump();
  void wakeAtLocked(dispatch::TimePoint when);

  dispatch::QueuePtr queue_;  // where timed wakes run
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Lane>> lanes_;
  Counts counts_;
  std::optional<dispatch::TimePoint> wake_;
};
