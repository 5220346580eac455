#pragma once
// The shared HTTP transport of the API services: one session on the module's base URL, URLs from the URL table,
// ":name" placeholders, query and form encodings, the four verbs, uploads and downloads, and the mapping of a
// failed reply to an error carrying the status, the server's "error" text and the raw body.
//
// Encodings (all keys sorted; a nested dictionary becomes "key[sub]" pairs, an array repeated "key[]" pairs,
// booleans 1/0, numbers in decimal, null values skipped):
// - GET and DELETE carry every parameter in the query, each key and value percent-encoded on its own with the
//   strict set (letters, digits, "-._~"), so "&", "=", "+", "#" and "%" in a value never split or change a pair.
// - POST and PUT carry the parameters not used by placeholders as an "application/x-www-form-urlencoded" body
//   whose keys and values keep only letters, digits, "-._~/?" unescaped.
// Every completion and failure runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "platform/net/Http.h"

namespace api {

// Where the entries of a list reply go as the reply arrives (HttpServerSource::asyncGetDecodedOffMain): `entries` takes
// them in batches, in order, on the reply queue, each as foundation::json::parseDeferringList keeps it (an object as
// its text), all before the completion runs; the completion's reply then has an empty list in the list's place. When
// the text, read whole, turns out valid in a way the reading as it arrives refuses (a list key written twice),
// `dropped` says that the entries handed on so far are not the reply's, and the reply's own entries follow. After a
// failure, the entries handed on are no reply's.
struct ListSink {
  std::function<void(std::vector<foundation::Json>&& entries)> entries;
  std::function<void()> dropped;
};
// How a GET of HttpServerSource reads its reply. Whole: the reply parsed as it is inflated. With a list's key, an
// object reply's array under that key keeps its object entries as their text (foundation::json::isDeferredObject), each
// parsed when first needed: Deferred splits them from the whole text once it is in
// (foundation::json::parseDeferringList; a reply of another shape is decoded whole), Split as the body inflates (a list
// that runs to the body limit costs about its text, never the text beside it), and Streamed hands them to `sink` as the
// reply arrives (see ListSink): the body is inflated and its entries split and checked piece by piece, so that the
// first entries are in long before a long list has all arrived. Streamed without a sink reads as Deferred.
struct ReadPlan {
  enum class Mode { Whole, Deferred, Split, Streamed };
  Mode mode = Mode::Whole;
  std::string list;  // the list's key; empty for Whole
  ListSink sink;     // Streamed only

  static ReadPlan whole() { return {}; }
  static ReadPlan deferred(std::string list) { return {Mode::Deferred, std::move(list), {}}; }
  static ReadPlan split(std::string list) { return {Mode::Split, std::move(list), {}}; }
  static ReadPlan streamed(std::string list, ListSink sink) {
    return {Mode::Streamed, std::move(list), std::move(sink)};
  }
  // Whether the list is read whole and then split (Deferred, and Streamed where the streaming gives up).
  bool defers() const { return (mode == Mode::Deferred || mode == Mode::Streamed) && !list.empty(); }
  // Whether the list's entries go to a sink as the body arrives.
  bool streams() const { return mode == Mode::Streamed && !list.empty() && (sink.entries || sink.dropped); }
  // The list split as the body inflates; empty for every other mode.
  std::string splitList() const { return mode == Mode::Split ? list : std::string(); }
};

}  // namespace api

class HttpServerSource : public BaseDataSource {
 public:
  using JsonCompletion = std::function<void(const foundation::Json& reply)>;
  using MovedJsonCompletion = std::function<void(foundation::Json&& reply)>;
  // Work on a decoded reply before it is handed over; runs on the reply queue.
  using Preparation = std::function<void(foundation::Json& reply)>;
  using BytesCompletion = std::function<void(const foundation::Bytes& body)>;
  using TextCompletion = std::function<void(const std::string& text)>;
  using Failure = std::function<void(const foundation::Error& error)>;
  using SessionConfigBlock = std::function<void(net::SessionConfig& configuration)>;
  using ListSink = api::ListSink;
  using ReadPlan = api::ReadPlan;
  using BodyBlock = std::function<void(net::Multipart& body)>;

  // Keys under which a mapped error's user information keeps the failing reply: its body as text, and the body
  // decoded as JSON when it is JSON.
  static constexpr const char* kResponseBodyKey = "KLTResponseBody";
  static constexpr const char* kResponseObjectKey = "KLTResponseObject";
  // Code of a successful reply whose body is not acceptable JSON (GET and DELETE).
  static constexpr std::int64_t kCannotDecodeCode = static_cast<std::int64_t>(net::ErrorCode::CannotDecodeContent);

  // Registers the transport as a container singleton (every service shares it).
  static void registerClass();

  // Builds the session for `module`: the default configuration handed to `block` first, the module's base URL,
  // and the User-Agent of the data sources, taken now.
  void configWithModuleName(const std::string& module, SessionConfigBlock block = {});
  // The current session (an unconfigured transport uses a session without base URL or headers).
  net::Session sessionManager() const;

  // The resolved URL of `key` for the service class `serviceType` (after the module's base URL when
  // `includeBaseURL`), followed by "?" and the query of `params` ("&" when the URL already has a query).
  std::string assembleURLOfKey(const std::string& key, const foundation::Json& params, const std::string& serviceType,
                               bool includeBaseURL) const;
  // The query text of `params` (strict encoding, sorted keys), "?" in front when asked; "" for none.
  static std::string geneQueryString(const foundation::Json& params, bool includeQuestionMark);
  // Percent escapes of `text` decoded as UTF-8; the text unchanged when it holds a malformed escape.
  static std::string urlEncode(const std::string& text);
  // Fills ":name" placeholders (name: letters, digits, "_" and ",") with the parameter of that name, its text
  // percent-encoded with the strict set; a placeholder without a parameter stays as it is. `remaining` (when
  // given) receives the parameters without the names of all placeholders found.
  static std::string filterRestfulUrl(const std::string& url, const foundation::Json& params,
                                      foundation::Json* remaining = nullptr);

  // The flattened name/value pairs of `params` in encoding order (see above), not yet percent-encoded.
  static net::Fields flattenParams(const foundation::Json& params);
  // The form body text of `params`.
  static std::string formBodyText(const foundation::Json& params);
  // The set of characters left unescaped in form bodies.
  static const foundation::str::CharSet& formAllowedCharacters();

  net::RequestHandle asyncGetTo(const std::string& key, const foundation::Json& params, const std::string& serviceType,
                                JsonCompletion onCompletion, Failure onFail);
  // asyncGetTo handing the decoded reply over by move, so that the completion can change it in place. A compressed
  // reply is parsed as it is inflated (net::parseJsonBody), and its body let go before the completion runs: its
  // text is never held whole beside its value. `plan` is Whole or Split (a list split as the body inflates); the
  // readings that wait for the whole text or stream to a sink are asyncGetDecodedOffMain's (ApiException here).
  net::RequestHandle asyncGetHandingOver(const std::string& key, const foundation::Json& params,
                                         const std::string& serviceType, MovedJsonCompletion onCompletion,
                                         Failure onFail, ReadPlan plan = {});
  // A GET whose reply is decoded as `plan` says (see ReadPlan), then given to `prepare`, on the reply queue rather
  // than the main thread, and handed to the completion by move on the main thread: for replies that grow with the
  // user's data (a class list of thousands), which would stall the main thread. The same failures as asyncGetTo.
  net::RequestHandle asyncGetDecodedOffMain(const std::string& key, const foundation::Json& params,
                                            const std::string& serviceType, ReadPlan plan, Preparation prepare,
                                            MovedJsonCompletion onCompletion, Failure onFail);
  // The serial queue on which asyncGetDecodedOffMain decodes its replies, one at a time and in the order they
  // arrived, so that they reach the main thread in that order.
  dispatch::QueuePtr replyQueue();
  net::RequestHandle asyncDeleteTo(const std::string& key, const foundation::Json& params,
                                   const std::string& serviceType, JsonCompletion onCompletion, Failure onFail);
  // POST and PUT: `urlParams` go to the query; `params` fill placeholders and form the body (a multipart body
  // when `bodyBlock` is given, which appends its parts after the fields). The completion gets the raw body.
  net::RequestHandle asyncPostTo(const std::string& key, const net::Headers& headers, const foundation::Json& urlParams,
                                 BodyBlock bodyBlock, const foundation::Json& params, const std::string& serviceType,
                                 net::ProgressHandler onByteSent, BytesCompletion onCompletion, Failure onFail);
  net::RequestHandle asyncPutTo(const std::string& key, const net::Headers& headers, const foundation::Json& urlParams,
                                BodyBlock bodyBlock, const foundation::Json& params, const std::string& serviceType,
                                net::ProgressHandler onByteSent, BytesCompletion onCompletion, Failure onFail);

  // Multipart POSTs: one part from memory (none when `data` is absent; the completion may be empty), one part
  // streamed from a file (`name` is the part and the file name), or one part per file ("files", "image/png").
  net::RequestHandle asyncUploadFile(const std::optional<foundation::Bytes>& data, const std::string& name,
                                     const std::string& fileName, const std::string& mimeType,
                                     const foundation::Json& params, const std::string& key,
                                     const foundation::Json& urlParams, const std::string& serviceType,
                                     net::ProgressHandler onByteSent, BytesCompletion onComplete, Failure onFail);
  net::RequestHandle asyncUploadFileFromDisk(const std::string& filePath, const std::string& name,
                                             const std::string& mimeType, const foundation::Json& params,
                                             const std::string& key, const foundation::Json& urlParams,
                                             const std::string& serviceType, net::ProgressHandler onByteSent,
                                             BytesCompletion onComplete, Failure onFail);
  net::RequestHandle asyncUploadFileList(const std::vector<std::string>& filePaths, const foundation::Json& params,
                                         const std::string& key, const foundation::Json& urlParams,
                                         const std::string& serviceType, net::ProgressHandler onByteSent,
                                         BytesCompletion onComplete, Failure onFail);
  // GET of `url` (with `params` as query) written to `savePath`; the completion gets the body as UTF-8 text.
  net::RequestHandle asyncDownloadFileFromURL(const std::string& url, const foundation::Json& params,
                                              const std::string& savePath, net::ProgressHandler onByteReceived,
                                              TextCompletion onCompletion, Failure onFail);
  // The same for a resource key (full URL, placeholders filled, the other parameters as query).
  net::RequestHandle asyncDownloadFileFrom(const std::string& key, const foundation::Json& params,
                                           const std::string& serviceType, const std::string& savePath,
                                           net::ProgressHandler onByteReceived, TextCompletion onCompletion,
                                           Failure onFail);

  // The error of a failed reply: the client's domain and user information, with the app's text for the kind of
  // failure as description (KPAddition::transportErrorText; the client's own words under "transportDescription");
  // for a reply with a status outside 200–299 the status as code, the body's non-empty "error" text as
  // description, and the body under kResponseBodyKey (and kResponseObjectKey when it is JSON).
  static foundation::Error handleErro(const net::Response& response);
  // "KLT_<CFBundleVersion>_iphone", built once.
  static std::string buildAgentHeader();

 private:
  net::RequestHandle sendWithBody(net::Method method, const std::string& key, const net::Headers& headers,
                                  const foundation::Json& urlParams, BodyBlock bodyBlock,
                                  const foundation::Json& params, const std::string& serviceType,
                                  net::ProgressHandler onByteSent, BytesCompletion onCompletion, Failure onFail);
  // A GET or DELETE of `key` with every parameter in the query.
  net::Request queryRequest(net::Method method, const std::string& key, const foundation::Json& params,
                            const std::string& serviceType) const;
  net::RequestHandle sendQuery(net::Method method, const std::string& key, const foundation::Json& params,
                               const std::string& serviceType, MovedJsonCompletion onCompletion, Failure onFail,
                               std::string splitList = {});

  mutable std::mutex mutex_;
  std::optional<net::Session> session_;
  dispatch::QueuePtr replyQueue_;
};
