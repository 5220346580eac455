#include "platform/device/DeviceInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>
#include <mutex>
#include <regex>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"

namespace device {
namespace {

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

Settings& settings() {
  static Settings s;
  return s;
}

// Reads an identifier from `file` when it matches `pattern`; otherwise stores `fresh()` there and returns it.
// A file that cannot be written still yields an identifier for this call.
template <class Make>
std::string persistedIdentifier(const std::string& fileName, const std::regex& pattern, Make fresh) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::string path = foundation::Paths::join(foundation::Paths::preferencesDirectory(), fileName);
  std::string text;
  if (foundation::file::readAll(path, text)) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (std::regex_match(text, pattern)) return text;
  }
  std::string id = fresh();
  foundation::file::writeAtomically(path, id + "\n");
  return id;
}

enum class UnameField { SysName, Release, Machine };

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
  const std::string product = QSysInfo::productVersion().toStdString();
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
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  return host;
}

std::string DeviceInfo::deviceModel() { return "Desktop"; }

std::string DeviceInfo::identifierForVendor() {
  static const std::regex pattern("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  return persistedIdentifier("device.vendor-identifier", pattern, [] {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  });
}

std::string DeviceInfo::sharedDeviceIdentifier() {
  static const std::regex pattern("[0-9a-f]{40}");
  return persistedIdentifier("device.shared-identifier", pattern, [] {
    static const char digits[] = "0123456789abcdef";
    std::string id;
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
