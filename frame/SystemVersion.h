#pragma once
// Whether the device's system version is at least `version`, compared numerically component by component, so
// "10.3" counts as newer than "7.0".
#include <string>

bool systemVersionAtLeast(const std::string& version);
