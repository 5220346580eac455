// The WebSocket client. The connection is the transport's (Transport.h), created, used and let go on the main thread
// only; calls from other threads are handed to the main queue. The listener is swapped as a whole under a mutex,
// so an event reads one consistent listener.
#include "platform/net/WebSocket.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/Transport.h"

namespace net {

namespace {

foundation::Error socketError(transport::SocketFailure failure, const std::string& detail, bool handshakeStarted) {
  using transport::SocketFailure;
  switch (failure) {
    case SocketFailure::ConnectionRefused:
      if (handshakeStarted) return makeError(ErrorCode::ProtocolError, "The server refused the WebSocket handshake: " + detail);
      return makeError(ErrorCode::CannotConnect, "Could not connect to the server: " + detail);
    case SocketFailure::RemoteHostClosed:
      return makeError(ErrorCode::ConnectionLost, "The connection was closed by the server without a close frame.");
    case SocketFailure::HostNotFound:
      return makeError(ErrorCode::HostNotFound, "A server with the specified hostname could not be found.");
    case SocketFailure::TimedOut:
      return makeError(ErrorCode::TimedOut, "The connection timed out.");
    case SocketFailure::SecureConnection:
      return makeError(ErrorCode::SecureConnectionFailed, "A secure connection to the server could not be made.");
    case SocketFailure::Other:
      break;
  }
  return makeError(ErrorCode::Unknown, detail.empty() ? std::string("The WebSocket connection failed.") : detail);
}

}  // namespace

struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
  std::string url;
  Headers headers;
  std::atomic<int> state{static_cast<int>(ReadyState::Connecting)};

  std::mutex listenerMutex;
  std::shared_ptr<const WebSocketListener> listener;

  // Main thread only.
  std::unique_ptr<transport::SocketConnection> socket;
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
  void onError(transport::SocketFailure failure, const std::string& text, bool peerKnown);
  void reportFail(const foundation::Error& error);
  void reportClose(int code, const std::string& reason, bool clean);
  // Detaches from the socket and lets it go: an open one is closed first and deleted once the close is done.
  void release(bool goingAway);
};

void WebSocket::Impl::doOpen() {
  if (openCalled || terminated) return;
  openCalled = true;
  std::string why;
  transport::Transport* network = transport::get(&why);
  if (!network) {
    reportFail(makeError(ErrorCode::Unknown, why));
    return;
  }
  std::weak_ptr<Impl> weak = shared_from_this();
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto self = weak.lock()) fn(*self, args...);
    };
  };
  transport::SocketEvents events;
  events.connected = with([](Impl& self) {
    if (self.terminated) return;
    self.opened = true;
    self.setState(ReadyState::Open);
    auto l = self.currentListener();
    if (l && l->onOpen) l->onOpen();
  });
  events.message = with([](Impl& self, const foundation::Bytes& data, bool isText) {
    if (self.terminated) return;
    auto l = self.currentListener();
    if (l && l->onMessage) l->onMessage(data, isText);
  });
  events.pong = with([](Impl& self, const foundation::Bytes& payload) {
    if (self.terminated) return;
    auto l = self.currentListener();
    if (l && l->onPong) l->onPong(payload);
  });
  events.aboutToClose = with([](Impl& self) {
    self.closing = true;
    if (!self.terminated) self.setState(ReadyState::Closing);
  });
  events.failed = with([](Impl& self, transport::SocketFailure failure, const std::string& text, bool peerKnown) {
    self.onError(failure, text, peerKnown);
  });
  events.disconnected = with([](Impl& self) { self.onDisconnected(); });
  events.handshakeTimedOut = with([](Impl& self) {
    if (self.opened || self.terminated) return;
    self.reportFail(makeError(ErrorCode::TimedOut, "The WebSocket handshake timed out."));
    self.release(false);
  });
  transport::SocketOpening opening = network->openWebSocket(url, headers, std::move(events));
  if (!opening.connection) {
    reportFail(makeError(opening.error, opening.description));
    return;
  }
  socket = std::move(opening.connection);
}

void WebSocket::Impl::onError(transport::SocketFailure failure, const std::string& text, bool peerKnown) {
  if (terminated) return;
  // A refusal once the TCP connection stood (the peer is known) came from the handshake, not from the host.
  const bool handshakeStarted = socket && peerKnown && !opened;
  lastError = socketError(failure, text, handshakeStarted);
  if (!opened) {
    // Before the handshake completed nothing else is reported: this is the end.
    reportFail(*lastError);
    release(false);
    return;
  }
  // After opening, the disconnection that follows decides between close and failure. Should none follow (the
  // socket already stood unconnected), settle it here.
  if (socket && socket->unconnected()) onDisconnected();
}

void WebSocket::Impl::onDisconnected() {
  if (terminated) return;
  if (!opened) {
    reportFail(lastError.value_or(makeError(ErrorCode::CannotConnect, "The WebSocket connection could not be made.")));
  } else if (closing) {
    reportClose(socket ? socket->closeCode() : kCloseNormal, socket ? socket->closeReason() : std::string(),
                !lastError.has_value());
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
  socket->close(code, reason);
}

// The final event is queued, never delivered inside the call that caused it (the socket layer ends a connection
// within close() itself), so a listener may call back into the socket freely. Until it runs, the state stays
// Closing.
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
  std::unique_ptr<transport::SocketConnection> connection = std::move(socket);
  connection->release(goingAway);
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
    if (impl->socket && impl->opened && !impl->closing && !impl->terminated) impl->socket->sendBinary(data);
  };
  if (dispatch::isMainThread()) write();
  else dispatch::mainQueue()->async(std::move(write));
}

void WebSocket::sendText(std::string text) {
  auto impl = impl_;
  auto write = [impl, text = std::move(text)] {
    if (impl->socket && impl->opened && !impl->closing && !impl->terminated) impl->socket->sendText(text);
  };
  if (dispatch::isMainThread()) write();
  else dispatch::mainQueue()->async(std::move(write));
}

void WebSocket::ping(foundation::Bytes payload) {
  auto impl = impl_;
  auto write = [impl, payload = std::move(payload)] {
    if (impl->socket && impl->opened && !impl->closing && !impl->terminated) impl->socket->ping(payload);
  };
  if (dispatch::isMainThread()) write();
  else dispatch::mainQueue()->async(std::move(write));
}

ReadyState WebSocket::readyState() const { return static_cast<ReadyState>(impl_->state.load()); }

}  // namespace net
