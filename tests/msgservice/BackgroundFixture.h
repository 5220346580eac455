#pragma once
// The fixture of the background-work tests: the app prepared by its own start-up against a fixture server (fresh
// data directory, store and container with the real services), the current user (KLTMe) signed in with a stored
// record the test chooses, the virtual clock, and the device recorders emptied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/ApiHooks.h"
#include "api/ApiRegistration.h"
#include "api/ServiceURLManager.h"
#include "frame/AppData.h"
#include "frame/KLTInjectionModule.h"
#include "classes/ClassesRegistration.h"
#include "msgservice/KLTSenderPool.h"
#include "msgservice/KLTUploadPool.h"
#include "msgservice/MsgServiceRegistration.h"
#include "platform/device/Analytics.h"
#include "platform/device/SystemSound.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/net/Http.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTUserEntity.h"
#include "store/KLTStoreRegistration.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FixtureServer.h"

namespace bgtest {

using foundation::Json;
using namespace std::chrono_literals;

// Counts the posts of notification names on the default centre.
class NotificationCounter {
 public:
  explicit NotificationCounter(std::vector<std::string> names) {
    for (auto& name : names) {
      tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, [this, name](const foundation::Notification&) {
            std::lock_guard lock(mutex_);
            seen_.push_back(name);
          }));
    }
  }
  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(seen_.begin(), seen_.end(), name));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::vector<foundation::ObserverToken> tokens_;
};

class BackgroundTest : public AppFixture {
 protected:
  static constexpr const char* kUser = "5f1e2d3c4b5a69788796a5b4";

  void SetUp() override {
    AppFixture::SetUp();
    // The current user reads the signed-in user from its record (see signIn); its session comes only from a server
    // sign-in, so the requests' session is given here.
    api::setSessionIdProvider([] { return std::optional<std::string>("S1"); });
    KLTSenderPool::resetSharedPool();
    KLTUploadPool::resetSharedPool();
    device::SystemSound::recorder().clear();
    device::Analytics::shared().reset();
    KLTAppData::appData().setUseSound(true);
    KLTAppData::appData().setUseVibrate(true);
  }

  void TearDown() override {
    KLTSenderPool::resetSharedPool();
    KLTUploadPool::resetSharedPool();
    // Replies the server still owes (not held ones) are answered first, so that closing it cuts no exchange in
    // the middle; then requests still waiting for a held reply end, and whatever was answered is handled while
    // the container is still there.
    until([&] { return net::requestsInFlight() <= static_cast<int>(server.heldCount()); });
    server.close();
    EXPECT_TRUE(dispatch::runMainUntil([] {
      dispatch::drain();
      return net::requestsInFlight() == 0;
    })) << "requests never finished: " << inFlightText();
    dispatch::drain();
    AppFixture::TearDown();
  }

  // Signs the current user in as the stored user `oid` acting in the role `type` (0: no role). Signing the same
  // user in again with another type changes the stored record's role, which the current user announces as a role
  // change (on the main queue) like a role choice does.
  void signIn(std::int64_t type, const std::string& oid = kUser) {
    const std::string phone = "phone-" + oid;
    auto record = KLTUserEntity::findOrInsertByPhone(phone);
    ASSERT_TRUE(record);
    record->updateSync([&] {
      record->setOid(oid);
      record->setPhone(phone);
      record->setName(std::string("老师"));
      record->setUser_type(static_cast<KLTUserType>(type));
    });
    if (me->userInfo() != record) me->loadInfoWithPhone(phone);
  }

  // Every request except the fetches that the feedback and activity managers make at each role change.
  std::size_t requestCountBesidesFeedback() const {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      n += r.path != pathOf("get_feedbacks", "KLTFeedbacksService") &&
           r.path != pathOf("get_activities", "KLTActivityService");
    return n;
  }

  // The server path of a resource key.
  std::size_t requestsTo(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
  std::vector<fixture::RecordedRequest> requestsOf(const std::string& path) const {
    std::vector<fixture::RecordedRequest> out;
    for (const auto& r : server.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // Waits until every request sent has had its reply handled (a held reply waits for the test) and the queues are
  // idle. No virtual time passes, so nothing else can happen after it: a count taken then is final.
  void settle() {
    EXPECT_TRUE(until([&] { return net::requestsInFlight() == static_cast<int>(server.heldCount()); }))
        << net::requestsInFlight() << " requests still in flight: " << inFlightText();
  }
  static std::string inFlightText() {
    std::string text;
    for (const std::string& line : net::describeRequestsInFlight()) text += (text.empty() ? "" : "; ") + line;
    return text;
  }
  // Waits (in real time) until `done`, draining queues on the way.
  static bool until(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(
        [&] {
          if (dispatch::VirtualTime::isInstalled()) dispatch::VirtualTime::advance(0ms);
          dispatch::drain();
          return done();
        },
        5s);
    return ok;
  }

  dispatch::ScopedVirtualTime time;
};

}  // namespace bgtest
