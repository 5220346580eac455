/*
 * Runs an app executable as a child process and drives it over a Unix socket with one JSON message
 * per line. start() spawns the child in its own process group and retries the connection until it
 * succeeds. From then on request() writes a line, and pump() sorts what comes back into answers
 * and events. Commands and polling helpers are built on request(), and waits turn the test's main
 * loop so that a server living on it can reply. running() reaps the child and clears the pid that
 * stop() relies on, so the pid is valid only while the child has not been reaped.
 */
#include "tests/e2e/AppProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dispatch/Dispatch.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace fs = std::filesystem;

namespace {

// Together with the process id this keeps directories apart: two instances in test process 4711
// end in "4711-0" and "4711-1".
std::atomic<int> processCount{0};

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return dispatch::runMainUntil(condition, limit);
}

AppProcess::AppProcess() {
  root_ = (fs::temp_directory_path() /
           ("kolumta-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(processCount++)))
              .string();
  // A process id can be reused, so a directory left by an earlier run under the same name is
  // emptied first.
  fs::remove_all(root_);
  dataDir_ = root_ + "/data";
  fs::create_directories(dataDir_);
  socketPath_ = root_ + "/automation.sock";
  stderrPath_ = root_ + "/stderr.log";
}

AppProcess::~AppProcess() {
  stop();
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string AppProcess::storePath() const { return dataDir_ + "/Library/Caches/KLTDataBase.sqlite"; }

// Before the first start() there is no file, and the result is an empty string.
std::string AppProcess::stderrText() const {
  std::ifstream in(stderrPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool AppProcess::start(const Options& options) {
  stop();
  // Results of the previous run are dropped here, while the data directory stays, so a restart
  // finds its stored data. nextId_ also keeps counting, so ids never repeat across runs.
  exitStatus_.reset();
  inbox_.clear();
  answers_.clear();
  events_.clear();
  std::error_code ec;
  // A socket file left by the previous child would make a new bind to the same path fail.
  fs::remove(socketPath_, ec);

  std::vector<std::string> args = {KOLUMTA_EXECUTABLE, "--data-dir", dataDir_, "--bundle", KOLUMTA_BUNDLE,
                                   "--automation", socketPath_};
  if (!options.server.empty()) {
    args.push_back("--server");
    args.push_back(options.server);
  }
  if (options.virtualTime) args.push_back("--virtual-time");
  if (options.clockStartMs) {
    args.push_back("--clock-start");
    args.push_back(std::to_string(*options.clockStartMs));
  }
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  // Appending keeps the output of earlier runs in the file, so stderrText() covers every start.
  const pid_t pid = spawnInOwnGroup(std::move(args), stderrPath_, /*append=*/true, {{"QT_QPA_PLATFORM", "offscreen"}});
  if (pid < 0) return false;
  pid_ = pid;
  if (!connectSocket(20s)) {
    ADD_FAILURE() << "the app did not open its automation socket; stderr:\n" << stderrText();
    stop();
    return false;
  }
  return true;
}

bool AppProcess::running() { return childRunning(pid_, exitStatus_); }

// Polls without blocking. The waitpid call that reports the end also reaps the child, so its
// status can be read only once; it is stored and pid becomes -1 at that moment, and later calls
// return at the first check.
bool childRunning(pid_t& pid, std::optional<int>& exitStatus) {
  if (pid <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid) {
    if (WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
    pid = -1;
  }
  return false;
}

std::optional<int> AppProcess::waitForExit(std::chrono::milliseconds limit) {
  waitUntil(
      [&] {
        // Reading on each turn collects events the app sends on its way out.
        if (fd_ >= 0) pump();
        return !running();
      },
      limit);
  if (running()) return std::nullopt;
  return exitStatus_;
}

// May be called when nothing runs: start() and the destructor both do so. The early return also
// protects endProcessGroup(), which needs a live pid.
void AppProcess::stop() {
  closeSocket();
  if (!running()) return;
  endProcessGroup(pid_, [this] { return running(); });
}

pid_t spawnInOwnGroup(std::vector<std::string> args, const std::string& outputPath, bool append,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  // The pointers lead into the strings of args, so args must not change between here and execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // O_CLOEXEC closes this descriptor at exec; the copies dup2 makes on stdout and stderr do not
  // inherit the flag and stay open.
  const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (out < 0) {
    ADD_FAILURE() << "cannot open " << outputPath << ": " << std::strerror(errno);
    return -1;
  }
  // Parent and child both call setpgid, so the group exists before either goes on, whichever is
  // scheduled first.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: a process group of its own, so that ending it ends whatever it starts too.
    ::setpgid(0, 0);
    ::dup2(out, STDERR_FILENO);
    ::dup2(out, STDOUT_FILENO);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    // Reached only if execv failed. stderr is already the output file, so the reason lands there,
    // and _exit skips the exit handlers copied from the test process.
    std::fprintf(stderr, "exec %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  ::close(out);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return -1;
  }
  ::setpgid(pid, pid);
  return pid;
}

// A negative pid addresses the whole group, so pid must be positive on entry: with -1 the signal
// would go to process 1. `running` is expected to reset the same pid variable when it reaps the
// child; only the SIGKILL path reaps and resets here.
void endProcessGroup(pid_t& pid, const std::function<bool()>& running, std::chrono::milliseconds limit) {
  ::kill(-pid, SIGTERM);
  if (!waitUntil([&] { return !running(); }, limit)) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
}

// The wait ends either on a connection or on the child's death, so fd_ decides which it was. fd_
// must be -1 on entry, which stop() ensures. Each attempt uses a fresh socket, since connecting
// fails until the app listens.
bool AppProcess::connectSocket(std::chrono::milliseconds limit) {
  return waitUntil(
      [&] {
        if (!running()) return true;  // gave up: the child ended
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
          ::close(fd);
          return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        fd_ = fd;
        return true;
      },
             limit) &&
         fd_ >= 0;
}

void AppProcess::closeSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Drains the socket, then cuts inbox_ at newlines. An unfinished line stays for the next call:
// after `{"id":1}\n{"id"` one message is stored and `{"id"` waits. Lines received just before the
// connection closed are still parsed, although the result is then false.
bool AppProcess::pump() {
  if (fd_ < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
      inbox_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    closeSocket();  // closed by the app, or broken
    break;
  }
  for (auto end = inbox_.find('\n'); end != std::string::npos; end = inbox_.find('\n')) {
    const std::string line = inbox_.substr(0, end);
    inbox_.erase(0, end + 1);
    // With exceptions turned off, bad input gives a discarded value, so one broken line is
    // reported and the rest are still read.
    Json message = Json::parse(line, nullptr, false);
    if (message.is_discarded()) {
      ADD_FAILURE() << "the app sent a line that is not JSON: " << line;
      continue;
    }
    // An object carrying both "event" and "id" counts as an answer, as does anything that is not
    // an event.
    if (message.is_object() && message.contains("event") && !message.contains("id")) {
      events_.push_back(std::move(message));
    } else {
      answers_.push_back(std::move(message));
    }
  }
  return fd_ >= 0;
}

// The limit applies to sending and to waiting separately, so a call can take up to twice that
// long. An answer arriving after its request gave up stays in answers_ and cannot match a later,
// higher id.
Json AppProcess::request(Json request, std::chrono::milliseconds limit) {
  if (fd_ < 0) return Json{{"ok", false}, {"error", "harness: not connected"}};
  const std::int64_t id = nextId_++;
  request["id"] = id;
  const std::string line = request.dump() + "\n";
  std::size_t sent = 0;
  const bool written = waitUntil(
      [&] {
        if (fd_ < 0) return true;
        // A send may take only part of the line: if 6 of 10 bytes go out, the next turn sends the
        // last 4. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would
        // end the test.
        const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closeSocket();
        return sent == line.size();
      },
      limit);
  if (!written || fd_ < 0) return Json{{"ok", false}, {"error", "harness: cannot send " + request.dump()}};

  std::optional<Json> answer;
  waitUntil(
      [&] {
        // The result is kept until answers_ has been searched, so an answer that arrived together
        // with the close is still found.
        const bool open = pump();
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
          if (it->is_object() && it->value("id", Json()) == id) {
            answer = std::move(*it);
            answers_.erase(it);
            return true;
          }
        }
        return !open;
      },
      limit);
  if (!answer) {
    return Json{{"ok", false},
                {"error", std::string("harness: no answer to ") + request.dump() +
                              (fd_ < 0 ? " (connection closed)" : " (time limit)")}};
  }
  return *answer;
}

// The failure does not stop the test and the answer is returned regardless, so callers read its
// fields with defaults.
Json AppProcess::command(Json req) {
  const std::string shown = req.dump();
  Json answer = request(std::move(req));
  if (!answer.is_object() || answer.value("ok", false) != true) {
    ADD_FAILURE() << "automation " << shown << " answered " << answer.dump();
  }
  return answer;
}

std::vector<std::string> AppProcess::texts() {
  const Json answer = command({{"cmd", "texts"}});
  std::vector<std::string> out;
  if (answer.contains("texts") && answer["texts"].is_array()) {
    for (const auto& t : answer["texts"])
      if (t.is_string()) out.push_back(t.get<std::string>());
  }
  return out;
}

bool AppProcess::showsText(const std::string& text, bool exact) {
  for (const auto& t : texts()) {
    if (exact ? t == text : t.find(text) != std::string::npos) return true;
  }
  return false;
}

Json AppProcess::tree() { return command({{"cmd", "tree"}}).value("tree", Json::object()); }
Json AppProcess::state() { return command({{"cmd", "state"}}); }
Json AppProcess::records() { return command({{"cmd", "records"}}).value("records", Json::object()); }

bool AppProcess::tapText(const std::string& text, bool exact) {
  // What the person taps is on the screen first: a screen shown a moment ago (the home after a restart, before its
  // sign-in has even asked for anything) draws its rows once its reads come back, however idle it looks meanwhile.
  if (!advanceUntilText(text, exact)) return false;
  // Uses request() rather than command(), so a refused tap is returned as false instead of being
  // recorded as a failure.
  const Json answer = request({{"cmd", "tap"}, {"text", text}, {"exact", exact}});
  return answer.value("ok", false) == true;
}

void AppProcess::tapAt(double x, double y) { command({{"cmd", "tap"}, {"x", x}, {"y", y}}); }

void AppProcess::type(const std::string& text) { command({{"cmd", "type"}, {"text", text}}); }

void AppProcess::pan(const std::vector<std::pair<double, double>>& path, double seconds) {
  Json points = Json::array();
  // Each pair becomes a two-element array: (10, 20), (10, 80) is sent as [[10,20],[10,80]].
  for (const auto& [x, y] : path) points.push_back({x, y});
  command({{"cmd", "pan"}, {"path", points}, {"seconds", seconds}});
}

bool AppProcess::wheel(double x, double y, double dy) {
  return command({{"cmd", "wheel"}, {"x", x}, {"y", y}, {"dy", dy}}).value("handled", false);
}

void AppProcess::advance(double seconds) {
  command({{"cmd", "advance"}, {"seconds", seconds}});
  // What the app sent while its clock moved (connections, frames, requests) is taken by the fixture server
  // before the test looks.
  dispatch::drain();
}

Json AppProcess::lifecycle(const std::string& event) { return command({{"cmd", "lifecycle"}, {"event", event}}); }

Json AppProcess::openURL(const std::string& url) { return command({{"cmd", "openURL"}, {"url", url}}); }

void AppProcess::setNetwork(bool reachable) {
  command({{"cmd", "network"}, {"reachable", reachable}});
  dispatch::drain();
}

// The condition runs outside runMainUntil because it often sends requests, which turn the loop
// themselves. The limit is checked only between evaluations, so a slow condition can overrun it.
bool AppProcess::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    // One last check catches a change made since the previous one.
    if (std::chrono::steady_clock::now() >= deadline || !running()) return condition();
    // One turn of the main loop between polls, so the fixture server answers what the app asked meanwhile.
    int turns = 0;
    // False on the first check and true on the second, which lets the loop turn in between.
    dispatch::runMainUntil([&] { return turns++ > 0; });
  }
}

bool AppProcess::waitForText(const std::string& text, bool exact, std::chrono::milliseconds limit) {
  return waitFor([&] { return showsText(text, exact); }, limit);
}

// If the condition already holds, the app's clock does not move. The limit counts real time, so
// the app time covered depends on how fast the steps are answered.
bool AppProcess::advanceUntil(const std::function<bool()>& condition, double step, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline || !running()) return condition();
    advance(step);
  }
}

bool AppProcess::advanceUntilText(const std::string& text, bool exact) {
  return advanceUntil([&] { return showsText(text, exact); });
}

bool AppProcess::advanceUntilNoRequests() {
  // The default of -1 keeps an answer without this field from passing as zero requests.
  return advanceUntil([&] { return state().value("requestsInFlight", -1) == 0; });
}

bool AppProcess::advanceUntilSettled() {
  const auto still = [&] {
    return nodesWhere(tree(), [](const Json& node) { return node.value("moving", false); }).empty();
  };
  // The tree is fetched only once no request is in flight, and a node without "moving" counts as
  // still.
  return advanceUntil([&] { return state().value("requestsInFlight", -1) == 0 && still(); }, 0.5);
}

}  // namespace e2e
