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
// the old or the new contents, never a mix. The file is the user's alone (0600); missing parent directories are
// created (0700). On failure `reason` (when given) says why and `path` is untouched.
bool writeAtomically(const std::string& path, std::string_view data, std::string* reason = nullptr);
// Makes the file at `path` readable and writable by its owner only (0600), creating it empty when it is missing:
// for files that a library creates with its own modes (a database file, whose journals take the file's mode).
// False when it can be neither made nor changed, or is not a regular file.
bool keepPrivate(const std::string& path);

}  // namespace foundation::file
