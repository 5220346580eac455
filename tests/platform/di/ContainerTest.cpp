/*
 * Tests a dependency-injection container: classes are registered with a scope, and a lookup
 * creates the object, fills its dependencies and then calls its awake hook. The small classes form
 * a chain, FeedbackManager to Me to UserService, so one lookup can set off several creations. A
 * shared event log shows the order of the awake hooks, and a counter shows how many user services
 * were made. Registrations and the default container live outside any single container, so the
 * fixture sets both up again before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/di/Container.h"

namespace containertest {

// The order in which objects were created and woken, for tests of the awake hook.
std::vector<std::string>& events() {
  static std::vector<std::string> log;
  return log;
}

// Does not derive from Injectable, which shows that the container can also create ordinary types.
struct Plain {
  int value = 7;
};

class UserService : public di::Injectable {
 public:
  UserService() { ++created; }
  // Atomic because the thread test looks the class up from eight threads. It is not reset between
  // tests, so they compare against a value taken beforehand.
  static inline std::atomic<int> created{0};
};

class Me : public di::Injectable {
 public:
  void injectDependencies(di::Container& c) override { userService = c.get<UserService>(); }
  void awakeFromContainer() override { events().push_back("Me awake"); }
  std::shared_ptr<UserService> userService;
};

class BaseManager : public di::Injectable {
 public:
  void injectDependencies(di::Container& c) override { me = c.get<Me>(); }
  void awakeFromContainer() override {
    // Records whether me was already set when the hook ran, so a wrong order of injecting and
    // waking shows up in the text. name() gives the derived class's name here because the object
    // is fully constructed by then.
    events().push_back(name() + std::string(me ? " awake with me" : " awake without me"));
  }
  virtual const char* name() const { return "BaseManager"; }
  std::shared_ptr<Me> me;
};

class FeedbackService : public di::Injectable {};

class FeedbackManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override {
    // Without this call me would stay null and the event would read "awake without me".
    BaseManager::injectDependencies(c);
    feedbackService = c.get<FeedbackService>();
  }
  void awakeFromContainer() override {
    BaseManager::awakeFromContainer();
    // Keeps what was true at the moment of waking; checking feedbackService later could not show
    // that it was set in time.
    sawService = feedbackService != nullptr;
  }
  const char* name() const override { return "FeedbackManager"; }
  std::shared_ptr<FeedbackService> feedbackService;
  bool sawService = false;
};

class DataSource : public di::Injectable {};
// Left out of registerTestClasses on purpose, for the tests of unregistered lookups.
class NotRegistered : public di::Injectable {};

// Registration as start-up code does it, before any container is built.
void registerTestClasses() {
  // Runs before each test, so registering the same class again has to be accepted.
  di::registerClass<UserService>(di::Scope::Singleton, "UserService");
  di::registerClass<Me>(di::Scope::Singleton, "Me");
  di::registerClass<FeedbackService>(di::Scope::Singleton, "FeedbackService");
  di::registerClass<FeedbackManager>(di::Scope::Singleton, "FeedbackManager");
  di::registerClass<DataSource>(di::Scope::Normal, "DataSource");
}

class AppModule : public di::Module {
 public:
  void configure() override {
    registerEagerSingleton<UserService>();
    // Me and FeedbackService are not listed; they are created because this class asks for them.
    registerEagerSingleton<FeedbackManager>();
  }
};

class ContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    registerTestClasses();
    events().clear();
    di::setDefaultContainer(nullptr);
  }
  // Drops the default container so that its singletons do not live on into another test.
  void TearDown() override { di::setDefaultContainer(nullptr); }
};

TEST_F(ContainerTest, SingletonIsOneInstanceNormalIsNewEachTime) {
  di::Container c;
  EXPECT_EQ(c.get<UserService>(), c.get<UserService>());
  // Both pointers are held until the comparison is done, so two separate objects cannot have the
  // same address by chance.
  EXPECT_NE(c.get<DataSource>(), c.get<DataSource>());
  // Never registered: looked up as normal scope.
  EXPECT_NE(c.get<NotRegistered>(), c.get<NotRegistered>());
  EXPECT_NE(c.get<Plain>(), c.get<Plain>());
  EXPECT_EQ(c.get<Plain>()->value, 7);
  EXPECT_FALSE(di::registeredScope<NotRegistered>());
  EXPECT_EQ(di::registeredScope<Me>(), di::Scope::Singleton);
}

TEST_F(ContainerTest, SingletonFromManyThreadsIsCreatedOnce) {
  di::Container c;
  const int before = UserService::created;
  std::vector<std::shared_ptr<UserService>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // i is copied because the loop changes it while threads run. Each thread writes only its own
    // element of seen, so the vector needs no lock.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) seen[i] = c.get<UserService>();
    });
  }
  for (auto& t : threads) t.join();
  // 1600 lookups in all, yet the counter may rise by only one.
  EXPECT_EQ(UserService::created - before, 1);
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
}

TEST_F(ContainerTest, BuildCreatesEagerSingletonsWithDependenciesBeforeTheAwakeHook) {
  const int before = UserService::created;
  AppModule module;
  auto c = di::Container::build(module);
  // Created while building, before any lookup and before a default container exists.
  EXPECT_EQ(UserService::created - before, 1);
  // Creating FeedbackManager first looks up Me, which is completed and woken before it is handed
  // over. Its hook therefore comes first in the log.
  EXPECT_EQ(events(), (std::vector<std::string>{"Me awake", "FeedbackManager awake with me"}));
  auto manager = c->get<FeedbackManager>();
  EXPECT_TRUE(manager->sawService);
  EXPECT_EQ(manager->me, c->get<Me>());
  EXPECT_EQ(manager->me->userService, c->get<UserService>());
  EXPECT_EQ(events().size(), 2u);  // nothing was created or woken again
}

TEST_F(ContainerTest, AnEagerClassThatIsNotASingletonStopsTheBuild) {
  struct Bad : di::Module {
    void configure() override {
      // The valid class is listed first on purpose: the unchanged counter below shows that the
      // whole list is checked before anything is created.
      registerEagerSingleton<UserService>();
      registerEagerSingleton<DataSource>();
    }
  };
  struct Unknown : di::Module {
    void configure() override { registerEagerSingleton<NotRegistered>(); }
  };
  const int before = UserService::created;
  Bad bad;
  try {
    di::Container::build(bad);
    FAIL() << "expected the container's exception";
  } catch (const di::ContainerError& e) {
    // Compares the characters; comparing two C strings directly would compare their addresses.
    EXPECT_STREQ(e.name().c_str(), di::kContainerError);
    EXPECT_NE(e.reason().find("DataSource"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Container Error: DataSource"), std::string::npos);
  }
  EXPECT_EQ(UserService::created, before);  // nothing half-built

  Unknown unknown;
  EXPECT_THROW(di::Container::build(unknown), std::logic_error);
}

TEST_F(ContainerTest, DefaultContainerLookupAndInjectSelf) {
  EXPECT_FALSE(di::hasDefaultContainer());
  EXPECT_THROW(di::getBeanFromDIContainer<Me>(), di::ContainerError);

  AppModule module;
  di::setDefaultContainer(di::Container::build(module));
  EXPECT_EQ(di::getBeanFromDIContainer<Me>(), di::defaultContainer()->get<Me>());

  // An object the container did not create gets its dependencies, but no awake hook.
  events().clear();
  // Created by the test, not by a container; injectSelf() takes the dependencies from the default
  // container, so that must be set first.
  FeedbackManager own;
  own.injectSelf();
  EXPECT_EQ(own.me, di::getBeanFromDIContainer<Me>());
  EXPECT_NE(own.feedbackService, nullptr);
  EXPECT_TRUE(events().empty());
}

TEST_F(ContainerTest, RegistrationsMadeLaterAreFoundAndFakesCanBeBound) {
  class LateService : public di::Injectable {};
  di::unregisterClass<LateService>();
  di::Container c;
  // Without a registration each lookup gives a new object. After registerClass the same container
  // must switch to one shared instance, so it may not hold on to the earlier answer.
  EXPECT_NE(c.get<LateService>(), c.get<LateService>());
  di::registerClass<LateService>(di::Scope::Singleton);
  EXPECT_EQ(c.get<LateService>(), c.get<LateService>());

  // A fake implementation registered under the real class.
  struct Clock {
    virtual ~Clock() = default;
    virtual int now() const { return 1; }
  };
  struct FakeClock : Clock {
    int now() const override { return 42; }
  };
  // The lookup key is Clock but the object made is a FakeClock, so the virtual call gives 42
  // instead of 1.
  di::registerClass<Clock, FakeClock>(di::Scope::Normal);
  EXPECT_EQ(c.get<Clock>()->now(), 42);

  auto bound = std::make_shared<UserService>();
  // Bound before Me is first looked up. Me is a singleton that takes its service when it is
  // created, so a later binding would not reach it.
  c.bindInstance<UserService>(bound);
  EXPECT_EQ(c.get<UserService>(), bound);
  EXPECT_EQ(c.get<Me>()->userService, bound);

  di::unregisterClass<LateService>();
  EXPECT_FALSE(di::registeredScope<LateService>());
  // A new container is used because c has already handed out a LateService singleton.
  di::Container fresh;
  EXPECT_NE(fresh.get<LateService>(), fresh.get<LateService>());
}

TEST_F(ContainerTest, FactoriesAndSelfDependencies) {
  struct Config {
    explicit Config(std::string n) : name(std::move(n)) {}
    std::string name;
  };
  // Config has no default constructor, so the container needs a factory to make it.
  di::registerFactory<Config>(di::Scope::Singleton, "Config", [] { return std::make_shared<Config>("made"); });
  di::Container c;
  EXPECT_EQ(c.get<Config>()->name, "made");

  // Singletons that need each other resolve; a normal class needing itself is reported, not recursed forever.
  struct Loop : di::Injectable {
    // As a singleton, Loop gets back the very instance being set up. In normal scope each lookup
    // would need another new Loop, without end, so the container throws instead.
    void injectDependencies(di::Container& container) override { self = container.get<Loop>(); }
    std::shared_ptr<Loop> self;
  };
  // The test leaves Loop registered as a singleton, so a repeated run in the same process would
  // otherwise not see the error.
  di::unregisterClass<Loop>();
  EXPECT_THROW(c.get<Loop>(), di::ContainerError);
  di::registerClass<Loop>(di::Scope::Singleton);
  auto loop = c.get<Loop>();
  EXPECT_EQ(loop->self, loop);
  loop->self.reset();  // break the cycle the test made
}

}  // namespace containertest
