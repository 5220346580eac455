/*
 * Checks who receives a post, in what order, and when an observer stops receiving. Registration
 * returns a token, and the tests end an observer by resetting, overwriting or destroying that
 * token, so much of what they check is token lifetime. Blocks record into locals captured by
 * reference, which therefore have to outlive the registration. The later tests post and remove
 * from several threads, and the last two cover the shared center and a token that outlasts its
 * center.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {
namespace notificationcentertest {

TEST(NotificationCenter, DeliversByNameAndSenderWithObjectAndUserInfo) {
  NotificationCenter center;
  int senderA = 0;
  int senderB = 0;
  std::vector<std::string> seen;
  auto byName = center.addObserver("Changed", [&](const Notification& n) {
    seen.push_back("name:" + std::any_cast<std::string>(n.object) + ":" + n.userInfo["k"].get<std::string>());
  });
  auto bySender = center.addObserver("Changed", &senderA, [&](const Notification&) { seen.push_back("A"); });
  auto all = center.addObserver("", [&](const Notification& n) { seen.push_back("all:" + n.name); });

  // With senderA all three observers match and run in the order they were added. The senderB post
  // skips the one bound to &senderA, and "Other" reaches just the observer with the empty name.
  // The object is passed as a std::string because the block's any_cast needs that exact type; a
  // bare literal would make it throw.
  center.post("Changed", std::string("obj"), Json{{"k", "v"}}, &senderA);
  center.post("Changed", std::string("obj"), Json{{"k", "w"}}, &senderB);
  center.post("Other");
  EXPECT_EQ(seen, (std::vector<std::string>{"name:obj:v", "A", "all:Changed", "name:obj:w", "all:Changed",
                                            "all:Other"}));
  Notification plain;
  center.addObserver("Plain", [&](const Notification& n) { plain = n; }).reset();  // removed at once
  center.post("Plain");
  EXPECT_EQ(plain.name, "");
  EXPECT_FALSE(center.addObserver("x", nullptr));  // an empty block registers nothing
}

// An owner that holds its tokens: when it goes away, so do its observers.
struct Owner {
  std::vector<ObserverToken> tokens;
  int calls = 0;
  explicit Owner(NotificationCenter& c) {
    // The block captures this, so an Owner has to stay at one address while its tokens live; the
    // test holds it through a unique_ptr.
    tokens.push_back(c.addObserver("Ping", [this](const Notification&) { ++calls; }));
  }
};

TEST(NotificationCenter, ObserversGoAwayWithTheirOwner) {
  NotificationCenter center;
  auto owner = std::make_unique<Owner>(center);
  center.post("Ping");
  EXPECT_EQ(owner->calls, 1);
  owner.reset();
  center.post("Ping");  // would touch freed memory if the observer survived (caught by the sanitizer build)

  ObserverToken moved;
  int calls = 0;
  {
    ObserverToken t = center.addObserver("Ping", [&](const Notification&) { ++calls; });
    // t is destroyed at the closing brace, so the count of 1 below shows that the move left it
    // nothing to remove.
    moved = std::move(t);
  }
  center.post("Ping");
  EXPECT_EQ(calls, 1);  // the moved-to token keeps it
  moved = ObserverToken();
  center.post("Ping");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, BlocksMayRemoveThemselvesOrOthersAndAddDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> seen;
  ObserverToken self;
  ObserverToken second;
  ObserverToken added;
  self = center.addObserver("N", [&](const Notification&) {
    seen.push_back("self");
    // The block goes on using its captures after this reset, so the center has to keep the running
    // block alive until it returns.
    self.reset();    // removes itself while running
    second.reset();  // and a later observer of the same post
    added = center.addObserver("N", [&](const Notification&) { seen.push_back("added"); });
  });
  second = center.addObserver("N", [&](const Notification&) { seen.push_back("second"); });
  center.post("N");
  EXPECT_EQ(seen, (std::vector<std::string>{"self"}));  // the one added during the post waits for the next
  center.post("N");
  EXPECT_EQ(seen, (std::vector<std::string>{"self", "added"}));

  // Posting from inside a block works too.
  int depth = 0;
  // Depth goes 1, 2, 3 and the third call posts no more. A non-recursive lock held by the center
  // during a call would deadlock here.
  auto nested = center.addObserver("Outer", [&](const Notification&) {
    if (++depth < 3) center.post("Outer");
  });
  center.post("Outer");
  EXPECT_EQ(depth, 3);
}

TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
  NotificationCenter center;
  std::atomic<int> delivered{0};
  auto steady = center.addObserver("Tick", [&](const Notification&) { delivered.fetch_add(1); });
  constexpr int kThreads = 4;
  constexpr int kPosts = 500;
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) {
      auto t = center.addObserver("Tick", [](const Notification&) {});
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> posters;
  for (int i = 0; i < kThreads; ++i)
    posters.emplace_back([&] {
      for (int k = 0; k < kPosts; ++k) center.post("Tick");
    });
  // The posters are joined before stop is set, so observers keep coming and going during all 4 *
  // 500 posts; the steady observer must still count exactly 2000.
  for (auto& t : posters) t.join();
  stop = true;
  churn.join();
  EXPECT_EQ(delivered.load(), kThreads * kPosts);
}

TEST(NotificationCenter, RemovalWaitsForACallRunningOnAnotherThread) {
  NotificationCenter center;
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  // The token sits in a unique_ptr, so the reset below removes the observer by destroying its
  // token.
  auto token = std::make_unique<ObserverToken>(center.addObserver("Slow", [&](const Notification&) {
    ++calls;
    {
      std::unique_lock lock(m);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    // Set as the block's last step, so a removal that sees true has waited for the whole block.
    finished = true;
  }));
  std::thread poster([&] { center.post("Slow"); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  // launch::async forces a real thread; a deferred task would not start until get(), and wait_for
  // would report deferred instead of timeout.
  auto removal = std::async(std::launch::async, [&] {
    token.reset();
    return finished.load();  // must already be true when removal returns
  });
  // Removal must not finish while the block is still running.
  EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  {
    std::lock_guard lock(m);
    // Has to come before get(): the block waits for release and the removal waits for the block.
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(removal.get());
  poster.join();
  center.post("Slow");
  EXPECT_EQ(calls.load(), 1);
}

TEST(NotificationCenter, DefaultCenterIsShared) {
  int calls = 0;
  // The shared center outlives this test, so t, destroyed before calls, must take the block with
  // it.
  auto t = NotificationCenter::defaultCenter().addObserver("FoundationTestDefault", [&](const Notification&) { ++calls; });
  NotificationCenter::defaultCenter().post("FoundationTestDefault");
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, TokensOutliveTheirCenter) {
  ObserverToken token;
  {
    NotificationCenter center;
    token = center.addObserver("N", [](const Notification&) {});
  }
  token.reset();  // no crash: the center is gone
  EXPECT_FALSE(token);
}

}  // namespace notificationcentertest
}  // namespace foundation
