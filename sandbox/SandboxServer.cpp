#include "sandbox/SandboxServer.h"

#include <QAbstractHttpServer>
#include <QBuffer>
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
#include <QTemporaryFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>

#include "contract/Contract.h"
#include "sandbox/MessageHub.h"
#include "sandbox/Operations.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/wire/FormBody.h"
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

struct SandboxServer::Impl {
  ServerOptions options;
  std::unique_ptr<SandboxStore> store;
  std::unique_ptr<SchoolService> service;
  std::unique_ptr<MessageHub> hub;
  std::unique_ptr<HttpFront> http;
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

// The listening side of the HTTP front. It watches every connection ahead of the HTTP server (its handler of new
// data is connected first) and follows the requests on it one after another by their heads and declared lengths:
// a request whose declared Content-Length is over the limit is answered 413 as soon as its head has come, before
// any of its body is read (the HTTP server would read the whole body first). The rest of such a body is read and
// dropped as it comes, never kept, until the client closes; the answer says the connection ends. A body of
// undeclared length (chunked) is left to the check after reading.
class GuardedTcpServer : public QTcpServer {
 public:
  GuardedTcpServer(SandboxServer::Impl& impl, QObject* parent) : QTcpServer(parent), impl_(impl) {}

 protected:
  void incomingConnection(qintptr handle) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
      delete socket;
      return;
    }
    auto watch = std::make_shared<Watch>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, watch] { onData(*socket, *watch); });
    addPendingConnection(socket);
  }

 private:
  static constexpr std::size_t kMaxHead = 64 * 1024;

  struct Watch {
    std::string head;            // the part of a request head that has come so far
    std::uint64_t bodyLeft = 0;  // bytes of the current request's body still to come
    bool watching = true;        // false once the requests can no longer be followed (chunked, odd head)
  };

  void onData(QTcpSocket& socket, Watch& watch) {
    if (!watch.watching) return;
    const QByteArray fresh = socket.peek(socket.bytesAvailable());
    std::string_view rest(fresh.constData(), static_cast<std::size_t>(fresh.size()));
    bool earlierRequest = false;  // these bytes begin with the end of a request the HTTP server has still to read
    while (!rest.empty()) {
      if (watch.bodyLeft > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(watch.bodyLeft, rest.size()));
        watch.bodyLeft -= n;
        rest.remove_prefix(n);
        earlierRequest = true;
        continue;
      }
      const std::size_t before = watch.head.size();
      watch.head.append(rest);
      const std::size_t end = watch.head.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (watch.head.size() > kMaxHead) watch.watching = false;
        return;
      }
      const std::string head = watch.head.substr(0, end);
      rest.remove_prefix(end + 4 - before);
      watch.head.clear();
      if (impl_.messageServiceDown && asksForWebSocket(head)) {
        refuseWebSocket(socket);
        return;
      }
      const auto length = declaredLength(head);
      if (!length) {
        watch.watching = false;
        return;
      }
      if (*length > impl_.options.maxBodyBytes) {
        // Behind a request that is still to be answered (pipelined in one packet) the answer would come first:
        // that one is left to the check after reading.
        if (earlierRequest) watch.watching = false;
        else refuse(socket, head, *length - std::min<std::uint64_t>(*length, rest.size()));
        return;
      }
      watch.bodyLeft = *length;
      earlierRequest = true;
    }
  }

  // The body length a request head declares: 0 without a body, nothing when it cannot be told (chunked, a
  // malformed or repeated Content-Length) or when no HTTP request follows it (a WebSocket upgrade).
  static std::optional<std::uint64_t> declaredLength(const std::string& head) {
    std::optional<std::uint64_t> length;
    bool known = true;
    forEachField(head, [&](const QByteArray& name, const QByteArray& value) {
      if (name == "transfer-encoding" || name == "upgrade") known = false;
      if (!known || name != "content-length") return;
      bool ok = false;
      const qulonglong n = value.toULongLong(&ok);
      if (!ok || length) known = false;
      length = n;
    });
    if (!known) return std::nullopt;
    return length.value_or(0);
  }

  static bool asksForWebSocket(const std::string& head) {
    bool upgrade = false;
    forEachField(head, [&](const QByteArray& name, const QByteArray& value) {
      upgrade = upgrade || (name == "upgrade" && value.toLower() == "websocket");
    });
    return upgrade;
  }

  // Calls `field` with the lower-case name and the trimmed value of each header field of a request head.
  template <class Field>
  static void forEachField(const std::string& head, const Field& field) {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      at = next;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      field(QByteArray::fromStdString(line.substr(0, colon)).trimmed().toLower(),
            QByteArray::fromStdString(line.substr(colon + 1)).trimmed());
    }
  }

  // Takes the connection from the HTTP server: nothing of what came reaches it, nor stays in a read it has begun.
  static void takeFromHttpServer(QTcpSocket& socket) {
    if (socket.isTransactionStarted()) socket.commitTransaction();
    socket.readAll();
    QObject::disconnect(&socket, &QTcpSocket::readyRead, nullptr, nullptr);
  }

  // A handshake while the message service is away is answered as a gateway answers for a service that is down.
  void refuseWebSocket(QTcpSocket& socket) {
    takeFromHttpServer(socket);
    impl_.log("WS /app/<session> -> 503: the message service is down");
    socket.write("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    socket.flush();
    socket.disconnectFromHost();
  }

  // Answers 413 and takes the connection from the HTTP server: the rest of the declared body (`bodyLeft` bytes) is
  // read and dropped as it comes, then the connection closes (closing earlier would make the client lose the
  // answer to a reset).
  void refuse(QTcpSocket& socket, const std::string& head, std::uint64_t bodyLeft) {
    takeFromHttpServer(socket);
    auto left = std::make_shared<std::uint64_t>(bodyLeft);
    const auto drop = [&socket, left] {
      *left -= std::min<std::uint64_t>(*left, static_cast<std::uint64_t>(socket.readAll().size()));
      if (*left == 0) socket.disconnectFromHost();
    };
    connect(&socket, &QTcpSocket::readyRead, &socket, drop);
    // The request line: "METHOD /path?query HTTP/1.1".
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const std::size_t space = requestLine.find(' ');
    const std::string method = requestLine.substr(0, space);
    std::string path = space == std::string::npos ? std::string() : requestLine.substr(space + 1);
    path = path.substr(0, path.find_first_of(" ?"));
    const ApiReply reply = ApiReply::error(413, "请求太大");
    if (const contract::Operation* op = contract::Contract::shared().operationAtPath(path); op && impl_.service)
      impl_.service->noteDepartures(contract::Contract::shared().checkReply(*op, reply.status, reply.body));
    impl_.log(method + " " + path + " -> 413 (0 ms)");
    const QByteArray body = QByteArray::fromStdString(reply.body.dump());
    socket.write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json; charset=utf-8\r\n"
                 "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket.flush();
    if (*left == 0) socket.disconnectFromHost();
  }

  SandboxServer::Impl& impl_;
};

// The HTTP side: one request in, one reply (or a scripted fault) out, and one log line.
class HttpFront : public QAbstractHttpServer {
 public:
  explicit HttpFront(SandboxServer::Impl& impl) : impl_(impl) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
      while (hasPendingWebSocketConnections()) impl_.hub->accept(nextPendingWebSocketConnection());
    });
  }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    // A WebSocket handshake is left to the server's upgrade, which hands the socket to the message service.
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;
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
      if (!packed.empty()) {  // compressed; a body zlib could not compress goes as it is
        makeResponder(request, socket)
            .write(QByteArray::fromStdString(packed), {{"Content-Type", type}, {"Content-Encoding", "gzip"}}, code);
      } else {
        makeResponder(request, socket).write(body, type, code);
      }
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

    const wire::Pairs params = parameters(request);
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
      const ApiReply reply = upload(request);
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
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
  }

 private:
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

  // The query's pairs (a '+' in a query stays a plus sign), then the form body's.
  static wire::Pairs parameters(const QHttpServerRequest& request) {
    std::string query = request.url().query(QUrl::FullyEncoded).toStdString();
    std::string escaped;
    for (char ch : query) escaped += ch == '+' ? std::string("%2B") : std::string(1, ch);
    wire::Pairs out = wire::parseForm(escaped);
    const std::string type = request.value("Content-Type").toLower().toStdString();
    const std::string body = request.body().toStdString();
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
      for (auto& pair : wire::parseForm(body)) out.push_back(std::move(pair));
    } else if (type.rfind("multipart/form-data", 0) == 0) {
      const auto boundary = wire::headerParameters(request.value("Content-Type").toStdString())["boundary"];
      for (auto& part : wire::parseMultipart(body, boundary)) {
        if (!part.fileName) out.emplace_back(part.name, part.data);
      }
    }
    return out;
  }

  // The cloud store: a live token (SchoolService::uploadTokenUser), and a key that is free or already holds these
  // very bytes (an upload whose answer was lost comes again and gets the first answer). A key that holds other
  // data is never overwritten, as a cloud store refuses an existing key: no account can replace a picture that
  // other members are shown.
  ApiReply upload(const QHttpServerRequest& request) {
    const std::string type = request.value("Content-Type").toStdString();
    const auto boundary = wire::headerParameters(type)["boundary"];
    std::optional<std::string> token, key, data;
    for (auto& part : wire::parseMultipart(request.body().toStdString(), boundary)) {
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
  if (tcp->listen(QHostAddress::LocalHost, impl.options.port)) {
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

const std::vector<std::string>& SandboxServer::contractDepartures() const {
  static const std::vector<std::string> none;
  return impl_->service ? impl_->service->departures() : none;
}

}  // namespace sandbox
