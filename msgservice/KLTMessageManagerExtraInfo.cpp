// The message manager's extra information of a message: comments, viewed count and mark, a child's confirm status,
// the confirmation list and a confirmation.
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "api/KLTMessageService.h"
#include "api/KLTMsgCommentService.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTComment.h"
#include "store/KLTMessageReaders.h"

using foundation::Json;

namespace {

// Reads the reply in place, on a background queue.
using StoreStep = std::function<void(const Json& reply)>;

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

bool usableList(const Json& value) { return value.is_array() && !value.empty(); }

// messages[0] of a reply, when "messages" is a non-empty list; read in place, not copied (a comment list is long).
const Json* firstMessage(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto messages = reply.find("messages");
  if (messages == reply.end() || !usableList(*messages)) return nullptr;
  return &messages->front();
}

// What a reply lists: no message ("messages" missing, null or empty: a valid reply that carries nothing), its first
// message (a dictionary, or one kept as its text), or something else, a bad reply that changes nothing.
struct Listed {
  enum class State { None, Message, Bad } state;
  const Json* first = nullptr;
};

Listed firstListed(const Json& reply) {
  const auto messages = foundation::json::listAt(reply, "messages");
  if (messages.wrong()) return {Listed::State::Bad};
  if (messages.value().empty()) return {Listed::State::None};
  const Json& first = messages.value().front();
  if (!first.is_object() && !foundation::json::isDeferredObject(first)) return {Listed::State::Bad};
  return {Listed::State::Message, &first};
}

// The comments a listed message holds: its list (maybe empty); an empty list when it has none (absent or null);
// nothing when its "comments" is of another kind.
std::optional<KLTCommentList> listedComments(const Json& first) {
  if (auto list = KLTCommentList::of(first)) return list;
  const auto value = KLTCommentList::valueOf(first, "comments");
  if (value && !value->is_null()) return std::nullopt;
  return KLTCommentList::none();
}

// A field of the first message that is present and not null, in place.
const Json* fieldOf(const Json* first, const char* key) {
  if (!first || !first->is_object()) return nullptr;
  auto it = first->find(key);
  return it == first->end() || it->is_null() ? nullptr : &*it;
}

// The reply handled on a background-priority global queue (the store step), then sent to the subscriber on the main
// thread, without completion.
void storeThenSend(const rx::Subscriber<Json>& out, const StoreStep& store, std::shared_ptr<const Json> reply) {
  dispatch::globalQueue(dispatch::Priority::Background)->async([out, store, reply = std::move(reply)] {
    store(*reply);
    dispatch::mainQueue()->async([out, reply] { out.sendNext(*reply); });
  });
}

// One request per subscription, its reply through storeThenSend. Disposing does not cancel the request.
rx::Signal<Json> requestAndStore(std::function<rx::Signal<Json>()> request, StoreStep store) {
  return rx::Signal<Json>::create([request, store](const rx::Subscriber<Json>& out) {
    request().take(1).subscribe(
        // The one copy of the reply, shared by the store step and the delivery.
        [out, store](const Json& reply) { storeThenSend(out, store, std::make_shared<const Json>(reply)); },
        [out](const foundation::Error& error) { out.sendError(error); });
  });
}

Json idList(const KLTMessageEntityPtr& message) {
  auto oid = message->oid();
  return Json::array({oid ? Json(*oid) : Json(nullptr)});
}

// A count of a reply: a JSON integer of 0 or more (a text, a fraction, a boolean or a negative number is none).
std::optional<std::int64_t> countOf(const Json* first, const char* key) {
  const Json* value = fieldOf(first, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  const auto n = value->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return n;
}

// A confirm status the contract knows (-1, 0, 1, 2) as a JSON integer, else none.
std::optional<std::int64_t> confirmStatusOf(const Json* first) {
  const Json* value = fieldOf(first, "message_confirm_status");
  if (!value || !value->is_number_integer()) return std::nullopt;
  const auto n = value->get<std::int64_t>();
  if (n < -1 || n > 2) return std::nullopt;
  return n;
}

// Whether every record of a confirmation list fits.
bool fitsConfirmRecords(const Json& list) {
  // Each record names its child and carries its fields in their kinds (a status of -1 to 2, the viewed mark a
  // boolean): one broken record would show a wrong percentage or a blank name.
  auto fits = [](const Json& record, const char* key, bool optional, auto kind) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return optional;
    return kind(*it);
  };
  auto text = [](const Json& v) { return v.is_string(); };
  auto integer = [](const Json& v) { return v.is_number_integer(); };
  auto status = [](const Json& v) {
    return v.is_number_integer() && v.get<std::int64_t>() >= -1 && v.get<std::int64_t>() <= 2;
  };
  for (const auto& record : list) {
    if (!record.is_object() || !foundation::json::identityValue(record, "student_id")) return false;
    if (!fits(record, "student_name", false, text) || !fits(record, "message_confirm_status", false, status) ||
        !fits(record, "look_status", false, [](const Json& v) { return v.is_boolean(); }) ||
        !fits(record, "confirm_created_at", true, integer) || !fits(record, "confirm_message", true, text) ||
        !fits(record, "confirm_user_identity_name", true, text))
      return false;
  }
  return true;
}

bool holdsChild(const std::optional<Json>& ids, const std::string& studentId) {
  if (!ids || !ids->is_array()) return false;
  for (const auto& id : *ids) {
    if (foundation::json::textValue(id) == studentId) return true;
  }
  return false;
}

}  // namespace

std::optional<std::set<std::string>> KLTMessageManager::repliedCommentIds(const Json& reply) {
  const auto listed = firstListed(reply);
  if (listed.state == Listed::State::Bad) return std::nullopt;
  if (listed.state == Listed::State::None) return std::set<std::string>();
  auto comments = listedComments(*listed.first);
  if (!comments) return std::nullopt;
  std::set<std::string> ids;
  comments->forEach([&ids](const Json& comment) {
    if (!comment.is_object()) return;
    if (auto id = foundation::json::textValue(comment, "oid")) ids.insert(*id);
  });
  return ids;
}

KLTMessageManager::ConfirmStudents KLTMessageManager::repliedConfirmStudents(const Json& reply) {
  const auto listed = firstListed(reply);
  if (listed.state == Listed::State::None) return {ConfirmStudents::Says::Nothing};
  if (listed.state == Listed::State::Bad) return {ConfirmStudents::Says::Bad};
  const auto list = foundation::json::listAt(*listed.first, "confirm_students");
  if (list.wrong() || !fitsConfirmRecords(list.value())) return {ConfirmStudents::Says::Bad};
  // A message without the list, or with an empty one, has no one to count: the stored list is cleared.
  if (list.value().empty()) return {ConfirmStudents::Says::List};
  return {ConfirmStudents::Says::List, list.value()};
}

std::optional<std::int64_t> KLTMessageManager::repliedCount(const Json& reply, const char* key) {
  return countOf(firstMessage(reply), key);
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageComments(const KLTMessageEntityPtr& message) {
  if (!message) return std::nullopt;
  StoreStep store = [message](const Json& reply) {
    // A reply that lists no message, or a message without comments, says it has none; a reply of another shape says
    // nothing about them: clearing on it would lose them all.
    const auto listed = firstListed(reply);
    if (listed.state == Listed::State::Bad) return;
    auto comments = listed.first ? listedComments(*listed.first) : std::optional(KLTCommentList::none());
    if (!comments) return;
    if (comments->empty()) {
      message->updateSync([&] {
        message->setComments(std::nullopt);
        message->removeAllComments();
      });
      return;
    }
    // One store block for the whole list (one save, never part of it seen), its comments made ready on this thread
    // before it: the block holds the storage queue for the rows only.
    KLTComment::storeCommentList(*comments, message);
  };
  // The listed message comes as its text: its comments are read from it one at a time as they are stored. The reply
  // is handed over, not copied.
  return rx::Signal<Json>::create([message, store](const rx::Subscriber<Json>& out) {
    di::getBeanFromDIContainer<KLTMsgCommentService>()->get_comments(
        KLTMsgCommentService::decodedOffMain, idList(message), std::nullopt,
        [out, store](Json&& reply) { storeThenSend(out, store, std::make_shared<const Json>(std::move(reply))); },
        [out](const foundation::Error& error) { out.sendError(error); });
  });
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageLooks(const KLTMessageEntityPtr& message) {
  if (!message) return std::nullopt;
  return requestAndStore(
      [message] { return di::getBeanFromDIContainer<KLTMessageService>()->get_clazz_message_view(message->oid()); },
      [message](const Json& reply) {
        // Without a count the reply says nothing of the views: the stored count stays.
        auto value = countOf(firstMessage(reply), "look_student_count");
        if (!value) return;
        message->updateAsync([message, count = *value] { message->setLook_student_count(count); });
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
      [message, child](const Json& reply) {
        const Json* first = firstMessage(reply);
        if (!first) return;
        // The mark was taken; the count is stored only when the reply gives a usable one.
        const auto value = countOf(first, "look_count");
        // The list is read and extended inside the store step, so a concurrent change is not lost.
        message->updateAsync([message, child, value] {
          auto ids = message->look_student_ids();
          Json list = ids && ids->is_array() ? *ids : Json::array();
          if (!holdsChild(list, child)) list.push_back(child);
          if (value) message->setLook_student_count(*value);
          message->setLook_student_ids(list);
        });
      });
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageConfirmStatus(
    const KLTMessageEntityPtr& message, const std::optional<std::string>& studentId) {
  if (!message || !present(studentId)) return std::nullopt;
  const auto stored = KLTMessageReaders::messageConfirmStatus(message, studentId);
  if (stored == 1 || stored == 2) return std::nullopt;
  const std::string child = *studentId;
  return requestAndStore(
      [message, child] {
        return di::getBeanFromDIContainer<KLTMessageService>()->get_message_is_confirm(message->oid(), child);
      },
      [message, child](const Json& reply) {
        auto value = confirmStatusOf(firstMessage(reply));
        if (!value) return;
        message->updateAsync([message, child, status = *value] { message->addMessageConfirmInfo(child, status); });
      });
}

std::optional<rx::Signal<Json>> KLTMessageManager::loadMessageConfirmInfo(const KLTMessageEntityPtr& message) {
  if (!message || KLTMessageReaders::messageConfirmPercent(message) >= 1.0f) return std::nullopt;
  return requestAndStore(
      [message] {
        return di::getBeanFromDIContainer<KLTMessageService>()->get_message_confirm_data(message->oid());
      },
      [message](const Json& reply) {
        auto students = repliedConfirmStudents(reply);
        if (students.says != ConfirmStudents::Says::List) return;
        message->updateAsync([message, list = std::move(students.list)] { message->setConfirm_students(list); });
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
      [message, child](const Json&) {
        message->updateAsync([message, child] { message->addMessageConfirmInfo(child, 1); });
      });
}
