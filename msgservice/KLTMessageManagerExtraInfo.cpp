// The message manager's extra information of a message: comments, viewed count and mark, a child's confirm status,
// the confirmation list and a confirmation.
#include <functional>

#include "api/KLTMessageService.h"
#include "api/KLTMsgCommentService.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTComment.h"
#include "timeline/KLTMessageCellUtil.h"

using foundation::Json;

namespace {

using StoreStep = std::function<void(const std::optional<Json>& first)>;

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

bool usableList(const Json& value) { return value.is_array() && !value.empty(); }

// messages[0] of a reply, when "messages" is a non-empty list.
std::optional<Json> firstMessage(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto messages = reply.find("messages");
  if (messages == reply.end() || !usableList(*messages)) return std::nullopt;
  return messages->front();
}

std::optional<Json> fieldOf(const std::optional<Json>& first, const char* key) {
  if (!first || !first->is_object()) return std::nullopt;
  return foundation::json::nonNullValue(*first, key);
}

// One request per subscription: the reply is handled on a background-priority global queue (the store step), then
// sent to the subscriber on the main thread, without completion. Disposing does not cancel the request.
rx::Signal<Json> requestAndStore(std::function<rx::Signal<Json>()> request, StoreStep store) {
  return rx::Signal<Json>::create([request, store](const rx::Subscriber<Json>& out) {
    request().take(1).subscribe(
        [out, store](const Json& reply) {
          dispatch::globalQueue(dispatch::Priority::Background)->async([out, store, reply] {
            store(firstMessage(reply));
            dispatch::mainQueue()->async([out, reply] { out.sendNext(reply); });
          });
        },
        [out](const foundation::Error& error) { out.sendError(error); });
  });
}

Json idList(const KLTMessageEntityPtr& message) {
  auto oid = message->oid();
  return Json::array({oid ? Json(*oid) : Json(nullptr)});
}

// The "comments" of a reply's first message when it is a list (maybe empty).
std::optional<Json> commentListOf(const std::optional<Json>& first) {
  auto comments = fieldOf(first, "comments");
  if (!comments || !comments->is_array()) return std::nullopt;
  return comments;
}

bool holdsChild(const std::optional<Json>& ids, const std::string& studentId) {
  if (!ids || !ids->is_array()) return false;
  for (const auto& id : *ids) {
    if (id.is_string() && id.get<std::string>() == studentId) return true;
  }
  return false;
}

}  // namespace

std::optional<Json> KLTMessageManager::repliedComments(const Json& reply) {
  return commentListOf(firstMessage(reply));
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageComments(const KLTMessageEntityPtr& message) {
  if (!message) return std::nullopt;
  return requestAndStore(
      [message] {
        return di::getBeanFromDIContainer<KLTMsgCommentService>()->get_comments(idList(message), std::nullopt);
      },
      [message](const std::optional<Json>& first) {
        // A reply of another shape says nothing about the comments: clearing on it would lose them all.
        auto comments = commentListOf(first);
        if (!comments) return;
        if (comments->empty()) {
          message->updateSync([&] {
            message->setComments(std::nullopt);
            message->removeAllComments();
          });
          return;
        }
        std::vector<KLTCommentEntityPtr> records;
        for (const auto& comment : *comments) {
          if (auto record = KLTComment::didReceiveComment(comment, message->oid())) records.push_back(record);
        }
        message->updateSync([&] {
          message->setComments(*comments);
          message->addCommentSet(records);
        });
      });
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageLooks(const KLTMessageEntityPtr& message) {
  if (!message) return std::nullopt;
  return requestAndStore(
      [message] { return di::getBeanFromDIContainer<KLTMessageService>()->get_clazz_message_view(message->oid()); },
      [message](const std::optional<Json>& first) {
        if (!first) return;
        auto count = fieldOf(first, "look_student_count");
        const auto value = count ? foundation::json::int64Value(*count).value_or(0) : 0;
        message->updateAsync([message, value] { message->setLook_student_count(value); });
      });
}

std::optional<rx::Signal<Json>> KLTMessageManager::sendMessageLook(const KLTMessageEntityPtr& message,
                                                                   const std::optional<std::string>& studentId) {
  // A message without any viewer list has no viewer yet: the mark is sent.
  if (!message || !present(studentId) || holdsChild(message->look_student_ids(), *studentId)) return std::nullopt;
  const std::string child = *studentId;
  return requestAndStore(
      [message, child] {
        return di::getBeanFromDIContainer<KLTMessageService>()->message_is_look(message->oid(), child);
      },
      [message, child](const std::optional<Json>& first) {
        if (!first) return;
        auto count = fieldOf(first, "look_count");
        const auto value = count ? foundation::json::int64Value(*count).value_or(0) : 0;
        // The list is read and extended inside the store step, so a concurrent change is not lost.
        message->updateAsync([message, child, value] {
          auto ids = message->look_student_ids();
          Json list = ids && ids->is_array() ? *ids : Json::array();
          if (!holdsChild(list, child)) list.push_back(child);
          message->setLook_student_count(value);
          message->setLook_student_ids(list);
        });
      });
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageConfirmStatus(
    const KLTMessageEntityPtr& message, const std::optional<std::string>& studentId) {
  if (!message || !present(studentId)) return std::nullopt;
  const auto stored = KLTMessageCellUtil::messageConfirmStatus(message, studentId);
  if (stored == 1 || stored == 2) return std::nullopt;
  const std::string child = *studentId;
  return requestAndStore(
      [message, child] {
        return di::getBeanFromDIContainer<KLTMessageService>()->get_message_is_confirm(message->oid(), child);
      },
      [message, child](const std::optional<Json>& first) {
        if (!first) return;
        auto status = fieldOf(first, "message_confirm_status");
        const auto value = status ? foundation::json::int64Value(*status).value_or(0) : 0;
        message->updateAsync([message, child, value] { message->addMessageConfirmInfo(child, value); });
      });
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageConfirmInfo(const KLTMessageEntityPtr& message) {
  if (!message || KLTMessageCellUtil::messageConfirmPercent(message) >= 1.0f) return std::nullopt;
  return requestAndStore(
      [message] {
        return di::getBeanFromDIContainer<KLTMessageService>()->get_message_confirm_data(message->oid());
      },
      [message](const std::optional<Json>& first) {
        if (!first) return;
        auto students = fieldOf(first, "confirm_students");
        std::optional<Json> list;
        if (students && usableList(*students)) list = *students;
        message->updateAsync([message, list] { message->setConfirm_students(list); });
      });
}

std::optional<rx::Signal<Json>> KLTMessageManager::sendMessageConfirm(const KLTMessageEntityPtr& message,
                                                                      const std::optional<std::string>& studentId,
                                                                      const std::optional<std::string>& content) {
  if (!message || !present(studentId)) return std::nullopt;
  const std::string child = *studentId;
  const auto clazzId = message->clazz_id();
  const auto messageId = message->oid();
  return requestAndStore(
      [clazzId, messageId, child, content] {
        return di::getBeanFromDIContainer<KLTMessageService>()->confirm_clazz_messages(clazzId, messageId, child,
                                                                                       content);
      },
      [message, child](const std::optional<Json>&) {
        message->updateAsync([message, child] { message->addMessageConfirmInfo(child, 1); });
      });
}
