/*
 * Answers questions about the device from two sources: one process-wide settings record guarded by
 * a mutex, and the operating system, asked through uname, gethostname and Qt. The getters for
 * system name, version and machine look for an override first and release the lock before they
 * turn to the system. The two identifiers bypass the settings: they come from files in the
 * preferences directory and are generated when a file is absent or malformed, so reset() leaves
 * them as they are.
 */
#include "platform/device/DeviceInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>
#include <mutex>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"

namespace device {
namespace {

// An empty optional means no override. An override that holds an empty string still counts as one
// and is returned as it is.
struct Settings {
  std::mutex mutex;
  ScreenSize screen;
  double scale = 2;
  Idiom idiom = Idiom::Phone;
  int networkType = kDataNetworkWifi;
  std::optional<std::string> systemName;
  std::optional<std::string> systemVersion;
  std::optional<std::string> machine;
};

// Built on the first call; the language makes that construction thread-safe, so the mutex inside
// is ready before two threads can compete for it.
Settings& settings() {
  static Settings s;
  return s;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" of upper-case hexadecimal digits.
bool isUuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The dashes sit after groups of 8, 4, 4 and 4 digits: at 8, then 8 + 1 + 4 = 13, then 18 and
    // 23. The last 12 digits fill 24 to 35.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// 40 lower-case hexadecimal digits.
bool isSharedIdentifierText(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Reads an identifier from `file` when `valid` accepts it; otherwise stores `fresh()` there and returns it.
// A file that cannot be written still yields an identifier for this call.
template <class Valid, class Make>
std::string persistedIdentifier(const std::string& fileName, Valid valid, Make fresh) {
  // Held across read, check and write, so two threads that both find no file cannot create two
  // different identifiers. As a static of a template it exists once per combination of argument
  // types; the two callers pass different lambdas and so do not wait for each other.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::string path = foundation::Paths::join(foundation::Paths::preferencesDirectory(), fileName);
  std::string text;  // the one value returned, so it is built in place
  bool stored = foundation::file::readAll(path, text);
  if (stored) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // The newline added when writing has to be gone by now, because the validators test the exact
    // length.
    stored = valid(text);
  }
  if (!stored) {
    text = fresh();
    foundation::file::writeAtomically(path, text + "\n");
  }
  return text;
}

enum class UnameField { SysName, Release, Machine };

// An empty result means that uname failed. systemName() replaces it with "Linux", while
// systemVersion() and machine() pass it on.
std::string unameField(UnameField field) {
  utsname u{};
  if (uname(&u) != 0) return {};
  switch (field) {
    case UnameField::SysName: return u.sysname;
    case UnameField::Release: return u.release;
    case UnameField::Machine: return u.machine;
  }
  return {};
}

}  // namespace

std::string DeviceInfo::systemName() {
  {
    std::lock_guard lock(settings().mutex);
    if (settings().systemName) return *settings().systemName;
  }
  std::string name = unameField(UnameField::SysName);
  return name.empty() ? "Linux" : name;
}

std::string DeviceInfo::systemVersion() {
  {
    std::lock_guard lock(settings().mutex);
    if (settings().systemVersion) return *settings().systemVersion;
  }
  // Read from the system's release file once: it does not change while the app runs.
  static const std::string product = QSysInfo::productVersion().toStdString();
  // Qt answers "unknown" when it cannot determine the version; the kernel release then takes its
  // place.
  if (!product.empty() && product != "unknown") return product;
  return unameField(UnameField::Release);
}

std::string DeviceInfo::machine() {
  {
    std::lock_guard lock(settings().mutex);
    if (settings().machine) return *settings().machine;
  }
  return unameField(UnameField::Machine);
}

std::string DeviceInfo::deviceName() {
  char host[256] = {};
  // The array starts zeroed and its last byte is withheld from the call, so the text stays
  // terminated even when a name is cut at 255 characters.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  return host;
}

std::string DeviceInfo::deviceModel() { return "Desktop"; }

std::string DeviceInfo::identifierForVendor() {
  return persistedIdentifier("device.vendor-identifier", isUuidText, [] {
    // QUuid writes lower-case digits, which isUuidText refuses; without toUpper() the stored file
    // would be rejected and replaced on every call.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  });
}

std::string DeviceInfo::sharedDeviceIdentifier() {
  return persistedIdentifier("device.shared-identifier", isSharedIdentifierText, [] {
    static const char digits[] = "0123456789abcdef";
    std::string id;
    // bounded(16) yields 0 to 15, one index per digit.
    for (int i = 0; i < 40; ++i) id.push_back(digits[QRandomGenerator::system()->bounded(16)]);
    return id;
  });
}

ScreenSize DeviceInfo::screenSize() {
  std::lock_guard lock(settings().mutex);
  return settings().screen;
}

double DeviceInfo::screenScale() {
  std::lock_guard lock(settings().mutex);
  return settings().scale;
}

void DeviceInfo::setScreen(ScreenSize size, double scale) {
  std::lock_guard lock(settings().mutex);
  settings().screen = size;
  settings().scale = scale;
}

Idiom DeviceInfo::idiom() {
  std::lock_guard lock(settings().mutex);
  return settings().idiom;
}

void DeviceInfo::setIdiom(Idiom idiom) {
  std::lock_guard lock(settings().mutex);
  settings().idiom = idiom;
}

int DeviceInfo::dataNetworkType() {
  std::lock_guard lock(settings().mutex);
  return settings().networkType;
}

void DeviceInfo::setDataNetworkType(int type) {
  std::lock_guard lock(settings().mutex);
  settings().networkType = type;
}

void DeviceInfo::overrideSystemName(std::optional<std::string> name) {
  std::lock_guard lock(settings().mutex);
  settings().systemName = std::move(name);
}

void DeviceInfo::overrideSystemVersion(std::optional<std::string> version) {
  std::lock_guard lock(settings().mutex);
  settings().systemVersion = std::move(version);
}

void DeviceInfo::overrideMachine(std::optional<std::string> machine) {
  std::lock_guard lock(settings().mutex);
  settings().machine = std::move(machine);
}

// Repeats the defaults of Settings field by field, since its mutex makes the struct unassignable.
// A new field needs its own line here.
void DeviceInfo::reset() {
  std::lock_guard lock(settings().mutex);
  settings().screen = ScreenSize{};
  settings().scale = 2;
  settings().idiom = Idiom::Phone;
  settings().networkType = kDataNetworkWifi;
  settings().systemName.reset();
  settings().systemVersion.reset();
  settings().machine.reset();
}

}  // namespace device
