/*
 * Sends pictures to the cloud store through a small state machine that tick() moves one step at a
 * time. The head option starts as Waiting and becomes Uploading once a token is there. The
 * upload's callbacks then only record the outcome in the option, and a later tick takes it off the
 * list and calls its block. The pool's mutex guards the list, the token and the retry bookkeeping,
 * while each option has a mutex of its own for result and error. The manager at the end runs the
 * transfer itself on the main thread.
 */
#include "msgservice/KLTUploadPool.h"

#include <algorithm>
#include <chrono>

#include "api/ErrorMessages.h"
#include "api/KLTConfigService.h"
#include "msgservice/KLTLoopingService.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/net/CloudUpload.h"
#include "platform/views/ImageCache.h"

namespace {

// A function-local static, built on first use. Unset and empty differ: a set but empty address
// still replaces the one from the bundle.
std::optional<std::string>& configuredURL() {
  static std::optional<std::string> url;
  return url;
}

}  // namespace

// ---- option

std::optional<foundation::Json> KLTUploadPoolOption::result() const {
  // Returns a copy made under the lock, because the pool queue may be writing the value while
  // another thread asks.
  std::lock_guard lock(mutex_);
  return result_;
}

std::optional<foundation::Error> KLTUploadPoolOption::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// When the queue is gone the block is dropped, and with it the state change or progress report it
// carried.
void KLTUploadPoolOption::asynInPoolQueue(std::function<void()> block) {
  if (auto q = queue.lock()) q->async(std::move(block));
}

void KLTUploadPoolOption::uploadFile(const std::optional<std::string>& token) {
  const auto k = key();
  if (k.empty()) {
    // Nothing names the picture, so nothing can go up: a message must not be posted with it.
    {
      std::lock_guard lock(mutex_);
      error_ = foundation::Error(KLTUploadPool::kErrorDomain, KLTUploadPool::kNoKeyErrorCode,
                                 "The picture has no key.");
    }
    // Set after error_, so whoever sees Failed also finds the error.
    state_ = Failed;
    return;
  }
  // The state is left at Waiting, so the next tick tries this option again.
  if (!token || token->empty()) return;
  if (start) start(k);
  // From here tick() passes over this option until a callback changes the state.
  state_ = Uploading;
  const auto jpeg = views::ImageCache::shared().diskImage(k).jpegData(1.0);
  // The three handlers hold a strong reference, so the option outlives the upload even if the
  // caller has let go of it.
  auto self = shared_from_this();
  di::getBeanFromDIContainer<KLTUploadManager>()->uploadData(
      jpeg, *token, k, [self](double percent) { self->uploadPercent(percent); },
      [self](const std::string&, const foundation::Json& response) { self->uploadSuccess(response); },
      [self](const std::string&, const foundation::Error& error) { self->uploadFail(error); });
}

void KLTUploadPoolOption::uploadPercent(double percent) {
  auto self = shared_from_this();
  asynInPoolQueue([self, percent] {
    if (!self->progress) return;
    dispatch::mainQueue()->async([self, percent] { self->progress(self->key(), percent); });
  });
}

// Records the outcome only; the success block is called by noticeSucess once a tick finds the
// state Succeeded. The result is stored first, so that tick can read it.
void KLTUploadPoolOption::uploadSuccess(const foundation::Json& response) {
  auto self = shared_from_this();
  asynInPoolQueue([self, response] {
    {
      std::lock_guard lock(self->mutex_);
      self->result_ = response;
    }
    self->state_ = Succeeded;
  });
}

// The error keeps its code, which noticeFail later checks for 401.
void KLTUploadPoolOption::uploadFail(const foundation::Error& error) {
  auto self = shared_from_this();
  asynInPoolQueue([self, error] {
    {
      std::lock_guard lock(self->mutex_);
      self->error_ = error;
    }
    self->state_ = Failed;
  });
}

// ---- pool

KLTUploadPool::KLTUploadPool() : KLTTickedPool("KLTUploadPool.poolQueue") {}

void KLTUploadPool::tick() {
  KLTUploadPoolOptionPtr head;
  {
    // Held just long enough to copy the head: token() and the cases below take the same mutex
    // again.
    std::lock_guard lock(mutex_);
    if (poolOptions_.empty()) return;
    head = poolOptions_.front();
  }
  switch (head->state()) {
    case KLTUploadPoolOption::Waiting: {
      if (head->key().empty()) {  // fails at once, without asking for a token
        head->uploadFile(std::nullopt);
        break;
      }
      auto current = token();
      std::optional<foundation::Error> gaveUp;
      // A request that token() has just started reports its failure later through the pool queue,
      // so the count read here covers earlier requests only.
      if (!current) {
        std::lock_guard lock(mutex_);
        if (tokenFailures_ >= kMaxTokenFailures) {
          // The cause's text becomes the description, while its own domain and code go into the
          // Json, since the code is replaced by kNoTokenErrorCode.
          const auto cause = tokenError_.value_or(foundation::Error());
          gaveUp = foundation::Error(kErrorDomain, kNoTokenErrorCode, cause.description,
                                     foundation::Json{{"domain", cause.domain}, {"code", cause.code}});
          tokenFailures_ = 0;
          tokenError_.reset();
          // Clearing the wait as well lets the next picture ask for a token at its first tick.
          nextTokenRequest_.reset();
        }
      }
      if (gaveUp) {
        // The picture cannot go up without a token: its failure is reported on the next tick.
        {
          std::lock_guard lock(head->mutex_);
          head->error_ = gaveUp;
        }
        head->state_ = KLTUploadPoolOption::Failed;
      } else {
        // With no token yet, and fewer than three failures, this changes nothing and the head
        // waits for another tick.
        head->uploadFile(current);
      }
      break;
    }
    case KLTUploadPoolOption::Succeeded: {
      {
        // Removed before the report, so each option is reported once and the next tick sees the
        // following picture.
        std::lock_guard lock(mutex_);
        std::erase(poolOptions_, head);
      }
      noticeSucess(head);
      break;
    }
    case KLTUploadPoolOption::Failed: {
      {
        // The lock ends before noticeFail, which may call loadNewUploadToken and so lock the same
        // mutex.
        std::lock_guard lock(mutex_);
        std::erase(poolOptions_, head);
      }
      noticeFail(head);
      break;
    }
    // While the head is Uploading nothing moves, which is what keeps the uploads one at a time.
    default:
      break;
  }
}

std::optional<std::string> KLTUploadPool::token() {
  {
    std::lock_guard lock(mutex_);
    if (token_ && !token_->empty()) return token_;
    if (nextTokenRequest_ && dispatch::now() < *nextTokenRequest_) return std::nullopt;
  }
  // Called after the lock above is released, because it locks the mutex itself. The reply comes
  // later, so this call has no token to give.
  loadNewUploadToken();
  return std::nullopt;
}

std::optional<std::string> KLTUploadPool::domain() const {
  std::lock_guard lock(mutex_);
  return domain_;
}

void KLTUploadPool::setToken(std::optional<std::string> token) {
  auto self = shared_from_this();
  poolQueue_->async([self, token = std::move(token)] {
    std::lock_guard lock(self->mutex_);
    self->token_ = token;
  });
}

void KLTUploadPool::setDomain(std::optional<std::string> domain) {
  auto self = shared_from_this();
  poolQueue_->async([self, domain = std::move(domain)] {
    std::optional<std::string> value = domain;
    // An https address contains "http" too and is kept unchanged. Without a value the stored
    // domain is cleared.
    if (value && value->find("http") == std::string::npos) value = "http://" + *value;
    std::lock_guard lock(self->mutex_);
    self->domain_ = value;
  });
}

void KLTUploadPool::loadNewUploadToken() {
  {
    std::lock_guard lock(mutex_);
    token_.reset();
    domain_.reset();
    if (tokenRequestPending_) return;
    // Checked and set under one lock, so two callers cannot both start a request. Both outcomes
    // clear it on the pool queue.
    tokenRequestPending_ = true;
  }
  // Weak, so an unanswered request does not keep the pool alive.
  std::weak_ptr<KLTUploadPool> weak = shared_from_this();
  auto failed = [weak](const foundation::Error& error) {
    auto self = weak.lock();
    if (!self) return;
    self->poolQueue_->async([self, error] {
      std::lock_guard lock(self->mutex_);
      self->tokenRequestPending_ = false;
      ++self->tokenFailures_;
      self->tokenError_ = error;
      // 1 s after the first failure, 2 s after the second, …
      self->nextTokenRequest_ = dispatch::now() + std::chrono::seconds(1 << std::min(self->tokenFailures_ - 1, 5));
    });
  };
  di::getBeanFromDIContainer<KLTUtilService>()->getUploadToken(
      [weak, failed](const foundation::Json& reply) {
        auto self = weak.lock();
        if (!self) return;
        // A token is a key: one given as a number or a boolean is no token, and the reply counts as a failed
        // request like one without a token.
        auto token = foundation::json::identityValue(reply, "token");
        if (!token) {
          failed(KPAddition::badReplyError());
          return;
        }
        self->poolQueue_->async([self] {
          std::lock_guard lock(self->mutex_);
          self->tokenRequestPending_ = false;
          // A good reply ends the row of failures, so only consecutive ones count towards
          // kMaxTokenFailures.
          self->tokenFailures_ = 0;
          self->tokenError_.reset();
          self->nextTokenRequest_.reset();
        });
        self->setToken(token);
        self->setDomain(foundation::json::identityValue(reply, "domain"));
      },
      failed);
}

void KLTUploadPool::noticeSucess(const KLTUploadPoolOptionPtr& option) {
  if (!option->success) return;
  // An option without a stored result reports an empty JSON object.
  dispatch::mainQueue()->async(
      [option] { option->success(option->key(), option->result().value_or(foundation::Json::object())); });
}

void KLTUploadPool::noticeFail(const KLTUploadPoolOptionPtr& option) {
  if (!option->fail) return;
  const auto error = option->error().value_or(foundation::Error("KLTUploadPool", 0, "upload failed"));
  // Drops the refused token, so the next picture waits for a new one. The picture that failed is
  // already off the list and is not tried again.
  if (error.code == 401) loadNewUploadToken();
  dispatch::mainQueue()->async([option, error] { option->fail(option->key(), error); });
}

// ---- manager

std::string KLTUploadManager::uploadURL() {
  if (configuredURL()) return *configuredURL();
  return foundation::json::textValue(foundation::Bundle::main().objectForInfoDictionaryKey("KLTCloudUploadURL"))
      .value_or("");
}

void KLTUploadManager::setUploadURL(std::optional<std::string> url) { configuredURL() = std::move(url); }

void KLTUploadManager::uploadData(const foundation::Bytes& data, const std::string& token, const std::string& key,
                                  PercentHandler percentHandler, Success success, Fail fail) {
  // Owns copies of the data and handlers, because it may run after the caller has returned.
  auto run = [data, token, key, percentHandler = std::move(percentHandler), success = std::move(success),
              fail = std::move(fail)] {
    net::CloudUploader uploader(uploadURL());
    uploader.upload(
        data, key, token,
        [percentHandler](const std::string&, double percent) {
          if (percentHandler) percentHandler(percent);
        },
        [key, success, fail](net::CloudUploadResult result) {
          if (result.ok()) {
            if (success) success(key, result.reply);
            return;
          }
          foundation::Error error = result.error.value_or(foundation::Error("KLTUploadManager", 0, "upload failed"));
          // The store's refusal keeps its HTTP status as the code (a 401 means the token was refused).
          if (result.status > 0 && result.status != 200) error.code = result.status;
          if (fail) fail(key, error);
        });
  };
  // The HTTP client lives on the main thread.
  if (dispatch::isMainThread()) {
    run();
  } else {
    dispatch::mainQueue()->async(std::move(run));
  }
}
