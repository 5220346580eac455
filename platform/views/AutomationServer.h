#pragma once
// Remote control of a window over a Unix-domain socket, for end-to-end tests and tools (`kolumta --automation
// SOCKET`). Each request is one JSON object on one line, each answer one JSON object on one line:
//   {"cmd": "tree"}                                  → {"ok": true, "tree": {...}}
//   {"cmd": "texts"}                                 → {"ok": true, "texts": [...]}
//   {"cmd": "tap", "text": "发送"} | {"tag": 3} | {"x": 10, "y": 20} [, "exact": false]
//   {"cmd": "longPress", <target as for tap>, "seconds": 0.8}
//   {"cmd": "pan", "path": [[x, y], ...], "seconds": 0.3}
//   {"cmd": "wheel", "x": 187, "y": 300, "dx": 0, "dy": 300}  (a mouse wheel over the point: the content moves by
//                                                      dx, dy at once, without deceleration) → {"ok": true, "handled": bool}
//   {"cmd": "type", "text": "..."}      {"cmd": "key", "key": "return" | "delete" | "left" | "right" | "up" | "down" |
//                                                      "escape" | "tab"}   → {"ok": true, "handled": bool}
//   {"cmd": "compose", "text": "ni"}    {"cmd": "commit"}    {"cmd": "cancelComposition"}  (input-method composition
//                                                      in the first responder) → {"ok": true, "handled": bool}
//   {"cmd": "swipeBack"}                {"cmd": "advance", "seconds": 1}  (virtual clock only; refused otherwise)
//   {"cmd": "screenshot", "path": "/tmp/x.png"}      → {"ok": true, "path": ...}; without a path the PNG comes back
//                                                      base64-encoded in "png"
// Other commands ("lifecycle", "openURL", "push" …) are registered by the app. A request's "id" is echoed. Errors
// answer {"ok": false, "error": "..."}; a line longer than 1 MiB closes the connection.
// Events the app announces (e.g. {"event": "exit", "status": 0} just before the process ends) go to every
// connected client as lines of their own, between answers.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/TestDriver.h"

namespace views {

class AutomationServer {
 public:
  // A handler gets the request and answers the fields to add to {"ok": true}; it throws std::exception to fail.
  using Handler = std::function<foundation::Json(const foundation::Json& request)>;

  explicit AutomationServer(std::shared_ptr<Window> window);
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Starts listening (a stale socket file at the path is replaced). False with a reason on failure.
  bool listen(const std::string& socketPath, std::string* error = nullptr);
  void close();
  bool isListening() const;

  void registerCommand(const std::string& name, Handler handler);
  bool hasCommand(const std::string& name) const { return handlers_.count(name) > 0; }

  // Answers one request (what a connection does for each line).
  foundation::Json handle(const foundation::Json& request);
  std::string handleLine(const std::string& line);

  // Writes the event as one line to every connected client and waits until it was handed to the system, so it
  // arrives even when the process ends right after.
  void announce(const foundation::Json& event);

  TestDriver& driver() { return driver_; }

  struct Impl;

 private:
  void registerBuiltins();
  TestDriver driver_;
  std::map<std::string, Handler> handlers_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace views
