/*
 * Compares the device's system version with a required minimum, equality included.
 */
#include "ui/SystemVersion.h"

#include "app/DeviceInfo.h"

bool systemVersionAtLeast(const std::string& version) {
  return VDSystem::compareVersions(VDHardware::systemVersion().value_or(""), version) >= 0;
}
