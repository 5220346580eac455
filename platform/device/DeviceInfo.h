#pragma once
// Device and system information for the desktop stand-in of the phone: system name and version from the OS,
// the machine identifier from the kernel, identifiers kept in the data directory, and the screen and status-bar
// values that a phone would report. Screen and network values are plain settings (tests and the views layer
// set them); everything else is read from the OS unless a test overrides it. Safe from any thread.
#include <optional>
#include <string>

namespace device {

enum class Idiom { Phone = 0, Pad = 1 };

// The data-network type of the status bar, as numbers the app turns into texts.
enum DataNetworkType : int {
  kDataNetworkNone = 0,
  kDataNetwork2G = 1,
  kDataNetwork3G = 2,
  kDataNetwork4G = 3,
  kDataNetworkLTE = 4,
  kDataNetworkWifi = 5,
};

struct ScreenSize {
  double width = 375;
  double height = 667;
};

class DeviceInfo {
 public:
  // "Linux" (the kernel's system name) unless overridden.
  static std::string systemName();
  // The distribution's version ("12") when the OS reports one, else the kernel release ("6.1.0-18-amd64").
  static std::string systemVersion();
  // The kernel's machine field ("x86_64").
  static std::string machine();
  // The host name: the name the user gave this computer.
  static std::string deviceName();
  // A model text like a phone's ("Desktop").
  static std::string deviceModel();

  // A random UUID text (upper case, 8-4-4-4-12), created once and kept in <data>/Library/Preferences; a
  // missing or damaged file is replaced by a new identifier.
  static std::string identifierForVendor();
  // A second identifier of 40 lower-case hexadecimal digits, shared by apps of the device; kept beside the first.
  static std::string sharedDeviceIdentifier();

  // The main screen in points and its scale (default 375 × 667 at 2).
  static ScreenSize screenSize();
  static double screenScale();
  static void setScreen(ScreenSize size, double scale);

  static Idiom idiom();
  static void setIdiom(Idiom idiom);

  // The status bar's data-network type; Wi-Fi unless set. Any number is kept as given.
  static int dataNetworkType();
  static void setDataNetworkType(int type);

  // Overrides of what the OS reports (tests); std::nullopt goes back to the OS value.
  static void overrideSystemName(std::optional<std::string> name);
  static void overrideSystemVersion(std::optional<std::string> version);
  static void overrideMachine(std::optional<std::string> machine);

  // Drops every setting and override (tests).
  static void reset();
};

}  // namespace device
