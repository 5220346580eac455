#include "store/KLTComment.h"

#include <algorithm>
#include <unordered_map>

#include "platform/foundation/JsonUtil.h"
#include "store/KLTSignedInUser.h"

using foundation::Json;

namespace {

// Comments parsed and rows held at a time when a list is stored; also the ids per query, well within SQLite's limit
// of a statement's parameters.
constexpr std::size_t kCommentsPerStep = 100;
// The text compared with the stored list at a time.
constexpr std::size_t kComparedPiece = 64 * 1024;

// A comment's values as a reply gives them, with its message id; a null inside the list is absent and clears
// nothing on the stored comment.
void applyComment(KLTCommentEntity& entity, const Json& comment, const std::optional<std::string>& messageId) {
  entity.setValuesForKeysWithDictionary(foundation::json::removingNulls(comment));
  if (messageId && !messageId->empty()) entity.setMessage_id(messageId);
}

// Walks checked JSON text (every value in it is valid): where the value at `p` ends, and where blanks end.
const char* skipBlanks(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  return p;
}

const char* skipString(const char* p, const char* end) {
  for (++p; p < end && *p != '"'; ++p)
    if (*p == '\\') ++p;
  return p < end ? p + 1 : end;
}

const char* skipValue(const char* p, const char* end) {
  if (p >= end) return end;
  if (*p == '"') return skipString(p, end);
  if (*p != '{' && *p != '[') {
    while (p < end && *p != ',' && *p != ']' && *p != '}' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    return p;
  }
  int depth = 0;
  while (p < end) {
    if (*p == '"') {
      p = skipString(p, end);
      continue;
    }
    if (*p == '{' || *p == '[') ++depth;
    if ((*p == '}' || *p == ']') && --depth == 0) return p + 1;
    ++p;
  }
  return end;
}

// The rows of a step's comments, stored: the rows of their ids read in one query and the missing ones made; each
// stored row handed to `stored` in the order of the comments (entries without a usable "oid" skipped). A comment
// listed twice finds the row its first listing made, also in an earlier step (the context's fetches see its unsaved
// rows).
void storeStep(const std::vector<Json>& comments, const std::optional<std::string>& messageId,
               objectstore::Context& context, const std::function<void(const KLTCommentEntityPtr&)>& stored) {
  std::vector<Json> ids;
  for (const auto& comment : comments) {
    if (!comment.is_object()) continue;
    if (auto id = foundation::json::identityValue(comment, "oid"); id && !id->empty()) ids.emplace_back(std::move(*id));
  }
  if (ids.empty()) return;
  std::unordered_map<std::string, KLTCommentEntityPtr> rows;
  for (auto& row : KLTCommentEntity::fetchOnStorageQueue(objectstore::Predicate::in("oid", std::move(ids)))) {
    if (auto id = row->oid()) rows.emplace(*id, std::move(row));  // the first row of an id, as a find takes it
  }
  for (const auto& comment : comments) {
    if (!comment.is_object()) continue;
    auto id = foundation::json::identityValue(comment, "oid");
    if (!id || id->empty()) continue;
    const Json condition{{"oid", *id}};
    auto& row = rows[*id];
    if (!row) {
      row = KPManagedObject::wrap<KLTCommentEntity>(context.insert(KLTCommentEntity::kEntityName));
      if (!row) continue;
      row->setValuesForKeysWithDictionary(condition);
      row->setIsNew(true);
    } else {
      row->setValuesForKeysWithDictionary(condition);
    }
    applyComment(*row, comment, messageId);
    stored(row);
  }
}

// Every entry of the list through storeStep, kCommentsPerStep at a time; `entry` sees each entry first.
void storeInSteps(const KLTCommentList& list, const std::optional<std::string>& messageId,
                  objectstore::Context& context, const std::function<void(const Json&)>& entry,
                  const std::function<void(const KLTCommentEntityPtr&)>& stored) {
  std::vector<Json> step;
  step.reserve(kCommentsPerStep);
  list.forEach([&](const Json& comment) {
    entry(comment);
    step.push_back(comment);
    if (step.size() < kCommentsPerStep) return;
    storeStep(step, messageId, context, stored);
    step.clear();
  });
  storeStep(step, messageId, context, stored);
}

std::shared_ptr<objectstore::Context> storeContext() {
  auto store = KPManagedObject::storage();
  return store ? store->managedObjectContext() : nullptr;
}

}  // namespace

namespace {

// The text of the value under `key` of an object kept as its text (foundation::json::isDeferredObject), found
// without parsing the others; empty when the key is absent or the value is no such object. The object's keys are
// read in order and the last one of the name counts, as when the text is parsed.
std::string_view deferredValueText(const Json& message, std::string_view wanted) {
  const auto& bytes = message.get_binary();
  const char* p = reinterpret_cast<const char*>(bytes.data());
  const char* const end = p + bytes.size();
  std::string_view found;
  p = skipBlanks(p, end);
  if (p >= end || *p != '{') return {};
  p = skipBlanks(p + 1, end);
  while (p < end && *p == '"') {
    const char* keyEnd = skipString(p, end);
    std::string_view key(p + 1, std::size_t(std::max<std::ptrdiff_t>(0, keyEnd - p - 2)));
    std::string decoded;
    if (key.find('\\') != std::string_view::npos) {
      auto parsed = foundation::json::parse(std::string_view(p, std::size_t(keyEnd - p)));
      decoded = foundation::json::textValue(parsed).value_or("");
      key = decoded;
    }
    p = skipBlanks(keyEnd, end);
    if (p >= end || *p != ':') return {};
    p = skipBlanks(p + 1, end);
    const char* valueEnd = skipValue(p, end);
    if (key == wanted) found = std::string_view(p, std::size_t(valueEnd - p));
    p = skipBlanks(valueEnd, end);
    if (p < end && *p == ',') p = skipBlanks(p + 1, end);
  }
  return found;
}

// Appends an entry's compact text to a list's text ("[" and the entries so far); false when it cannot be written as
// JSON.
bool appendEntry(std::string& text, const Json& entry) {
  if (text.size() > 1) text.push_back(',');
  try {
    text.append(entry.dump());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<KLTCommentList> KLTCommentList::of(const Json& message) {
  KLTCommentList list;
  if (message.is_object()) {
    const auto comments = foundation::json::listAt(message, "comments");
    if (!comments.ok()) return std::nullopt;
    list.parsed_ = &comments.value();
    return list;
  }
  if (!foundation::json::isDeferredObject(message)) return std::nullopt;
  const auto found = deferredValueText(message, "comments");
  if (found.empty() || found.front() != '[') return std::nullopt;
  list.text_ = found;
  return list;
}

KLTCommentList KLTCommentList::none() {
  KLTCommentList list;
  list.text_ = "[]";
  return list;
}

std::optional<Json> KLTCommentList::valueOf(const Json& message, std::string_view key) {
  if (message.is_object()) {
    auto it = message.find(std::string(key));
    if (it == message.end()) return std::nullopt;
    return *it;
  }
  if (!foundation::json::isDeferredObject(message)) return std::nullopt;
  const auto found = deferredValueText(message, key);
  if (found.empty()) return std::nullopt;
  return foundation::json::parse(found);
}

std::shared_ptr<const std::string> KLTCommentList::compactText() const {
  auto text = std::make_shared<std::string>("[");
  bool writable = true;
  forEach([&](const Json& entry) { writable = writable && appendEntry(*text, entry); });
  if (!writable) return nullptr;
  text->push_back(']');
  return text;
}

bool KLTCommentList::empty() const {
  if (parsed_) return parsed_->empty();
  const char* p = skipBlanks(text_.data() + 1, text_.data() + text_.size());
  return p >= text_.data() + text_.size() || *p == ']';
}

void KLTCommentList::forEach(const std::function<void(const Json&)>& each) const {
  if (parsed_) {
    for (const auto& entry : *parsed_) each(entry);
    return;
  }
  const char* const end = text_.data() + text_.size();
  const char* p = skipBlanks(text_.data() + 1, end);
  while (p < end && *p != ']') {
    const char* entryEnd = skipValue(p, end);
    if (auto entry = foundation::json::parse(std::string_view(p, std::size_t(entryEnd - p)))) each(*entry);
    p = skipBlanks(entryEnd, end);
    if (p < end && *p == ',') p = skipBlanks(p + 1, end);
  }
}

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
  auto context = storeContext();
  if (!context || !comments.is_array()) return stored;
  KLTCommentList list;
  list.parsed_ = &comments;
  stored.reserve(comments.size());
  storeInSteps(list, messageId, *context, [](const Json&) {},
               [&](const KLTCommentEntityPtr& row) { stored.push_back(row); });
  return stored;
}

std::shared_ptr<const std::string> KLTComment::storeCommentList(const KLTCommentList& comments,
                                                                const KLTMessageEntityPtr& message) {
  auto context = storeContext();
  if (!context || !message) return nullptr;
  // The text setComments would store (the compact list, its entries' compact texts joined by commas) is compared
  // with the stored one as it is made, a piece at a time; it is made whole only when it differs, once the rows are
  // stored and let go of.
  const auto& stored = *message->managedObject();
  std::string piece = "[";
  std::size_t compared = 0;
  bool same = stored.jsonTextSize("comments").has_value();
  const auto compare = [&] {
    same = same && stored.jsonTextHolds("comments", compared, piece);
    compared += piece.size();
    piece.clear();
  };
  storeInSteps(
      comments, message->oid(), *context,
      [&](const Json& entry) {
        if (!same) return;
        if (piece.size() > 1 || compared > 0) piece.push_back(',');
        try {
          piece.append(entry.dump());
        } catch (const std::exception&) {
          same = false;
        }
        if (piece.size() >= kComparedPiece) compare();
      },
      [&](const KLTCommentEntityPtr& row) {
        message->managedObject()->addRelated("commentSet", row->managedObject());
      });
  if (same) {
    piece.push_back(']');
    compare();
    if (same && stored.jsonTextSize("comments") == compared) return nullptr;
  }
  return comments.compactText();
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
