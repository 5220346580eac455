#pragma once
// A fixture server a benchmark starts as a child process of its own (this same program with the arguments given):
// the benchmark writes lines to its input and reads the lines it prints; its errors go where the benchmark's go.
// Ending it closes its input (the server's cue to leave); a server that does not leave within ten seconds is
// killed. Plain POSIX, so that the benchmark's own code needs no toolkit to run a child.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

class ChildServer {
 public:
  explicit ChildServer(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~ChildServer() { end(); }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  // Writes `text` to the server's input.
  void write(const std::string& text) {
    for (std::size_t done = 0; input_ >= 0 && done < text.size();) {
      const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += std::size_t(n);
    }
  }

  // The next line the server prints, without its surrounding blanks; "" when it prints none within `timeout` or has
  // ended.
  std::string readLine(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        const auto first = line.find_first_not_of(" \t\r");
        const auto last = line.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      if (output_ < 0 || left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffered_.append(chunk, std::size_t(n));
    }
  }

  // Closes its input and waits for it to leave: ten seconds, then it is killed.
  void end() {
    if (input_ >= 0) ::close(std::exchange(input_, -1));
    if (pid_ > 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        ::poll(nullptr, 0, 10);
      }
      pid_ = -1;
    }
    if (output_ >= 0) ::close(std::exchange(output_, -1));
  }

  // Kills it at once (a server that did not start as it should).
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    end();
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

}  // namespace bench
