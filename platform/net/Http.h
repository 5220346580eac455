#pragma once
// The HTTP client. Requests run on the main thread's event loop and never block it; they may be started and
// cancelled from any thread (the work is handed to the main queue). Every request ends with exactly one call of
// its completion, on the main thread, never before send() has returned.
//
// The client sends what it is given: the URL text is used as it stands (percent escapes already in it are kept;
// characters that cannot stand in a URL, such as spaces or non-ASCII text, are percent-encoded as UTF-8), header
// order is kept, and form bodies keep the caller's key order. Reply bodies are handed back raw; parseJson() and
// parseJsonObject() decode them safely when the caller wants JSON.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace net {

// Ordered name/value pairs: headers, query items and form fields.
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Headers = Pairs;
using Fields = Pairs;

// The value of the first header named `name` (compared without regard to case), or nothing.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

// The domain of every error this module reports, and its codes: one code per kind of failure, for callers to
// choose their own words by. The descriptions are the module's English, meant for logs.
inline constexpr char kErrorDomain[] = "net";
enum class ErrorCode : std::int64_t {
  Unknown = -1,
  Cancelled = -999,
  BadURL = -1000,          // the URL could not be parsed or has no host
  TimedOut = -1001,        // nothing was received for the request's timeout
  HostNotFound = -1003,
  CannotConnect = -1004,   // the connection was refused
  ConnectionLost = -1005,  // the server closed (or reset) the connection before the reply was complete
  NotConnected = -1009,    // no network: the system reports none, or the reachability status is NotReachable
  BadStatus = -1011,       // a complete reply whose status is outside 200–299
  CannotDecodeContent = -1016,  // a reply body in a content coding that is unknown, or damaged
  InvalidRequest = -1017,  // a header or form name that cannot be sent (line breaks, empty name)
  TooLarge = -1103,        // the reply body exceeded the session's limit
  SecureConnectionFailed = -1200,
  FileError = -3000,       // an upload file could not be read or the download file could not be written
  NoData = -3001,          // nothing to upload
  ProtocolError = -3002,   // the server did not speak HTTP or WebSocket as expected
};

foundation::Error makeError(ErrorCode code, std::string description, foundation::Json userInfo = foundation::Json::object());

// Where an absolute http(s) URL leads: its scheme and host in lower case and its port (the scheme's own, 80 or 443,
// when none is written). Nothing for a URL that cannot be parsed, has no host, or another scheme.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> originOf(const std::string& url);

// Percent-encodes one form or query component: everything except ASCII letters, digits and - . _ ~ is escaped
// (so & = + # % and spaces in a value can never split or change a pair); non-ASCII text is escaped as UTF-8.
std::string formEncodeComponent(std::string_view text);
// "k1=v1&k2=v2" with every key and value encoded by formEncodeComponent, in the given order.
std::string formEncode(const Fields& fields);

// One part of a multipart/form-data body: a plain field (no file name), bytes from memory, or a file streamed
// from disk (filePath set; data ignored).
struct MultipartPart {
  std::string name;
  std::optional<std::string> fileName;
  std::string contentType;  // sent for file parts only; "application/octet-stream" when empty
  foundation::Bytes data;
  std::string filePath;
};

// A multipart/form-data body; parts go out in the order they were added, the boundary is chosen by the client.
struct Multipart {
  std::vector<MultipartPart> parts;

  Multipart& addField(std::string name, std::string value);
  Multipart& addData(std::string name, std::string fileName, std::string contentType, foundation::Bytes data);
  Multipart& addFile(std::string name, std::string fileName, std::string contentType, std::string filePath);
};

// A request body. The default body is empty.
class Body {
 public:
  enum class Kind { None, Raw, Multipart };

  Body() = default;
  static Body raw(foundation::Bytes data, std::string contentType);
  static Body text(std::string_view text, std::string contentType);
  // application/x-www-form-urlencoded from fields, encoded with formEncode().
  static Body form(const Fields& fields);
  // application/x-www-form-urlencoded from text the caller encoded itself; sent as it is.
  static Body formText(std::string encoded);
  static Body multipart(Multipart body);

  Kind kind() const { return kind_; }
  const foundation::Bytes& data() const { return data_; }
  const std::string& contentType() const { return contentType_; }
  const Multipart& multipartBody() const { return multipart_; }

 private:
  Kind kind_ = Kind::None;
  foundation::Bytes data_;
  std::string contentType_;
  Multipart multipart_;
};

enum class Method { Get, Post, Put, Delete, Head, Patch };
inline const char* methodName(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    case Method::Head: return "HEAD";
    case Method::Patch: return "PATCH";
  }
  return "GET";
}

// Takes a successful (2xx) reply's body as it arrives (Request::bodyReader), beside the client's own reading of it:
// the completion still brings the whole body. Its calls come in order from the network's own thread (never the main
// thread), all of them before the request's completion is handed to the main thread; a reader that works elsewhere
// hands the pieces on itself. Nothing is called for a failing status, a download, or a request stopped before its
// reply's head.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The reply's head: its headers and its content coding as transport::contentCodingOf names it ("" for none).
  virtual void begin(const std::string& contentCoding, const Headers& headers) = 0;
  // The next bytes of the body, as sent (in its content coding).
  virtual void piece(std::span<const std::uint8_t> bytes) = 0;
  // Whether the reader keeps the pieces it is handed (for a whole reading it may still fall back to): the transport
  // then keeps no copy of its own, and the completion of a reply whose body was handed on has an empty body.
  virtual bool keepsBody() const { return false; }
};

// Progress of an upload or download: bytes done and the total (-1 when the total is not known).
using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;

struct Request {
  Method method = Method::Get;
  // Absolute, or relative to the session's base URL (RFC 3986 resolution; the base counts as a folder).
  std::string url;
  // Appended to the URL's query ('?' or '&'), each key and value encoded by formEncodeComponent.
  Fields query;
  // Sent after the session's headers; a header named here replaces the session's header of that name.
  Headers headers;
  Body body;
  // When set, a successful (2xx) reply body is written to this file, replacing it only once the whole body has
  // arrived; Response::body stays empty. A failed reply leaves the file untouched and keeps its body in memory.
  std::optional<std::string> downloadPath;
  ProgressHandler onUploadProgress;
  ProgressHandler onDownloadProgress;
  // Overrides the session's timeout: the longest wait for the next byte of the exchange.
  std::optional<std::chrono::milliseconds> timeout;
  // For a request that names no Accept-Encoding and is no download: a successful (2xx) reply body in gzip or
  // deflate comes as it was sent (Response::contentCoding), for parseJsonBody() to inflate as it parses, so that its
  // text is never held whole; decodeBody() gives its text. Every other reply comes decoded, with the same failures
  // as without.
  bool keepsBodyEncoded = false;
  // Given the body of a successful reply as it arrives (see BodyReader).
  std::shared_ptr<BodyReader> bodyReader;
};

struct Response {
  int status = 0;  // the HTTP status; 0 when no reply head arrived
  Headers headers;
  foundation::Bytes body;
  std::string url;  // the URL the reply came from (after redirects)
  // Set when the request failed: a transport failure (the status and body, if any arrived, are kept), a status
  // outside 200–299 (ErrorCode::BadStatus), a cancellation, a body over the limit, or a file error.
  std::optional<foundation::Error> error;
  // While the body is still in the content coding it was sent in (Request::keepsBodyEncoded): the coding, and the
  // most bytes the body may inflate to (the session's limit). Empty for a decoded body.
  std::string contentCoding;
  std::int64_t maxBodyBytes = 0;

  bool ok() const { return !error; }
  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
  std::string bodyText() const { return std::string(body.begin(), body.end()); }
};

using Completion = std::function<void(Response response)>;

namespace detail {
struct RequestState;
}

// Names a request in flight. Copies name the same request.
class RequestHandle {
 public:
  RequestHandle() = default;
  explicit RequestHandle(std::shared_ptr<detail::RequestState> state) : state_(std::move(state)) {}
  // Cancels the request from any thread. Unless its completion has already run, the completion then reports
  // ErrorCode::Cancelled, whatever the network does meanwhile.
  void cancel() const;
  bool valid() const { return state_ != nullptr; }
  // True once the completion has been called (read on the main thread).
  bool finished() const;

 private:
  std::shared_ptr<detail::RequestState> state_;
};

struct SessionConfig {
  std::string baseUrl;  // requests with relative URLs resolve against it
  Headers headers;      // added to every request
  std::chrono::milliseconds timeout{60'000};
  // A larger reply body held in memory fails with ErrorCode::TooLarge (downloads to a file are not limited).
  std::int64_t maxBodyBytes = 64LL * 1024 * 1024;
};

// A session: a base URL and headers shared by its requests. Cheap to copy; copies share the configuration,
// which never changes. Requests in flight keep the session they were sent on.
class Session {
 public:
  explicit Session(SessionConfig config = {});

  const SessionConfig& config() const { return *config_; }

  RequestHandle send(Request request, Completion completion) const;

  RequestHandle get(std::string url, Completion completion) const;
  RequestHandle post(std::string url, Body body, Completion completion) const;
  RequestHandle put(std::string url, Body body, Completion completion) const;
  RequestHandle del(std::string url, Completion completion) const;
  // GET whose body goes to `path` (see Request::downloadPath).
  RequestHandle download(std::string url, std::string path, ProgressHandler progress, Completion completion) const;

 private:
  std::shared_ptr<const SessionConfig> config_;
};

// Requests sent on any session whose completion has not yet returned, from any thread. Tests wait for none to be
// left, and for the queues to drain, to know that every reply has been handled.
int requestsInFlight();
// The most requests there were in flight at once since the process began or the last reset, which starts the count
// again from those in flight then: what a benchmark reads of a client's concurrency.
int mostRequestsInFlight();
void resetMostRequestsInFlight();
// The method and address of each of those requests, and whether it was sent yet: what a test names when some
// request never finishes.
std::vector<std::string> describeRequestsInFlight();

// Parses a reply body as JSON of any kind. Nothing for an empty body, malformed JSON or text that is not UTF-8,
// trailing garbage, or nesting deeper than 512 levels; `why` (when given) then says what was wrong.
std::optional<foundation::Json> parseJson(const foundation::Bytes& body, std::string* why = nullptr);
// parseJson() that also insists on a JSON object.
std::optional<foundation::Json> parseJsonObject(const foundation::Bytes& body, std::string* why = nullptr);
// How a body in its content coding inflated when it was read: whole, or not (a damaged or cut stream, or past the
// limit).
enum class Inflation { Whole, Damaged, TooLarge };
// parseJson() of a reply's body; one still in its content coding (Response::contentCoding) is inflated as it is
// parsed, so that the value and the compressed body are all that is held. With a `listKey`, the object entries of
// the array under that key of an object reply are kept as their text as they are read
// (foundation::json::parseDeferringList), so that a long list costs about its text, never the text beside it.
// Nothing where parseJson would give nothing or the body cannot be inflated: decodeBody() and parseJson() then tell
// why. A body found not to inflate is not read again (`inflation`, when given, says how it inflated): a body past
// the limit costs one reading up to the limit, never a second one beside what the first made.
std::optional<foundation::Json> parseJsonBody(const Response& response, std::string_view listKey = {},
                                              Inflation* inflation = nullptr);
// Decodes a body still in its content coding, in place. False when it cannot be inflated, with `error` set as the
// client sets it for any reply it cannot decode (ErrorCode::CannotDecodeContent for a damaged or cut stream,
// ErrorCode::TooLarge past the limit); true for a body in no coding.
bool decodeBody(Response& response);
// Fails a reply whose body in its content coding was found, as it was read, not to inflate (`inflation` other than
// Whole): as decodeBody() would fail it, without inflating it again to learn why.
void failInflation(Response& response, Inflation inflation);
// Gives back to the system the memory a refused body left free (on the main queue, after the tasks already there):
// reading a body up to the limit leaves that much freed room in the heaps of the threads that read it, which the C
// library would otherwise keep resident.
void releaseRefusedBodyMemory();

}  // namespace net
