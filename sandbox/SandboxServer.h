#pragma once
// The sandbox school service as one local server: HTTP/1.1 and WebSocket on one port of 127.0.0.1.
//   /api/<key>           the school service's operations (SchoolService)
//   /app/<session>       the message service (WebSocket; packages as MessageHub serves them)
//   /upload, /files/...  the cloud store: uploads kept under the data directory and served back
//   /web/...             small web pages (help, report, topic)
//   /control/...         demo and test control, answered only to 127.0.0.1 on the sandbox's own address (its Host,
//                        and no Origin of another): post, revoke-session, fault …
// State lives in <data-dir>/sandbox.sqlite; the first start seeds it. One event loop runs everything (run(), on
// the thread that calls it; the connections are Front's); one log line per request goes to `log`, on that thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
  // On the school's clock: a request whose head or body stops coming this long is answered 408 and its connection
  // closed, and so is an answer or a WebSocket message that stops going or coming; a connection with no request
  // this long is closed.
  std::int64_t requestTimeoutMs = 30'000;
  std::int64_t idleTimeoutMs = 120'000;
  // Open connections of one client address, of every kind; past it the longest-idle one makes way.
  std::size_t maxConnectionsPerClient = 256;
  // What half-read bodies and message-service messages may hold, all connections together.
  std::size_t maxHeldBytes = 64u << 20;
  std::function<void(const std::string& line)> log;
};

// Fault modes of a path, as the control path and the command line name them.
enum class FaultMode { Off, NonJson, Null, WrongTypes, ServerError, Hang, Reset };
// Nothing for an unknown name; names: "non-JSON", "null", "wrong-types" (or "wrong types"), "500", "hang",
// "reset", "off".
bool parseFaultMode(const std::string& name, FaultMode* mode);

// POSTs a form (already encoded) to the control path /control/<action> of the sandbox listening on 127.0.0.1:port,
// as the command line's commands do: the answer's status and body, nothing when no sandbox answers.
std::optional<std::pair<int, std::string>> postControl(std::uint16_t port, const std::string& action,
                                                       const std::string& form);

class SandboxServer {
 public:
  explicit SandboxServer(ServerOptions options);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Opens the store (seeding a fresh one), listens and writes <data-dir>/sandbox.port. False with a text. Nothing
  // is answered until run().
  bool start(std::string* error);
  // Runs the event loop on the calling thread until stop().
  void run();
  // Ends run(); from any thread.
  void stop();
  // Ends run() on SIGINT or SIGTERM.
  void stopOnSignals();
  // Runs `work` on the loop's thread and returns once it ran (at once when called there, or while no loop runs).
  // Everything below but port() and baseUrl() belongs to the loop's thread.
  void call(const std::function<void()>& work) const;
  std::uint16_t port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:PORT/"

  SchoolService& service();
  SandboxStore& store();

  // The next requests to `path` (exact, without query) fail in that way until the mode is Off.
  void setFault(const std::string& path, FaultMode mode);
  // Open message-service connections; any thread.
  std::size_t connectionCount() const;
  // Open connections, WebSocket ones among them; any thread.
  std::size_t httpConnectionCount() const;
  // Departures from the server contract in what the sandbox answered, pushed or accepted, in order.
  std::vector<std::string> contractDepartures() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
