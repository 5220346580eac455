// The sandbox's front alone, on an io_context the test runs one handler at a time, against a plain socket: orders of
// events that the sandbox's own loop meets only by chance (a read done but not yet handed over when the school's
// clock moves) are brought about on purpose. The front over the whole sandbox is HostileClientTest's.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "sandbox/Front.h"
#include "sandbox/MessageHub.h"

namespace sandboxtest {
namespace fronttest {

// Answers every request 200 and counts them.
class CountingHandler final : public sandbox::FrontHandler {
 public:
  int answered = 0;

  bool takesBody(const sandbox::FrontRequest&) override { return false; }
  sandbox::FrontAnswer answer(sandbox::FrontRequest&) override {
    ++answered;
    sandbox::FrontAnswer answer;
    answer.body = "{}";
    return answer;
  }
  std::string refused(const sandbox::FrontRequest&, int, const std::string&) override { return "{}"; }
  std::optional<sandbox::FrontAnswer> beforeWebSocket(const sandbox::FrontRequest&) override {
    return sandbox::FrontAnswer{};
  }
  void webSocketOpened(std::unique_ptr<sandbox::HubConnection>) override {}
  void log(const std::string&) override {}
};

std::uint16_t portOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return got == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : 0;
}

// A blocking client connection on loopback.
struct Client {
  int fd = socket(AF_INET, SOCK_STREAM, 0);

  explicit Client(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~Client() { close(fd); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void send(const std::string& bytes) const {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the server sent until it closed (or cut) the connection.
  std::string readToEnd() const {
    std::string all;
    char piece[4096];
    for (;;) {
      const ssize_t n = recv(fd, piece, sizeof piece, 0);
      if (n <= 0) return all;
      all.append(piece, static_cast<std::size_t>(n));
    }
  }
  // The sandbox's end of this connection: the descriptor of this process whose two ports are this one's reversed.
  int serverEnd() const {
    const std::uint16_t local = portOf(fd, false), remote = portOf(fd, true);
    DIR* fds = opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = readdir(fds)) {
      const int candidate = std::atoi(entry->d_name);
      if (candidate > 0 && candidate != fd && portOf(candidate, false) == remote && portOf(candidate, true) == local)
        found = candidate;
    }
    closedir(fds);
    return found;
  }
};

int unread(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

const std::string kGet = "GET /web/help HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The front on a loop of the test's own, its school clock at `now`.
class FrontTest : public ::testing::Test {
 protected:
  FrontTest() {
    options.nowMs = [this] { return now; };
    front = std::make_unique<sandbox::Front>(io, options, handler);
    EXPECT_TRUE(front->listen(0, nullptr));
  }
  // The school's clock moves past every deadline a connection can have, which cuts `client`'s connection while the
  // handler of its last read or write waits in the loop's queue. Then the loop runs: the client must have received
  // its one answer and nothing more, the connection be gone, and the loop answer the next client.
  void cutAndExpectNothingMore(const Client& client) {
    now += std::max(options.idleTimeoutMs, options.requestTimeoutMs) + 1;
    front->clockMoving();
    front->clockMoved();
    io.poll();  // the waiting handler runs on a connection that has ended

    EXPECT_EQ(handler.answered, 1);
    EXPECT_EQ(front->connectionCount(), 0u);
    const std::string received = client.readToEnd();
    EXPECT_EQ(received.find("HTTP/1.1 200"), 0u);
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;

    Client next(front->port());
    next.send(kGet);
    while (handler.answered == 1) io.run_one();
  }

  boost::asio::io_context io;
  std::int64_t now = 1'000'000;
  sandbox::FrontOptions options;
  CountingHandler handler;
  std::unique_ptr<sandbox::Front> front;
};

TEST_F(FrontTest, AConnectionCutWhileItsReadWaitsToBeHandedOverReadsNothingMore) {
  // The client's second request comes while its first answer goes out, so the read that follows the answer takes it
  // at once, and its handler waits in the loop's queue. Then the school's clock passes the connection's idle time:
  // the connection, idle as far as it knows, is cut. The waiting handler must drop what it read; parsing it in no
  // reading phase went round for ever on the one thread every client shares.
  Client client(front->port());
  client.send(kGet);
  while (handler.answered == 0) io.run_one();  // accepted, read and answered: the answer's write is under way
  client.send(kGet);
  const int server = client.serverEnd();
  ASSERT_GE(server, 0);
  pollfd readable{server, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, -1), 1);  // the second request is with the sandbox's socket, not read yet
  while (unread(server) > 0) ASSERT_EQ(io.poll_one(), 1u);
  ASSERT_EQ(handler.answered, 1) << "the second request was read and handed over in one step: the order is not made";

  cutAndExpectNothingMore(client);
}

TEST_F(FrontTest, AConnectionCutWhileItsAnswerGoesOutTakesNoNextRequest) {
  // Two pipelined requests: the first is answered, and before the answer's write is handed over the school's clock
  // passes the time a client has to take an answer, which cuts the connection. The second request, already read,
  // must not reach the routes: a cut connection has no client to answer (and a sending route would still act).
  Client client(front->port());
  client.send(kGet + kGet);
  while (handler.answered == 0) io.run_one();  // the first answered, its write under way, the second in the buffer

  cutAndExpectNothingMore(client);
}

}  // namespace fronttest
}  // namespace sandboxtest
