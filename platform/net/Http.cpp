// The HTTP client on Qt Network. One network access manager lives on the main thread (parented to the
// application object, so it goes away with it); each request is a RequestState that owns its reply while it runs.
#include "platform/net/Http.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <atomic>
#include <cctype>
#include <mutex>
#include <set>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/Reachability.h"

namespace net {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A header name must be a token: visible ASCII without separators.
bool isValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 32 || c >= 127 || c == ':' || c == '(' || c == ')' || c == ',' || c == ';' || c == '"' || c == '/' ||
        c == '[' || c == ']' || c == '?' || c == '=' || c == '{' || c == '}' || c == '\\' || c == '<' || c == '>' ||
        c == '@')
      return false;
  }
  return true;
}

// A name or file name inside a quoted Content-Disposition parameter: quotes and line breaks are escaped the way
// browsers do, so a name can never end the parameter early or inject a header line.
QByteArray quotedDispositionValue(std::string_view text) {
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

QByteArray toQByteArray(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool isStatusError(QNetworkReply::NetworkError error) {
  // Qt reports a complete reply with a 4xx/5xx status through these codes; the reply itself is intact.
  const int code = static_cast<int>(error);
  return (code >= 201 && code <= 299) || (code >= 301 && code <= 399) || (code >= 401 && code <= 499);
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

const char* methodName(Method method) {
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

namespace detail {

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

// Requests made and not yet finished (see requestsInFlight).
std::atomic<int> inFlight{0};

struct RequestState;
// Every request state alive, so that a request that never finishes can be named (see describeRequestsInFlight).
std::mutex liveMutex;
std::set<const RequestState*> live;

struct RequestState : std::enable_shared_from_this<RequestState> {
  enum class Abort { None, TooLarge, File };

  RequestState() { ++inFlight; }
  // A request dropped without finishing (its session's manager went away) no longer counts.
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
  std::atomic<bool> started{false};  // handed to the network manager

  Request request;
  std::shared_ptr<const SessionConfig> config;
  Completion completion;
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> done{false};

  // Main thread only.
  QPointer<QNetworkReply> reply;
  std::unique_ptr<QSaveFile> file;
  bool bodyModeChosen = false;
  bool writingFile = false;
  QByteArray body;
  std::int64_t received = 0;
  Abort abortReason = Abort::None;
  std::string fileErrorText;

  void start();
  void abort();
  void onReadyRead();
  void onFinished();
  void finish(Response response);
  void fail(ErrorCode code, std::string description, Response response = {});
  int currentStatus() const;
  bool buildMultipart(QHttpMultiPart* multipart);
};

int RequestState::currentStatus() const {
  return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void RequestState::finish(Response response) {
  if (done.exchange(true)) return;
  Completion callback = std::move(completion);
  completion = nullptr;
  request.onUploadProgress = nullptr;
  request.onDownloadProgress = nullptr;
  if (callback) callback(std::move(response));
  --inFlight;
}

void RequestState::fail(ErrorCode code, std::string description, Response response) {
  foundation::Json info = foundation::Json::object();
  if (!response.url.empty()) info["url"] = response.url;
  if (response.status != 0) info["status"] = response.status;
  response.error = makeError(code, std::move(description), std::move(info));
  finish(std::move(response));
}

bool RequestState::buildMultipart(QHttpMultiPart* multipart) {
  for (const MultipartPart& part : request.body.multipartBody().parts) {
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
  const std::optional<QUrl> url = parseUrl(text, config->baseUrl);
  if (!url) {
    Response response;
    response.url = text;
    fail(ErrorCode::BadURL, "The URL is not valid: " + text, std::move(response));
    return;
  }

  // The session's headers, then the request's; a request header replaces the session's of the same name.
  Headers headers;
  for (const auto& header : config->headers) {
    if (!findHeader(request.headers, header.first)) headers.push_back(header);
  }
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  if (request.body.kind() == Body::Kind::Raw && !request.body.contentType().empty() && !findHeader(headers, "Content-Type"))
    headers.emplace_back("Content-Type", request.body.contentType());

  QNetworkRequest qrequest(*url);
  for (const auto& [name, value] : headers) {
    if (!isValidHeaderName(name) || hasLineBreak(value)) {
      fail(ErrorCode::InvalidRequest, "The header \"" + name + "\" cannot be sent.");
      return;
    }
    qrequest.setRawHeader(toQByteArray(name), toQByteArray(value));
  }
  const auto timeout = request.timeout.value_or(config->timeout);
  if (timeout.count() > 0) qrequest.setTransferTimeout(static_cast<int>(timeout.count()));

  QNetworkAccessManager* manager = networkManager();
  const QByteArray verb = methodName(request.method);
  QNetworkReply* created = nullptr;
  switch (request.body.kind()) {
    case Body::Kind::None:
      if (request.method == Method::Get) created = manager->get(qrequest);
      else if (request.method == Method::Head) created = manager->head(qrequest);
      else if (request.method == Method::Delete) created = manager->deleteResource(qrequest);
      else if (request.method == Method::Post) created = manager->post(qrequest, QByteArray());
      else if (request.method == Method::Put) created = manager->put(qrequest, QByteArray());
      else created = manager->sendCustomRequest(qrequest, verb, QByteArray());
      break;
    case Body::Kind::Raw: {
      const QByteArray data = toQByteArray(request.body.data());
      if (request.method == Method::Post) created = manager->post(qrequest, data);
      else if (request.method == Method::Put) created = manager->put(qrequest, data);
      else created = manager->sendCustomRequest(qrequest, verb, data);
      break;
    }
    case Body::Kind::Multipart: {
      auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
      if (!buildMultipart(multipart)) {
        delete multipart;
        return;
      }
      if (request.method == Method::Post) created = manager->post(qrequest, multipart);
      else if (request.method == Method::Put) created = manager->put(qrequest, multipart);
      else created = manager->sendCustomRequest(qrequest, verb, multipart);
      multipart->setParent(created);
      break;
    }
  }
  reply = created;
  started = true;

  // The reply's connections hold the state; they go with the reply, which is deleted once it has finished.
  auto self = shared_from_this();
  QObject::connect(created, &QNetworkReply::readyRead, created, [self] { self->onReadyRead(); });
  QObject::connect(created, &QNetworkReply::finished, created, [self] { self->onFinished(); });
  QObject::connect(created, &QNetworkReply::uploadProgress, created, [self](qint64 sent, qint64 total) {
    if (self->done || self->cancelRequested || !self->request.onUploadProgress) return;
    if (sent == 0 && total == 0) return;  // Qt's "nothing to upload" signal
    self->request.onUploadProgress(sent, total);
  });
  QObject::connect(created, &QNetworkReply::downloadProgress, created, [self](qint64 got, qint64 total) {
    if (self->done || self->cancelRequested || !self->request.onDownloadProgress) return;
    self->request.onDownloadProgress(got, total);
  });
}

void RequestState::abort() {
  if (done) return;
  if (reply) reply->abort();  // emits finished, which reports the cancellation
}

void RequestState::onReadyRead() {
  if (!reply || done || abortReason != Abort::None || !reply->isOpen()) return;
  if (!bodyModeChosen) {
    bodyModeChosen = true;
    const int status = currentStatus();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > config->maxBodyBytes) {
      abortReason = Abort::TooLarge;
      reply->abort();
      return;
    }
    if (request.downloadPath && status >= 200 && status < 300) {
      file = std::make_unique<QSaveFile>(QString::fromStdString(*request.downloadPath));
      if (!file->open(QIODevice::WriteOnly)) {
        fileErrorText = "Cannot write the file " + *request.downloadPath + ": " + file->errorString().toStdString();
        abortReason = Abort::File;
        reply->abort();
        return;
      }
      writingFile = true;
    }
  }
  const QByteArray chunk = reply->readAll();
  received += chunk.size();
  if (writingFile) {
    if (file->write(chunk) != chunk.size()) {
      fileErrorText = "Cannot write the file " + *request.downloadPath + ": " + file->errorString().toStdString();
      abortReason = Abort::File;
      reply->abort();
    }
    return;
  }
  if (received > config->maxBodyBytes) {
    abortReason = Abort::TooLarge;
    reply->abort();
    return;
  }
  body.append(chunk);
}

void RequestState::onFinished() {
  if (!reply) return;
  QNetworkReply* finished = reply;
  onReadyRead();  // whatever is still buffered
  Response response;
  response.status = currentStatus();
  response.headers = headersOf(*finished);
  response.url = finished->url().toString(QUrl::FullyEncoded).toStdString();
  response.body.assign(body.begin(), body.end());
  body.clear();
  const QNetworkReply::NetworkError error = finished->error();
  const std::string errorText = finished->errorString().toStdString();
  const QString reason = finished->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  finished->deleteLater();
  reply = nullptr;

  if (cancelRequested) {
    if (file) file->cancelWriting();
    fail(ErrorCode::Cancelled, "The request was cancelled.", std::move(response));
    return;
  }
  if (abortReason == Abort::TooLarge) {
    fail(ErrorCode::TooLarge,
         "The reply body is larger than the limit of " + std::to_string(config->maxBodyBytes) + " bytes.",
         std::move(response));
    return;
  }
  if (abortReason == Abort::File) {
    fail(ErrorCode::FileError, fileErrorText, std::move(response));
    return;
  }
  const int status = response.status;
  if (status > 0 && (error == QNetworkReply::NoError || isStatusError(error))) {
    if (status >= 200 && status < 300) {
      if (request.downloadPath) {
        if (!file) {  // an empty body: the file still becomes the (empty) reply
          file = std::make_unique<QSaveFile>(QString::fromStdString(*request.downloadPath));
          if (!file->open(QIODevice::WriteOnly)) {
            fail(ErrorCode::FileError,
                 "Cannot write the file " + *request.downloadPath + ": " + file->errorString().toStdString(),
                 std::move(response));
            return;
          }
        }
        const bool committed = file->commit();
        const std::string commitError = file->errorString().toStdString();
        file.reset();
        if (!committed) {
          fail(ErrorCode::FileError, "Cannot write the file " + *request.downloadPath + ": " + commitError,
               std::move(response));
          return;
        }
      }
      finish(std::move(response));
      return;
    }
    std::string text = "Request failed with status " + std::to_string(status);
    if (!reason.isEmpty()) text += " (" + reason.toStdString() + ")";
    fail(ErrorCode::BadStatus, text + ".", std::move(response));
    return;
  }
  if (file) file->cancelWriting();
  file.reset();
  if (Reachability::networkStatus() == ReachabilityStatus::NotReachable) {
    fail(ErrorCode::NotConnected, "The network is not reachable.", std::move(response));
    return;
  }
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      fail(ErrorCode::CannotConnect, "Could not connect to the server.", std::move(response));
      return;
    case QNetworkReply::RemoteHostClosedError:
      fail(ErrorCode::ConnectionLost, "The network connection was lost before the reply was complete.",
           std::move(response));
      return;
    case QNetworkReply::HostNotFoundError:
      fail(ErrorCode::HostNotFound, "A server with the specified hostname could not be found.", std::move(response));
      return;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // Qt's transfer timeout
      // The connection of a timed-out exchange is not reused. Left in the manager's cache, its objects on Qt's
      // network thread outlive the manager when the program ends soon after (reported as leaked).
      networkManager()->clearConnectionCache();
      fail(ErrorCode::TimedOut, "The request timed out.", std::move(response));
      return;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      fail(ErrorCode::NotConnected, "The network is not reachable.", std::move(response));
      return;
    case QNetworkReply::SslHandshakeFailedError:
      fail(ErrorCode::SecureConnectionFailed, "A secure connection to the server could not be made.",
           std::move(response));
      return;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
      fail(ErrorCode::ProtocolError, "The server's reply is not valid HTTP: " + errorText, std::move(response));
      return;
    default:
      fail(ErrorCode::Unknown, errorText.empty() ? "The request failed." : errorText, std::move(response));
      return;
  }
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

}  // namespace net
