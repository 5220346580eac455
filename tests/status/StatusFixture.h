#pragma once
// The stage of the status screens: the account stage (the app built by its own start-up against the fixture
// server, the virtual clock, a phone-sized window on a navigation stack with a plain home screen), a signed-in
// user "u1", the network reachable through Wi-Fi, and screenshots under the build's "status-screenshots".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/net/Reachability.h"
#include "tests/account/AccountFixture.h"

namespace statustest {

using foundation::Json;

class StatusTest : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
    AccountTest::SetUp();
  }
  void TearDown() override {
    AccountTest::TearDown();
    net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
  }

  void screenshot(const std::string& name) const {
    const auto dir = std::filesystem::current_path() / "status-screenshots";
    std::filesystem::create_directories(dir);
    driver->saveScreenshot((dir / (name + ".png")).string());
  }
};

}  // namespace statustest
