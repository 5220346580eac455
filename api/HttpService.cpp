/*
 * Turns a service's verb calls into requests on the shared transport, each tagged with
 * serviceType(). Injection has to come before waking, because awakeFromContainer configures the
 * transport that injectDependencies fetched. GET and DELETE pass the caller's blocks straight
 * through, since the transport answers them with decoded JSON. POST, PUT and upload are answered
 * with bytes, so their non-raw forms wrap the success block and run decodeBody first. The static
 * helpers at the end fill a parameter object before a call.
 */
#include "api/HttpService.h"

#include "api/ApiException.h"
#include "api/ServiceURLManager.h"

using foundation::Bytes;
using foundation::Json;

void HttpService::injectDependencies(di::Container& container) {
  BaseService::injectDependencies(container);
  serverSource = container.get<HttpServerSource>();
}

void HttpService::awakeFromContainer() {
  BaseService::awakeFromContainer();
  // A concrete service that does not override moduleName() throws here, before the transport is
  // configured.
  const std::string module = moduleName();
  ServiceURLManager::baseHttpURLOfModule(module);  // sets the URL table up on first use
  serverSource->configWithModuleName(module, [](net::SessionConfig& configuration) {
    // The assignment replaces the whole header set, so headers put into the configuration earlier
    // do not survive it.
    configuration.headers = {{"Accept", "application/json"}};
  });
}

std::string HttpService::moduleName() const {
  throw api::ApiException("Fatal Error !", serviceType() + ": Must override -[HttpService moduleName] !!!");
}

Json HttpService::decodeBody(const Bytes& body) {
  // Failed parsing yields null instead of an exception, so callers detect a bad body by testing
  // the type of the result.
  auto parsed = net::parseJson(body);
  return parsed ? std::move(*parsed) : Json();
}

void HttpService::getToServerSuccessWithRaw(const std::string& key, const Json& params, Success success,
                                            Failure failure) {
  serverSource->asyncGetTo(key, params, serviceType(), std::move(success), std::move(failure));
}

void HttpService::getToServer(const std::string& key, const Json& params, Success success, Failure failure) {
  getToServerSuccessWithRaw(key, params, std::move(success), std::move(failure));
}

void HttpService::deleteToServerSuccessWithRaw(const std::string& key, const Json& params, Success success,
                                               Failure failure) {
  serverSource->asyncDeleteTo(key, params, serviceType(), std::move(success), std::move(failure));
}

void HttpService::deleteToServer(const std::string& key, const Json& params, Success success, Failure failure) {
  deleteToServerSuccessWithRaw(key, params, std::move(success), std::move(failure));
}

void HttpService::postToServerSuccessWithRaw(const std::string& key, const Json& urlParams, const Json& params,
                                             RawSuccess success, Failure failure) {
  serverSource->asyncPostTo(key, {}, urlParams, nullptr, params, serviceType(), nullptr, std::move(success),
                            std::move(failure));
}

void HttpService::postToServer(const std::string& key, const Json& urlParams, const Json& params, Success success,
                               Failure failure) {
  postToServerSuccessWithRaw(
      key, urlParams, params,
      [success = std::move(success)](const Bytes& body) {
        // The caller may pass an empty block; calling an empty std::function would throw
        // std::bad_function_call.
        if (success) success(decodeBody(body));
      },
      std::move(failure));
}

void HttpService::putToServerSuccessWithRaw(const std::string& key, const Json& urlParams, const Json& params,
                                            RawSuccess success, Failure failure) {
  serverSource->asyncPutTo(key, {}, urlParams, nullptr, params, serviceType(), nullptr, std::move(success),
                           std::move(failure));
}

void HttpService::putToServer(const std::string& key, const Json& urlParams, const Json& params, Success success,
                              Failure failure) {
  putToServerSuccessWithRaw(
      key, urlParams, params,
      [success = std::move(success)](const Bytes& body) {
        if (success) success(decodeBody(body));
      },
      std::move(failure));
}

void HttpService::uploadFileWithoutEncrypt(const std::optional<Bytes>& data, const std::string& name,
                                           const std::string& fileName, const std::string& mimeType,
                                           const std::string& key, const Json& params, const Json& urlParams,
                                           net::ProgressHandler onByteSent, Success onComplete, Failure onFail) {
  // The transport takes params before key, the reverse of this method's own order.
  serverSource->asyncUploadFile(
      data, name, fileName, mimeType, params, key, urlParams, serviceType(), std::move(onByteSent),
      [onComplete = std::move(onComplete)](const Bytes& body) {
        if (onComplete) onComplete(decodeBody(body));
      },
      std::move(onFail));
}

void HttpService::addToParamsIfExist(Json& params, const std::string& key, const std::optional<Json>& value) {
  // Absent and JSON null are treated alike: an entry already stored under key then stays as it is.
  if (value && !value->is_null()) params[key] = *value;
}

void HttpService::addToParamsIfExist(Json& params, const std::string& key, std::int64_t intValue,
                                     const Condition<std::int64_t>& condition) {
  // An empty condition counts as a no. With a condition of "greater than 0", 5 is stored and 0 is
  // left out.
  if (condition && condition(intValue)) params[key] = intValue;
}

// Has its own name because its parameter types equal those of the integer overload, so the two
// could not share one.
void HttpService::addToParamsIfExistTime(Json& params, const std::string& key, std::int64_t timeMilliSecondsFrom1970,
                                         const Condition<std::int64_t>& condition) {
  if (condition && condition(timeMilliSecondsFrom1970)) params[key] = timeMilliSecondsFrom1970;
}

// The argument is narrowed to single precision on the way in: 0.1 is tested and stored as the
// nearest float, about 0.100000001.
void HttpService::addToParamsIfExist(Json& params, const std::string& key, float floatValue,
                                     const Condition<float>& condition) {
  if (condition && condition(floatValue)) params[key] = floatValue;
}
