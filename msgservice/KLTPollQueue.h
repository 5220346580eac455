#pragma once
// The one queue of the polls' requests (a class's new messages, its comments addressed to the user, the notices):
// at most kMaxInFlight of them are out at once, whatever the number of classes, so that a teacher of thousands of
// classes never has thousands of requests (and their replies' buffers) in flight at the same instant. Within that
// bound they go back to back: the next waiting request is sent as soon as a place frees, so a period's requests
// take the round trips of count / kMaxInFlight requests, not the period.
//
// Each loop has a lane of its own, named after the loop. A lane holds the requests of the list its loop ran with
// last: an add replaces what still waits in the lane. A class of the new list whose request still waits keeps its
// place and is asked once, with the newer begin time (which covers both periods); a class no longer in the list
// (a reload replaced the class list meanwhile) is not asked; the others join the end. A line on stderr says how
// many were joined or dropped so. The lanes take turns, one request each.
//
// A request's sender gets a Slot and the slot frees its place once released (after the reply or the failure was
// handled; a slot destroyed unreleased frees its place too), so a failed or lost request never stalls the others.
// stop() drops a lane's waiting requests; those in flight end as they would.
//
// Threads: every call may come from any thread; the lanes are kept under one lock. Requests that find a free place
// are sent on the thread that adds them, so a short list goes out within the call; a freed place is taken on the
// main queue's next turn (so the reply that freed it has ended first). Senders may therefore run on either.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"

class KLTPollQueue : public BaseService, public std::enable_shared_from_this<KLTPollQueue> {
 public:
  static constexpr std::size_t kMaxInFlight = 8;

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
  // Sends one request and releases the slot once its reply or failure was handled.
  using Sender = std::function<void(const Ask& ask, SlotPtr slot)>;

  // What the queue did so far.
  struct Counts {
    std::size_t sent = 0;        // requests handed to their senders
    std::size_t joined = 0;      // classes added while their request still waited, asked once
    std::size_t dropped = 0;     // waiting requests of classes the next add of their lane no longer listed
    std::size_t waiting = 0;     // requests waiting now
    std::size_t inFlight = 0;    // slots not yet released
    std::size_t mostInFlight = 0;
  };

  KLTPollQueue();
  ~KLTPollQueue() override;

  // Makes `asks` what waits in the lane `lane` (see above); `sender` sends them.
  void add(const std::string& lane, std::vector<Ask> asks, Sender sender);
  // Drops the waiting requests of the lane.
  void stop(const std::string& lane);
  Counts counts() const;

 private:
  struct Lane;
  struct Taken;
  // Takes waiting requests while places are free, the lanes in turn (under the lock).
  std::vector<Taken> takeLocked();
  void send(std::vector<Taken> taken);
  // A place was freed: the next requests go (main queue).
  void placeFreed();

  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Lane>> lanes_;
  // The lane that sent last: the next turn is the following one's.
  std::string lastLane_;
  Counts counts_;
};
