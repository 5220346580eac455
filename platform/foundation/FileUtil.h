#pragma once
// Small file helpers: whole-file reads and atomic whole-file writes.
#include <string>
#include <string_view>

#include "platform/foundation/JsonFwd.h"

namespace foundation::file {

// Reads the whole file; false when it cannot be opened or read (also for a directory).
bool readAll(const std::string& path, std::string& out);
bool readAll(const std::string& path, Bytes& out);
// Writes `data` to a temporary file beside `path`, flushes it to disk and renames it over `path`, so readers see
// the old or the new contents, never a mix. Missing parent directories are created. On failure `reason` (when
// given) says why and `path` is untouched.
bool writeAtomically(const std::string& path, std::string_view data, std::string* reason = nullptr);

}  // namespace foundation::file
