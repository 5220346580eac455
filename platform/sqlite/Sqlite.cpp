#include "platform/sqlite/Sqlite.h"

#include <dlfcn.h>

#include <mutex>

namespace sqlite {

namespace detail {
// Written once, under the once flag of load(), before any store can call through it.
Functions loaded;
}  // namespace detail

bool load(std::string* why) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    // Kept for the whole process: stores may be open until its end.
    void* handle = ::dlopen(KOLUMTA_SQLITE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = ::dlerror();
      failure = "SQLite could not be loaded: " + std::string(error ? error : KOLUMTA_SQLITE_LIBRARY);
      return;
    }
    Functions f;
    std::string missing;
#define KOLUMTA_SQLITE_BIND(name)                                                          \
  f.name = reinterpret_cast<decltype(f.name)>(::dlsym(handle, "sqlite3_" #name));         \
  if (!f.name && missing.empty()) missing = "sqlite3_" #name;
    KOLUMTA_SQLITE_FUNCTIONS(KOLUMTA_SQLITE_BIND)
#undef KOLUMTA_SQLITE_BIND
    if (!missing.empty()) {
      failure = "The SQLite library " KOLUMTA_SQLITE_LIBRARY " has no " + missing;
      return;
    }
    detail::loaded = f;
  });
  if (!failure.empty() && why) *why = failure;
  return failure.empty();
}

}  // namespace sqlite
