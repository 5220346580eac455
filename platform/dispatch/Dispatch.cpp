#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <queue>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Heap.h"

namespace dispatch {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Execution context: which queue the calling code runs on, and through which chain of sync() calls it got there.
// A task run by sync() inherits the caller's chain, so a sync back onto any queue of the chain is detected.

struct Context {
  const Queue* queue;
  const Context* parent;
};

thread_local const Context* tlsContext = nullptr;
// Set while the main thread runs a main-queue task (the main thread has no ContextScope of its own).
thread_local bool insideTask = false;

// Whether the calling thread is the process's first one. Every queue operation asks, so each thread asks the kernel
// once (two system calls) and keeps the answer; a forked child's only thread asks again, as it is the child's first.
thread_local signed char tlsOnMainThread = -1;

bool processIsOnMainThread() {
  if (tlsOnMainThread < 0) {
    [[maybe_unused]] static const int forgetsOnFork = pthread_atfork(nullptr, nullptr, [] { tlsOnMainThread = -1; });
    tlsOnMainThread = static_cast<pid_t>(syscall(SYS_gettid)) == getpid() ? 1 : 0;
  }
  return tlsOnMainThread == 1;
}

const Context* currentContext();

bool chainContains(const Context* c, const Queue* q) {
  for (; c != nullptr; c = c->parent) {
    if (c->queue == q) return true;
  }
  return false;
}

class ContextScope {
 public:
  ContextScope(const Queue* q, const Context* parent) : saved_(tlsContext), ctx_{q, parent} { tlsContext = &ctx_; }
  ~ContextScope() { tlsContext = saved_; }

 private:
  const Context* saved_;
  Context ctx_;
};

// ---------------------------------------------------------------------------------------------------------------
// Work accounting for drain(): every queued or running task counts until it has run.

struct Activity {
  std::mutex mutex;
  std::condition_variable changed;
  long busy = 0;

  void begin() {
    std::lock_guard lock(mutex);
    ++busy;
  }
  void end() {
    std::lock_guard lock(mutex);
    if (--busy == 0) changed.notify_all();
  }
  void poke() {
    std::lock_guard lock(mutex);
    changed.notify_all();
  }
};

Activity& activity() {
  static Activity* a = new Activity;  // never destroyed: worker threads may outlive static destruction
  return *a;
}

// ---------------------------------------------------------------------------------------------------------------
// The main queue.

// Wakes for the pool that the main thread put off until the end of its turn (see GlobalPool::push).
void wakeDeferredWorkers();
// Turns of the main queue under way (main thread only): while there is one, the main thread defers pool wakes.
int mainTurns = 0;

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue("main") {}

  void async(Task task) override {
    activity().begin();
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (!wakePosted_ && bound_.load()) {
        wakePosted_ = true;
        wake = true;
      }
    }
    if (wake) postWake();
    activity().poke();
  }

  bool isSerial() const override { return true; }

  void bind() {
    bound_ = true;
    bool pending;
    {
      std::lock_guard lock(mutex_);
      pending = !tasks_.empty() && !wakePosted_;
      if (pending) wakePosted_ = true;
    }
    if (pending) postWake();
  }

  // Runs the tasks queued so far (not those they queue in turn, so the event loop keeps breathing). Main thread.
  bool runPending() {
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex_);
      wakePosted_ = false;
      batch.swap(tasks_);
    }
    // The pool work the batch hands out starts once the batch is done (or the main thread waits), with one wake
    // for it all: waking a worker costs the main thread a system call each time.
    struct Turn {
      Turn() { ++mainTurns; }
      ~Turn() {
        --mainTurns;
        wakeDeferredWorkers();
      }
    } turn;
    for (auto& task : batch) {
      struct Running {
        bool saved = insideTask;
        Running() { insideTask = true; }
        ~Running() {
          insideTask = saved;
          activity().end();
        }
      } running;
      task();
    }
    return !batch.empty();
  }

 protected:
  void syncImpl(const Task& task) override {
    Semaphore finished;
    std::exception_ptr error;
    const Context* parent = currentContext();
    async([&] {
      ContextScope scope(this, parent);
      try {
        task();
      } catch (...) {
        error = std::current_exception();
      }
      finished.signal();
    });
    finished.wait();
    if (error) std::rethrow_exception(error);
  }

 private:
  void postWake() {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(app, [this] { runPending(); }, Qt::QueuedConnection);
  }

  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool wakePosted_ = false;
  std::atomic<bool> bound_{false};
};

MainQueue& mainQueueImpl() {
  static auto* q = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
  return **q;
}

const Context* currentContext() {
  if (tlsContext != nullptr) return tlsContext;
  if (processIsOnMainThread()) {
    static const Context mainBase{&mainQueueImpl(), nullptr};
    return &mainBase;
  }
  return nullptr;
}

// Runs `task` on a worker with the queue's context and then a sync caller's chain, if any.
void runOn(const Queue* q, const Task& task, const Context* parent) {
  ContextScope scope(q, parent);
  task();
}

// ---------------------------------------------------------------------------------------------------------------
// Serial queues: one worker thread each, started by the first task (many queues are made at start-up and wait long
// for work, some for ever) and ending when the queue is gone and its work is done.
//
// An ending worker is joined, never left to end on its own: drain() and the process's exit wait until the workers
// of gone queues have ended. A thread still ending while the exit handlers run (its thread-local data and stack
// being freed) can crash what they do, LeakSanitizer's stop of every thread at exit first of all.

// Releases every QueueHold on the queue whose core this is (see QueueHold).
void releaseHoldsOf(const void* core);

struct SerialItem {
  Task task;
  const Context* parent;  // set for sync() items
};

struct SerialCore {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<SerialItem> items;
  bool closing = false;
  bool started = false;               // the worker thread
  bool idle = false;                  // the worker waits for work and nobody has woken it yet
  std::atomic<bool> running{false};   // the worker runs a task (cleared before the task counts as done)
  int holds = 0;                      // QueueHolds alive: the worker takes no task while there is one
  std::thread worker;                 // the worker's handle, until it ends and hands it over to be joined
};

// The workers of gone queues, from the queue's end until they are joined. Each ending worker joins the one that
// ended before it, so at most one handle waits here for a join; drain() and the exit join it.
class EndingWorkers {
 public:
  // A queue is gone: its worker ends once the work left is done.
  void add(std::shared_ptr<SerialCore> core) {
    std::lock_guard lock(mutex_);
    ending_.push_back(std::move(core));
  }

  // Called by a worker that has left its loop (it runs nothing more), with its own handle.
  void ended(const SerialCore* core, std::thread self) {
    std::thread previous;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(ending_, [&](const auto& c) { return c.get() == core; });
      previous = std::exchange(last_, std::move(self));
      changed_.notify_all();
    }
    if (previous.joinable()) previous.join();
  }

  // Waits until the worker of every gone queue that has no work left has ended, and joins them. Workers still
  // running a task of their gone queue (or holding some) are left alone: their task may wait for the caller. In a
  // forked child the workers are the parent's: there is nothing to join.
  void join() {
    if (getpid() != owner_) return;
    std::thread last;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        // A worker leaves this list when it hands its handle over.
        return std::all_of(ending_.begin(), ending_.end(), [](const auto& core) {
          std::lock_guard coreLock(core->mutex);
          return core->running || !core->items.empty();
        });
      });
      last = std::move(last_);
    }
    // The last one joined the one before it, and so on.
    if (last.joinable()) last.join();
  }

 private:
  const pid_t owner_ = getpid();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<SerialCore>> ending_;
  std::thread last_;  // the worker that ended last, not joined yet
};

EndingWorkers& endingWorkers() {
  // Never destroyed (a handle not joined would end the process): the exit joins the workers instead.
  static EndingWorkers* workers = [] {
    auto* w = new EndingWorkers;
    std::atexit([] { endingWorkers().join(); });
    return w;
  }();
  return *workers;
}

// The serial queues whose worker has started, so that each can be asked to give its heap back.
struct StartedCores {
  std::mutex mutex;
  std::vector<std::weak_ptr<SerialCore>> cores;
};

StartedCores& startedCores() {
  static auto* started = new StartedCores;  // never destroyed: workers may outlive static destruction
  return *started;
}

class SerialQueue final : public Queue {
 public:
  using Item = SerialItem;
  using Core = SerialCore;

  explicit SerialQueue(std::string label) : Queue(std::move(label)), core_(std::make_shared<Core>()) {}

  ~SerialQueue() override {
    bool started = false;
    {
      std::lock_guard lock(core_->mutex);
      // Work kept back by a hold still runs: a gone queue's worker takes it whatever holds it.
      if (!core_->started && !core_->items.empty()) startLocked(core_, this);
      started = core_->started;
    }
    // Counted as ending before the worker may see the end, which it reports.
    if (started) endingWorkers().add(core_);
    std::lock_guard lock(core_->mutex);
    core_->closing = true;
    core_->wake.notify_one();
  }

  void async(Task task) override { push(Item{std::move(task), nullptr}); }
  bool isSerial() const override { return true; }

  std::size_t queued() const {
    std::lock_guard lock(core_->mutex);
    return core_->items.size();
  }

  // Adds one hold and answers how to take it back.
  std::function<void()> hold() {
    {
      std::lock_guard lock(core_->mutex);
      ++core_->holds;
    }
    // The queue's identity only: a queue gone before the release has started its worker already.
    return [core = core_, self = static_cast<const Queue*>(this)] {
      std::lock_guard lock(core->mutex);
      if (--core->holds != 0) return;
      if (core->started)
        core->wake.notify_one();
      else if (!core->items.empty())
        startLocked(core, self);
    };
  }
  const void* identity() const { return core_.get(); }

 protected:
  void syncImpl(const Task& task) override {
    // The main thread (or a chain of sync calls it waits on) cannot wait for a hold that its own frame releases.
    if (chainContains(currentContext(), &mainQueueImpl())) releaseHoldsOf(core_.get());
    Semaphore finished;
    std::exception_ptr error;
    push(Item{[&] {
                try {
                  task();
                } catch (...) {
                  error = std::current_exception();
                }
                finished.signal();
              },
              currentContext()});
    finished.wait();
    if (error) std::rethrow_exception(error);
  }

 private:
  void push(Item item) { enqueue(core_, std::move(item), this); }

  // Adds a task to a core's queue (the core by value: it outlives the wake below even if the task ends its queue
  // meanwhile). A closing core, whose queue is gone, takes nothing more.
  static void enqueue(std::shared_ptr<Core> core, Item item, const Queue* self) {
    bool wake = false;
    {
      std::lock_guard lock(core->mutex);
      if (core->closing) return;
      activity().begin();
      core->items.push_back(std::move(item));
      if (core->started) {
        // A busy worker takes the task when it looks for its next one, and one already woken needs no second wake.
        wake = std::exchange(core->idle, false);
      } else if (core->holds == 0) {
        // A held queue starts its worker when the last hold goes: the start-up holds work until its first frame,
        // and a thread made before it would only wait.
        startLocked(core, self);
      }
    }
    // Woken after the lock is let go, so that the worker does not wake only to wait for it: each wait and wake is
    // a system call for the thread that queues, often the main thread within a frame.
    if (wake) core->wake.notify_one();
  }

  // Started under the lock, so that the handle is in the core before the worker can end; the worker waits for the
  // lock only once.
  static void startLocked(const std::shared_ptr<Core>& core, const Queue* self) {
    core->started = true;
    endingWorkers();  // the exit's join is in place before any worker runs
    {
      auto& started = startedCores();
      std::lock_guard lock(started.mutex);
      std::erase_if(started.cores, [](const auto& weak) { return weak.expired(); });
      started.cores.push_back(core);
    }
    core->worker = std::thread([core, self] { workerLoop(core, self); });
  }

 public:
  // Queues a task on every started serial queue that gives its worker's heap top back: after the work queued
  // before it, and counted as work (drain waits for it).
  static void giveBackHeaps() {
    std::vector<std::shared_ptr<Core>> cores;
    {
      auto& started = startedCores();
      std::lock_guard lock(started.mutex);
      for (const auto& weak : started.cores)
        if (auto core = weak.lock()) cores.push_back(std::move(core));
    }
    // Each core here has started its worker: no queue is needed to start one.
    for (auto& core : cores)
      enqueue(std::move(core), Item{[] { foundation::heap::giveBackThreadTop(); }, nullptr}, nullptr);
  }

 private:

  // `self` is used only as the queue's identity for isCurrent(); it is never dereferenced here.
  static void workerLoop(std::shared_ptr<Core> core, const Queue* self) {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(core->mutex);
        while ((core->items.empty() || core->holds != 0) && !core->closing) {
          core->idle = true;
          core->wake.wait(lock);
        }
        core->idle = false;
        if (core->items.empty()) break;
        item = std::move(core->items.front());
        core->items.pop_front();
        core->running = true;
      }
      runOn(self, item.task, item.parent);
      item.task = nullptr;  // release captures before the work counts as done
      core->running = false;
      activity().end();
    }
    std::thread handle;
    {
      std::lock_guard lock(core->mutex);
      handle = std::move(core->worker);
    }
    endingWorkers().ended(core.get(), std::move(handle));
  }

  std::shared_ptr<Core> core_;
};

// Holds alive, so that a sync() onto a held queue and drain() can release them.
std::mutex& holdsMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::weak_ptr<QueueHold::State>>& liveHolds() {
  static std::vector<std::weak_ptr<QueueHold::State>> holds;
  return holds;
}

}  // namespace

struct QueueHold::State {
  std::mutex mutex;
  const void* queue = nullptr;  // the held queue's identity
  std::function<void()> undo;   // set while the hold is in force
  std::function<std::size_t()> queued;

  void release() {
    std::function<void()> run;
    {
      std::lock_guard lock(mutex);
      run = std::move(undo);
      undo = nullptr;
    }
    if (run) run();
  }
};

namespace {

// The holds (on one queue, or on all with nullptr) that are still in force.
std::vector<std::shared_ptr<QueueHold::State>> holdsOn(const void* queue) {
  std::vector<std::shared_ptr<QueueHold::State>> found;
  std::lock_guard lock(holdsMutex());
  std::erase_if(liveHolds(), [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : liveHolds())
    if (auto state = weak.lock(); state && (!queue || state->queue == queue)) found.push_back(std::move(state));
  return found;
}

void releaseHoldsOf(const void* core) {
  for (const auto& state : holdsOn(core)) state->release();
}

// ---------------------------------------------------------------------------------------------------------------
// Global queues: one pool of worker threads shared by four priorities; higher priorities are taken first. The
// pool grows when every worker is busy, so a task that blocks does not starve the others.

class GlobalPool {
 public:
  static constexpr int kMaxThreads = 64;

  // A push from the main thread during a turn of its queue wakes no worker yet: the turn's end (or a wait of the
  // main thread) wakes one, which wakes the next while work is left, so that the replies of one frame cost the main
  // thread one wake. `defer` false: the caller waits for the task at once.
  void push(int priority, Task task, const Context* parent, bool defer = true) {
    activity().begin();
    bool spawn = false;
    bool wake = false;
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      queues_[priority].push_back(Item{std::move(task), parent});
      spawn = idle_ == 0 && threads_ < kMaxThreads;
      if (spawn) {
        ++threads_;
        seen = heapRequests_;  // a new worker has held nothing yet
      } else if (defer && processIsOnMainThread() && mainTurns > 0) {
        wakeOwed_ = true;
      } else {
        wake = true;
      }
    }
    // Woken after the lock is let go, a worker does not wake only to wait for it.
    if (spawn) {
      std::thread([this, seen] { workerLoop(seen); }).detach();
    } else if (wake) {
      wake_.notify_one();
    }
  }

  void wakeDeferred() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      // Busy workers take the work when they are done; only a sleeping one needs the wake.
      wake = wakeOwed_ && idle_ > 0;
      wakeOwed_ = false;
    }
    // One worker: it wakes the next when it finds more work waiting (see workerLoop), off the main thread.
    if (wake) wake_.notify_one();
  }

  // Every worker gives its heap's top back, after the task it runs (an idle one at once); counted as work until the
  // last has.
  void giveBackHeaps() {
    std::lock_guard lock(mutex_);
    if (threads_ == 0) return;
    if (heapsOwed_ == 0) activity().begin();
    ++heapRequests_;
    heapsOwed_ = threads_;  // each worker answers the latest request once
    wake_.notify_all();
  }

  std::shared_ptr<Queue> queues[4];

 private:
  struct Item {
    Task task;
    const Context* parent;
  };

  // `seen`: the last request to give the heap back that this worker has answered.
  void workerLoop(std::uint64_t seen) {
    for (;;) {
      Item item;
      int priority = 0;
      bool wakeNext = false;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [&] {
          return seen != heapRequests_ ||
                 std::any_of(std::begin(queues_), std::end(queues_), [](auto& q) { return !q.empty(); });
        });
        --idle_;
        if (seen != heapRequests_) {
          seen = heapRequests_;
          lock.unlock();
          foundation::heap::giveBackThreadTop();
          lock.lock();
          if (heapsOwed_ > 0 && --heapsOwed_ == 0) activity().end();
          continue;
        }
        for (priority = 0; priority < 4; ++priority) {
          if (!queues_[priority].empty()) break;
        }
        item = std::move(queues_[priority].front());
        queues_[priority].pop_front();
        // Work left behind for a worker that sleeps: this one wakes it, so a burst of tasks is spread without
        // each push waking one.
        wakeNext = idle_ > 0 && std::any_of(std::begin(queues_), std::end(queues_), [](auto& q) { return !q.empty(); });
      }
      if (wakeNext) wake_.notify_one();
      runOn(queues[priority].get(), item.task, item.parent);
      item.task = nullptr;
      activity().end();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queues_[4];
  int threads_ = 0;
  int idle_ = 0;
  bool wakeOwed_ = false;        // the main thread pushed tasks without a wake
  std::uint64_t heapRequests_ = 0;  // giveBackHeaps calls so far
  int heapsOwed_ = 0;               // workers yet to answer the latest
};

GlobalPool& pool();

class GlobalQueue final : public Queue {
 public:
  GlobalQueue(std::string label, int priority) : Queue(std::move(label)), priority_(priority) {}
  void async(Task task) override { pool().push(priority_, std::move(task), nullptr); }
  bool isSerial() const override { return false; }

 protected:
  void syncImpl(const Task& task) override {
    Semaphore finished;
    std::exception_ptr error;
    pool().push(
        priority_,
        [&] {
          try {
            task();
          } catch (...) {
            error = std::current_exception();
          }
          finished.signal();
        },
        currentContext(), /*defer=*/false);
    finished.wait();
    if (error) std::rethrow_exception(error);
  }

 private:
  int priority_;
};

GlobalPool& pool() {
  static GlobalPool* p = [] {
    auto* gp = new GlobalPool;
    const char* names[4] = {"global.high", "global.default", "global.low", "global.background"};
    for (int i = 0; i < 4; ++i) gp->queues[i] = std::make_shared<GlobalQueue>(names[i], i);
    return gp;
  }();
  return *p;
}

void wakeDeferredWorkers() { pool().wakeDeferred(); }

// ---------------------------------------------------------------------------------------------------------------
// The scheduler of delays and timers. In real time a thread sleeps until the next due entry and hands it to its
// queue; under the virtual clock only VirtualTime::advance() fires entries.

struct Entry {
  TimePoint due;
  std::uint64_t seq;
  QueuePtr queue;
  Task task;                              // a one-shot delay
  std::shared_ptr<Timer::State> timer;    // or a repeating timer
};

struct EntryLater {
  bool operator()(const Entry& a, const Entry& b) const {
    return a.due != b.due ? a.due > b.due : a.seq > b.seq;
  }
};

}  // namespace

struct Timer::State {
  QueuePtr queue;
  Task handler;
  Duration interval;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> pending{false};  // a firing is queued and has not started yet
  std::mutex firing;                 // firings never overlap, even on a concurrent queue
};

namespace {

class Scheduler {
 public:
  void add(TimePoint due, QueuePtr queue, Task task, std::shared_ptr<Timer::State> timer) {
    std::lock_guard lock(mutex_);
    heap_.push(Entry{due, nextSeq_++, std::move(queue), std::move(task), std::move(timer)});
    ensureThread();
    wake_.notify_all();
  }

  // The dropped tasks are destroyed once the lock is released: what they hold may schedule work as it goes.
  void clear() {
    decltype(heap_) dropped;
    std::lock_guard lock(mutex_);
    std::swap(dropped, heap_);
    wake_.notify_all();
  }

  // Pops the earliest live entry due at or before `limit`.
  std::optional<Entry> popDue(TimePoint limit) {
    std::lock_guard lock(mutex_);
    while (!heap_.empty()) {
      const Entry& top = heap_.top();
      if (top.timer && top.timer->cancelled) {
        heap_.pop();
        continue;
      }
      if (top.due > limit) return std::nullopt;
      Entry e = top;
      heap_.pop();
      return e;
    }
    return std::nullopt;
  }

  // Hands a due entry to its queue; a repeating timer is scheduled again one interval after this firing.
  void fire(Entry e) {
    if (!e.timer) {
      e.queue->async(std::move(e.task));
      return;
    }
    auto state = e.timer;
    if (state->cancelled) return;
    if (!state->pending.exchange(true)) {
      state->queue->async([state] {
        state->pending = false;
        std::lock_guard lock(state->firing);
        if (!state->cancelled) state->handler();
      });
    }
    add(e.due + state->interval, nullptr, nullptr, state);
  }

  std::atomic<bool> virtualMode{false};
  std::atomic<std::int64_t> virtualNowNs{0};

 private:
  void ensureThread() {
    if (threadStarted_) return;
    threadStarted_ = true;
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (virtualMode || heap_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const TimePoint due = heap_.top().due;
      const TimePoint realNow = std::chrono::steady_clock::now();
      if (due > realNow) {
        wake_.wait_until(lock, due);
        continue;
      }
      lock.unlock();
      while (!virtualMode) {
        auto e = popDue(std::chrono::steady_clock::now());
        if (!e) break;
        fire(std::move(*e));
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Entry, std::vector<Entry>, EntryLater> heap_;
  std::uint64_t nextSeq_ = 0;
  bool threadStarted_ = false;
};

Scheduler& scheduler() {
  static auto* s = new Scheduler;
  return *s;
}

std::int64_t virtualWallStartMs = 0;
std::int64_t virtualStartNs = 0;
std::mutex advanceMutex;

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

void Queue::sync(const Task& task) {
  if (isSerial() && chainContains(currentContext(), this)) {
    throw std::logic_error("dispatch: sync onto the queue \"" + label() + "\" from a task running on it");
  }
  syncImpl(task);
}

void Queue::after(Duration delay, Task task) {
  if (delay <= Duration::zero()) {
    async(std::move(task));
    return;
  }
  scheduler().add(now() + delay, shared_from_this(), std::move(task), nullptr);
}

bool Queue::isCurrent() const { return chainContains(currentContext(), this); }

QueuePtr mainQueue() { return mainQueueImpl().shared_from_this(); }

void bindMainQueue() { mainQueueImpl().bind(); }

bool isMainThread() { return processIsOnMainThread(); }

QueuePtr makeSerialQueue(std::string label) { return std::make_shared<SerialQueue>(std::move(label)); }

QueuePtr globalQueue(Priority priority) { return pool().queues[static_cast<int>(priority)]; }

TimePoint now() {
  if (scheduler().virtualMode) return TimePoint(Duration(scheduler().virtualNowNs.load()));
  return std::chrono::steady_clock::now();
}

// ---------------------------------------------------------------------------------------------------------------

std::shared_ptr<Timer> Timer::start(QueuePtr queue, Duration interval, Task handler,
                                    std::optional<Duration> initialDelay) {
  if (interval <= Duration::zero()) throw std::invalid_argument("dispatch: a timer needs a positive interval");
  auto state = std::make_shared<State>();
  state->queue = std::move(queue);
  state->handler = std::move(handler);
  state->interval = interval;
  scheduler().add(now() + initialDelay.value_or(interval), nullptr, nullptr, state);
  return std::shared_ptr<Timer>(new Timer(state, interval));
}

Timer::~Timer() { cancel(); }

void Timer::cancel() { state_->cancelled = true; }

bool Timer::isCancelled() const { return state_->cancelled; }

// ---------------------------------------------------------------------------------------------------------------

struct Semaphore::State {
  std::mutex mutex;
  std::condition_variable cv;
  long count;
};

Semaphore::Semaphore(long initial) : state_(std::make_unique<State>()) { state_->count = initial; }
Semaphore::~Semaphore() = default;

void Semaphore::signal() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
  state_->cv.notify_one();
}

bool Semaphore::wait(std::optional<Duration> timeout) {
  // What the main thread waits for may be pool work whose wake it put off.
  if (processIsOnMainThread() && mainTurns > 0) wakeDeferredWorkers();
  std::unique_lock lock(state_->mutex);
  auto ready = [&] { return state_->count > 0; };
  if (timeout) {
    if (!state_->cv.wait_for(lock, *timeout, ready)) return false;
  } else {
    state_->cv.wait(lock, ready);
  }
  --state_->count;
  return true;
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// One round of main-thread work: queued main tasks and other pending Qt events.
void pumpMainThread() {
  mainQueueImpl().runPending();
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

QueueHold::QueueHold(QueuePtr queue) : state_(std::make_shared<State>()) {
  auto* serial = dynamic_cast<SerialQueue*>(queue.get());
  if (!serial) return;
  state_->queue = serial->identity();
  state_->undo = serial->hold();
  state_->queued = [weak = std::weak_ptr<Queue>(queue)] {
    auto q = weak.lock();
    return q ? static_cast<const SerialQueue&>(*q).queued() : std::size_t(0);
  };
  std::lock_guard lock(holdsMutex());
  liveHolds().push_back(state_);
}

QueueHold::~QueueHold() { release(); }

void QueueHold::release() { state_->release(); }

std::size_t QueueHold::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->undo && state_->queued ? state_->queued() : 0;
}

void giveBackFreeHeap() {
  // The pages inside every thread's heap, and the whole top of the main thread's; each worker's top in its turn (a
  // worker that calls this gives its own back in the turn after its task).
  malloc_trim(0);
  pool().giveBackHeaps();
  SerialQueue::giveBackHeaps();
}

void drain() {
  if (insideTask || tlsContext != nullptr) {
    throw std::logic_error("dispatch: drain() from inside a queued task would wait for itself");
  }
  // Waiting for every task includes the held ones.
  for (const auto& state : holdsOn(nullptr)) state->release();
  auto& a = activity();
  if (!processIsOnMainThread()) {
    {
      std::unique_lock lock(a.mutex);
      a.changed.wait(lock, [&] { return a.busy == 0; });
    }
    endingWorkers().join();
    return;
  }
  for (;;) {
    pumpMainThread();
    std::unique_lock lock(a.mutex);
    if (a.busy == 0) {
      lock.unlock();
      // With no work left, the workers of gone queues are ending: the caller moves on once they have.
      endingWorkers().join();
      return;
    }
    // Woken when the count reaches zero or a main task arrives; the short bound covers a Qt event that is not
    // queue work but must be pumped for queue work to finish.
    a.changed.wait_for(lock, std::chrono::milliseconds(2));
  }
}

bool runMainUntil(const std::function<bool()>& done, Duration realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  // Events (a network reply, a main-queue task) wake the loop at once; the ticker bounds the wait for a condition
  // that another thread changes without posting anything to the main thread.
  std::optional<QTimer> ticker;
  if (QCoreApplication::instance() != nullptr) {
    ticker.emplace();
    ticker->start(1);
  }
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    mainQueueImpl().runPending();
    if (ticker) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------------

void VirtualTime::install(std::int64_t wallStartMs) {
  auto& s = scheduler();
  s.clear();
  virtualStartNs = std::chrono::steady_clock::now().time_since_epoch().count();
  virtualWallStartMs = wallStartMs;
  s.virtualNowNs = virtualStartNs;
  s.virtualMode = true;
  foundation::Clock::setNowSource([] {
    return virtualWallStartMs + (scheduler().virtualNowNs.load() - virtualStartNs) / 1'000'000;
  });
}

void VirtualTime::uninstall() {
  auto& s = scheduler();
  s.virtualMode = false;
  s.clear();
  foundation::Clock::setNowSource(nullptr);
}

bool VirtualTime::isInstalled() { return scheduler().virtualMode; }

void VirtualTime::advance(Duration duration) {
  auto& s = scheduler();
  if (!s.virtualMode) throw std::logic_error("dispatch: VirtualTime::advance without the virtual clock installed");
  std::lock_guard serial(advanceMutex);
  drain();
  const TimePoint target = now() + duration;
  while (auto entry = s.popDue(target)) {
    if (entry->due.time_since_epoch().count() > s.virtualNowNs) s.virtualNowNs = entry->due.time_since_epoch().count();
    s.fire(std::move(*entry));
    drain();
  }
  s.virtualNowNs = target.time_since_epoch().count();
  drain();
}

}  // namespace dispatch
