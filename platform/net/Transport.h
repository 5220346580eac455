#pragma once
// Private to the net module: the seam between the client (Http.cpp, WebSocket.cpp, linked into every program) and
// the transport, a library of its own on Qt Network and Qt WebSockets (platform/net/qt). The transport is loaded
// when the first request or socket needs it, so a program pays for mapping those libraries (and the system's
// Kerberos, proxy and resolver libraries behind them) only once it talks to the network, never before its first
// frame.
//
// The transport uses nothing of the program but what this header and Http.h define inline: it reports plain values
// through the callbacks it is given, and the client turns them into errors, events and completions. The client
// calls the transport, and gets every callback, on the main thread; where the transport does the work is its own
// affair (HTTP runs on a network thread of its own).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/compression/Compression.h"
#include "platform/net/Http.h"

namespace net::transport {

// Raised when the client and a transport library of another build meet.
inline constexpr int kVersion = 4;

// The outcome of one HTTP exchange.
struct HttpResult {
  int status = 0;  // 0 when no reply head arrived
  Headers headers;
  foundation::Bytes body;
  std::string url;
  std::optional<ErrorCode> error;  // none for a 2xx reply that was read (and stored) in full
  std::string description;         // why, in English, when there is an error
};

// The content coding of a reply, as its Content-Encoding header names it, in lower case; "" for none or identity.
inline std::string contentCodingOf(const Headers& headers) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  std::string coding;
  for (const auto& [name, value] : headers) {
    if (lower(name) == "content-encoding") {
      coding = lower(value);
      break;
    }
  }
  const auto first = coding.find_first_not_of(" \t");
  coding = first == std::string::npos ? "" : coding.substr(first, coding.find_last_not_of(" \t") - first + 1);
  return coding == "identity" ? "" : coding;
}

// Codings a reply body is inflated from: gzip, or deflate, which some servers send unasked.
inline bool inflatableCoding(std::string_view coding) {
  return coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

// The failure of a reply body larger than the limit.
inline std::pair<ErrorCode, std::string> tooLargeFailure(std::int64_t maxBodyBytes) {
  return {ErrorCode::TooLarge, "The reply body is larger than the limit of " + std::to_string(maxBodyBytes) + " bytes."};
}

// A reply body in `coding` decoded in place: inflated up to `maxBodyBytes`, kept as it is in no coding. The failure
// (ErrorCode::CannotDecodeContent for another coding or a damaged stream, ErrorCode::TooLarge past the limit) with
// its description when it cannot be; the body is then left as it came.
inline std::optional<std::pair<ErrorCode, std::string>> decodeContent(const std::string& coding,
                                                                      foundation::Bytes& body,
                                                                      std::int64_t maxBodyBytes) {
  if (coding.empty() || body.empty()) return std::nullopt;
  if (!inflatableCoding(coding))
    return std::pair{ErrorCode::CannotDecodeContent, "The reply's content coding \"" + coding + "\" is not supported."};
  bool tooLarge = false;
  // The inflated body takes the place of the compressed one, which goes at once: one body at a time.
  if (auto inflated = compression::inflate(body, compression::Format::Any,
                                           static_cast<std::size_t>(std::max<std::int64_t>(maxBodyBytes, 0)), &tooLarge)) {
    body = std::move(*inflated);
    return std::nullopt;
  }
  if (tooLarge) return tooLargeFailure(maxBodyBytes);
  return std::pair{ErrorCode::CannotDecodeContent, "The reply body is not a valid " + coding + " stream."};
}

inline bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A header that can be sent: its name a token (visible ASCII without separators), its value on one line.
inline bool sendableHeader(std::string_view name, std::string_view value) {
  if (name.empty() || hasLineBreak(value)) return false;
  for (unsigned char c : name) {
    if (c <= 32 || c >= 127 || c == ':' || c == '(' || c == ')' || c == ',' || c == ';' || c == '"' || c == '/' ||
        c == '[' || c == ']' || c == '?' || c == '=' || c == '{' || c == '}' || c == '\\' || c == '<' || c == '>' ||
        c == '@')
      return false;
  }
  return true;
}

// One HTTP exchange as the client hands it over: the URL (query included) as text, the headers merged with the
// session's, and the session's limits. The transport refuses a URL it cannot parse, then a header that cannot be
// sent (ErrorCode::InvalidRequest, see sendableHeader), then a file part it cannot read.
struct HttpExchange {
  Method method = Method::Get;
  std::string url;
  std::string baseUrl;  // a relative URL resolves against it (the base counts as a folder)
  Headers headers;
  Body body;
  std::optional<std::string> downloadPath;
  std::int64_t timeoutMs = 0;  // the longest wait for the next byte; 0: none
  std::int64_t maxBodyBytes = 0;
  // Asked when the exchange ends: a cancelled exchange reports ErrorCode::Cancelled whatever the network did, and
  // keeps no download.
  std::function<bool()> cancelled;
  // Asked when the exchange fails below HTTP: with no network it reports ErrorCode::NotConnected.
  std::function<bool()> networkUnreachable;
  ProgressHandler uploadProgress;
  ProgressHandler downloadProgress;
  // When set, called on the network thread with the headers of a successful (2xx) reply that is no download, before
  // its body; the body's pieces then go to bodyPiece as they arrive, as sent, before the exchange's ending is handed
  // to the main thread.
  std::function<void(const Headers& headers)> bodyBegins;
  std::function<void(std::span<const std::uint8_t> bytes)> bodyPiece;
  // The pieces' reader keeps them: a body handed to bodyPiece is not kept for the ending too.
  bool bodyKeptByReader = false;
  // How the transport hands its reports (progress, the ending) to the main thread, from any thread. Required.
  std::function<void(std::function<void()>)> toMain;
  // Called once with the outcome; it may be called inside Transport::startHttp (a URL that cannot be parsed, a file
  // that cannot be read).
  std::function<void(HttpResult)> finished;
};

class HttpCall {
 public:
  virtual ~HttpCall() = default;
  // Stops the exchange; it then finishes (as cancelled, when HttpExchange::cancelled says so).
  virtual void abort() = 0;
};

// How a WebSocket connection failed, as the socket layer says.
enum class SocketFailure { ConnectionRefused, RemoteHostClosed, HostNotFound, TimedOut, SecureConnection, Other };

// The largest frame and message a WebSocket connection takes: the message service's largest package (a body of
// 16 MiB, the most its receivers inflate, with its 84-byte header and cipher words) with room to spare. A larger
// one closes the connection with 1009 before the rest of it is read.
inline constexpr std::uint64_t kMaxMessageBytes = (16u << 20) + (64u << 10);

struct SocketEvents {
  std::function<void()> connected;
  std::function<void(foundation::Bytes data, bool isText)> message;
  std::function<void(foundation::Bytes payload)> pong;
  std::function<void()> aboutToClose;
  // `peerKnown`: the TCP connection had been made (a refusal then came from the handshake).
  std::function<void(SocketFailure failure, std::string text, bool peerKnown)> failed;
  std::function<void()> disconnected;
  // The handshake has not completed within a minute of opening.
  std::function<void()> handshakeTimedOut;
};

class SocketConnection {
 public:
  virtual ~SocketConnection() = default;
  virtual void close(int code, const std::string& reason) = 0;
  virtual void sendBinary(const foundation::Bytes& data) = 0;
  virtual void sendText(const std::string& text) = 0;
  virtual void ping(const foundation::Bytes& payload) = 0;
  // The socket stands unconnected.
  virtual bool unconnected() const = 0;
  virtual int closeCode() const = 0;
  virtual std::string closeReason() const = 0;
  // Lets the socket go, reporting nothing more: an open one closes (going away) and is deleted once closed or after
  // a while; any other is aborted.
  virtual void release(bool goingAway) = 0;
};

// A socket being opened, or why it could not be.
struct SocketOpening {
  std::unique_ptr<SocketConnection> connection;
  ErrorCode error = ErrorCode::Unknown;
  std::string description;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual int version() const = 0;
  virtual std::shared_ptr<HttpCall> startHttp(HttpExchange exchange) = 0;
  // Opens a WebSocket to `url` (ws:// or wss://) with `headers` in its handshake; events come until release().
  virtual SocketOpening openWebSocket(const std::string& url, const Headers& headers, SocketEvents events) = 0;
  // Lets go of every HTTP exchange still running, reporting nothing, and stops the network thread: what the end of
  // the application object does. Exchanges started later run as usual. Main thread.
  virtual void shutdown() = 0;
};

// The transport, loaded at the first call (main thread). Nothing when its library cannot be loaded; `why` then says
// what went wrong (every later call answers the same).
Transport* get(std::string* why = nullptr);

}  // namespace net::transport

// The one entry of the transport library.
extern "C" net::transport::Transport* kolumta_net_transport();
