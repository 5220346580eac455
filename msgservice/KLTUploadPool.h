#pragma once
// The upload pool: pictures of a class message go to the cloud store before the message is posted. The sender
// pool adds one option per picture, named by its image-cache key; a tick every second looks at the head of the
// list only, so pictures go up strictly one at a time in the order they were added. The picture is read from the
// image cache's disk store, encoded as JPEG at full quality and uploaded under the same key with an upload token
// from the server, asked for when the pool has none and again after the store refused one (error code 401).
// Outcomes reach the option's blocks on the main queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "msgservice/KLTLoopingService.h"
#include "msgservice/KLTTickedPool.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

class KLTUploadPoolOption : public std::enable_shared_from_this<KLTUploadPoolOption> {
 public:
  enum State : std::int32_t { Waiting = 0, Uploading = 1, Succeeded = 2, Failed = 3 };

  static std::shared_ptr<KLTUploadPoolOption> option() { return std::make_shared<KLTUploadPoolOption>(); }

  // The pool's queue, set when the option joins the pool; work queued before that is dropped.
  std::weak_ptr<dispatch::Queue> queue;
  // The picture's image-cache key, also its key in the cloud store.
  std::optional<std::string> identifer;

  std::function<void(const std::string& key)> start;  // on the pool queue
  std::function<void(const std::string& key, double percent)> progress;
  std::function<void(const std::string& key, const foundation::Json& result)> success;
  std::function<void(const std::string& key, const foundation::Error& error)> fail;

  std::int32_t state() const { return state_.load(); }
  std::optional<foundation::Json> result() const;
  std::optional<foundation::Error> error() const;

  void asynInPoolQueue(std::function<void()> block);
  // Starts the upload with the token (pool queue); without a token the option keeps waiting. An option without a
  // key fails at once (KLTUploadPool::kNoKeyErrorCode).
  void uploadFile(const std::optional<std::string>& token);
  void uploadPercent(double percent);
  void uploadSuccess(const foundation::Json& response);
  void uploadFail(const foundation::Error& error);

 private:
  friend class KLTUploadPool;
  std::string key() const { return identifer.value_or(""); }

  std::atomic<std::int32_t> state_{Waiting};
  mutable std::mutex mutex_;
  std::optional<foundation::Json> result_;
  std::optional<foundation::Error> error_;
};
using KLTUploadPoolOptionPtr = std::shared_ptr<KLTUploadPoolOption>;

class KLTUploadPool : public KLTTickedPool<KLTUploadPool, KLTUploadPoolOption, KLTUploadService> {
 public:
  static constexpr double kInterval = 1.0;
  static constexpr const char* kLoopName = "KLTUploadPool";
  // While the server gives no upload token, one request is pending at a time, and after a failed one the next waits
  // 1 s, then 2 s. After this many failures in a row the waiting head fails with kNoTokenErrorCode (the server's
  // error text kept as the description), and the count starts again for the next picture.
  static constexpr int kMaxTokenFailures = 3;
  static constexpr const char* kErrorDomain = "KLTUploadPool";
  static constexpr std::int64_t kNoTokenErrorCode = -2;
  // An option without a key fails at once with this code.
  static constexpr std::int64_t kNoKeyErrorCode = -3;

  // Queues one step on the pool queue: the head option is started, reported or left waiting.
  void doUpload() { queueTick(); }

  // The token when it is non-empty; otherwise starts loadNewUploadToken (unless a request is pending or the
  // wait after a failed one has not passed) and answers nothing.
  std::optional<std::string> token();
  std::optional<std::string> domain() const;
  // Queued on the pool queue; a domain without "http" is kept as "http://<domain>".
  void setToken(std::optional<std::string> token);
  void setDomain(std::optional<std::string> domain);
  // Forgets the token and the domain at once and asks the server for new ones, unless a request is pending.
  void loadNewUploadToken();

  void noticeSucess(const KLTUploadPoolOptionPtr& option);
  // After a 401, asks for a new token first.
  void noticeFail(const KLTUploadPoolOptionPtr& option);

 private:
  friend class KLTTickedPool<KLTUploadPool, KLTUploadPoolOption, KLTUploadService>;
  KLTUploadPool();
  // One step: the head option is started, reported or left waiting.
  void tick();

  std::optional<std::string> token_;
  std::optional<std::string> domain_;
  // The token requests: one pending at most; failures in a row, the last one's error, and the earliest time of
  // the next request.
  bool tokenRequestPending_ = false;
  int tokenFailures_ = 0;
  std::optional<foundation::Error> tokenError_;
  std::optional<dispatch::TimePoint> nextTokenRequest_;
};

// Uploads one blob to the cloud store. A container singleton.
class KLTUploadManager : public BaseManager {
 public:
  using PercentHandler = std::function<void(double percent)>;
  using Success = std::function<void(const std::string& key, const foundation::Json& response)>;
  using Fail = std::function<void(const std::string& key, const foundation::Error& error)>;

  // The store's upload address: the bundle's "KLTCloudUploadURL" unless one was set.
  static std::string uploadURL();
  static void setUploadURL(std::optional<std::string> url);

  // Returns at once; the blocks run on the main thread. A store reply other than HTTP 200 fails with the HTTP
  // status as the error's code.
  virtual void uploadData(const foundation::Bytes& data, const std::string& token, const std::string& key,
                          PercentHandler percentHandler, Success success, Fail fail);
};
