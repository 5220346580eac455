// Timers, named loops and executors on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "frame/Loops.h"

namespace loopstest {

using namespace std::chrono_literals;
using dispatch::VirtualTime;

TEST(LoopsTest, ALoopRunsAtOnceThenEveryIntervalUntilRemoved) {
  dispatch::ScopedVirtualTime time;
  VDGCDLoopRunner runner;
  std::atomic<int> runs{0};
  std::atomic<bool> onWorker{false};
  runner.addLoopingWithName("poll", 600, [&] {
    ++runs;
    // Notes whether the task runs on the runner's own worker queue and not on the thread that
    // added the loop.
    onWorker = runner.worker()->isCurrent();
  });
  EXPECT_TRUE(runner.isLoopingWithName("poll"));
  // Advancing by zero runs what is due now without moving the clock; the first run is already due
  // when the loop is added.
  VirtualTime::advance(0s);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(onWorker);
  VirtualTime::advance(599s);
  EXPECT_EQ(runs, 1);
  VirtualTime::advance(1s);
  EXPECT_EQ(runs, 2);
  // The clock goes from 600 to 1800 s, passing the runs at 1200 and 1800, which brings the count
  // from 2 to 4.
  VirtualTime::advance(1200s);
  EXPECT_EQ(runs, 4);
  runner.removeLooping("poll");
  EXPECT_FALSE(runner.isLoopingWithName("poll"));
  VirtualTime::advance(3600s);
  EXPECT_EQ(runs, 4);
  runner.removeLooping("poll");  // nothing under the name: nothing happens
  runner.removeLooping("other");
}

TEST(LoopsTest, AddingUnderARunningNameReplacesTheLoop) {
  dispatch::ScopedVirtualTime time;
  VDGCDLoopRunner runner;
  std::atomic<int> oldRuns{0}, newRuns{0};
  runner.addLoopingWithName("x", 10, [&] { ++oldRuns; });
  VirtualTime::advance(0s);
  runner.addLoopingWithName("x", 30, [&] { ++newRuns; });
  VirtualTime::advance(0s);
  EXPECT_EQ(newRuns, 1);  // the new task runs at once
  // The new loop runs at 0, 30 and 60 s, so 3 times. Had the old 10 s loop gone on, it would have
  // reached 7 by now.
  VirtualTime::advance(60s);
  EXPECT_EQ(oldRuns, 1);  // the old one never again
  EXPECT_EQ(newRuns, 3);
}

TEST(LoopsTest, DelayedLoopAndTimerInvalidation) {
  dispatch::ScopedVirtualTime time;
  VDGCDLoopRunner runner;
  std::atomic<int> runs{0};
  // The first number is the interval and the second the delay before the first run: nothing at 19
  // s, one run at 20 s.
  runner.addLoopingWithName("late", 5, 20, [&] { ++runs; });
  VirtualTime::advance(19s);
  EXPECT_EQ(runs, 0);
  VirtualTime::advance(1s);
  EXPECT_EQ(runs, 1);

  std::atomic<int> ticks{0};
  VDGCDTimer timer(1, dispatch::makeSerialQueue("t"), [&] { ++ticks; });
  VirtualTime::advance(2s);
  EXPECT_EQ(ticks, 3);  // at 0, 1 and 2 s
  timer.invalidate();
  // A second invalidate is allowed and changes nothing.
  timer.invalidate();
  EXPECT_FALSE(timer.isValid());
  VirtualTime::advance(5s);
  EXPECT_EQ(ticks, 3);
}

TEST(LoopsTest, LoopsOfOneRunnerMayBeAddedAndRemovedFromManyThreads) {
  dispatch::ScopedVirtualTime time;
  VDGCDLoopRunner runner;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&runner, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string name = "loop" + std::to_string(i % 5);
        // Four threads work on the same five names. The shift by t makes one thread remove a name
        // while another adds it, so the runner's table is changed from several sides at once.
        if ((i + t) % 3 == 0) {
          runner.removeLooping(name);
        } else {
          runner.addLoopingWithName(name, 1, [] {});
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // Which loops survived the threads depends on timing. Adding all five again gives a known state
  // and shows that the runner still works.
  for (int i = 0; i < 5; ++i) runner.addLoopingWithName("loop" + std::to_string(i), 1, [] {});
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(runner.isLoopingWithName("loop" + std::to_string(i)));
}

TEST(LoopsTest, ConcurrentProcessTasksRunsChunksInParallelAndTheRestOnTheCaller) {
  std::mutex m;
  std::vector<std::pair<std::size_t, std::thread::id>> seen;
  // Ten tasks in chunks of 4 make two full chunks, 0 to 3 and 4 to 7, which run in parallel; 8 and
  // 9 are left over for the caller.
  Executors::concurrentProcessTasks(10, 4, [&](std::size_t i) {
    // The task is called from several threads, so the shared list needs the lock. Its order is the
    // order in which the calls got there.
    std::lock_guard lock(m);
    seen.emplace_back(i, std::this_thread::get_id());
  });
  ASSERT_EQ(seen.size(), 10u);
  std::set<std::size_t> indices;
  for (auto& [i, id] : seen) indices.insert(i);
  EXPECT_EQ(indices.size(), 10u);
  // 8 and 9 run last, in order, on the calling thread.
  EXPECT_EQ(seen[8], std::make_pair(std::size_t{8}, std::this_thread::get_id()));
  EXPECT_EQ(seen[9], std::make_pair(std::size_t{9}, std::this_thread::get_id()));
  // Within a chunk the order is ascending.
  std::vector<std::size_t> chunk0;
  for (auto& [i, id] : seen)
    if (i < 4) chunk0.push_back(i);
  EXPECT_EQ(chunk0, (std::vector<std::size_t>{0, 1, 2, 3}));

  std::vector<std::size_t> serial;
  // A chunk size of 0 is accepted and runs everything in order, one task at a time. The list has
  // no lock because of that.
  Executors::concurrentProcessTasks(3, 0, [&](std::size_t i) { serial.push_back(i); });
  EXPECT_EQ(serial, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(LoopsTest, ExecutorsReachTheirQueues) {
  std::atomic<bool> ran{false};
  // The call returns only after the block has run, so the flag can be read without draining.
  Executors::dispatchSync(Executors::kHigh, [&] { ran = true; });
  EXPECT_TRUE(ran);
  bool onMain = false;
  Executors::dispatchAsyncToMainThread([&] { onMain = dispatch::isMainThread(); });
  dispatch::drain();
  EXPECT_TRUE(onMain);
  // The test runs on the main thread, where waiting for the main thread would never end; the call
  // throws instead.
  EXPECT_THROW(Executors::dispatchSyncToMainThread([] {}), std::logic_error);
  std::atomic<bool> fromWorker{false};
  // From another thread the same call works, but only while the main thread runs its queue, which
  // the loop below does. Joining first would leave each thread waiting for the other.
  std::thread worker([&] { Executors::dispatchSyncToMainThread([&] { fromWorker = dispatch::isMainThread(); }); });
  while (!fromWorker) dispatch::runMainUntil([&] { return fromWorker.load(); }, 1s);
  worker.join();
  EXPECT_TRUE(fromWorker);
}

}  // namespace loopstest
