#pragma once
// The sandbox's front: one listening socket on 127.0.0.1 whose connections are read and written by one
// implementation of HTTP/1.1 and WebSocket (Boost.Beast's parser and WebSocket stream), on the event loop of one
// io_context. It hands each whole request to a FrontHandler and answers with what the handler gives, one request
// after the other on a connection (pipelined ones too, in order); a WebSocket handshake becomes a HubConnection
// for the message service. What it bounds, and how:
//   - a request head of maxHeadBytes (431), a body of maxBodyBytes (413, as soon as a declared length or a chunk's
//     size passes it); one Content-Length, no transfer coding but chunked (501), no upgrade but to a WebSocket,
//     which carries no body (400); what the parser refuses is answered 400. A refused connection is closed once
//     the answer is out, what still comes dropped (at most eight bodies' worth, for at most the request time).
//   - a body is kept only for a route that takes one (FrontHandler::takesBody); any other is read and dropped.
//   - time, on the school's clock (FrontOptions::nowMs), which an advance of the clock moves on (clockMoved): a
//     head not whole requestTimeoutMs after its first byte, or a body that stops coming that long, is answered
//     408; a connection idle idleTimeoutMs between requests is closed; an answer the client does not take within
//     requestTimeoutMs cuts the connection; so does a WebSocket message that stops coming for requestTimeoutMs, a
//     WebSocket write the client does not take, and a client that keeps its side open after the close handshake
//     (min(idleTimeoutMs, 5 s)).
//   - connections of one address: at most maxConnectionsPerClient of every kind together; a new one past it, or
//     one that finds the process out of descriptors, makes the longest-idle connection give way.
//   - memory held by half-read bodies and WebSocket messages, all connections together: maxHeldBytes. A body that
//     would pass it is answered 503, a message closes its WebSocket with 1013.
//   - a WebSocket message of at most maxMessageBytes (1009 as soon as a frame's head says more), client frames
//     masked (1002 otherwise), text valid UTF-8 (1007); pings are answered.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace sandbox {

class HubConnection;

struct FrontOptions {
  std::size_t maxHeadBytes = 64u << 10;
  std::size_t maxBodyBytes = 8u << 20;
  std::size_t maxMessageBytes = 16u << 20;
  std::size_t maxHeldBytes = 64u << 20;
  std::int64_t requestTimeoutMs = 30'000;
  std::int64_t idleTimeoutMs = 120'000;
  std::size_t maxConnectionsPerClient = 256;
  std::function<std::int64_t()> nowMs;  // the school's clock
};

// One request as the front hands it on, its body read whole.
struct FrontRequest {
  std::string method;  // as sent: "GET", "POST" …
  std::string target;  // as sent: the path and the query
  std::string path;    // the target up to '?', percent-encoded as sent
  std::string query;   // after '?', as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // empty unless the route takes a body
  bool fromLoopback = false;

  // The first value of a header (its name compared without regard to case), or "".
  std::string header(std::string_view name) const;
};

struct FrontAnswer {
  enum class Kind {
    Reply,  // status, headers, body
    Hang,   // no answer: the connection waits, and closes when idle
    Reset,  // the connection is cut at once
  };
  Kind kind = Kind::Reply;
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // more headers (Content-Encoding …)
  std::string body;
};

class FrontHandler {
 public:
  virtual ~FrontHandler() = default;
  // Whether the route of this head takes a body; the bodies of the others are dropped as they come.
  virtual bool takesBody(const FrontRequest& head) = 0;
  virtual FrontAnswer answer(FrontRequest& request) = 0;
  // A request the front refused (`head` holds what came of it: method and path may be empty); the handler logs it
  // and gives its body. Called before the refusal is written.
  virtual std::string refused(const FrontRequest& head, int status, const std::string& text) = 0;
  // A WebSocket handshake, before it is answered: an answer refuses it (the message service is down), nothing lets
  // it through.
  virtual std::optional<FrontAnswer> beforeWebSocket(const FrontRequest& head) = 0;
  // A WebSocket whose handshake was answered, for the message service.
  virtual void webSocketOpened(std::unique_ptr<HubConnection> connection) = 0;
  virtual void log(const std::string& line) = 0;
};

class Front {
 public:
  Front(boost::asio::io_context& io, FrontOptions options, FrontHandler& handler);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // Listens on 127.0.0.1:port (0: a free port); false with a text.
  bool listen(std::uint16_t port, std::string* error);
  std::uint16_t port() const;
  // The school's clock is about to move on: what has come on a connection and is not read yet counts as come
  // before, as it did (an idle connection whose request is on its way is not idle).
  void clockMoving();
  // The school's clock moved on: every connection whose deadline has passed is dealt with now (a 408 is logged
  // before this returns), every other timer looks again at its deadline.
  void clockMoved();
  // Stops listening and cuts every connection.
  void stop();
  // Open connections, WebSocket ones among them.
  std::size_t connectionCount() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace sandbox
