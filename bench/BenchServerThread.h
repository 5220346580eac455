#pragma once
// A fixture server on a thread of its own, for benchmarks that run screens against it: a real server is another
// machine, and its side of a request is not the app's work on the main thread. For programs that link the test
// support library and Qt.
#include <functional>
#include <optional>
#include <string>

#include "tests/support/FixtureServer.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QObject>
#include <QThread>

namespace bench {

// Everything done to the server runs on its thread.
class ServerThread {
 public:
  ServerThread() {
    thread_.start();
    context_.moveToThread(&thread_);
    run([this] { server_.emplace(); });
  }
  ~ServerThread() {
    run([this] { server_.reset(); });
    thread_.quit();
    thread_.wait();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Runs the work with the server on its thread and waits for it.
  void run(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }
  // The server's base URL (set once, read anywhere).
  std::string url() {
    std::string base;
    run([&] { base = server_->url("/"); });
    return base;
  }
  fixture::FixtureServer& server() { return *server_; }

 private:
  QThread thread_;
  QObject context_;
  std::optional<fixture::FixtureServer> server_;
};

}  // namespace bench
