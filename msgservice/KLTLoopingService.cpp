/*
 * Runs named repeating tasks on a loop runner and builds two services on it: a tick counter and a
 * retrying push alias registration. The counter is written through the main queue, whichever
 * thread asks for the change. Tasks and callbacks hold their service weakly, so a running loop
 * does not keep it alive.
 */
#include "msgservice/KLTLoopingService.h"

#include "platform/device/PushClient.h"

KLTLoopingService::KLTLoopingService() : runner_(std::make_unique<VDGCDLoopRunner>()) {}
KLTLoopingService::~KLTLoopingService() = default;

bool KLTLoopingService::isLoopingWithName(const std::string& name) const { return runner_->isLoopingWithName(name); }

void KLTLoopingService::addLoopingWithName(const std::string& name, double interval, std::function<void()> task) {
  runner_->addLoopingWithName(name, interval, std::move(task));
}

void KLTLoopingService::removeLooping(const std::string& name) { runner_->removeLooping(name); }

void KLTTimerService::changesTimes(std::int64_t times) {
  std::weak_ptr<KLTTimerService> weak = weak_from_this();
  dispatch::mainQueue()->async([weak, times] {
    if (auto self = weak.lock()) self->times_.set(times);
  });
}

void KLTTimerService::addLoopingWithName(const std::string& name, double interval) {
  clearTimes();
  std::weak_ptr<KLTTimerService> weak = weak_from_this();
  // The base is named explicitly here and in removeLooping; there an unqualified call would reach
  // the override again and never end.
  KLTLoopingService::addLoopingWithName(name, interval, [weak] {
    if (auto self = weak.lock()) self->incrementTimes();
  });
}

void KLTTimerService::removeLooping(const std::string& name) {
  clearTimes();
  KLTLoopingService::removeLooping(name);
}

void KLTPushAliasService::registerAlias(const std::string& alias) {
  // Reset before the loop is added, because the first attempt runs at once. A second registration
  // reuses the loop name and so replaces the earlier alias.
  loopingCounts_ = 0;
  std::weak_ptr<KLTPushAliasService> weak = weak_from_this();
  addLoopingWithName(KLTPushAliasLoopingName, 10.0, [weak, alias] {
    device::PushClient::shared().setAlias(
        alias, [weak](int code, const std::vector<std::string>&, const std::string& stored) {
          if (auto self = weak.lock()) self->tagsAliasCallback(code, stored);
        });
  });
}

void KLTPushAliasService::tagsAliasCallback(int code, const std::string&) {
  // Five failures raise the count from 0 to 5; the sixth finds 5 and falls through to the removal,
  // as a success does.
  if (code != 0 && loopingCounts_.load() < kMaxRetries) {
    ++loopingCounts_;
    return;
  }
  removeLooping(KLTPushAliasLoopingName);
}

void registerLoopingServices() {
  BaseService::registerSubclass<KLTLoopingService>("KLTLoopingService");
  BaseService::registerSubclass<KLTSenderService>("KLTSenderService");
  BaseService::registerSubclass<KLTUploadService>("KLTUploadService");
  BaseService::registerSubclass<KLTTimerService>("KLTTimerService");
  BaseService::registerSubclass<KLTPushAliasService>("KLTPushAliasService");
}
