/*
 * Answers questions about the device, the system and the app's bundle by asking the platform layer
 * and shaping its replies. Screen sizes become integers, the machine identifier is translated
 * through a fixed table, and the system version is reduced to its leading number, which decides
 * whether a caller's block runs. Blocks run synchronously, inside the call that received them. Two
 * version comparisons work differently: one pads missing components with zeros, the other walks
 * both texts and ranks a leftover tail higher. The name table is the only state kept between
 * calls.
 */
#include "frame/DeviceInfo.h"

#include <cctype>
#include <map>

#include "platform/device/DeviceInfo.h"
#include "platform/device/SystemSound.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"

namespace {

// The table is built on the first call and then shared. Returning a reference to that one map
// matters: humanReadableName compares an iterator from one call with end() from another, which is
// valid only within the same map.
const std::map<std::string, std::string>& readableNames() {
  static const std::map<std::string, std::string> names = {
      {"iPhone1,1", "iPhone"},
      {"iPhone1,2", "iPhone3G"},
      {"iPhone2,1", "iPhone3GS"},
      {"iPhone3,1", "iPhone4"},
      {"iPhone3,2", "iPhone4(GSM)"},
      {"iPhone3,3", "iPhone4(CDMA)"},
      {"iPhone4,1", "iPhone4S"},
      {"iPhone5,1", "iPhone5(A1428)"},
      {"iPhone5,2", "iPhone5(A1429)"},
      {"iPhone5,3", "iPhone5C(A1456/A1532)"},
      {"iPhone5,4", "iPhone5C(A1507/A1516/A1529)"},
      {"iPhone6,1", "iPhone5S(A1433/A1453)"},
      {"iPhone6,2", "iPhone5S(A1457/A1518/A1530)"},
      {"iPhone7,1", "iPhone6 Plus"},
      {"iPhone7,2", "iPhone6"},
      {"iPhone8,1", "iPhone6S"},
      {"iPhone8,2", "iPhone6S Plus"},
      {"iPad1,1", "iPad1"},
      {"iPad2,1", "iPad2(Wi-Fi)"},
      {"iPad2,2", "iPad2(GSM)"},
      {"iPad2,3", "iPad2(CDMA)"},
      {"iPad2,4", "iPad2(Wi-Fi,revised)"},
      {"iPad2,5", "iPad mini(Wi-Fi)"},
      {"iPad2,6", "iPad mini(A1454)"},
      {"iPad2,7", "iPad mini(A1455)"},
      {"iPad3,1", "iPad3(3rd gen, Wi-Fi)"},
      {"iPad3,2", "iPad3(3rd gen, Wi-Fi+LTE Verizon)"},
      {"iPad3,3", "iPad3(3rd gen, Wi-Fi+LTE AT&T)"},
      {"iPad3,4", "iPad4(4th gen, Wi-Fi)"},
      {"iPad3,5", "iPad4(4th gen, A1459)"},
      {"iPad3,6", "iPad4(4th gen, A1460)"},
      {"iPad4,1", "iPad Air(Wi-Fi)"},
      {"iPad4,2", "iPad Air(Wi-Fi+LTE)"},
      {"iPad4,3", "iPad Air(Rev)"},
      {"iPad4,4", "iPad mini2(Wi-Fi)"},
      {"iPad4,5", "iPad mini2(Wi-Fi+LTE)"},
      {"iPad4,6", "iPad mini2(Rev)"},
      {"iPad4,7", "iPad mini3(Wi-Fi)"},
      {"iPad4,8", "iPad mini3(A1600)"},
      {"iPad4,9", "iPad mini3(A1601)"},
      {"iPad5,1", "iPad mini4(Wi-Fi)"},
      {"iPad5,2", "iPad mini4(Wi-Fi+LTE)"},
      {"iPad5,3", "iPad Air2(Wi-Fi)"},
      {"iPad5,4", "iPad Air2(Wi-Fi+LTE)"},
      {"iPod1,1", "iPod touch"},
      {"iPod2,1", "iPod touch2"},
      {"iPod3,1", "iPod touch3"},
      {"iPod4,1", "iPod touch4"},
      {"iPod5,1", "iPod touch5"},
      {"iPod7,1", "iPod touch6"},
  };
  return names;
}

// The test comes before the cast, so 0 is never an answer: 0.5 gives -1, while 667.9 gives 667.
std::int64_t screenPoints(double v) {
  return v < 1 ? -1 : static_cast<std::int64_t>(v);
}

// The result stays optional, which is what lets appName() tell a missing entry from a present one
// and try its second key.
std::optional<std::string> infoText(const char* key) {
  return foundation::json::textValue(foundation::Bundle::main().objectForInfoDictionaryKey(key));
}

// The leading digits of a text as a number (0 when there are none).
std::int64_t leadingNumber(const std::string& text) {
  std::int64_t n = 0;
  for (char c : text) {
    // Stops at the first character that is not a digit, a sign or space included: "9.3.5" gives 9,
    // "-1" gives 0.
    if (c < '0' || c > '9') break;
    // Keeps the sum from overflowing. A digit is added only while n is below 10^11, so n stays
    // below 10^12; later digits are read but dropped. Numbers that agree in their first twelve
    // significant digits therefore count as equal if both have at least that many.
    if (n < 100'000'000'000LL) n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<std::string> VDHardware::sharedDeviceIdentifier() { return device::DeviceInfo::sharedDeviceIdentifier(); }
std::optional<std::string> VDHardware::identifierForVendor() { return device::DeviceInfo::identifierForVendor(); }
std::int64_t VDHardware::screenWidth() { return screenPoints(device::DeviceInfo::screenSize().width); }
std::int64_t VDHardware::screenHeight() { return screenPoints(device::DeviceInfo::screenSize().height); }
std::optional<std::string> VDHardware::deviceModel() { return device::DeviceInfo::deviceModel(); }
std::optional<std::string> VDHardware::deviceName() { return device::DeviceInfo::deviceName(); }
std::optional<std::string> VDHardware::systemName() { return device::DeviceInfo::systemName(); }
std::optional<std::string> VDHardware::systemVersion() { return device::DeviceInfo::systemVersion(); }
std::optional<std::string> VDHardware::deviceType() { return device::DeviceInfo::machine(); }

// Looks for an exact match: "iPhone8,1" gives "iPhone6S", while an identifier outside the table,
// such as "iPhone9,1", gives none. A new model needs its own row above.
std::optional<std::string> VDHardware::humanReadableName(const std::string& machine) {
  auto it = readableNames().find(machine);
  if (it == readableNames().end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> VDHardware::humanReadableDeviceType() {
  auto machine = deviceType();
  // None can mean either that the machine identifier is missing or that the table does not list
  // it; callers needing to tell these apart must ask deviceType().
  return machine ? humanReadableName(*machine) : std::nullopt;
}

void VDHardware::doWhenItsRetina(const std::function<void()>& block) {
  // The block is tested first because calling an empty std::function throws; the other conditional
  // runners here do the same. A scale of 3 does not run the block.
  if (block && device::DeviceInfo::screenScale() == 2.0) block();
}

void VDHardware::doWhenItsIPhone(const std::function<void()>& block) {
  if (block && device::DeviceInfo::idiom() == device::Idiom::Phone) block();
}

// "10.3.1" gives 10. A text without leading digits gives 0, for which neither version-gated runner
// below calls its block.
std::int64_t VDSystem::majorVersion() { return leadingNumber(VDHardware::systemVersion().value_or("")); }

void VDSystem::doWhenIsIOS6(const std::function<void()>& block) {
  const auto major = majorVersion();
  if (block && major >= 6 && major < 7) block();
}

void VDSystem::doWhenIsIOS7(const std::function<void()>& block) {
  // Has no upper bound: 7 runs the block, and so do 8 and 10.
  if (block && majorVersion() > 6) block();
}

void VDSystem::doWhenIsIOS6WhenIsIOS7(const std::function<void()>& ios6, const std::function<void()>& ios7) {
  // The two ranges do not overlap, so at most one block runs: 6 takes the first, 9 the second, and
  // 5 neither. Either block may be empty.
  doWhenIsIOS6(ios6);
  doWhenIsIOS7(ios7);
}

int VDSystem::compareVersions(const std::string& a, const std::string& b) {
  auto components = [](const std::string& text) {
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    // The last component is pushed before the loop ends, so the list holds at least one entry.
    // "10.3" gives {10, 3}, and "7." gives {7, 0}, since the text after the final dot is empty and
    // substr accepts a start equal to the length.
    while (true) {
      const auto dot = text.find('.', start);
      parts.push_back(leadingNumber(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return parts;
  };
  const auto x = components(a), y = components(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    // Pads the shorter list with zeros. For "1.10" against "1.9" the first pair is equal and the
    // second, 10 against 9, answers 1.
    const std::int64_t l = i < x.size() ? x[i] : 0, r = i < y.size() ? y[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

std::optional<std::string> KPSystemOperation::appName() {
  if (auto name = infoText("CFBundleDisplayName")) return name;
  return infoText("CFBundleName");
}
std::optional<std::string> KPSystemOperation::identifier() { return infoText("CFBundleIdentifier"); }
std::optional<std::string> KPSystemOperation::version() { return infoText("CFBundleShortVersionString"); }
std::optional<std::string> KPSystemOperation::bundleVersion() { return infoText("CFBundleVersion"); }

// Each text has its own index because equal numbers may differ in length, as in "1.09" and "1.9".
// Unlike compareVersions, nothing is padded: "2.0" ranks above "2" here, whereas there they are
// equal.
int KPSystemOperation::compareAppVersions(const std::string& a, const std::string& b) {
  // The cast is needed because std::isdigit is undefined for negative values, which a plain char
  // can hold for bytes outside ASCII.
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Digit runs compare by value: without leading zeros, the longer run is the larger number.
      std::size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Skips leading zeros but keeps the last digit, so "007" becomes "7" and "00" becomes "0"
      // instead of an empty run.
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const std::string x = a.substr(si, ei - si), y = b.substr(sj, ej - sj);
      // The runs are never converted to integers, so their length cannot cause an overflow. "10"
      // beats "9" by size; only runs of the same size reach the text comparison below, where
      // character order equals numeric order.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
      // Continues after the full runs, skipped zeros included, as both had the same value.
      i = ei;
      j = ej;
      continue;
    }
    // Reached when at least one side is not a digit; the characters' codes decide, so "1.a" ranks
    // above "1.5".
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  // At least one text is used up by now. A remainder makes its text the larger: "2.0.1" against
  // "2.0" gives 1.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

void KPSystemOperation::noticeSound() { device::SystemSound::play(kNoticeSound); }
void KPSystemOperation::vibrate() { device::SystemSound::play(kVibrate); }
