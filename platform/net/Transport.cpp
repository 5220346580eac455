// Loads the transport library (see Transport.h): first beside the running program, then where the build put it.
#include "platform/net/Transport.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace net::transport {
namespace {

struct Loaded {
  Transport* transport = nullptr;
  std::string why;
};

Loaded load() {
  namespace fs = std::filesystem;
  std::vector<std::string> candidates;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back((self.parent_path() / fs::path(KOLUMTA_NET_TRANSPORT_PATH).filename()).string());
  candidates.emplace_back(KOLUMTA_NET_TRANSPORT_PATH);
  Loaded loaded;
  for (const std::string& path : candidates) {
    if (!fs::exists(path, ec)) continue;
    // Kept for the whole process: the transport's objects live until the application object goes.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* error = ::dlerror();
      loaded.why = "The network library could not be loaded: " + std::string(error ? error : path);
      return loaded;
    }
    using Entry = Transport* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(library, "kolumta_net_transport"));
    Transport* transport = entry ? entry() : nullptr;
    if (!transport || transport->version() != kVersion) {
      loaded.why = "The network library " + path + " does not belong to this program.";
      return loaded;
    }
    loaded.transport = transport;
    return loaded;
  }
  loaded.why = "The network library " + fs::path(KOLUMTA_NET_TRANSPORT_PATH).filename().string() + " was not found.";
  return loaded;
}

}  // namespace

Transport* get(std::string* why) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.transport && why) *why = loaded.why;
  return loaded.transport;
}

}  // namespace net::transport
