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

// Told of each row a list's step stored, and whether the step made it.
using StoredRow = std::function<void(const objectstore::ObjectPtr& row, bool made)>;

// A comment's values as a reply gives them, with its message id, set on its row (KLTCommentEntity::setValuesOfRow: a
// row of a long list gets no entity object of its own); a null inside the list is absent and clears nothing on the
// stored comment. Takes the comment's values.
void applyComment(const objectstore::ObjectPtr& row, Json&& comment, const std::optional<std::string>& messageId) {
  for (auto it = comment.begin(); it != comment.end();) it = it->is_null() ? comment.erase(it) : std::next(it);
  if (messageId && !messageId->empty()) comment["message_id"] = *messageId;
  KLTCommentEntity::setValuesOfRow(row, std::move(comment));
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
// stored row handed to `stored` in the order of the comments, with whether it was made (entries without a usable
// "oid" skipped). A comment listed twice finds the row its first listing made, also in an earlier step (the
// context's fetches see its unsaved rows). Takes the comments' values.
void storeStep(std::vector<Json>& comments, const std::optional<std::string>& messageId,
               objectstore::Context& context, const StoredRow& stored) {
  std::vector<std::string> ids(comments.size());  // each comment's id; empty for one without a usable id
  std::vector<Json> wanted;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (!comments[i].is_object()) continue;
    if (auto id = foundation::json::identityValue(comments[i], "oid"); id && !id->empty()) {
      wanted.emplace_back(*id);
      ids[i] = std::move(*id);
    }
  }
  if (wanted.empty()) return;
  std::unordered_map<std::string, objectstore::ObjectPtr> rows;
  for (auto& row : context.fetch(objectstore::FetchRequest(KLTCommentEntity::kEntityName,
                                                           objectstore::Predicate::in("oid", std::move(wanted))))) {
    if (auto id = row->text("oid")) rows.emplace(*id, std::move(row));  // the first row of an id, as a find takes it
  }
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (ids[i].empty()) continue;
    auto& row = rows[ids[i]];
    const bool made = !row;
    if (made) row = context.insert(KLTCommentEntity::kEntityName);
    applyComment(row, std::move(comments[i]), messageId);  // its "oid" is the id the row is found by
    stored(row, made);
  }
}

// Every entry of the list handed to `store` kCommentsPerStep at a time, and the rest (maybe none) at the end; `entry`
// sees each entry first.
void forEachStep(const KLTCommentList& list, const std::function<void(const Json&)>& entry,
                 const std::function<void(std::vector<Json>& step)>& store) {
  std::vector<Json> step;
  step.reserve(kCommentsPerStep);
  list.forEachTaken([&](Json&& comment) {
    entry(comment);
    step.push_back(std::move(comment));
    if (step.size() < kCommentsPerStep) return;
    store(step);
    step.clear();
  });
  store(step);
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
    auto comments = message.find("comments");
    if (comments == message.end() || !comments->is_array()) return std::nullopt;
    list.parsed_ = &*comments;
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
  forEachOfText([&each](Json&& entry) { each(entry); });
}

void KLTCommentList::forEachTaken(const std::function<void(Json&&)>& each) const {
  if (parsed_) {
    for (const auto& entry : *parsed_) each(Json(entry));
    return;
  }
  forEachOfText(each);
}

void KLTCommentList::forEachOfText(const std::function<void(Json&&)>& each) const {
  const char* const end = text_.data() + text_.size();
  const char* p = skipBlanks(text_.data() + 1, end);
  while (p < end && *p != ']') {
    const char* entryEnd = skipValue(p, end);
    if (auto entry = foundation::json::parse(std::string_view(p, std::size_t(entryEnd - p)))) each(std::move(*entry));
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
  entity->updateSync([&] { applyComment(entity->managedObject(), Json(*comment), messageId); });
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
  forEachStep(list, [](const Json&) {}, [&](std::vector<Json>& step) {
    storeStep(step, messageId, *context, [&](const objectstore::ObjectPtr& row, bool made) {
      auto entity = KPManagedObject::wrap<KLTCommentEntity>(row);
      if (made) entity->setIsNew(true);
      stored.push_back(std::move(entity));
    });
  });
  return stored;
}

bool KLTComment::storeCommentList(const KLTCommentList& comments, const KLTMessageEntityPtr& message) {
  if (!message) return false;
  const auto& stored = *message->managedObject();
  bool open = false;
  std::optional<std::string> messageId;
  std::optional<std::size_t> storedSize;
  message->updateSync([&] {
    open = storeContext() != nullptr;
    messageId = message->oid();
    storedSize = stored.jsonTextSize("comments");
  });
  if (!open) return false;
  // The text setComments would store for the list (the compact list, its entries' compact texts joined by commas) is
  // made as the rows are stored. While it agrees with the stored one it is compared a piece at a time and kept no
  // further; from where it differs it is kept whole (the part that agreed read back from the store once), so that a
  // list loaded again as it was reads and writes nothing whole, and any other is read once. Storage queue.
  bool same = storedSize.has_value();
  std::size_t agreed = 0;   // bytes of the text found in the stored one
  std::string text = "[";  // while the same: the text after those bytes; else the whole text
  bool writable = true;
  const auto keepWhole = [&] {
    same = false;
    std::string whole;
    // The list's own text is at least as long as its compact text, but for escapes written longer in it.
    whole.reserve(std::max(comments.text_.size(), agreed + text.size()) + 1);
    if (agreed > 0) {
      if (auto storedText = stored.jsonText("comments")) whole.assign(*storedText, 0, agreed);
    }
    whole += text;
    text = std::move(whole);
  };
  const auto compare = [&] {
    if (!stored.jsonTextHolds("comments", agreed, text)) return keepWhole();
    agreed += text.size();
    text.clear();
  };
  if (!same) keepWhole();
  // Each step in a store block of its own: the storage queue serves every other read and write between two steps,
  // and the store saves the rows as they pile up rather than holding the whole list unsaved.
  forEachStep(
      comments,
      [&](const Json& entry) {
        if (!writable) return;
        if (text.size() > 1 || agreed > 0) text.push_back(',');
        try {
          text.append(entry.dump());
        } catch (const std::exception&) {
          writable = false;  // no text for the list then, as compactText gives none
        }
      },
      [&](std::vector<Json>& step) {
        message->updateSync([&] {
          auto context = storeContext();
          if (!context) return;
          storeStep(step, messageId, *context, [&](const objectstore::ObjectPtr& row, bool) {
            message->managedObject()->addRelated("commentSet", row);
          });
          if (writable && same && text.size() >= kComparedPiece) compare();
        });
      });
  bool written = false;
  message->updateSync([&] {
    if (writable) {
      text.push_back(']');
      if (same) {
        compare();
        // The stored text may also be longer: the new one is then a part of it.
        if (same && stored.jsonTextSize("comments") != agreed) keepWhole();
      }
      if (!same) {
        message->setCommentsText(std::make_shared<const std::string>(std::move(text)));
        written = true;
      }
    }
    message->commentsChanged();
  });
  return written;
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
