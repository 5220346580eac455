#pragma once
// The base of the seventeen module services. Before every request it merges the common parameters (the signed-in
// user's "session_id", unless the caller gave one) and removes null values at any depth of nested dictionaries,
// so an absent argument is never sent; replies reach the caller with their null values removed (not inside
// arrays). A reply that is not a JSON object (an HTML page, an empty body, null, an array, a bare value) fails
// the operation with KPAddition::badReplyError(). Each verb comes as a cold signal (one request per subscription; one value, the cleaned reply, then
// completion; or the request error) and as a block form that sends at once. Everything arrives on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/HttpService.h"
#include "frame/KVStoreSource.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Signal.h"

namespace api {
// A text argument as a parameter value: null, and so not sent, when absent.
inline foundation::Json text(const std::optional<std::string>& value) {
  return value ? foundation::Json(*value) : foundation::Json();
}
// A date argument (seconds since 1970) as whole milliseconds; null when absent.
foundation::Json date(const std::optional<double>& seconds);
// The elements of a list joined with "," as one text; null when the list is absent, not a list or empty.
foundation::Json joined(const foundation::Json& list);
}  // namespace api

class KLTBaseHttpService : public HttpService {
 public:
  using RawResponse = std::function<void(const foundation::Json& reply, const std::string& body)>;
  // Argument kinds of the service operations: an absent text or date is not sent; a date is seconds since 1970.
  using Text = std::optional<std::string>;
  using Date = std::optional<double>;

  static constexpr const char* kModuleName = "KLTHttpAPIServer";
  // The error of a web-page URL operation that could build no address: empty domain, this code.
  static constexpr std::int64_t kNoURLErrorCode = 8192;

  void injectDependencies(di::Container& container) override;
  std::string moduleName() const override { return kModuleName; }

  // The current user's session id; std::nullopt when nobody is signed in. The setter keeps a value nothing reads.
  std::optional<std::string> sessionId() const;
  void setSessionId(std::optional<std::string> sessionId) { storedSessionId_ = std::move(sessionId); }

  // GET and DELETE signals merge the common parameters when made; POST and PUT at each subscription.
  // A GET's `plan` is Whole or Split (HttpServerSource::ReadPlan): a split list's object entries are kept as their
  // text, split as the body inflates, and readers parse each when they read it (foundation::json::deferredObject).
  rx::Signal<foundation::Json> getToForumServer(const std::string& key, const foundation::Json& params,
                                                HttpServerSource::ReadPlan plan = {});
  rx::Signal<foundation::Json> deleteToForumServer(const std::string& key, const foundation::Json& params);
  rx::Signal<foundation::Json> postToForumServer(const std::string& key, const foundation::Json& urlParams,
                                                 const foundation::Json& params,
                                                 const foundation::Json& encryptParams);
  rx::Signal<foundation::Json> putToForumServer(const std::string& key, const foundation::Json& urlParams,
                                                const foundation::Json& params, const foundation::Json& encryptParams);

  // Block forms: the success block gets the cleaned reply, except DELETE's, which gets the reply as received.
  // A success block that takes the reply by move gets it decoded and cleaned off the main thread (see
  // HttpServerSource::asyncGetDecodedOffMain), for replies that grow with the user's data; it is GET only.
  using MovedSuccess = std::function<void(foundation::Json&& reply)>;
  // Picks an operation's block form that takes a MovedSuccess (a lambda of either kind would fit both forms).
  struct DecodedOffMain {};
  static constexpr DecodedOffMain decodedOffMain{};
  // The reply is read as `plan` says (HttpServerSource::ReadPlan: whole, a list deferred, split or streamed).
  void getToForumServerOffMain(const std::string& key, const foundation::Json& params, MovedSuccess success,
                               Failure failure, HttpServerSource::ReadPlan plan = {});
  void getToForumServer(const std::string& key, const foundation::Json& params, Success success, Failure failure,
                        HttpServerSource::ReadPlan plan = {});
  void deleteToForumServer(const std::string& key, const foundation::Json& params, Success success, Failure failure);
  void postToForumServer(const std::string& key, const foundation::Json& urlParams, const foundation::Json& params,
                         const foundation::Json& encryptParams, Success success, Failure failure);
  void putToForumServer(const std::string& key, const foundation::Json& urlParams, const foundation::Json& params,
                        const foundation::Json& encryptParams, Success success, Failure failure);
  // Raw forms: on success the raw-response block gets the cleaned reply and the body text, then the success block
  // the cleaned reply.
  void postToForumServer(const std::string& key, const foundation::Json& urlParams, const foundation::Json& params,
                         const foundation::Json& encryptParams, RawResponse rawResponse, Success success,
                         Failure failure);
  void putToForumServer(const std::string& key, const foundation::Json& urlParams, const foundation::Json& params,
                        const foundation::Json& encryptParams, RawResponse rawResponse, Success success,
                        Failure failure);

  // A copy of `params` (an empty dictionary for none) with "session_id" added when the caller put none in (a null
  // counts as put in) and someone is signed in, then without null values. `encryptParams` has no effect.
  foundation::Json addCommonParamsAndRemoveNSNullEntries(const foundation::Json& params,
                                                         const foundation::Json& encryptParams) const;
  // The same merge, as a class operation (signals made now and subscribed later use it).
  static foundation::Json commonParams(const foundation::Json& params);
  // Sets every non-null entry of `source` into `target`, nested dictionaries cleaned the same way (recursively);
  // arrays are kept as they are.
  static void filterOutNSNullInDic(const foundation::Json& source, foundation::Json& target);
  // The cleaned reply: a new dictionary without null values; an empty dictionary for a reply without content.
  static foundation::Json cleanedReply(const foundation::Json& reply);
  // The same, made of the reply itself (its null values removed where it stands): nothing is copied.
  static foundation::Json cleanedReply(foundation::Json&& reply);
  // Whole milliseconds since 1970 of a date in seconds (truncated toward zero); std::nullopt for none.
  static std::optional<std::int64_t> dateToUnixTimestamp(const std::optional<double>& seconds);
  // The lower-case hexadecimal MD5 of "k1=v1&k2=v2" over the sorted keys with non-null, non-empty values;
  // std::nullopt when nothing is left.
  static std::optional<std::string> generateEncryptSign(const foundation::Json& params);
  // Compact JSON text.
  static std::string toJson(const foundation::Json& object);

  foundation::Json userTagData;
  std::shared_ptr<KVStoreSource> kvSource;

 public:
  // One request of a service operation: the verb, the resource key and the parameters under the server's field
  // names. POST and PUT pass no URL parameters and the same parameters again as encrypt parameters.
  enum class Verb { Get, Delete, Post, Put };
  struct Call {
    Verb verb;
    std::string key;
    foundation::Json params = foundation::Json::object();
    // GET: how the reply is read (HttpServerSource::ReadPlan); the forms on the main thread take Whole or Split.
    HttpServerSource::ReadPlan read = {};
  };
 protected:
  // The verb's signal form, or its block form (DELETE's success block gets the reply as received).
  rx::Signal<foundation::Json> signalOf(const Call& call);
  void send(const Call& call, Success success, Failure failure);
  // A GET call whose reply is decoded and cleaned off the main thread and handed over by move.
  void sendOffMain(const Call& call, MovedSuccess success, Failure failure);

  // The address of a server web page: the path and query of `key` (the merged parameters in the query) put
  // under the web base as a path component, placeholders filled, one trailing "&" cut. std::nullopt without a web
  // base. A configured full URL is used as it stands.
  std::optional<std::string> reportPageURL(const std::string& key, const foundation::Json& mergedParams) const;
  // {"url": address}, or the error of empty domain and code kNoURLErrorCode.
  static rx::Signal<foundation::Json> urlResultSignal(const std::optional<std::string>& url);
  static void deliverURLResult(const std::optional<std::string>& url, const Success& success, const Failure& failure);
  // The error of a web-page URL operation without an address.
  static foundation::Error noURLError();

 private:
  std::optional<std::string> storedSessionId_;
};
