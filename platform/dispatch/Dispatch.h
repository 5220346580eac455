#pragma once
// Task queues: the main queue (the Qt event loop of the main thread), serial queues with one worker thread each,
// and concurrent global queues by priority. Delays and repeating timers read the dispatch clock, which tests
// replace with a virtual clock (see VirtualTime) so that nothing waits for real time.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace dispatch {

using Task = std::function<void()>;
using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

using namespace std::chrono_literals;

enum class Priority { High, Default, Low, Background };

class Queue;
using QueuePtr = std::shared_ptr<Queue>;

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue() = default;

  const std::string& label() const { return label_; }

  // Runs `task` later on this queue; returns at once.
  virtual void async(Task task) = 0;

  // Runs `task` on this queue and waits for it. Calling it from a task already running on this queue (directly or
  // through a chain of sync calls) throws std::logic_error instead of deadlocking. An exception thrown by the task
  // is rethrown to the caller.
  void sync(const Task& task);

  // sync() that hands back the task's result.
  template <class F>
  auto syncResult(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      sync([&] { f(); });
    } else {
      std::optional<R> result;
      sync([&] { result.emplace(f()); });
      return std::move(*result);
    }
  }

  // Runs `task` on this queue once `delay` has passed on the dispatch clock.
  void after(Duration delay, Task task);

  // True when the calling code runs on this queue (also inside a sync() onto it from another queue).
  bool isCurrent() const;

  // True for serial queues and the main queue.
  virtual bool isSerial() const = 0;

 protected:
  explicit Queue(std::string label) : label_(std::move(label)) {}
  // Waits until `task` ran on this queue; called by sync() once re-entrance was ruled out.
  virtual void syncImpl(const Task& task) = 0;

 private:
  std::string label_;
};

// The queue of the main thread. Its tasks run from the Qt event loop once bindMainQueue() has been called on
// that thread, and from drain()/VirtualTime::advance() when those are called on the main thread.
QueuePtr mainQueue();
// Marks the calling thread as the main thread and lets the Qt event loop (which must exist) run main-queue tasks.
void bindMainQueue();
bool isMainThread();

// A new serial queue with one worker thread; the thread ends when the last reference to the queue goes away and
// its pending tasks have run. drain() and the process's exit wait until it has ended (it is joined).
QueuePtr makeSerialQueue(std::string label);

// The shared concurrent queue of a priority.
QueuePtr globalQueue(Priority priority = Priority::Default);

// The dispatch clock: steady time, or the virtual time once VirtualTime is installed.
TimePoint now();

// Holds back the tasks of a serial queue while it is alive: they are queued and run, in order, once the hold is
// released (release(), destruction). A sync() onto the held queue from the main thread (directly or through a chain
// of sync calls) releases it first, since the main thread cannot wait; from elsewhere it waits like any task.
// drain() releases every hold, since it waits for every task. A start-up uses it to keep work that its first frame
// does not need (opening a store) from competing with it. Holding another kind of queue does nothing.
class QueueHold {
 public:
  explicit QueueHold(QueuePtr queue);
  ~QueueHold();
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;
  void release();
  // The tasks the held queue keeps back now (0 once released).
  std::size_t waiting() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A repeating timer on a queue with zero leeway. The first firing comes after `interval` (or `initialDelay`).
// Firings are never run concurrently; cancel() is idempotent and, once it returns, no new firing starts.
// Destroying the last reference cancels the timer.
class Timer {
 public:
  static std::shared_ptr<Timer> start(QueuePtr queue, Duration interval, Task handler,
                                      std::optional<Duration> initialDelay = std::nullopt);
  ~Timer();
  void cancel();
  bool isCancelled() const;
  Duration interval() const { return interval_; }

  struct State;

 private:
  Timer(std::shared_ptr<State> state, Duration interval) : state_(std::move(state)), interval_(interval) {}
  std::shared_ptr<State> state_;
  Duration interval_;
};

// A counting semaphore. wait() without a timeout blocks until signalled; with one it gives up after that much
// real time (semaphores guard hand-overs between threads, not timed behaviour) and returns false.
class Semaphore {
 public:
  explicit Semaphore(long initial = 0);
  ~Semaphore();
  void signal();
  bool wait(std::optional<Duration> timeout = std::nullopt);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs `fn` once per flag, whatever the number of threads calling.
using OnceFlag = std::once_flag;
template <class F>
void once(OnceFlag& flag, F&& fn) {
  std::call_once(flag, std::forward<F>(fn));
}

// The process's free heap memory goes back to the system: the free pages inside every thread's heap at once, and the
// free top of each worker thread's heap (as much as the thread once held at once, which the C library keeps for it)
// after the task the worker runs. Counted as work until every worker has given its top back (drain waits for it).
// For the moments a process has just let go of much, a closed screen's memory first of all.
void giveBackFreeHeap();

// Waits until every queue is idle: no task queued or running on any serial, global or the main queue, and the
// worker threads of the serial queues that are gone have ended. On the main thread it runs main-queue tasks (and
// other pending Qt events) while it waits. Real-time delays that are not yet due do not count as work.
void drain();

// Runs the main thread's event loop (main-queue tasks, Qt events such as network replies) until `done` answers
// true or `realTimeout` of real time has passed; returns done(). For tests that wait on real I/O.
bool runMainUntil(const std::function<bool()>& done, Duration realTimeout = 10s);

// The virtual clock for tests. While installed, now() stands still except in advance(), every after() and timer
// on every queue is scheduled on it, and the wall clock of foundation::Clock follows it.
class VirtualTime {
 public:
  // Installs the virtual clock; the wall clock starts at `wallStartMs` (milliseconds since 1970).
  static void install(std::int64_t wallStartMs = 1'767'225'600'000);  // 2026-01-01T00:00:00Z
  // Restores the real clock. Pending virtual delays and timers are dropped.
  static void uninstall();
  static bool isInstalled();
  // Moves the clock forward by `duration`: fires everything that falls due, in time order (ties in scheduling
  // order), lets each firing's queue run it and waits until every queue is idle before moving on, then sets the
  // clock to the end and drains once more. Must be called from outside any queue task (usually the test's main
  // thread).
  static void advance(Duration duration);
};

// Installs the virtual clock for a scope (a test).
class ScopedVirtualTime {
 public:
  explicit ScopedVirtualTime(std::int64_t wallStartMs = 1'767'225'600'000) { VirtualTime::install(wallStartMs); }
  ~ScopedVirtualTime() { VirtualTime::uninstall(); }
  ScopedVirtualTime(const ScopedVirtualTime&) = delete;
  ScopedVirtualTime& operator=(const ScopedVirtualTime&) = delete;
};

}  // namespace dispatch
