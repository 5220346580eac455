// Device, system and bundle information and the app's system sounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame/DeviceInfo.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/SystemSound.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

namespace deviceinfotest {

// The overrides made through device::DeviceInfo (machine, screen, idiom, system version) are
// process-wide and outlive a test. The reset after each test, which also runs when an expectation
// failed, keeps them from reaching the next one.
class DeviceInfoTest : public testing::Test {
 protected:
  void TearDown() override { device::DeviceInfo::reset(); }
};

TEST_F(DeviceInfoTest, ReadableNamesComeFromTheTableOnly) {
  EXPECT_EQ(VDHardware::humanReadableName("iPhone7,1"), "iPhone6 Plus");
  EXPECT_EQ(VDHardware::humanReadableName("iPad3,3"), "iPad3(3rd gen, Wi-Fi+LTE AT&T)");
  EXPECT_EQ(VDHardware::humanReadableName("iPod7,1"), "iPod touch6");
  EXPECT_FALSE(VDHardware::humanReadableName("iPhone9,1"));  // a newer device
  EXPECT_FALSE(VDHardware::humanReadableName("x86_64"));     // a simulator or a PC
  // One override feeds both answers: deviceType gives the raw machine string,
  // humanReadableDeviceType looks the same string up in the table. Passing nullopt below takes the
  // override away again.
  device::DeviceInfo::overrideMachine("iPhone8,2");
  EXPECT_EQ(VDHardware::deviceType(), "iPhone8,2");
  EXPECT_EQ(VDHardware::humanReadableDeviceType(), "iPhone6S Plus");
  device::DeviceInfo::overrideMachine(std::nullopt);
  EXPECT_FALSE(VDHardware::humanReadableDeviceType());  // the real machine of a PC has no readable name
  EXPECT_TRUE(VDHardware::systemName() && !VDHardware::systemName()->empty());
}

TEST_F(DeviceInfoTest, ScreenSizeAndScaleRules) {
  // The two sizes show both rules: 667.9 is cut to 667, not rounded to 668, and a width of 0.5,
  // which would be cut to 0, is reported as -1.
  device::DeviceInfo::setScreen({0.5, 667.9}, 3);
  EXPECT_EQ(VDHardware::screenWidth(), -1);
  EXPECT_EQ(VDHardware::screenHeight(), 667);
  int runs = 0;
  VDHardware::doWhenItsRetina([&] { ++runs; });  // scale 3 does not run it
  device::DeviceInfo::setScreen({375, 667}, 2);
  VDHardware::doWhenItsRetina([&] { ++runs; });
  VDHardware::doWhenItsIPhone([&] { ++runs; });
  // Of the five blocks handed over so far and below, scale 2 and the idiom before this change run
  // theirs; scale 3 and the Pad idiom do not, hence 2 runs.
  device::DeviceInfo::setIdiom(device::Idiom::Pad);
  VDHardware::doWhenItsIPhone([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

TEST_F(DeviceInfoTest, MajorVersionBlocksAndNumericVersionComparison) {
  struct Case {
    const char* version;
    bool ios6, ios7;
  };
  // The major number is compared as a number, so "10.3" takes the second block although its text
  // sorts before "7". "5.1" takes neither, and whatever follows the major number, as in
  // "6.1.0-18-amd64", does not matter.
  for (const Case& c : {Case{"10.3", false, true}, Case{"6.1.3", true, false}, Case{"7.0", false, true},
                        Case{"5.1", false, false}, Case{"6.1.0-18-amd64", true, false}}) {
    device::DeviceInfo::overrideSystemVersion(std::string(c.version));
    bool six = false, seven = false;
    VDSystem::doWhenIsIOS6WhenIsIOS7([&] { six = true; }, [&] { seven = true; });
    EXPECT_EQ(six, c.ios6) << c.version;
    EXPECT_EQ(seven, c.ios7) << c.version;
  }
  struct Cmp {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts are compared as numbers (10 is above 9 in "1.10"), missing parts count as 0, and so does
  // an empty version. The letter in "1.2b" is ignored.
  for (const Cmp& c : {Cmp{"10.3", "7.0", 1}, Cmp{"1.10", "1.9", 1}, Cmp{"7", "7.0.0", 0}, Cmp{"2.0.1", "2.0.10", -1},
                       Cmp{"", "0", 0}, Cmp{"1.2b", "1.2", 0}}) {
    EXPECT_EQ(VDSystem::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; equal versions stay 0 both ways.
    EXPECT_EQ(VDSystem::compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST_F(DeviceInfoTest, BundleNamesAndVersionsWithTheNameFallback) {
  EXPECT_EQ(KPSystemOperation::appName(), "Kolumta");
  EXPECT_EQ(KPSystemOperation::identifier(), "com.tesmar.kolumta");
  EXPECT_EQ(KPSystemOperation::version(), "1.0.0");
  EXPECT_EQ(KPSystemOperation::bundleVersion(), "100");

  const auto dir = foundation::Paths::join(foundation::Paths::temporaryDirectory(), "bundle-without-display-name");
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the bundle is pointed at it. It has only CFBundleName: the name falls back to that, and
  // the version has no value.
  std::ofstream(dir + "/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleName</key><string>Plain</string></dict></plist>)";
  // The main bundle path is shared by the whole process, so it is kept here and put back at the
  // end.
  const auto previous = foundation::Bundle::main().resourcePath();
  foundation::Bundle::setMainResourcePath(dir);
  EXPECT_EQ(KPSystemOperation::appName(), "Plain");
  EXPECT_FALSE(KPSystemOperation::version());
  foundation::Bundle::setMainResourcePath(previous);
}

TEST_F(DeviceInfoTest, SoundsAreThoseOfTheNewMessageAndTheVibration) {
  // The recorder is shared too; clearing it makes the count of 2 below depend on this test alone.
  device::SystemSound::recorder().clear();
  KPSystemOperation::noticeSound();
  KPSystemOperation::vibrate();
  const auto calls = device::SystemSound::recorder().calls("play");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args["soundId"], 1007);
  EXPECT_EQ(calls[1].args["soundId"], 4095);
}

}  // namespace deviceinfotest
