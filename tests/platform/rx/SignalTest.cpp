/*
 * Checks rx signals by subscribing to them and comparing what arrived: when a producer runs, how a
 * stream ends, what operators do to values, errors and completion, and how delivery behaves across
 * threads and over time. Most tests feed a chain from a fixed list or a Subject and collect the
 * result in a Recorder. Subjects and lists deliver synchronously, so expectations can directly
 * follow a send; chains with deliverOnMain or delay need the main queue drained or the virtual
 * clock advanced first. A Subject's subscriberCount() serves as the leak check and has to be back
 * at zero once a chain has ended or been disposed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Await.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"

namespace signaltest {

using namespace std::chrono_literals;
using rx::Error;
using rx::Signal;
using rx::Subject;

// Records what a subscription received, as one readable string ("1 2 |" or "1 !E3").
template <class T>
struct Recorder {
  std::vector<T> values;
  std::optional<Error> error;
  // A count rather than a flag, so a completion delivered twice shows up as 2.
  int completions = 0;

  // The callbacks capture this, so the recorder must not move and must outlive the subscription.
  // The returned Disposable may be dropped without ending the subscription; keep it only to
  // dispose early.
  rx::Disposable subscribe(const Signal<T>& s) {
    return s.subscribe([this](const T& v) { values.push_back(v); }, [this](const Error& e) { error = e; },
                       [this] { ++completions; });
  }
  bool ended() const { return error || completions > 0; }
};

Error someError(int code = 1) { return Error("Test", code, "failed"); }

TEST(Signal, IsColdEachSubscriptionRunsTheProducerAgain) {
  int runs = 0;
  auto s = Signal<int>::create([&](const rx::Subscriber<int>& out) {
    ++runs;
    out.sendNext(runs);
    out.sendCompleted();
  });
  EXPECT_EQ(runs, 0);  // nothing runs before a subscription
  Recorder<int> a, b;
  a.subscribe(s);
  b.subscribe(s);
  EXPECT_EQ(runs, 2);
  // runs is shared by both runs of the producer, so a gets 1 and b gets 2. A single run replayed
  // to both would have given 1 twice.
  EXPECT_EQ(a.values, std::vector<int>{1});
  EXPECT_EQ(b.values, std::vector<int>{2});
  EXPECT_EQ(a.completions, 1);
  EXPECT_EQ(b.completions, 1);
}

TEST(Signal, NothingIsDeliveredAfterTheEnd) {
  auto s = Signal<int>::create([](const rx::Subscriber<int>& out) {
    out.sendNext(1);
    // The first terminal event closes the subscriber. The value, the completion and the second
    // error sent after it are all dropped, so the recorded code stays 1.
    out.sendError(someError());
    out.sendNext(2);
    out.sendCompleted();
    out.sendError(someError(2));
  });
  Recorder<int> r;
  r.subscribe(s);
  EXPECT_EQ(r.values, std::vector<int>{1});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, 1);
  EXPECT_EQ(r.completions, 0);
}

TEST(Signal, DisposingStopsDeliveryAndTellsTheProducer) {
  Subject<int> subject;
  bool producerStopped = false;
  auto s = Signal<int>::create([&](const rx::Subscriber<int>& out) {
    auto inner = subject.signal().subscribe(out);
    // A producer may return a Disposable, which runs when the outer subscription is disposed and
    // here passes that on to the subject. inner is captured by copy because it is a local of the
    // producer and is gone by then.
    return rx::Disposable([&, inner] {
      producerStopped = true;
      inner.dispose();
    });
  });
  Recorder<int> r;
  auto d = r.subscribe(s);
  subject.sendNext(1);
  d.dispose();
  subject.sendNext(2);
  EXPECT_EQ(r.values, std::vector<int>{1});
  EXPECT_TRUE(producerStopped);
  EXPECT_TRUE(d.isDisposed());
  EXPECT_EQ(subject.subscriberCount(), 0u);

  {
    rx::ScopedDisposable scoped = subject.signal().subscribe([](int) {});
    // Moving hands over the duty to dispose: the moved-from object must leave the subscription
    // alone, and only the end of the block brings the count from 1 to 0.
    rx::ScopedDisposable moved = std::move(scoped);
    EXPECT_EQ(subject.subscriberCount(), 1u);
  }
  EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Signal, EndingReleasesTheCallbacksAndMarksTheDisposable) {
  // After the reset below, the callback holds the only strong reference. If weak expires, the
  // callback was really destroyed and not just silenced.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  Subject<int> subject;
  auto d = subject.signal().subscribe([token](int) {});
  token.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_FALSE(d.isDisposed());
  // Completion alone has to release the callback, even though d is still in scope and nobody
  // disposed it.
  subject.sendCompleted();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(d.isDisposed());

  // Through a chain of operators, disposing releases every stage.
  Subject<int> other;
  // This time the token sits in the map stage in the middle of the chain, so its release shows
  // that operators let go of their functions too.
  auto chained = std::make_shared<int>(0);
  weak = chained;
  auto d2 = other.signal().map([chained](int v) { return v; }).filter([](int) { return true; }).subscribe([](int) {});
  chained.reset();
  EXPECT_FALSE(weak.expired());
  d2.dispose();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(other.subscriberCount(), 0u);
}

TEST(Signal, Constructors) {
  Recorder<int> just, empty, never, error, from;
  just.subscribe(Signal<int>::just(7));
  empty.subscribe(Signal<int>::empty());
  never.subscribe(Signal<int>::never());
  error.subscribe(Signal<int>::error(someError(5)));
  from.subscribe(Signal<int>::from({1, 2, 3}));
  EXPECT_EQ(just.values, std::vector<int>{7});
  EXPECT_EQ(just.completions, 1);
  EXPECT_TRUE(empty.values.empty());
  EXPECT_EQ(empty.completions, 1);
  // ended() covers both kinds of ending, so this rules out an error as well as a completion.
  EXPECT_FALSE(never.ended());
  ASSERT_TRUE(error.error);
  EXPECT_EQ(error.error->code, 5);
  EXPECT_EQ(from.values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(from.completions, 1);
}

TEST(Operators, MapFilterTakeSkipDistinct) {
  // The repeats at the start and in the middle are for distinctUntilChanged; with nine values,
  // skip(7) leaves just 5 and 6.
  auto src = Signal<int>::from({1, 1, 2, 3, 3, 3, 4, 5, 6});
  struct Case {
    const char* name;
    Signal<int> signal;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"map", src.map([](int v) { return v * 10; }), {10, 10, 20, 30, 30, 30, 40, 50, 60}},
      {"filter", src.filter([](int v) { return v % 2 == 0; }), {2, 4, 6}},
      {"take", src.take(3), {1, 1, 2}},
      {"take more than sent", src.take(100), {1, 1, 2, 3, 3, 3, 4, 5, 6}},
      {"take none", src.take(0), {}},
      {"skip", src.skip(7), {5, 6}},
      {"skip all", src.skip(100), {}},
      {"distinct", src.distinctUntilChanged(), {1, 2, 3, 4, 5, 6}},
  };
  // The rows share src, but it is cold: each subscription replays the whole list from its start,
  // so the order of the rows does not matter.
  for (const auto& c : cases) {
    Recorder<int> r;
    r.subscribe(c.signal);
    EXPECT_EQ(r.values, c.expected) << c.name;
    // Cutting the source short, even with take(0), or skipping past its end still has to complete
    // exactly once.
    EXPECT_EQ(r.completions, 1) << c.name;
  }
}

TEST(Operators, MapChangesTheType) {
  Recorder<std::string> r;
  r.subscribe(Signal<int>::just(4).map([](int v) { return std::to_string(v) + "!"; }));
  EXPECT_EQ(r.values, std::vector<std::string>{"4!"});
}

TEST(Operators, TakeStopsAnEndlessSourceAndLeavesNoSubscription) {
  Subject<int> subject;
  Recorder<int> r;
  r.subscribe(subject.signal().take(2));
  subject.sendNext(1);
  // One of two values is taken, so the source is still needed. The second value must be delivered
  // and also end the subscription, without waiting for a third to arrive.
  EXPECT_EQ(subject.subscriberCount(), 1u);
  subject.sendNext(2);
  subject.sendNext(3);
  EXPECT_EQ(r.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.completions, 1);
  EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Operators, ErrorsPassThroughOperators) {
  auto failing = Signal<int>::error(someError(9));
  // The error comes before any value, so take(1) and skip(1) still have their counts open and must
  // pass it on regardless.
  for (const auto& s : {failing.map([](int v) { return v; }), failing.filter([](int) { return true; }),
                        failing.take(1), failing.skip(1), failing.distinctUntilChanged()}) {
    Recorder<int> r;
    r.subscribe(s);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 9);
  }
}

TEST(Operators, FlattenMapMergesInnerSignalsAndWaitsForAll) {
  Subject<int> outer;
  Subject<std::string> a, b;
  Recorder<std::string> r;
  // The value 1 selects a, any other selects b. Both inner signals stay subscribed, so their
  // values interleave in sending order instead of being grouped by inner signal.
  r.subscribe(outer.signal().flattenMap([&](int v) { return v == 1 ? a.signal() : b.signal(); }));
  outer.sendNext(1);
  outer.sendNext(2);
  a.sendNext("a1");
  b.sendNext("b1");
  a.sendNext("a2");
  outer.sendCompleted();
  a.sendCompleted();
  EXPECT_EQ(r.completions, 0);  // b still runs
  b.sendNext("b2");
  b.sendCompleted();
  EXPECT_EQ(r.values, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
  EXPECT_EQ(r.completions, 1);
}

TEST(Operators, FlattenMapInnerErrorEndsEverything) {
  Subject<int> outer;
  Subject<int> inner;
  Recorder<int> r;
  r.subscribe(outer.signal().flattenMap([&](int) { return inner.signal(); }));
  outer.sendNext(1);
  inner.sendError(someError(4));
  ASSERT_TRUE(r.error);
  // An inner error also cancels the outer subscription, so later outer values cannot start new
  // inner signals.
  EXPECT_EQ(outer.subscriberCount(), 0u);
}

TEST(Operators, FlattenMapRunsAColdInnerPerValue) {
  int requests = 0;
  auto request = [&](int v) {
    // v is captured by value because the producer runs only when flattenMap subscribes, after
    // request has returned. Each inner signal finishes within its subscription, so 1, 2, 3 become
    // 2, 4, 6 in source order.
    return Signal<int>::create([&requests, v](const rx::Subscriber<int>& out) {
      ++requests;
      out.sendNext(v * 2);
      out.sendCompleted();
    });
  };
  Recorder<int> r;
  r.subscribe(Signal<int>::from({1, 2, 3}).flattenMap(request));
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(r.values, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(r.completions, 1);
}

TEST(Operators, ThenContinuesAfterCompletionOnly) {
  int started = 0;
  auto next = [&] {
    ++started;
    return Signal<std::string>::just("next");
  };
  Recorder<std::string> ok, failed;
  // The values 1 and 2 are dropped; only the completion counts, and it is what makes then call the
  // factory.
  ok.subscribe(Signal<int>::from({1, 2}).then(next));
  EXPECT_EQ(ok.values, std::vector<std::string>{"next"});
  EXPECT_EQ(ok.completions, 1);
  failed.subscribe(Signal<int>::error(someError()).then(next));
  EXPECT_TRUE(failed.error);
  // Still 1 from the first chain: a failed source never calls the factory, so no follow-up work
  // starts after an error.
  EXPECT_EQ(started, 1);

  Recorder<int> withSignal;
  withSignal.subscribe(Signal<int>::just(1).then(Signal<int>::just(2)));
  EXPECT_EQ(withSignal.values, std::vector<int>{2});
}

TEST(Operators, CatchErrorSwitchesToTheFallback) {
  auto s = Signal<int>::create([](const rx::Subscriber<int>& out) {
    out.sendNext(1);
    out.sendError(someError(3));
  });
  Recorder<int> r;
  // Values sent before the error are kept: 1 passes through, then code 3 turns into 3 * 100 = 300.
  // The subscriber never sees the handled error, and the completion is that of the fallback.
  r.subscribe(s.catchError([](const Error& e) { return Signal<int>::just(static_cast<int>(e.code) * 100); }));
  EXPECT_EQ(r.values, (std::vector<int>{1, 300}));
  EXPECT_EQ(r.completions, 1);
  EXPECT_FALSE(r.error);

  Recorder<int> rethrown;
  // An error of the fallback itself is not caught again; it reaches the subscriber with its own
  // code, 8.
  rethrown.subscribe(s.catchError([](const Error&) { return Signal<int>::error(someError(8)); }));
  ASSERT_TRUE(rethrown.error);
  EXPECT_EQ(rethrown.error->code, 8);
}

TEST(Operators, SideEffectsRunBeforeDelivery) {
  std::vector<std::string> log;
  auto s = Signal<int>::from({1, 2})
               .doNext([&](int v) { log.push_back("doNext " + std::to_string(v)); })
               .doCompleted([&] { log.push_back("doCompleted"); });
  s.subscribe([&](int v) { log.push_back("next " + std::to_string(v)); }, {}, [&] { log.push_back("completed"); });
  // Each value travels the whole chain before the next one starts, which is why the entries
  // alternate instead of listing both doNext calls first.
  EXPECT_EQ(log, (std::vector<std::string>{"doNext 1", "next 1", "doNext 2", "next 2", "doCompleted", "completed"}));

  int errors = 0;
  Recorder<int> r;
  r.subscribe(Signal<int>::error(someError()).doError([&](const Error&) { ++errors; }));
  EXPECT_EQ(errors, 1);
  // doError only watches; the error still reaches the subscriber.
  EXPECT_TRUE(r.error);
}

TEST(Operators, MergeOfFinishedAndRunningSignals) {
  Subject<int> running;
  Recorder<int> r;
  // Two of the three inputs finish while being subscribed. They must not end the merge, which
  // stays open for running alone.
  r.subscribe(rx::merge(Signal<int>::from({1, 2}), running.signal(), Signal<int>::empty()));
  EXPECT_EQ(r.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.completions, 0);
  running.sendNext(3);
  running.sendCompleted();
  EXPECT_EQ(r.values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.completions, 1);

  Recorder<int> none;
  // With no inputs nothing could ever complete the merge later, so it has to complete on
  // subscription.
  none.subscribe(Signal<int>::merge({}));
  EXPECT_EQ(none.completions, 1);

  Recorder<int> failing;
  Subject<int> other;
  failing.subscribe(other.signal().mergeWith(Signal<int>::error(someError())));
  EXPECT_TRUE(failing.error);
  EXPECT_EQ(other.subscriberCount(), 0u);
}

TEST(Operators, MergeFromManyThreadsDeliversOneAtATime) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<Subject<int>> sources(kThreads);
  std::vector<Signal<int>> signals;
  for (auto& s : sources) signals.push_back(s.signal());
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  int count = 0;  // guarded by the merge's one-at-a-time delivery
  Signal<int>::merge(signals).subscribe([&](int) {
    // fetch_add returns the count before the increment, so anything but 0 means another callback
    // was still running.
    if (inside.fetch_add(1) != 0) overlapped = true;
    ++count;
    inside.fetch_sub(1);
  });
  std::vector<std::thread> threads;
  for (auto& s : sources) {
    threads.emplace_back([&s] {
      for (int i = 0; i < kEach; ++i) s.sendNext(i);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  // 4 * 2000 = 8000. As count is a plain int, overlapping increments could also lose updates and
  // fall short of this.
  EXPECT_EQ(count, kThreads * kEach);
}

TEST(Operators, CombineLatestWaitsForEveryInput) {
  Subject<int> a;
  Subject<std::string> b;
  Recorder<std::tuple<int, std::string>> r;
  r.subscribe(rx::combineLatest(a.signal(), b.signal()));
  // This 1 is replaced by 2 before b has sent anything, so it appears in no tuple; the first is
  // {2, "x"}.
  a.sendNext(1);
  a.sendNext(2);
  EXPECT_TRUE(r.values.empty());
  b.sendNext("x");
  a.sendNext(3);
  b.sendNext("y");
  using V = std::tuple<int, std::string>;
  EXPECT_EQ(r.values, (std::vector<V>{{2, "x"}, {3, "x"}, {3, "y"}}));
  // A completed input keeps its latest value in play, so the result goes on until b has completed
  // too.
  a.sendCompleted();
  EXPECT_EQ(r.completions, 0);
  b.sendCompleted();
  EXPECT_EQ(r.completions, 1);
}

TEST(Operators, CombineLatestOfAList) {
  Subject<int> a, b, c;
  Recorder<std::vector<int>> r;
  r.subscribe(rx::combineLatest(std::vector<Signal<int>>{a.signal(), b.signal(), c.signal()}));
  a.sendNext(1);
  // c sends before b on purpose: results follow the position in the list, not the order of
  // arrival, giving {1, 2, 3}.
  c.sendNext(3);
  EXPECT_TRUE(r.values.empty());
  b.sendNext(2);
  c.sendNext(4);
  EXPECT_EQ(r.values, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 2, 4}}));
  b.sendError(someError());
  EXPECT_TRUE(r.error);
  EXPECT_EQ(a.subscriberCount(), 0u);

  Recorder<std::vector<int>> empty;
  empty.subscribe(rx::combineLatest(std::vector<Signal<int>>{}));
  EXPECT_EQ(empty.completions, 1);
}

TEST(Operators, TakeUntilAnotherSignal) {
  Subject<int> source;
  Subject<rx::Unit> trigger;
  Recorder<int> r;
  r.subscribe(source.signal().takeUntil(trigger.signal()));
  source.sendNext(1);
  trigger.sendNext(rx::unit);
  source.sendNext(2);
  EXPECT_EQ(r.values, std::vector<int>{1});
  EXPECT_EQ(r.completions, 1);
  EXPECT_EQ(source.subscriberCount(), 0u);
  EXPECT_EQ(trigger.subscriberCount(), 0u);

  Subject<rx::Unit> finishing;
  Recorder<int> r2;
  r2.subscribe(source.signal().takeUntil(finishing.signal()));
  // A trigger that completes without sending a value cuts the source just as a value does.
  finishing.sendCompleted();
  EXPECT_EQ(r2.completions, 1);
}

TEST(Threads, DeliverOnMainRunsOnTheMainThreadInOrder) {
  Subject<int> subject;
  std::vector<int> values;
  bool allOnMain = true;
  bool completed = false;
  subject.signal().deliverOnMain().subscribe(
      [&](int v) {
        allOnMain = allOnMain && dispatch::isMainThread();
        values.push_back(v);
      },
      {}, [&] { completed = true; });
  // Sending from another thread makes the hop visible. values is touched only in drain() and after
  // the join, on one thread, so it needs no lock.
  std::thread sender([&] {
    for (int i = 0; i < 100; ++i) subject.sendNext(i);
    subject.sendCompleted();
  });
  sender.join();
  EXPECT_TRUE(values.empty());  // nothing runs until the main queue does
  dispatch::drain();
  ASSERT_EQ(values.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(values[i], i);
  EXPECT_TRUE(allOnMain);
  EXPECT_TRUE(completed);
}

TEST(Threads, DisposeFromAnotherThreadWhileValuesAreSent) {
  // The outcome depends on timing, so the race is repeated with a fresh subject each round.
  for (int round = 0; round < 20; ++round) {
    Subject<int> subject;
    std::atomic<int> received{0};
    auto d = subject.signal().map([](int v) { return v + 1; }).subscribe([&](int) { ++received; });
    std::atomic<bool> stop{false}, disposing{false};
    // Once the dispose has begun, the sender sends a bounded number of values more and then only waits, so the two
    // threads cannot keep starving each other of the subject's lock on a loaded machine.
    std::thread sender([&] {
      int afterDispose = 0;
      while (!stop) {
        if (disposing && ++afterDispose > 1000) std::this_thread::yield();
        else subject.sendNext(1);
      }
    });
    while (received.load() < 10) std::this_thread::yield();
    disposing = true;
    d.dispose();
    // Taken while the sender is still running, so deliveries that dispose() failed to stop would
    // push received past it.
    const int atDispose = received.load();
    // At most the one delivery already running when dispose() returned may still land.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    stop = true;
    sender.join();
    EXPECT_LE(received.load(), atDispose + 1);
    EXPECT_EQ(subject.subscriberCount(), 0u);
  }
}

TEST(Time, DelayFollowsTheDispatchClock) {
  // Comes first so that the delays below are scheduled on the virtual clock; no real time is spent
  // waiting.
  dispatch::ScopedVirtualTime time;
  Recorder<int> r;
  r.subscribe(Signal<int>::from({1, 2}).delay(2s));
  dispatch::VirtualTime::advance(1999ms);
  EXPECT_TRUE(r.values.empty());
  // Reaches exactly 2000 ms. Both values and the completion arrive together: delay shifts the
  // stream and does not space out its values.
  dispatch::VirtualTime::advance(1ms);
  EXPECT_EQ(r.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.completions, 1);

  Recorder<int> failed;
  failed.subscribe(Signal<int>::error(someError()).delay(1s));
  // Errors are held back as well and do not overtake the delay.
  EXPECT_FALSE(failed.error);
  dispatch::VirtualTime::advance(1s);
  EXPECT_TRUE(failed.error);
}

TEST(Time, DisposingDropsDelayedValues) {
  dispatch::ScopedVirtualTime time;
  Recorder<int> r;
  auto d = r.subscribe(Signal<int>::just(1).delay(1s, dispatch::makeSerialQueue("rx.delay")));
  d.dispose();
  // Well past the 1s at which the value was due, so neither it nor the completion is merely late.
  dispatch::VirtualTime::advance(2s);
  EXPECT_TRUE(r.values.empty());
  EXPECT_EQ(r.completions, 0);
}

TEST(Await, CollectsWhatTheSignalSent) {
  // The values come through the main queue, so waitFor has to keep that queue running while it
  // blocks this thread.
  auto outcome = rx::waitFor(Signal<int>::from({1, 2}).deliverOnMain());
  EXPECT_EQ(outcome.values, (std::vector<int>{1, 2}));
  EXPECT_TRUE(outcome.completed);

  // never() cannot end, so only the 10ms limit makes this call return, with an outcome that counts
  // as unfinished.
  auto unfinished = rx::waitFor(Signal<int>::never(), 10ms);
  EXPECT_FALSE(unfinished.finished());
}

}  // namespace signaltest
