/*
 * Loads a shared library with dlopen from the first of two places where its file exists: the
 * folder of the running program, found through /proc/self/exe, then the path given by the build.
 */
#include "platform/foundation/ProgramLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace foundation {

void* openProgramLibrary(const std::string& builtPath, const std::string& what, std::string* why) {
  namespace fs = std::filesystem;
  std::vector<std::string> candidates;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back((self.parent_path() / fs::path(builtPath).filename()).string());
  candidates.push_back(builtPath);
  for (const std::string& path : candidates) {
    if (!fs::exists(path, ec)) continue;
    // The first existing file settles the result: if it fails to load, the second place is not
    // tried. RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && why) {
      const char* error = ::dlerror();
      *why = "The " + what + " library could not be loaded: " + std::string(error ? error : path);
    }
    return library;
  }
  if (why) *why = "The " + what + " library " + fs::path(builtPath).filename().string() + " was not found.";
  return nullptr;
}

}  // namespace foundation
