#include "store/KLTComment.h"

#include <algorithm>
#include <unordered_map>

#include "platform/foundation/JsonUtil.h"
#include "store/KLTSignedInUser.h"

using foundation::Json;

namespace {

// Ids per query when the rows of a list are read: keeps each statement's parameters well within SQLite's limit.
constexpr std::size_t kIdsPerQuery = 500;

// A comment's values as a reply gives them, with its message id; a null inside the list is absent and clears
// nothing on the stored comment.
void applyComment(KLTCommentEntity& entity, const Json& comment, const std::optional<std::string>& messageId) {
  entity.setValuesForKeysWithDictionary(foundation::json::removingNulls(comment));
  if (messageId && !messageId->empty()) entity.setMessage_id(messageId);
}

}  // namespace

KLTCommentEntityPtr KLTComment::didReceiveComment(const std::optional<Json>& comment,
                                                  const std::optional<std::string>& messageId) {
  if (!comment || !comment->is_object()) return nullptr;
  // A comment is kept under its id as the server wrote it: an id given as a number or a boolean names no comment
  // (it would be stored as "7" beside the real one).
  auto commentId = foundation::json::identityValue(*comment, "oid");
  auto entity = KLTCommentEntity::findOrInsertCommentById(commentId);
  if (!entity) return nullptr;
  entity->updateSync([&] { applyComment(*entity, *comment, messageId); });
  return entity;
}

std::vector<KLTCommentEntityPtr> KLTComment::storeComments(const Json& comments,
                                                           const std::optional<std::string>& messageId) {
  std::vector<KLTCommentEntityPtr> stored;
  auto store = KPManagedObject::storage();
  auto context = store ? store->managedObjectContext() : nullptr;
  if (!context || !comments.is_array()) return stored;
  std::vector<std::string> ids;
  ids.reserve(comments.size());
  for (const auto& comment : comments) {
    if (!comment.is_object()) continue;
    if (auto id = foundation::json::identityValue(comment, "oid"); id && !id->empty()) ids.push_back(std::move(*id));
  }
  std::unordered_map<std::string, KLTCommentEntityPtr> rows;
  for (std::size_t at = 0; at < ids.size(); at += kIdsPerQuery) {
    std::vector<Json> chunk(ids.begin() + std::ptrdiff_t(at),
                            ids.begin() + std::ptrdiff_t(std::min(ids.size(), at + kIdsPerQuery)));
    for (auto& row : KLTCommentEntity::fetchOnStorageQueue(objectstore::Predicate::in("oid", std::move(chunk)))) {
      if (auto id = row->oid()) rows.emplace(*id, std::move(row));  // the first row of an id, as a find takes it
    }
  }
  stored.reserve(ids.size());
  for (const auto& comment : comments) {
    if (!comment.is_object()) continue;
    auto id = foundation::json::identityValue(comment, "oid");
    if (!id || id->empty()) continue;
    const Json condition{{"oid", *id}};
    auto& row = rows[*id];
    if (!row) {
      row = KPManagedObject::wrap<KLTCommentEntity>(context->insert(KLTCommentEntity::kEntityName));
      if (!row) continue;
      row->setValuesForKeysWithDictionary(condition);
      row->setIsNew(true);
    } else {
      row->setValuesForKeysWithDictionary(condition);
    }
    applyComment(*row, comment, messageId);
    stored.push_back(row);
  }
  return stored;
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
