#include "sandbox/SandboxServer.h"

#include <QAbstractHttpServer>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <regex>

#include <sys/socket.h>

#include "contract/Contract.h"
#include "sandbox/MessageHub.h"
#include "sandbox/Operations.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/wire/FormBody.h"
#include "sandbox/wire/WebSocketFrames.h"
#include "sandbox/wire/WireCodec.h"

namespace sandbox {

bool parseFaultMode(const std::string& name, FaultMode* mode) {
  static const std::map<std::string, FaultMode> names = {
      {"off", FaultMode::Off},         {"non-JSON", FaultMode::NonJson},        {"non-json", FaultMode::NonJson},
      {"null", FaultMode::Null},       {"wrong-types", FaultMode::WrongTypes}, {"wrong types", FaultMode::WrongTypes},
      {"500", FaultMode::ServerError}, {"hang", FaultMode::Hang},              {"reset", FaultMode::Reset}};
  auto it = names.find(name);
  if (it == names.end()) return false;
  *mode = it->second;
  return true;
}

namespace {

// Text replies of at least this many bytes go gzip-compressed to a client that accepts it (pictures are compressed
// already).
constexpr qsizetype kGzipFrom = 1024;

const char* methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
  }
}

// Every value of a reply replaced by one of another JSON type: texts become numbers, numbers and booleans texts,
// lists objects and objects lists.
Json wrongTypes(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      const Json& v = it.value();
      if (v.is_string()) out[it.key()] = 7;
      else if (v.is_number() || v.is_boolean()) out[it.key()] = "7";
      else if (v.is_array()) out[it.key()] = Json::object({{"0", "x"}});
      else if (v.is_object()) out[it.key()] = Json::array({wrongTypes(v)});
      else out[it.key()] = Json::array();
    }
    return out;
  }
  return Json::array();
}

// A file name under the uploads folder for a cloud-store key: the key's characters that are safe in a name, the
// rest as %XX, so no key can leave the folder.
std::string fileNameOfKey(const std::string& key) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(static_cast<char>(c));
    else out += {'%', digits[c >> 4], digits[c & 15]};
  }
  if (out.empty() || out == "." || out == "..") out = "%2E" + out;
  return out;
}

// The picture store's size query, "imageView2/0/w/<N>/h/<N>/q/<Q>": a width or a height limit or both (in that
// order), and an optional JPEG quality (1–100, 80 when left out). Anything else is not this query.
struct PictureSize {
  int width = 0;  // 0: no limit
  int height = 0;
  int quality = 80;
};

std::optional<PictureSize> parsePictureSize(const std::string& query) {
  static const std::regex form(R"(imageView2/0(?:/w/([1-9][0-9]{0,4}))?(?:/h/([1-9][0-9]{0,4}))?(?:/q/([1-9][0-9]?|100))?)");
  std::smatch m;
  if (!std::regex_match(query, m, form) || (!m[1].matched && !m[2].matched)) return std::nullopt;
  PictureSize size;
  if (m[1].matched) size.width = std::stoi(m[1].str());
  if (m[2].matched) size.height = std::stoi(m[2].str());
  if (m[3].matched) size.quality = std::stoi(m[3].str());
  return size;
}

// The stored picture within the size's limits (aspect kept, never enlarged) as a JPEG of its quality; nullopt when
// the stored file is not a picture this store can read, which is then served as it is. JPEG files are decoded
// straight to the smaller size, so a large photo costs little to shrink.
std::optional<QByteArray> sizedPicture(const QByteArray& data, const PictureSize& limit) {
  QBuffer source;
  source.setData(data);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty()) return std::nullopt;
  double scale = 1;
  if (limit.width > 0) scale = std::min(scale, double(limit.width) / full.width());
  if (limit.height > 0) scale = std::min(scale, double(limit.height) / full.height());
  const QSize target(std::max(1, int(std::lround(full.width() * scale))), std::max(1, int(std::lround(full.height() * scale))));
  if (target != full) reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // A picture with transparency shows white where it is clear, as a JPEG cannot carry it.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, image);
    image = std::move(flat);
  }
  QByteArray out;
  QBuffer sink(&out);
  sink.open(QIODevice::WriteOnly);
  QImageWriter writer(&sink, "jpeg");
  writer.setQuality(limit.quality);
  if (!writer.write(image)) return std::nullopt;
  return out;
}

}  // namespace

class HttpFront;
class GuardedTcpServer;

struct SandboxServer::Impl {
  ServerOptions options;
  std::unique_ptr<SandboxStore> store;
  std::unique_ptr<SchoolService> service;
  std::unique_ptr<MessageHub> hub;
  std::unique_ptr<HttpFront> http;
  GuardedTcpServer* guard = nullptr;  // owned by http
  std::map<std::string, FaultMode> faults;
  // While true, the message service is away: its handshakes are answered 503 (/control/message-service).
  bool messageServiceDown = false;
  std::uint16_t port = 0;
  std::string portFile;

  void log(const std::string& line) const {
    if (options.log) options.log(line);
  }
  std::string uploadsDir() const { return options.dataDir + "/uploads"; }
};

// Follows the requests of one connection byte by byte, as they come and before the HTTP server reads them, so that
// no request is buffered past its limits: a head (64 KiB; 431 past it), a body of declared length (413 as soon as
// the head declares too much), a chunked body (413 as soon as a chunk's size takes it past the limit), requests one
// after another on one connection (pipelined ones too). What it cannot follow is refused, never let through: a
// repeated or conflicting Content-Length (400), a transfer coding other than chunked (501), an upgrade to anything
// but a WebSocket or a WebSocket handshake with a body (400). It stops at a WebSocket handshake: the frames after
// it are read by the WebSocket side (WebSocketLink), which bounds them itself.
class RequestFramer {
 public:
  struct Refusal {
    int status = 400;
    std::string text;
    std::string method, path;  // of the refused request, as far as its head came
    // Bytes of the refused request's body still to come after what was fed, when its head declared them.
    std::optional<std::uint64_t> bodyLeft;
    std::size_t after = 0;  // requests whose head came before this one's
  };
  // A WebSocket handshake's request: its target and the values of its key and version headers ("" when missing or
  // repeated).
  struct Handshake {
    std::string target;
    std::string key, version;
    std::size_t following = 0;  // bytes of the feed after the handshake's head: the client's first frames
  };
  struct Outcome {
    std::optional<Refusal> refusal;
    std::optional<Handshake> webSocket;  // a WebSocket handshake that just ended; the framer follows no more
  };

  RequestFramer(std::size_t maxHead, std::uint64_t maxBody) : maxHead_(maxHead), maxBody_(maxBody) {}

  Outcome feed(std::string_view in) {
    while (!in.empty()) {
      switch (phase_) {
        case Phase::Head: {
          if (head_.empty()) {  // blank lines between requests are skipped, as the HTTP server does
            while (!in.empty() && (in.front() == '\r' || in.front() == '\n')) in.remove_prefix(1);
            if (in.empty()) return {};
            method_.clear();
            path_.clear();
            counted_ = false;
          }
          const std::size_t before = head_.size();
          head_.append(in.substr(0, std::min(in.size(), maxHead_ + 4 - std::min(maxHead_ + 4, before))));
          std::size_t endLength = 0;
          const std::size_t end = headEnd(before >= 3 ? before - 3 : 0, &endLength);
          if (end == std::string::npos || end > maxHead_) {
            if (head_.size() > maxHead_) return refuse(431, "请求头太大");
            return {};  // everything fed is part of the head
          }
          in.remove_prefix(end + endLength - before);
          const std::string head = head_.substr(0, end);
          head_.clear();
          Outcome outcome = begin(head, in.size());
          if (outcome.refusal || outcome.webSocket) return outcome;
          break;
        }
        case Phase::Body:
        case Phase::ChunkData: {
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size()));
          left_ -= n;
          in.remove_prefix(n);
          if (left_ == 0) phase_ = phase_ == Phase::Body ? Phase::Head : Phase::ChunkEnd;
          break;
        }
        case Phase::ChunkSize:
        case Phase::Trailer: {
          const std::size_t newline = in.find('\n');
          const std::string_view piece = in.substr(0, newline == std::string_view::npos ? in.size() : newline);
          if (line_.size() + piece.size() > kMaxLine) {
            if (phase_ == Phase::Trailer) return refuse(431, "请求头太大");
            return refuse(400, "分块长度无效");
          }
          line_.append(piece);
          if (newline == std::string_view::npos) return {};
          in.remove_prefix(newline + 1);
          if (!line_.empty() && line_.back() == '\r') line_.pop_back();
          if (phase_ == Phase::Trailer) {
            trailer_ += line_.size() + 2;
            if (trailer_ > maxHead_) return refuse(431, "请求头太大");
            if (line_.empty()) phase_ = Phase::Head;
            line_.clear();
            break;
          }
          const auto size = chunkSize(line_);
          line_.clear();
          if (!size) return refuse(400, "分块长度无效");
          if (*size > maxBody_ - std::min(maxBody_, body_)) return refuse(413, "请求太大");
          body_ += *size;
          left_ = *size;
          trailer_ = 0;
          phase_ = *size == 0 ? Phase::Trailer : Phase::ChunkData;
          break;
        }
        case Phase::ChunkEnd: {  // the line end after a chunk's data
          const char c = in.front();
          in.remove_prefix(1);
          if (c == '\r' && !sawCr_) {
            sawCr_ = true;
            break;
          }
          if (c != '\n') return refuse(400, "分块格式无效");
          sawCr_ = false;
          phase_ = Phase::ChunkSize;
          break;
        }
        case Phase::Done:
          return {};
      }
    }
    return {};
  }

  // Refuses the request under way as having stopped coming (408).
  Refusal timedOut() { return *refuse(408, "请求超时").refusal; }

  // A request's head or body has begun and not ended.
  bool inRequest() const { return phase_ != Phase::Head || !head_.empty(); }
  // Requests whose head has come, in order; the first of them that asks to close the connection (0: none).
  std::size_t requestsSeen() const { return requestsSeen_; }
  std::size_t closeAfter() const { return closeAfter_; }

 private:
  enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };
  static constexpr std::size_t kMaxLine = 4096;  // a chunk-size line or a trailer line

  // Where the head ends (a line end, then an empty line; a bare LF counts as a line end, as the HTTP server takes
  // it), searched from `from`; npos while it has not ended.
  std::size_t headEnd(std::size_t from, std::size_t* length) const {
    for (std::size_t i = head_.find('\n', from); i != std::string::npos; i = head_.find('\n', i + 1)) {
      std::size_t j = i + 1;
      if (j < head_.size() && head_[j] == '\r') ++j;
      if (j < head_.size() && head_[j] == '\n') {
        *length = j + 1 - i;
        return i;
      }
    }
    return std::string::npos;
  }

  Outcome refuse(int status, std::string text, std::optional<std::uint64_t> bodyLeft = std::nullopt) {
    phase_ = Phase::Done;
    Refusal refusal{status, std::move(text), method_, path_, bodyLeft, requestsSeen_ - (counted_ ? 1 : 0)};
    if (refusal.method.empty()) {  // refused before its head ended: what it has of its request line
      const std::string first = head_.substr(0, head_.find_first_of("\r\n"));
      refusal.method = first.substr(0, std::min(first.find(' '), std::size_t{16}));
      const std::size_t space = first.find(' ');
      if (space != std::string::npos) refusal.path = first.substr(space + 1, first.find_first_of(" ?", space + 1) - space - 1);
    }
    return Outcome{std::move(refusal), {}};
  }

  static std::optional<std::uint64_t> chunkSize(const std::string& line) {
    std::size_t i = 0;
    std::uint64_t size = 0;
    for (; i < line.size() && wire::hexDigit(line[i]) >= 0; ++i) {
      if (i >= 15) return std::numeric_limits<std::uint64_t>::max();  // far past any limit
      size = size * 16 + static_cast<std::uint64_t>(wire::hexDigit(line[i]));
    }
    if (i == 0) return std::nullopt;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] != ';') return std::nullopt;
    return size;
  }

  // A request's head has ended; `following` bytes of this feed come after it.
  Outcome begin(const std::string& head, std::size_t following) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= head.size();) {
      std::size_t end = head.find('\n', at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      at = end + 1;
    }
    const std::string& requestLine = lines.front();
    const std::size_t space = requestLine.find(' ');
    const std::size_t space2 = space == std::string::npos ? space : requestLine.find(' ', space + 1);
    method_ = requestLine.substr(0, std::min(space, std::size_t{16}));
    path_ = space == std::string::npos ? std::string() : requestLine.substr(space + 1, space2 - space - 1);
    path_ = path_.substr(0, path_.find('?'));
    if (space2 == std::string::npos) return refuse(400, "请求行无效");
    const std::string version = requestLine.substr(space2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(400, "不支持的协议版本");
    if (method_ == "CONNECT") return refuse(400, "不支持的请求方法");
    std::optional<std::uint64_t> length;
    bool chunked = false, webSocket = false, close = false, keepAlive = false;
    std::vector<std::string> keys, versions;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return refuse(400, "请求头无效");  // folded
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) return refuse(400, "请求头无效");
      const std::string name = wire::lower(wire::trim(std::string_view(line).substr(0, colon)));
      const std::string value = wire::trim(std::string_view(line).substr(colon + 1));
      if (name == "content-length") {
        if (length) return refuse(400, "Content-Length 重复");
        if (value.empty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return refuse(400, "Content-Length 无效");
        length = std::stoull(value);
      } else if (name == "transfer-encoding") {
        if (chunked || !wire::equalsIgnoringCase(value, "chunked")) return refuse(501, "不支持的传输编码");
        chunked = true;
      } else if (name == "upgrade") {
        if (webSocket || !wire::equalsIgnoringCase(value, "websocket")) return refuse(400, "不支持的协议升级");
        webSocket = true;
      } else if (name == "sec-websocket-key") {
        keys.push_back(value);
      } else if (name == "sec-websocket-version") {
        versions.push_back(value);
      } else if (name == "connection") {
        for (std::size_t at = 0; at <= value.size();) {
          std::size_t comma = value.find(',', at);
          if (comma == std::string::npos) comma = value.size();
          const std::string token = wire::lower(wire::trim(std::string_view(value).substr(at, comma - at)));
          close = close || token == "close";
          keepAlive = keepAlive || token == "keep-alive";
          at = comma + 1;
        }
      }
    }
    if (version == "HTTP/1.0" && !keepAlive) close = true;  // HTTP/1.0 closes unless it asks to be kept
    if (chunked && length) return refuse(400, "Content-Length 与分块传输冲突");
    ++requestsSeen_;
    counted_ = true;
    if (close && closeAfter_ == 0) closeAfter_ = requestsSeen_;
    if (webSocket) {
      if (method_ != "GET" || chunked || length.value_or(0) > 0) return refuse(400, "WebSocket 握手不带请求体");
      phase_ = Phase::Done;
      const auto single = [](const std::vector<std::string>& values) { return values.size() == 1 ? values[0] : ""; };
      return Outcome{std::nullopt,
                     Handshake{requestLine.substr(space + 1, space2 - space - 1), single(keys), single(versions), following}};
    }
    if (length && *length > maxBody_)
      return refuse(413, "请求太大", *length - std::min<std::uint64_t>(*length, following));
    body_ = 0;
    left_ = length.value_or(0);
    phase_ = chunked ? Phase::ChunkSize : left_ > 0 ? Phase::Body : Phase::Head;
    return {};
  }

  const std::size_t maxHead_;
  const std::uint64_t maxBody_;
  Phase phase_ = Phase::Head;
  std::string head_;   // the part of a head that has come so far
  std::string line_;   // the part of a chunk-size or trailer line that has come so far
  std::uint64_t left_ = 0;     // bytes of the body (or of the chunk) still to come
  std::uint64_t body_ = 0;     // bytes of a chunked body so far
  std::uint64_t trailer_ = 0;  // bytes of a chunked body's trailer so far
  bool sawCr_ = false;
  std::string method_, path_;
  std::size_t requestsSeen_ = 0;
  bool counted_ = false;  // the request under way is among requestsSeen_
  std::size_t closeAfter_ = 0;
};

// Socket properties through which the HTTP side learns when to close a connection: the ordinal of the first request
// that asks to close it (HTTP/1.0, "Connection: close"), and the number of requests answered so far.
constexpr char kCloseAfterProperty[] = "kolumta.closeAfter";
constexpr char kAnsweredProperty[] = "kolumta.answered";

// The server's side of a message-service connection once its handshake is answered, on a socket the HTTP server
// no longer reads: the client's frames are read with wire::WebSocketFrameReader (masked frames only, bounded by the
// largest package), the server's written unmasked. A ping is answered with a pong, a close with a close and the end
// of the connection, and a frame the reader refuses closes the connection with the reader's status. Text messages
// are read and dropped: the message service takes packages only. After a close frame of its own the link closes the
// socket for sending and drops what still comes until the client closes; a client that has not closed within the
// idle time (kMaxCloseWait at most), or sends past a largest message's worth of bytes meanwhile, is cut.
class WebSocketLink final : public HubConnection {
 public:
  WebSocketLink(QTcpSocket& socket, std::string path, QByteArray firstBytes, std::chrono::milliseconds idle)
      : socket_(&socket), path_(std::move(path)), pending_(std::move(firstBytes)) {
    // Everything that comes is read at once; only the reader keeps bytes.
    socket.setReadBufferSize(kReadBufferBytes);
    QObject::connect(&socket, &QTcpSocket::readyRead, &context_, [this] { read(); });
    // Queued, so that the hub never hears of the end inside a call it made (an abort ends at once).
    QObject::connect(&socket, &QTcpSocket::disconnected, &context_, [this] { ended(); }, Qt::QueuedConnection);
    // The frames that came with the handshake are read once the hub has set its callbacks.
    QMetaObject::invokeMethod(&context_, [this] { read(); }, Qt::QueuedConnection);
    closeWait_.setSingleShot(true);
    closeWait_.setInterval(std::min<std::chrono::milliseconds>(idle, kMaxCloseWait));
    QObject::connect(&closeWait_, &QTimer::timeout, &context_, [this] { cut(); });
  }
  ~WebSocketLink() override { cut(); }

  const std::string& path() const override { return path_; }

  void sendBinary(const std::vector<std::uint8_t>& message) override {
    if (state_ == State::Open) write(wire::webSocketFrame(wire::WebSocketOpcode::Binary, message));
  }

  void close(int code, const std::string& reason) override {
    if (state_ != State::Open || !socket_) return;
    state_ = State::Closing;
    write(wire::webSocketCloseFrame(code, reason));
    closeWait_.start();
    // Closed for sending only once the close frame has left: closing both ways at once would answer what the client
    // still sends with a reset, which can take the close frame with it.
    socket_->flush();
    if (socket_->bytesToWrite() == 0) {
      shutdownSending();
      return;
    }
    QObject::connect(socket_, &QTcpSocket::bytesWritten, &context_, [this] {
      if (socket_ && socket_->bytesToWrite() == 0) shutdownSending();
    });
  }

  void abort() override { cut(); }

 private:
  enum class State { Open, Closing, Ended };
  static constexpr qint64 kReadBufferBytes = 256 << 10;
  static constexpr std::chrono::seconds kMaxCloseWait{5};
  static constexpr std::uint64_t kMaxDroppedBytes = MessageHub::kMaxMessageBytes + (64u << 10);

  void read() {
    if (!socket_ || state_ == State::Ended) return;
    QByteArray bytes = std::move(pending_);
    pending_ = QByteArray();
    bytes += socket_->readAll();
    if (state_ == State::Closing) {
      dropped_ += static_cast<std::uint64_t>(bytes.size());
      if (dropped_ > kMaxDroppedBytes) cut();
      return;
    }
    auto events = reader_.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    for (auto& event : events) {
      if (state_ != State::Open) return;
      using Kind = wire::WebSocketFrameReader::Event::Kind;
      switch (event.kind) {
        case Kind::Message:
          if (!event.text && onBinary) onBinary(std::move(event.payload));
          break;
        case Kind::Ping:
          write(wire::webSocketFrame(wire::WebSocketOpcode::Pong, event.payload));
          break;
        case Kind::Pong:
          break;
        case Kind::Close:
          // The client's status goes back, as the close handshake asks; the server ends the connection.
          write(wire::webSocketCloseFrame(event.code == wire::kCloseNoStatus ? wire::kCloseNormal : event.code, ""));
          state_ = State::Closing;
          socket_->disconnectFromHost();
          break;
        case Kind::Failure:
          if (onProtocolError) onProtocolError(event.code, event.reason);
          close(event.code, event.reason);
          break;
      }
    }
  }

  void write(const wire::Bytes& frame) {
    if (socket_) socket_->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  }

  void shutdownSending() {
    if (sendingShut_ || !socket_) return;
    sendingShut_ = true;
    ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
  }

  void cut() {
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
  }

  void ended() {
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    closeWait_.stop();
    if (onDisconnected) onDisconnected();
  }

  QPointer<QTcpSocket> socket_;  // deleted by the HTTP server once disconnected
  const std::string path_;
  QByteArray pending_;
  wire::WebSocketFrameReader reader_{MessageHub::kMaxMessageBytes};
  State state_ = State::Open;
  bool sendingShut_ = false;
  std::uint64_t dropped_ = 0;
  QTimer closeWait_;
  QObject context_;  // declared last, so that its end cuts every connection above before the members go
};

// The listening side of the HTTP front. Every connection is followed ahead of the HTTP server (its handler of new
// data is connected first) by a RequestFramer; a request it refuses is answered here and the connection taken from
// the HTTP server, which never sees the request. So is a WebSocket handshake: it is answered here (101, or 400 for a
// bad key or version, 503 while the message service is down) and its connection handed to the message service as a
// WebSocketLink. It also ends connections that stall: a request whose head or body
// stops coming for requestTimeoutMs of the school's clock (408), a connection idle for idleTimeoutMs between
// requests. A client holds at most maxConnectionsPerClient connections: past that, and when the process is out of
// descriptors, the connection that has waited longest (not one waiting for its answer, nor a WebSocket) makes way.
class GuardedTcpServer : public QTcpServer {
 public:
  GuardedTcpServer(SandboxServer::Impl& impl, QObject* parent) : QTcpServer(parent), impl_(impl) {
    const auto& o = impl_.options;
    sweeper_.setInterval(std::clamp<std::int64_t>(std::min(o.idleTimeoutMs, o.requestTimeoutMs) / 4, 10, 1000));
    connect(&sweeper_, &QTimer::timeout, this, [this] { sweep(); });
    sweeper_.start();
  }

  // Listens on 127.0.0.1. Accepting is done here, not by the TCP server, so that a failure to accept is handled.
  bool listenOnLoopback(quint16 port) {
    if (!listen(QHostAddress::LocalHost, port)) return false;
    pauseAccepting();
    incoming_ = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, [this] { accept(); });
    return true;
  }

  // Ends the connections that stalled (run on a timer, and when the school's clock moves on).
  void sweep() {
    forget();
    const std::int64_t schoolNow = schoolNowMs();
    const auto now = std::chrono::steady_clock::now();
    for (auto& c : connections_) {
      if (!open(*c) || c->webSocket) continue;
      if (c->refusing) {
        if (schoolNow - c->lastByteSchoolMs > impl_.options.requestTimeoutMs) c->socket->abort();
      } else if (c->framer.inRequest()) {
        if (schoolNow - c->lastByteSchoolMs > impl_.options.requestTimeoutMs)
          refuse(*c, c->framer.timedOut());
      } else if (!awaitsAnswer(*c) && now - c->lastByte > std::chrono::milliseconds(impl_.options.idleTimeoutMs)) {
        c->socket->disconnectFromHost();
      }
    }
  }

  std::size_t connectionCount() {
    forget();
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return open(*c); }));
  }

 protected:
  void incomingConnection(qintptr handle) override {
    forget();
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
      delete socket;
      return;
    }
    const QHostAddress peer = socket->peerAddress();
    const auto sameClient = [&](const std::unique_ptr<Connection>& c) { return open(*c) && c->peer == peer; };
    if (static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), sameClient)) >=
            impl_.options.maxConnectionsPerClient &&
        !makeWay(&peer)) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    auto connection = std::make_unique<Connection>(impl_.options.maxHeadBytes, impl_.options.maxBodyBytes);
    Connection* c = connection.get();
    c->socket = socket;
    c->peer = peer;
    c->lastByteSchoolMs = schoolNowMs();
    c->lastByte = std::chrono::steady_clock::now();
    connections_.push_back(std::move(connection));
    // What the socket holds is bounded too, whatever the HTTP server does with it.
    socket->setReadBufferSize(static_cast<qint64>(impl_.options.maxHeadBytes + impl_.options.maxBodyBytes + (64 << 10)));
    connect(socket, &QTcpSocket::readyRead, socket, [this, c] { onData(*c); });
    addPendingConnection(socket);
  }

 private:
  struct Connection {
    Connection(std::size_t maxHead, std::uint64_t maxBody) : framer(maxHead, maxBody) {}
    QPointer<QTcpSocket> socket;
    QHostAddress peer;
    RequestFramer framer;
    std::int64_t lastByteSchoolMs = 0;
    std::chrono::steady_clock::time_point lastByte;
    bool webSocket = false;  // handed to the message service
    bool refusing = false;   // answered here; what still comes is dropped
    std::optional<std::uint64_t> dropLeft;  // of a refused body of declared length
    std::uint64_t dropped = 0;              // of anything else after a refusal
    std::optional<RequestFramer::Refusal> refusalDue;  // waits for the requests before it to be answered
  };

  std::int64_t schoolNowMs() const {
    return impl_.service ? impl_.service->nowMs() : SchoolService::realNowMs();
  }

  // Connections whose socket is gone are forgotten (a closed one goes soon after: whoever holds it deletes it).
  void forget() {
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return !c->socket; });
  }
  static bool open(const Connection& c) { return c.socket && c.socket->state() != QAbstractSocket::UnconnectedState; }

  static std::size_t answered(const Connection& c) {
    return static_cast<std::size_t>(c.socket->property(kAnsweredProperty).toULongLong());
  }
  static bool awaitsAnswer(const Connection& c) { return answered(c) < c.framer.requestsSeen(); }

  // Ends the connection (of `peer`, or of anyone) that has waited longest for its client, so that a new one can
  // take its place; false when none may go.
  bool makeWay(const QHostAddress* peer) {
    Connection* oldest = nullptr;
    for (auto& c : connections_) {
      if (!open(*c) || c->webSocket || (peer && c->peer != *peer)) continue;
      if (!c->refusing && awaitsAnswer(*c) && !c->framer.inRequest()) continue;
      if (!oldest || c->lastByte < oldest->lastByte) oldest = c.get();
    }
    if (!oldest) return false;
    impl_.log("connection of " + oldest->peer.toString().toStdString() + " closed to make way for a new one");
    oldest->socket->abort();
    return true;
  }

  // Takes every waiting connection. Out of descriptors (or memory) the connection would stay queued and the
  // listening socket readable, so the event loop would call again at once, for ever: a stalled connection makes
  // way instead, or, with none, accepting rests a while.
  void accept() {
    for (;;) {
      const int fd = ::accept4(static_cast<int>(socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        const int error = errno;
        if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return;  // none waits
        if (makeWay(nullptr)) continue;
        impl_.log(std::string("accepting rests: ") + std::strerror(error));
        incoming_->setEnabled(false);
        QTimer::singleShot(kRestAfterAcceptError, incoming_, [notifier = incoming_] { notifier->setEnabled(true); });
        return;
      }
      incomingConnection(fd);
      if (hasPendingConnections()) emit newConnection();
    }
  }

  void onData(Connection& c) {
    QTcpSocket& socket = *c.socket;
    c.lastByteSchoolMs = schoolNowMs();
    c.lastByte = std::chrono::steady_clock::now();
    if (c.refusing) {
      drop(c);
      return;
    }
    if (c.refusalDue) {  // nothing more reaches the HTTP server
      refuse(c, *c.refusalDue);
      drop(c);
      return;
    }
    if (c.webSocket) return;
    const QByteArray fresh = socket.peek(socket.bytesAvailable());
    auto outcome = c.framer.feed(std::string_view(fresh.constData(), static_cast<std::size_t>(fresh.size())));
    if (c.framer.closeAfter() > 0) socket.setProperty(kCloseAfterProperty, QVariant::fromValue(c.framer.closeAfter()));
    if (outcome.refusal && answered(c) < outcome.refusal->after) {
      // Requests before it in these bytes are the HTTP server's to answer first; the refusal follows their answers.
      c.refusalDue = std::move(outcome.refusal);
      QTimer::singleShot(0, &socket, [this, &c] {
        if (c.refusalDue && !c.refusing) refuse(c, *c.refusalDue);
      });
    } else if (outcome.refusal) {
      refuse(c, *outcome.refusal);
    } else if (outcome.webSocket && answered(c) + 1 < c.framer.requestsSeen()) {
      // Requests before it are not answered yet: the connection cannot be taken from the HTTP server now.
      c.refusalDue = handshakeRefusal("WebSocket 握手前的请求还没有答复", *outcome.webSocket);
      QTimer::singleShot(0, &socket, [this, &c] {
        if (c.refusalDue && !c.refusing) refuse(c, *c.refusalDue);
      });
    } else if (outcome.webSocket) {
      if (impl_.messageServiceDown) {
        refuseWebSocket(c);
        return;
      }
      openWebSocket(c, *outcome.webSocket);
    }
  }

  static RequestFramer::Refusal handshakeRefusal(std::string text, const RequestFramer::Handshake& handshake) {
    const std::string& target = handshake.target;
    return RequestFramer::Refusal{400, std::move(text), "GET", target.substr(0, target.find('?')), std::nullopt, 0};
  }

  // Answers a WebSocket handshake and hands the connection to the message service, the frames that came with the
  // handshake included; a handshake without a key of 16 bytes in base64 or of another version than 13 is refused.
  void openWebSocket(Connection& c, const RequestFramer::Handshake& handshake) {
    const QByteArray key = QByteArray::fromStdString(handshake.key);
    const auto nonce = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() != 24 || !nonce || nonce.decoded.size() != 16 || handshake.version != "13") {
      refuse(c, handshakeRefusal("WebSocket 握手无效", handshake));
      return;
    }
    QTcpSocket& socket = *c.socket;
    const QByteArray fresh = releaseFromHttpServer(socket);
    c.webSocket = true;
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    const std::string path = QUrl(QString::fromStdString(handshake.target)).path().toStdString();
    impl_.hub->accept(std::make_unique<WebSocketLink>(
        socket, path, fresh.right(static_cast<qsizetype>(std::min<std::size_t>(handshake.following, fresh.size()))),
        std::chrono::milliseconds(impl_.options.idleTimeoutMs)));
  }

  // Stops the HTTP server reading the socket: nothing of what came reaches it, nor stays in a read it has begun. The
  // bytes not read yet are returned; nothing reads the socket until its readyRead is connected again.
  static QByteArray releaseFromHttpServer(QTcpSocket& socket) {
    if (socket.isTransactionStarted()) socket.commitTransaction();
    QByteArray unread = socket.readAll();
    QObject::disconnect(&socket, &QTcpSocket::readyRead, nullptr, nullptr);
    return unread;
  }

  // Takes the connection from the HTTP server to refuse what came; what still comes is dropped.
  void takeFromHttpServer(Connection& c) {
    QTcpSocket& socket = *c.socket;
    releaseFromHttpServer(socket);
    c.refusing = true;
    connect(&socket, &QTcpSocket::readyRead, &socket, [this, &c] { onData(c); });
  }

  // Drops what comes after a refusal: the rest of a body of declared length, then the connection closes; anything
  // else until the client closes, for at most as much as a body may hold (the answer has long gone out by then).
  void drop(Connection& c) {
    const auto n = static_cast<std::uint64_t>(c.socket->readAll().size());
    if (c.dropLeft) {
      *c.dropLeft -= std::min(*c.dropLeft, n);
      if (*c.dropLeft == 0) c.socket->disconnectFromHost();
      return;
    }
    c.dropped += n;
    if (c.dropped > impl_.options.maxBodyBytes) c.socket->abort();
  }

  // A handshake while the message service is away is answered as a gateway answers for a service that is down.
  void refuseWebSocket(Connection& c) {
    takeFromHttpServer(c);
    impl_.log("WS /app/<session> -> 503: the message service is down");
    c.socket->write("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    c.socket->flush();
    c.socket->disconnectFromHost();
  }

  // Answers the refusal, closes the connection for sending and takes it from the HTTP server; the client's end
  // closes once it has read the answer (closing both ways at once would lose the answer to a reset).
  void refuse(Connection& c, const RequestFramer::Refusal refusal) {
    takeFromHttpServer(c);
    c.refusalDue.reset();
    c.dropLeft = refusal.bodyLeft;
    const ApiReply reply = ApiReply::error(refusal.status, refusal.text);
    if (const contract::Operation* op = contract::Contract::shared().operationAtPath(refusal.path); op && impl_.service)
      impl_.service->noteDepartures(contract::Contract::shared().checkReply(*op, reply.status, reply.body));
    impl_.log(refusal.method + " " + refusal.path + " -> " + std::to_string(refusal.status) + " (0 ms)");
    const QByteArray body = QByteArray::fromStdString(reply.body.dump());
    c.socket->write("HTTP/1.1 " + QByteArray::number(refusal.status) + " " + reasonPhrase(refusal.status) +
                    "\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
    c.socket->flush();
    if (c.dropLeft && *c.dropLeft == 0) {
      c.socket->disconnectFromHost();
    } else if (c.socket->bytesToWrite() == 0) {
      ::shutdown(static_cast<int>(c.socket->socketDescriptor()), SHUT_WR);
    }
  }

  static QByteArray reasonPhrase(int status) {
    switch (status) {
      case 400: return "Bad Request";
      case 408: return "Request Timeout";
      case 413: return "Payload Too Large";
      case 431: return "Request Header Fields Too Large";
      case 501: return "Not Implemented";
      default: return "Error";
    }
  }

  static constexpr int kRestAfterAcceptError = 200;  // ms

  SandboxServer::Impl& impl_;
  std::vector<std::unique_ptr<Connection>> connections_;
  QTimer sweeper_;
  QSocketNotifier* incoming_ = nullptr;
};

// The HTTP side: one request in, one reply (or a scripted fault) out, and one log line.
class HttpFront : public QAbstractHttpServer {
 public:
  explicit HttpFront(SandboxServer::Impl& impl) : impl_(impl) {}

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    const auto started = std::chrono::steady_clock::now();
    const std::string method = methodName(request.method());
    const std::string path = request.url().path(QUrl::FullyEncoded).toStdString();
    // The fields of an operation close its log line (all but the session), so a run can be read back.
    std::string fieldsText;
    auto logLine = [&](const std::string& outcome) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      impl_.log(method + " " + path + " -> " + outcome + " (" + std::to_string(ms.count()) + " ms)" + fieldsText);
    };
    // The line is written before the reply leaves: whoever reads the log once the reply has come finds it there.
    // A long text reply goes gzip-compressed to a client that accepts it, as a web server's does.
    const bool gzipAccepted = wire::acceptsGzip(request.value("Accept-Encoding").toStdString());
    auto respond = [&](int status, const QByteArray& body, const char* type = "application/json; charset=utf-8") {
      logLine(std::to_string(status));
      const auto code = static_cast<QHttpServerResponder::StatusCode>(status);
      const std::string packed = gzipAccepted && body.size() >= kGzipFrom && wire::isTextType(type)
                                     ? wire::gzip(std::string_view(body.constData(), body.size()))
                                     : std::string();
      const bool closing = answering(*socket);
      auto responder = makeResponder(request, socket);
      if (!packed.empty()) {  // compressed; a body zlib could not compress goes as it is
        const QByteArray data = QByteArray::fromStdString(packed);
        if (closing)
          responder.write(data, {{"Content-Type", type}, {"Content-Encoding", "gzip"}, {"Connection", "close"}}, code);
        else
          responder.write(data, {{"Content-Type", type}, {"Content-Encoding", "gzip"}}, code);
      } else if (closing) {
        responder.write(body, {{"Content-Type", type}, {"Connection", "close"}}, code);
      } else {
        responder.write(body, type, code);
      }
      if (closing) socket->disconnectFromHost();
    };
    auto respondJson = [&](const ApiReply& reply) {
      respond(reply.status, QByteArray::fromStdString(reply.body.dump()));
    };

    // A body of declared length was measured before it was read (GuardedTcpServer); this catches the others.
    if (static_cast<std::size_t>(request.body().size()) > impl_.options.maxBodyBytes) {
      respondJson(ApiReply::error(413, "请求太大"));
      return true;
    }
    if (auto fault = impl_.faults.find(path); fault != impl_.faults.end() && fault->second != FaultMode::Off) {
      switch (fault->second) {
        case FaultMode::NonJson: respond(200, "<html><body>网关错误</body></html>", "text/html"); return true;
        case FaultMode::Null: respond(200, "null"); return true;
        case FaultMode::ServerError: respondJson(ApiReply::error(500, "服务器内部错误")); return true;
        case FaultMode::Hang: logLine("hang"); return true;  // the connection stays open without an answer
        case FaultMode::Reset: logLine("reset"); socket->abort(); return true;
        case FaultMode::WrongTypes:
        case FaultMode::Off: break;
      }
    }

    // The body is read once: its form fields join the query's, and a multipart body's parts stay for the upload.
    std::vector<wire::FormPart> parts;
    const wire::Pairs params = parameters(request, &parts);
    const QString qpath = request.url().path();
    if (qpath.startsWith(QStringLiteral("/api/"))) {
      Json fields = Json::object();
      for (const auto& [name, value] : params)
        if (name != "session_id") fields[name] = value;
      if (!fields.empty()) fieldsText = " " + fields.dump(-1, ' ', false, Json::error_handler_t::replace);
      ApiReply reply = impl_.service->handle(ApiRequest{method, qpath.mid(5).toStdString(), params});
      if (auto fault = impl_.faults.find(path); fault != impl_.faults.end() && fault->second == FaultMode::WrongTypes) {
        reply.body = wrongTypes(reply.body);  // a scripted fault: the contract is broken on purpose
      } else {
        checkContract(qpath.toStdString(), method, params, reply);
      }
      respondJson(reply);
      return true;
    }
    if (qpath == QStringLiteral("/upload") && method == "POST") {
      const ApiReply reply = upload(std::move(parts));
      checkContract("/upload", method, params, reply);
      respondJson(reply);
      return true;
    }
    if (qpath.startsWith(QStringLiteral("/files/")) && method == "GET") {
      picture(request, qpath, params, respond, respondJson);
      return true;
    }
    if (qpath.startsWith(QStringLiteral("/web/")) && method == "GET") {
      respond(200, webPage(qpath.mid(5).toStdString(), params), "text/html; charset=utf-8");
      return true;
    }
    if (qpath.startsWith(QStringLiteral("/control/"))) {
      if (!request.remoteAddress().isLoopback()) {
        respondJson(ApiReply::error(403, "control paths answer only on 127.0.0.1"));
        return true;
      }
      respondJson(control(qpath.mid(9).toStdString(), method, params));
      return true;
    }
    respondJson(ApiReply::error(404, "没有这个地址"));
    return true;
  }

  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    const bool closing = answering(*socket);
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    if (closing) socket->disconnectFromHost();
  }

 private:
  // Counts an answer about to be written on the connection; true when the connection closes after it, as its
  // request asked (GuardedTcpServer notes which request that is).
  static bool answering(QTcpSocket& socket) {
    const qulonglong answered = socket.property(kAnsweredProperty).toULongLong() + 1;
    socket.setProperty(kAnsweredProperty, answered);
    const qulonglong closeAfter = socket.property(kCloseAfterProperty).toULongLong();
    return closeAfter > 0 && answered >= closeAfter;
  }

  // A stored picture: the original without a query, a smaller JPEG for the size query; any other query is refused
  // with 400, as the contract describes only that one.
  template <class Respond, class RespondJson>
  void picture(const QHttpServerRequest& request, const QString& qpath, const wire::Pairs& params,
               const Respond& respond, const RespondJson& respondJson) {
    const std::string query = request.url().query(QUrl::FullyEncoded).toStdString();
    std::optional<PictureSize> size;
    if (!query.empty() && !(size = parsePictureSize(query))) {
      const ApiReply refused = ApiReply::error(400, "图片处理参数无效");
      checkContract(qpath.toStdString(), "GET", params, refused);
      respondJson(refused);
      return;
    }
    QFile file(QString::fromStdString(impl_.uploadsDir() + "/" + fileNameOfKey(qpath.mid(7).toStdString())));
    if (!file.open(QIODevice::ReadOnly)) {
      const ApiReply missing = ApiReply::error(404, "没有这个文件");
      checkContract(qpath.toStdString(), "GET", params, missing);
      respondJson(missing);
      return;
    }
    const QByteArray data = file.readAll();
    checkContract(qpath.toStdString(), "GET", params, ApiReply{200, Json()});
    if (size) {
      if (auto sized = sizedPicture(data, *size)) {
        respond(200, *sized, "image/jpeg");
        return;
      }
    }
    respond(200, data, data.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
  }

  // A reply against the server contract, and the request too when it was accepted (a refused request is the
  // client's fault, answered as the contract says). An operation the contract does not describe is a departure
  // only when the school served it.
  void checkContract(const std::string& path, const std::string& method, const wire::Pairs& params,
                     const ApiReply& reply) {
    const auto& contract = contract::Contract::shared();
    std::vector<std::string> found;
    if (const contract::Operation* op = contract.operationAtPath(path)) {
      if (reply.status == 200) found = contract.checkRequest(*op, method, params);
      for (auto& departure : contract.checkReply(*op, reply.status, reply.body)) found.push_back(std::move(departure));
    } else if (reply.status == 200) {
      found.push_back(path + ": served, but the contract does not describe it");
    }
    impl_.service->noteDepartures(found);
  }

  // The query's pairs (a '+' in a query stays a plus sign), then the form body's; a multipart body's parts go to
  // `parts`, those without a file name joining the pairs too.
  static wire::Pairs parameters(const QHttpServerRequest& request, std::vector<wire::FormPart>* parts) {
    std::string query = request.url().query(QUrl::FullyEncoded).toStdString();
    std::string escaped;
    for (char ch : query) escaped += ch == '+' ? std::string("%2B") : std::string(1, ch);
    wire::Pairs out = wire::parseForm(escaped);
    const std::string type = request.value("Content-Type").toLower().toStdString();
    const QByteArray& raw = request.body();
    const std::string_view body(raw.constData(), static_cast<std::size_t>(raw.size()));
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
      for (auto& pair : wire::parseForm(body)) out.push_back(std::move(pair));
    } else if (type.rfind("multipart/form-data", 0) == 0) {
      const auto boundary = wire::headerParameters(request.value("Content-Type").toStdString())["boundary"];
      *parts = wire::parseMultipart(body, boundary);
      for (const auto& part : *parts) {
        if (!part.fileName) out.emplace_back(part.name, part.data);
      }
    }
    return out;
  }

  // The cloud store: a live token (SchoolService::uploadTokenUser), and a key that is free or already holds these
  // very bytes (an upload whose answer was lost comes again and gets the first answer). A key that holds other
  // data is never overwritten, as a cloud store refuses an existing key: no account can replace a picture that
  // other members are shown. `form` holds the request's multipart parts (none for a boundary that is too long).
  ApiReply upload(std::vector<wire::FormPart> form) {
    std::optional<std::string> token, key, data;
    for (auto& part : form) {
      if (part.name == "token") token = part.data;
      else if (part.name == "key") key = part.data;
      else if (part.name == "file") data = std::move(part.data);
    }
    if (!token || !impl_.service->uploadTokenUser(*token)) return ApiReply::error(401, "上传凭证无效");
    if (!data || data->empty()) return ApiReply::error(400, "缺少文件");
    const std::string hash = std::to_string(std::hash<std::string>{}(*data));
    if (!key || key->empty()) key = "upload-" + hash;
    const ApiReply stored{200, Json{{"key", *key}, {"hash", hash}}};
    const QString target = QString::fromStdString(impl_.uploadsDir() + "/" + fileNameOfKey(*key));
    if (QFile existing(target); existing.exists()) {
      if (existing.open(QIODevice::ReadOnly) && existing.readAll() == QByteArray::fromStdString(*data)) return stored;
      return ApiReply::error(409, "这个文件已经存在");
    }
    // Written aside and moved in whole (a rename that refuses an existing name): a crash mid-write leaves no half
    // picture under the key.
    const QString parts = QString::fromStdString(impl_.options.dataDir + "/uploads.part");
    QDir().mkpath(parts);
    QDir().mkpath(QString::fromStdString(impl_.uploadsDir()));
    QTemporaryFile part(parts + "/XXXXXX");
    if (!part.open() || part.write(data->data(), static_cast<qint64>(data->size())) < 0 || !part.flush() ||
        !part.rename(target)) {
      return ApiReply::error(500, "文件写入失败");
    }
    part.setAutoRemove(false);
    return stored;
  }

  ApiReply control(const std::string& action, const std::string& method, const wire::Pairs& params) {
    if (method != "POST") return ApiReply::error(405, "control paths take POST");
    auto param = [&](const char* name) { return wire::findValue(params, name).value_or(""); };
    if (action == "post") {
      return impl_.service->postAs(param("as"), param("class"), param("text"));
    }
    if (action == "revoke-session") {
      auto revoked = impl_.service->revokeSessionsOf(param("phone"));
      if (!revoked) return ApiReply::error(404, "没有这个手机号码的用户: " + param("phone"));
      impl_.hub->closeUser(*impl_.service->userIdOfPhone(param("phone")), "session revoked");
      return {200, Json{{"revoked", *revoked}}};
    }
    if (action == "deal-notices") {
      auto dealt = impl_.service->dealNoticesOf(param("phone"));
      if (!dealt) return ApiReply::error(404, "没有这个手机号码的用户: " + param("phone"));
      return {200, Json{{"dealt", *dealt}}};
    }
    if (action == "advance-clock") {
      const std::string seconds = param("seconds");
      char* end = nullptr;
      const double value = std::strtod(seconds.c_str(), &end);
      if (seconds.empty() || *end != '\0' || !(value >= 0)) return ApiReply::error(400, "seconds must be a number ≥ 0");
      impl_.service->advanceClock(static_cast<std::int64_t>(value * 1000));
      impl_.guard->sweep();  // requests that stopped coming meanwhile time out now
      return {200, Json{{"now", impl_.service->nowMs()}}};
    }
    if (action == "message-service") {
      const std::string state = param("state");
      if (state != "down" && state != "up") return ApiReply::error(400, "state must be down or up");
      impl_.messageServiceDown = state == "down";
      // Going away cuts every connection, as a service that ends does: no close frame.
      if (impl_.messageServiceDown) impl_.hub->dropAll();
      return {200, Json{{"state", state}}};
    }
    if (action == "contract-departures") {
      return {200, Json{{"departures", impl_.service->departures()}}};
    }
    if (action == "fault") {
      FaultMode mode;
      if (param("path").empty() || param("path")[0] != '/') return ApiReply::error(400, "path must start with /");
      if (!parseFaultMode(param("mode"), &mode)) return ApiReply::error(400, "unknown mode: " + param("mode"));
      impl_.faults[param("path")] = mode;
      return {200, Json{{"path", param("path")}, {"mode", param("mode")}}};
    }
    return ApiReply::error(404, "no such control: " + action);
  }

  // The small pages under /web/. The report page of a message ("message_id") carries the in-page links the app's
  // report screen obeys: "klt:" and a command with its arguments joined by "_" — LookMessage (the viewer list),
  // ConfirmMessage (the confirm detail, on a message that asks to be confirmed), Homework_<homework id> for each
  // homework of the message, and Topic_<topic id>_<homework id>_<title> for each of its topics that some child
  // cannot do (the title percent-encoded, "_" included, so that it stays one part).
  QByteArray webPage(const std::string& page, const wire::Pairs& params) const {
    std::string title = "班级通";
    std::string links;
    if (page.rfind("help", 0) == 0) title = "使用帮助";
    else if (page.rfind("message_report", 0) == 0) {
      title = "确认报告";
      for (const auto& [key, value] : params)
        if (key == "message_id") links = reportLinks(value);
    } else if (page.rfind("topic", 0) == 0) title = "题目详情";
    return QByteArray::fromStdString("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                                     "</title></head><body><h1>" + title + "</h1><p>这是沙盒服务的页面。</p>" +
                                     links + "</body></html>");
  }

  std::string reportLinks(const std::string& messageId) const {
    const auto message = impl_.store->get("messages", messageId);
    if (!message) return {};
    const auto escaped = [](const std::string& text) {
      return QString::fromStdString(text).toHtmlEscaped().toStdString();
    };
    const auto link = [&](const std::string& command, const std::string& text) {
      return "<li><a href=\"klt:" + escaped(command) + "\">" + escaped(text) + "</a></li>";
    };
    std::string out = "<ul>" + link("LookMessage", "查看情况");
    if (num(*message, "confirm_status") != 0) out += link("ConfirmMessage", "确认情况");
    // The homeworks of the message: those kept for it, and those its attachments name.
    std::map<std::string, Json> homeworks;
    for (const auto& [homeworkId, homework] : impl_.store->all("homeworks"))
      if (str(homework, "message_id") == messageId) homeworks[homeworkId] = homework;
    if (auto attachments = message->find("attachment"); attachments != message->end() && attachments->is_array())
      for (const auto& attachment : *attachments) {
        const Json data = attachment.is_object() ? attachment.value("data", Json()) : Json();
        const std::string homeworkId = str(data, "homework_id");
        if (str(attachment, "type") == "homework" && !homeworkId.empty() && !homeworks.count(homeworkId))
          homeworks[homeworkId] = impl_.store->get("homeworks", homeworkId).value_or(data);
      }
    for (const auto& [homeworkId, homework] : homeworks) {
      out += link("Homework_" + homeworkId, "作业：" + str(homework, "book_name"));
      std::map<std::string, int> cannotDo;
      for (const auto& [markId, mark] : impl_.store->all("problem_marks"))
        if (str(mark, "homework_id") == homeworkId) ++cannotDo[str(mark, "topic_id")];
      for (const auto& [topicId, children] : cannotDo) {
        const std::string stem = topicStem(homework, topicId);
        const auto encoded = QUrl::toPercentEncoding(QString::fromStdString(stem), QByteArray(), "_").toStdString();
        out += link("Topic_" + topicId + "_" + homeworkId + "_" + encoded,
                    "不会做：" + stem + "（" + std::to_string(children) + "人）");
      }
    }
    return out + "</ul>";
  }

  // The "stem_txt" of a topic anywhere in a homework's chapters, or "".
  static std::string topicStem(const Json& node, const std::string& topicId) {
    if (!node.is_object()) return {};
    if (auto topics = node.find("topics"); topics != node.end() && topics->is_array())
      for (const auto& topic : *topics)
        if (str(topic, "oid") == topicId) return str(topic, "stem_txt");
    if (auto children = node.find("content_children"); children != node.end() && children->is_array())
      for (const auto& child : *children)
        if (auto stem = topicStem(child, topicId); !stem.empty()) return stem;
    return {};
  }

  SandboxServer::Impl& impl_;
};

SandboxServer::SandboxServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

SandboxServer::~SandboxServer() {
  if (!impl_->portFile.empty()) QFile::remove(QString::fromStdString(impl_->portFile));
  impl_->http.reset();
  impl_->hub.reset();
}

bool SandboxServer::start(std::string* error) {
  auto& impl = *impl_;
  if (!QDir().mkpath(QString::fromStdString(impl.options.dataDir))) {
    if (error) *error = "cannot make the data directory " + impl.options.dataDir;
    return false;
  }
  impl.store = SandboxStore::open(impl.options.dataDir + "/sandbox.sqlite", error);
  if (!impl.store) return false;
  const std::int64_t realNow = SchoolService::realNowMs();
  const std::int64_t startMs = impl.options.clockStartMs.value_or(realNow);
  if (!impl.store->meta("seeded") && !SchoolService::seed(*impl.store, impl.options.seedDir, error, startMs))
    return false;
  // The seed's pictures are on the cloud store from the start.
  QDir pictures(QString::fromStdString(impl.options.seedDir + "/pictures"));
  QDir().mkpath(QString::fromStdString(impl.uploadsDir()));
  for (const QString& name : pictures.entryList(QDir::Files)) {
    const QString target = QString::fromStdString(impl.uploadsDir() + "/" + fileNameOfKey(name.toStdString()));
    if (!QFile::exists(target)) QFile::copy(pictures.filePath(name), target);
  }

  impl.http = std::make_unique<HttpFront>(impl);
  auto* tcp = new GuardedTcpServer(impl, impl.http.get());
  impl.guard = tcp;
  if (tcp->listenOnLoopback(impl.options.port)) {
    impl.http->bind(tcp);
    impl.port = tcp->serverPort();
  }
  if (impl.port == 0) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(impl.options.port);
    return false;
  }
  impl.service = std::make_unique<SchoolService>(
      *impl.store, SchoolService::Options{baseUrl(), impl.options.dailyCodeLimit, startMs - realNow});
  impl.hub = std::make_unique<MessageHub>(*impl.service, *impl.store, impl.options.log);
  impl.service->onEvent = [hub = impl.hub.get()](const OutboxEntry& entry) { hub->push(entry); };
  impl.service->onCode = [this](const std::string& phone, const std::string& code) {
    impl_->log("code for " + phone + ": " + code);
  };
  impl.service->onDeparture = [this](const std::string& departure) {
    impl_->log("CONTRACT: " + departure);
  };
  impl.portFile = impl.options.dataDir + "/sandbox.port";
  QFile file(QString::fromStdString(impl.portFile));
  if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::number(impl.port) + "\n");
  return true;
}

std::uint16_t SandboxServer::port() const { return impl_->port; }

std::string SandboxServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

SchoolService& SandboxServer::service() { return *impl_->service; }

SandboxStore& SandboxServer::store() { return *impl_->store; }

void SandboxServer::setFault(const std::string& path, FaultMode mode) { impl_->faults[path] = mode; }

std::size_t SandboxServer::connectionCount() const { return impl_->hub ? impl_->hub->connectionCount() : 0; }

std::size_t SandboxServer::httpConnectionCount() const { return impl_->guard ? impl_->guard->connectionCount() : 0; }

const std::vector<std::string>& SandboxServer::contractDepartures() const {
  static const std::vector<std::string> none;
  return impl_->service ? impl_->service->departures() : none;
}

}  // namespace sandbox
