#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Heap.h"
#include "tests/support/Sanitizers.h"

namespace dispatchtest {

using namespace dispatch;

// Queues made and never used cost no thread: the worker starts with the first task. (Threads of earlier tests may
// still be ending meanwhile, so the count may only fall.)
TEST(SerialQueue, StartsItsThreadWithItsFirstTask) {
  const auto threads = [] {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  const auto before = threads();
  std::vector<QueuePtr> queues;
  for (int i = 0; i < 8; ++i) queues.push_back(makeSerialQueue("idle"));
  EXPECT_LE(threads(), before);
  bool ran = false;
  queues[3]->sync([&] { ran = queues[3]->isCurrent(); });
  EXPECT_TRUE(ran);
}

// A held queue's work waits without a thread: the worker starts when the last hold goes, and a queue that goes
// while held still runs what it was given.
TEST(SerialQueue, AHeldQueueStartsItsThreadWhenTheHoldGoes) {
  const auto threads = [] {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  const auto before = threads();
  auto q = makeSerialQueue("held");
  std::vector<int> seen;  // touched only on q
  auto first = std::make_unique<QueueHold>(q);
  auto second = std::make_unique<QueueHold>(q);
  q->async([&] { seen.push_back(1); });
  q->async([&] { seen.push_back(2); });
  EXPECT_LE(threads(), before);
  first.reset();
  EXPECT_LE(threads(), before) << "started while still held";
  second.reset();
  Semaphore ran;
  q->async([&] {
    seen.push_back(3);
    ran.signal();
  });
  ran.wait();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

  std::atomic<bool> goneRan{false};
  {
    auto gone = makeSerialQueue("gone while held");
    QueueHold hold(gone);
    gone->async([&] { goneRan = true; });
    gone.reset();
  }
  drain();
  EXPECT_TRUE(goneRan);
}

// The worker of a gone queue ends once its work has run, and drain() returns only when it has, its thread-local
// values let go: no thread of a gone queue is left ending behind a test or at the process's exit.
TEST(SerialQueue, DrainReturnsOnceTheWorkersOfGoneQueuesHaveEnded) {
  static std::atomic<int> released{0};
  struct ThreadValue {
    ~ThreadValue() { ++released; }
  };
  const auto keepAThreadValue = [] {
    thread_local ThreadValue value;
    (void)&value;
  };
  for (int round = 0; round < 20; ++round) {
    released = 0;
    {
      std::vector<QueuePtr> queues;
      for (int i = 0; i < 8; ++i) {
        queues.push_back(makeSerialQueue("gone"));
        queues.back()->async(keepAThreadValue);
      }
      // One queue goes from inside its own task.
      auto self = makeSerialQueue("gone-inside");
      self->async([keepAThreadValue, q = self] { keepAThreadValue(); });
    }
    drain();
    ASSERT_EQ(released.load(), 9) << "round " << round;
  }
}

TEST(SerialQueue, KeepsOrderUnderLoadFromManyThreads) {
  auto q = makeSerialQueue("order");
  constexpr int kThreads = 8, kPerThread = 2000;
  std::vector<std::vector<int>> seen(kThreads);  // touched only on q
  std::atomic<int> running{0}, maxRunning{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        q->async([&, t, i] {
          int now = ++running;
          maxRunning = std::max(maxRunning.load(), now);
          seen[t].push_back(i);
          --running;
        });
      }
    });
  }
  for (auto& p : producers) p.join();
  drain();
  EXPECT_EQ(maxRunning.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

// A held queue keeps what it is given until the hold goes; a sync() onto it from the main thread (which cannot
// wait) and drain() (which waits for every task) end the hold.
TEST(QueueHold, HeldTasksRunInOrderOnceReleasedOrNeeded) {
  auto q = makeSerialQueue("held");
  {
    std::atomic<int> stage{0};
    std::vector<int> seen;  // touched only on q
    QueueHold hold(q);
    q->async([&] { seen.push_back(stage.load()); });
    q->async([&] { seen.push_back(stage.load() * 10); });
    stage = 1;
    hold.release();
    hold.release();  // once is enough
    drain();
    EXPECT_EQ(seen, (std::vector<int>{1, 10}));
  }
  {
    bool early = false;
    QueueHold hold(q);
    q->async([&] { early = true; });
    bool sawEarly = false;
    q->sync([&] { sawEarly = early; });
    EXPECT_TRUE(sawEarly) << "a sync runs after what was queued before it";
    Semaphore ran;
    q->async([&] { ran.signal(); });
    ran.wait();  // the sync ended the hold for good
  }
  {
    bool ran = false;
    auto hold = std::make_unique<QueueHold>(q);
    q->async([&] { ran = true; });
    drain();
    EXPECT_TRUE(ran);
  }
  {
    // From another thread a sync waits like any task: the main thread may be the one to release the hold.
    QueueHold hold(q);
    std::atomic<bool> ran{false};
    std::thread background([&] { q->sync([&] { ran = true; }); });
    while (hold.waiting() == 0) std::this_thread::yield();  // the sync is queued
    EXPECT_FALSE(ran);
    hold.release();
    background.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(hold.waiting(), 0u);
  }
  QueueHold onMain(mainQueue());  // holds only serial queues
  bool ranOnMain = false;
  mainQueue()->async([&] { ranOnMain = true; });
  drain();
  EXPECT_TRUE(ranOnMain);
}

TEST(Queue, SyncReturnsResultAndRethrows) {
  auto q = makeSerialQueue("sync");
  EXPECT_EQ(q->syncResult([] { return 42; }), 42);
  EXPECT_THROW(q->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(globalQueue()->syncResult([] { return std::string("g"); }), "g");
}

TEST(Queue, SyncOntoOwnQueueFailsLoudly) {
  auto a = makeSerialQueue("a");
  auto b = makeSerialQueue("b");
  // Directly, through a chain of sync calls, and from the main thread onto the main queue.
  EXPECT_THROW(a->sync([&] { a->sync([] {}); }), std::logic_error);
  EXPECT_THROW(a->sync([&] { b->sync([&] { a->sync([] {}); }); }), std::logic_error);
  EXPECT_THROW(mainQueue()->sync([] {}), std::logic_error);
  // A chain that does not come back is fine, including onto main from a worker.
  int ran = 0;
  a->sync([&] { b->sync([&] { ++ran; }); });
  EXPECT_EQ(ran, 1);
}

TEST(Queue, SyncOntoMainFromWorkerRunsOnMainThread) {
  auto q = makeSerialQueue("to-main");
  std::atomic<bool> onMain{false}, done{false};
  q->async([&] {
    mainQueue()->sync([&] { onMain = isMainThread() && mainQueue()->isCurrent(); });
    done = true;
  });
  ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
  EXPECT_TRUE(onMain);
}

// Each thread keeps its answer; a child forked from a worker thread has that thread as its only, and so main, one.
TEST(Queue, TheMainThreadIsTheProcesssFirstAlsoInAForkedChild) {
  EXPECT_TRUE(isMainThread());
  std::thread([] {
    ASSERT_FALSE(isMainThread());
    const pid_t child = fork();
    if (child == 0) _exit(isMainThread() ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(isMainThread());
  }).join();
}

TEST(Queue, IsCurrentFollowsTasksAndSyncChains) {
  auto a = makeSerialQueue("a");
  auto b = makeSerialQueue("b");
  EXPECT_TRUE(mainQueue()->isCurrent());
  EXPECT_FALSE(a->isCurrent());
  bool inA = false, inBFromA = false, aInB = false, gCurrent = false;
  a->sync([&] {
    inA = a->isCurrent();
    b->sync([&] {
      inBFromA = b->isCurrent();
      aInB = a->isCurrent();
    });
  });
  globalQueue(Priority::Low)->sync([&] { gCurrent = globalQueue(Priority::Low)->isCurrent(); });
  EXPECT_TRUE(inA);
  EXPECT_TRUE(inBFromA);
  EXPECT_TRUE(aInB);
  EXPECT_TRUE(gCurrent);
}

TEST(MainQueue, RunsFromEventLoopAndDrain) {
  std::vector<int> order;
  mainQueue()->async([&] { order.push_back(1); });
  globalQueue()->async([&] { mainQueue()->async([&] { order.push_back(2); }); });
  drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(GlobalQueue, BlockedTasksDoNotStarveOthers) {
  Semaphore gate;
  constexpr int kBlocked = 20;
  std::atomic<int> released{0};
  for (int i = 0; i < kBlocked; ++i) globalQueue()->async([&] {
    gate.wait();
    ++released;
  });
  // All workers could be blocked above; this one must still run and open the gate for them.
  globalQueue(Priority::High)->async([&] {
    for (int i = 0; i < kBlocked; ++i) gate.signal();
  });
  drain();
  EXPECT_EQ(released.load(), kBlocked);
}

// The main thread wakes the pool once a turn for what the turn handed out: at the turn's end, or at once when it
// waits for that work itself (it would wait for ever for a worker it never woke).
TEST(GlobalQueue, WorkHandedOutDuringAMainTurnRunsAfterItAndWhenTheTurnWaitsForIt) {
  // Idle workers, so that the work below waits for a wake instead of starting a thread of its own.
  globalQueue()->async([] {});
  drain();

  Semaphore done;
  std::atomic<int> ran{0};
  bool waited = false;
  mainQueue()->async([&] {
    for (int i = 0; i < 5; ++i) globalQueue()->async([&] {
      ++ran;
      done.signal();
    });
    waited = true;
    for (int i = 0; i < 5; ++i) waited = done.wait(5s) && waited;
  });
  std::atomic<bool> later{false};
  mainQueue()->async([&] { globalQueue()->async([&] { later = true; }); });
  drain();
  EXPECT_TRUE(waited);
  EXPECT_EQ(ran.load(), 5);
  EXPECT_TRUE(later.load());
}

// Bytes of this process resident now (the second field of /proc/self/statm, in pages).
std::size_t residentBytes() {
  std::size_t pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// A worker that held much at once keeps it in its heap's top, malloc_trim or not, under the heap settings of a
// process that draws frames; asked to give the free heap back, each worker gives its top back after its task, a
// serial queue's and the pool's alike, and drain waits for them.
TEST(FreeHeap, EveryWorkerGivesBackTheTopOfItsHeap) {
  if (testbuild::kSanitized) GTEST_SKIP() << "the sanitizers' allocator keeps heaps of its own";
  foundation::heap::keepFreedForFrames(16 << 20);
  constexpr std::size_t kBlock = 64 << 10, kHeld = 24 << 20;
  // Written so that its pages are resident, then freed in the order taken: the top of the worker's heap.
  const auto holdThenFree = [] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t held = 0; held < kHeld; held += kBlock) {
      blocks.emplace_back(new char[kBlock]);
      std::memset(blocks.back().get(), 1, kBlock);
    }
  };
  const auto serial = makeSerialQueue("test.heap");
  serial->sync(holdThenFree);
  globalQueue()->sync(holdThenFree);
  malloc_trim(0);
  const std::size_t kept = residentBytes();
  giveBackFreeHeap();
  drain();
  const std::size_t given = kept - std::min(kept, residentBytes());
  // Most of both tops (malloc_trim alone gives back none of them).
  EXPECT_GE(given, kHeld * 3 / 2) << "given back " << given << " bytes of twice " << kHeld << " held";
}

TEST(Semaphore, TimesOutAndCounts) {
  Semaphore s(1);
  EXPECT_TRUE(s.wait(0ms));
  EXPECT_FALSE(s.wait(1ms));
  s.signal();
  s.signal();
  EXPECT_TRUE(s.wait());
  EXPECT_TRUE(s.wait(0ms));
}

TEST(Once, RunsOnceAcrossThreads) {
  OnceFlag flag;
  std::atomic<int> calls{0};
  for (int i = 0; i < 16; ++i) globalQueue()->async([&] { once(flag, [&] { ++calls; }); });
  drain();
  EXPECT_EQ(calls.load(), 1);
}

TEST(VirtualClock, DelaysAndTimersFireInTimeOrder) {
  ScopedVirtualTime clock;
  auto worker = makeSerialQueue("worker");
  std::mutex m;
  std::vector<std::string> log;
  auto note = [&](std::string s) {
    std::lock_guard lock(m);
    log.push_back(std::move(s));
  };
  auto start = now();
  mainQueue()->after(3s, [&] { note("main+3"); });
  worker->after(1s, [&] { note("worker+1"); });
  globalQueue()->after(2s, [&] { note("global+2"); });
  auto timer = Timer::start(worker, 1500ms, [&] { note("tick"); });
  VirtualTime::advance(2500ms);
  EXPECT_EQ(log, (std::vector<std::string>{"worker+1", "tick", "global+2"}));
  EXPECT_EQ(now() - start, 2500ms);
  VirtualTime::advance(500ms);
  // The timer's second tick (3.0 s) was scheduled after the 3 s delay, so the delay comes first.
  EXPECT_EQ(log, (std::vector<std::string>{"worker+1", "tick", "global+2", "main+3", "tick"}));
}

TEST(VirtualClock, LoopOf600SecondsFiresThreeTimesIn1800Seconds) {
  ScopedVirtualTime clock(1'000'000);
  auto q = makeSerialQueue("loop");
  std::vector<std::int64_t> firedAtWallMs;
  auto timer = Timer::start(q, 600s, [&] { firedAtWallMs.push_back(foundation::Clock::nowMs()); });
  VirtualTime::advance(1800s);
  EXPECT_EQ(firedAtWallMs, (std::vector<std::int64_t>{1'600'000, 2'200'000, 2'800'000}));
  EXPECT_EQ(foundation::Clock::nowMs(), 2'800'000);
}

TEST(VirtualClock, CancelIsIdempotentAndStopsFirings) {
  ScopedVirtualTime clock;
  int fired = 0;
  std::shared_ptr<Timer> timer;
  timer = Timer::start(mainQueue(), 1s, [&] {
    if (++fired == 2) timer->cancel();  // cancelling from inside a firing
  });
  VirtualTime::advance(5s);
  EXPECT_EQ(fired, 2);
  timer->cancel();
  EXPECT_TRUE(timer->isCancelled());
  // Dropping the last reference cancels too.
  int other = 0;
  auto t2 = Timer::start(mainQueue(), 1s, [&] { ++other; }, 0s);
  VirtualTime::advance(1500ms);
  t2.reset();
  VirtualTime::advance(5s);
  EXPECT_EQ(other, 2);
}

TEST(VirtualClock, WorkScheduledDuringAdvanceIsFiredInTheSameAdvance) {
  ScopedVirtualTime clock;
  auto q = makeSerialQueue("chain");
  std::vector<std::int64_t> at;
  auto t0 = now();
  std::function<void()> step = [&] {
    at.push_back(std::chrono::duration_cast<std::chrono::seconds>(now() - t0).count());
    if (at.size() < 3) q->after(10s, step);
  };
  q->after(10s, step);
  VirtualTime::advance(25s);
  EXPECT_EQ(at, (std::vector<std::int64_t>{10, 20}));
  VirtualTime::advance(5s);
  EXPECT_EQ(at, (std::vector<std::int64_t>{10, 20, 30}));
}

TEST(RealClock, AfterAndTimerFireWithoutVirtualClock) {
  std::atomic<int> fired{0};
  mainQueue()->after(5ms, [&] { ++fired; });
  auto timer = Timer::start(globalQueue(), 2ms, [&] { ++fired; });
  EXPECT_TRUE(runMainUntil([&] { return fired.load() >= 4; }, 5s));
  timer->cancel();
}

TEST(Drain, FromInsideATaskIsRefused) {
  auto q = makeSerialQueue("inner");
  EXPECT_THROW(q->sync([] { drain(); }), std::logic_error);
}

}  // namespace dispatchtest
