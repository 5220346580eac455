// The HTTP client. Requests are handed to the transport (Transport.h), which runs them on the main thread's event
// loop; each request is a RequestState that keeps the caller's completion and counts as in flight until it ran.
#include "platform/net/Http.h"

#include <QUrl>

#include <atomic>
#include <cctype>
#include <istream>
#include <mutex>
#include <set>
#include <streambuf>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/net/Reachability.h"
#include "platform/net/Transport.h"

namespace net {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The error of a failed exchange, with the URL and status it came with.
void setError(Response& response, ErrorCode code, std::string description) {
  foundation::Json info = foundation::Json::object();
  if (!response.url.empty()) info["url"] = response.url;
  if (response.status != 0) info["status"] = response.status;
  response.error = makeError(code, std::move(description), std::move(info));
}

}  // namespace

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

foundation::Error makeError(ErrorCode code, std::string description, foundation::Json userInfo) {
  return foundation::Error(kErrorDomain, static_cast<std::int64_t>(code), std::move(description), std::move(userInfo));
}

std::optional<Origin> originOf(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
  const std::string scheme = parsed.scheme().toLower().toStdString();
  int defaultPort = 0;
  if (scheme == "http") defaultPort = 80;
  else if (scheme == "https") defaultPort = 443;
  else return std::nullopt;
  return Origin{scheme, parsed.host().toLower().toStdString(), parsed.port(defaultPort)};
}

std::string formEncodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string formEncode(const Fields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out.push_back('&');
    out += formEncodeComponent(key);
    out.push_back('=');
    out += formEncodeComponent(value);
  }
  return out;
}

Multipart& Multipart::addField(std::string name, std::string value) {
  parts.push_back({std::move(name), std::nullopt, {}, foundation::Bytes(value.begin(), value.end()), {}});
  return *this;
}

Multipart& Multipart::addData(std::string name, std::string fileName, std::string contentType, foundation::Bytes data) {
  parts.push_back({std::move(name), std::move(fileName), std::move(contentType), std::move(data), {}});
  return *this;
}

Multipart& Multipart::addFile(std::string name, std::string fileName, std::string contentType, std::string filePath) {
  parts.push_back({std::move(name), std::move(fileName), std::move(contentType), {}, std::move(filePath)});
  return *this;
}

Body Body::raw(foundation::Bytes data, std::string contentType) {
  Body body;
  body.kind_ = Kind::Raw;
  body.data_ = std::move(data);
  body.contentType_ = std::move(contentType);
  return body;
}

Body Body::text(std::string_view text, std::string contentType) {
  return raw(foundation::Bytes(text.begin(), text.end()), std::move(contentType));
}

Body Body::form(const Fields& fields) { return formText(formEncode(fields)); }

Body Body::formText(std::string encoded) { return text(encoded, "application/x-www-form-urlencoded"); }

Body Body::multipart(Multipart parts) {
  Body body;
  body.kind_ = Kind::Multipart;
  body.multipart_ = std::move(parts);
  return body;
}

namespace detail {

// Requests made and not yet finished (see requestsInFlight), and the most there were at once.
std::atomic<int> inFlight{0};
std::atomic<int> mostInFlight{0};

struct RequestState;
// Every request state alive, so that a request that never finishes can be named (see describeRequestsInFlight).
std::mutex liveMutex;
std::set<const RequestState*> live;

struct RequestState : std::enable_shared_from_this<RequestState> {
  RequestState() {
    const int now = ++inFlight;
    int most = mostInFlight.load();
    while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
    }
  }
  // A request dropped without finishing no longer counts.
  ~RequestState() {
    if (!done) --inFlight;
    std::lock_guard lock(liveMutex);
    live.erase(this);
  }

  // Called once the request is filled in, before it is started.
  void enlist() {
    summary = std::string(methodName(request.method)) + ' ' + request.url;
    std::lock_guard lock(liveMutex);
    live.insert(this);
  }
  std::string summary;                // method and URL, for describeRequestsInFlight
  std::atomic<bool> started{false};  // handed to the transport

  Request request;
  std::shared_ptr<const SessionConfig> config;
  Completion completion;
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> done{false};

  // Main thread only. The transport keeps the call while it runs (and the call keeps this state through its
  // completion); this link only stops it, so the two never keep each other alive.
  std::weak_ptr<transport::HttpCall> call;

  void start();
  void abort();
  void finish(Response response);
  void fail(ErrorCode code, std::string description, Response response = {});
};

void RequestState::finish(Response response) {
  if (done.exchange(true)) return;
  Completion callback = std::move(completion);
  completion = nullptr;
  request.onUploadProgress = nullptr;
  request.onDownloadProgress = nullptr;
  call.reset();
  const bool refused = response.error && response.error->code == static_cast<std::int64_t>(ErrorCode::TooLarge);
  if (callback) callback(std::move(response));
  if (refused) releaseRefusedBodyMemory();
  --inFlight;
}

void RequestState::fail(ErrorCode code, std::string description, Response response) {
  setError(response, code, std::move(description));
  finish(std::move(response));
}

void RequestState::start() {
  if (cancelRequested) {
    fail(ErrorCode::Cancelled, "The request was cancelled.");
    return;
  }
  std::string text = request.url;
  if (!request.query.empty()) {
    text += text.find('?') == std::string::npos ? '?' : '&';
    text += formEncode(request.query);
  }

  // The session's headers, then the request's; a request header replaces the session's of the same name.
  Headers headers;
  for (const auto& header : config->headers) {
    if (!findHeader(request.headers, header.first)) headers.push_back(header);
  }
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  // Asked for here, a compressed reply comes as it was sent; the client decodes it below, or leaves that to the
  // reader.
  const bool keepsBodyEncoded =
      request.keepsBodyEncoded && !request.downloadPath && !findHeader(headers, "Accept-Encoding");
  if (keepsBodyEncoded) headers.emplace_back("Accept-Encoding", "gzip");
  if (request.body.kind() == Body::Kind::Raw && !request.body.contentType().empty() && !findHeader(headers, "Content-Type"))
    headers.emplace_back("Content-Type", request.body.contentType());

  std::string why;
  transport::Transport* network = transport::get(&why);
  if (!network) {
    fail(ErrorCode::Unknown, why);
    return;
  }
  transport::HttpExchange exchange;
  exchange.method = request.method;
  exchange.url = std::move(text);
  exchange.baseUrl = config->baseUrl;
  exchange.headers = std::move(headers);
  exchange.body = request.body;
  exchange.downloadPath = request.downloadPath;
  exchange.timeoutMs = request.timeout.value_or(config->timeout).count();
  exchange.maxBodyBytes = config->maxBodyBytes;
  std::weak_ptr<RequestState> weak = weak_from_this();
  exchange.cancelled = [weak] {
    auto self = weak.lock();
    return !self || self->cancelRequested.load();
  };
  exchange.networkUnreachable = [] { return Reachability::networkStatus() == ReachabilityStatus::NotReachable; };
  exchange.uploadProgress = [weak](std::int64_t sent, std::int64_t total) {
    auto self = weak.lock();
    if (!self || self->done || self->cancelRequested || !self->request.onUploadProgress) return;
    self->request.onUploadProgress(sent, total);
  };
  exchange.downloadProgress = [weak](std::int64_t got, std::int64_t total) {
    auto self = weak.lock();
    if (!self || self->done || self->cancelRequested || !self->request.onDownloadProgress) return;
    self->request.onDownloadProgress(got, total);
  };
  if (auto reader = request.bodyReader) {
    exchange.bodyBegins = [reader](const Headers& replyHeaders) {
      reader->begin(transport::contentCodingOf(replyHeaders), replyHeaders);
    };
    exchange.bodyPiece = [reader](std::span<const std::uint8_t> bytes) { reader->piece(bytes); };
    exchange.bodyKeptByReader = reader->keepsBody();
  }
  // Reports come as tasks of the main queue, so that the replies that come in together are one turn of it (and the
  // pool work their handlers hand out is woken once for them all).
  exchange.toMain = [](std::function<void()> work) { dispatch::mainQueue()->async(std::move(work)); };
  // The transport holds the exchange, and so this state, until it has finished (or the network is shut down with
  // the application).
  exchange.finished = [self = shared_from_this(), keepsBodyEncoded, keptByReader = exchange.bodyKeptByReader,
                       maxBodyBytes = config->maxBodyBytes](transport::HttpResult result) {
    Response response;
    response.status = result.status;
    response.headers = std::move(result.headers);
    response.body = std::move(result.body);
    response.url = std::move(result.url);
    // The transport decodes a whole reply (a success or a failing status) unless the request named its own
    // Accept-Encoding; for one that keeps its body encoded, the client does it in its place, but for a success it
    // can leave to the reader (a success's body that its reader keeps is decoded from the reader's copy).
    if (keepsBodyEncoded && (!result.error || *result.error == ErrorCode::BadStatus)) {
      const std::string coding = transport::contentCodingOf(response.headers);
      if (!result.error && transport::inflatableCoding(coding) && (!response.body.empty() || keptByReader)) {
        response.contentCoding = coding;
        response.maxBodyBytes = maxBodyBytes;
      } else if (auto failure = transport::decodeContent(coding, response.body, maxBodyBytes)) {
        result.error = failure->first;
        result.description = std::move(failure->second);
      }
    }
    if (result.error) {
      self->fail(*result.error, std::move(result.description), std::move(response));
    } else {
      self->finish(std::move(response));
    }
  };
  started = true;
  auto created = network->startHttp(std::move(exchange));
  if (!done) call = created;
}

void RequestState::abort() {
  if (done) return;
  if (auto running = call.lock()) running->abort();  // ends the exchange, which reports the cancellation
}

}  // namespace detail

void RequestHandle::cancel() const {
  if (!state_ || state_->done) return;
  state_->cancelRequested = true;
  auto state = state_;
  dispatch::mainQueue()->async([state] { state->abort(); });
}

bool RequestHandle::finished() const { return state_ && state_->done; }

int requestsInFlight() { return detail::inFlight.load(); }
int mostRequestsInFlight() { return detail::mostInFlight.load(); }
void resetMostRequestsInFlight() { detail::mostInFlight = detail::inFlight.load(); }

std::vector<std::string> describeRequestsInFlight() {
  std::vector<std::string> out;
  std::lock_guard lock(detail::liveMutex);
  for (const detail::RequestState* state : detail::live) {
    if (state->done) continue;
    out.push_back(state->summary + (state->started ? " (sent)" : " (not yet started)"));
  }
  return out;
}

Session::Session(SessionConfig config) : config_(std::make_shared<const SessionConfig>(std::move(config))) {}

RequestHandle Session::send(Request request, Completion completion) const {
  auto state = std::make_shared<detail::RequestState>();
  state->request = std::move(request);
  state->config = config_;
  state->completion = std::move(completion);
  state->enlist();
  // Always started from the main queue, so the completion can never run inside send().
  dispatch::mainQueue()->async([state] { state->start(); });
  return RequestHandle(state);
}

RequestHandle Session::get(std::string url, Completion completion) const {
  Request request;
  request.url = std::move(url);
  return send(std::move(request), std::move(completion));
}

RequestHandle Session::post(std::string url, Body body, Completion completion) const {
  Request request;
  request.method = Method::Post;
  request.url = std::move(url);
  request.body = std::move(body);
  return send(std::move(request), std::move(completion));
}

RequestHandle Session::put(std::string url, Body body, Completion completion) const {
  Request request;
  request.method = Method::Put;
  request.url = std::move(url);
  request.body = std::move(body);
  return send(std::move(request), std::move(completion));
}

RequestHandle Session::del(std::string url, Completion completion) const {
  Request request;
  request.method = Method::Delete;
  request.url = std::move(url);
  return send(std::move(request), std::move(completion));
}

RequestHandle Session::download(std::string url, std::string path, ProgressHandler progress,
                                Completion completion) const {
  Request request;
  request.url = std::move(url);
  request.downloadPath = std::move(path);
  request.onDownloadProgress = std::move(progress);
  return send(std::move(request), std::move(completion));
}

namespace {

constexpr int kMaxJsonDepth = 512;

// True when brackets outside strings nest deeper than the limit. Checked before parsing so that a hostile
// body cannot make later recursive walks of the value (printing, copying) exhaust the stack.
bool nestsTooDeep(const foundation::Bytes& body) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::uint8_t c : body) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<foundation::Json> parseJson(const foundation::Bytes& body, std::string* why) {
  auto setWhy = [why](std::string text) {
    if (why) *why = std::move(text);
  };
  bool blank = true;
  for (std::uint8_t c : body) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      blank = false;
      break;
    }
  }
  if (blank) {
    setWhy("The reply body is empty.");
    return std::nullopt;
  }
  if (nestsTooDeep(body)) {
    setWhy("The reply body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels.");
    return std::nullopt;
  }
  try {
    return foundation::Json::parse(body.begin(), body.end());
  } catch (const foundation::Json::exception& e) {
    setWhy(std::string("The reply body is not valid JSON: ") + e.what());
    return std::nullopt;
  }
}

std::optional<foundation::Json> parseJsonObject(const foundation::Bytes& body, std::string* why) {
  auto value = parseJson(body, why);
  if (!value) return std::nullopt;
  if (!value->is_object()) {
    if (why) *why = std::string("The reply body is JSON but not an object (") + value->type_name() + ").";
    return std::nullopt;
  }
  return value;
}

namespace {

// A body in no coding, read by the parser as it stands.
class BytesBuffer : public std::streambuf {
 public:
  explicit BytesBuffer(const foundation::Bytes& body) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(body.data()));
    setg(begin, begin, begin + body.size());
  }
};

// The text of a body still in its content coding, inflated piece by piece as the parser reads it.
class InflatingBuffer : public std::streambuf {
 public:
  explicit InflatingBuffer(compression::Inflater& inflater) : inflater_(inflater), piece_(64 * 1024) {}

 protected:
  int_type underflow() override {
    const std::size_t got = inflater_.read(std::span(reinterpret_cast<std::uint8_t*>(piece_.data()), piece_.size()));
    if (got == 0) return traits_type::eof();
    setg(piece_.data(), piece_.data(), piece_.data() + got);
    return traits_type::to_int_type(piece_[0]);
  }

 private:
  compression::Inflater& inflater_;
  std::vector<char> piece_;
};

}  // namespace

namespace {

// The text of a body, inflated as it is read when it is still in its content coding, given to `read`; nothing when
// `read` gives nothing or the body cannot be inflated whole, which `inflation` then tells.
template <class Read>
std::optional<foundation::Json> readBody(const Response& response, Inflation& inflation, Read read) {
  inflation = Inflation::Whole;
  if (response.contentCoding.empty()) {
    BytesBuffer text(response.body);
    std::istream input(&text);
    return read(input);
  }
  compression::Inflater inflater(response.body, compression::Format::Any,
                                 static_cast<std::size_t>(std::max<std::int64_t>(response.maxBodyBytes, 0)));
  InflatingBuffer text(inflater);
  std::istream input(&text);
  auto value = read(input);
  if (inflater.failed()) inflation = inflater.tooLarge() ? Inflation::TooLarge : Inflation::Damaged;
  if (!value || !inflater.ended()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<foundation::Json> parseJsonBody(const Response& response, std::string_view listKey,
                                              Inflation* inflation) {
  Inflation read = Inflation::Whole;
  auto tell = [&] {
    if (inflation) *inflation = read;
  };
  if (!listKey.empty()) {
    auto split = readBody(response, read, [listKey](std::istream& text) {
      return foundation::json::parseDeferringList(text, listKey, kMaxJsonDepth);
    });
    // A body that does not inflate fails whatever its text: it is not read again.
    if (split || read != Inflation::Whole) {
      tell();
      return split;
    }
  } else if (response.contentCoding.empty()) {
    tell();
    return parseJson(response.body);
  }
  // Text the list's reading refuses (another shape, a list written twice, invalid JSON) is parsed whole, as any
  // other reply; a list it then has keeps its objects as their text all the same.
  auto value = readBody(response, read, [](std::istream& text) { return foundation::json::parse(text, kMaxJsonDepth); });
  tell();
  if (!value || listKey.empty() || !value->is_object()) return value;
  auto list = value->find(listKey);
  if (list == value->end() || !list->is_array()) return value;
  for (auto& entry : *list) {
    if (entry.is_object()) entry = foundation::json::deferredEntry(entry.dump());
  }
  return value;
}

bool decodeBody(Response& response) {
  if (response.contentCoding.empty()) return true;
  auto failure = transport::decodeContent(response.contentCoding, response.body, response.maxBodyBytes);
  response.contentCoding.clear();
  response.maxBodyBytes = 0;
  if (!failure) return true;
  setError(response, failure->first, std::move(failure->second));
  return false;
}

void failInflation(Response& response, Inflation inflation) {
  if (inflation == Inflation::Whole) return;
  auto failure = inflation == Inflation::TooLarge
                     ? transport::tooLargeFailure(response.maxBodyBytes)
                     : std::pair{ErrorCode::CannotDecodeContent,
                                 "The reply body is not a valid " + response.contentCoding + " stream."};
  response.contentCoding.clear();
  response.maxBodyBytes = 0;
  setError(response, failure.first, std::move(failure.second));
}

void releaseRefusedBodyMemory() {
  dispatch::mainQueue()->async([] { dispatch::giveBackFreeHeap(); });
}

}  // namespace net
