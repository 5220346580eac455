// Loads the transport library (see Transport.h): first beside the running program, then where the build put it.
#include "platform/net/Transport.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/foundation/ProgramLibrary.h"

namespace net::transport {
namespace {

struct Loaded {
  Transport* transport = nullptr;
  std::string why;
};

Loaded load() {
  Loaded loaded;
  void* library = foundation::openProgramLibrary(KOLUMTA_NET_TRANSPORT_PATH, "network", &loaded.why);
  if (!library) return loaded;
  using Entry = Transport* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(library, "kolumta_net_transport"));
  Transport* transport = entry ? entry() : nullptr;
  if (!transport || transport->version() != kVersion) {
    loaded.why = "The network library " + std::string(KOLUMTA_NET_TRANSPORT_PATH) + " does not belong to this program.";
    return loaded;
  }
  // Kept for the whole process: the transport's objects live until the application object goes.
  loaded.transport = transport;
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
