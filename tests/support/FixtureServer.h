#pragma once
// A real HTTP/1.1 and WebSocket server on 127.0.0.1 (a free port) for tests. It runs on the main thread's event
// loop, so tests wait for it with dispatch::runMainUntil (or the wait helpers below). HTTP replies are scripted
// per method and path; every request is recorded with its decoded query, form fields and multipart parts. The
// same port takes WebSocket connections: their handshakes and received frames are recorded, and tests send
// frames and closes to the client.
//
// It knows nothing of the app's classes: what it decodes, it decodes with its own code.
//
// Requests to a path of the server contract (contract/: "/api/<key>", "/upload") are checked against it, and so
// is the reply a test scripts for them: a field the app sends that the contract does not name, or a reply that
// leaves the contract's shape, fails the running test. A test that sends a broken reply on purpose (to see the
// app survive it) says so with `breaksContract()`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fixture {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first value under `name` (header names compare without regard to case), or nothing.
std::optional<std::string> findHeader(const Pairs& headers, std::string_view name);
std::optional<std::string> findValue(const Pairs& pairs, std::string_view name);

// Percent-decodes a form or query component ('+' is a space).
std::string formDecode(std::string_view text);
// Splits "a=1&b=2" into decoded pairs, in order.
Pairs parseForm(std::string_view text);

struct RecordedPart {
  Pairs headers;
  std::string name;
  std::optional<std::string> fileName;
  std::string contentType;
  std::string data;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query, still encoded
  std::string path;    // the percent-encoded path, without the query
  std::string query;   // the raw query text, without '?'
  Pairs queryItems;    // the query, decoded
  Pairs headers;       // in the order they came
  std::string body;    // the raw body (chunked bodies already joined)
  Pairs formFields;    // decoded, for application/x-www-form-urlencoded bodies
  std::vector<RecordedPart> parts;  // for multipart bodies

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
  std::optional<std::string> field(std::string_view name) const { return findValue(formFields, name); }
  std::optional<std::string> queryItem(std::string_view name) const { return findValue(queryItems, name); }
  const RecordedPart* part(std::string_view name) const;
};

// A scripted reply.
struct Reply {
  enum class Action {
    Respond,         // send the reply
    Drop,            // close the connection without any reply
    TruncateBody,    // send the head with the full Content-Length and half of the body, then close
  };

  int status = 200;
  Pairs headers;  // Content-Length is added by the server
  std::string body;
  Action action = Action::Respond;
  std::chrono::milliseconds delay{0};  // a real delay before answering
  bool hold = false;                   // kept until releaseHeld()
  bool holdHalfway = false;            // half the body at once, the rest at releaseHeld() (see heldHalfway())
  bool offContract = false;            // the reply leaves the server contract on purpose (breaksContract())
  bool anyRequest = false;             // the request may carry fields no operation has (acceptsAnyRequest())
  // The body as it goes out (compressed, when it goes so) in pieces written `pieceGap` of real time apart:
  // `pieceCount` pieces of near equal size, or pieces of `pieceBytes` bytes (see inPieces); 0 and 0: at once.
  std::size_t pieceCount = 0;
  std::size_t pieceBytes = 0;
  std::chrono::milliseconds pieceGap{0};
  // The connection ends once this share (0 to 1) of the body as it goes out is sent: closed, or reset (`cutReset`).
  std::optional<double> cutShare;
  bool cutReset = false;

  static Reply json(const nlohmann::json& value, int status = 200);
  static Reply text(std::string body, int status = 200, std::string contentType = "text/plain; charset=utf-8");
  static Reply empty(int status = 200);
  static Reply drop();
  static Reply truncated(std::string body, int status = 200);
  Reply& withHeader(std::string name, std::string value);
  Reply& held();
  // The head and the first half of the body as it goes out (compressed, when it goes so) at once, the rest at
  // releaseHeld(); a truncated reply closes the connection there instead.
  Reply& heldHalfway();
  // The body in `count` pieces of near equal size, or with `bytes`, in pieces of that many bytes, each `gap` of real
  // time after the one before (the pieces of the body as it goes out, compressed when it goes so). The client may
  // still read pieces written together, or without a gap, as one.
  Reply& inPieces(std::size_t count, std::chrono::milliseconds gap = {});
  Reply& inPiecesOf(std::size_t bytes, std::chrono::milliseconds gap = {});
  // The connection closes (or, with `reset`, is reset) once `share` (0 to 1) of the body as it goes out is sent.
  Reply& cutAt(double share, bool reset = false);
  // A reply that leaves the server contract on purpose: a test of how the app survives a broken server.
  Reply& breaksContract();
  // A test of the transport's encoding sent through some operation's path: its request is not checked.
  Reply& acceptsAnyRequest();
  // The smallest reply the server contract allows for that operation, for tests whose point is not the reply.
  static Reply minimalFor(const std::string& operationKey);
  // This reply as the server sends it to a client that accepts gzip (its body compressed, marked so), or nothing when
  // it goes as it is. For a handler that answers one long reply many times: compressed once, not at every request.
  // The server checks a reply's body against the contract, so such a reply is one the caller has checked.
  std::optional<Reply> compressedForGzip() const;
  // A record of the server contract's type ("class", "student", "system_notice"): its smallest valid value with
  // `fields` set over it (top-level keys replaced whole), for replies a test scripts by hand.
  static nlohmann::json record(const std::string& type, const nlohmann::json& fields);
};

using Handler = std::function<Reply(const RecordedRequest& request)>;

// A WebSocket frame as the server saw or sent it.
struct Frame {
  bool binary = true;
  std::string data;
};

// One WebSocket connection the server accepted.
struct WsConnectionInfo {
  std::string path;      // the handshake's path, without the query
  std::string query;     // the handshake's raw query
  Pairs headers;         // the handshake's headers
  std::vector<Frame> received;
  bool open = false;             // still connected
  std::optional<int> closeCode;  // the code of the close frame the client sent, if any
  std::string closeReason;

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

class FixtureServer {
 public:
  // Listens at once on 127.0.0.1 with a free port.
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" + path.
  std::string url(std::string_view path = "") const;
  // "ws://127.0.0.1:<port>" + path.
  std::string wsUrl(std::string_view path = "") const;

  // Scripting. The path is compared with the request's path as sent (still percent-encoded), without the query;
  // method "*" matches every method. Later routes win over earlier ones for the same method and path. Requests
  // that match no route get 404 with {"error": "no route"}.
  void route(std::string method, std::string path, Reply reply);
  void route(std::string method, std::string path, Handler handler);
  // Replies used once each, in order, before the route's own reply (or the 404).
  void enqueue(std::string method, std::string path, Reply reply);

  // Held replies (Reply::hold) wait for this; returns how many were released.
  std::size_t releaseHeld();
  std::size_t heldCount() const;

  // The log of every complete request, in arrival order.
  const std::vector<RecordedRequest>& requests() const;
  std::size_t requestCount() const;
  const RecordedRequest& lastRequest() const;  // throws std::logic_error when there is none
  void clearRequests();
  // Runs the main event loop until `count` requests have arrived (or the real timeout passed).
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Connections accepted so far (HTTP and WebSocket).
  std::size_t connectionCount() const;

  // WebSocket. Handshakes on any path are accepted unless rejected here with an HTTP status.
  void rejectWebSockets(int status);
  void acceptWebSockets();
  // Every received frame is sent straight back.
  void setEcho(bool echo);
  // Called for every received frame, with the connection's index.
  void onFrame(std::function<void(std::size_t connection, const Frame& frame)> handler);
  std::size_t wsConnectionCount() const;
  const WsConnectionInfo& wsConnection(std::size_t index) const;
  void wsSendBinary(std::size_t connection, std::string_view data);
  void wsSendText(std::size_t connection, std::string_view text);
  // A close frame with code and reason; the connection ends when the client answers.
  void wsClose(std::size_t connection, int code, std::string_view reason = {});
  // Drops the TCP connection without a close frame.
  void wsDrop(std::size_t connection);
  bool waitForWsConnections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForFrames(std::size_t connection, std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Where departures from the server contract go: by default each one fails the running test (ADD_FAILURE).
  void onContractDeparture(std::function<void(const std::string& departure)> handler);
  // Every departure seen so far (requests and replies), in order.
  const std::vector<std::string>& contractDepartures() const;

  // Stops listening and drops every connection; later connections are refused.
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fixture
