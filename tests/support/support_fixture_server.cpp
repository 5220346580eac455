// The fixture server: HTTP/1.1 parsing and replies, and a small WebSocket server (handshake and framing) of its
// own, on a QTcpServer of the main thread.
#include "tests/support/FixtureServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "contract/Contract.h"
#include "platform/dispatch/Dispatch.h"
#include "sandbox/wire/FormBody.h"
#include "sandbox/wire/WireCodec.h"

namespace fixture {

namespace {

using wire::equalsIgnoringCase;
using wire::lower;
using wire::trim;

// Turns the bytes arriving on a local port into recorded requests or WebSocket frames and answers
// them from what the test scripted. Bytes gather in a buffer per connection; processHttp cuts
// requests out of it, logs them and hands them to answer, which picks a reply, checks it against
// the contract and sends it at once, later, in parts or on release. The busy flag keeps a
// connection's replies in the order of its requests, and an upgrade moves it over to frames for
// good. Code that runs later looks its connection up again, since the client may have gone
// meanwhile.
const char* reasonPhrase(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Builds one whole, unmasked frame, as the protocol demands of a server. 0x80 marks the frame as
// the last of its message, so a text frame begins with 0x81. The length takes the shortest of
// three forms: 5 bytes give the single byte 5, while 300 bytes give 126, 0x01, 0x2C.
QByteArray wsFrame(int opcode, std::string_view payload) {
  QByteArray frame;
  frame.append(static_cast<char>(0x80 | opcode));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    frame.append(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    frame.append(static_cast<char>(126));
    frame.append(static_cast<char>((n >> 8) & 0xFF));
    frame.append(static_cast<char>(n & 0xFF));
  } else {
    frame.append(static_cast<char>(127));
    // Eight bytes, the most significant first, as the protocol sets for lengths above 65535.
    for (int shift = 56; shift >= 0; shift -= 8) frame.append(static_cast<char>((n >> shift) & 0xFF));
  }
  frame.append(payload.data(), static_cast<qsizetype>(payload.size()));
  return frame;
}

// The code goes in front of the reason, high byte first: 1000 becomes 0x03 0xE8. A control frame
// may carry 125 bytes, which leaves at most 123 for the reason.
std::string closePayload(int code, std::string_view reason) {
  std::string payload;
  payload.push_back(static_cast<char>((code >> 8) & 0xFF));
  payload.push_back(static_cast<char>(code & 0xFF));
  payload.append(reason);
  return payload;
}


// Text replies of at least this many bytes go gzip-compressed to a client that accepts it, as a web server's do.
constexpr std::size_t kCompressFrom = 1024;

// Whether `reply` may go compressed: long text, sent whole, its length and coding not scripted.
bool compressible(const Reply& reply) {
  // A scripted Content-Length would no longer fit a compressed body, and a scripted
  // Content-Encoding says that the body is coded already, so either one leaves the reply as it is.
  // A text body of 1023 bytes goes plain, one of 1024 compressed.
  const auto type = findHeader(reply.headers, "Content-Type");
  return reply.action == Reply::Action::Respond && reply.body.size() >= kCompressFrom && type &&
         wire::isTextType(*type) && !findHeader(reply.headers, "Content-Length") &&
         !findHeader(reply.headers, "Content-Encoding");
}

std::string gzipped(const std::string& body) {
  std::string packed = wire::gzip(body);
  // A gzip stream has a header and a trailer even for an empty body, so an empty result can only
  // mean failure.
  if (packed.empty()) throw std::runtime_error("fixture server: cannot compress a reply");
  return packed;
}

}  // namespace

std::optional<std::string> findHeader(const Pairs& headers, std::string_view name) {
  return wire::findHeader(headers, name);
}

std::optional<std::string> findValue(const Pairs& pairs, std::string_view name) { return wire::findValue(pairs, name); }

std::string formDecode(std::string_view text) { return wire::formDecode(text); }

Pairs parseForm(std::string_view text) { return wire::parseForm(text); }

// The pointer leads into this request's own parts and lives no longer than they do. When a name is
// repeated the first part wins; null means that no part has it.
const RecordedPart* RecordedRequest::part(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// dump() throws on text that is not valid UTF-8, so a body with such bytes has to be scripted
// through text().
Reply Reply::json(const nlohmann::json& value, int status) {
  return text(value.dump(), status, "application/json");
}

Reply Reply::text(std::string body, int status, std::string contentType) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  // An empty type leaves the header out, and without a type the body is never compressed.
  if (!contentType.empty()) reply.headers.emplace_back("Content-Type", std::move(contentType));
  return reply;
}

Reply Reply::empty(int status) {
  Reply reply;
  reply.status = status;
  return reply;
}

Reply Reply::drop() {
  Reply reply;
  reply.action = Action::Drop;
  return reply;
}

// The action also keeps the body from being compressed, so the half that goes out is half of the
// text as scripted.
Reply Reply::truncated(std::string body, int status) {
  Reply reply = text(std::move(body), status, "application/json");
  reply.action = Action::TruncateBody;
  return reply;
}

// Appends and never replaces: a name given twice goes out as two header lines.
Reply& Reply::withHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::held() {
  hold = true;
  return *this;
}

Reply& Reply::heldHalfway() {
  holdHalfway = true;
  return *this;
}

// Clears the other way of sizing pieces, so the later call of inPieces and inPiecesOf decides. A
// count of 0 becomes 1, because 0 in both fields tells send that the body is not paced.
Reply& Reply::inPieces(std::size_t count, std::chrono::milliseconds gap) {
  pieceCount = std::max<std::size_t>(count, 1);
  pieceBytes = 0;
  pieceGap = gap;
  return *this;
}

Reply& Reply::inPiecesOf(std::size_t bytes, std::chrono::milliseconds gap) {
  pieceCount = 0;
  pieceBytes = std::max<std::size_t>(bytes, 1);
  pieceGap = gap;
  return *this;
}

// A share outside the range is moved to its nearer end, since writePaced slices the body up to
// this share and must stay within its size.
Reply& Reply::cutAt(double share, bool reset) {
  cutShare = std::clamp(share, 0.0, 1.0);
  cutReset = reset;
  return *this;
}

// The added Content-Encoding makes the copy fail the compressible test, so the server neither
// compresses it a second time nor writes the header twice. checkContract finds no JSON in such a
// body.
std::optional<Reply> Reply::compressedForGzip() const {
  if (!compressible(*this)) return std::nullopt;
  Reply sent = *this;
  sent.body = gzipped(body);
  sent.withHeader("Content-Encoding", "gzip");
  return sent;
}

Reply& Reply::breaksContract() {
  offContract = true;
  return *this;
}

Reply& Reply::acceptsAnyRequest() {
  anyRequest = true;
  return *this;
}

// Fields are set without a check here; the contract is applied only when a reply holding the
// record is answered.
nlohmann::json Reply::record(const std::string& type, const nlohmann::json& fields) {
  nlohmann::json out = contract::Contract::shared().minimalOf(type);
  for (const auto& [key, value] : fields.items()) out[key] = value;
  return out;
}

// An unknown key throws while the test is scripting, before any request is made.
Reply Reply::minimalFor(const std::string& operationKey) {
  const auto& contract = contract::Contract::shared();
  const contract::Operation* op = contract.operation(operationKey);
  if (!op) throw std::logic_error("not an operation of the server contract: " + operationKey);
  return json(contract.minimalReply(*op));
}

// Timers and signal connections below capture a bare `this`. Each is tied to the server or to a
// socket as its context, and the server owns its sockets, so the pending calls are dropped when
// these objects are destroyed together with the Impl.
struct FixtureServer::Impl {
  struct Connection {
    QPointer<QTcpSocket> socket;
    // Bytes read but not yet consumed: part of a request or frame, or several in a row. The
    // parsers remove only what they have taken whole.
    QByteArray buffer;
    bool busy = false;                  // a reply is pending (delayed or held); later requests wait
    bool closed = false;
    std::optional<std::size_t> wsIndex;  // set once the connection became a WebSocket
    // Set once a close frame has been written from this side, so that the client's answer to
    // wsClose does not get a second one.
    bool wsCloseSent = false;
    // Only the first frame of a split message says whether it is text or binary; the frames that
    // continue it carry opcode 0. The kind is therefore kept here until the last one.
    int fragmentOpcode = 0;
    std::string fragment;
  };

  // A reply's body as it goes out: as scripted, or gzip-compressed for a client that accepts it.
  struct Payload {
    // QByteArray shares its data on copy, so handing a payload to a timer or a held entry does not
    // duplicate a long body.
    QByteArray bytes;
    bool gzip = false;
  };

  struct Route {
    std::string method;
    std::string path;
    // Runs at every request unless `fixed` is set, which is answered in its place. The two
    // ready-made bodies belong to `fixed` and stay empty for a route with a handler of its own.
    Handler handler;
    // A fixed reply, kept once and answered as it is, its body made once and compressed once when it is long: written
    // with no copy (a long reply copied or compressed at every request would cost the server's time and memory in a
    // benchmark, where a real server is another machine).
    std::shared_ptr<const Reply> fixed;
    QByteArray body, gzipped;
  };

  // Keeps its own hold on the reply and the bytes, so replacing the route meanwhile does not
  // change what is released. The socket pointer turns null when the socket is deleted first.
  struct Held {
    QPointer<QTcpSocket> socket;
    std::shared_ptr<const Reply> reply;
    bool head = false;
    Payload payload;
    qsizetype sent = -1;  // the bytes of the body already sent (heldHalfway), or -1
  };

  static bool compressible(const Reply& reply) { return fixture::compressible(reply); }

  static QByteArray gzip(const std::string& body) { return QByteArray::fromStdString(gzipped(body)); }

  static bool acceptsGzip(const RecordedRequest& request) {
    const auto accepted = request.header("Accept-Encoding");
    return accepted && wire::acceptsGzip(*accepted);
  }

  QTcpServer server;
  // A callback finds its connection here by the socket's address; a missing entry means that the
  // connection has ended.
  std::map<QTcpSocket*, std::unique_ptr<Connection>> connections;
  std::vector<Route> routes;
  // The key holds the method exactly as enqueued, so replies queued under "*" stand in a queue
  // apart from those under "GET".
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> queued;
  std::vector<Held> held;
  // References into the log, such as the one lastRequest() returns, last only until another
  // request is logged or the log is cleared.
  std::vector<RecordedRequest> log;
  std::size_t accepted = 0;
  std::function<void(const std::string&)> departureHandler;
  std::vector<std::string> departures;

  std::optional<int> wsRejectStatus;
  bool echo = false;
  std::function<void(std::size_t, const Frame&)> frameHandler;
  // Entries are added at the end and never removed: an index keeps its meaning after the
  // connection closes, and a deque keeps references to older entries valid as it grows.
  std::deque<WsConnectionInfo> wsInfos;
  // Runs parallel to wsInfos: upgrade appends to both, so that one index fits both.
  std::vector<QPointer<QTcpSocket>> wsSockets;

  Impl() {
    // Port 0 lets the system pick a free one, so that several test programs can run side by side.
    if (!server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fixture server: cannot listen");
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { acceptAll(); });
  }

  ~Impl() { shutdown(); }

  // Runs from close() and again from the destructor; the second run finds no connections left and
  // changes nothing.
  void shutdown() {
    server.close();
    QObject::disconnect(&server, nullptr, nullptr, nullptr);
    for (auto& [socket, connection] : connections) {
      if (connection->socket) {
        // abort() reports the disconnection at once. The signals are cut first, so that
        // onDisconnected does not run for a connection that this loop is dropping.
        QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
        connection->socket->abort();
        connection->socket->deleteLater();
      }
    }
    connections.clear();
    for (auto& info : wsInfos) info.open = false;
    held.clear();
  }

  void acceptAll() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      ++accepted;
      auto connection = std::make_unique<Connection>();
      connection->socket = socket;
      // Small writes go out at once instead of being gathered, which matters for single frames and
      // for replies sent in pieces.
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      connections[socket] = std::move(connection);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadable(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { onDisconnected(socket); });
      // Bytes that came in before readyRead was connected may bring no further signal, so they are
      // read now.
      onReadable(socket);
    }
  }

  Connection* connectionOf(QTcpSocket* socket) {
    auto it = connections.find(socket);
    return it == connections.end() ? nullptr : it->second.get();
  }

  // Forgets the connection from the event loop, never inside a call that may still be using it.
  void onDisconnected(QTcpSocket* socket) {
    Connection* connection = connectionOf(socket);
    if (!connection || connection->closed) return;
    if (socket->isReadable()) onReadable(socket);  // what arrived together with the end of the connection
    // Set only after the last read, because onReadable ignores a closed connection.
    connection->closed = true;
    if (connection->wsIndex) wsInfos[*connection->wsIndex].open = false;
    // The server is the context because the socket may be deleted before this runs. `guard` tells
    // whether it still exists; the bare pointer serves only as the key of the map.
    QTimer::singleShot(0, &server, [this, socket, guard = QPointer<QTcpSocket>(socket)] {
      connections.erase(socket);
      if (guard) guard->deleteLater();
    });
  }

  void onReadable(QTcpSocket* socket) {
    Connection* connection = connectionOf(socket);
    if (!connection || connection->closed) return;
    // Bytes are taken in even while a reply is pending. They wait in the buffer until the end of
    // that reply starts processHttp again.
    connection->buffer.append(socket->readAll());
    if (connection->wsIndex) processFrames(*connection);
    else processHttp(*connection);
  }

  // Parses as many complete requests as the buffer holds, one at a time (a pending reply blocks the next).
  void processHttp(Connection& connection) {
    while (!connection.busy && !connection.closed && !connection.wsIndex) {
      // Nothing is removed before the whole request is there, so one that arrives in parts is
      // parsed anew from its first byte at each arrival.
      const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      const std::string head = connection.buffer.left(headEnd).toStdString();
      RecordedRequest request;
      std::size_t lineEnd = head.find("\r\n");
      const std::string requestLine = head.substr(0, lineEnd);
      const std::size_t sp1 = requestLine.find(' ');
      // The target is what lies between the first and the last space: "GET /a?b=1 HTTP/1.1" gives
      // "/a?b=1". With a single space both searches meet at the same place, and the connection is
      // dropped.
      const std::size_t sp2 = requestLine.rfind(' ');
      if (sp1 == std::string::npos || sp2 == sp1) {
        connection.socket->abort();
        return;
      }
      request.method = requestLine.substr(0, sp1);
      request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      const std::size_t q = request.target.find('?');
      // Without a '?' `q` is npos, and substr then takes the whole target.
      request.path = request.target.substr(0, q);
      if (q != std::string::npos) request.query = request.target.substr(q + 1);
      request.queryItems = parseForm(request.query);
      // A head that is a request line alone has no line end; starting at its size skips the header
      // loop.
      std::size_t lineStart = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (lineStart < head.size()) {
        std::size_t end = head.find("\r\n", lineStart);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(lineStart, end - lineStart);
        const std::size_t colon = line.find(':');
        // Only the first colon divides, so "Host: localhost:80" keeps its port in the value. A
        // line without a colon is passed over.
        if (colon != std::string::npos) request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        lineStart = end + 2;
      }

      const qsizetype bodyStart = headEnd + 4;
      // Decided before any body is looked for: what follows the head of a handshake is frames, and
      // these stay in the buffer for processFrames.
      if (equalsIgnoringCase(request.header("Upgrade").value_or(""), "websocket")) {
        connection.buffer.remove(0, bodyStart);
        upgrade(connection, std::move(request));
        return;
      }

      qsizetype consumed = 0;
      if (lower(request.header("Transfer-Encoding").value_or("")).find("chunked") != std::string::npos) {
        // Chunked body: size lines and chunks until the zero chunk and its blank line.
        qsizetype pos = bodyStart;
        std::string body;
        bool complete = false;
        while (true) {
          const qsizetype sizeEnd = connection.buffer.indexOf("\r\n", pos);
          if (sizeEnd < 0) break;
          bool valid = false;
          // The size is hexadecimal: "1a" announces 26 bytes.
          const long long size = connection.buffer.mid(pos, sizeEnd - pos).trimmed().toLongLong(&valid, 16);
          if (!valid || size < 0) {
            connection.socket->abort();
            return;
          }
          if (size == 0) {
            const qsizetype trailerEnd = connection.buffer.indexOf("\r\n", sizeEnd + 2);
            if (trailerEnd < 0) break;
            consumed = trailerEnd + 2;
            complete = true;
            break;
          }
          // The last 2 is the line end after the chunk's data. For "5\r\nhello\r\n" read from 0,
          // sizeEnd is 1, so 10 bytes must be there and the next chunk starts at 10.
          if (connection.buffer.size() < sizeEnd + 2 + size + 2) break;
          body.append(connection.buffer.constData() + sizeEnd + 2, static_cast<std::size_t>(size));
          pos = sizeEnd + 2 + size + 2;
        }
        if (!complete) return;
        request.body = std::move(body);
      } else {
        bool valid = false;
        // A request without the header counts as having no body.
        const long long length = QByteArray::fromStdString(request.header("Content-Length").value_or("0")).toLongLong(&valid);
        if (!valid || length < 0) {
          connection.socket->abort();
          return;
        }
        if (connection.buffer.size() < bodyStart + length) return;
        request.body = connection.buffer.mid(bodyStart, length).toStdString();
        consumed = bodyStart + length;
      }
      // Removed before the answer, so that the buffer begins with the next request whenever
      // parsing resumes.
      connection.buffer.remove(0, consumed);

      const std::string contentType = request.header("Content-Type").value_or("");
      // Only the start is compared, since parameters such as a charset may follow the type.
      if (lower(contentType).rfind("application/x-www-form-urlencoded", 0) == 0) {
        request.formFields = parseForm(request.body);
      } else if (lower(contentType).rfind("multipart/", 0) == 0) {
        const auto params = wire::headerParameters(contentType);
        if (auto it = params.find("boundary"); it != params.end()) {
          for (auto& part : wire::parseMultipart(request.body, it->second)) {
            request.parts.push_back(RecordedPart{std::move(part.headers), std::move(part.name),
                                                 std::move(part.fileName), std::move(part.contentType),
                                                 std::move(part.data)});
          }
        }
      }
      // Logged before the answer, so a handler finds its own request in the log, and a request
      // whose reply is held already counts as arrived.
      log.push_back(request);
      answer(connection, log.back());
    }
  }

  // The reply to `request` (a fixed route's own, not a copy); `route`, when given, gets the fixed route's bodies as
  // made once.
  std::shared_ptr<const Reply> replyFor(const RecordedRequest& request, const Route** route = nullptr) {
    // Queued replies come before every route, those for the request's own method before those for
    // "*". Each is moved out of its queue and so serves once.
    for (const std::string& method : {request.method, std::string("*")}) {
      auto it = queued.find({method, request.path});
      if (it != queued.end() && !it->second.empty()) {
        auto reply = std::make_shared<const Reply>(std::move(it->second.front()));
        it->second.pop_front();
        return reply;
      }
    }
    // Walks from the newest route back. Age decides, not exactness: a "*" route added after a
    // "GET" route of the same path answers GET requests too.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if ((it->method == request.method || it->method == "*") && it->path == request.path) {
        // Stays null for a queued reply and for the 404, whose bodies are therefore converted on
        // the spot.
        if (route) *route = &*it;
        if (it->fixed) return it->fixed;
        return std::make_shared<const Reply>(it->handler(request));
      }
    }
    return std::make_shared<const Reply>(Reply::json({{"error", "no route"}}, 404));
  }

  // The wait before a reply scripted without one: none, or KOLUMTA_FIXTURE_REPLY_DELAY_MS of real time, so that a run
  // can show the tests that count on a reply coming at once.
  static std::chrono::milliseconds replyDelay() {
    // Read once per process, so a later change of the variable has no effect. Text that is no
    // number and negative values count as 0.
    static const std::chrono::milliseconds delay = [] {
      const char* set = std::getenv("KOLUMTA_FIXTURE_REPLY_DELAY_MS");
      return std::chrono::milliseconds(set ? std::max(0, std::atoi(set)) : 0);
    }();
    return delay;
  }

  void answer(Connection& connection, const RecordedRequest& request) {
    const Route* route = nullptr;
    const std::shared_ptr<const Reply> scripted = replyFor(request, &route);
    const Reply& reply = *scripted;
    // Comes before any holding or delay, so a departure is reported when the request arrives and
    // not at the release. The body checked is the one scripted, before compression.
    checkContract(request, reply);
    const bool head = request.method == "HEAD";
    Payload payload;
    // A HEAD request gets no compressed form: its reply announces the length of the plain body and
    // sends none of it.
    if (!head && acceptsGzip(request) && compressible(reply)) {
      payload = {route && !route->gzipped.isEmpty() ? route->gzipped : gzip(reply.body), true};
    } else {
      payload.bytes = route && !route->body.isEmpty() ? route->body : QByteArray::fromStdString(reply.body);
    }
    QPointer<QTcpSocket> socket = connection.socket;
    // Holding takes precedence over the other ways of sending: nothing goes out now, and a
    // scripted delay is not waited for at release either. `busy` keeps later requests of this
    // connection waiting.
    if (reply.hold) {
      connection.busy = true;
      held.push_back({socket, scripted, head, std::move(payload)});
      return;
    }
    if (reply.holdHalfway && !head) {
      connection.busy = true;
      // Rounded down: of 7 bytes, 3 go out now and 4 at the release. A HEAD reply has no body to
      // halve and takes the ordinary way below.
      const qsizetype half = payload.bytes.size() / 2;
      socket->write(headOf(reply, payload) + payload.bytes.first(half));
      held.push_back({socket, scripted, head, std::move(payload), half});
      return;
    }
    const auto delay = reply.delay.count() == 0 ? replyDelay() : reply.delay;
    if (delay.count() > 0) {
      connection.busy = true;
      // The timer holds `scripted`, which keeps the reply alive even when its route is replaced
      // during the wait.
      QTimer::singleShot(delay, socket, [this, socket, scripted, head, payload] { send(socket, *scripted, head, payload); });
      return;
    }
    send(socket, reply, head, payload);
  }

  // The request and the scripted reply of a path the server contract describes, against it.
  void checkContract(const RecordedRequest& request, const Reply& reply) {
    const auto& contract = contract::Contract::shared();
    const contract::Operation* op = contract.operationAtPath(request.path);
    if (!op) return;
    std::vector<std::string> found;
    if (!reply.anyRequest) found = contract.checkRequest(*op, request.method, joined(request));
    // A dropped connection carries no reply to check. A truncated reply is checked with its full
    // body, as scripted.
    if (!reply.offContract && reply.action != Reply::Action::Drop) {
      // Parsing with exceptions turned off yields a discarded value for text that is not JSON; the
      // contract is then given no body at all.
      std::optional<nlohmann::json> body = nlohmann::json::parse(reply.body, nullptr, false);
      if (body->is_discarded()) body.reset();
      for (auto& departure : contract.checkReply(*op, reply.status, body)) found.push_back(std::move(departure));
    }
    for (auto& departure : found) {
      departures.push_back(departure);
      if (departureHandler) departureHandler(departure);
      else ADD_FAILURE() << "fixture server, " << request.method << " " << request.path
                         << ": leaves the server contract: " << departure;
    }
  }

  // The contract gets the query items and the form fields as one list, the query first; multipart
  // parts are not among them.
  static wire::Pairs joined(const RecordedRequest& request) {
    wire::Pairs all = request.queryItems;
    all.insert(all.end(), request.formFields.begin(), request.formFields.end());
    return all;
  }

  // Runs straight from answer, from a timer or from releaseHeld, so the connection may have ended
  // since its request came; then nothing is sent.
  void send(const QPointer<QTcpSocket>& socket, const Reply& reply, bool head, const Payload& payload) {
    if (!socket) return;
    Connection* connection = connectionOf(socket);
    if (!connection || connection->closed) return;
    connection->busy = false;
    if (reply.action == Reply::Action::Drop) {
      socket->disconnectFromHost();
      return;
    }
    QByteArray out = headOf(reply, payload);
    if (reply.action == Reply::Action::TruncateBody) {
      out += payload.bytes.first(payload.bytes.size() / 2);
      socket->write(out);
      // disconnectFromHost() lets the bytes already written go out first, so the client receives
      // the half. abort() would discard them.
      socket->disconnectFromHost();
      return;
    }
    socket->write(out);
    if (!head && (reply.pieceCount || reply.pieceBytes || reply.cutShare)) {
      // Taken back until the last piece is out: a reply to the next request must not land between
      // two pieces.
      connection->busy = true;
      writePaced(socket, Pacing::of(reply, payload.bytes.size()), payload.bytes, 0);
      return;
    }
    // A long body goes into the socket's buffer without a copy when written as a QByteArray of its own.
    if (!head && !payload.bytes.isEmpty()) socket->write(payload.bytes);
    // A reply may have freed the way for requests that arrived meanwhile.
    QTimer::singleShot(0, socket, [this, socket] {
      // Reached through the event loop because send may itself be running inside processHttp. The
      // connection is looked up afresh, as it may have ended by then.
      if (Connection* c = connectionOf(socket)) processHttp(*c);
    });
  }

  // How a body goes out in pieces (Reply::inPieces, Reply::cutAt).
  struct Pacing {
    qsizetype piece = 0;  // bytes a piece
    qsizetype end = 0;    // bytes sent in all (less than the body's when it is cut)
    std::chrono::milliseconds gap{0};
    bool cut = false, reset = false;

    // The piece size is rounded up so that the count is not exceeded: 10 bytes in 3 pieces give a
    // size of 4 and go out as 4, 4 and 2. With a share of 0.5 the end is 5, so the same reply
    // sends 4 and 1. The size is worked out from the whole body, not from the part before the cut.
    static Pacing of(const Reply& reply, qsizetype size) {
      Pacing pacing;
      pacing.end = reply.cutShare ? static_cast<qsizetype>(static_cast<double>(size) * *reply.cutShare) : size;
      const auto count = static_cast<qsizetype>(std::max<std::size_t>(reply.pieceCount, 1));
      pacing.piece = reply.pieceBytes ? static_cast<qsizetype>(reply.pieceBytes) : (size + count - 1) / count;
      // An empty body would give a size of 0; at least one byte makes each write move forward.
      pacing.piece = std::max<qsizetype>(pacing.piece, 1);
      pacing.gap = reply.pieceGap;
      pacing.cut = reply.cutShare.has_value();
      pacing.reset = reply.cutReset;
      return pacing;
    }
  };

  // Writes the body from `at` one piece at a time, `gap` apart, then ends it as the pacing says: the connection cut or
  // reset, or the next request read.
  void writePaced(const QPointer<QTcpSocket>& socket, const Pacing& pacing, const QByteArray& body, qsizetype at) {
    if (!socket) return;
    Connection* connection = connectionOf(socket);
    if (!connection || connection->closed) return;
    // The last piece takes only what is left before the end. With a share of 0 nothing is written
    // here, and the client gets the head alone.
    const qsizetype n = std::min(pacing.piece, pacing.end - at);
    if (n > 0) socket->write(body.sliced(at, n));
    at += n;
    if (at < pacing.end) {
      QTimer::singleShot(pacing.gap, socket, [this, socket, pacing, body, at] { writePaced(socket, pacing, body, at); });
      return;
    }
    if (pacing.reset) {
      // What was written goes out first; then a reset rather than an orderly end.
      socket->flush();
      // Blocks the main thread until the buffer is empty or a wait of one second fails.
      while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(1000)) {
      }
      // Lingering switched on with a time of zero makes the closing of the socket send a reset in
      // place of the usual end.
      const ::linger now{1, 0};
      ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
      socket->abort();
      return;
    }
    if (pacing.cut) {
      socket->disconnectFromHost();
      return;
    }
    // Cleared only now that the body is complete, so the next request in the buffer may be
    // answered.
    connection->busy = false;
    QTimer::singleShot(0, socket, [this, socket] {
      if (Connection* c = connectionOf(socket)) processHttp(*c);
    });
  }

  static QByteArray headOf(const Reply& reply, const Payload& payload) {
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += QByteArray::fromStdString(name + ": " + value + "\r\n");
    if (payload.gzip) out += "Content-Encoding: gzip\r\n";
    // A scripted length is kept even when it does not fit the body. Otherwise the length is that
    // of the whole payload, also for replies that are cut or truncated, which is how the client
    // can tell that bytes are missing.
    if (!findHeader(reply.headers, "Content-Length"))
      out += "Content-Length: " + QByteArray::number(static_cast<qulonglong>(payload.bytes.size())) + "\r\n";
    out += "\r\n";
    return out;
  }

  // The rest of a reply held halfway: sent, or, for a truncated one, the connection closed.
  void finishHalfway(const QPointer<QTcpSocket>& socket, const Reply& reply, const Payload& payload, qsizetype sent) {
    if (!socket) return;
    Connection* connection = connectionOf(socket);
    if (!connection || connection->closed) return;
    connection->busy = false;
    if (reply.action == Reply::Action::TruncateBody) {
      socket->disconnectFromHost();
      return;
    }
    // The head went out together with the first half, so only body bytes follow.
    socket->write(payload.bytes.sliced(sent));
    QTimer::singleShot(0, socket, [this, socket] {
      if (Connection* c = connectionOf(socket)) processHttp(*c);
    });
  }

  void upgrade(Connection& connection, RecordedRequest request) {
    if (wsRejectStatus) {
      const int status = *wsRejectStatus;
      const std::string body = R"({"error":"rejected"})";
      QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonPhrase(status) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(static_cast<qulonglong>(body.size())) + "\r\nConnection: close\r\n\r\n" +
                       QByteArray::fromStdString(body);
      connection.socket->write(out);
      connection.socket->disconnectFromHost();
      // A rejected handshake goes into the request log. An accepted one does not: it is found
      // through wsConnection() instead.
      log.push_back(std::move(request));
      return;
    }
    // The protocol's proof that the server understood the handshake: the client's key joined with
    // a fixed text, hashed with SHA-1 and written in base64. The client computes the same and
    // refuses the connection when the two differ.
    const std::string key = request.header("Sec-WebSocket-Key").value_or("");
    const QByteArray accept =
        QCryptographicHash::hash(QByteArray::fromStdString(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                 QCryptographicHash::Sha1)
            .toBase64();
    connection.socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " +
                             accept + "\r\n\r\n");
    WsConnectionInfo info;
    info.path = request.path;
    info.query = request.query;
    info.headers = request.headers;
    info.open = true;
    wsInfos.push_back(std::move(info));
    wsSockets.push_back(connection.socket);
    // From here on onReadable passes this connection's bytes to processFrames.
    connection.wsIndex = wsInfos.size() - 1;
    // Frames may have arrived in the same read as the handshake, and no further signal would
    // announce them.
    processFrames(connection);
  }

  // Handles every whole frame in the buffer. One that is still incomplete stays untouched, and its
  // header is read again at the next arrival.
  void processFrames(Connection& connection) {
    const std::size_t index = *connection.wsIndex;
    QByteArray& buffer = connection.buffer;
    while (buffer.size() >= 2 && connection.socket && !connection.closed) {
      const auto* b = reinterpret_cast<const unsigned char*>(buffer.constData());
      const bool fin = b[0] & 0x80;
      const int opcode = b[0] & 0x0F;
      const bool masked = b[1] & 0x80;
      std::uint64_t length = b[1] & 0x7F;
      qsizetype offset = 2;
      // 126 and 127 are no lengths but say that the length follows in two or eight bytes. The
      // bytes 0x82 0xFE 0x01 0x2C open a masked binary frame of 300 bytes, whose mask starts at
      // offset 4.
      if (length == 126) {
        if (buffer.size() < 4) return;
        length = (std::uint64_t(b[2]) << 8) | b[3];
        offset = 4;
      } else if (length == 127) {
        if (buffer.size() < 10) return;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
        offset = 10;
      }
      unsigned char mask[4] = {0, 0, 0, 0};
      if (masked) {
        if (buffer.size() < offset + 4) return;
        std::copy(b + offset, b + offset + 4, mask);
        offset += 4;
      }
      // Compared unsigned in 64 bits, so that an announced length too large for qsizetype does not
      // turn negative and pass as complete.
      if (static_cast<std::uint64_t>(buffer.size() - offset) < length) return;
      std::string payload(buffer.constData() + offset, static_cast<std::size_t>(length));
      if (masked) {
        // The four mask bytes repeat along the payload, and applying the same XOR a second time
        // undoes the client's.
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
      }
      // `b` no longer points at this frame after the removal; the payload, the opcode and the
      // final flag were copied out before it.
      buffer.remove(0, offset + static_cast<qsizetype>(length));

      switch (opcode) {
        case 0x0:  // continuation
          connection.fragment += payload;
          if (fin) deliver(index, connection.fragmentOpcode == 0x2, std::move(connection.fragment));
          // A string that has been moved from holds unspecified content, so it is emptied before
          // the next split message.
          if (fin) connection.fragment.clear();
          break;
        case 0x1:
        case 0x2:
          if (fin) {
            deliver(index, opcode == 0x2, std::move(payload));
          } else {
            // The first frame of a split message. Pings may come between its parts, as they do not
            // touch the fragment.
            connection.fragmentOpcode = opcode;
            connection.fragment = std::move(payload);
          }
          break;
        case 0x8: {  // close
          WsConnectionInfo& info = wsInfos[index];
          // 1005 is the protocol's code for a close frame that names none. Otherwise the first two
          // bytes are the code, high byte first: 0x03 0xE8 is 1000.
          info.closeCode = payload.size() >= 2
                               ? ((static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]))
                               : 1005;
          info.closeReason = payload.size() > 2 ? payload.substr(2) : std::string();
          if (!connection.wsCloseSent) {
            connection.wsCloseSent = true;
            // The answer repeats the code but leaves the reason out; an empty close frame is
            // answered with an empty one.
            connection.socket->write(wsFrame(0x8, payload.substr(0, std::min<std::size_t>(payload.size(), 2))));
          }
          connection.socket->disconnectFromHost();
          return;
        }
        case 0x9:  // ping
          // A pong has to carry the same payload as its ping.
          connection.socket->write(wsFrame(0xA, payload));
          break;
        default:  // pong and reserved opcodes
          break;
      }
    }
  }

  void deliver(std::size_t index, bool binary, std::string data) {
    Frame frame{binary, std::move(data)};
    // Recorded first, so the handler already finds the frame in wsConnection().received. An echo
    // is written before the handler runs and thus goes out ahead of what the handler sends.
    wsInfos[index].received.push_back(frame);
    if (echo) sendFrame(index, frame.binary ? 0x2 : 0x1, frame.data);
    if (frameHandler) frameHandler(index, frame);
  }

  void sendFrame(std::size_t index, int opcode, std::string_view payload) {
    // An index that was never given out throws, while a connection whose socket has been deleted
    // is passed over in silence.
    if (index >= wsSockets.size()) throw std::out_of_range("fixture server: no such WebSocket connection");
    QTcpSocket* socket = wsSockets[index];
    if (!socket) return;
    socket->write(wsFrame(opcode, payload));
  }
};

FixtureServer::FixtureServer() : impl_(std::make_unique<Impl>()) {}
FixtureServer::~FixtureServer() = default;

std::uint16_t FixtureServer::port() const { return impl_->server.serverPort(); }

std::string FixtureServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::string FixtureServer::wsUrl(std::string_view path) const {
  return "ws://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

void FixtureServer::route(std::string method, std::string path, Reply reply) {
  // Both bodies are made before the reply is moved away on the next lines.
  QByteArray body = QByteArray::fromStdString(reply.body);
  QByteArray gzipped = Impl::compressible(reply) ? Impl::gzip(reply.body) : QByteArray();
  auto fixed = std::make_shared<const Reply>(std::move(reply));
  route(std::move(method), std::move(path), [fixed](const RecordedRequest&) { return *fixed; });
  // The call above has just appended this route, so it is the last one. replyFor answers with
  // `fixed` and does not call the copying handler.
  impl_->routes.back().fixed = std::move(fixed);
  impl_->routes.back().body = std::move(body);
  impl_->routes.back().gzipped = std::move(gzipped);
}

void FixtureServer::route(std::string method, std::string path, Handler handler) {
  // The newest route of a method and path answers: an older one of the same is never reached again, and goes.
  auto& routes = impl_->routes;
  // Methods are compared as text, so a new "*" route leaves an older "GET" route in the list,
  // though it now hides it.
  routes.erase(std::remove_if(routes.begin(), routes.end(),
                              [&](const Impl::Route& r) { return r.method == method && r.path == path; }),
               routes.end());
  routes.push_back({std::move(method), std::move(path), std::move(handler), nullptr, {}, {}});
}

void FixtureServer::enqueue(std::string method, std::string path, Reply reply) {
  // Queued replies are kept apart from the routes, so replacing a route does not discard them.
  impl_->queued[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

std::size_t FixtureServer::releaseHeld() {
  // Taken out as a whole first: heldCount() is 0 before anything is sent, and a reply held from
  // now on waits for the next release.
  auto held = std::move(impl_->held);
  impl_->held.clear();
  for (auto& entry : held) {
    // Only a reply held halfway has a count of sent bytes; -1 marks one of which nothing has gone
    // out yet, not even the head.
    if (entry.sent >= 0) {
      impl_->finishHalfway(entry.socket, *entry.reply, entry.payload, entry.sent);
      continue;
    }
    impl_->send(entry.socket, *entry.reply, entry.head, entry.payload);
  }
  // Also counts entries whose client has gone, for which nothing was sent.
  return held.size();
}

std::size_t FixtureServer::heldCount() const { return impl_->held.size(); }

const std::vector<RecordedRequest>& FixtureServer::requests() const { return impl_->log; }
std::size_t FixtureServer::requestCount() const { return impl_->log.size(); }

const RecordedRequest& FixtureServer::lastRequest() const {
  if (impl_->log.empty()) throw std::logic_error("fixture server: no request has arrived");
  return impl_->log.back();
}

void FixtureServer::clearRequests() { impl_->log.clear(); }

// Counts the whole log, not the arrivals since the call: with 2 requests logged, waiting for one
// more means a count of 3, or clearing the log first and passing 1.
bool FixtureServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
  return dispatch::runMainUntil([&] { return impl_->log.size() >= count; }, timeout);
}

std::size_t FixtureServer::connectionCount() const { return impl_->accepted; }

// Affects only handshakes still to come; open WebSocket connections stay.
void FixtureServer::rejectWebSockets(int status) { impl_->wsRejectStatus = status; }
void FixtureServer::acceptWebSockets() { impl_->wsRejectStatus.reset(); }
void FixtureServer::setEcho(bool echo) { impl_->echo = echo; }

void FixtureServer::onContractDeparture(std::function<void(const std::string&)> handler) {
  impl_->departureHandler = std::move(handler);
}

const std::vector<std::string>& FixtureServer::contractDepartures() const { return impl_->departures; }

void FixtureServer::onFrame(std::function<void(std::size_t, const Frame&)> handler) {
  impl_->frameHandler = std::move(handler);
}

std::size_t FixtureServer::wsConnectionCount() const { return impl_->wsInfos.size(); }

const WsConnectionInfo& FixtureServer::wsConnection(std::size_t index) const { return impl_->wsInfos.at(index); }

void FixtureServer::wsSendBinary(std::size_t connection, std::string_view data) { impl_->sendFrame(connection, 0x2, data); }
void FixtureServer::wsSendText(std::size_t connection, std::string_view text) { impl_->sendFrame(connection, 0x1, text); }

// sendFrame checks the index and throws on an unknown one, so the lookup after it stays in range.
// Marking the close as sent keeps processFrames from answering the client's answer.
void FixtureServer::wsClose(std::size_t connection, int code, std::string_view reason) {
  impl_->sendFrame(connection, 0x8, closePayload(code, reason));
  if (QTcpSocket* socket = impl_->wsSockets[connection]) {
    if (auto* c = impl_->connectionOf(socket)) c->wsCloseSent = true;
  }
}

void FixtureServer::wsDrop(std::size_t connection) {
  if (connection >= impl_->wsSockets.size()) throw std::out_of_range("fixture server: no such WebSocket connection");
  // Ends the connection at once and discards unsent bytes; onDisconnected then marks it as no
  // longer open.
  if (QTcpSocket* socket = impl_->wsSockets[connection]) socket->abort();
}

bool FixtureServer::waitForWsConnections(std::size_t count, std::chrono::milliseconds timeout) {
  return dispatch::runMainUntil([&] { return impl_->wsInfos.size() >= count; }, timeout);
}

// The connection need not exist yet: until its index appears the condition is simply false, so
// this waits for the handshake as well as for the frames.
bool FixtureServer::waitForFrames(std::size_t connection, std::size_t count, std::chrono::milliseconds timeout) {
  return dispatch::runMainUntil(
      [&] { return connection < impl_->wsInfos.size() && impl_->wsInfos[connection].received.size() >= count; },
      timeout);
}

void FixtureServer::close() { impl_->shutdown(); }

}  // namespace fixture
