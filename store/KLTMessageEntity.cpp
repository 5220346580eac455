/*
 * Reads and writes class messages and their comments in the object store, turning ids into
 * predicates and rows into shared entity objects. Store work runs on the storage queue:
 * synchronous finders wait for it, and asynchronous ones hand their result to the main queue. Each
 * message keeps a small comment preview in a cache behind a mutex, filled by window and id reads
 * or on first use. Changes to the comment set go through commentsChanged, which reads the preview
 * again, keeps it and then tells the subscribers.
 */
#include "store/KLTMessageEntity.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "store/KLTComment.h"
#include "store/KLTSignedInUser.h"

using foundation::Json;
using objectstore::Predicate;

std::vector<std::string> splitClazzIds(const std::string& clazzIds) { return foundation::str::split(clazzIds, ","); }

namespace {

using foundation::str::isNonEmpty;

Json idOrNull(const std::optional<std::string>& id) { return id ? Json(*id) : Json(nullptr); }

// (clazz_id == id1 OR clazz_id == id2 …) AND user_id == user [AND state == 1]; nothing when either is missing.
std::optional<Predicate> userClassesPredicate(const std::optional<std::string>& userId,
                                              const std::optional<std::string>& clazzIds, bool sentOnly) {
  if (!userId || !clazzIds) return std::nullopt;
  std::vector<Predicate> classes;
  for (const auto& id : splitClazzIds(*clazzIds)) {
    classes.push_back(*KPDBHelper::andPredicateWithCondition(Json{{"clazz_id", id}}));
  }
  // The classes are joined by OR into one term before the AND, so the user condition, and the
  // state condition if asked for, applies to each class.
  std::vector<Predicate> terms{*KPDBHelper::orPredicateWithPredicates(classes),
                               *KPDBHelper::andPredicateWithCondition(Json{{"user_id", *userId}})};
  if (sentOnly) terms.push_back(*KPDBHelper::andPredicateWithCondition(Json{{"state", 1}}));
  return KPDBHelper::andPredicateWithPredicates(terms);
}

// The user's messages of each class: user_id == user AND clazz_id == id, one per class id.
std::vector<Predicate> userClassPredicates(const std::optional<std::string>& userId,
                                           const std::optional<std::string>& clazzIds) {
  std::vector<Predicate> each;
  // An empty result also tells the window finders that there is nothing to ask the store for.
  if (!userId || !clazzIds) return each;
  for (const auto& id : splitClazzIds(*clazzIds))
    each.push_back(*KPDBHelper::andPredicateWithCondition(Json{{"user_id", *userId}, {"clazz_id", id}}));
  return each;
}

}  // namespace

// Subscribers of didChangeComments get a completion here, so their streams end together with the
// entity.
KLTMessageEntity::~KLTMessageEntity() { commentChanges_.sendCompleted(); }

// The class is also the chat group of the item; writing both here keeps the two attributes from
// drifting apart.
void KLTMessageEntity::setClazz_id(std::optional<std::string> v) {
  setAttribute("clazz_id", asJson(v));
  setAttribute("group_id", asJson(v));
}

void KLTMessageEntity::setSend_user_id(std::optional<std::string> v) {
  setAttribute("send_user_id", asJson(v));
  setAttribute("from_id", asJson(v));
}

// Values set by key name need the same copying as the typed setters. The copy goes to the base
// method by its qualified name, so it does not pass through this override again.
void KLTMessageEntity::setValueForKey(const std::string& key, const Json& value) {
  KPManagedObject::setValueForKey(key, value);
  if (key == "send_user_id") KPManagedObject::setValueForKey("from_id", value);
  if (key == "clazz_id") KPManagedObject::setValueForKey("group_id", value);
}

std::vector<KLTMessageEntityPtr> KLTMessageEntity::findByUserId(const std::optional<std::string>& userId,
                                                                const std::optional<std::string>& clazzIds) {
  auto predicate = userClassesPredicate(userId, clazzIds, false);
  if (!predicate) return {};
  return fetchByPredicate(predicate, 0, 0, KPDBHelper::sortWithCondition({{"created_at", false}}));
}

namespace {

// The window read; storage queue only. Each query reads one class, so that it follows the store's (user, class,
// time) index: a query over several classes would read every message of them to sort them. The classes' newest are
// merged. Messages without a created_at come with the last window: they sort nowhere in time, and a window bounded
// by created_at would never reach them.
KLTMessageEntity::Window readWindowMessages(const std::vector<Predicate>& classes, std::optional<std::int64_t> before,
                                            std::size_t count) {
  const auto newestFirst = KPDBHelper::sortWithCondition({{"created_at", false}});
  // Each class is asked for the full limit, since the newest messages may all belong to one class.
  auto fromEachClass = [&](const Predicate& condition, std::size_t limit) {
    std::vector<KLTMessageEntityPtr> found;
    for (const auto& clazz : classes) {
      auto some = KLTMessageEntity::fetchOnStorageQueue(clazz && condition, limit, 0, newestFirst);
      found.insert(found.end(), some.begin(), some.end());
    }
    return found;
  };
  KLTMessageEntity::Window window;
  // Without a bound the query still demands a created_at, because messages lacking one are added
  // separately below and would otherwise appear twice.
  window.messages = fromEachClass(before ? Predicate::less("created_at", Json(*before))
                                         : Predicate::negation(Predicate::isAbsent("created_at")),
                                  count);
  // Each class comes sorted, but the joined list does not. With a count of 3, times 90, 70, 50
  // from one class and 80, 60, 40 from another become 90, 80, 70, 60, 50, 40, of which the first
  // three are kept.
  std::stable_sort(window.messages.begin(), window.messages.end(), [](const auto& a, const auto& b) {
    return a->created_at().value_or(0) > b->created_at().value_or(0);
  });
  // A total below the count means that no class reached its limit, so nothing older is left and
  // start stays empty. A count of 0 stands for no limit. When the total equals the count exactly,
  // a start is still given, and the next window finds out whether anything remains.
  if (count == 0 || window.messages.size() < count) {
    for (auto& message : fromEachClass(Predicate::isAbsent("created_at"), 0))
      window.messages.push_back(std::move(message));
    return window;
  }
  window.messages.resize(count);
  // The caller passes this time back as `before` to get the next older window.
  window.start = window.messages.back()->created_at();
  // The next window takes only times strictly below start, so a message of this same instant that
  // was cut off by the resize would be skipped for good. Reading the whole instant without a limit
  // brings those back. Duplicates are found by comparing pointers, which relies on one row giving
  // the same entity object while it is alive.
  for (auto& message : fromEachClass(Predicate::equal("created_at", Json(*window.start)), 0))
    if (std::find(window.messages.begin(), window.messages.end(), message) == window.messages.end())
      window.messages.push_back(std::move(message));
  return window;
}

// The window with each message's comment preview read too, so that the cards showing them need not wait for the
// store.
KLTMessageEntity::Window readMessageWindow(const std::vector<Predicate>& classes, std::optional<std::int64_t> before,
                                           std::size_t count) {
  auto window = readWindowMessages(classes, before, count);
  for (const auto& message : window.messages) message->loadCommentPreview();
  return window;
}

}  // namespace

KLTMessageEntity::Window KLTMessageEntity::findWindowByUserId(const std::optional<std::string>& userId,
                                                              const std::optional<std::string>& clazzIds,
                                                              std::optional<std::int64_t> before, std::size_t count) {
  Window window;
  const auto classes = userClassPredicates(userId, clazzIds);
  // The block may capture locals by reference because runSync returns only after it has run.
  if (!classes.empty()) runSync([&] { window = readMessageWindow(classes, before, count); });
  return window;
}

void KLTMessageEntity::findWindowByUserIdAsync(const std::optional<std::string>& userId,
                                               const std::optional<std::string>& clazzIds,
                                               std::optional<std::int64_t> before, std::size_t count,
                                               std::function<void(Window)> completion) {
  auto classes = userClassPredicates(userId, clazzIds);
  if (classes.empty()) {
    // Even an empty answer is posted to the main queue, so the completion does not run before this
    // call has returned when it is made from the main thread.
    dispatch::mainQueue()->async([completion = std::move(completion)] { completion({}); });
    return;
  }
  // The predicates are moved into the block, since the caller's id strings are held by reference
  // and may be gone when it runs.
  runAsync([classes = std::move(classes), before, count, completion = std::move(completion)]() mutable {
    // The window is read in the capture initializer, which is evaluated here on the storage queue
    // before the block is posted. Moving that call into the body would run the store read on the
    // main thread.
    dispatch::mainQueue()->async(
        [window = readMessageWindow(classes, before, count), completion = std::move(completion)]() mutable {
          completion(std::move(window));
        });
  });
}

std::vector<KLTMessageEntityPtr> KLTMessageEntity::findByUserIdSince(const std::optional<std::string>& userId,
                                                                     const std::optional<std::string>& clazzIds,
                                                                     std::optional<std::int64_t> since) {
  auto predicate = userClassesPredicate(userId, clazzIds, false);
  if (!predicate) return {};
  // The bound is inclusive: a caller passing its newest known time gets that message again, but
  // does not miss another one created at the same instant.
  if (since) predicate = *predicate && Predicate::greaterOrEqual("created_at", Json(*since));
  return fetchByPredicate(predicate, 0, 0, KPDBHelper::sortWithCondition({{"created_at", false}}));
}

namespace {

// Storage queue only.
std::vector<KLTMessageEntityPtr> readMessagesByObjectId(const std::vector<std::int64_t>& ids) {
  std::vector<KLTMessageEntityPtr> found;
  auto store = KPManagedObject::storage();
  auto context = store ? store->managedObjectContext() : nullptr;
  // Without an open store the result is an empty list, not a list of nulls, so callers must not
  // index it by position before checking its size.
  if (!context) return found;
  found.reserve(ids.size());
  for (const auto id : ids) {
    auto message = KPManagedObject::wrap<KLTMessageEntity>(context->objectWithId(KLTMessageEntity::kEntityName, id));
    if (message) message->loadCommentPreview();
    // A null is pushed as well, which keeps result i matched to id i: for ids 7, 8, 9 with 8
    // deleted, the list is message, null, message.
    found.push_back(std::move(message));
  }
  return found;
}

}  // namespace

std::vector<KLTMessageEntityPtr> KLTMessageEntity::findByObjectIds(const std::vector<std::int64_t>& ids) {
  std::vector<KLTMessageEntityPtr> found;
  if (!ids.empty()) runSync([&] { found = readMessagesByObjectId(ids); });
  return found;
}

void KLTMessageEntity::findByObjectIdsAsync(std::vector<std::int64_t> ids,
                                            std::function<void(std::vector<KLTMessageEntityPtr>)> completion) {
  runAsync([ids = std::move(ids), completion = std::move(completion)]() mutable {
    // As with windows, the read happens in the capture on the storage queue, and only the finished
    // list travels to the main queue.
    dispatch::mainQueue()->async(
        [found = readMessagesByObjectId(ids), completion = std::move(completion)]() mutable {
          completion(std::move(found));
        });
  });
}

KLTMessageEntityPtr KLTMessageEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                           const std::optional<std::string>& messageId,
                                                           const std::optional<std::string>& messageKey) {
  // The key wins when both are given: with key "k1" and id "55" the row is looked up by user and
  // "k1" alone, and the id is not compared.
  if (isNonEmpty(messageKey)) {
    return fetchOrInsertByCondition(Json{{"user_id", idOrNull(userId)}, {"message_key", *messageKey}});
  }
  if (isNonEmpty(messageId)) {
    return fetchOrInsertByCondition(Json{{"user_id", idOrNull(userId)}, {"oid", *messageId}});
  }
  return nullptr;
}

KLTMessageEntityPtr KLTMessageEntity::findOrInsertByUserId(const std::optional<std::string>& userId,
                                                           const std::optional<std::string>& messageKey) {
  return fetchOrInsertByCondition(Json{{"user_id", idOrNull(userId)}, {"message_key", idOrNull(messageKey)}});
}

KLTMessageEntityPtr KLTMessageEntity::findByUserIdMessageKey(const std::optional<std::string>& userId,
                                                             const std::optional<std::string>& messageKey) {
  // Returning early keeps an empty key from matching some unrelated row that has an empty key too.
  if (!isNonEmpty(messageKey)) return nullptr;
  return fetchFirst(
      KPDBHelper::andPredicateWithCondition(Json{{"user_id", idOrNull(userId)}, {"message_key", *messageKey}}));
}

KLTMessageEntityPtr KLTMessageEntity::findByUserIdMessageId(const std::optional<std::string>& userId,
                                                            const std::optional<std::string>& messageId) {
  return fetchFirst(
      KPDBHelper::andPredicateWithCondition(Json{{"user_id", idOrNull(userId)}, {"oid", idOrNull(messageId)}}));
}

KLTMessageEntityPtr KLTMessageEntity::latestMessageByUserId(const std::optional<std::string>& userId,
                                                            const std::optional<std::string>& clazzIds) {
  auto predicate = userClassesPredicate(userId, clazzIds, true);
  if (!predicate) return nullptr;
  return fetchFirst(predicate, KPDBHelper::sortWithCondition({{"created_at", false}}));
}

KLTMessageEntityPtr KLTMessageEntity::ealiestMessageByUserId(const std::optional<std::string>& userId,
                                                             const std::optional<std::string>& clazzIds) {
  auto predicate = userClassesPredicate(userId, clazzIds, true);
  if (!predicate) return nullptr;
  // The flag means ascending, so the first row fetched is the oldest; the newest is found above
  // with false.
  return fetchFirst(predicate, KPDBHelper::sortWithCondition({{"created_at", true}}));
}

std::vector<KLTMessageEntityPtr> KLTMessageEntity::findAllUnSentMessage() {
  return fetchByPredicate(Predicate::equal("state", Json(KLTMessageSendStateSending)) ||
                          Predicate::equal("state", Json(KLTMessageSendStateCreated)));
}

// ---- comment relation

namespace {

// Oldest first; comments without a time first, those of one time in the order given.
void sortOldestFirst(std::vector<KLTCommentEntityPtr>& comments) {
  std::stable_sort(comments.begin(), comments.end(), [](const KLTCommentEntityPtr& a, const KLTCommentEntityPtr& b) {
    return a->created_at().value_or(0) < b->created_at().value_or(0);
  });
}

}  // namespace

// A kept preview is returned without touching the storage queue. Otherwise the read runs there and
// the result is picked up within the same block.
KLTMessageEntity::CommentPreview KLTMessageEntity::commentPreview() const {
  // The lock covers just the copy. Holding it across runSync would deadlock, because
  // loadCommentPreview takes the same mutex on the storage queue.
  auto kept = [this] {
    std::lock_guard lock(commentCache_->mutex);
    return commentCache_->preview;
  };
  auto preview = kept();
  if (!preview) {
    runSync([&] {
      loadCommentPreview();
      preview = kept();
    });
  }
  return preview ? std::move(*preview) : CommentPreview{};
}

std::vector<KLTCommentEntityPtr> KLTMessageEntity::commentList() const {
  auto preview = commentPreview();
  // With 3 comments the preview holds all 3 and is returned at once; with 9 it holds 4, so the
  // full set is read below.
  if (preview.isWhole()) return std::move(preview.latest);
  std::vector<KLTCommentEntityPtr> list;
  runSync([&] { list = readCommentSet(); });
  sortOldestFirst(list);
  return list;
}

void KLTMessageEntity::loadCommentPreview() const {
  {
    // The lock is released before the store is read, so other threads asking for the preview are
    // not held up by the query. Two loads cannot overlap because this runs on the storage queue
    // only.
    std::lock_guard lock(commentCache_->mutex);
    if (commentCache_->preview) return;
  }
  keepCommentPreview(readCommentPreview());
}

std::vector<KLTCommentEntityPtr> KLTMessageEntity::readCommentSet() const {
  std::vector<KLTCommentEntityPtr> set;
  for (const auto& object : managedObject()->relatedSet("commentSet")) set.push_back(wrap<KLTCommentEntity>(object));
  return set;
}

KLTMessageEntity::CommentPreview KLTMessageEntity::readCommentPreview() const {
  CommentPreview preview;
  auto store = storage();
  auto context = store ? store->managedObjectContext() : nullptr;
  // A closed store or an invalid row gives a count of 0 with no comments, which isWhole reports as
  // complete.
  if (!context || managedObject()->state() == objectstore::Object::State::Invalid) return preview;
  // The newest few, and the count only when there may be more: the others are never made into objects.
  const auto mine = Predicate::related("message", managedObject());
  // The fetch is newest first so that the limit keeps the newest; the reversal after it restores
  // the oldest-first order that cards show.
  preview.latest = KLTCommentEntity::fetchOnStorageQueue(mine, kCommentPreviewCount, 0,
                                                         KPDBHelper::sortWithCondition({{"created_at", false}}));
  std::reverse(preview.latest.begin(), preview.latest.end());
  // Finding 3 proves there are just 3, so no count query is needed. Finding 4, the limit, could
  // mean 4 or 50, and only then is the store asked to count.
  preview.count = preview.latest.size() < kCommentPreviewCount
                      ? preview.latest.size()
                      : context->count(objectstore::FetchRequest(KLTCommentEntity::kEntityName, mine));
  return preview;
}

void KLTMessageEntity::keepCommentPreview(CommentPreview preview) const {
  // The flag is read and written without the mutex, which is sound only as long as this method
  // stays on the storage queue.
  if (!commentCache_->observed) {
    // Changes made through this entity keep the new preview; any other change of the set (a rollback, a comment
    // moved from its side) only drops it, and the next read fetches it again.
    commentCache_->observed = true;
    // The observer holds the cache weakly, so it does not prolong the cache's life and does
    // nothing once the entity has let go of it.
    commentSetObservation_ = managedObject()->observe(
        "commentSet", [cache = std::weak_ptr<CommentCache>(commentCache_)](objectstore::Object&, const std::string&,
                                                                          const std::optional<Json>&) {
          if (auto kept = cache.lock()) {
            std::lock_guard lock(kept->mutex);
            kept->preview.reset();
          }
        });
  }
  std::lock_guard lock(commentCache_->mutex);
  commentCache_->preview = std::move(preview);
}

void KLTMessageEntity::commentsChanged() {
  // The newest few and the count are read from the store: a change to a long list makes no object of the others.
  auto preview = readCommentPreview();
  // The edits to the set have made the observer drop the old preview, so the new one is stored
  // after them, and before anyone is told: a listener that calls commentPreview in response finds
  // the new value.
  keepCommentPreview(preview);
  announce("commentSet", std::nullopt);
  commentChanges_.sendNext(preview);
}

// The set is changed in full before the single call to commentsChanged, so adding three comments
// costs one preview read and sends one change. Null entries are skipped.
void KLTMessageEntity::addCommentSet(const std::vector<KLTCommentEntityPtr>& comments) {
  for (const auto& comment : comments) {
    if (comment) managedObject()->addRelated("commentSet", comment->managedObject());
  }
  commentsChanged();
}

// Works as adding does: one notice for the whole batch, sent even when the list is empty.
void KLTMessageEntity::removeCommentSet(const std::vector<KLTCommentEntityPtr>& comments) {
  for (const auto& comment : comments) {
    if (comment) managedObject()->removeRelated("commentSet", comment->managedObject());
  }
  commentsChanged();
}

void KLTMessageEntity::addCommentSetObject(const KLTCommentEntityPtr& comment) { addCommentSet({comment}); }

void KLTMessageEntity::removeCommentSetObject(const KLTCommentEntityPtr& comment) { removeCommentSet({comment}); }

void KLTMessageEntity::removeAllComments() {
  managedObject()->removeAllRelated("commentSet");
  commentsChanged();
}

rx::Signal<KLTMessageEntity::CommentPreview> KLTMessageEntity::didChangeComments() const {
  // Changes are sent from the storage queue, so delivery is moved to the main thread for the
  // screens that listen.
  return commentChanges_.signal().deliverOnMain();
}

// ---- comments

KLTMessageEntityPtr KLTCommentEntity::message() const {
  KLTMessageEntityPtr found;
  // The relation is followed inside a store block, and the entity is made there too, so the caller
  // may be on another thread.
  runSync([&] { found = wrap<KLTMessageEntity>(managedObject()->related("message")); });
  return found;
}

bool KLTCommentEntity::isSender() const {
  const auto me = KLTSignedInUser::userId();
  // The test of `me` matters: two empty optionals compare equal, so without it a comment lacking
  // an author would count as one's own when nobody is signed in.
  return me && from_user_id() == me;
}

void KLTCommentEntity::setValueForKey(const std::string& key, const Json& value) {
  KPManagedObject::setValueForKey(key, value);
  // keyCopyOf gives null for a key that has no second name, and then only the key itself is
  // stored.
  if (const char* copy = KLTComment::keyCopyOf(key)) KPManagedObject::setValueForKey(copy, value);
}

void KLTCommentEntity::setValuesOfRow(const objectstore::ObjectPtr& row, Json&& dictionary) {
  // The copies are added to the dictionary first because the values go straight to the row, where
  // the setValueForKey override above does not get to add them.
  KLTComment::addKeyCopies(dictionary);
  setValuesOf(row, std::move(dictionary));
}

KLTCommentEntityPtr KLTCommentEntity::findOrInsertCommentById(const std::optional<std::string>& commentId) {
  // Without this check, comments lacking an id would be looked up by the same empty value and end
  // up sharing one row.
  if (!isNonEmpty(commentId)) return nullptr;
  return fetchOrInsertByCondition(Json{{"oid", *commentId}});
}

std::vector<KLTCommentEntityPtr> KLTCommentEntity::findCommentsByIds(const std::optional<std::string>& commentIds) {
  if (!commentIds) return {};
  std::vector<Predicate> terms;
  // The text "3,5" becomes oid == "3" OR oid == "5" in a single fetch. No sort is given, so the
  // result need not follow the order of the ids, and ids that are not stored are simply absent.
  for (const auto& id : splitClazzIds(*commentIds)) terms.push_back(Predicate::equal("oid", Json(id)));
  return fetchByPredicate(KPDBHelper::orPredicateWithPredicates(terms));
}
