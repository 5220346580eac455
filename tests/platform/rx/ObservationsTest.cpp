#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rx/Observations.h"

namespace observationstest {

struct Item {
  rx::Property<int> count{0};
  rx::Property<std::string> title{"a"};
};

// An owner that observes two items and records what it saw; the observations end with it.
struct Owner {
  std::vector<std::string> seen;
  rx::Lifetime lifetime;
  rx::Observations kvo{lifetime.ref()};
};

TEST(Observations, SeveralPropertiesOfSeveralObjectsUntilTheOwnerEnds) {
  Item first, second;
  auto owner = std::make_unique<Owner>();
  Owner* o = owner.get();
  owner->kvo.observe(first.count, [o](int v) { o->seen.push_back("first.count=" + std::to_string(v)); })
      .observe(second.title, [o](const std::string& v) { o->seen.push_back("second.title=" + v); },
                            /*initial=*/true)
      .observeChange(second.count, [o](int before, int after) {
        o->seen.push_back("second.count " + std::to_string(before) + "->" + std::to_string(after));
      });
  EXPECT_EQ(owner->kvo.count(), 3u);

  first.count.set(1);
  first.count.set(1);  // every set counts, equal or not
  second.title.set("b");
  second.count.set(5);
  second.count.set(7);
  EXPECT_EQ(owner->seen, (std::vector<std::string>{"second.title=a", "first.count=1", "first.count=1",
                                                   "second.title=b", "second.count 0->5", "second.count 5->7"}));

  owner->lifetime.end();
  EXPECT_EQ(owner->kvo.count(), 0u);
  EXPECT_TRUE(owner->kvo.ownerEnded());
  // Observations asked for after the end never start.
  owner->kvo.observe<int>(first.count, [o](const int&) { o->seen.push_back("late"); });
  first.count.set(2);
  second.title.set("c");
  EXPECT_EQ(owner->seen.size(), 6u);

  // Destroying an owner (its lifetime member ends first) leaves the observed objects quiet and intact.
  auto other = std::make_unique<Owner>();
  int calls = 0;
  other->kvo.observe<int>(first.count, [&](const int&) { ++calls; });
  other.reset();
  first.count.set(3);
  EXPECT_EQ(calls, 0);
}

TEST(Observations, UnobserveAllThenObserveAgain) {
  Item item;
  rx::Observations kvo;
  int calls = 0;
  kvo.observe<int>(item.count, [&](const int&) { ++calls; });
  kvo.observe<std::string>(item.title, [&](const std::string&) { ++calls; });
  item.count.set(1);
  kvo.unobserveAll();
  item.count.set(2);
  item.title.set("x");
  EXPECT_EQ(calls, 1);
  kvo.observe<int>(item.count, [&](const int&) { ++calls; });
  item.count.set(3);
  EXPECT_EQ(calls, 2);
  // An observed object that goes away first simply ends its observation.
  auto shortLived = std::make_unique<Item>();
  kvo.observe<int>(shortLived->count, [&](const int&) { ++calls; });
  shortLived.reset();
  EXPECT_EQ(calls, 2);
}

}  // namespace observationstest
