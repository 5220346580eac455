/*
 * Puts together the User-Agent text from device and app facts read again at each call, so the text
 * follows a change of network. The facts pass through replaceSlash before they are joined, as "/"
 * is the separator.
 */
#include "frame/BaseClasses.h"

#include <cstdio>

#include "frame/DeviceInfo.h"
#include "platform/device/DeviceInfo.h"
#include "platform/foundation/Strings.h"

void BaseDataSource::config() {
  std::fprintf(stderr, "[debug] %s config\n", di::detail::typeName(typeid(*this)).c_str());
}

std::string BaseDataSource::replaceSlash(const std::optional<std::string>& text) {
  if (!text || text->empty()) return "";
  return foundation::str::replaceAll(*text, "/", " ");
}

std::string BaseDataSource::networkStateText(std::int64_t type) {
  switch (type) {
    case 0: return "No wifi or cellular";
    case 1: return "2G";
    case 2: return "3G";
    case 3: return "4G";
    case 4: return "LTE";
    case 5: return "Wifi";
    default: return "";
  }
}

std::string BaseDataSource::networkState() { return networkStateText(device::DeviceInfo::dataNetworkType()); }

// The network part skips replaceSlash because none of the texts in networkStateText holds a "/"; a
// new text there must keep to that. An unknown type gives "", so the result then ends in "/".
std::string BaseDataSource::kltUserAgent() {
  return foundation::str::format("%@/%@/%@/%@/%@", {replaceSlash(VDHardware::systemName()),
                                                     replaceSlash(VDHardware::systemVersion()),
                                                     replaceSlash(VDHardware::humanReadableDeviceType()),
                                                     replaceSlash(KPSystemOperation::version()), networkState()});
}
