#pragma once
// The cloud-store upload client: uploads bytes under a key with an upload token, as a multipart form POST with
// the fields "token" and "key" and the part "file", to the store's upload URL (from the app's configuration).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/net/Http.h"

namespace net {

struct CloudUploadResult {
  int status = 0;            // the HTTP status; 0 when no reply arrived (or nothing was sent)
  std::string key;           // the key the upload was made under
  foundation::Json reply = foundation::Json::object();  // the store's reply object; {} when it gave none
  std::optional<foundation::Error> error;  // set on failure; the description is the store's "error" text if any
  foundation::Bytes body;    // the raw reply body

  // True only for status 200 with a JSON object reply: a 200 from something that is not the store (a captive
  // portal's page, a truncated body) does not count as an upload.
  bool ok() const { return !error && status == 200; }
};

class CloudUploader {
 public:
  using PercentHandler = std::function<void(const std::string& key, double percent)>;  // 0.0 … 1.0
  using Completion = std::function<void(CloudUploadResult result)>;

  explicit CloudUploader(std::string uploadUrl, Session session = Session());

  // Uploads `data` under `key` (no "key" field when it is empty). Empty data fails at once with
  // ErrorCode::NoData, without a request. Progress and the completion come on the main thread.
  RequestHandle upload(foundation::Bytes data, std::string key, std::string token, PercentHandler progress,
                       Completion completion) const;

  const std::string& uploadUrl() const { return uploadUrl_; }

 private:
  std::string uploadUrl_;
  Session session_;
};

}  // namespace net
