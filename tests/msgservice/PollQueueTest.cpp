// The polls' queue of requests on the virtual clock: never more than its bound in flight, the next as soon as a
// place frees (no wait on the clock), every class once, a class added again while waiting asked once, a class the
// lane's next list no longer has never asked, stopping a lane drops what waits in it, and a request that fails or is
// lost frees its place.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "msgservice/KLTPollQueue.h"
#include "platform/dispatch/Dispatch.h"

namespace pollqueuetest {

using namespace std::chrono_literals;
using Ask = KLTPollQueue::Ask;

std::vector<Ask> asksOf(const std::string& prefix, int count, std::optional<double> begin = std::nullopt) {
  std::vector<Ask> asks;
  for (int i = 0; i < count; ++i) asks.push_back({prefix + std::to_string(i), begin});
  return asks;
}

// Records what is sent; either frees each place at once or keeps the slots until the test lets them go.
class Recorder {
 public:
  struct Sent {
    std::string clazzId;
    std::optional<double> begin;
    dispatch::TimePoint at;
  };
  explicit Recorder(bool holds) : holds_(holds) {}

  KLTPollQueue::Sender sender() {
    return [this](const Ask& ask, KLTPollQueue::SlotPtr slot) {
      std::lock_guard lock(mutex_);
      sent_.push_back({ask.clazzId, ask.begin, dispatch::now()});
      if (holds_) held_.push_back(std::move(slot));
      else slot->release();
    };
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Lets `count` of the kept slots go: released, or (`lose`) dropped without a word, as a request whose callbacks
  // never run.
  void letGo(std::size_t count, bool lose = false) {
    std::vector<KLTPollQueue::SlotPtr> going;
    {
      std::lock_guard lock(mutex_);
      count = std::min(count, held_.size());
      going.assign(held_.begin(), held_.begin() + std::ptrdiff_t(count));
      held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(count));
    }
    for (auto& slot : going)
      if (!lose) slot->release();
    going.clear();
    dispatch::drain();
  }
  std::size_t heldCount() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  bool holds_;
  std::mutex mutex_;
  std::vector<Sent> sent_;
  std::vector<KLTPollQueue::SlotPtr> held_;
};

class PollQueueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    queue.reset();
    dispatch::drain();
  }
  void advance(dispatch::Duration by) {
    dispatch::VirtualTime::advance(by);
    dispatch::drain();
  }

  dispatch::ScopedVirtualTime time;
  std::shared_ptr<KLTPollQueue> queue = std::make_shared<KLTPollQueue>();
};

TEST_F(PollQueueTest, EveryClassIsAskedOnceBackToBackWithoutWaitingOnTheClock) {
  Recorder recorder(false);
  const auto start = dispatch::now();
  queue->add("comments", asksOf("c", 2000, 1'700'000'000.0), recorder.sender());
  queue->add("notices", asksOf("n", 3), recorder.sender());
  // Each reply frees its place on the main queue's next turn: the whole list goes while the clock stands.
  dispatch::drain();
  const auto sent = recorder.sent();
  ASSERT_EQ(sent.size(), 2003u);
  std::set<std::string> classes;
  for (const auto& s : sent) {
    classes.insert(s.clazzId);
    EXPECT_EQ(s.at, start);
    if (s.clazzId[0] == 'c') {
      EXPECT_EQ(s.begin, 1'700'000'000.0);
    }
  }
  EXPECT_EQ(classes.size(), 2003u);
  // The notices' lane took its turns beside the long one: its three were not left behind the 2,000.
  std::size_t lastNotice = 0;
  for (std::size_t i = 0; i < sent.size(); ++i)
    if (sent[i].clazzId[0] == 'n') lastNotice = i;
  EXPECT_LT(lastNotice, 20u);
  const auto counts = queue->counts();
  EXPECT_EQ(counts.sent, 2003u);
  EXPECT_EQ(counts.waiting, 0u);
  EXPECT_EQ(counts.mostInFlight, KLTPollQueue::kMaxInFlight);
}

TEST_F(PollQueueTest, NeverMoreThanTheBoundInFlightAndALostOrFailedRequestFreesItsPlace) {
  Recorder recorder(true);
  queue->add("comments", asksOf("c", 20), recorder.sender());
  queue->add("messages", asksOf("m", 20), recorder.sender());
  advance(0ms);
  EXPECT_EQ(recorder.sent().size(), KLTPollQueue::kMaxInFlight);
  // Replies come three at a time, some requests lost: each frees its place, and only that many more go.
  for (int round = 0; recorder.heldCount() > 0; ++round) {
    ASSERT_LT(round, 40);
    recorder.letGo(3, /*lose=*/round % 2 == 1);
    EXPECT_LE(recorder.heldCount(), KLTPollQueue::kMaxInFlight);
  }
  EXPECT_EQ(recorder.sent().size(), 40u);
  // The lanes took turns by due time: both were under way before either ended.
  const auto sent = recorder.sent();
  std::set<char> firstHalf;
  for (std::size_t i = 0; i < 20; ++i) firstHalf.insert(sent[i].clazzId[0]);
  EXPECT_EQ(firstHalf, (std::set<char>{'c', 'm'}));
  const auto counts = queue->counts();
  EXPECT_EQ(counts.mostInFlight, KLTPollQueue::kMaxInFlight);
  EXPECT_EQ(counts.inFlight, 0u);
}

TEST_F(PollQueueTest, AClassAddedAgainWhileWaitingIsAskedOnceWithTheNewerBegin) {
  Recorder recorder(true);
  queue->add("comments", asksOf("c", 10, 100.0), recorder.sender());
  advance(60s);
  ASSERT_EQ(recorder.sent().size(), 8u);  // c8 and c9 wait behind the bound
  queue->add("comments", asksOf("c", 10, 200.0), recorder.sender());
  advance(0ms);
  EXPECT_EQ(queue->counts().joined, 2u);
  recorder.letGo(8);
  advance(60s);
  recorder.letGo(20);
  const auto sent = recorder.sent();
  ASSERT_EQ(sent.size(), 18u);  // 10 of the first period, the 8 classes already asked again in the second
  std::multiset<std::string> classes;
  for (const auto& s : sent) classes.insert(s.clazzId);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(classes.count("c" + std::to_string(i)), i < 8 ? 2u : 1u);
  EXPECT_EQ(sent[8].clazzId, "c8");
  EXPECT_EQ(sent[8].begin, 200.0);
}

TEST_F(PollQueueTest, ALanesNextListReplacesWhatWaitsAndAClassNoLongerListedIsNotAsked) {
  Recorder recorder(true);
  queue->add("comments", asksOf("a", 20, 100.0), recorder.sender());
  advance(0ms);
  ASSERT_EQ(recorder.sent().size(), 8u);  // a0 to a7 out, a8 to a19 waiting
  // The class list was replaced: a10 to a14 stay, b0 to b4 are new.
  std::vector<Ask> next;
  for (int i = 10; i < 15; ++i) next.push_back({"a" + std::to_string(i), 200.0});
  for (const auto& ask : asksOf("b", 5, 200.0)) next.push_back(ask);
  queue->add("comments", next, recorder.sender());
  while (recorder.heldCount() > 0) recorder.letGo(8);
  std::vector<std::string> after;
  for (const auto& s : recorder.sent()) {
    if (s.clazzId >= "a10" && s.clazzId <= "a14") {
      EXPECT_EQ(s.begin, 200.0) << s.clazzId;
    }
    after.push_back(s.clazzId);
  }
  after.erase(after.begin(), after.begin() + 8);
  // The waiting classes still listed keep their places ahead of the new ones; a8, a9 and a15 to a19 never go.
  EXPECT_EQ(after, (std::vector<std::string>{"a10", "a11", "a12", "a13", "a14", "b0", "b1", "b2", "b3", "b4"}));
  const auto counts = queue->counts();
  EXPECT_EQ(counts.dropped, 7u);
  EXPECT_EQ(counts.joined, 5u);
  EXPECT_EQ(counts.waiting, 0u);
  // An empty list leaves nothing waiting either.
  queue->add("comments", asksOf("c", 20), recorder.sender());
  queue->add("comments", {}, recorder.sender());
  recorder.letGo(8);
  EXPECT_EQ(recorder.sent().size(), 8u + 10u + 8u);
  EXPECT_EQ(queue->counts().waiting, 0u);
}

TEST_F(PollQueueTest, StoppingALaneDropsWhatWaitsInItAndTheOthersGoOn) {
  Recorder recorder(true);
  queue->add("comments", asksOf("c", 100), recorder.sender());
  queue->add("messages", asksOf("m", 100), recorder.sender());
  advance(1s);
  queue->stop("comments");
  queue->stop("nothing");
  advance(0ms);
  std::size_t commentsBefore = 0;
  for (const auto& s : recorder.sent()) commentsBefore += s.clazzId[0] == 'c';
  // The comments in flight end as they would, and free their places for the messages.
  while (recorder.heldCount() > 0) {
    recorder.letGo(8);
    advance(1s);
  }
  std::size_t comments = 0, messages = 0;
  for (const auto& s : recorder.sent()) (s.clazzId[0] == 'c' ? comments : messages)++;
  EXPECT_EQ(comments, commentsBefore);
  EXPECT_EQ(messages, 100u);
  EXPECT_EQ(queue->counts().waiting, 0u);
  // A stopped lane takes new requests again.
  queue->add("comments", asksOf("k", 2), recorder.sender());
  advance(0ms);
  recorder.letGo(8);
  EXPECT_EQ(recorder.sent().back().clazzId, "k1");
}

}  // namespace pollqueuetest
