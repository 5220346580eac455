#pragma once
// The sandbox school service as one local server: HTTP/1.1 and WebSocket on one port of 127.0.0.1.
//   /api/<key>           the school service's operations (SchoolService)
//   /app/<session>       the message service (WebSocket; packages as MessageHub serves them)
//   /upload, /files/...  the cloud store: uploads kept under the data directory and served back
//   /web/...             small web pages (help, report, topic)
//   /control/...         demo and test control, answered only to 127.0.0.1: post, revoke-session, fault
// State lives in <data-dir>/sandbox.sqlite; the first start seeds it. Runs on the thread's Qt event loop; one
// log line per request goes to `log`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

class SchoolService;
class SandboxStore;

struct ServerOptions {
  std::string dataDir;
  std::string seedDir;
  std::uint16_t port = 0;  // 0 = a free port
  int dailyCodeLimit = 5;
  // Where the school's clock starts (milliseconds since 1970); it runs on in real time from there. Unset: the real
  // time. The first start seeds its messages back from it.
  std::optional<std::int64_t> clockStartMs;
  // What one request may hold: its body (413 past it) and its head (431 past it).
  std::size_t maxBodyBytes = 8u << 20;
  std::size_t maxHeadBytes = 64u << 10;
  // A request whose head or body stops coming this long on the school's clock is answered 408 and its connection
  // closed; a connection with no request this long in real time is closed.
  std::int64_t requestTimeoutMs = 30'000;
  std::int64_t idleTimeoutMs = 120'000;
  // Open connections of one client address; past it the one that has waited longest makes way.
  std::size_t maxConnectionsPerClient = 256;
  std::function<void(const std::string& line)> log;
};

// Fault modes of a path, as the control path and the command line name them.
enum class FaultMode { Off, NonJson, Null, WrongTypes, ServerError, Hang, Reset };
// Nothing for an unknown name; names: "non-JSON", "null", "wrong-types" (or "wrong types"), "500", "hang",
// "reset", "off".
bool parseFaultMode(const std::string& name, FaultMode* mode);

class SandboxServer {
 public:
  explicit SandboxServer(ServerOptions options);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Opens the store (seeding a fresh one), listens and writes <data-dir>/sandbox.port. False with a text.
  bool start(std::string* error);
  std::uint16_t port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:PORT/"

  SchoolService& service();
  SandboxStore& store();

  // The next requests to `path` (exact, without query) fail in that way until the mode is Off.
  void setFault(const std::string& path, FaultMode mode);
  // Open message-service connections.
  std::size_t connectionCount() const;
  // Open HTTP connections, WebSocket ones among them.
  std::size_t httpConnectionCount() const;
  // Departures from the server contract in what the sandbox answered, pushed or accepted, in order.
  const std::vector<std::string>& contractDepartures() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
