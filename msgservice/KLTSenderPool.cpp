/*
 * Takes a stored message from the user's send to its final state, one option per message. Each
 * tick on the pool queue looks at an option's state and starts an attempt, retries, gives up or
 * reports. An attempt's outcome comes back through callbacks that queue the next state on that
 * same queue, where a later tick finds it. Results then cross to the main queue, where the manager
 * writes the stored message's state and posts the notification.
 */
#include "msgservice/KLTSenderPool.h"

#include "api/ErrorMessages.h"
#include "api/KLTMessageService.h"
#include "frame/DateHelpers.h"
#include "msgservice/KLTLoopingService.h"
#include "msgservice/KLTUploadPool.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTAttachmentKind.h"

namespace {

struct SenderPoolClassDenyAlert {
  std::mutex mutex;
  KLTSenderPoolOption::ClassDenyAlert alert;
};
SenderPoolClassDenyAlert& sharedClassDenyAlert() {
  static SenderPoolClassDenyAlert shared;
  return shared;
}

// Other kinds of attachment are neither uploaded here nor hold up the post, even when marked
// local; an image without the mark counts as needing no upload.
bool isLocalPicture(const foundation::Json& attachment) {
  if (attachmentKindOf(attachment) != KLTAttachmentKind::Image) return false;
  return foundation::json::boolValue(attachment, "local").value_or(false);
}

std::string uploadKeyOf(const foundation::Json& attachment) {
  auto key = foundation::valueForKeyPath(attachment, "data.key");
  if (!key) return {};
  return foundation::json::stringValue(*key).value_or("");
}

}  // namespace

// ---- option

std::optional<foundation::Error> KLTSenderPoolOption::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// The option's state, failure count and error are written in blocks passed here, so those writes
// take turns with the ticks. An option that has not joined a pool stays created, whatever its
// attempt does.
void KLTSenderPoolOption::asynInPoolQueue(std::function<void()> block) {
  if (auto q = queue.lock()) q->async(std::move(block));
}

void KLTSenderPoolOption::sendMessage() {
  // Queued ahead of the attempt's outcome, so on the serial queue the sending state cannot
  // overwrite a sent or failed one.
  willSendMessage();
  std::optional<foundation::Json> attachments;
  if (message) attachments = foundation::valueForKeyPath(message->message(), "attachment");
  std::weak_ptr<KLTSenderPoolOption> weak = shared_from_this();
  uploadAttachment(attachments, [weak](bool done) {
    // A picture is on its way: this attempt ends here, and the upload's success puts the option
    // back to created for a later tick.
    if (!done) return;
    if (auto self = weak.lock()) self->doSendMessage();
  });
}

void KLTSenderPoolOption::uploadAttachment(const std::optional<foundation::Json>& attachments,
                                           const std::function<void(bool)>& onCompletion) {
  bool none = true;
  if (attachments && attachments->is_array()) {
    for (const auto& attachment : *attachments) {
      if (!isLocalPicture(attachment)) continue;
      uploadImage(uploadKeyOf(attachment), attachment);
      none = false;
      break;
    }
  }
  // Answers at once, not when the upload ends. Attachments that are missing or not an array count
  // as none, so the post follows directly.
  if (onCompletion) onCompletion(none);
}

void KLTSenderPoolOption::uploadImage(const std::string& key, const foundation::Json&) {
  auto upload = KLTUploadPoolOption::option();
  upload->identifer = key;
  std::weak_ptr<KLTSenderPoolOption> weak = shared_from_this();
  upload->success = [weak, key](const std::string&, const foundation::Json&) {
    auto self = weak.lock();
    if (!self) return;
    self->asynInPoolQueue([self, key] {
      // Both steps share one block, so the tick that next finds the option created no longer sees
      // this picture as local. A message with two local pictures takes two upload rounds and a
      // third to post.
      self->markUploaded(key);
      self->state_ = KLTMessageSendStateCreated;
    });
  };
  upload->fail = [weak](const std::string&, const foundation::Error& error) {
    if (auto self = weak.lock()) self->failSendMessage(error);
  };
  KLTUploadPool::pool()->addToPool(upload);
}

void KLTSenderPoolOption::markUploaded(const std::string& key) {
  if (!message) return;
  auto attachments = message->attachment();
  if (!attachments || !attachments->is_array()) return;
  bool changed = false;
  for (auto& attachment : *attachments) {
    if (isLocalPicture(attachment) && uploadKeyOf(attachment) == key) {
      attachment.erase("local");
      changed = true;
      break;
    }
  }
  if (!changed) return;
  auto stored = message;
  stored->updateSync([&] { stored->setAttachment(*attachments); });
}

void KLTSenderPoolOption::doSendMessage() {
  if (!message) {
    // There is no error to pass on: this counts as an ordinary failure and is repeated until the
    // failure count is full.
    failSendMessage(std::nullopt);
    return;
  }
  std::weak_ptr<KLTSenderPoolOption> weak = shared_from_this();
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  service->send_clazz_messages(
      message->clazz_id(), message->message(),
      [weak](const foundation::Json& reply) {
        auto self = weak.lock();
        if (!self) return;
        auto stored = self->message;
        const auto values = foundation::json::deepCopy(reply);
        // The reply's values go in before didSendMessage, which reads the class, time, id and
        // summary from the message.
        stored->updateSync([&] { stored->setValuesForKeysWithDictionary(values); });
        self->didSendMessage();
      },
      [weak](const foundation::Error& error) {
        if (auto self = weak.lock()) self->failSendMessage(error);
      });
}

void KLTSenderPoolOption::willSendMessage() {
  auto self = shared_from_this();
  asynInPoolQueue([self] {
    if (self->start) {
      dispatch::mainQueue()->async([self] { self->start(self->message); });
    }
    self->state_ = KLTMessageSendStateSending;
  });
}

void KLTSenderPoolOption::didSendMessage() {
  const auto userId = KLTSignedInUser::userId();
  if (auto read = KLTReadEntity::findOrInsertByUserId(userId, message->clazz_id())) {
    const auto summary = message->contentDescription();
    std::optional<double> time;
    if (auto created = message->created_at()) time = static_cast<double>(*created);
    read->updateSync([&] {
      read->setLatest_message_time(time);
      read->setLatest_message_content(summary);
      // Keeps the count as it is and turns a missing one into 0: sending one's own message adds
      // nothing unread.
      read->setUnread_message_count(read->unread_message_count().value_or(0));
    });
  }
  recordSendAnalytic();
  auto self = shared_from_this();
  asynInPoolQueue([self] { self->state_ = KLTMessageSendStateSent; });
}

void KLTSenderPoolOption::recordSendAnalytic() {
  // The creation time is in milliseconds: 1500 becomes 1.5 s. A missing time gives 0, and missing
  // ids leave their place in the text empty, so the five parts keep their order.
  const double created = static_cast<double>(message->created_at().value_or(0)) / 1000.0;
  const std::string pkg = message->oid().value_or("") + " | 0 | " + DateExtension::utcDateTime(created) + " | " +
                          message->clazz_id().value_or("") + " | " + KLTSignedInUser::userId().value_or("");
  device::Analytics::shared().event("test_ms_msg_send_count", foundation::Json{{"pkg", pkg}});
}

void KLTSenderPoolOption::setClassDenyAlert(ClassDenyAlert alert) {
  std::lock_guard lock(sharedClassDenyAlert().mutex);
  sharedClassDenyAlert().alert = std::move(alert);
}

KLTSenderPoolOption::ClassDenyAlert KLTSenderPoolOption::classDenyAlert() {
  std::lock_guard lock(sharedClassDenyAlert().mutex);
  // The copy is made under the lock and called after the lock is released, so an alert may itself
  // set another one.
  return sharedClassDenyAlert().alert;
}

void KLTSenderPoolOption::failSendMessage(const std::optional<foundation::Error>& error) {
  auto self = shared_from_this();
  asynInPoolQueue([self, error] {
    self->state_ = KLTMessageSendStateFailed;
    {
      std::lock_guard lock(self->mutex_);
      self->error_ = error;
    }
    if (error && error->code == kKLTClassDeniedErrorCode) {
      self->failCount_ = kMaxFailCount;
      const auto text = KPAddition::errorMessage(*error).value_or(error->description);
      dispatch::mainQueue()->async(
          [text] {
            if (auto alert = classDenyAlert()) alert(text);
          });
    } else if (error && error->domain == KLTUploadPool::kErrorDomain) {
      // A picture without a key, or no upload token after the upload pool asked several times, waiting longer
      // each time: trying again at once cannot help, so the message ends failed now and can be sent again.
      self->failCount_ = kMaxFailCount;
    } else {
      // Upload and post failures share this count, and a successful upload does not reset it:
      // after two failed uploads and one failed post, the next failure is the fourth and ends the
      // attempts.
      ++self->failCount_;
    }
  });
}

// ---- pool

KLTSenderPool::KLTSenderPool() : KLTTickedPool("KLTSenderPool.poolQueue") {}

void KLTSenderPool::tick() {
  // Works on a copy of the list, so the removals queued below do not disturb the loop.
  for (const auto& option : poolOptions()) {
    switch (option->state()) {
      case KLTMessageSendStateCreated:
        option->sendMessage();
        break;
      case KLTMessageSendStateFailed:
        // Counts 1 to 3 lead to another attempt and 4 ends them, which allows four failed attempts
        // in all.
        if (option->failCount() >= KLTSenderPoolOption::kMaxFailCount) {
          removeFromPool(option);
          noticeFail(option);
        } else {
          option->sendMessage();
        }
        break;
      case KLTMessageSendStateSent:
        removeFromPool(option);
        noticeSucess(option);
        break;
      default:
        break;
    }
  }
}

void KLTSenderPool::noticeSucess(const KLTSenderPoolOptionPtr& option) {
  if (!option->success) return;
  dispatch::mainQueue()->async([option] { option->success(option->message); });
}

void KLTSenderPool::noticeFail(const KLTSenderPoolOptionPtr& option) {
  if (!option->fail) return;
  // The block holds the option itself, since its removal from the pool is already queued and may
  // drop the pool's reference before the block runs.
  dispatch::mainQueue()->async([option] { option->fail(option->message, option->error()); });
}

// ---- manager

void KLTSenderManager::sendMessage(const KLTMessageEntityPtr& message) {
  if (!message) return;
  auto option = KLTSenderPoolOption::option();
  option->message = message;
  option->start = [](const KLTMessageEntityPtr& m) { willSendMessage(m); };
  option->success = [](const KLTMessageEntityPtr& m) { didSendMessage(m); };
  option->fail = [](const KLTMessageEntityPtr& m, const std::optional<foundation::Error>&) { failSendMessage(m); };
  KLTSenderPool::pool()->addToPool(option);
}

namespace {

// Each attempt runs the start callback again, but a message already in the state is left alone, so
// retries and picture rounds post no further will-send notification. The state is written before
// the post, so observers read the new one.
void changeState(const KLTMessageEntityPtr& message, std::int64_t state, const char* notification) {
  if (!message || message->state() == state) return;
  message->updateSync([&] { message->setState(state); });
  foundation::NotificationCenter::defaultCenter().post(notification, std::any(message));
}

}  // namespace

void KLTSenderManager::willSendMessage(const KLTMessageEntityPtr& message) {
  changeState(message, KLTMessageSendStateSending, KLTWillSendMessageNotification);
}
void KLTSenderManager::didSendMessage(const KLTMessageEntityPtr& message) {
  changeState(message, KLTMessageSendStateSent, KLTDidSendMessageNotification);
}
void KLTSenderManager::failSendMessage(const KLTMessageEntityPtr& message) {
  changeState(message, KLTMessageSendStateFailed, KLTFailSendMessageNotication);
}
