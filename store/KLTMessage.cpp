// The message facade: outgoing, system and received class messages of the signed-in user.
#include "store/KLTMessage.h"

#include <mutex>
#include <random>
#include <unordered_map>

#include "frame/CollectionHelpers.h"
#include "frame/StringHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "store/KLTReceivedIdentities.h"
#include "store/KLTReceivedList.h"
#include "store/KLTSignedInUser.h"

using foundation::Json;

namespace {

constexpr char kSystemUserId[] = "SYSTEMADMIN_USER_ID";
constexpr char kSystemUserName[] = "系统消息";

using foundation::json::textValue;
using foundation::str::isNonEmpty;

bool isUsableDictionary(const std::optional<Json>& dictionary) {
  return dictionary && dictionary->is_object() && !dictionary->empty();
}

// A received record without the values of its free-form attributes that are of another kind than the record has
// them (a list, an object) or that name something other than by a text (an attachment's picture key, a child of the
// confirmations, a comment's ids): the store would take any value for these, and a text in place of the
// confirmations would lose them. Nor does the record move the row to another user.
Json withoutMisshapenValues(const Json& message) {
  // A null is absent, also in a record inside a list (the reply's nulls are dropped above lists only): it clears
  // nothing.
  Json copy = foundation::json::removingNulls(message);
  copy.erase("user_id");
  static const std::pair<const char*, bool> kinds[] = {{"look_student_ids", true}, {"attachment", true},
                                                       {"confirm_students", true}, {"comments", true},
                                                       {"message_confirm_info", false}};
  for (const auto& [key, list] : kinds) {
    auto it = copy.find(key);
    if (it == copy.end() || it->is_null()) continue;
    // The value as the reply gave it: a null identity inside an object is no text either.
    const Json& given = message.at(key);
    if (list ? !it->is_array() : !it->is_object()) {
      copy.erase(it);
    } else if (!KLTReceivedIdentities::namesIdentitiesAsTexts(given)) {
      copy.erase(it);
    }
  }
  if (auto ids = copy.find("look_student_ids"); ids != copy.end() && ids->is_array()) {
    for (const auto& id : *ids)
      if (!id.is_string()) {
        copy.erase(ids);
        break;
      }
  }
  return copy;
}

// A received message's values written to its row (storage queue): the reply's own, sent state, and the non-empty
// ids given.
void applyReceivedMessage(KLTMessageEntity& entity, const Json& copy, const std::optional<std::string>& from_id,
                          const std::optional<std::string>& to_id, const std::optional<std::string>& group_id) {
  entity.setValuesForKeysWithDictionary(copy);
  if (auto clazzId = foundation::json::nonNullValue(copy, "clazz_id")) entity.setValueForKey("clazz_id", *clazzId);
  if (entity.state() != KLTMessageSendStateSent) entity.setState(KLTMessageSendStateSent);
  if (isNonEmpty(from_id)) entity.setFrom_id(from_id);
  if (isNonEmpty(to_id)) entity.setTo_id(to_id);
  if (isNonEmpty(group_id)) entity.setGroup_id(group_id);
}

// The reply's message list when it has one that is not empty.
const Json* receivedMessageList(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find("messages");
  if (it == reply.end() || !it->is_array() || it->empty()) return nullptr;
  return &*it;
}

// Every message of the list stored for the user, as receiveMessage stores one, in the block that runs this
// (storage queue): each row is found by its message key, else by its id, among the user's rows read in two
// queries, or made; a message met twice in the list finds the row its first meeting made.
std::vector<KLTMessageEntityPtr> storeReceivedMessages(const Json& messages, const std::optional<std::string>& userId) {
  std::vector<KLTMessageEntityPtr> stored;
  auto store = KPManagedObject::storage();
  auto context = store ? store->managedObjectContext() : nullptr;
  if (!context || !isNonEmpty(userId)) return stored;
  std::vector<Json> keys, oids;
  KLTReceivedList::forEachObject(messages, [&](const Json& message) {
    if (auto key = textValue(message, "message_key"); isNonEmpty(key)) keys.emplace_back(*key);
    else if (auto oid = textValue(message, "oid"); isNonEmpty(oid)) oids.emplace_back(*oid);
  });
  using Rows = std::unordered_map<std::string, KLTMessageEntityPtr>;
  Rows byKey, byOid;
  const auto mine = objectstore::Predicate::equal("user_id", Json(*userId));
  auto readInto = [&mine](Rows& rows, const char* attribute, std::vector<Json> values) {
    if (values.empty()) return;
    for (auto& row : KLTMessageEntity::fetchOnStorageQueue(mine && objectstore::Predicate::in(attribute, std::move(values)))) {
      if (auto value = foundation::json::textValue(row->valueForKey(attribute)))
        rows.emplace(*value, std::move(row));  // the first row of a value, as a find takes it
    }
  };
  readInto(byKey, "message_key", std::move(keys));
  readInto(byOid, "oid", std::move(oids));
  stored.reserve(messages.size());
  KLTReceivedList::forEachObject(messages, [&](const Json& message) {
    const char* attribute = "message_key";
    auto value = textValue(message, "message_key");
    Rows* rows = &byKey;
    if (!isNonEmpty(value)) {
      attribute = "oid";
      value = textValue(message, "oid");
      rows = &byOid;
    }
    if (!isNonEmpty(value)) return;
    const Json condition{{"user_id", *userId}, {attribute, *value}};
    auto& entity = (*rows)[*value];
    if (!entity) {
      entity = KPManagedObject::wrap<KLTMessageEntity>(context->insert(KLTMessageEntity::kEntityName));
      if (!entity) return;
      entity->setValuesForKeysWithDictionary(condition);
      entity->setIsNew(true);
    } else {
      entity->setValuesForKeysWithDictionary(condition);
    }
    applyReceivedMessage(*entity, withoutMisshapenValues(message), std::nullopt, std::nullopt, std::nullopt);
    stored.push_back(entity);
  });
  return stored;
}

int randomBelow100() {
  static std::mutex mutex;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::uniform_int_distribution<int>(0, 99)(engine);
}

// A new row of the signed-in user with two fresh keys, filled by `fill` in the same update.
KLTMessageEntityPtr newMessage(const std::function<void(KLTMessageEntity&)>& fill) {
  auto message = KLTMessageEntity::insert();
  if (!message) return nullptr;
  message->updateSync([&] {
    message->setMessage_key(KLTMessage::preSendMessageKey());
    message->setOid(KLTMessage::preSendMessageKey());
    fill(*message);
  });
  return message;
}

}  // namespace

std::string KLTMessage::preSendMessageKey() {
  return std::to_string(foundation::Clock::nowMs()) + std::to_string(randomBelow100());
}

KLTMessageEntityPtr KLTMessage::sendMessage(const std::optional<std::string>& tag,
                                            const std::optional<std::string>& content,
                                            const std::optional<Json>& attachment, std::int64_t confirmStatus,
                                            const std::optional<std::string>& clazzId) {
  std::string text = isNonEmpty(tag) ? "#" + *tag + "#" : std::string();
  if (isNonEmpty(content)) text += *content;
  const auto userId = KLTSignedInUser::userId();
  const auto userName = KLTSignedInUser::userName();
  return newMessage([&](KLTMessageEntity& message) {
    message.setClazz_id(clazzId);
    message.setAttachment(attachment);
    message.setConfirm_status(confirmStatus);
    message.setContent(Additional::trimString(text));
    message.setCreated_at(foundation::Clock::nowMs());
    message.setUser_id(userId);
    message.setSend_user_id(userId);
    message.setSend_user_name(isNonEmpty(userName) ? *userName : std::string());
    message.setMessage_show_type(KLTMessageShowTypeNormal);
    message.setState(KLTMessageSendStateCreated);
  });
}

KLTMessageEntityPtr KLTMessage::systemMessage(const std::optional<std::string>& clazzId,
                                              const std::optional<std::string>& content) {
  const auto userId = KLTSignedInUser::userId();
  return newMessage([&](KLTMessageEntity& message) {
    message.setClazz_id(clazzId);
    message.setConfirm_status(KLTConfirmStatusNone);
    message.setContent(content);
    message.setCreated_at(foundation::Clock::nowMs());
    message.setUser_id(userId);
    message.setSend_user_id(std::string(kSystemUserId));
    message.setSend_user_name(std::string(kSystemUserName));
    message.setMessage_show_type(KLTMessageShowTypeNormal);
    message.setState(KLTMessageSendStateSent);
  });
}

std::optional<std::vector<KLTMessageEntityPtr>> KLTMessage::receiveMessages(const std::optional<Json>& reply) {
  const Json* messages = reply ? receivedMessageList(*reply) : nullptr;
  auto store = KPManagedObject::storage();
  if (!messages || !store) return std::nullopt;
  const auto userId = KLTSignedInUser::userId();
  std::vector<KLTMessageEntityPtr> stored;
  store->executeBlock([&] { stored = storeReceivedMessages(*messages, userId); });
  return stored;
}

bool KLTMessage::receiveMessagesInBackground(Json reply, AfterStoring after) {
  auto store = KPManagedObject::storage();
  if (!receivedMessageList(reply) || !store) return false;
  store->scheduleBlock([reply = std::move(reply), userId = KLTSignedInUser::userId(), after = std::move(after)]() mutable {
    auto stored = storeReceivedMessages(*receivedMessageList(reply), userId);
    reply = Json();  // freed here, off the main thread
    auto then = after ? after(stored, userId) : std::function<void()>();
    if (then) dispatch::mainQueue()->async(std::move(then));
  });
  return true;
}

KLTMessageEntityPtr KLTMessage::receiveMessage(const std::optional<Json>& message) {
  return receiveMessage(message, std::nullopt, std::nullopt, std::nullopt);
}

KLTMessageEntityPtr KLTMessage::receiveMessage(const std::optional<Json>& message,
                                               const std::optional<std::string>& from_id,
                                               const std::optional<std::string>& to_id,
                                               const std::optional<std::string>& group_id) {
  if (!isUsableDictionary(message)) return nullptr;
  auto entity = KLTMessageEntity::findOrInsertByUserId(KLTSignedInUser::userId(), textValue(*message, "oid"),
                                                       textValue(*message, "message_key"));
  if (!entity) return nullptr;
  const Json copy = withoutMisshapenValues(*message);
  entity->updateSync([&] { applyReceivedMessage(*entity, copy, from_id, to_id, group_id); });
  return entity;
}

KLTMessageEntityPtr KLTMessage::receiveCommentMessage(const std::optional<Json>& message) {
  if (!isUsableDictionary(message)) return nullptr;
  const auto userId = KLTSignedInUser::userId();
  const auto oid = textValue(*message, "oid");
  // Without a user or a message id there is no row to find, and a new one could never be found again.
  if (!userId || !isNonEmpty(oid)) return nullptr;
  auto entity = KLTMessageEntity::findByUserIdMessageId(userId, oid);
  // A message stored under another id with the same key is this message (a send the server took twice): its row
  // takes the copy, as receiveMessage finds it, never a second row.
  if (!entity) entity = KLTMessageEntity::findByUserIdMessageKey(userId, textValue(*message, "message_key"));
  if (!entity) entity = KLTMessageEntity::insert();
  if (!entity) return nullptr;
  const Json copy = withoutMisshapenValues(*message);
  entity->updateSync([&] {
    entity->setValuesForKeysWithDictionary(copy);
    entity->setUser_id(userId);
    if (auto clazzId = foundation::json::nonNullValue(copy, "clazz_id")) entity->setValueForKey("clazz_id", *clazzId);
    if (entity->state() != KLTMessageSendStateSent) entity->setState(KLTMessageSendStateSent);
  });
  return entity;
}

KLTMessageEntityPtr KLTMessage::earliestMessage(const std::optional<std::string>& clazzIds) {
  return KLTMessageEntity::ealiestMessageByUserId(KLTSignedInUser::userId(), clazzIds);
}

KLTMessageEntityPtr KLTMessage::latestMessage(const std::optional<std::string>& clazzIds) {
  return KLTMessageEntity::latestMessageByUserId(KLTSignedInUser::userId(), clazzIds);
}

KLTMessageEntityPtr KLTMessage::revokeMessage(const std::optional<std::string>& messageId,
                                              const std::optional<std::string>& content) {
  auto entity = KLTMessageEntity::findByUserIdMessageId(KLTSignedInUser::userId(), messageId);
  if (!entity) return nullptr;
  entity->updateSync([&] {
    entity->setContent(content);
    if (entity->message_show_type() != KLTMessageShowTypeRevoked)
      entity->setMessage_show_type(KLTMessageShowTypeRevoked);
  });
  return entity;
}

std::vector<KLTMessageEntityPtr> KLTMessage::unSentMessage() { return KLTMessageEntity::findAllUnSentMessage(); }
