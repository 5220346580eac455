#include "store/KLTComment.h"


#include <algorithm>
#include <span>
#include <unordered_map>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTSignedInUser.h"
#include "store/KPPreparedValues.h"

using foundation::Json;

namespace {

// The ids a list's rows are looked up by in one query, well within SQLite's limit of a statement's parameters.
constexpr std::size_t kCommentsPerStep = 100;
// A list at least this long gives the memory it took back to the system once it is saved.
constexpr std::size_t kReleasedAfter = 1'000;
// The text compared with the stored list at a time.
constexpr std::size_t kComparedPiece = 64 * 1024;

// Keys of a comment whose value its row also keeps under a second name.
constexpr std::pair<std::string_view, const char*> kKeyCopies[] = {{"to_user_id", "to_id"},
                                                                   {"from_user_id", "from_id"}};

// Told of each row a list's step stored, and whether the step made it.
using StoredRow = std::function<void(const objectstore::ObjectPtr& row, bool made)>;

// A comment's values as a reply gives them, with its message id: a null inside the list is absent and clears nothing
// on the stored comment. Takes the comment's values.
Json commentValues(Json&& comment, const std::optional<std::string>& messageId) {
  for (auto it = comment.begin(); it != comment.end();) it = it->is_null() ? comment.erase(it) : std::next(it);
  if (messageId && !messageId->empty()) comment["message_id"] = *messageId;
  return std::move(comment);
}

// A comment's values set on its row (KLTCommentEntity::setValuesOfRow: a row of a long list gets no entity object of
// its own). Takes the comment's values.
void applyComment(const objectstore::ObjectPtr& row, Json&& comment, const std::optional<std::string>& messageId) {
  KLTCommentEntity::setValuesOfRow(row, commentValues(std::move(comment), messageId));
}

// A comment of a list made ready for its row, on any thread: its id and the values applyComment sets, in their
// stored form.
struct PreparedComment {
  std::string id;
  objectstore::PreparedRow values;
};

// The comment made ready; nothing for an entry without a usable "oid". Takes the comment's values.
std::optional<PreparedComment> prepareComment(const objectstore::Entity& entity, Json&& comment,
                                              const std::optional<std::string>& messageId) {
  if (!comment.is_object()) return std::nullopt;
  auto id = foundation::json::identityValue(comment, "oid");
  if (!id || id->empty()) return std::nullopt;
  Json values = commentValues(std::move(comment), messageId);
  KLTComment::addKeyCopies(values);
  objectstore::PreparedRow row(entity);
  (void)row.add("oid", Json(*id));  // first, as a find-or-insert by the id sets it
  KPPreparedValues::add(row, std::move(values));
  return PreparedComment{std::move(*id), std::move(row)};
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
// stored row handed to `stored` in the order of the comments, with whether it was made. A comment listed twice finds
// the row its first listing made, also in an earlier step (the context's fetches see its unsaved rows, found by id).
// Takes the comments' values.
void storeStep(std::span<PreparedComment> comments, objectstore::Context& context, const StoredRow& stored) {
  if (comments.empty()) return;
  std::vector<Json> wanted;
  wanted.reserve(comments.size());
  for (const auto& comment : comments) wanted.emplace_back(comment.id);
  std::unordered_map<std::string, objectstore::ObjectPtr> rows;
  for (auto& row : context.fetch(objectstore::FetchRequest(KLTCommentEntity::kEntityName,
                                                           objectstore::Predicate::in("oid", std::move(wanted))))) {
    if (auto id = row->text("oid")) rows.emplace(*id, std::move(row));  // the first row of an id, as a find takes it
  }
  for (auto& comment : comments) {
    auto& row = rows[comment.id];
    const bool made = !row;
    if (made) row = context.insert(KLTCommentEntity::kEntityName);
    KPPreparedValues::setOn(row, std::move(comment.values));  // its "oid" is the id the row is found by
    stored(row, made);
  }
}

// The list's comments made ready (entries without a usable "oid" left out) and handed to `prepared` in their order;
// `entry` sees each entry first.
void prepareEach(const KLTCommentList& list, const objectstore::Entity& entity,
                 const std::optional<std::string>& messageId, const std::function<void(const Json&)>& entry,
                 const std::function<void(PreparedComment&&)>& prepared) {
  list.forEachTaken([&](Json&& comment) {
    entry(comment);
    if (auto ready = prepareComment(entity, std::move(comment), messageId)) prepared(std::move(*ready));
  });
}

// The comments stored kCommentsPerStep at a time (storeStep). Takes their values.
void storeInSteps(std::span<PreparedComment> comments, objectstore::Context& context, const StoredRow& stored) {
  for (std::size_t at = 0; at < comments.size(); at += kCommentsPerStep)
    storeStep(comments.subspan(at, std::min(kCommentsPerStep, comments.size() - at)), context, stored);
}

// Whether an object's JSON attribute holds exactly this text, compared a piece at a time (never read whole).
bool storesText(const objectstore::Object& object, const std::string& key, std::string_view text) {
  if (object.jsonTextSize(key) != text.size()) return false;
  for (std::size_t at = 0; at < text.size(); at += kComparedPiece)
    if (!object.jsonTextHolds(key, at, text.substr(at, kComparedPiece))) return false;
  return true;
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
  std::vector<PreparedComment> prepared;
  prepared.reserve(comments.size());
  prepareEach(list, *context->model().find(KLTCommentEntity::kEntityName), messageId, [](const Json&) {},
              [&](PreparedComment&& comment) { prepared.push_back(std::move(comment)); });
  stored.reserve(prepared.size());
  storeInSteps(prepared, *context, [&](const objectstore::ObjectPtr& row, bool made) {
    auto entity = KPManagedObject::wrap<KLTCommentEntity>(row);
    if (made) entity->setIsNew(true);
    stored.push_back(std::move(entity));
  });
  return stored;
}

bool KLTComment::storeCommentList(const KLTCommentList& comments, const KLTMessageEntityPtr& message) {
  if (!message) return false;
  std::shared_ptr<objectstore::Context> context;
  std::optional<std::string> messageId;
  message->updateSync([&] {
    context = storeContext();
    messageId = message->oid();
  });
  if (!context) return false;
  // Made ready here, off the storage queue: each comment parsed, its values checked and put in their stored form, and
  // the text setComments would store for the list (the compact list, its entries' compact texts joined by commas).
  // The store block then only finds and makes the rows and takes the values over.
  std::vector<PreparedComment> prepared;
  auto text = std::make_shared<std::string>("[");
  text->reserve(comments.text_.size() + 2);  // at least as long as the compact text, but for escapes written longer
  bool writable = true;
  prepareEach(
      comments, *context->model().find(KLTCommentEntity::kEntityName), messageId,
      [&](const Json& entry) { writable = writable && appendEntry(*text, entry); },
      [&](PreparedComment&& comment) { prepared.push_back(std::move(comment)); });
  if (writable) text->push_back(']');
  bool written = false;
  // One store block for the whole list: no other block sees part of it, and the store saves once after it.
  message->updateSync([&] {
    if (storeContext() != context) return;  // another store in use since: the rows were made ready for this one
    storeInSteps(prepared, *context, [&](const objectstore::ObjectPtr& row, bool) {
      message->managedObject()->addRelated("commentSet", row);
    });
    // The text is written unless the message stores exactly that text already: a list loaded again as it was reads
    // nothing whole and writes nothing.
    if (writable && !storesText(*message->managedObject(), "comments", *text)) {
      message->setCommentsText(std::move(text));
      written = true;
    }
    message->commentsChanged();
  });
  // What a long list's values and rows took is free once they are saved: it goes back to the system then rather than
  // stay with the threads that made them.
  if (prepared.size() >= kReleasedAfter) {
    prepared = {};
    if (auto store = KPManagedObject::storage()) store->scheduleSave([] { dispatch::giveBackFreeHeap(); });
  }
  return written;
}

const char* KLTComment::keyCopyOf(std::string_view key) {
  for (const auto& [from, to] : kKeyCopies)
    if (key == from) return to;
  return nullptr;
}

void KLTComment::addKeyCopies(Json& comment) {
  if (!comment.is_object()) return;
  for (const auto& [from, to] : kKeyCopies) {
    if (auto it = comment.find(std::string(from)); it != comment.end()) {
      Json value = *it;
      comment[to] = std::move(value);
    }
  }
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
