// The transport library: HTTP on Qt Network and WebSockets on Qt WebSockets, behind the seam of Transport.h. It
// uses Qt, zlib and the standard library only; the client loads it when first needed (see Transport.h).
//
// One network access manager lives on a thread of its own, the network thread: each exchange is an HttpCall on the
// main thread and a Transfer on the network thread, which owns the reply while it runs and hands its ending back.
// Replies other than downloads are asked for gzip and inflated on the network thread once whole (Transfer::decode).
// Each WebSocket connection owns its QWebSocket, created, used and deleted on the main thread.
#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "platform/compression/Compression.h"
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

bool hasHeader(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [name](const auto& header) {
    return QByteArray::fromStdString(header.first).compare(QByteArray(name.data(), qsizetype(name.size())),
                                                            Qt::CaseInsensitive) == 0;
  });
}

bool isStatusError(QNetworkReply::NetworkError error) {
  // Qt reports a complete reply with a 4xx/5xx status through these codes; the reply itself is intact.
  const int code = static_cast<int>(error);
  return (code >= 201 && code <= 299) || (code >= 301 && code <= 399) || (code >= 401 && code <= 499);
}

// Ends every exchange still running without a report: the application is going, and with it the network thread
// (see NetworkThread). Main thread.
void dropRunningCalls();

// The network thread. The access manager and every reply live on it, so that making a request and reading its reply
// cost the main thread only the hand-over: a list that scrolls past cards, each asking the server something as it
// comes into view, keeps its frames. Started on first use; the application's post routines stop it, and let go of
// the exchanges still running, while the application is still whole.
class NetworkThread {
 public:
  static NetworkThread& get() {
    if (!instance_) {
      static const bool stopsWithTheApplication = (qAddPostRoutine(shutdown), true);
      (void)stopsWithTheApplication;
      instance_ = new NetworkThread();
    }
    return *instance_;
  }
  // Lets go of the exchanges still running (see Transport::shutdown) and stops the thread; a later exchange starts
  // it again. Main thread.
  static void shutdown() {
    dropRunningCalls();
    delete instance_;
    instance_ = nullptr;
  }
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // Runs `work` on the network thread, after what was handed over before it. Work handed over before the thread
  // takes it goes in one event: waking the thread costs the caller a system call, and a list scrolling past cards
  // starts several requests in one turn.
  void run(std::function<void()> work) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      wake = handedOver_.empty();
      handedOver_.push_back(std::move(work));
    }
    if (wake) QMetaObject::invokeMethod(context_, [this] { runHandedOver(); }, Qt::QueuedConnection);
  }
  // The thread's access manager (network thread only).
  QNetworkAccessManager* manager() {
    if (!manager_) {
      manager_ = new QNetworkAccessManager(context_);
      manager_->setAutoDeleteReplies(false);
    }
    return manager_;
  }

 private:
  NetworkThread() {
    thread_.setObjectName(QStringLiteral("kolumta network"));
    context_ = new QObject();
    context_->moveToThread(&thread_);
    thread_.start();
  }
  ~NetworkThread() {
    // The manager and its replies go on their own thread, before it ends.
    QMetaObject::invokeMethod(context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  // Network thread: what was handed over so far, in order (what it hands over in turn waits for the next event).
  void runHandedOver() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(handedOver_);
    }
    for (auto& work : batch) work();
  }

  static inline NetworkThread* instance_ = nullptr;
  QThread thread_;
  QObject* context_ = nullptr;
  std::mutex mutex_;
  std::vector<std::function<void()>> handedOver_;
  QNetworkAccessManager* manager_ = nullptr;  // a child of context_
};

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

// What the network thread found when an exchange ended; the main thread turns it into the outcome, since only it
// may ask the client whether the exchange was cancelled or the network is gone.
struct Ending {
  enum class Abort { None, TooLarge, File };
  HttpResult result;  // status, headers, URL and body
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  std::string errorText;
  QString reason;
  Abort abort = Abort::None;
  std::string fileErrorText;
  bool downloaded = false;  // the download's file was written
  // A failure found before anything was sent (a multipart part that cannot be sent or read), or a reply body that
  // cannot be decoded.
  std::optional<std::pair<ErrorCode, std::string>> failure;
};

class QtHttpCall;

// The network thread's side of one exchange: the request, its reply while it runs, the body or file it reads.
// Everything but `aborted` is touched on the network thread only.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Method method = Method::Get;
  QUrl url;
  Headers headers;
  Body body;
  std::optional<std::string> downloadPath;
  std::int64_t timeoutMs = 0;
  std::int64_t maxBodyBytes = 0;
  bool reportsUpload = false, reportsDownload = false;
  std::function<void(const Headers&)> bodyBegins;  // HttpExchange::bodyBegins and bodyPiece
  std::function<void(std::span<const std::uint8_t>)> bodyPiece;
  bool bodyKeptByReader = false;  // HttpExchange::bodyKeptByReader
  std::weak_ptr<QtHttpCall> call;  // read only inside work handed to the main thread
  std::function<void(std::function<void()>)> toMain;  // HttpExchange::toMain
  std::atomic<bool> aborted{false};  // the client stopped the exchange

  void start();
  void abort() {
    if (reply_) reply_->abort();  // emits finished, which reports the end
  }

 private:
  void onReadyRead();
  // The body that has arrived, for a body handed on as it arrives (handsPieces_).
  void readPieces();
  void onFinished();
  void decode(Ending& ending) const;
  bool buildMultipart(QHttpMultiPart* multipart);
  // Hands the ending to the main thread (once).
  void end(Ending ending);
  // Hands `work` to the main thread, as the exchange asked.
  void report(std::function<void()> work) const { toMain(std::move(work)); }
  int currentStatus() const {
    return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  }

  bool ended_ = false;
  bool inflates_ = false;  // the request asked for gzip: the body is decoded here
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QSaveFile> file_;
  bool bodyModeChosen_ = false;
  bool writingFile_ = false;
  bool handsPieces_ = false;  // the body goes to bodyPiece as it arrives, in pieces of at most kPieceBytes
  static constexpr qint64 kPieceBytes = 64 * 1024;
  // How far Qt's own HTTP thread reads a body ahead of this thread (see start()).
  static constexpr qint64 kReadAheadBytes = 256 * 1024;
  // The body as it arrives, copied once into room made for its declared length.
  foundation::Bytes body_;
  std::int64_t received_ = 0;
  Ending::Abort abortReason_ = Ending::Abort::None;
  std::string fileErrorText_;
};

// The main thread's side: the client's exchange with its callbacks, and the transfer it started. The transport keeps
// each call from its start until it finishes (runningCalls): the client refers to its call only to stop it, while
// the call holds the client's request through the exchange's completion.
class QtHttpCall : public HttpCall, public std::enable_shared_from_this<QtHttpCall> {
 public:
  explicit QtHttpCall(HttpExchange exchange) : x_(std::move(exchange)) {}

  void start();
  void abort() override {
    if (finished_ || !transfer_) return;
    transfer_->aborted = true;
    NetworkThread::get().run([transfer = transfer_] { transfer->abort(); });
  }
  void progress(bool upload, std::int64_t done, std::int64_t total) {
    if (finished_) return;
    const ProgressHandler& handler = upload ? x_.uploadProgress : x_.downloadProgress;
    if (handler) handler(done, total);
  }
  void ended(Ending ending);

 private:
  void finish(HttpResult result);
  void fail(ErrorCode code, std::string description, HttpResult result = {});

  HttpExchange x_;
  bool finished_ = false;
  std::shared_ptr<Transfer> transfer_;
};

// The calls started and not yet finished (main thread only).
std::map<const QtHttpCall*, std::shared_ptr<QtHttpCall>>& runningCalls() {
  static auto* calls = new std::map<const QtHttpCall*, std::shared_ptr<QtHttpCall>>();
  return *calls;
}

void dropRunningCalls() {
  // Taken out first: letting go of an exchange's callbacks runs the client's destructors, which may start or stop
  // other requests.
  auto dropped = std::move(runningCalls());
  runningCalls().clear();
  dropped.clear();
}

void QtHttpCall::finish(HttpResult result) {
  if (finished_) return;
  finished_ = true;
  const auto self = shared_from_this();  // kept while the callback runs
  runningCalls().erase(this);
  transfer_.reset();
  auto callback = std::move(x_.finished);
  x_ = HttpExchange{};  // lets go of the caller's callbacks at once
  if (callback) callback(std::move(result));
}

void QtHttpCall::fail(ErrorCode code, std::string description, HttpResult result) {
  result.error = code;
  result.description = std::move(description);
  finish(std::move(result));
}

void QtHttpCall::start() {
  const std::optional<QUrl> url = parseUrl(x_.url, x_.baseUrl);
  if (!url) {
    HttpResult result;
    result.url = x_.url;
    fail(ErrorCode::BadURL, "The URL is not valid: " + x_.url, std::move(result));
    return;
  }
  for (const auto& [name, value] : x_.headers) {
    if (!sendableHeader(name, value)) {
      fail(ErrorCode::InvalidRequest, "The header \"" + name + "\" cannot be sent.");
      return;
    }
  }
  transfer_ = std::make_shared<Transfer>();
  Transfer& t = *transfer_;
  t.method = x_.method;
  t.url = *url;
  t.headers = x_.headers;
  t.body = x_.body;
  t.downloadPath = x_.downloadPath;
  t.timeoutMs = x_.timeoutMs;
  t.maxBodyBytes = x_.maxBodyBytes;
  t.reportsUpload = static_cast<bool>(x_.uploadProgress);
  t.reportsDownload = static_cast<bool>(x_.downloadProgress);
  t.bodyBegins = x_.bodyBegins;
  t.bodyPiece = x_.bodyPiece;
  t.bodyKeptByReader = x_.bodyKeptByReader;
  t.call = weak_from_this();
  t.toMain = x_.toMain;
  runningCalls().emplace(this, shared_from_this());
  NetworkThread::get().run([transfer = transfer_] { transfer->start(); });
}

void QtHttpCall::ended(Ending ending) {
  if (finished_) return;
  HttpResult result = std::move(ending.result);
  if (ending.failure) {
    fail(ending.failure->first, std::move(ending.failure->second), std::move(result));
    return;
  }
  if (x_.cancelled && x_.cancelled()) {
    // Stopped after the network thread had already kept the file: a cancelled exchange keeps no download.
    if (ending.downloaded && x_.downloadPath) QFile::remove(QString::fromStdString(*x_.downloadPath));
    fail(ErrorCode::Cancelled, "The request was cancelled.", std::move(result));
    return;
  }
  if (ending.abort == Ending::Abort::TooLarge) {
    auto [code, description] = tooLargeFailure(x_.maxBodyBytes);
    fail(code, std::move(description), std::move(result));
    return;
  }
  if (ending.abort == Ending::Abort::File) {
    fail(ErrorCode::FileError, ending.fileErrorText, std::move(result));
    return;
  }
  const QNetworkReply::NetworkError error = ending.error;
  const int status = result.status;
  if (status > 0 && (error == QNetworkReply::NoError || isStatusError(error))) {
    if (status >= 200 && status < 300) {
      finish(std::move(result));
      return;
    }
    std::string text = "Request failed with status " + std::to_string(status);
    if (!ending.reason.isEmpty()) text += " (" + ending.reason.toStdString() + ")";
    fail(ErrorCode::BadStatus, text + ".", std::move(result));
    return;
  }
  if (x_.networkUnreachable && x_.networkUnreachable()) {
    fail(ErrorCode::NotConnected, "The network is not reachable.", std::move(result));
    return;
  }
  const std::string& errorText = ending.errorText;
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

void Transfer::end(Ending ending) {
  if (ended_) return;
  ended_ = true;
  report([call = call, ending = std::move(ending)]() mutable {
    if (auto alive = call.lock()) alive->ended(std::move(ending));
  });
}

bool Transfer::buildMultipart(QHttpMultiPart* multipart) {
  for (const MultipartPart& part : body.multipartBody().parts) {
    QHttpPart httpPart;
    QByteArray disposition = "form-data; name=" + quotedDispositionValue(part.name);
    if (part.fileName) {
      disposition += "; filename=" + quotedDispositionValue(*part.fileName);
      const std::string& type = part.contentType.empty() ? std::string("application/octet-stream") : part.contentType;
      if (hasLineBreak(type)) {
        Ending ending;
        ending.failure.emplace(ErrorCode::InvalidRequest, "A multipart content type holds a line break.");
        end(std::move(ending));
        return false;
      }
      httpPart.setRawHeader("Content-Type", toQByteArray(type));
    }
    httpPart.setRawHeader("Content-Disposition", disposition);
    if (!part.filePath.empty()) {
      auto* source = new QFile(QString::fromStdString(part.filePath), multipart);
      if (!source->open(QIODevice::ReadOnly)) {
        Ending ending;
        ending.failure.emplace(ErrorCode::FileError,
                               "Cannot read the file " + part.filePath + ": " + source->errorString().toStdString());
        end(std::move(ending));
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

void Transfer::start() {
  if (aborted) {
    Ending ending;
    ending.error = QNetworkReply::OperationCanceledError;
    ending.result.url = url.toString(QUrl::FullyEncoded).toStdString();
    end(std::move(ending));
    return;
  }
  QNetworkRequest qrequest(url);
  for (const auto& [name, value] : headers) qrequest.setRawHeader(toQByteArray(name), toQByteArray(value));
  if (timeoutMs > 0) qrequest.setTransferTimeout(static_cast<int>(timeoutMs));
  // Qt asks for compressed replies by itself and inflates them in small steps, each handed from its own HTTP thread
  // to this one: several milliseconds for a reply of a few hundred kilobytes, more than the transfer saved. Asked
  // here, the reply comes as it was sent and is inflated in one pass (decode). A download, written to its file as
  // it comes, is left to Qt.
  inflates_ = !downloadPath && !hasHeader(headers, "Accept-Encoding");
  if (inflates_) qrequest.setRawHeader("Accept-Encoding", "gzip");

  QNetworkAccessManager* manager = NetworkThread::get().manager();
  const QByteArray verb = methodName(method);
  QNetworkReply* created = nullptr;
  switch (body.kind()) {
    case Body::Kind::None:
      if (method == Method::Get) created = manager->get(qrequest);
      else if (method == Method::Head) created = manager->head(qrequest);
      else if (method == Method::Delete) created = manager->deleteResource(qrequest);
      else if (method == Method::Post) created = manager->post(qrequest, QByteArray());
      else if (method == Method::Put) created = manager->put(qrequest, QByteArray());
      else created = manager->sendCustomRequest(qrequest, verb, QByteArray());
      break;
    case Body::Kind::Raw: {
      const QByteArray data = toQByteArray(body.data());
      if (method == Method::Post) created = manager->post(qrequest, data);
      else if (method == Method::Put) created = manager->put(qrequest, data);
      else created = manager->sendCustomRequest(qrequest, verb, data);
      break;
    }
    case Body::Kind::Multipart: {
      auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
      if (!buildMultipart(multipart)) {
        delete multipart;
        return;
      }
      if (method == Method::Post) created = manager->post(qrequest, multipart);
      else if (method == Method::Put) created = manager->put(qrequest, multipart);
      else created = manager->sendCustomRequest(qrequest, verb, multipart);
      multipart->setParent(created);
      break;
    }
  }
  body = Body();  // sent: the bytes are the reply's now
  reply_ = created;
  // Qt reads the socket on an HTTP thread of its own, into that thread's heap, as fast as the bytes come: a long body
  // read here slower than it arrives piled up there, megabytes of it, and once freed stayed with the process (the
  // heap keeps its freed top for frames, and only the threads of this program can be asked to give theirs back).
  // Bounded, Qt's thread stops reading until this one has taken what it holds: from the start for a body read as it
  // arrives (a long list), else once the head tells a long or unknown length (onReadyRead). A short body is left
  // unbounded: the bound costs a reply a few handovers between the two threads.
  if (bodyPiece) created->setReadBufferSize(kReadAheadBytes);

  // The reply's connections hold the transfer; they go with the reply, which is deleted once it has finished.
  auto self = shared_from_this();
  QObject::connect(created, &QNetworkReply::readyRead, created, [self] { self->onReadyRead(); });
  QObject::connect(created, &QNetworkReply::finished, created, [self] { self->onFinished(); });
  if (reportsUpload) {
    QObject::connect(created, &QNetworkReply::uploadProgress, created, [self](qint64 sent, qint64 total) {
      if (sent == 0 && total == 0) return;  // Qt's "nothing to upload" signal
      self->report([call = self->call, sent, total] {
        if (auto alive = call.lock()) alive->progress(true, sent, total);
      });
    });
  }
  if (reportsDownload) {
    QObject::connect(created, &QNetworkReply::downloadProgress, created, [self](qint64 got, qint64 total) {
      self->report([call = self->call, got, total] {
        if (auto alive = call.lock()) alive->progress(false, got, total);
      });
    });
  }
  // A stop asked for while the request was being handed over.
  if (aborted) created->abort();
}

void Transfer::onReadyRead() {
  if (!reply_ || ended_ || abortReason_ != Ending::Abort::None || !reply_->isOpen()) return;
  if (!bodyModeChosen_) {
    bodyModeChosen_ = true;
    const int status = currentStatus();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBodyBytes) {
      abortReason_ = Ending::Abort::TooLarge;
      reply_->abort();
      return;
    }
    if (!bodyPiece && (!length.isValid() || length.toLongLong() > kReadAheadBytes))
      reply_->setReadBufferSize(kReadAheadBytes);  // bounded from the start otherwise (start())
    const bool handed = !downloadPath && status >= 200 && status < 300 && bodyBegins && bodyPiece && !aborted;
    // A body whose reader keeps it is not kept here as well: one copy of a long reply, not two.
    if (length.isValid() && length.toLongLong() > 0 && !downloadPath && !(handed && bodyKeptByReader))
      body_.reserve(std::size_t(length.toLongLong()));
    if (downloadPath && status >= 200 && status < 300) {
      file_ = std::make_unique<QSaveFile>(QString::fromStdString(*downloadPath));
      if (!file_->open(QIODevice::WriteOnly)) {
        fileErrorText_ = "Cannot write the file " + *downloadPath + ": " + file_->errorString().toStdString();
        abortReason_ = Ending::Abort::File;
        reply_->abort();
        return;
      }
      writingFile_ = true;
    }
    if (handed) {
      handsPieces_ = true;
      bodyBegins(headersOf(*reply_));
    }
  }
  if (handsPieces_) {
    readPieces();
    return;
  }
  const QByteArray chunk = reply_->readAll();
  received_ += chunk.size();
  if (writingFile_) {
    if (file_->write(chunk) != chunk.size()) {
      fileErrorText_ = "Cannot write the file " + *downloadPath + ": " + file_->errorString().toStdString();
      abortReason_ = Ending::Abort::File;
      reply_->abort();
    }
    return;
  }
  if (received_ > maxBodyBytes) {
    abortReason_ = Ending::Abort::TooLarge;
    reply_->abort();
    return;
  }
  body_.insert(body_.end(), chunk.cbegin(), chunk.cend());
}

void Transfer::readPieces() {
  // What has arrived is read a slice at a time, each handed on before it is kept for the ending: the reader starts
  // on the first slice of a long body that came all at once rather than after a copy of all of it (twice).
  while (reply_ && reply_->bytesAvailable() > 0) {
    const QByteArray slice = reply_->read(kPieceBytes);
    if (slice.isEmpty()) return;
    received_ += slice.size();
    if (received_ > maxBodyBytes) {
      abortReason_ = Ending::Abort::TooLarge;
      reply_->abort();
      return;
    }
    if (!aborted) bodyPiece(std::span(reinterpret_cast<const std::uint8_t*>(slice.constData()), std::size_t(slice.size())));
    if (!bodyKeptByReader) body_.insert(body_.end(), slice.cbegin(), slice.cend());
  }
}

void Transfer::onFinished() {
  if (!reply_) return;
  QNetworkReply* done = reply_;
  onReadyRead();  // whatever is still buffered
  Ending ending;
  ending.result.status = currentStatus();
  ending.result.headers = headersOf(*done);
  ending.result.url = done->url().toString(QUrl::FullyEncoded).toStdString();
  ending.result.body = std::move(body_);
  body_ = {};
  ending.error = done->error();
  ending.errorText = done->errorString().toStdString();
  ending.reason = done->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  ending.abort = abortReason_;
  ending.fileErrorText = fileErrorText_;
  const bool whole = ending.error == QNetworkReply::NoError || isStatusError(ending.error);
  if (inflates_ && whole && !aborted && abortReason_ == Ending::Abort::None) decode(ending);
  done->deleteLater();
  reply_ = nullptr;

  const int status = ending.result.status;
  const bool fine = status >= 200 && status < 300 && (ending.error == QNetworkReply::NoError || isStatusError(ending.error));
  if (downloadPath && fine && !aborted && abortReason_ == Ending::Abort::None) {
    if (!file_) {  // an empty body: the file still becomes the (empty) reply
      file_ = std::make_unique<QSaveFile>(QString::fromStdString(*downloadPath));
      if (!file_->open(QIODevice::WriteOnly)) {
        ending.abort = Ending::Abort::File;
        ending.fileErrorText = "Cannot write the file " + *downloadPath + ": " + file_->errorString().toStdString();
      }
    }
    if (ending.abort == Ending::Abort::None) {
      ending.downloaded = file_->commit();
      if (!ending.downloaded) {
        ending.abort = Ending::Abort::File;
        ending.fileErrorText = "Cannot write the file " + *downloadPath + ": " + file_->errorString().toStdString();
      }
    }
  } else if (file_) {
    file_->cancelWriting();
  }
  file_.reset();
  if (ending.error == QNetworkReply::TimeoutError ||
      (ending.error == QNetworkReply::OperationCanceledError && !aborted && abortReason_ == Ending::Abort::None)) {
    // The connection of a timed-out exchange is not reused. Left in the manager's cache, its objects on Qt's
    // network thread outlive the manager when the program ends soon after (reported as leaked).
    NetworkThread::get().manager()->clearConnectionCache();
  }
  end(std::move(ending));
}

// The body in the content coding the server chose: gzip (or deflate, which some servers send unasked) is inflated
// up to the body limit, identity kept; any other coding, or a damaged stream, fails the exchange.
void Transfer::decode(Ending& ending) const {
  if (auto failure = decodeContent(contentCodingOf(ending.result.headers), ending.result.body, maxBodyBytes)) {
    if (failure->first == ErrorCode::TooLarge) ending.abort = Ending::Abort::TooLarge;
    else ending.failure = std::move(failure);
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
    // A server cannot make the client hold more than this: past it the connection closes with 1009.
    socket_->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket_->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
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

  void shutdown() override { NetworkThread::shutdown(); }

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
