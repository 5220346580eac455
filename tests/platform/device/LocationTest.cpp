/*
 * Runs the simulated location service through its permission states, its stream of positions and
 * its reverse geocoding. A test configures the service, through a location.json in the data
 * directory or by configure(), then calls listen() and starts updates. Positions and failures both
 * end up as short texts in one list, so their order relative to each other can be checked. Most
 * answers come through the main queue and need a drain or an advance of virtual time first.
 */
#include <gmock/gmock.h>

#include "DeviceFixture.h"
#include "platform/device/Location.h"

namespace device::testing {
namespace locationtest {

using ::testing::ElementsAre;
using foundation::Json;

class LocationTest : public DeviceTest {
 protected:
  // The subscriptions hold a pointer to this fixture and the base class drains the queues, so they
  // have to go first.
  void TearDown() override {
    for (auto& d : subscriptions_) d.dispose();
    subscriptions_.clear();
    DeviceTest::TearDown();
  }
  // Collects positions (as "lat,lon") and failure codes; checks they arrive on the main thread.
  void listen() {
    auto& loc = LocationService::shared();
    subscriptions_.push_back(loc.locations().subscribe([this](const Location& l) {
      onMain_ = onMain_ && dispatch::isMainThread();
      // The cast cuts off the fraction, so 31.9 would read "31"; the tests that check events use
      // whole degrees.
      events.push_back(std::to_string(static_cast<int>(l.latitude)) + "," +
                       std::to_string(static_cast<int>(l.longitude)));
    }));
    subscriptions_.push_back(loc.failures().subscribe([this](const foundation::Error& e) {
      onMain_ = onMain_ && dispatch::isMainThread();
      events.push_back("error:" + std::to_string(e.code));
    }));
  }
  // Starts out true and turns false for good at the first callback off the main thread, so it says
  // something only once events have arrived.
  bool allOnMain() const { return onMain_; }

  std::vector<std::string> events;

 private:
  std::vector<rx::Disposable> subscriptions_;
  bool onMain_ = true;
};

TEST_F(LocationTest, WithoutConfigurationLocationIsDenied) {
  auto& loc = LocationService::shared();
  listen();
  // With neither a file nor a call to configure(), the service behaves as if the user had refused.
  EXPECT_EQ(loc.authorizationStatus(), kLocationDenied);
  loc.requestWhenInUseAuthorization();  // not "not determined": nothing changes
  // Starting is not refused on the spot: the refusal arrives as a failure event, and the service
  // is then no longer updating.
  loc.startUpdatingLocation();
  dispatch::drain();
  EXPECT_THAT(events, ElementsAre("error:1"));
  EXPECT_FALSE(loc.isUpdating());

  std::optional<foundation::Error> error;
  loc.reverseGeocode({}, [&](const std::vector<Placemark>& p, const std::optional<foundation::Error>& e) {
    EXPECT_TRUE(p.empty());
    error = e;
  });
  dispatch::drain();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kLocationErrorGeocodeFailed);
}

TEST_F(LocationTest, ConfiguredFileStreamsPositionsUntilStopped) {
  // Must come before updates start, so that the interval between positions runs on the virtual
  // clock.
  dispatch::ScopedVirtualTime time;
  write("location.json", R"({"positions": [{"latitude": 31, "longitude": 121}, {"latitude": 32, "longitude": 122},
                                          {"latitude": 33, "longitude": 123}], "interval": 5})");
  auto& loc = LocationService::shared();
  listen();
  EXPECT_EQ(loc.authorizationStatus(), kLocationAuthorizedWhenInUse);
  loc.startUpdatingLocation();
  dispatch::drain();
  // The first position needs no waiting; each further one takes an interval of 5 seconds.
  EXPECT_THAT(events, ElementsAre("31,121"));
  dispatch::VirtualTime::advance(std::chrono::seconds(5));
  EXPECT_THAT(events, ElementsAre("31,121", "32,122"));
  loc.stopUpdatingLocation();
  // Twenty seconds would be enough for the third position, so its absence shows that stopping
  // ended the stream.
  dispatch::VirtualTime::advance(std::chrono::seconds(20));
  EXPECT_THAT(events, ElementsAre("31,121", "32,122"));
  EXPECT_TRUE(allOnMain());
}

TEST_F(LocationTest, ConfiguredFailureEndsTheStream) {
  auto& loc = LocationService::shared();
  // The failure takes precedence: the position configured beside it is never delivered.
  loc.configure({{"failure", {{"code", 0}, {"description", "no fix"}}}, {"positions", {{{"latitude", 1}}}}});
  listen();
  loc.startUpdatingLocation();
  dispatch::drain();
  EXPECT_THAT(events, ElementsAre("error:0"));
  EXPECT_FALSE(loc.isUpdating());
}

TEST_F(LocationTest, GrantingPermissionReportsTheStatusAndStartsAWaitingStream) {
  auto& loc = LocationService::shared();
  // 0 means not yet determined, and 4 is the status that the permission request will settle on.
  loc.configure({{"authorization", 0}, {"requestAnswer", 4}, {"positions", {{{"latitude", 30}, {"longitude", 120}}}}});
  dispatch::drain();
  std::vector<int> statuses;
  // A subscriber first gets the current status, here 0, and after that only changes.
  auto d = loc.authorizationStatusAndChanges().subscribe([&](int s) { statuses.push_back(s); });
  listen();
  loc.startUpdatingLocation();
  dispatch::drain();
  EXPECT_TRUE(events.empty());  // waits for an answer
  // The answer also starts the stream that was asked for earlier; startUpdatingLocation() is not
  // called again.
  loc.requestWhenInUseAuthorization();
  dispatch::drain();
  EXPECT_THAT(statuses, ElementsAre(0, 4));
  EXPECT_THAT(events, ElementsAre("30,120"));

  loc.setAuthorizationStatus(kLocationDenied);
  loc.setAuthorizationStatus(kLocationDenied);  // no change, no report
  dispatch::drain();
  EXPECT_THAT(statuses, ElementsAre(0, 4, 2));
  // Taking permission away from a running stream reaches it as error 1.
  EXPECT_THAT(events, ElementsAre("30,120", "error:1"));
  // This subscription is not in the fixture's list and refers to a local vector, so it must end
  // before the test does.
  d.dispose();
}

TEST_F(LocationTest, ReverseGeocodingAnswersTheNearestConfiguredPlace) {
  auto& loc = LocationService::shared();
  loc.configure({{"placemarks",
                  {{{"latitude", 39.9}, {"longitude", 116.4}, {"country", "中国"}, {"state", "北京市"},
                    {"locality", "北京市"}, {"subLocality", "东城区"}, {"thoroughfare", "长安街"}},
                   {{"latitude", 31.2}, {"longitude", 121.5}, {"country", "中国"}, {"state", "上海市"},
                    {"locality", ""}}}}});
  std::vector<Placemark> found;
  auto keep = [&](const std::vector<Placemark>& p, const std::optional<foundation::Error>& e) {
    EXPECT_FALSE(e);
    found.insert(found.end(), p.begin(), p.end());
  };
  // Neither point matches a place exactly. The first is 0.1 degrees away from Beijing in both
  // directions, the second 0.2 and 0.5 from Shanghai.
  loc.reverseGeocode({39.8, 116.3}, keep);
  loc.reverseGeocode({31.0, 121.0}, keep);
  dispatch::drain();
  ASSERT_EQ(found.size(), 2u);
  // The dictionary uses other keys than the configuration: locality becomes City and thoroughfare
  // becomes Street.
  EXPECT_EQ(found[0].addressDictionary,
            (Json{{"Country", "中国"}, {"State", "北京市"}, {"City", "北京市"}, {"SubLocality", "东城区"},
                  {"Street", "长安街"}}));
  EXPECT_EQ(found[0].thoroughfare, "长安街");
  EXPECT_EQ(found[1].locality, "");  // kept as given; the caller leaves empty texts out
  // A key missing from the configuration gives no value, which differs from the empty text above.
  EXPECT_FALSE(found[1].subLocality);

  // An empty list of places is a valid answer: no place and no error.
  loc.configure({{"placemarks", Json::array()}});
  loc.reverseGeocode({1, 2}, [&](const std::vector<Placemark>& p, const std::optional<foundation::Error>& e) {
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(e);
  });
  // The request before has not been drained yet and still expects no error, so its result must
  // depend on the configuration at the time of the call.
  loc.configure({{"geocodeError", {{"code", 2}, {"description", "network"}}}});
  std::optional<foundation::Error> error;
  loc.reverseGeocode({1, 2}, [&](const std::vector<Placemark>&, const std::optional<foundation::Error>& e) {
    error = e;
  });
  dispatch::drain();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 2);
  EXPECT_EQ(error->description, "network");
  EXPECT_EQ(loc.recorder().count("reverseGeocode"), 4u);
}

TEST_F(LocationTest, InjectedPositionsAndFailuresOnlyReachARunningStream) {
  auto& loc = LocationService::shared();
  // Even an empty object counts as a configuration and grants permission, unlike having none.
  loc.configure(Json::object());  // permission, no positions of its own
  listen();
  EXPECT_FALSE(loc.injectLocation({10, 20}));  // not updating
  loc.startUpdatingLocation();
  dispatch::drain();
  // Injected events arrive at once; no drain stands between them and the check below.
  EXPECT_TRUE(loc.injectLocation({10, 20}));
  EXPECT_TRUE(loc.injectLocation({11, 21}));
  EXPECT_TRUE(loc.injectFailure(foundation::Error(kLocationErrorDomain, 0, "lost")));
  EXPECT_FALSE(loc.injectLocation({12, 22}));  // a failure stopped the stream
  EXPECT_THAT(events, ElementsAre("10,20", "11,21", "error:0"));
}

TEST_F(LocationTest, AFileThatIsNotAnObjectLeavesLocationUnconfigured) {
  // The text breaks off and cannot be parsed; the status is then the same as without a file.
  write("location.json", "[1, 2");
  EXPECT_EQ(LocationService::shared().authorizationStatus(), kLocationDenied);
}

}  // namespace locationtest
}  // namespace device::testing
