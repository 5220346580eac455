// The transport library: HTTP on Qt Network and WebSockets on Qt WebSockets, behind the seam of Transport.h. It
// uses Qt and the standard library only; the client loads it when first needed (see Transport.h).
//
// One network access manager lives on the main thread; each exchange is an HttpCall that owns its reply while it
// runs. Each WebSocket connection owns its QWebSocket, created, used and deleted on the main thread.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "platform/net/Transport.h"

namespace net::transport {
namespace {

constexpr int kHandshakeTimeoutMs = 60'000;
constexpr int kCloseLingerMs = 5'000;

// A name or file name inside a quoted Content-Disposition parameter: quotes and line breaks are escaped the way
// browsers do, so a name can never end the parameter early or inject a header line.
QByteArray quotedDispositionValue(const std::string& text) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(text.size()) + 2);
  out.append('"');
  for (char c : text) {
    if (c == '"') out.append("%22");
    else if (c == '\r') out.append("%0D");
    else if (c == '\n') out.append("%0A");
    else out.append(c);
  }
  out.append('"');
  return out;
}

QByteArray toQByteArray(const foundation::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray toQByteArray(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

foundation::Bytes toBytes(const QByteArray& data) {
  return foundation::Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                           reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

bool isStatusError(QNetworkReply::NetworkError error) {
  // Qt reports a complete reply with a 4xx/5xx status through these codes; the reply itself is intact.
  const int code = static_cast<int>(error);
  return (code >= 201 && code <= 299) || (code >= 301 && code <= 399) || (code >= 401 && code <= 499);
}

QNetworkAccessManager* networkManager() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) {
    // Not a child of the application: a child is deleted only once the application is half torn down, and the
    // manager's own network thread could then still deliver an event through it (a crash at exit). The
    // application's destructor runs its post routines first, while it is whole.
    manager = new QNetworkAccessManager();
    manager->setAutoDeleteReplies(false);
    qAddPostRoutine([] { delete manager.data(); });
  }
  return manager;
}

std::optional<QUrl> parseUrl(const std::string& text, const std::string& base) {
  QUrl url(QString::fromStdString(text), QUrl::TolerantMode);
  if (url.isRelative() && !base.empty()) {
    QUrl baseUrl(QString::fromStdString(base), QUrl::TolerantMode);
    // The base URL names a folder: "http://h/api" + "users" is "http://h/api/users".
    if (!baseUrl.path().endsWith(QLatin1Char('/'))) baseUrl.setPath(baseUrl.path() + QLatin1Char('/'));
    url = baseUrl.resolved(url);
  }
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

Headers headersOf(const QNetworkReply& reply) {
  Headers headers;
  for (const auto& [name, value] : reply.rawHeaderPairs()) headers.emplace_back(name.toStdString(), value.toStdString());
  return headers;
}

class QtHttpCall : public HttpCall, public std::enable_shared_from_this<QtHttpCall> {
 public:
  explicit QtHttpCall(HttpExchange exchange) : x_(std::move(exchange)) {}

  void start();
  void abort() override {
    if (!finished_ && reply_) reply_->abort();  // emits finished, which reports the end
  }

 private:
  enum class Abort { None, TooLarge, File };

  void onReadyRead();
  void onFinished();
  void finish(HttpResult result);
  void fail(ErrorCode code, std::string description, HttpResult result = {});
  int currentStatus() const {
    return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  }
  bool buildMultipart(QHttpMultiPart* multipart);

  HttpExchange x_;
  bool finished_ = false;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QSaveFile> file_;
  bool bodyModeChosen_ = false;
  bool writingFile_ = false;
  QByteArray body_;
  std::int64_t received_ = 0;
  Abort abortReason_ = Abort::None;
  std::string fileErrorText_;
};

void QtHttpCall::finish(HttpResult result) {
  if (finished_) return;
  finished_ = true;
  auto callback = std::move(x_.finished);
  x_ = HttpExchange{};  // lets go of the caller's callbacks at once
  if (callback) callback(std::move(result));
}

void QtHttpCall::fail(ErrorCode code, std::string description, HttpResult result) {
  result.error = code;
  result.description = std::move(description);
  finish(std::move(result));
}

bool QtHttpCall::buildMultipart(QHttpMultiPart* multipart) {
  for (const MultipartPart& part : x_.body.multipartBody().parts) {
    QHttpPart httpPart;
    QByteArray disposition = "form-data; name=" + quotedDispositionValue(part.name);
    if (part.fileName) {
      disposition += "; filename=" + quotedDispositionValue(*part.fileName);
      const std::string& type = part.contentType.empty() ? std::string("application/octet-stream") : part.contentType;
      if (hasLineBreak(type)) {
        fail(ErrorCode::InvalidRequest, "A multipart content type holds a line break.");
        return false;
      }
      httpPart.setRawHeader("Content-Type", toQByteArray(type));
    }
    httpPart.setRawHeader("Content-Disposition", disposition);
    if (!part.filePath.empty()) {
      auto* source = new QFile(QString::fromStdString(part.filePath), multipart);
      if (!source->open(QIODevice::ReadOnly)) {
        fail(ErrorCode::FileError, "Cannot read the file " + part.filePath + ": " + source->errorString().toStdString());
        return false;
      }
      httpPart.setBodyDevice(source);
    } else {
      httpPart.setBody(toQByteArray(part.data));
    }
    multipart->append(httpPart);
  }
  return true;
}

void QtHttpCall::start() {
  const std::optional<QUrl> url = parseUrl(x_.url, x_.baseUrl);
  if (!url) {
    HttpResult result;
    result.url = x_.url;
    fail(ErrorCode::BadURL, "The URL is not valid: " + x_.url, std::move(result));
    return;
  }
  QNetworkRequest qrequest(*url);
  for (const auto& [name, value] : x_.headers) {
    if (!sendableHeader(name, value)) {
      fail(ErrorCode::InvalidRequest, "The header \"" + name + "\" cannot be sent.");
      return;
    }
    qrequest.setRawHeader(toQByteArray(name), toQByteArray(value));
  }
  if (x_.timeoutMs > 0) qrequest.setTransferTimeout(static_cast<int>(x_.timeoutMs));

  QNetworkAccessManager* manager = networkManager();
  const QByteArray verb = methodName(x_.method);
  QNetworkReply* created = nullptr;
  switch (x_.body.kind()) {
    case Body::Kind::None:
      if (x_.method == Method::Get) created = manager->get(qrequest);
      else if (x_.method == Method::Head) created = manager->head(qrequest);
      else if (x_.method == Method::Delete) created = manager->deleteResource(qrequest);
      else if (x_.method == Method::Post) created = manager->post(qrequest, QByteArray());
      else if (x_.method == Method::Put) created = manager->put(qrequest, QByteArray());
      else created = manager->sendCustomRequest(qrequest, verb, QByteArray());
      break;
    case Body::Kind::Raw: {
      const QByteArray data = toQByteArray(x_.body.data());
      if (x_.method == Method::Post) created = manager->post(qrequest, data);
      else if (x_.method == Method::Put) created = manager->put(qrequest, data);
      else created = manager->sendCustomRequest(qrequest, verb, data);
      break;
    }
    case Body::Kind::Multipart: {
      auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
      if (!buildMultipart(multipart)) {
        delete multipart;
        return;
      }
      if (x_.method == Method::Post) created = manager->post(qrequest, multipart);
      else if (x_.method == Method::Put) created = manager->put(qrequest, multipart);
      else created = manager->sendCustomRequest(qrequest, verb, multipart);
      multipart->setParent(created);
      break;
    }
  }
  reply_ = created;

  // The reply's connections hold the call; they go with the reply, which is deleted once it has finished.
  auto self = shared_from_this();
  QObject::connect(created, &QNetworkReply::readyRead, created, [self] { self->onReadyRead(); });
  QObject::connect(created, &QNetworkReply::finished, created, [self] { self->onFinished(); });
  QObject::connect(created, &QNetworkReply::uploadProgress, created, [self](qint64 sent, qint64 total) {
    if (self->finished_ || !self->x_.uploadProgress) return;
    if (sent == 0 && total == 0) return;  // Qt's "nothing to upload" signal
    self->x_.uploadProgress(sent, total);
  });
  QObject::connect(created, &QNetworkReply::downloadProgress, created, [self](qint64 got, qint64 total) {
    if (self->finished_ || !self->x_.downloadProgress) return;
    self->x_.downloadProgress(got, total);
  });
}

void QtHttpCall::onReadyRead() {
  if (!reply_ || finished_ || abortReason_ != Abort::None || !reply_->isOpen()) return;
  if (!bodyModeChosen_) {
    bodyModeChosen_ = true;
    const int status = currentStatus();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > x_.maxBodyBytes) {
      abortReason_ = Abort::TooLarge;
      reply_->abort();
      return;
    }
    if (x_.downloadPath && status >= 200 && status < 300) {
      file_ = std::make_unique<QSaveFile>(QString::fromStdString(*x_.downloadPath));
      if (!file_->open(QIODevice::WriteOnly)) {
        fileErrorText_ = "Cannot write the file " + *x_.downloadPath + ": " + file_->errorString().toStdString();
        abortReason_ = Abort::File;
        reply_->abort();
        return;
      }
      writingFile_ = true;
    }
  }
  const QByteArray chunk = reply_->readAll();
  received_ += chunk.size();
  if (writingFile_) {
    if (file_->write(chunk) != chunk.size()) {
      fileErrorText_ = "Cannot write the file " + *x_.downloadPath + ": " + file_->errorString().toStdString();
      abortReason_ = Abort::File;
      reply_->abort();
    }
    return;
  }
  if (received_ > x_.maxBodyBytes) {
    abortReason_ = Abort::TooLarge;
    reply_->abort();
    return;
  }
  body_.append(chunk);
}

void QtHttpCall::onFinished() {
  if (!reply_) return;
  QNetworkReply* done = reply_;
  onReadyRead();  // whatever is still buffered
  HttpResult result;
  result.status = currentStatus();
  result.headers = headersOf(*done);
  result.url = done->url().toString(QUrl::FullyEncoded).toStdString();
  result.body.assign(body_.begin(), body_.end());
  body_.clear();
  const QNetworkReply::NetworkError error = done->error();
  const std::string errorText = done->errorString().toStdString();
  const QString reason = done->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  done->deleteLater();
  reply_ = nullptr;

  if (x_.cancelled && x_.cancelled()) {
    if (file_) file_->cancelWriting();
    fail(ErrorCode::Cancelled, "The request was cancelled.", std::move(result));
    return;
  }
  if (abortReason_ == Abort::TooLarge) {
    fail(ErrorCode::TooLarge, "The reply body is larger than the limit of " + std::to_string(x_.maxBodyBytes) + " bytes.",
         std::move(result));
    return;
  }
  if (abortReason_ == Abort::File) {
    fail(ErrorCode::FileError, fileErrorText_, std::move(result));
    return;
  }
  const int status = result.status;
  if (status > 0 && (error == QNetworkReply::NoError || isStatusError(error))) {
    if (status >= 200 && status < 300) {
      if (x_.downloadPath) {
        if (!file_) {  // an empty body: the file still becomes the (empty) reply
          file_ = std::make_unique<QSaveFile>(QString::fromStdString(*x_.downloadPath));
          if (!file_->open(QIODevice::WriteOnly)) {
            fail(ErrorCode::FileError,
                 "Cannot write the file " + *x_.downloadPath + ": " + file_->errorString().toStdString(),
                 std::move(result));
            return;
          }
        }
        const bool committed = file_->commit();
        const std::string commitError = file_->errorString().toStdString();
        file_.reset();
        if (!committed) {
          fail(ErrorCode::FileError, "Cannot write the file " + *x_.downloadPath + ": " + commitError,
               std::move(result));
          return;
        }
      }
      finish(std::move(result));
      return;
    }
    std::string text = "Request failed with status " + std::to_string(status);
    if (!reason.isEmpty()) text += " (" + reason.toStdString() + ")";
    fail(ErrorCode::BadStatus, text + ".", std::move(result));
    return;
  }
  if (file_) file_->cancelWriting();
  file_.reset();
  if (x_.networkUnreachable && x_.networkUnreachable()) {
    fail(ErrorCode::NotConnected, "The network is not reachable.", std::move(result));
    return;
  }
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      fail(ErrorCode::CannotConnect, "Could not connect to the server.", std::move(result));
      return;
    case QNetworkReply::RemoteHostClosedError:
      fail(ErrorCode::ConnectionLost, "The network connection was lost before the reply was complete.",
           std::move(result));
      return;
    case QNetworkReply::HostNotFoundError:
      fail(ErrorCode::HostNotFound, "A server with the specified hostname could not be found.", std::move(result));
      return;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // Qt's transfer timeout
      // The connection of a timed-out exchange is not reused. Left in the manager's cache, its objects on Qt's
      // network thread outlive the manager when the program ends soon after (reported as leaked).
      networkManager()->clearConnectionCache();
      fail(ErrorCode::TimedOut, "The request timed out.", std::move(result));
      return;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      fail(ErrorCode::NotConnected, "The network is not reachable.", std::move(result));
      return;
    case QNetworkReply::SslHandshakeFailedError:
      fail(ErrorCode::SecureConnectionFailed, "A secure connection to the server could not be made.",
           std::move(result));
      return;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
      fail(ErrorCode::ProtocolError, "The server's reply is not valid HTTP: " + errorText, std::move(result));
      return;
    default:
      fail(ErrorCode::Unknown, errorText.empty() ? "The request failed." : errorText, std::move(result));
      return;
  }
}

SocketFailure failureOf(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return SocketFailure::ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError: return SocketFailure::RemoteHostClosed;
    case QAbstractSocket::HostNotFoundError: return SocketFailure::HostNotFound;
    case QAbstractSocket::SocketTimeoutError: return SocketFailure::TimedOut;
    case QAbstractSocket::SslHandshakeFailedError: return SocketFailure::SecureConnection;
    default: return SocketFailure::Other;
  }
}

class QtSocketConnection : public SocketConnection {
 public:
  QtSocketConnection(const QNetworkRequest& request, SocketEvents events) : events_(std::move(events)) {
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, QCoreApplication::instance());
    // The events are copied into each connection: a handler may release this connection, and the copy keeps the
    // handler alive while it runs.
    QObject::connect(socket_, &QWebSocket::connected, socket_, [e = events_] {
      if (e.connected) e.connected();
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [e = events_](const QByteArray& data) {
      if (e.message) e.message(toBytes(data), false);
    });
    QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [e = events_](const QString& text) {
      if (e.message) e.message(toBytes(text.toUtf8()), true);
    });
    QObject::connect(socket_, &QWebSocket::pong, socket_, [e = events_](quint64, const QByteArray& payload) {
      if (e.pong) e.pong(toBytes(payload));
    });
    QObject::connect(socket_, &QWebSocket::aboutToClose, socket_, [e = events_] {
      if (e.aboutToClose) e.aboutToClose();
    });
    QWebSocket* s = socket_;
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                     [e = events_, s](QAbstractSocket::SocketError error) {
                       if (e.failed) e.failed(failureOf(error), s->errorString().toStdString(), !s->peerAddress().isNull());
                     });
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, [e = events_] {
      if (e.disconnected) e.disconnected();
    });
    QTimer::singleShot(kHandshakeTimeoutMs, socket_, [e = events_] {
      if (e.handshakeTimedOut) e.handshakeTimedOut();
    });
    socket_->open(request);
  }
  ~QtSocketConnection() override { release(false); }

  void close(int code, const std::string& reason) override {
    if (socket_) socket_->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
  }
  void sendBinary(const foundation::Bytes& data) override {
    if (socket_) socket_->sendBinaryMessage(toQByteArray(data));
  }
  void sendText(const std::string& text) override {
    if (socket_) socket_->sendTextMessage(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
  void ping(const foundation::Bytes& payload) override {
    if (socket_) socket_->ping(toQByteArray(payload));
  }
  bool unconnected() const override { return !socket_ || socket_->state() == QAbstractSocket::UnconnectedState; }
  int closeCode() const override { return socket_ ? static_cast<int>(socket_->closeCode()) : 1000; }
  std::string closeReason() const override { return socket_ ? socket_->closeReason().toStdString() : std::string(); }

  void release(bool goingAway) override {
    if (!socket_) return;
    QWebSocket* s = socket_;
    socket_ = nullptr;
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    if (goingAway && s->state() == QAbstractSocket::ConnectedState) {
      s->close(QWebSocketProtocol::CloseCodeGoingAway);
      QObject::connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
      QTimer::singleShot(kCloseLingerMs, s, &QObject::deleteLater);
    } else {
      s->abort();
      s->deleteLater();
    }
  }

 private:
  SocketEvents events_;
  QWebSocket* socket_ = nullptr;
};

class QtTransport : public Transport {
 public:
  int version() const override { return kVersion; }

  std::shared_ptr<HttpCall> startHttp(HttpExchange exchange) override {
    auto call = std::make_shared<QtHttpCall>(std::move(exchange));
    call->start();
    return call;
  }

  SocketOpening openWebSocket(const std::string& url, const Headers& headers, SocketEvents events) override {
    SocketOpening opening;
    const QUrl qurl(QString::fromStdString(url), QUrl::TolerantMode);
    if (!qurl.isValid() || qurl.host().isEmpty() || (qurl.scheme() != "ws" && qurl.scheme() != "wss")) {
      opening.error = ErrorCode::BadURL;
      opening.description = "The WebSocket URL is not valid: " + url;
      return opening;
    }
    QNetworkRequest request(qurl);
    for (const auto& [name, value] : headers) {
      if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        opening.error = ErrorCode::InvalidRequest;
        opening.description = "The header \"" + name + "\" cannot be sent.";
        return opening;
      }
      request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    opening.connection = std::make_unique<QtSocketConnection>(request, std::move(events));
    return opening;
  }
};

}  // namespace
}  // namespace net::transport

extern "C" __attribute__((visibility("default"))) net::transport::Transport* kolumta_net_transport() {
  static net::transport::QtTransport transport;
  return &transport;
}
