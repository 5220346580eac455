#pragma once
// Device, system and bundle information, and the two system sounds of the app.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Device identifiers, screen size, model and system names, the machine identifier and its readable name.
class VDHardware {
 public:
  static std::optional<std::string> sharedDeviceIdentifier();
  static std::optional<std::string> identifierForVendor();
  // Bounds in points cut toward zero; -1 when below 1.
  static std::int64_t screenWidth();
  static std::int64_t screenHeight();
  static std::optional<std::string> deviceModel();
  static std::optional<std::string> deviceName();
  static std::optional<std::string> systemName();
  static std::optional<std::string> systemVersion();
  // The kernel's machine field.
  static std::optional<std::string> deviceType();
  // The readable name of deviceType() from the table of known phones, tablets and players; none otherwise.
  static std::optional<std::string> humanReadableDeviceType();
  static std::optional<std::string> humanReadableName(const std::string& machine);
  // Runs the block when the main screen's scale is exactly 2 (the screen always offers display links here).
  static void doWhenItsRetina(const std::function<void()>& block);
  // Runs the block when the device reports the phone idiom.
  static void doWhenItsIPhone(const std::function<void()>& block);
};

// Blocks run only on a given major system version (the leading digits of the version text).
class VDSystem {
 public:
  static std::int64_t majorVersion();
  static void doWhenIsIOS6(const std::function<void()>& block);  // 6 <= major < 7
  static void doWhenIsIOS7(const std::function<void()>& block);  // major > 6
  static void doWhenIsIOS6WhenIsIOS7(const std::function<void()>& ios6, const std::function<void()>& ios7);

  // Compares dotted version texts numerically, component by component ("10.3" > "9.1", "1.10" > "1.9"; missing
  // components count as 0, so "7" == "7.0"). A component's value is its leading digits. Answers -1, 0 or 1.
  static int compareVersions(const std::string& a, const std::string& b);
};

// The app's names and versions from its bundle, the new-message sound and the vibration.
class KPSystemOperation {
 public:
  // "CFBundleDisplayName", else "CFBundleName".
  static std::optional<std::string> appName();
  static std::optional<std::string> identifier();     // "CFBundleIdentifier"
  static std::optional<std::string> version();        // "CFBundleShortVersionString"
  static std::optional<std::string> bundleVersion();  // "CFBundleVersion"
  // Compares the app's version texts: digit runs compare by value and other characters one by one ("1.10.0" >
  // "1.9.2", "2.0" > "1.99"). Answers -1, 0 or 1.
  static int compareAppVersions(const std::string& a, const std::string& b);

  static constexpr int kNoticeSound = 1007;
  static constexpr int kVibrate = 4095;
  static void noticeSound();
  static void vibrate();
};
