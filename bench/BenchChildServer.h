#pragma once
// Ends a fixture server a benchmark started as a child process of its own: its input closes (the server's cue to
// leave), and a server that does not leave within ten seconds is killed.
#include <QProcess>

namespace bench {

inline void endChildServer(QProcess& server) {
  server.closeWriteChannel();
  if (!server.waitForFinished(10'000)) {
    server.kill();
    server.waitForFinished(10'000);
  }
}

}  // namespace bench
