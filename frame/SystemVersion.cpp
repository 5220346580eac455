/*
 * Compares the device's version with a required one, taking an unknown version as empty text.
 */
#include "frame/SystemVersion.h"

#include "frame/DeviceInfo.h"

bool systemVersionAtLeast(const std::string& version) {
  return VDSystem::compareVersions(VDHardware::systemVersion().value_or(""), version) >= 0;
}
