// Reachability monitors: the shared status, the one change handler, start and stop, reports on the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/Reachability.h"

namespace reachabilitytest {

using net::Reachability;
using net::ReachabilityStatus;

class ReachabilityTest : public testing::Test {
 protected:
  void TearDown() override {
    Reachability::setNetworkStatus(ReachabilityStatus::ReachableViaWiFi);
    dispatch::drain();
  }

  // A handler that records into `into`, checking it runs on the main thread.
  static Reachability::Handler recorder(std::vector<ReachabilityStatus>& into) {
    return [&into](ReachabilityStatus s) {
      EXPECT_TRUE(dispatch::isMainThread());
      into.push_back(s);
    };
  }
};

TEST_F(ReachabilityTest, ReportsWiFiUntilToldOtherwiseThenEveryChange) {
  EXPECT_EQ(Reachability::networkStatus(), ReachabilityStatus::ReachableViaWiFi);
  auto monitor = Reachability::create();
  std::vector<ReachabilityStatus> seen;
  // The app starts the monitor first and sets the handler after: the first report still reaches it.
  monitor->startMonitoring();
  monitor->setChangeHandler(recorder(seen));
  dispatch::drain();
  ASSERT_EQ(seen, std::vector{ReachabilityStatus::ReachableViaWiFi});
  EXPECT_TRUE(monitor->isReachable());

  Reachability::setNetworkStatus(ReachabilityStatus::NotReachable);
  Reachability::setNetworkStatus(ReachabilityStatus::NotReachable);  // no change, no report
  Reachability::setNetworkStatus(ReachabilityStatus::ReachableViaCellular);
  Reachability::setNetworkStatus(ReachabilityStatus::Unknown);
  dispatch::drain();
  EXPECT_EQ(seen, (std::vector{ReachabilityStatus::ReachableViaWiFi, ReachabilityStatus::NotReachable,
                               ReachabilityStatus::ReachableViaCellular, ReachabilityStatus::Unknown}));
  EXPECT_FALSE(monitor->isReachable());
  EXPECT_EQ(static_cast<int>(monitor->status()), -1);
}

TEST_F(ReachabilityTest, TheLatestHandlerAloneHearsChanges) {
  auto monitor = Reachability::create();
  monitor->startMonitoring();
  dispatch::drain();
  std::vector<ReachabilityStatus> first, second;
  monitor->setChangeHandler(recorder(first));
  monitor->setChangeHandler(recorder(second));
  Reachability::setNetworkStatus(ReachabilityStatus::NotReachable);
  dispatch::drain();
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, std::vector{ReachabilityStatus::NotReachable});
}

TEST_F(ReachabilityTest, StoppedAndUnstartedMonitorsStaySilentWhileOthersHear) {
  auto stopped = Reachability::create();
  auto unstarted = Reachability::create();
  auto running = Reachability::create();
  std::vector<ReachabilityStatus> a, b, c;
  stopped->setChangeHandler(recorder(a));
  unstarted->setChangeHandler(recorder(b));
  running->setChangeHandler(recorder(c));
  stopped->startMonitoring();
  running->startMonitoring();
  stopped->stopMonitoring();  // its queued first report is dropped too
  EXPECT_FALSE(stopped->isMonitoring());
  // Changes made on another thread are reported on the main thread.
  std::thread([] { Reachability::setNetworkStatus(ReachabilityStatus::ReachableViaCellular); }).join();
  dispatch::drain();
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c, (std::vector{ReachabilityStatus::ReachableViaWiFi, ReachabilityStatus::ReachableViaCellular}));
  EXPECT_EQ(Reachability::shared(), Reachability::shared());
}

}  // namespace reachabilitytest
