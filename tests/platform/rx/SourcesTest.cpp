// Lifetimes, properties, hooks, event sources and notification signals.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Rx.h"

namespace sourcestest {

using rx::Signal;
using rx::Subject;

TEST(Lifetime, EndingDisposesTiedSubscriptionsAndCompletesTakeUntil) {
  Subject<int> subject;
  std::vector<int> tied, cut;
  bool cutCompleted = false;
  {
    rx::Lifetime lifetime;
    // += disposes the subscription when the lifetime ends, whereas takeUntil below turns the same
    // end into a completion that its subscriber sees.
    lifetime += subject.signal().subscribe([&](int v) { tied.push_back(v); });
    subject.signal().takeUntil(lifetime).subscribe([&](int v) { cut.push_back(v); }, {},
                                                   [&] { cutCompleted = true; });
    subject.sendNext(1);
    EXPECT_EQ(subject.subscriberCount(), 2u);
  }  // destroying the lifetime ends it
  subject.sendNext(2);
  EXPECT_EQ(tied, std::vector<int>{1});
  EXPECT_EQ(cut, std::vector<int>{1});
  EXPECT_TRUE(cutCompleted);
  EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Lifetime, AfterTheEndEverythingEndsAtOnce) {
  rx::Lifetime lifetime;
  lifetime.end();
  lifetime.end();  // idempotent
  EXPECT_TRUE(lifetime.hasEnded());

  bool disposed = false, completed = false, ran = false;
  // Once the lifetime is over, add disposes its argument right away. Storing it would mean it is
  // never disposed, as no second end will come.
  lifetime.add(rx::Disposable([&] { disposed = true; }));
  Subject<int> subject;
  subject.signal().takeUntil(lifetime).subscribe([](int) {}, {}, [&] { completed = true; });
  lifetime.onEnd([&] { ran = true; });
  EXPECT_TRUE(disposed);
  EXPECT_TRUE(completed);
  EXPECT_TRUE(ran);
  EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Lifetime, ASignalOutlivingItsOwnerCompletesOnSubscription) {
  Signal<int> cut;
  {
    rx::Lifetime lifetime;
    // Built while the lifetime exists but subscribed after it is gone, so the signal must know of
    // the end without touching the destroyed object. never() sends nothing itself, so the
    // completion can only come from the lifetime.
    cut = Signal<int>::never().takeUntil(lifetime);
  }
  bool completed = false;
  cut.subscribe([](int) {}, {}, [&] { completed = true; });
  EXPECT_TRUE(completed);
}

TEST(Lifetime, FinishedSubscriptionsDoNotPileUp) {
  rx::Lifetime lifetime;
  Subject<int> subject;
  for (int i = 0; i < 1000; ++i) {
    // Each completes at once; its registration at the lifetime goes with it.
    subject.signal().take(1).takeUntil(lifetime).subscribe([](int) {});
    subject.sendNext(i);
  }
  EXPECT_EQ(subject.subscriberCount(), 0u);
  rx::CompositeDisposable composite;
  // just completes inside subscribe, so add is handed a subscription that is already finished.
  // Keeping those would grow the composite by one entry per call.
  for (int i = 0; i < 1000; ++i) composite.add(Signal<int>::just(i).subscribe([](int) {}));
  EXPECT_EQ(composite.size(), 0u);
}

TEST(Lifetime, EndedFromAnotherThreadWhileValuesFlow) {
  for (int round = 0; round < 20; ++round) {
    Subject<int> subject;
    std::atomic<int> received{0};
    std::atomic<bool> completed{false};
    auto lifetime = std::make_unique<rx::Lifetime>();
    subject.signal().takeUntil(*lifetime).subscribe([&](int) { ++received; }, {}, [&] { completed = true; });
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      while (!stop) subject.sendNext(1);
    });
    while (received.load() < 10) std::this_thread::yield();
    // end() runs on its own thread while the sender keeps sending. The lifetime object itself is
    // destroyed only after both threads have been joined.
    std::thread ender([&] { lifetime->end(); });
    ender.join();
    // Set only after end() has returned, so values were flowing during the whole of it.
    stop = true;
    sender.join();
    EXPECT_TRUE(completed);
    EXPECT_EQ(subject.subscriberCount(), 0u);
  }
}

TEST(Property, ChangesSendNewValuesOnlyValueAndChangesStartsWithTheCurrent) {
  rx::Property<std::string> name("ann");
  std::vector<std::string> changes, withCurrent;
  name.changes().subscribe([&](const std::string& v) { changes.push_back(v); });
  name.valueAndChanges().subscribe([&](const std::string& v) { withCurrent.push_back(v); });
  name.set("bob");
  name.set("bob");  // every set is a change, equal or not
  EXPECT_EQ(name.get(), "bob");
  EXPECT_EQ(changes, (std::vector<std::string>{"bob", "bob"}));
  // "ann" was delivered on subscription, before the first set; changes() has no such first value.
  EXPECT_EQ(withCurrent, (std::vector<std::string>{"ann", "bob", "bob"}));
}

TEST(Property, DestroyingItCompletesItsSignals) {
  auto p = std::make_unique<rx::Property<int>>(1);
  // Taken from the property while it exists but subscribed only after its destruction, so the
  // signal has to keep the stored value alive by itself.
  auto later = p->valueAndChanges();
  bool completed = false;
  p->changes().subscribe([](int) {}, {}, [&] { completed = true; });
  p.reset();
  EXPECT_TRUE(completed);
  std::vector<int> values;
  bool laterCompleted = false;
  later.subscribe([&](int v) { values.push_back(v); }, {}, [&] { laterCompleted = true; });
  EXPECT_EQ(values, std::vector<int>{1});  // the last value is still there
  EXPECT_TRUE(laterCompleted);
}

TEST(Property, SetFromManyThreadsIsSeenOnTheSettingThreadsAndInOrder) {
  rx::Property<int> counter(0);
  std::vector<int> seen;  // observers run one set at a time
  std::atomic<bool> offMainSeen{false};
  counter.changes().subscribe([&](int v) {
    if (!dispatch::isMainThread()) offMainSeen = true;
    seen.push_back(v);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // The value encodes its thread: thread 2 sends 2000 to 2499, so v / 1000 gives back 2. This
      // works as long as each thread sends fewer than 1000 values.
      for (int i = 0; i < 500; ++i) counter.set(t * 1000 + i);
    });
  }
  for (auto& t : threads) t.join();
  // 4 * 500 sets. seen is a plain vector, so this also relies on observers never running at the
  // same time.
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_TRUE(offMainSeen);
  EXPECT_EQ(seen.back(), counter.get());  // the last value delivered is the one stored
  // Each thread's own sets arrive in its order.
  for (int t = 0; t < 4; ++t) {
    // Starts below zero because the first value of thread 0 is 0, which has to pass the strict
    // comparison.
    int last = -1;
    for (int v : seen) {
      if (v / 1000 != t) continue;
      EXPECT_GT(v, last);
      last = v;
    }
  }
}

TEST(Property, ObserversAskingForTheMainThreadGetIt) {
  rx::Property<int> value(0);
  std::vector<int> onMain;
  value.changes().deliverOnMain().subscribe([&](int v) {
    EXPECT_TRUE(dispatch::isMainThread());
    onMain.push_back(v);
  });
  // The thread is joined within the statement, so the set is over but the value is only queued;
  // drain() then delivers it on the main thread.
  std::thread([&] { value.set(5); }).join();
  dispatch::drain();
  EXPECT_EQ(onMain, std::vector<int>{5});
}

class Card {
 public:
  void cardWillAppear(bool animated) {
    log.push_back("body");
    // Fired last, so that subscribers find the method's own work already done; the Hook test
    // checks this through log.
    willAppear(animated);
  }
  void tapped(int x, const std::string& what) { tap(x, what); }
  void refreshed() { refresh(); }

  // Declared before the hooks and therefore destroyed after them, so it still exists when their
  // signals complete.
  std::vector<std::string> log;
  // The signal's value type follows the arguments: one argument arrives as itself, several as a
  // std::tuple, none as rx::Unit.
  rx::Hook<bool> willAppear;
  rx::Hook<int, std::string> tap;
  rx::Hook<> refresh;
};

TEST(Hook, SignalsCallsMadeAfterSubscribingAfterTheBodyRan) {
  Card card;
  card.cardWillAppear(true);  // before anyone listens: not seen
  std::vector<bool> appeared;
  std::vector<std::tuple<int, std::string>> taps;
  int refreshes = 0;
  card.willAppear.signal().subscribe([&](bool animated) {
    EXPECT_EQ(card.log.back(), "body");
    appeared.push_back(animated);
  });
  card.tap.signal().subscribe([&](const std::tuple<int, std::string>& t) { taps.push_back(t); });
  card.refresh.signal().subscribe([&](rx::Unit) { ++refreshes; });
  card.cardWillAppear(false);
  card.tapped(3, "name");
  card.refreshed();
  card.refreshed();
  EXPECT_EQ(appeared, std::vector<bool>{false});
  EXPECT_EQ(taps, (std::vector<std::tuple<int, std::string>>{{3, "name"}}));
  EXPECT_EQ(refreshes, 2);
}

TEST(Hook, EndsWhenItsOwnerGoesAway) {
  auto card = std::make_unique<Card>();
  bool completed = false;
  card->refresh.signal().subscribe([](rx::Unit) {}, {}, [&] { completed = true; });
  // Destroying the card destroys its hooks, and that alone completes their signals; refresh was
  // never called.
  card.reset();
  EXPECT_TRUE(completed);
}

namespace controls {

// AllTouch is 1 | 2, a mask over both touch events and not an event of its own.
enum class Events : unsigned { TouchDown = 1, TouchUpInside = 2, ValueChanged = 4, AllTouch = 3 };
// Bit-mask events: a wanted mask matches every event inside it.
inline bool eventMatches(Events fired, Events wanted) {
  // One common bit is enough: 2 & 3 = 2 matches, while 4 & 3 = 0 does not, so ValueChanged stays
  // outside AllTouch.
  return (static_cast<unsigned>(fired) & static_cast<unsigned>(wanted)) != 0;
}

}  // namespace controls

TEST(EventSource, DeliversMatchingEventsOnly) {
  rx::EventSource<std::string, int> plain;
  std::vector<int> clicks;
  plain.signal("click").subscribe([&](int v) { clicks.push_back(v); });
  plain.send("click", 1);
  plain.send("hover", 2);
  plain.send("click", 3);
  EXPECT_EQ(clicks, (std::vector<int>{1, 3}));

  rx::EventSource<controls::Events> button;
  int touches = 0, changes = 0;
  // Wanted as a mask, AllTouch receives TouchDown and TouchUpInside, hence 2 touches; with plain
  // equality it would get none of the events sent here.
  button.signal(controls::Events::AllTouch).subscribe([&](rx::Unit) { ++touches; });
  button.signal(controls::Events::ValueChanged).subscribe([&](rx::Unit) { ++changes; });
  button.send(controls::Events::TouchDown);
  button.send(controls::Events::TouchUpInside);
  button.send(controls::Events::ValueChanged);
  EXPECT_EQ(touches, 2);
  EXPECT_EQ(changes, 1);
}

TEST(Notifications, ValuesUntilTheLifetimeEnds) {
  foundation::NotificationCenter center;
  int sender = 0;
  std::vector<std::string> kinds;
  bool completed = false;
  auto lifetime = std::make_unique<rx::Lifetime>();
  // The null sender accepts posts from anyone, and passing center keeps the test on its own
  // instance.
  rx::notifications("KLTShowHomeNotification", *lifetime, nullptr, &center)
      .subscribe([&](const foundation::Notification& n) { kinds.push_back(std::any_cast<std::string>(n.object)); },
                 {}, [&] { completed = true; });
  int fromSender = 0;
  // Only the address of sender identifies it; its value plays no part.
  rx::notifications("Other", *lifetime, &sender, &center).subscribe([&](const foundation::Notification&) {
    ++fromSender;
  });
  // Wrapped in std::string because the any_cast in the subscriber needs exactly that type; a bare
  // literal would be stored as a const char* and make the cast throw.
  center.post("KLTShowHomeNotification", std::string("75"));
  center.post("Unrelated", std::string("x"));
  center.post("Other", {}, nullptr, &sender);
  center.post("Other", {}, nullptr, nullptr);  // another sender: filtered out
  // Ends both subscriptions at once, so the two posts below reach nobody and the counts stay at
  // one.
  lifetime.reset();
  center.post("KLTShowHomeNotification", std::string("25"));
  center.post("Other", {}, nullptr, &sender);
  EXPECT_EQ(kinds, std::vector<std::string>{"75"});
  EXPECT_TRUE(completed);
  EXPECT_EQ(fromSender, 1);
}

TEST(Notifications, EachSubscriptionObservesOnItsOwn) {
  foundation::NotificationCenter center;
  rx::Lifetime lifetime;
  auto signal = rx::notifications("N", lifetime, nullptr, &center);
  int a = 0, b = 0;
  auto da = signal.subscribe([&](const foundation::Notification&) { ++a; });
  signal.subscribe([&](const foundation::Notification&) { ++b; });
  center.post("N");
  // Removes only the observer of this subscription. The other one, made from the same signal,
  // still gets the second post, hence 1 and 2.
  da.dispose();
  center.post("N");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

}  // namespace sourcestest
