#include "platform/foundation/WeakThis.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace foundation {
namespace weakthistest {

// The shape the helpers exist for: shared_from_this lives on a base, the callbacks belong to a derived class.
struct Base : std::enable_shared_from_this<Base> {
  virtual ~Base() = default;
};

struct Derived : Base {
  int calls = 0;
  std::string last;

  std::function<void(const std::string&)> guardedNote() {
    return guard(this, [this](const std::string& text) {
      ++calls;
      last = text;
    });
  }
  std::function<int(int)> guardedDouble() {
    return guard(this, [this](int n) { return calls + 2 * n; });
  }
};

TEST(WeakThis, AnswersTheClassOfSelfAndTheSameObject) {
  auto object = std::make_shared<Derived>();
  Derived* raw = object.get();
  static_assert(std::is_same_v<decltype(shared_this(raw)), std::shared_ptr<Derived>>);
  static_assert(std::is_same_v<decltype(weak_this(raw)), std::weak_ptr<Derived>>);
  static_assert(std::is_same_v<decltype(shared_this(static_cast<const Derived*>(raw))),
                               std::shared_ptr<const Derived>>);

  EXPECT_EQ(shared_this(raw), object);
  auto weak = weak_this(raw);
  EXPECT_EQ(weak.lock(), object);
  object.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(WeakThis, AnObjectNoSharedPtrOwnsGivesAnEmptyWeakAndAThrowingShared) {
  Derived onStack;
  EXPECT_TRUE(weak_this(&onStack).expired());
  EXPECT_THROW(shared_this(&onStack), std::bad_weak_ptr);
  // A guard made then never runs, even while the object itself is still there.
  auto note = onStack.guardedNote();
  note("x");
  EXPECT_EQ(onStack.calls, 0);
}

TEST(WeakThis, GuardRunsWhileTheObjectLivesAndDoesNothingOnceItIsGone) {
  auto object = std::make_shared<Derived>();
  auto note = object->guardedNote();
  auto twice = object->guardedDouble();
  std::weak_ptr<Derived> watch = object;

  note("first");
  EXPECT_EQ(object->calls, 1);
  EXPECT_EQ(object->last, "first");
  EXPECT_EQ(twice(5), 11);

  // The guard holds the object only weakly: its callbacks do not keep it alive.
  object.reset();
  EXPECT_TRUE(watch.expired());
  note("after");       // would write into freed memory if it ran
  EXPECT_EQ(twice(5), 0);  // a value-returning callback answers the default
}

TEST(WeakThis, GuardKeepsTheObjectAliveForTheLengthOfTheCall) {
  struct SelfDropping : Base {
    std::shared_ptr<Base>* owner = nullptr;
    bool* aliveAfterDrop = nullptr;
    std::function<void()> dropOwner() {
      return guard(this, [this] {
        owner->reset();  // the last outside owner lets go during the call
        *aliveAfterDrop = !weak_from_this().expired();
      });
    }
  };
  bool aliveAfterDrop = false;
  auto self = std::make_shared<SelfDropping>();
  self->aliveAfterDrop = &aliveAfterDrop;
  std::shared_ptr<Base> owner = self;
  self->owner = &owner;
  auto call = self->dropOwner();
  std::weak_ptr<SelfDropping> watch = self;
  self.reset();

  call();
  EXPECT_TRUE(aliveAfterDrop);
  EXPECT_TRUE(watch.expired());  // and gone once the call returned
}

}  // namespace weakthistest
}  // namespace foundation
