#include "store/KLTComment.h"

#include "platform/foundation/JsonUtil.h"
#include "store/KLTSignedInUser.h"

using foundation::Json;

KLTCommentEntityPtr KLTComment::didReceiveComment(const std::optional<Json>& comment,
                                                  const std::optional<std::string>& messageId) {
  if (!comment || !comment->is_object()) return nullptr;
  // A comment is kept under its id as the server wrote it: an id given as a number or a boolean names no comment
  // (it would be stored as "7" beside the real one).
  auto commentId = foundation::json::identityValue(*comment, "oid");
  auto entity = KLTCommentEntity::findOrInsertCommentById(commentId);
  if (!entity) return nullptr;
  // A null inside the reply's list is absent: it clears nothing on the stored comment.
  const Json values = foundation::json::removingNulls(*comment);
  entity->updateSync([&] {
    entity->setValuesForKeysWithDictionary(values);
    if (messageId && !messageId->empty()) entity->setMessage_id(messageId);
  });
  return entity;
}

bool KLTComment::isSender(const Json& comment) {
  const auto userId = KLTSignedInUser::userId();
  if (!userId) return false;
  auto from = foundation::json::nonNullValue(comment, "from_user_id");
  auto text = from ? foundation::json::stringValue(*from) : std::nullopt;
  return text && *text == *userId;
}

std::optional<Json> KLTComment::get(const Json& comment, const char* key) {
  if (!comment.is_object() || !comment.contains(key)) return std::nullopt;
  return comment[key];
}

void KLTComment::set(Json& comment, const char* key, std::optional<Json> value) {
  if (!comment.is_object()) comment = Json::object();
  if (value) {
    comment[key] = std::move(*value);
  } else {
    comment.erase(key);
  }
}
