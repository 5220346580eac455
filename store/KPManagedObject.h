#pragma once
// The stored-entity base and the entity helpers.
//
// Every stored entity class derives from KPEntity<Self> and names its model entity with `kEntityName` (the class
// name). The class operations fetch, insert and find-or-insert rows of that entity, each as one synchronous block
// on the storage queue of the store in use (KPHelper::storage()). One entity object stands for one stored object
// while it is held; fetching the same row again gives the same entity object.
//
// Reading values is safe from any thread: an entity object keeps a copy of its values that its writes keep up to
// date (a long JSON value as its text, shared with the stored object and parsed at each read; a value the model reads
// only when asked, objectstore::Attribute::readWhenAsked, is read from the store at each read, waiting for its store's
// queue). Values are written only inside update blocks (updateSync / updateAsync), which run on the storage queue;
// writing elsewhere throws std::logic_error. No fetch, insert, find-or-insert or updateSync may be started from
// inside an update block (such a call runs in place rather than wait for its own queue); updateAsync may.
//
// Conditions are dictionaries {attribute: value} joined with AND. A condition whose value is null matches nothing,
// so a missing user id never widens a fetch to every user's rows.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/objectstore/Object.h"
#include "platform/objectstore/Predicate.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
#include "store/CoreDataStorage.h"

// Predicates and sort orders built from dictionaries.
namespace KPDBHelper {

using objectstore::Predicate;
using objectstore::SortDescriptor;

// One "key == value" term per entry (numbers match text attributes by their text form and numeric texts match
// number attributes by value). A null value gives a term that matches nothing. Nothing for a non-dictionary.
std::vector<Predicate> predicatesWithCondition(const std::optional<foundation::Json>& condition);
std::optional<Predicate> andPredicateWithCondition(const std::optional<foundation::Json>& condition);
std::optional<Predicate> orPredicateWithCondition(const std::optional<foundation::Json>& condition);
// Conjunction / disjunction; nothing for an empty list.
std::optional<Predicate> andPredicateWithPredicates(const std::vector<Predicate>& predicates);
std::optional<Predicate> orPredicateWithPredicates(const std::vector<Predicate>& predicates);
std::optional<Predicate> notPredicateWithPredicate(const std::optional<Predicate>& predicate);
// One descriptor per entry, in order; true for ascending.
std::vector<SortDescriptor> sortWithCondition(const std::vector<std::pair<std::string, bool>>& condition);
// True when the dictionary has an entry whose value is null (such a condition can never find or make a row).
bool hasNullValue(const foundation::Json& condition);

}  // namespace KPDBHelper

class KPManagedObject : public foundation::KeyValueCoding, public std::enable_shared_from_this<KPManagedObject> {
 public:
  // Made on the storage queue by the helpers (through wrap()).
  explicit KPManagedObject(objectstore::ObjectPtr object);
  ~KPManagedObject() override;
  KPManagedObject(const KPManagedObject&) = delete;
  KPManagedObject& operator=(const KPManagedObject&) = delete;

  // The store in use.
  static std::shared_ptr<CoreDataStorage> storage();

  const objectstore::ObjectPtr& managedObject() const { return object_; }
  const std::string& entityName() const { return object_->entity().name; }

  // Set only on the object an insert answers; a row fetched as a new entity object answers false.
  bool isNew() const { return isNew_.load(); }
  void setIsNew(bool isNew);

  // Values by key, from any thread; std::nullopt for keys without an attribute or without a value.
  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  // Sets one key (storage queue). Keys that name no attribute are ignored; null clears the value; a value of the
  // wrong type is refused (logged) and the old value stays. Entities that map keys override it.
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
  // Sets every key of a dictionary (storage queue): "created_at" and "message_confirm_status" as integers, from a
  // number or a text that is wholly one (a time's fraction is dropped, a status is one of -1…2; any other value is
  // skipped: the stored one stays), a boolean for an integer attribute not at all, every other value as it is (the store refuses a value of
  // the wrong type).
  void setValuesForKeysWithDictionary(const std::optional<foundation::Json>& dictionary);
  void setValuesForKeys(const foundation::Json& dictionary) override { setValuesForKeysWithDictionary(dictionary); }
  // Sets every key of a dictionary on a stored object (storage queue) as setValuesForKeysWithDictionary does: through
  // its entity object when one is alive (its copy of the values and the key's followers hear of them), else on the
  // stored object itself without making one (an entity object made later reads the values from it), which spares a
  // long list's rows an entity object each. A class whose setValueForKey sets more keys than it is given adds them
  // to the dictionary first (KLTCommentEntity::setValuesOfRow). Takes the dictionary's values.
  static void setValuesOf(const objectstore::ObjectPtr& object, foundation::Json&& dictionary);

  // Does nothing (rows are changed through the update blocks).
  void update() {}
  // Runs the block on the storage queue and returns after it ran.
  void updateSync(const std::function<void()>& block);
  // Queues the block on the storage queue and returns at once.
  void updateAsync(std::function<void()> block);
  // Queues the block; with `immediately` the store saves right after it, in the same queued step.
  void updateAsync(std::function<void()> block, bool immediately);
  // Does nothing: rows are never deleted.
  void remove() {}

  // The new values of one key (std::nullopt when cleared), delivered on the main thread; nothing at
  // subscription. Ends when the entity object goes away.
  rx::Signal<std::optional<foundation::Json>> signalForKey(const std::string& key) const;

  // The entity object of a stored object, made (of type T) when none is alive. Storage queue only.
  template <class T>
  static std::shared_ptr<T> wrap(const objectstore::ObjectPtr& object) {
    if (!object) return nullptr;
    return std::static_pointer_cast<T>(
        wrapObject(object, [](const objectstore::ObjectPtr& o) { return std::make_shared<T>(o); }));
  }

 protected:
  // Writes one attribute (storage queue); std::nullopt clears it. Answers false when the value was refused.
  bool setAttribute(const std::string& key, std::optional<foundation::Json> value);
  // The same on a stored object, logging a refusal; without an entity object to keep the value.
  static bool setStoredValue(objectstore::Object& object, const std::string& key,
                             std::optional<foundation::Json> value);
  // Writes a JSON attribute as its text (storage queue), which must be JSON: a long value made as text is never
  // parsed here. Answers false when it was refused.
  bool setAttributeText(const std::string& key, std::shared_ptr<const std::string> text);
  // Tells the key's observers of a change that is not an attribute write (relations, the new-object flag).
  void announce(const std::string& key, const std::optional<foundation::Json>& value) const;

  std::optional<std::string> textValue(const std::string& key) const;
  std::optional<std::int64_t> integerValue(const std::string& key) const;
  std::optional<double> realValue(const std::string& key) const;
  std::optional<bool> boolValue(const std::string& key) const;

  // Runs `block` on the storage queue now (in place when already there), waiting for it.
  static void runSync(const std::function<void()>& block);
  // Queues `block` on the storage queue and returns at once (nothing runs without a store): reads that must not
  // hold the caller up, which hand their result to the main queue themselves.
  static void runAsync(std::function<void()> block);

 private:
  using Factory = std::function<std::shared_ptr<KPManagedObject>(const objectstore::ObjectPtr&)>;
  static std::shared_ptr<KPManagedObject> wrapObject(const objectstore::ObjectPtr& object, const Factory& make);

  // Reads the attribute's stored value into values_ or texts_ (mutex_ held, or in the constructor).
  void keepLocked(const objectstore::Attribute& attribute);
  // After a write of the key: the value kept anew and, when anyone follows that key, announced (a long JSON value is
  // parsed only for a follower of its own key, never for one of another key).
  void didWrite(const std::string& key);
  // The changes of one key, made at its first follower (mutex_ held).
  rx::Subject<std::optional<foundation::Json>> keyChangesLocked(const std::string& key) const;

  objectstore::ObjectPtr object_;
  mutable std::mutex mutex_;
  std::map<std::string, foundation::Json, std::less<>> values_;
  // Long JSON values (a message's comment list) as the store's text, shared with it and parsed when read: a value
  // no screen reads costs its text only, and once.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> texts_;
  std::atomic<bool> isNew_{false};
  // One subject per followed key, so that a write knows whether anyone follows its key.
  mutable std::map<std::string, rx::Subject<std::optional<foundation::Json>>, std::less<>> keyChanges_;
};

// The class operations of an entity class T (which derives from KPEntity<T>).
template <class T>
class KPEntity : public KPManagedObject {
 public:
  using KPManagedObject::KPManagedObject;
  using Ptr = std::shared_ptr<T>;

  // The objects matching the predicate (every object without one), in the given order, after `offset` objects,
  // at most `limit` of them (0: no limit). Unsaved changes are included. Empty when there is no store.
  static std::vector<Ptr> fetchByPredicate(const std::optional<objectstore::Predicate>& predicate,
                                           std::size_t limit = 0, std::size_t offset = 0,
                                           const std::vector<objectstore::SortDescriptor>& sorts = {}) {
    std::vector<Ptr> result;
    auto store = storage();
    if (!store) return result;
    store->executeBlock([&] { result = fetchOnStorageQueue(predicate, limit, offset, sorts); });
    return result;
  }
  static std::vector<Ptr> fetchByPredicate(const std::optional<objectstore::Predicate>& predicate, std::size_t limit,
                                           const std::vector<objectstore::SortDescriptor>& sorts) {
    return fetchByPredicate(predicate, limit, 0, sorts);
  }
  // The same fetch for a block that already runs on the storage queue (runSync, runAsync), so that several fetches
  // see the store in one state. Storage queue only.
  static std::vector<Ptr> fetchOnStorageQueue(const std::optional<objectstore::Predicate>& predicate,
                                              std::size_t limit = 0, std::size_t offset = 0,
                                              const std::vector<objectstore::SortDescriptor>& sorts = {}) {
    std::vector<Ptr> result;
    auto store = storage();
    auto context = store ? store->managedObjectContext() : nullptr;
    if (!context) return result;
    auto objects = context->fetch(objectstore::FetchRequest(T::kEntityName, predicate, sorts, limit, offset));
    result.reserve(objects.size());
    for (const auto& object : objects) result.push_back(wrap<T>(object));
    return result;
  }
  // The first match, or nullptr.
  static Ptr fetchFirst(const std::optional<objectstore::Predicate>& predicate,
                        const std::vector<objectstore::SortDescriptor>& sorts = {}) {
    auto found = fetchByPredicate(predicate, 1, 0, sorts);
    return found.empty() ? nullptr : found.front();
  }

  static Ptr insert() { return insertWithParam(std::nullopt); }
  // A new object with the parameters applied (setValuesForKeysWithDictionary), marked new. Nothing without a store.
  static Ptr insertWithParam(const std::optional<foundation::Json>& param) {
    Ptr made;
    auto store = storage();
    if (!store) return nullptr;
    store->executeBlock([&] {
      auto context = store->managedObjectContext();
      if (!context) return;
      made = wrap<T>(context->insert(T::kEntityName));
      if (param) made->setValuesForKeysWithDictionary(param);
    });
    if (made) made->setIsNew(true);
    return made;
  }

  // The first object matching the predicate with the parameters applied, or a new object made from them (marked
  // new). The fetch and the insert are one block: two threads that look for the same missing row at once find one
  // row, never make two (a class's read state split over two rows showed part of its unread count).
  static Ptr fetchOrInsertByPredicate(const std::optional<objectstore::Predicate>& predicate,
                                      const std::optional<foundation::Json>& param) {
    Ptr row;
    bool made = false;
    auto store = storage();
    if (!store) return nullptr;
    store->executeBlock([&] {
      auto found = fetchOnStorageQueue(predicate, 1);
      if (!found.empty()) {
        row = std::move(found.front());
      } else if (auto context = store->managedObjectContext()) {
        row = wrap<T>(context->insert(T::kEntityName));
        made = row != nullptr;
      }
      if (row && param) row->setValuesForKeysWithDictionary(param);
    });
    if (made) row->setIsNew(true);
    return row;
  }
  // Find or insert by a condition dictionary that is also applied as the parameters, so a new row starts with its
  // key attributes set. A condition with a null value finds and makes nothing.
  static Ptr fetchOrInsertByCondition(const foundation::Json& condition) {
    if (!condition.is_object() || condition.empty() || KPDBHelper::hasNullValue(condition)) return nullptr;
    return fetchOrInsertByPredicate(KPDBHelper::andPredicateWithCondition(condition), condition);
  }
};
