#pragma once
// The WebSocket client. The connection lives on the main thread; every call may come from any thread (it is
// handed to the main queue) and every event is reported on the main thread. A connection ends with exactly one
// of onFail and onClose, always reported from the main queue, never inside the call that caused it; the state
// reads Closing until that report runs, then Closed. Messages reach the listener as bytes, whatever their
// content, up to kMaxMessageBytes (Transport.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/JsonFwd.h"
#include "platform/net/Http.h"

namespace net {

enum class ReadyState : int { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

// Close codes the client uses itself.
inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseGoingAway = 1001;
inline constexpr int kCloseTooBig = 1009;  // a message past kMaxMessageBytes (Transport.h) came

struct WebSocketListener {
  std::function<void()> onOpen;
  // One whole message; `isText` tells a text frame (UTF-8 bytes) from a binary one.
  std::function<void(const foundation::Bytes& data, bool isText)> onMessage;
  // The connection could not be made (refused, handshake rejected) or broke without a close handshake. The
  // error is in net's domain (ErrorCode).
  std::function<void(const foundation::Error& error)> onFail;
  // The close handshake ended the connection; `clean` is false when it did not complete in order.
  std::function<void(int code, const std::string& reason, bool clean)> onClose;
  std::function<void(const foundation::Bytes& payload)> onPong;
};

class WebSocket : public std::enable_shared_from_this<WebSocket> {
 public:
  // A socket for `url` (ws:// or wss://) whose opening handshake carries `headers`. It starts in Connecting.
  static std::shared_ptr<WebSocket> create(std::string url, Headers headers = {});
  // Dropping the last reference closes an open connection (going away) and reports nothing more.
  ~WebSocket();

  // Replaces the listener; an empty listener detaches (no event reaches anyone after this call returns on the
  // main thread; from another thread, events already being delivered may still finish).
  void setListener(WebSocketListener listener);

  // Starts the opening handshake. Only the first call counts.
  void open();
  // Starts the closing handshake (Closing), or ends a connection still being made (reported as a close that was
  // not clean).
  void close(int code = kCloseNormal, std::string reason = {});
  // Queue one message; it is written if the connection is open when the main thread gets to it, dropped otherwise.
  void sendBinary(foundation::Bytes data);
  void sendText(std::string text);
  void ping(foundation::Bytes payload = {});

  ReadyState readyState() const;
  const std::string& url() const { return url_; }
  const Headers& headers() const { return headers_; }

  struct Impl;

 private:
  WebSocket(std::string url, Headers headers);
  std::string url_;
  Headers headers_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace net
