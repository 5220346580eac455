// The WebSocket client on Qt WebSockets. The QWebSocket is created, used and deleted on the main thread only;
// calls from other threads are handed to the main queue. The listener is swapped as a whole under a mutex, so an
// event reads one consistent listener.
#include "platform/net/WebSocket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <mutex>

#include "platform/dispatch/Dispatch.h"

namespace net {

namespace {

constexpr int kHandshakeTimeoutMs = 60'000;
constexpr int kCloseLingerMs = 5'000;

foundation::Bytes toBytes(const QByteArray& data) {
  return foundation::Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                           reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

QByteArray frameBytes(const foundation::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

foundation::Error socketError(QAbstractSocket::SocketError error, const QString& text, bool handshakeStarted) {
  const std::string detail = text.toStdString();
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      if (handshakeStarted) return makeError(ErrorCode::ProtocolError, "The server refused the WebSocket handshake: " + detail);
      return makeError(ErrorCode::CannotConnect, "Could not connect to the server: " + detail);
    case QAbstractSocket::RemoteHostClosedError:
      return makeError(ErrorCode::ConnectionLost, "The connection was closed by the server without a close frame.");
    case QAbstractSocket::HostNotFoundError:
      return makeError(ErrorCode::HostNotFound, "A server with the specified hostname could not be found.");
    case QAbstractSocket::SocketTimeoutError:
      return makeError(ErrorCode::TimedOut, "The connection timed out.");
    case QAbstractSocket::SslHandshakeFailedError:
      return makeError(ErrorCode::SecureConnectionFailed, "A secure connection to the server could not be made.");
    default:
      return makeError(ErrorCode::Unknown, detail.empty() ? std::string("The WebSocket connection failed.") : detail);
  }
}

}  // namespace

struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
  std::string url;
  Headers headers;
  std::atomic<int> state{static_cast<int>(ReadyState::Connecting)};

  std::mutex listenerMutex;
  std::shared_ptr<const WebSocketListener> listener;

  // Main thread only.
  QWebSocket* socket = nullptr;
  bool openCalled = false;
  bool opened = false;          // the handshake completed
  bool closing = false;         // a close handshake began (ours or the server's)
  bool terminated = false;      // the one final event was reported
  std::optional<foundation::Error> lastError;

  std::shared_ptr<const WebSocketListener> currentListener() {
    std::lock_guard lock(listenerMutex);
    return listener;
  }

  void setState(ReadyState s) { state = static_cast<int>(s); }

  void doOpen();
  void doClose(int code, const std::string& reason);
  void onDisconnected();
  void onError(QAbstractSocket::SocketError error);
  void reportFail(const foundation::Error& error);
  void reportClose(int code, const std::string& reason, bool clean);
  // Detaches from the socket and lets it go: an open one is closed first and deleted once the close is done.
  void release(bool goingAway);
};

void WebSocket::Impl::doOpen() {
  if (openCalled || terminated) return;
  openCalled = true;
  const QUrl qurl(QString::fromStdString(url), QUrl::TolerantMode);
  if (!qurl.isValid() || qurl.host().isEmpty() || (qurl.scheme() != "ws" && qurl.scheme() != "wss")) {
    reportFail(makeError(ErrorCode::BadURL, "The WebSocket URL is not valid: " + url));
    return;
  }
  QNetworkRequest request(qurl);
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      reportFail(makeError(ErrorCode::InvalidRequest, "The header \"" + name + "\" cannot be sent."));
      return;
    }
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }

  socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, QCoreApplication::instance());
  std::weak_ptr<Impl> weak = shared_from_this();
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto self = weak.lock()) fn(*self, args...);
    };
  };
  QObject::connect(socket, &QWebSocket::connected, socket, with([](Impl& self) {
    if (self.terminated) return;
    self.opened = true;
    self.setState(ReadyState::Open);
    auto l = self.currentListener();
    if (l && l->onOpen) l->onOpen();
  }));
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, with([](Impl& self, const QByteArray& data) {
    if (self.terminated) return;
    auto l = self.currentListener();
    if (l && l->onMessage) l->onMessage(toBytes(data), false);
  }));
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket, with([](Impl& self, const QString& text) {
    if (self.terminated) return;
    auto l = self.currentListener();
    if (l && l->onMessage) l->onMessage(toBytes(text.toUtf8()), true);
  }));
  QObject::connect(socket, &QWebSocket::pong, socket, with([](Impl& self, quint64, const QByteArray& payload) {
    if (self.terminated) return;
    auto l = self.currentListener();
    if (l && l->onPong) l->onPong(toBytes(payload));
  }));
  QObject::connect(socket, &QWebSocket::aboutToClose, socket, with([](Impl& self) {
    self.closing = true;
    if (!self.terminated) self.setState(ReadyState::Closing);
  }));
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                   with([](Impl& self, QAbstractSocket::SocketError error) { self.onError(error); }));
  QObject::connect(socket, &QWebSocket::disconnected, socket, with([](Impl& self) { self.onDisconnected(); }));
  QTimer::singleShot(kHandshakeTimeoutMs, socket, with([](Impl& self) {
    if (self.opened || self.terminated) return;
    self.reportFail(makeError(ErrorCode::TimedOut, "The WebSocket handshake timed out."));
    self.release(false);
  }));
  socket->open(request);
}

void WebSocket::Impl::onError(QAbstractSocket::SocketError error) {
  if (terminated) return;
  // A refusal once the TCP connection stood (the peer is known) came from the handshake, not from the host.
  const bool handshakeStarted = socket && !socket->peerAddress().isNull() && !opened;
  lastError = socketError(error, socket ? socket->errorString() : QString(), handshakeStarted);
  if (!opened) {
    // Before the handshake completed nothing else is reported: this is the end.
    reportFail(*lastError);
    release(false);
    return;
  }
  // After opening, the disconnection that follows decides between close and failure. Should none follow (the
  // socket already stood unconnected), settle it here.
  if (socket && socket->state() == QAbstractSocket::UnconnectedState) onDisconnected();
}

void WebSocket::Impl::onDisconnected() {
  if (terminated) return;
  if (!opened) {
    reportFail(lastError.value_or(makeError(ErrorCode::CannotConnect, "The WebSocket connection could not be made.")));
  } else if (closing) {
    reportClose(socket ? static_cast<int>(socket->closeCode()) : kCloseNormal,
                socket ? socket->closeReason().toStdString() : std::string(), !lastError.has_value());
  } else {
    reportFail(lastError.value_or(
        makeError(ErrorCode::ConnectionLost, "The connection was closed by the server without a close frame.")));
  }
  release(false);
}

void WebSocket::Impl::doClose(int code, const std::string& reason) {
  if (terminated) return;
  if (!socket || !opened) {
    // Nothing stands yet (or only the handshake runs): end it here, as a close that was not clean.
    reportClose(code, reason, false);
    release(false);
    return;
  }
  if (closing) return;
  closing = true;
  setState(ReadyState::Closing);
  socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
}

// The final event is queued, never delivered inside the call that caused it (Qt ends a connection within
// close() itself), so a listener may call back into the socket freely. Until it runs, the state stays Closing.
void WebSocket::Impl::reportFail(const foundation::Error& error) {
  if (terminated) return;
  terminated = true;
  setState(ReadyState::Closing);
  dispatch::mainQueue()->async([self = shared_from_this(), error] {
    self->setState(ReadyState::Closed);
    auto l = self->currentListener();
    if (l && l->onFail) l->onFail(error);
  });
}

void WebSocket::Impl::reportClose(int code, const std::string& reason, bool clean) {
  if (terminated) return;
  terminated = true;
  setState(ReadyState::Closing);
  dispatch::mainQueue()->async([self = shared_from_this(), code, reason, clean] {
    self->setState(ReadyState::Closed);
    auto l = self->currentListener();
    if (l && l->onClose) l->onClose(code, reason, clean);
  });
}

void WebSocket::Impl::release(bool goingAway) {
  if (!socket) return;
  QWebSocket* s = socket;
  socket = nullptr;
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

WebSocket::WebSocket(std::string url, Headers headers)
    : url_(std::move(url)), headers_(std::move(headers)), impl_(std::make_shared<Impl>()) {
  impl_->url = url_;
  impl_->headers = headers_;
}

std::shared_ptr<WebSocket> WebSocket::create(std::string url, Headers headers) {
  return std::shared_ptr<WebSocket>(new WebSocket(std::move(url), std::move(headers)));
}

WebSocket::~WebSocket() {
  {
    std::lock_guard lock(impl_->listenerMutex);
    impl_->listener.reset();
  }
  auto impl = impl_;
  auto teardown = [impl] {
    impl->terminated = true;
    impl->setState(ReadyState::Closed);
    impl->release(true);
  };
  if (dispatch::isMainThread()) teardown();
  else dispatch::mainQueue()->async(teardown);
}

void WebSocket::setListener(WebSocketListener listener) {
  auto shared = std::make_shared<const WebSocketListener>(std::move(listener));
  std::lock_guard lock(impl_->listenerMutex);
  impl_->listener = std::move(shared);
}

void WebSocket::open() {
  auto impl = impl_;
  if (dispatch::isMainThread()) impl->doOpen();
  else dispatch::mainQueue()->async([impl] { impl->doOpen(); });
}

void WebSocket::close(int code, std::string reason) {
  auto impl = impl_;
  if (dispatch::isMainThread()) impl->doClose(code, reason);
  else dispatch::mainQueue()->async([impl, code, reason = std::move(reason)] { impl->doClose(code, reason); });
}

void WebSocket::sendBinary(foundation::Bytes data) {
  auto impl = impl_;
  auto write = [impl, data = std::move(data)] {
    if (impl->socket && impl->opened && !impl->closing && !impl->terminated)
      impl->socket->sendBinaryMessage(frameBytes(data));
  };
  if (dispatch::isMainThread()) write();
  else dispatch::mainQueue()->async(std::move(write));
}

void WebSocket::sendText(std::string text) {
  auto impl = impl_;
  auto write = [impl, text = std::move(text)] {
    if (impl->socket && impl->opened && !impl->closing && !impl->terminated)
      impl->socket->sendTextMessage(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
  if (dispatch::isMainThread()) write();
  else dispatch::mainQueue()->async(std::move(write));
}

void WebSocket::ping(foundation::Bytes payload) {
  auto impl = impl_;
  auto write = [impl, payload = std::move(payload)] {
    if (impl->socket && impl->opened && !impl->closing && !impl->terminated) impl->socket->ping(frameBytes(payload));
  };
  if (dispatch::isMainThread()) write();
  else dispatch::mainQueue()->async(std::move(write));
}

ReadyState WebSocket::readyState() const { return static_cast<ReadyState>(impl_->state.load()); }

}  // namespace net
