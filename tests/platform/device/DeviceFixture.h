/*
 * Base for the device tests, which all work on process-wide shared objects. SetUp points the data
 * directory at a new temporary folder and then resets the facilities; TearDown runs what is still
 * queued, resets them again and deletes the folder.
 */
#pragma once
// A fresh data directory per test and every device facility back at its defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/Analytics.h"
#include "platform/device/Application.h"
#include "platform/device/AudioPlayer.h"
#include "platform/device/Camera.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/Location.h"
#include "platform/device/MessageComposer.h"
#include "platform/device/Pasteboard.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/device/PushClient.h"
#include "platform/device/ShareKit.h"
#include "platform/device/SystemSound.h"
#include "platform/device/URLOpener.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Paths.h"

namespace device::testing {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the six X in place, so it needs a writable string and not a literal.
    std::string templ = (std::filesystem::temp_directory_path() / "kolumta-device-XXXXXX").string();
    dataDir_ = ::mkdtemp(templ.data());
    foundation::Paths::setDataDirectory(dataDir_);
    resetAll();
  }
  void TearDown() override {
    // Work left on the queues has to run while the facilities and the folder still exist;
    // otherwise it would spill into the next test.
    dispatch::drain();
    resetAll();
    foundation::Paths::setDataDirectory("");
    // With an error code remove_all() does not throw, so a leftover folder cannot fail a test.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }

  // Runs before and after each test. A new shared facility has to be added here, or its state
  // leaks from one test to the next.
  static void resetAll() {
    Application::shared().reset();
    PushClient::shared().reset();
    Analytics::shared().reset();
    ShareKit::shared().reset();
    Pasteboard::general().reset();
    URLOpener::shared().reset();
    URLOpener::shared().setDesktopHandoff(false);  // never open a browser from a test, display or not
    MessageComposer::shared().reset();
    DeviceInfo::reset();
    SystemSound::recorder().clear();
    AudioPlayer::recorder().clear();
    LocationService::shared().reset();
    PhotoLibrary::shared().reset();
    Camera::shared().reset();
  }

  const std::string& dataDir() const { return dataDir_; }
  // The stream is a temporary and closes at the end of its statement, so the file is complete when
  // the path is returned. The name must be relative: joining an absolute path would drop the data
  // directory.
  std::string write(const std::string& relative, const std::string& contents) const {
    std::filesystem::path p = std::filesystem::path(dataDir_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
    return p.string();
  }

 private:
  std::string dataDir_;
};

}  // namespace device::testing
