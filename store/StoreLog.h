#pragma once
// The store's log lines. They go to stderr; tests put their own sink in place to read them.
#include <functional>
#include <string>

namespace storelog {

void write(const std::string& line);
// Replaces where the lines go; an empty function restores stderr.
void setSink(std::function<void(const std::string&)> sink);

}  // namespace storelog
