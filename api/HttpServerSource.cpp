#include "api/HttpServerSource.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "api/ApiException.h"
#include "api/ErrorMessages.h"
#include "api/ServiceURLManager.h"
#include "platform/compression/Compression.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"

using foundation::Bytes;
using foundation::Error;
using foundation::Json;
namespace str = foundation::str;

namespace {

void flattenInto(const std::string& name, const Json& value, net::Fields& out) {
  if (value.is_null()) return;
  if (value.is_object()) {
    for (const auto& [key, sub] : value.items()) flattenInto(name + "[" + key + "]", sub, out);
  } else if (value.is_array()) {
    for (const auto& element : value) flattenInto(name + "[]", element, out);
  } else if (auto text = foundation::json::stringValue(value)) {
    out.emplace_back(name, *text);
  }
}

std::string encodePairs(const net::Fields& pairs, const str::CharSet& allowed) {
  std::string text;
  for (const auto& [key, value] : pairs) {
    if (!text.empty()) text += '&';
    text += str::percentEncode(key, allowed);
    text += '=';
    text += str::percentEncode(value, allowed);
  }
  return text;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isPlaceholderChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ',';
}

std::string cutTrailingAmpersand(std::string url) {
  if (str::endsWith(url, "&")) url.pop_back();
  return url;
}

bool isJsonContentType(const std::optional<std::string>& header) {
  if (!header) return false;
  std::string type = lowerCase(str::trimWhitespace(str::split(*header, ";").front()));
  return type == "application/json" || type == "text/json" || type == "text/javascript";
}

// The session's JSON reply decoding for GET and DELETE: an empty body is no reply (null); any other body must be
// JSON of a JSON content type. False, with what was wrong in `why`, for a body that is not. Any thread.
bool parseJsonReply(const net::Response& response, Json& reply, std::string& why) {
  if (response.body.empty()) {
    reply = nullptr;
    return true;
  }
  std::optional<Json> parsed;
  if (isJsonContentType(response.header("Content-Type"))) parsed = net::parseJson(response.body, &why);
  if (!parsed) return false;
  reply = std::move(*parsed);
  return true;
}

// parseJsonReply's decoding of a JSON object whose array under `listKey` keeps its object entries as their text
// (foundation::json::parseDeferringList). False when there is no such key or the body is not of that shape (the
// caller then decodes it whole, which finds what is wrong with it). Any thread.
bool parseDeferringList(const net::Response& response, const std::string& listKey, Json& reply) {
  if (listKey.empty() || response.body.empty() || !isJsonContentType(response.header("Content-Type"))) return false;
  auto parsed = foundation::json::parseDeferringList(
      std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()), listKey);
  if (!parsed) return false;
  reply = std::move(*parsed);
  return true;
}

// A completion that only reads the reply, as one that is handed it.
HttpServerSource::MovedJsonCompletion readingOnly(HttpServerSource::JsonCompletion completion) {
  if (!completion) return nullptr;
  return [completion = std::move(completion)](Json&& reply) { completion(reply); };
}

// The error of a reply that parseJsonReply refused. Main thread.
Error undecodableReplyError(const net::Response& response, const std::string& why) {
  Json info = Json::object();
  info[HttpServerSource::kResponseBodyKey] = str::toUtf8(str::toUtf16(response.bodyText()));
  if (!response.url.empty()) info["url"] = response.url;
  // What was wrong goes with the error for the logs; the user reads the app's text for an unreadable reply.
  info["reason"] = why.empty() ? "unacceptable content-type: " + response.header("Content-Type").value_or("(none)")
                               : "not valid JSON: " + why;
  Error error = KPAddition::badReplyError();
  error.userInfo = std::move(info);
  return error;
}

// parseJsonReply's decoding of a reply whose request kept its body encoded (net::Request::keepsBodyEncoded): a JSON
// body is inflated as it is parsed, so that its text is never held whole beside its value; a body that does not
// parse so is inflated whole, to tell what is wrong with it as for any other reply. False, with `why` or with the
// response's error set (a body that cannot be inflated), for a body that is not acceptable. With a `splitList`, the
// object entries of an object reply's array under that key are kept as their text as they are read, whether the
// body came encoded or not (net::parseJsonBody). Any thread.
bool readJsonReply(net::Response& response, Json& reply, std::string& why, std::string_view splitList = {}) {
  const bool split = !splitList.empty() && !response.body.empty();
  if ((!response.contentCoding.empty() || split) && isJsonContentType(response.header("Content-Type"))) {
    net::Inflation inflation = net::Inflation::Whole;
    if (auto parsed = net::parseJsonBody(response, splitList, &inflation)) {
      reply = std::move(*parsed);
      return true;
    }
    if (inflation != net::Inflation::Whole) {
      net::failInflation(response, inflation);
      return false;
    }
  }
  if (!net::decodeBody(response)) return false;
  return parseJsonReply(response, reply, why);
}

// The error of a reply that readJsonReply refused. Main thread.
Error unreadableReplyError(const net::Response& response, const std::string& why) {
  return response.ok() ? undecodableReplyError(response, why) : HttpServerSource::handleErro(response);
}

std::optional<Error> decodeJsonReply(net::Response& response, Json& reply, std::string_view splitList) {
  std::string why;
  if (readJsonReply(response, reply, why, splitList)) return std::nullopt;
  return unreadableReplyError(response, why);
}

// Reads a list reply as it arrives (asyncGetDecodedOffMain with a sink): the body's pieces, handed over on the
// network thread, are inflated and split into the list's entries on the reply queue, one piece after the other,
// and the entries of each 64 KiB of text go to the sink there. Once the body is found not to be readable so
// (another coding or content type, text that is not such a list), it reads no more: the whole body then decides. A
// body that does not inflate (a damaged stream, past the limit) fails as it is: reading it again whole would only
// find the same, beside the entries this reading made.
class ListReader : public net::BodyReader, public std::enable_shared_from_this<ListReader> {
 public:
  ListReader(dispatch::QueuePtr queue, std::string listKey, HttpServerSource::ListSink sink, std::int64_t maxBodyBytes)
      : queue_(std::move(queue)), sink_(std::move(sink)), splitter_(std::move(listKey)),
        inflater_(compression::Format::Any, static_cast<std::size_t>(std::max<std::int64_t>(maxBodyBytes, 0))) {}

  // Network thread.
  void begin(const std::string& contentCoding, const net::Headers& headers) override {
    const bool coded = !contentCoding.empty();
    const bool readable = isJsonContentType(net::findHeader(headers, "Content-Type")) &&
                          (!coded || contentCoding == "gzip" || contentCoding == "x-gzip" || contentCoding == "deflate");
    queue_->async([self = shared_from_this(), coded, readable] {
      self->began_ = true;
      self->coded_ = coded;
      if (!readable) self->failed_ = true;
    });
  }
  void piece(std::span<const std::uint8_t> bytes) override {
    queue_->async([self = shared_from_this(), bytes = foundation::Bytes(bytes.begin(), bytes.end())]() mutable {
      self->read(bytes);
      if (self->inflation_ == net::Inflation::Whole) self->kept_.push_back(std::move(bytes));
    });
  }
  // The body is kept here, as it came, for the whole reading a body found unreadable so falls back to.
  bool keepsBody() const override { return true; }

  // Reply queue, once the reply is whole: the reply without its list's entries, which the sink has; nothing when
  // the body was not read whole so.
  std::optional<Json> finish() {
    if (!began_ || failed_) return std::nullopt;
    if (coded_ && !inflater_.finish([this](std::span<const std::uint8_t> text) { split(text); })) inflationFailed();
    if (failed_) return std::nullopt;
    auto rest = splitter_.finish();
    if (rest) kept_ = {};  // read whole: the body is not wanted again
    return rest;
  }
  // Reply queue: whether the sink was given entries.
  bool handedOn() const { return splitter_.entryCount() > 0; }
  // Reply queue: how the body inflated, as far as it was read: a body that did not is not read again.
  net::Inflation inflation() const { return inflation_; }
  // Reply queue: the body as sent, in one piece (once).
  foundation::Bytes takeBody() {
    std::size_t size = 0;
    for (const auto& piece : kept_) size += piece.size();
    foundation::Bytes body;
    body.reserve(size);
    for (const auto& piece : kept_) body.insert(body.end(), piece.begin(), piece.end());
    kept_.clear();
    return body;
  }

 private:
  // Reply queue.
  void read(const foundation::Bytes& bytes) {
    if (failed_) return;
    if (coded_) {
      if (!inflater_.write(bytes, [this](std::span<const std::uint8_t> text) { split(text); })) inflationFailed();
      return;
    }
    const std::span<const std::uint8_t> text(bytes);
    for (std::size_t at = 0; at < text.size() && !failed_; at += kSlice)
      split(text.subspan(at, std::min(kSlice, text.size() - at)));
  }
  // The body does not inflate: nothing of it is wanted any more.
  void inflationFailed() {
    failed_ = true;
    if (inflater_.failed()) inflation_ = inflater_.tooLarge() ? net::Inflation::TooLarge : net::Inflation::Damaged;
    if (inflation_ != net::Inflation::Whole) kept_ = {};
  }
  // Splits the next text, and hands its entries on at once: one piece from the network may hold the whole list,
  // whose first entries are all the first rows need.
  void split(std::span<const std::uint8_t> text) {
    if (failed_) return;
    const std::string_view piece(reinterpret_cast<const char*>(text.data()), text.size());
    if (!splitter_.feed(piece, [this](std::string_view entry) { batch_.push_back(foundation::json::deferredEntry(entry)); })) {
      failed_ = true;
      return;
    }
    if (batch_.empty()) return;
    if (sink_.entries) sink_.entries(std::move(batch_));
    batch_.clear();
  }

  // The most text split at once (as much as the inflater hands on at a time).
  static constexpr std::size_t kSlice = 64 * 1024;
  dispatch::QueuePtr queue_;
  HttpServerSource::ListSink sink_;
  foundation::json::ListSplitter splitter_;
  compression::InflateStream inflater_;
  std::vector<Json> batch_;
  std::vector<foundation::Bytes> kept_;  // the body's pieces as sent
  bool began_ = false, coded_ = false, failed_ = false;
  net::Inflation inflation_ = net::Inflation::Whole;
};

// Once a reply that its reading here found past the body limit has been told, what the reading left free goes back
// to the system (the client does so for one the transport refused). Main thread.
void releasedIfRefused(const net::Response& response) {
  if (response.error && response.error->domain == net::kErrorDomain &&
      response.error->code == static_cast<std::int64_t>(net::ErrorCode::TooLarge))
    net::releaseRefusedBodyMemory();
}

// A reply read whole whose list is to go to a sink: its entries are handed on, the list left empty. Reply queue.
void handListOn(Json& reply, const std::string& listKey, const HttpServerSource::ListSink& sink) {
  if (!reply.is_object()) return;
  auto list = reply.find(listKey);
  if (list == reply.end() || !list->is_array()) return;
  std::vector<Json> entries = std::move(list->get_ref<Json::array_t&>());
  *list = Json::array();
  if (!entries.empty() && sink.entries) sink.entries(std::move(entries));
}

}  // namespace

void HttpServerSource::registerClass() {
  di::registerClass<HttpServerSource>(di::Scope::Singleton, "HttpServerSource");
}

void HttpServerSource::configWithModuleName(const std::string& module, SessionConfigBlock block) {
  net::SessionConfig configuration;
  if (block) block(configuration);
  configuration.baseUrl = ServiceURLManager::baseHttpURLOfModule(module).value_or("");
  net::Headers headers;
  for (auto& header : configuration.headers) {
    if (lowerCase(header.first) != "user-agent") headers.push_back(header);
  }
  headers.emplace_back("User-Agent", kltUserAgent());
  configuration.headers = std::move(headers);
  std::lock_guard lock(mutex_);
  session_ = net::Session(std::move(configuration));
}

net::Session HttpServerSource::sessionManager() const {
  std::lock_guard lock(mutex_);
  if (!session_) return net::Session();
  return *session_;
}

// ---- URLs and encodings ----------------------------------------------------------------------------------------------

const str::CharSet& HttpServerSource::formAllowedCharacters() {
  static const str::CharSet set = str::allowed::urlQuery().without(":#[]@!$&'()*+,;=");
  return set;
}

net::Fields HttpServerSource::flattenParams(const Json& params) {
  net::Fields pairs;
  if (!params.is_object()) return pairs;
  for (const auto& [key, value] : params.items()) flattenInto(key, value, pairs);
  return pairs;
}

std::string HttpServerSource::formBodyText(const Json& params) {
  return encodePairs(flattenParams(params), formAllowedCharacters());
}

std::string HttpServerSource::geneQueryString(const Json& params, bool includeQuestionMark) {
  std::string query = encodePairs(flattenParams(params), str::allowed::unreserved());
  if (query.empty()) return "";
  return includeQuestionMark ? "?" + query : query;
}

std::string HttpServerSource::urlEncode(const std::string& text) {
  return str::percentDecode(text).value_or(text);
}

std::string HttpServerSource::assembleURLOfKey(const std::string& key, const Json& params,
                                               const std::string& serviceType, bool includeBaseURL) const {
  std::string url = ServiceURLManager::urlOfKey(key, serviceType, includeBaseURL);
  std::string query = geneQueryString(params, false);
  if (query.empty()) return url;
  // A configured value may carry a query of its own: the parameters then join it.
  if (url.find('?') == std::string::npos) return url + "?" + query;
  if (str::endsWith(url, "?") || str::endsWith(url, "&")) return url + query;
  return url + "&" + query;
}

std::string HttpServerSource::filterRestfulUrl(const std::string& url, const Json& params, Json* remaining) {
  // Placeholders found, in order, as (position, length, name).
  struct Match {
    std::size_t at;
    std::size_t length;
    std::string name;
  };
  std::vector<Match> matches;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != ':') continue;
    std::size_t end = i + 1;
    while (end < url.size() && isPlaceholderChar(url[end])) ++end;
    if (end > i + 1) {
      matches.push_back({i, end - i, url.substr(i + 1, end - i - 1)});
      i = end - 1;
    }
  }

  Json rest = params.is_object() ? params : Json::object();
  // A placeholder takes the parameter of exactly its name; one differing only in case takes the value that a
  // placeholder of the exact name found.
  std::map<std::string, std::string> byLowerName;
  for (const Match& m : matches) {
    if (!params.is_object()) break;
    auto it = params.find(m.name);
    if (it == params.end()) continue;
    if (auto text = foundation::json::stringValue(*it)) byLowerName.emplace(lowerCase(m.name), *text);
  }

  std::string filled;
  std::size_t from = 0;
  for (const Match& m : matches) {
    rest.erase(m.name);
    filled.append(url, from, m.at - from);
    auto it = byLowerName.find(lowerCase(m.name));
    if (it != byLowerName.end()) {
      filled += str::percentEncode(it->second, str::allowed::unreserved());
    } else {
      filled.append(url, m.at, m.length);
    }
    from = m.at + m.length;
  }
  filled.append(url, from, std::string::npos);
  if (remaining) *remaining = std::move(rest);
  return filled;
}

// ---- verbs -------------------------------------------------------------------------------------------------------------

net::Request HttpServerSource::queryRequest(net::Method method, const std::string& key, const Json& params,
                                           const std::string& serviceType) const {
  net::Request request;
  request.method = method;
  request.url = cutTrailingAmpersand(filterRestfulUrl(assembleURLOfKey(key, params, serviceType, true), params));
  return request;
}

net::RequestHandle HttpServerSource::sendQuery(net::Method method, const std::string& key, const Json& params,
                                               const std::string& serviceType, MovedJsonCompletion onCompletion,
                                               Failure onFail, std::string splitList) {
  auto request = queryRequest(method, key, params, serviceType);
  request.keepsBodyEncoded = true;
  return sessionManager().send(std::move(request), [onCompletion = std::move(onCompletion), onFail = std::move(onFail),
                                                    splitList = std::move(splitList)](net::Response response) {
    if (!response.ok()) {
      if (onFail) onFail(handleErro(response));
      return;
    }
    Json reply;
    if (auto error = decodeJsonReply(response, reply, splitList)) {
      if (onFail) onFail(*error);
      releasedIfRefused(response);
      return;
    }
    response.body = {};  // the text is read: from here the reply is held once, as its value
    if (onCompletion) onCompletion(std::move(reply));
  });
}

dispatch::QueuePtr HttpServerSource::replyQueue() {
  std::lock_guard lock(mutex_);
  if (!replyQueue_) replyQueue_ = dispatch::makeSerialQueue("api.replies");
  return replyQueue_;
}

net::RequestHandle HttpServerSource::asyncGetDecodedOffMain(const std::string& key, const Json& params,
                                                            const std::string& serviceType, ReadPlan plan,
                                                            Preparation prepare, MovedJsonCompletion onCompletion,
                                                            Failure onFail) {
  auto request = queryRequest(net::Method::Get, key, params, serviceType);
  auto queue = replyQueue();
  std::shared_ptr<ListReader> reader;
  if (plan.streams()) {
    reader = std::make_shared<ListReader>(queue, plan.list, plan.sink, sessionManager().config().maxBodyBytes);
    request.bodyReader = reader;
  }
  // A list kept as its entries' text is split from the whole text, or as it arrives; any other reply is parsed as it
  // is inflated.
  request.keepsBodyEncoded = !plan.defers() || reader;
  return sessionManager().send(std::move(request), [queue, prepare = std::move(prepare), plan = std::move(plan),
                                                    reader, onCompletion = std::move(onCompletion),
                                                    onFail = std::move(onFail)](net::Response response) mutable {
    if (!response.ok()) {
      if (onFail) onFail(handleErro(response));
      return;
    }
    // One serial queue for every such reply: they reach the main thread in the order they arrived (and after the
    // pieces a reader was handed).
    queue->async([response = std::move(response), prepare = std::move(prepare), plan = std::move(plan),
                  reader = std::move(reader), onCompletion = std::move(onCompletion),
                  onFail = std::move(onFail)]() mutable {
      Json reply;
      std::string why;
      bool parsed = false;
      if (reader) {
        if (auto rest = reader->finish()) {
          reply = std::move(*rest);
          parsed = true;
        } else if (reader->inflation() != net::Inflation::Whole) {
          net::failInflation(response, reader->inflation());
        } else if (reader->handedOn() && plan.sink.dropped) {
          plan.sink.dropped();
        }
      }
      if (!parsed && response.ok()) {
        // The whole body decides, as for a reply read at its end (the reader kept it as it came).
        if (reader && response.body.empty()) response.body = reader->takeBody();
        const bool decoded = !reader || net::decodeBody(response);
        parsed = decoded && ((plan.defers() && parseDeferringList(response, plan.list, reply)) ||
                             readJsonReply(response, reply, why, plan.splitList()));
      }
      if (parsed && prepare) prepare(reply);
      if (parsed && reader) handListOn(reply, plan.list, plan.sink);
      if (parsed) response.body = {};  // the reply alone crosses back
      dispatch::mainQueue()->async([parsed, why = std::move(why), response = std::move(response),
                                    reply = std::move(reply), onCompletion = std::move(onCompletion),
                                    onFail = std::move(onFail)]() mutable {
        if (!parsed) {
          if (onFail) onFail(unreadableReplyError(response, why));
          releasedIfRefused(response);
          return;
        }
        if (onCompletion) onCompletion(std::move(reply));
      });
    });
  });
}

net::RequestHandle HttpServerSource::asyncGetTo(const std::string& key, const Json& params,
                                                const std::string& serviceType, JsonCompletion onCompletion,
                                                Failure onFail) {
  return sendQuery(net::Method::Get, key, params, serviceType, readingOnly(std::move(onCompletion)), std::move(onFail));
}

net::RequestHandle HttpServerSource::asyncGetHandingOver(const std::string& key, const Json& params,
                                                         const std::string& serviceType,
                                                         MovedJsonCompletion onCompletion, Failure onFail,
                                                         ReadPlan plan) {
  if (plan.mode == ReadPlan::Mode::Deferred || plan.mode == ReadPlan::Mode::Streamed)
    throw api::ApiException("Fatal Error !", key + ": a list read whole first or streamed is read off the main thread");
  return sendQuery(net::Method::Get, key, params, serviceType, std::move(onCompletion), std::move(onFail),
                   plan.splitList());
}

net::RequestHandle HttpServerSource::asyncDeleteTo(const std::string& key, const Json& params,
                                                   const std::string& serviceType, JsonCompletion onCompletion,
                                                   Failure onFail) {
  return sendQuery(net::Method::Delete, key, params, serviceType, readingOnly(std::move(onCompletion)),
                   std::move(onFail));
}

net::RequestHandle HttpServerSource::sendWithBody(net::Method method, const std::string& key,
                                                  const net::Headers& headers, const Json& urlParams,
                                                  BodyBlock bodyBlock, const Json& params,
                                                  const std::string& serviceType, net::ProgressHandler onByteSent,
                                                  BytesCompletion onCompletion, Failure onFail) {
  Json bodyParams;
  std::string url = filterRestfulUrl(assembleURLOfKey(key, urlParams, serviceType, true), params, &bodyParams);
  net::Request request;
  request.method = method;
  request.url = std::move(url);
  request.headers = headers;
  if (bodyBlock) {
    net::Multipart multipart;
    for (auto& [name, value] : flattenParams(bodyParams)) multipart.addField(name, value);
    bodyBlock(multipart);
    request.body = net::Body::multipart(std::move(multipart));
  } else {
    request.body = net::Body::formText(formBodyText(bodyParams));
  }
  request.onUploadProgress = std::move(onByteSent);
  return sessionManager().send(std::move(request), [onCompletion = std::move(onCompletion),
                                                    onFail = std::move(onFail)](net::Response response) {
    if (!response.ok()) {
      if (onFail) onFail(handleErro(response));
      return;
    }
    if (onCompletion) onCompletion(response.body);
  });
}

net::RequestHandle HttpServerSource::asyncPostTo(const std::string& key, const net::Headers& headers,
                                                 const Json& urlParams, BodyBlock bodyBlock, const Json& params,
                                                 const std::string& serviceType, net::ProgressHandler onByteSent,
                                                 BytesCompletion onCompletion, Failure onFail) {
  return sendWithBody(net::Method::Post, key, headers, urlParams, std::move(bodyBlock), params, serviceType,
                      std::move(onByteSent), std::move(onCompletion), std::move(onFail));
}

net::RequestHandle HttpServerSource::asyncPutTo(const std::string& key, const net::Headers& headers,
                                                const Json& urlParams, BodyBlock bodyBlock, const Json& params,
                                                const std::string& serviceType, net::ProgressHandler onByteSent,
                                                BytesCompletion onCompletion, Failure onFail) {
  return sendWithBody(net::Method::Put, key, headers, urlParams, std::move(bodyBlock), params, serviceType,
                      std::move(onByteSent), std::move(onCompletion), std::move(onFail));
}

// ---- uploads and downloads ------------------------------------------------------------------------------------------

net::RequestHandle HttpServerSource::asyncUploadFile(const std::optional<Bytes>& data, const std::string& name,
                                                     const std::string& fileName, const std::string& mimeType,
                                                     const Json& params, const std::string& key,
                                                     const Json& urlParams, const std::string& serviceType,
                                                     net::ProgressHandler onByteSent, BytesCompletion onComplete,
                                                     Failure onFail) {
  return asyncPostTo(
      key, {}, urlParams,
      [data, name, fileName, mimeType](net::Multipart& body) {
        if (data) body.addData(name, fileName, mimeType, *data);
      },
      params, serviceType, std::move(onByteSent), std::move(onComplete), std::move(onFail));
}

net::RequestHandle HttpServerSource::asyncUploadFileFromDisk(const std::string& filePath, const std::string& name,
                                                             const std::string& mimeType, const Json& params,
                                                             const std::string& key, const Json& urlParams,
                                                             const std::string& serviceType,
                                                             net::ProgressHandler onByteSent,
                                                             BytesCompletion onComplete, Failure onFail) {
  return asyncPostTo(
      key, {}, urlParams,
      [filePath, name, mimeType](net::Multipart& body) { body.addFile(name, name, mimeType, filePath); }, params,
      serviceType, std::move(onByteSent), std::move(onComplete), std::move(onFail));
}

net::RequestHandle HttpServerSource::asyncUploadFileList(const std::vector<std::string>& filePaths,
                                                         const Json& params, const std::string& key,
                                                         const Json& urlParams, const std::string& serviceType,
                                                         net::ProgressHandler onByteSent, BytesCompletion onComplete,
                                                         Failure onFail) {
  return asyncPostTo(
      key, {}, urlParams,
      [filePaths](net::Multipart& body) {
        for (const auto& path : filePaths) body.addFile("files", "files", "image/png", path);
      },
      params, serviceType, std::move(onByteSent), std::move(onComplete), std::move(onFail));
}

net::RequestHandle HttpServerSource::asyncDownloadFileFromURL(const std::string& url, const Json& params,
                                                              const std::string& savePath,
                                                              net::ProgressHandler onByteReceived,
                                                              TextCompletion onCompletion, Failure onFail) {
  std::string query = geneQueryString(params, false);
  std::string target = url;
  if (!query.empty()) target += (url.find('?') == std::string::npos ? "?" : "&") + query;
  net::Request request;
  request.url = std::move(target);
  request.downloadPath = savePath;
  request.onDownloadProgress = std::move(onByteReceived);
  return sessionManager().send(std::move(request), [savePath, onCompletion = std::move(onCompletion),
                                                    onFail = std::move(onFail)](net::Response response) {
    if (!response.ok()) {
      if (onFail) onFail(handleErro(response));
      return;
    }
    if (!onCompletion) return;
    std::string text;
    if (std::FILE* file = std::fopen(savePath.c_str(), "rb")) {
      char buffer[8192];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
      std::fclose(file);
    }
    onCompletion(str::toUtf8(str::toUtf16(text)));
  });
}

net::RequestHandle HttpServerSource::asyncDownloadFileFrom(const std::string& key, const Json& params,
                                                           const std::string& serviceType,
                                                           const std::string& savePath,
                                                           net::ProgressHandler onByteReceived,
                                                           TextCompletion onCompletion, Failure onFail) {
  Json queryParams;
  std::string url = filterRestfulUrl(ServiceURLManager::urlOfKey(key, serviceType, true), params, &queryParams);
  return asyncDownloadFileFromURL(url, queryParams, savePath, std::move(onByteReceived), std::move(onCompletion),
                                  std::move(onFail));
}

// ---- errors and identification -------------------------------------------------------------------------------------

Error HttpServerSource::handleErro(const net::Response& response) {
  Error error = response.error.value_or(net::makeError(net::ErrorCode::Unknown, "Request failed."));
  if (!error.userInfo.is_object()) error.userInfo = Json::object();
  // The transport's words are kept for the logs; the user reads the app's text for the kind of failure, unless
  // the server's reply gives its own below.
  if (error.domain == net::kErrorDomain) {
    error.userInfo["transportDescription"] = error.description;
    error.description = KPAddition::transportErrorText(error.code);
  }
  const bool failingStatus = response.status != 0 && (response.status < 200 || response.status > 299);
  if (!failingStatus) return error;
  error.code = response.status;
  error.userInfo[kResponseBodyKey] = str::toUtf8(str::toUtf16(response.bodyText()));
  if (auto body = net::parseJson(response.body)) {
    if (body->is_object()) {
      if (auto it = body->find("error"); it != body->end() && it->is_string() && !it->get<std::string>().empty()) {
        error.description = it->get<std::string>();
      }
    }
    error.userInfo[kResponseObjectKey] = std::move(*body);
  }
  return error;
}

std::string HttpServerSource::buildAgentHeader() {
  static const std::string header = [] {
    auto version = foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion");
    std::string text = version ? foundation::json::stringValue(*version).value_or("") : "";
    return "KLT_" + text + "_iphone";
  }();
  return header;
}
