// The sandbox against clients that do not play fair, over real sockets: requests of every shape bounded as their
// bytes come, pipelined requests however their bytes are cut, requests that stop coming, connections that ask to
// close, too many connections from one client or one account, forms and multipart bodies built to be slow, control
// requests from another origin, and WebSocket handshakes and frames that break the protocol, pass the largest
// package or stop coming. What a body costs is checked as work done (fields split, steps of the multipart search,
// accepts that failed), never as time: the times are bench_sandbox_reads's. A repeated send and a relation word
// changed in one class's book are tested with their operations (OperationsTest, MembersOperationsTest).
#include <QProcess>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "sandbox/MessageHub.h"
#include "sandbox/wire/FormBody.h"
#include "tests/sandbox/ClientFrame.h"
#include "tests/sandbox/RawClient.h"
#include "tests/sandbox/SandboxFixture.h"
#include "tests/support/Sanitizers.h"

namespace sandboxtest {
namespace hostileclienttest {

class HostileClientTest : public SandboxFixture {
 protected:
  void configure(sandbox::ServerOptions& options) override {
    options.maxBodyBytes = kLimit;
    options.maxConnectionsPerClient = 8;
  }
  static constexpr std::size_t kLimit = 64 * 1024;

  bool logHas(const std::string& text) const { return log.has(text); }
};

const QByteArray kHelp = "GET /web/help HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray kFeedback = "POST /api/send_feedbacks HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n";

TEST_F(HostileClientTest, EveryRequestShapeIsRefusedOrBoundedAsItsBytesCome) {
  // Each request goes on sending for as long as it is let, up to eight times the limit: the refusal must come
  // while it does, not once everything has been read.
  const QByteArray filler(16 * 1024, 'a');
  const QByteArray chunk = "4000\r\n" + filler + "\r\n";
  struct Case {
    const char* name;
    QByteArray request;  // what is sent first
    QByteArray more;     // then sent again and again
    std::vector<int> statuses;  // the answers in order, the refusal last
  } cases[] = {
      {"chunked body past the limit", kFeedback + "Transfer-Encoding: chunked\r\n\r\n", chunk, {413}},
      {"one chunk declared past the limit", kFeedback + "Transfer-Encoding: chunked\r\n\r\n100000\r\n", filler, {413}},
      {"declared past the limit behind a request in the same packet",
       kHelp + kFeedback + "Content-Length: 314572800\r\n\r\n", filler, {200, 413}},
      {"chunked request, then one declared past the limit",
       kFeedback + "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n" + kFeedback + "Content-Length: 314572800\r\n\r\n",
       filler, {401, 413}},
      {"upgrade to another protocol", kFeedback + "Upgrade: h2c\r\nConnection: Upgrade\r\nContent-Length: 314572800\r\n\r\n",
       filler, {400}},
      {"WebSocket handshake with a body",
       "GET /app/x HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nTransfer-Encoding: chunked\r\n\r\n",
       chunk, {400}},
      {"repeated Content-Length", kFeedback + "Content-Length: 300\r\nContent-Length: 300\r\n\r\n", filler, {400}},
      {"conflicting Content-Length", kFeedback + "Content-Length: 3\r\nContent-Length: 314572800\r\n\r\n", filler, {400}},
      {"Content-Length beside chunked", kFeedback + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, {400}},
      {"another transfer coding", kFeedback + "Transfer-Encoding: gzip, chunked\r\n\r\n", chunk, {501}},
      {"malformed chunk size", kFeedback + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", filler, {400}},
      {"head past its limit in pieces", "GET /web/help HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ", filler, {431}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    RawClient client(server->port());
    client.send(c.request);
    std::vector<int> statuses;
    std::size_t sent = 0;
    while (client.connected() && sent < 8 * kLimit) {
      while (auto reply = client.answer()) statuses.push_back(reply->status);
      if (statuses.size() == c.statuses.size()) break;
      client.send(c.more);
      sent += c.more.size();
    }
    while (statuses.size() < c.statuses.size()) {
      const int status = client.next().status;
      if (status == 0) break;
      statuses.push_back(status);
    }
    EXPECT_EQ(statuses, c.statuses) << "after " << sent << " bytes more";
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(logHas("-> " + std::to_string(c.statuses.back()) + " ")) << testing::PrintToString(log.lines());
  }
  EXPECT_EQ(request("GET", "web/help").status, 200);
}

// Moves the school clock through a connection of its own, opened after the client's: the sandbox takes connections in
// the order they came, so it has taken the client's and the bytes already on it before the clock moves. (A kept-alive
// connection could carry the advance before the client's connection is even taken.)
int advanceClockOnANewConnection(std::uint16_t port, int seconds) {
  const QByteArray body = "seconds=" + QByteArray::number(seconds);
  RawClient control(port);
  control.send("POST /control/advance-clock HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  return control.next().status;
}

TEST_F(HostileClientTest, ARequestThatStopsComingIsAnsweredWhenTheSchoolClockPassesItsTimeout) {
  const auto advance = [this](int seconds) { return advanceClockOnANewConnection(server->port(), seconds); };
  struct Case {
    const char* name;
    QByteArray sent;
  } cases[] = {
      {"half a head", "GET /web/help HTTP/1.1\r\nHost: 127."},
      {"half a body", kFeedback + "Content-Length: 100\r\n\r\ncontent="},
      {"half a chunked body", kFeedback + "Transfer-Encoding: chunked\r\n\r\n10\r\ncontent="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->port());
    client.send(c.sent);
    log.clear();
    ASSERT_EQ(advance(29), 200);
    EXPECT_FALSE(logHas("-> 408"));
    ASSERT_EQ(advance(2), 200);
    EXPECT_TRUE(logHas("-> 408")) << testing::PrintToString(log.lines());
    EXPECT_EQ(client.next().status, 408);
    EXPECT_TRUE(client.waitClosed());
  }
}

TEST_F(HostileClientTest, AConnectionClosesOnceAnsweredWhenItsRequestAsksOrWhenIdle) {
  struct Case {
    const char* name;
    QByteArray requests;
    int answers;
    bool closes;
  } cases[] = {
      {"Connection: close", "GET /web/help HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 1, true},
      {"HTTP/1.0", "GET /web/help HTTP/1.0\r\n\r\n", 1, true},
      {"HTTP/1.0 kept alive", "GET /web/help HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 1, false},
      {"HTTP/1.1", kHelp, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->port());
    client.send(c.requests);
    for (int i = 0; i < c.answers; ++i) {
      const auto reply = client.next();
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.head.toLower().contains("connection: close"), c.closes) << reply.head.toStdString();
    }
    if (c.closes) {
      EXPECT_TRUE(client.waitClosed());
      continue;
    }
    // A connection kept alive takes the next request, and closes when it has had none for its idle time (two
    // minutes of the school's clock).
    client.send(kHelp);
    EXPECT_EQ(client.next().status, 200);
    ASSERT_EQ(request("POST", "control/advance-clock", {{"seconds", "119"}}).status, 200);
    EXPECT_TRUE(client.connected());
    ASSERT_EQ(request("POST", "control/advance-clock", {{"seconds", "2"}}).status, 200);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.in.isEmpty());
  }
}

TEST_F(HostileClientTest, AClientPastItsConnectionCapMakesItsLongestWaitingConnectionGiveWay) {
  // Thirty connections that send half a head and stop; the client may hold eight.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 30; ++i) {
    stalled.push_back(std::make_unique<RawClient>(server->port()));
    stalled.back()->send("GET /web/help HTTP/1.1\r\n");
  }
  ASSERT_TRUE(dispatch::runMainUntil([&] {
    return std::count_if(stalled.begin(), stalled.end(), [](const auto& c) { return c->connected(); }) <= 8;
  }));
  // The oldest went first; the newest still wait; a request now is answered all the same.
  EXPECT_FALSE(stalled.front()->connected());
  EXPECT_TRUE(stalled.back()->connected());
  EXPECT_LE(server->httpConnectionCount(), 8u);
  EXPECT_EQ(request("GET", "web/help").status, 200);
}

// The boundary search costs the body's length alone, whatever the boundary and the body are made of.
TEST(MultipartTest, ParsingTakesWorkInProportionToTheBodyAlone) {
  // Runs of 71 dashes: a search for a delimiter of 72 dashes that compared the whole delimiter again at each byte
  // would take some 70 steps a byte, one of 3 characters a few. Neither is there.
  std::string body;
  while (body.size() < (8u << 20)) body += std::string(71, '-') + "x";
  for (const std::string& boundary : {std::string("z"), std::string(wire::kMaxBoundaryLength, '-')}) {
    SCOPED_TRACE(boundary.size());
    const std::size_t before = wire::parseWork().multipartSteps;
    EXPECT_TRUE(wire::parseMultipart(body, boundary).empty());
    const std::size_t steps = wire::parseWork().multipartSteps - before;
    EXPECT_GE(steps, body.size());
    EXPECT_LE(steps, 2 * body.size());
  }

  // The parts themselves; a boundary RFC 2046 does not allow parses nothing.
  const std::string form = "--b\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nk1\r\n"
                           "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n\r\n--\r\n--b--\r\n";
  const auto parts = wire::parseMultipart(form, "b");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "key");
  EXPECT_EQ(parts[0].data, "k1");
  EXPECT_EQ(parts[1].fileName, "f");
  EXPECT_EQ(parts[1].data, "\r\n--");
  for (const std::string& bad : {std::string(), std::string(71, 'b'), std::string("a\nb")}) {
    EXPECT_FALSE(wire::isValidBoundary(bad));
    EXPECT_TRUE(wire::parseMultipart("--" + bad + "\r\n\r\nx\r\n--" + bad + "--", bad).empty());
  }
}

class LargeBodyTest : public SandboxFixture {
 protected:
  void configure(sandbox::ServerOptions& options) override { options.maxBodyBytes = 9u << 20; }

  // What the sandbox's form readers have done so far.
  wire::ParseWork parseWork() {
    wire::ParseWork work;
    server->call([&] { work = wire::parseWork(); });
    return work;
  }
};

TEST_F(LargeBodyTest, AnUploadWithAHugeBoundaryIsRefusedUnread) {
  // Runs of a thousand dashes: a search for the delimiter would compare a thousand bytes at nearly every byte.
  const std::string boundary(60 * 1024, '-');
  QByteArray body;
  while (body.size() < (8 << 20)) body += QByteArray(1000, '-') + "x";
  const auto before = parseWork();
  const auto answer = request("POST", "upload", {}, body, QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
  EXPECT_EQ(answer.status, 401) << answer.raw;  // no token read
  EXPECT_EQ(parseWork().multipartSteps, before.multipartSteps);
}

TEST_F(LargeBodyTest, AFormOfTwoMillionFieldsIsRefusedAfterItsFirstFieldsAndABodyNoRouteTakesIsNotRead) {
  QByteArray form;
  form.reserve(8 << 20);
  while (form.size() < (8 << 20)) form += "a=b&";
  const QByteArray head = "Host: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          QByteArray::number(form.size()) + "\r\n\r\n";
  struct Case {
    const char* path;
    int status;
    std::size_t pairs;  // split off the form at most
  } cases[] = {{"/api/send_feedbacks", 400, 4096}, {"/nothing/here", 404, 0}, {"/web/help", 404, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto before = parseWork();
    // The form goes in pieces; beside it, another client's page is answered.
    RawClient sender(server->port());
    sender.send(QByteArray("POST ") + c.path + " HTTP/1.1\r\n" + head + form.left(form.size() / 2));
    EXPECT_EQ(request("GET", "web/help").status, 200);
    sender.send(form.mid(form.size() / 2));
    EXPECT_EQ(sender.next().status, c.status);
    EXPECT_LE(parseWork().formPairs - before.formPairs, c.pairs);
  }
  // Each field a request logs is cut.
  log.clear();
  request("POST", "api/send_feedbacks", {{"content", std::string(1 << 20, 'x')}});
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(lines[0].size(), 1024u);
}

TEST_F(HostileClientTest, AWebSocketMessagePastTheLargestPackageClosesTheConnectionWith1009) {
  auto client = connect(sessionOf(kTeacher));
  ASSERT_TRUE(client->waitFor(1, 0));
  client->sendRaw(wire::Bytes(sandbox::MessageHub::kMaxMessageBytes + 1, 7));
  ASSERT_TRUE(client->waitClosed());
  EXPECT_EQ(client->closeCode, 1009);
}

// A WebSocket client on a raw connection: the handshake by hand, then frames written byte for byte, and the
// server's frames read back (packages, pongs, a close).
struct RawWebSocket {
  RawClient raw;
  std::vector<wire::Package> packages;
  std::vector<std::string> pongs;
  std::optional<int> closeCode;  // of the server's close frame
  bool maskedFrameCame = false;  // a server frame must never be masked

  explicit RawWebSocket(std::uint16_t port) : raw(port) {}

  static QByteArray handshake(const std::string& session, const std::string& extraHeaders = {}) {
    return QByteArray::fromStdString("GET /app/" + session + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\n" + extraHeaders + "\r\n");
  }
  static QByteArray goodHandshake(const std::string& session) {
    return handshake(session, "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n");
  }
  static QByteArray frame(int opcode, bool fin, const QByteArray& payload, bool masked = true) {
    return QByteArray::fromStdString(clientFrame(opcode, fin, payload.toStdString(), masked));
  }
  // An enciphered heartbeat package.
  static QByteArray heartbeat(const std::string& from, std::uint64_t pkgId) {
    wire::Header h;
    h.mainType = 2;
    h.serviceType = 1;
    h.pkgId = pkgId;
    h.dataType = 0;
    h.fromId = from;
    h.toId = wire::kServiceId;
    const wire::Bytes sealed = wire::encrypt(wire::encode(h));
    return QByteArray(reinterpret_cast<const char*>(sealed.data()), static_cast<qsizetype>(sealed.size()));
  }

  // Reads the server's frames that came whole.
  void read() {
    raw.in += raw.socket.readAll();
    for (;;) {
      if (raw.in.size() < 2) return;
      const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(raw.in[i]); };
      maskedFrameCame = maskedFrameCame || (byte(1) & 0x80) != 0;
      std::uint64_t length = byte(1) & 0x7f;
      qsizetype at = 2;
      if (length >= 126) {
        const qsizetype n = length == 126 ? 2 : 8;
        if (raw.in.size() < 2 + n) return;
        length = 0;
        for (qsizetype i = 0; i < n; ++i) length = length << 8 | byte(2 + i);
        at += n;
      }
      if (static_cast<std::uint64_t>(raw.in.size() - at) < length) return;
      const QByteArray payload = raw.in.mid(at, static_cast<qsizetype>(length));
      const int opcode = byte(0) & 0x0f;
      raw.in.remove(0, at + static_cast<qsizetype>(length));
      if (opcode == 2) {
        auto plain = wire::decrypt(wire::Bytes(payload.begin(), payload.end()));
        if (auto p = plain ? wire::decode(*plain) : std::nullopt) packages.push_back(*p);
      } else if (opcode == 10) {
        pongs.push_back(payload.toStdString());
      } else if (opcode == 8 && payload.size() >= 2) {
        closeCode = static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1]);
      }
    }
  }
  bool acked(std::uint64_t pkgId) const {
    return std::any_of(packages.begin(), packages.end(),
                       [&](const wire::Package& p) { return p.header.pkgId == pkgId && p.header.has(wire::kMetaSendAck); });
  }
  bool waitFor(const std::function<bool()>& condition) {
    dispatch::runMainUntil([&] {
      read();
      return condition() || !raw.connected();
    });
    read();
    return condition();
  }
  // The handshake's answer, then the system-ready package.
  bool open(const std::string& session) {
    raw.send(goodHandshake(session));
    return raw.next().status == 101 && waitFor([&] { return !packages.empty(); });
  }
  bool waitClosed() {
    const bool closed = raw.waitClosed();
    read();
    return closed;
  }
};

// Lines of the log that say the message service heard a heartbeat.
std::size_t heartbeatsHeard(const LogLines& log) {
  const auto lines = log.lines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("WS heartbeat", 0) == 0; }));
}

TEST_F(HostileClientTest, MaskedFramesReachTheMessageServiceHoweverTheyComeAndControlFramesAreAnswered) {
  const Json me = signIn(kTeacher);
  const std::string session = me["session_id"], oid = me["oid"];
  RawWebSocket ws(server->port());
  // A heartbeat in the handshake's own packet; one split inside its head; one in fragments with a ping between.
  const QByteArray first = RawWebSocket::frame(2, true, RawWebSocket::heartbeat(oid, 1));
  const QByteArray second = RawWebSocket::frame(2, true, RawWebSocket::heartbeat(oid, 2));
  const QByteArray third = RawWebSocket::heartbeat(oid, 3);
  ws.raw.send(RawWebSocket::goodHandshake(session) + first);
  const auto answer = ws.raw.next();
  ASSERT_EQ(answer.status, 101);
  EXPECT_TRUE(answer.head.contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")) << answer.head.toStdString();
  ASSERT_TRUE(ws.waitFor([&] { return ws.acked(1); }));
  for (const QByteArray& piece : {second.left(1), second.mid(1, 4), second.mid(5)}) ws.raw.send(piece);
  ASSERT_TRUE(ws.waitFor([&] { return ws.acked(2); }));
  ws.raw.send(RawWebSocket::frame(2, false, third.left(50)) + RawWebSocket::frame(9, true, "p") +
              RawWebSocket::frame(0, true, third.mid(50)));
  ASSERT_TRUE(ws.waitFor([&] { return ws.acked(3) && !ws.pongs.empty(); }));
  EXPECT_EQ(ws.pongs, std::vector<std::string>{"p"});
  EXPECT_TRUE(dispatch::runMainUntil([&] { return heartbeatsHeard(log) == 3; }));
  EXPECT_EQ(ws.packages.front().header.mainType, 1);  // system-ready came first
  EXPECT_FALSE(ws.maskedFrameCame);

  // The client closes: its status comes back and the sandbox ends the connection.
  ws.raw.send(RawWebSocket::frame(8, true, QByteArray("\x03\xe9", 2) + "bye"));
  ASSERT_TRUE(ws.waitClosed());
  EXPECT_EQ(ws.closeCode, 1001);
  EXPECT_TRUE(dispatch::runMainUntil([&] { return server->connectionCount() == 0; }));
}

TEST_F(HostileClientTest, AFrameTheProtocolRefusesClosesTheWebSocketBeforeTheMessageServiceSeesIt) {
  const Json me = signIn(kTeacher);
  const std::string session = me["session_id"], oid = me["oid"];
  const QByteArray heartbeat = RawWebSocket::heartbeat(oid, 9);
  struct Case {
    const char* name;
    QByteArray sent;
    int closeCode;
    const char* logged;
    bool withHandshake;  // sent in the handshake's own packet
  } cases[] = {
      {"an unmasked package", RawWebSocket::frame(2, true, heartbeat, false), 1002, "closed 1002: an unmasked frame", false},
      {"an unmasked package along the handshake", RawWebSocket::frame(2, true, heartbeat, false), 1002,
       "closed 1002: an unmasked frame", true},
      // Only the head is sent: the refusal cannot wait for the payload.
      {"a frame past the largest package, its head alone",
       QByteArray::fromStdString(clientFrameHead64(2, sandbox::MessageHub::kMaxMessageBytes + 1)), 1009, "closed 1009",
       false},
      {"a package behind reserved bits", [&] {
         QByteArray f = RawWebSocket::frame(2, true, heartbeat);
         f[0] = static_cast<char>(f[0] | 0x40);
         return f;
       }(), 1002, "closed 1002: reserved bits", false},
      {"a text message that is not UTF-8", RawWebSocket::frame(1, true, "\xff"), 1007, "closed 1007", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    RawWebSocket ws(server->port());
    if (c.withHandshake) {
      ws.raw.send(RawWebSocket::goodHandshake(session) + c.sent);
      ASSERT_EQ(ws.raw.next().status, 101);
    } else {
      ASSERT_TRUE(ws.open(session));
      ws.raw.send(c.sent);
    }
    ASSERT_TRUE(ws.waitClosed());
    EXPECT_EQ(ws.closeCode, c.closeCode);
    EXPECT_FALSE(ws.acked(9));
    EXPECT_TRUE(dispatch::runMainUntil([&] { return logHas(c.logged); })) << testing::PrintToString(log.lines());
    EXPECT_EQ(heartbeatsHeard(log), 0u);
    EXPECT_TRUE(dispatch::runMainUntil([&] { return server->connectionCount() == 0; }));
  }
}

TEST_F(HostileClientTest, AWebSocketClientThatKeepsItsSideOpenAfterTheSandboxClosesIsCutAfterTheIdleTime) {
  const std::string session = sessionOf(kTeacher);
  // A plain socket, which stays open when the sandbox closes its side (a QTcpSocket would close with it).
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const QByteArray bytes = RawWebSocket::goodHandshake(session) + RawWebSocket::frame(2, true, "x", false);
  EXPECT_EQ(::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL), bytes.size());
  // The sandbox's close frame (0x88, status 1002) comes; the client keeps its side open, and five seconds of the
  // school's clock later the sandbox cuts the connection.
  const timeval five{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
  std::string in;
  char buffer[4096];
  while (in.find("\x88\x02\x03\xea") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "no close frame came";
    in.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_FALSE(logHas("closed 1002"));  // the sandbox still waits for the client's close
  ASSERT_EQ(request("POST", "control/advance-clock", {{"seconds", "6"}}).status, 200);
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
  }
  EXPECT_TRUE(n == 0 || errno == ECONNRESET) << std::strerror(errno);  // not the receive time limit
  EXPECT_TRUE(dispatch::runMainUntil([&] { return logHas("closed 1002"); }));
  EXPECT_TRUE(dispatch::runMainUntil([&] { return server->connectionCount() == 0; }));
  ::close(fd);
}

TEST_F(HostileClientTest, AWebSocketHandshakeWithoutAValidKeyOrOfAnotherVersionIsAnswered400) {
  const std::string session = sessionOf(kTeacher);
  struct Case {
    const char* name;
    std::string headers;
    QByteArray before;  // requests sent in the same packet before the handshake, each answered 200
  } cases[] = {
      {"no key", "Sec-WebSocket-Version: 13\r\n", {}},
      {"a key of 15 bytes", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j\r\nSec-WebSocket-Version: 13\r\n", {}},
      {"a key that is not base64", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub2*jZQ==\r\nSec-WebSocket-Version: 13\r\n", {}},
      {"two keys", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\n",
       {}},
      {"no version", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", {}},
      {"version 8", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n", {}},
      {"version 8 behind a request", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n", kHelp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->port());
    client.send(c.before + RawWebSocket::handshake(session, c.headers));
    if (!c.before.isEmpty()) {
      EXPECT_EQ(client.next().status, 200);
    }
    EXPECT_EQ(client.next().status, 400);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.in.isEmpty()) << client.in.toStdString();
  }
  EXPECT_EQ(server->connectionCount(), 0u);

  // A good handshake behind a request in the same packet opens once that request is answered.
  RawWebSocket ws(server->port());
  ws.raw.send(kHelp + RawWebSocket::goodHandshake(session));
  EXPECT_EQ(ws.raw.next().status, 200);
  EXPECT_EQ(ws.raw.next().status, 101);
  EXPECT_TRUE(ws.waitFor([&] { return !ws.packages.empty(); }));  // system-ready
}

TEST_F(HostileClientTest, RequestsThatOneParserReadsEndAnsweredHoweverTheirBytesAreCut) {
  // Two requests in one go, sent in two pieces cut at every byte: both are answered, in order.
  const QByteArray pair = kHelp + "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (qsizetype cut = 1; cut < pair.size(); ++cut) {
    SCOPED_TRACE(cut);
    RawClient client(server->port());
    client.send(pair.left(cut));
    client.send(pair.mid(cut));
    EXPECT_EQ(client.next().status, 200);
    ASSERT_EQ(client.next().status, 404);
  }
  // A chunked body whose lines end in a bare LF is refused, not waited on for ever.
  RawClient bare(server->port());
  bare.send(kFeedback + "Transfer-Encoding: chunked\r\n\r\n3\na=1\n0\n\n");
  EXPECT_EQ(bare.next().status, 400);
  EXPECT_TRUE(bare.waitClosed());
}

TEST_F(HostileClientTest, TenThousandPipelinedRequestsAreAllAnsweredInOrder) {
  RawClient client(server->port());
  QByteArray requests;
  std::vector<int> expected;
  for (int i = 0; i < 10000; ++i) {
    const bool found = i % 3 != 0;
    requests += found ? kHelp : QByteArray("GET /nothing/" + QByteArray::number(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    expected.push_back(found ? 200 : 404);
  }
  client.send(requests);
  std::vector<int> statuses;
  while (statuses.size() < expected.size()) {
    const int status = client.next().status;
    if (status == 0) break;
    statuses.push_back(status);
  }
  EXPECT_EQ(statuses, expected);
  EXPECT_TRUE(client.connected());
}

TEST_F(HostileClientTest, AStalledHalfMessageClosesItsWebSocketWhenTheSchoolClockPassesTheRequestTime) {
  RawWebSocket ws(server->port());
  ASSERT_TRUE(ws.open(sessionOf(kTeacher)));
  // A frame's head that declares 1,000 bytes, and ten of them.
  std::string frame = clientFrame(2, true, std::string(1000, 'x'));
  ws.raw.send(QByteArray::fromStdString(frame.substr(0, 2 + 2 + 4 + 10)));
  ASSERT_EQ(request("POST", "control/advance-clock", {{"seconds", "29"}}).status, 200);
  EXPECT_TRUE(ws.raw.connected());
  ASSERT_EQ(request("POST", "control/advance-clock", {{"seconds", "2"}}).status, 200);
  EXPECT_TRUE(ws.waitClosed());
  EXPECT_TRUE(dispatch::runMainUntil([&] { return server->connectionCount() == 0; }));
  EXPECT_TRUE(logHas("stopped coming"));
}

TEST_F(HostileClientTest, AControlRequestOfAnotherHostOrOriginIsRefused) {
  const std::string own = "127.0.0.1:" + std::to_string(server->port());
  struct Case {
    const char* name;
    std::string headers;
    int status;
  } cases[] = {
      {"own host", "Host: " + own + "\r\n", 200},
      {"own host and origin", "Host: " + own + "\r\nOrigin: http://" + own + "\r\n", 200},
      {"foreign origin", "Host: " + own + "\r\nOrigin: http://school.example\r\n", 403},
      {"null origin", "Host: " + own + "\r\nOrigin: null\r\n", 403},
      {"foreign host", "Host: school.example:" + std::to_string(server->port()) + "\r\n", 403},
      {"no host", "", 403},
  };
  const auto now = [&] { return request("POST", "control/advance-clock", {{"seconds", "0"}}).body.value("now", std::int64_t{0}); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = now();
    RawClient client(server->port());
    client.send(QByteArray::fromStdString("POST /control/advance-clock HTTP/1.1\r\n" + c.headers +
                                          "Content-Type: application/x-www-form-urlencoded\r\n"
                                          "Content-Length: 12\r\n\r\nseconds=3600"));
    EXPECT_EQ(client.next().status, c.status);
    // The clock moved an hour only where the request was obeyed.
    EXPECT_EQ(now() - before >= 3'600'000, c.status == 200);
  }
}

// The sandbox with its default limits: 256 connections a client, two minutes idle.
using CrowdTest = SandboxFixture;

TEST_F(CrowdTest, ConnectionsOfOneClientHoldingEveryPlaceMakeWayForANewClient) {
  // 256 connections, each with two requests in one go, both answered.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 256; ++i) {
    held.push_back(std::make_unique<RawClient>(server->port()));
    held.back()->send(kHelp + kHelp);
  }
  for (auto& client : held) {
    EXPECT_EQ(client->next().status, 200);
    EXPECT_EQ(client->next().status, 200);
  }
  EXPECT_EQ(request("GET", "web/help").status, 200);
}

TEST_F(CrowdTest, MessageServiceConnectionsOfOneAccountMakeWayForEachOtherAndForOtherAccounts) {
  const std::string teacher = sessionOf(kTeacher);
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 256; ++i) {
    clients.push_back(connect(teacher));
    ASSERT_TRUE(clients.back()->waitFor(1, 0)) << i;
  }
  auto parent = connect(sessionOf(kParent));
  EXPECT_NE(parent->waitFor(1, 0), nullptr);
  // The account keeps its newest few.
  const auto open = [&] {
    return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c->closed; }));
  };
  EXPECT_TRUE(dispatch::runMainUntil([&] { return open() == sandbox::MessageHub::kMaxConnectionsPerUser; })) << open();
  EXPECT_FALSE(clients.back()->closed);
  EXPECT_EQ(clients.front()->closeCode, 1008);
}

// A sandbox in a process of its own, so that its memory, processor time and descriptors are its own; and blocking
// clients, each send and read bounded in time.
class SandboxProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int fd : clients) ::close(fd);
    if (!child) return;
    child->terminate();
    child->waitForFinished();
  }

  void start(const QStringList& options, std::optional<rlim_t> descriptors = std::nullopt) {
    child = std::make_unique<QProcess>();
    child->setStandardOutputFile(dir.path() + "/sandbox.log");
    if (testbuild::kSanitized) {
      // Memory freed goes back at once instead of waiting in AddressSanitizer's quarantine (256 MB), which the
      // resident size would count.
      auto environment = QProcessEnvironment::systemEnvironment();
      QString asan = environment.value("ASAN_OPTIONS");
      if (!asan.isEmpty()) asan += ':';
      environment.insert("ASAN_OPTIONS", asan + "quarantine_size_mb=0");
      child->setProcessEnvironment(environment);
    }
    if (descriptors) {
      child->setChildProcessModifier([n = *descriptors] {
        const rlimit limit{n, n};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      });
    }
    child->start(KOLUMTA_SANDBOX_EXE, QStringList{"--port", "0", "--data-dir", dir.path()} + options);
    ASSERT_TRUE(child->waitForStarted());
    // The port file is made, then written: it is read again until it names a port.
    dispatch::runMainUntil([&] {
      QFile portFile(dir.path() + "/sandbox.port");
      if (portFile.open(QIODevice::ReadOnly)) port = static_cast<std::uint16_t>(portFile.readAll().trimmed().toInt());
      return port > 0 || child->state() != QProcess::Running;
    });
    ASSERT_GT(port, 0) << child->readAllStandardError().toStdString();
  }

  // A connected blocking socket whose sends and reads give up after five seconds; closed at the end of the test.
  int connectClient() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval five{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    clients.push_back(fd);
    return fd;
  }
  static bool sendAll(int fd, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at), MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += n;
    }
    return true;
  }
  // The status of a GET on a new connection; 0 when no answer came.
  int get(const char* path) {
    const int fd = connectClient();
    sendAll(fd, QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray in;
    char buffer[4096];
    while (!in.contains("\r\n\r\n")) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return 0;
      in.append(buffer, n);
    }
    return in.mid(9, 3).toInt();
  }

  // The lines of the sandbox's log so far that hold `text`.
  std::size_t logLinesWith(const std::string& text) const {
    std::ifstream log((dir.path() + "/sandbox.log").toStdString());
    std::size_t n = 0;
    for (std::string line; std::getline(log, line);) n += line.find(text) != std::string::npos;
    return n;
  }

  // A figure of the sandbox's /proc/PID/status, in kB.
  long statusKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(child->processId()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
  }
  QTemporaryDir dir;
  std::unique_ptr<QProcess> child;
  std::uint16_t port = 0;
  std::vector<int> clients;
};

TEST_F(SandboxProcessTest, RequestsOfEveryShapePastTheLimitLeaveTheMemoryWhereItWas) {
  start({"--max-body-bytes", "1048576"});
  ASSERT_EQ(get("/web/help"), 200);
  // The peak from here on (writing 5 sets the high-water mark to the resident size now).
  std::ofstream(("/proc/" + std::to_string(child->processId()) + "/clear_refs").c_str()) << "5";
  const long idle = statusKb("VmHWM");
  const QByteArray filler(64 * 1024, 'a');
  const QByteArray chunk = "10000\r\n" + filler + "\r\n";
  const std::pair<QByteArray, QByteArray> shapes[] = {
      {kFeedback + "Transfer-Encoding: chunked\r\n\r\n", chunk},
      {kHelp + kFeedback + "Content-Length: 2000000000\r\n\r\n", filler},
      {kFeedback + "Upgrade: h2c\r\nConnection: Upgrade\r\nContent-Length: 2000000000\r\n\r\n", filler},
      {kFeedback + "Content-Length: 2000000000\r\nContent-Length: 2000000000\r\n\r\n", filler},
      {kFeedback + "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n" + kFeedback +
           "Content-Length: 2000000000\r\n\r\n", filler},
      {"GET /web/help HTTP/1.1\r\nX-Long: ", filler},
  };
  for (const auto& [head, more] : shapes) {
    SCOPED_TRACE(head.toStdString());
    const int fd = connectClient();
    bool open = sendAll(fd, head);
    for (int i = 0; open && i < 1024; ++i) open = sendAll(fd, more);  // 64 MiB, or until the sandbox stops it
  }
  EXPECT_EQ(get("/web/help"), 200);
  EXPECT_LT(statusKb("VmHWM") - idle, 8 * 1024) << "kB over the resident size before";
}

TEST_F(SandboxProcessTest, HalfOpenConnectionsPastItsDescriptorsNeitherSpinNorStopARequest) {
  // UndefinedBehaviorSanitizer checks the type of an object whose class it meets for the first time through a pipe
  // it opens, and so stops a process that has no descriptor left with a report of an invalid object.
  if (testbuild::kSanitized) GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
  start({"--max-connections", "100000"}, 64);
  // Five times as many connections as the sandbox has descriptors, each with half a head.
  constexpr int kConnections = 300;
  for (int i = 0; i < kConnections; ++i) sendAll(connectClient(), "GET /web/help HTTP/1.1\r\n");
  EXPECT_EQ(get("/web/help"), 200);
  // Each accept that found no descriptor made the longest-idle connection give way, and the next accept took the
  // descriptor it left: one failed accept at most for each connection that came, however slowly the machine ran.
  // An accept offered the same connection again and again would have logged a line each time.
  const std::size_t gaveWay = logLinesWith("closed to make way"), failed = logLinesWith("accept");
  EXPECT_GT(gaveWay, 0u);
  EXPECT_LE(gaveWay + failed, std::size_t{kConnections + 1});
}

}  // namespace hostileclienttest
}  // namespace sandboxtest
