#pragma once
// The abstract base of the API services: it shares the transport (declared dependency "serverSource"), configures
// it for its module when the container wakes it, and offers the four verbs as block operations. A concrete
// service names its module and its class (the class name selects its section of the URL table).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/HttpServerSource.h"
#include "frame/BaseClasses.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

class HttpService : public BaseService {
 public:
  using Success = std::function<void(const foundation::Json& reply)>;
  using RawSuccess = std::function<void(const foundation::Bytes& body)>;
  using Failure = std::function<void(const foundation::Error& error)>;
  // Asked with the value to set; set only when it answers true.
  template <class T>
  using Condition = std::function<bool(T value)>;

  void injectDependencies(di::Container& container) override;
  // Configures the transport for moduleName() with the header "Accept": "application/json".
  void awakeFromContainer() override;

  // The module of the URL table. The base has none: it throws api::ApiException "Fatal Error !".
  virtual std::string moduleName() const;
  // The service's class name (the URL-table section "Resources_<class name>").
  virtual std::string serviceType() const = 0;

  // GET and DELETE: the success block gets the decoded reply (null when the body was empty). The raw forms hand
  // over the same reply: the transport decodes GET and DELETE replies itself.
  void getToServerSuccessWithRaw(const std::string& key, const foundation::Json& params, Success success,
                                 Failure failure);
  void getToServer(const std::string& key, const foundation::Json& params, Success success, Failure failure);
  void deleteToServerSuccessWithRaw(const std::string& key, const foundation::Json& params, Success success,
                                    Failure failure);
  void deleteToServer(const std::string& key, const foundation::Json& params, Success success, Failure failure);
  // POST and PUT: the raw forms get the body bytes; the others the body decoded as JSON (null when it is not JSON).
  void postToServerSuccessWithRaw(const std::string& key, const foundation::Json& urlParams,
                                  const foundation::Json& params, RawSuccess success, Failure failure);
  void postToServer(const std::string& key, const foundation::Json& urlParams, const foundation::Json& params,
                    Success success, Failure failure);
  void putToServerSuccessWithRaw(const std::string& key, const foundation::Json& urlParams,
                                 const foundation::Json& params, RawSuccess success, Failure failure);
  void putToServer(const std::string& key, const foundation::Json& urlParams, const foundation::Json& params,
                   Success success, Failure failure);
  // A multipart POST with one part from memory; the success block gets the body decoded as JSON.
  void uploadFileWithoutEncrypt(const std::optional<foundation::Bytes>& data, const std::string& name,
                                const std::string& fileName, const std::string& mimeType, const std::string& key,
                                const foundation::Json& params, const foundation::Json& urlParams,
                                net::ProgressHandler onByteSent, Success onComplete, Failure onFail);

  // Parameter helpers: set `key` when the value is present, or when the condition answers true (as an integer, a
  // 64-bit count of milliseconds, or a single-precision number).
  static void addToParamsIfExist(foundation::Json& params, const std::string& key,
                                 const std::optional<foundation::Json>& value);
  static void addToParamsIfExist(foundation::Json& params, const std::string& key, std::int64_t intValue,
                                 const Condition<std::int64_t>& condition);
  static void addToParamsIfExistTime(foundation::Json& params, const std::string& key,
                                     std::int64_t timeMilliSecondsFrom1970, const Condition<std::int64_t>& condition);
  static void addToParamsIfExist(foundation::Json& params, const std::string& key, float floatValue,
                                 const Condition<float>& condition);

  std::shared_ptr<HttpServerSource> serverSource;

  // The body decoded as JSON; null when it is not JSON.
  static foundation::Json decodeBody(const foundation::Bytes& body);
};
