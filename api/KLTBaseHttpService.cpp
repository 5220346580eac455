/*
 * Adds session handling and reply rules to the plain verbs of HttpService. signalOf and send pick
 * a request by the verb of a Call; its parameters pass through commonParams, which adds the
 * current session id and drops nulls. A reply has to be a JSON object, otherwise the caller gets
 * badReplyError. Signal forms capture the transport and the service type by value, while block
 * forms send at once. The web-page operations only build a URL and report it in the shape of a
 * reply.
 */
#include "api/KLTBaseHttpService.h"

#include <vector>

#include "api/ApiException.h"
#include "api/ApiHooks.h"
#include "api/ErrorMessages.h"
#include "api/ServiceURLManager.h"
#include "frame/StringHelpers.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"

using foundation::Bytes;
using foundation::Error;
using foundation::Json;
namespace str = foundation::str;

// An absent date becomes null, which commonParams later drops, so the parameter is simply not
// sent.
Json api::date(const std::optional<double>& seconds) {
  auto ms = KLTBaseHttpService::dateToUnixTimestamp(seconds);
  return ms ? Json(*ms) : Json();
}

Json api::joined(const Json& list) {
  // Null for an empty list lets commonParams leave the parameter out instead of sending empty
  // text.
  if (!list.is_array() || list.empty()) return Json();
  std::string text;
  for (const Json& element : list) {
    // The comma goes in front of a later element, not after each one: the strings a and b give
    // "a,b".
    if (!text.empty()) text += ',';
    auto piece = foundation::json::stringValue(element);
    // Elements without a string value are written as JSON text, except null, which adds nothing
    // rather than the word "null".
    text += piece ? *piece : (element.is_null() ? "" : foundation::json::toString(element));
  }
  return text;
}

void KLTBaseHttpService::injectDependencies(di::Container& container) {
  HttpService::injectDependencies(container);
  kvSource = container.get<KVStoreSource>();
}

std::optional<std::string> KLTBaseHttpService::sessionId() const { return api::currentSessionId(); }

// ---- parameters and replies ------------------------------------------------------------------------------------------

Json KLTBaseHttpService::addCommonParamsAndRemoveNSNullEntries(const Json& params, const Json& encryptParams) const {
  (void)encryptParams;  // accepted for the callers' sake; it never reaches the request
  return commonParams(params);
}

// Works on a copy, so the caller's object is untouched. It must stay static: the POST and PUT
// signals call it from lambdas that do not hold the service.
Json KLTBaseHttpService::commonParams(const Json& params) {
  // Null or any other non-object counts as no parameters, so a call without parameters still gets
  // the session id.
  Json merged = params.is_object() ? params : Json::object();
  // A session_id the caller put in, even an absent one (null), is the caller's choice and is kept.
  if (!merged.contains("session_id")) {
    // The id is looked up on each call and not cached here; without a current session the
    // parameter is missing altogether.
    if (auto id = api::currentSessionId()) merged["session_id"] = *id;
  }
  // Filtering has to follow the merge: {"session_id": null, "page": 1} first blocks the current
  // id, then loses its null, and {"page": 1} is sent.
  Json cleaned = Json::object();
  filterOutNSNullInDic(merged, cleaned);
  return cleaned;
}

// Nulls are dropped at every object level, but arrays are copied untouched and emptied objects
// stay: {"a": null, "b": {"c": null}, "d": [null]} becomes {"b": {}, "d": [null]}.
void KLTBaseHttpService::filterOutNSNullInDic(const Json& source, Json& target) {
  if (!source.is_object()) return;
  // An object target keeps its entries, apart from keys that source overwrites; anything else is
  // replaced by an empty object.
  if (!target.is_object()) target = Json::object();
  for (const auto& [key, value] : source.items()) {
    if (value.is_null()) continue;
    if (value.is_object()) {
      Json nested = Json::object();
      filterOutNSNullInDic(value, nested);
      target[key] = std::move(nested);
    } else {
      target[key] = value;
    }
  }
}

Json KLTBaseHttpService::cleanedReply(const Json& reply) {
  // The delivering code tests for an object before it calls this, so there a null reply becomes a
  // failure and not an empty object.
  if (reply.is_null()) return Json::object();
  if (!reply.is_object()) return reply;  // outside the server's conventions: handed over as it came
  Json cleaned = Json::object();
  filterOutNSNullInDic(reply, cleaned);
  return cleaned;
}

namespace {
// Gives the same result as filterOutNSNullInDic, but by erasing within the object, so no second
// copy is built.
void removeNullsInPlace(Json& object) {
  for (auto it = object.begin(); it != object.end();) {
    if (it->is_null()) {
      // erase returns the iterator to the next entry; advancing again would skip that entry.
      it = object.erase(it);
      continue;
    }
    if (it->is_object()) removeNullsInPlace(*it);
    ++it;
  }
}
}  // namespace

// Chosen for replies the caller gives up. The argument is altered and then moved from, so only the
// returned value may be used afterwards.
Json KLTBaseHttpService::cleanedReply(Json&& reply) {
  if (reply.is_null()) return Json::object();
  if (reply.is_object()) removeNullsInPlace(reply);
  return std::move(reply);
}

std::optional<std::int64_t> KLTBaseHttpService::dateToUnixTimestamp(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  // The cast cuts off fractions of a millisecond: 1.9999 seconds is 1999.9 and gives 1999. The
  // product has to fit into 64 bits.
  return static_cast<std::int64_t>(*seconds * 1000.0);
}

// Joins the entries as key=value pairs and hashes the text: {"a": "x", "b": true, "c": null, "d":
// ""} is hashed as "a=x&b=1". No usable entry means no signature.
std::optional<std::string> KLTBaseHttpService::generateEncryptSign(const Json& params) {
  if (!params.is_object() || params.empty()) return std::nullopt;
  std::string text;
  // The pairs follow the iteration order of the object, and the digest depends on that order.
  for (const auto& [key, value] : params.items()) {
    if (value.is_null()) continue;
    std::string valueText = value.is_string() ? value.get<std::string>() : foundation::json::toString(value);
    // Booleans are signed as 1 or 0, replacing the JSON words true and false.
    if (value.is_boolean()) valueText = value.get<bool>() ? "1" : "0";
    if (valueText.empty()) continue;
    text += key + "=" + valueText + "&";
  }
  if (text.empty()) return std::nullopt;
  // Drops the "&" after the last pair; the check before it matters because pop_back on an empty
  // string is undefined.
  text.pop_back();
  return VDEnhance::vdMD5(text);
}

std::string KLTBaseHttpService::toJson(const Json& object) {
  // When no JSON text can be produced the caller gets an empty string, not an error.
  return VDEnhance::vdToJSONString(object).value_or("");
}

// ---- signal forms ---------------------------------------------------------------------------------------------------

namespace {

// Sends the cleaned reply and completes, or fails when the reply is not a JSON object.
void deliver(const rx::Subscriber<Json>& s, Json&& reply) {
  // The test must precede the cleaning: decodeBody gives null for a body that is not JSON, and
  // cleanedReply would turn that null into an empty object and report success.
  if (!reply.is_object()) {
    s.sendError(KPAddition::badReplyError());
    return;
  }
  s.sendNext(KLTBaseHttpService::cleanedReply(std::move(reply)));
  s.sendCompleted();
}
// For completions that only lend the reply, such as DELETE: the copy is what gets cleaned, and the
// transport's object stays as it was.
void deliver(const rx::Subscriber<Json>& s, const Json& reply) { deliver(s, Json(reply)); }

}  // namespace

rx::Signal<Json> KLTBaseHttpService::getToForumServer(const std::string& key, const Json& params,
                                                      HttpServerSource::ReadPlan plan) {
  // Merged once, when the signal is built, so later subscriptions repeat the session id of that
  // moment.
  Json merged = addCommonParamsAndRemoveNSNullEntries(params, params);
  // Capturing the shared pointer and the type, not this, keeps the signal usable after the service
  // object is gone.
  auto source = serverSource;
  std::string type = serviceType();
  return rx::Signal<Json>::create([source, type, key, merged, plan](const rx::Subscriber<Json>& s) {
    source->asyncGetHandingOver(
        key, merged, type, [s](Json&& reply) { deliver(s, std::move(reply)); },
        [s](const Error& e) { s.sendError(e); }, plan);
  });
}

rx::Signal<Json> KLTBaseHttpService::deleteToForumServer(const std::string& key, const Json& params) {
  Json merged = addCommonParamsAndRemoveNSNullEntries(params, params);
  auto source = serverSource;
  std::string type = serviceType();
  return rx::Signal<Json>::create([source, type, key, merged](const rx::Subscriber<Json>& s) {
    source->asyncDeleteTo(
        key, merged, type, [s](const Json& reply) { deliver(s, reply); }, [s](const Error& e) { s.sendError(e); });
  });
}

namespace {

// A POST or PUT signal: the common parameters are merged at each subscription.
template <class Send>
rx::Signal<Json> bodySignal(Send send) {
  // send receives both completions and starts the request, so POST and PUT differ only in the
  // lambda they pass in.
  return rx::Signal<Json>::create([send](const rx::Subscriber<Json>& s) {
    send([s](const Bytes& body) { deliver(s, HttpService::decodeBody(body)); }, [s](const Error& e) { s.sendError(e); });
  });
}

}  // namespace

rx::Signal<Json> KLTBaseHttpService::postToForumServer(const std::string& key, const Json& urlParams,
                                                       const Json& params, const Json& encryptParams) {
  (void)encryptParams;
  auto source = serverSource;
  std::string type = serviceType();
  return bodySignal([source, type, key, urlParams, params](HttpServerSource::BytesCompletion done,
                                                           HttpServerSource::Failure fail) {
    // commonParams runs inside the lambda, so a session that changed between building and
    // subscribing is picked up. The urlParams go out unmerged.
    source->asyncPostTo(key, {}, urlParams, nullptr, commonParams(params), type, nullptr, std::move(done),
                        std::move(fail));
  });
}

rx::Signal<Json> KLTBaseHttpService::putToForumServer(const std::string& key, const Json& urlParams,
                                                      const Json& params, const Json& encryptParams) {
  (void)encryptParams;
  auto source = serverSource;
  std::string type = serviceType();
  return bodySignal([source, type, key, urlParams, params](HttpServerSource::BytesCompletion done,
                                                           HttpServerSource::Failure fail) {
    source->asyncPutTo(key, {}, urlParams, nullptr, commonParams(params), type, nullptr, std::move(done),
                       std::move(fail));
  });
}

// ---- block forms ----------------------------------------------------------------------------------------------------

namespace {

// The success block of a block form: the reply (cleaned when `clean`) when it is a JSON object, else the failure.
HttpService::Success objectOnly(HttpService::Success success, HttpService::Failure failure, bool clean) {
  return [success = std::move(success), failure = std::move(failure), clean](const Json& reply) {
    if (!reply.is_object()) {
      if (failure) failure(KPAddition::badReplyError());
      return;
    }
    if (success) success(clean ? KLTBaseHttpService::cleanedReply(reply) : reply);
  };
}

}  // namespace

// failure is copied into the reply handler and also passed on its own: one serves non-object
// replies, the other transport errors.
void KLTBaseHttpService::getToForumServer(const std::string& key, const Json& params, Success success,
                                          Failure failure, HttpServerSource::ReadPlan plan) {
  // The reply is cleaned where it lies rather than copied: a large reply is held once.
  serverSource->asyncGetHandingOver(
      key, addCommonParamsAndRemoveNSNullEntries(params, params), serviceType(),
      [success = std::move(success), failure](Json&& reply) {
        if (!reply.is_object()) {
          if (failure) failure(KPAddition::badReplyError());
          return;
        }
        // The result has to be assigned back, because cleanedReply moves the content out of reply.
        reply = cleanedReply(std::move(reply));
        if (success) success(reply);
      },
      failure, std::move(plan));
}

// The work is split in two: the first block prunes the decoded reply away from the main thread,
// the second checks and delivers it.
void KLTBaseHttpService::getToForumServerOffMain(const std::string& key, const Json& params, MovedSuccess success,
                                                 Failure failure, HttpServerSource::ReadPlan plan) {
  // Only an object is cleaned (off the main thread); anything else fails on the main thread as the other forms do.
  serverSource->asyncGetDecodedOffMain(
      key, addCommonParamsAndRemoveNSNullEntries(params, params), serviceType(), std::move(plan),
      [](Json& reply) {
        // Without this test a null reply would become an empty object here and pass the object
        // check in the next block.
        if (reply.is_object()) reply = cleanedReply(std::move(reply));
      },
      [success = std::move(success), failure](Json&& reply) {
        if (!reply.is_object()) {
          if (failure) failure(KPAddition::badReplyError());
          return;
        }
        // The reply is moved, so the receiver can own a large result without copying it.
        if (success) success(std::move(reply));
      },
      failure);
}

void KLTBaseHttpService::deleteToForumServer(const std::string& key, const Json& params, Success success,
                                             Failure failure) {
  // The false leaves nulls in the reply, so these blocks can meet null entries that the signal
  // form of DELETE removes.
  deleteToServer(key, addCommonParamsAndRemoveNSNullEntries(params, params),
                 objectOnly(std::move(success), failure, false), failure);
}

void KLTBaseHttpService::postToForumServer(const std::string& key, const Json& urlParams, const Json& params,
                                           const Json& encryptParams, Success success, Failure failure) {
  // The nullptr selects the overload with a RawResponse and tells rawHandler that nobody wants the
  // text.
  postToForumServer(key, urlParams, params, encryptParams, nullptr, std::move(success), std::move(failure));
}

void KLTBaseHttpService::putToForumServer(const std::string& key, const Json& urlParams, const Json& params,
                                          const Json& encryptParams, Success success, Failure failure) {
  putToForumServer(key, urlParams, params, encryptParams, nullptr, std::move(success), std::move(failure));
}

namespace {

// Builds the byte handler shared by POST and PUT. For an object reply rawResponse runs before
// success, and both see the same cleaned object.
HttpService::RawSuccess rawHandler(KLTBaseHttpService::RawResponse rawResponse, HttpService::Success success,
                                  HttpService::Failure failure) {
  return [rawResponse = std::move(rawResponse), success = std::move(success),
          failure = std::move(failure)](const Bytes& body) {
    const Json reply = HttpService::decodeBody(body);
    if (!reply.is_object()) {
      if (failure) failure(KPAddition::badReplyError());
      return;
    }
    Json cleaned = KLTBaseHttpService::cleanedReply(reply);
    // The text is made from the body, not from the cleaned object, so entries dropped as null
    // still appear in it.
    if (rawResponse) rawResponse(cleaned, str::toUtf8(str::toUtf16(std::string(body.begin(), body.end()))));
    if (success) success(cleaned);
  };
}

}  // namespace

void KLTBaseHttpService::postToForumServer(const std::string& key, const Json& urlParams, const Json& params,
                                           const Json& encryptParams, RawResponse rawResponse, Success success,
                                           Failure failure) {
  // The request leaves at once, so the parameters are merged here and not deferred as in the
  // signal form.
  postToServerSuccessWithRaw(key, urlParams, addCommonParamsAndRemoveNSNullEntries(params, encryptParams),
                             rawHandler(std::move(rawResponse), std::move(success), failure), failure);
}

void KLTBaseHttpService::putToForumServer(const std::string& key, const Json& urlParams, const Json& params,
                                          const Json& encryptParams, RawResponse rawResponse, Success success,
                                          Failure failure) {
  putToServerSuccessWithRaw(key, urlParams, addCommonParamsAndRemoveNSNullEntries(params, encryptParams),
                            rawHandler(std::move(rawResponse), std::move(success), failure), failure);
}

void KLTBaseHttpService::sendOffMain(const Call& call, MovedSuccess success, Failure failure) {
  // A wrong verb throws to the caller before anything is sent; the failure block is not called.
  if (call.verb != Verb::Get)
    throw api::ApiException("Fatal Error !", call.key + ": only a GET reply is decoded off the main thread");
  getToForumServerOffMain(call.key, call.params, std::move(success), std::move(failure), call.read);
}

// ---- web-page URL operations -----------------------------------------------------------------------------------------

std::optional<std::string> KLTBaseHttpService::reportPageURL(const std::string& key, const Json& mergedParams) const {
  // mergedParams is used as given. No session id is added here, so the caller has to have merged
  // it already.
  std::string pathAndQuery = serverSource->assembleURLOfKey(key, mergedParams, serviceType(), false);
  std::string joined;
  // A key that resolves to a full URL needs no web base and works even when none is set.
  if (ServiceURLManager::isFullURL(pathAndQuery)) {
    joined = pathAndQuery;
  } else {
    auto base = api::currentWebBase();
    // The empty result becomes noURLError in urlResultSignal and deliverURLResult.
    if (!base || base->empty()) return std::nullopt;
    // The path goes under the web base as one more path component; the base's scheme and host stay intact.
    std::string head = *base;
    while (str::endsWith(head, "/")) head.pop_back();
    // With slashes stripped on both sides exactly one remains at the joint: "base/app/" and
    // "/page?x=1" give "base/app/page?x=1".
    std::size_t start = 0;
    while (start < pathAndQuery.size() && pathAndQuery[start] == '/') ++start;
    joined = head + "/" + pathAndQuery.substr(start);
  }
  joined = HttpServerSource::filterRestfulUrl(joined, mergedParams);
  // Removes a single separator left at the end, so "page?a=1&" becomes "page?a=1".
  if (str::endsWith(joined, "&")) joined.pop_back();
  // The query is encoded already; only characters that cannot stand in a URL are escaped here.
  return str::percentEncode(joined, str::allowed::urlQuery().with("%"));
}

Error KLTBaseHttpService::noURLError() { return Error("", kNoURLErrorCode, "", Json::object()); }

// Sends no request: the URL arrives as {"url": ...}, so subscribers handle it like any other
// object reply.
rx::Signal<Json> KLTBaseHttpService::urlResultSignal(const std::optional<std::string>& url) {
  if (!url) return rx::Signal<Json>::error(noURLError());
  return rx::Signal<Json>::just(Json{{"url", *url}});
}

void KLTBaseHttpService::deliverURLResult(const std::optional<std::string>& url, const Success& success,
                                          const Failure& failure) {
  // Only a missing URL leads to failure; with a URL but no success block nothing is called.
  if (url) {
    if (success) success(Json{{"url", *url}});
  } else if (failure) {
    failure(noURLError());
  }
}

// ---- service calls --------------------------------------------------------------------------------------------------

rx::Signal<Json> KLTBaseHttpService::signalOf(const Call& call) {
  switch (call.verb) {
    case Verb::Get: return getToForumServer(call.key, call.params, call.read);
    case Verb::Delete: return deleteToForumServer(call.key, call.params);
    // No URL parameters are given here; everything in the Call goes in as params. The read plan
    // matters for GET alone.
    case Verb::Post: return postToForumServer(call.key, nullptr, call.params, call.params);
    case Verb::Put: return putToForumServer(call.key, nullptr, call.params, call.params);
  }
  // Each case returns, so only a verb value that no case names gets here; its signal neither
  // delivers nor ends.
  return rx::Signal<Json>::never();
}

// The block counterpart of signalOf. Each case returns the void call, which also keeps it from
// falling into the next; for an unmatched verb nothing is sent and neither block runs.
void KLTBaseHttpService::send(const Call& call, Success success, Failure failure) {
  switch (call.verb) {
    case Verb::Get:
      return getToForumServer(call.key, call.params, std::move(success), std::move(failure), call.read);
    case Verb::Delete: return deleteToForumServer(call.key, call.params, std::move(success), std::move(failure));
    case Verb::Post:
      return postToForumServer(call.key, nullptr, call.params, call.params, std::move(success), std::move(failure));
    case Verb::Put:
      return putToForumServer(call.key, nullptr, call.params, call.params, std::move(success), std::move(failure));
  }
}
