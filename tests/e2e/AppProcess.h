#pragma once
// The real `kolumta` executable as a child process, driven through its automation socket the way a person would
// use it: a data directory of its own (kept across restarts of the same AppProcess, removed at the end), its own
// process group, its stderr collected in a file, and a JSON-lines client for requests, answers and events.
//
// Every wait keeps the test's main event loop running (the fixture server lives on it) and has a real-time limit;
// none of them sleeps for a fixed time. Time inside the app moves only by advance() (the app runs with
// --virtual-time).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/foundation/Json.h"

namespace e2e {

using foundation::Json;
using namespace std::chrono_literals;

class AppProcess {
 public:
  struct Options {
    std::string server;          // --server, the API base URL ("http://127.0.0.1:PORT/")
    bool virtualTime = true;     // --virtual-time
    std::optional<std::int64_t> clockStartMs;  // --clock-start: where the virtual clock starts
    std::vector<std::string> extraArgs;
  };

  // Makes the data directory (empty); starts nothing yet.
  AppProcess();
  // Ends the child (its whole process group) and removes the data directory.
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Starts the executable and connects to its automation socket; false (with the reason added as a test failure)
  // when it does not come up within the limit.
  bool start(const Options& options);
  // Ends the running child: SIGTERM to its group, then SIGKILL when it has not gone within the limit.
  void stop();
  bool running();
  // Waits (real time, main loop running) until the child has ended by itself; its exit status, or nothing when it
  // was killed by a signal or still runs at the limit.
  std::optional<int> waitForExit(std::chrono::milliseconds limit = 20s);

  const std::string& dataDir() const { return dataDir_; }
  // The store file of the app's data directory.
  std::string storePath() const;
  // Everything the child wrote to stderr so far (all runs).
  std::string stderrText() const;
  // The running child's process id (-1 when none runs), for what /proc tells of it.
  pid_t pid() const { return pid_; }

  // ---- automation
  // Sends one request (an "id" is added) and waits for its answer; the answer, or {"ok": false, "error":
  // "<harness reason>"} when the child died, the connection closed or the limit passed.
  Json request(Json request, std::chrono::milliseconds limit = 20s);
  // request() that must answer {"ok": true}; a failure is added to the test.
  Json command(Json request);
  // Event lines received so far (in order), e.g. {"event": "exit", "status": 0}.
  const std::vector<Json>& events() const { return events_; }

  // ---- the person's view
  std::vector<std::string> texts();
  bool showsText(const std::string& text, bool exact = true);
  Json tree();
  Json state();
  Json records();
  // Taps the view showing `text`, once it shows (advanceUntilText); false when it never does.
  bool tapText(const std::string& text, bool exact = true);
  void tapAt(double x, double y);
  void type(const std::string& text);
  void pan(const std::vector<std::pair<double, double>>& path, double seconds = 0.3);
  // A mouse wheel over (x, y): the list there moves by dy points at once (positive: toward its end).
  bool wheel(double x, double y, double dy);
  void advance(double seconds);
  Json lifecycle(const std::string& event);
  Json openURL(const std::string& url);
  void setNetwork(bool reachable);

  // Polls `condition` (which usually reads texts(), state() or the server) with the main loop running until it
  // holds or `limit` of real time has passed; returns whether it holds.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s);
  bool waitForText(const std::string& text, bool exact = true, std::chrono::milliseconds limit = 20s);
  // For what follows a server reply through the app's animations: checks `condition`, and while it does not hold
  // moves the app's clock by `step` seconds and checks again, up to `limit` of real time. A step shorter than a
  // toast's life keeps a toast from being skipped.
  bool advanceUntil(const std::function<bool()>& condition, double step = 0.1, std::chrono::milliseconds limit = 20s);
  bool advanceUntilText(const std::string& text, bool exact = true);
  // Moves the app's clock until no request of the app waits for its reply: what the screen shows then follows the
  // last reply, and no reload of a list can come between the two halves of a tap.
  bool advanceUntilNoRequests();
  // Moves the app's clock until no request waits for its reply and no list still moves: a row read from the tree
  // is then where a tap finds it.
  bool advanceUntilSettled();

 private:
  bool connectSocket(std::chrono::milliseconds limit);
  // Reads what the socket has without blocking; false when the connection ended.
  bool pump();
  void closeSocket();

  std::string root_, dataDir_, socketPath_, stderrPath_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  int fd_ = -1;
  std::string inbox_;
  std::vector<Json> answers_;
  std::vector<Json> events_;
  std::int64_t nextId_ = 1;
};

// Starts `args` (the program first) in a process group of its own, with `env` added to its environment and its
// stdout and stderr written to `outputPath` (appended to, or emptied first). The child's pid, or -1 with the
// reason added as a test failure.
pid_t spawnInOwnGroup(std::vector<std::string> args, const std::string& outputPath, bool append,
                      const std::vector<std::pair<std::string, std::string>>& env = {});
// Whether a child started so still runs; once it has ended, `pid` becomes -1 and `exitStatus` takes its status
// when it ended by itself (a child killed by a signal leaves it unset).
bool childRunning(pid_t& pid, std::optional<int>& exitStatus);
// Ends a child started so: SIGTERM to its group, SIGKILL once `running` has not turned false within the limit;
// `pid` is -1 afterwards when it had to be killed (`running` resets it otherwise).
void endProcessGroup(pid_t& pid, const std::function<bool()>& running, std::chrono::milliseconds limit = 10s);

// Runs the test's main loop until `condition` holds or `limit` passes (for conditions on the fixture server).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s);

}  // namespace e2e
