#include "store/KPManagedObject.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/objectstore/Context.h"
#include "store/KLTDatabase.h"
#include "store/KPPreparedValues.h"
#include "store/StoreLog.h"

using foundation::Json;
using objectstore::Predicate;

namespace KPDBHelper {

std::vector<Predicate> predicatesWithCondition(const std::optional<Json>& condition) {
  std::vector<Predicate> terms;
  if (!condition || !condition->is_object()) return terms;
  for (const auto& [key, value] : condition->items()) {
    terms.push_back(Predicate::equal(key, value.is_null() ? std::nullopt : std::optional<Json>(value)));
  }
  return terms;
}

std::optional<Predicate> andPredicateWithCondition(const std::optional<Json>& condition) {
  return andPredicateWithPredicates(predicatesWithCondition(condition));
}

std::optional<Predicate> orPredicateWithCondition(const std::optional<Json>& condition) {
  return orPredicateWithPredicates(predicatesWithCondition(condition));
}

std::optional<Predicate> andPredicateWithPredicates(const std::vector<Predicate>& predicates) {
  if (predicates.empty()) return std::nullopt;
  if (predicates.size() == 1) return predicates.front();
  return Predicate::allOf(predicates);
}

std::optional<Predicate> orPredicateWithPredicates(const std::vector<Predicate>& predicates) {
  if (predicates.empty()) return std::nullopt;
  if (predicates.size() == 1) return predicates.front();
  return Predicate::anyOf(predicates);
}

std::optional<Predicate> notPredicateWithPredicate(const std::optional<Predicate>& predicate) {
  if (!predicate) return std::nullopt;
  return Predicate::negation(*predicate);
}

std::vector<SortDescriptor> sortWithCondition(const std::vector<std::pair<std::string, bool>>& condition) {
  std::vector<SortDescriptor> sorts;
  for (const auto& [key, ascending] : condition) sorts.push_back({key, ascending});
  return sorts;
}

bool hasNullValue(const Json& condition) {
  if (!condition.is_object()) return false;
  for (const auto& [key, value] : condition.items()) {
    if (value.is_null()) return true;
  }
  return false;
}

}  // namespace KPDBHelper

namespace {

// The live entity objects by stored object. An entry whose entity object is gone is replaced on the next lookup
// (while an entity object lives it holds its stored object, so the address cannot be reused meanwhile).
struct LiveEntities {
  std::mutex mutex;
  std::unordered_map<const objectstore::Object*, std::weak_ptr<KPManagedObject>> entries;
  std::size_t sweepAt = 256;
};

LiveEntities& liveEntities() {
  static LiveEntities r;
  return r;
}

}  // namespace

std::shared_ptr<KPManagedObject> KPManagedObject::wrapObject(const objectstore::ObjectPtr& object,
                                                             const Factory& make) {
  LiveEntities& r = liveEntities();
  std::lock_guard lock(r.mutex);
  auto& slot = r.entries[object.get()];
  if (auto alive = slot.lock()) return alive;
  auto made = make(object);
  slot = made;
  if (r.entries.size() >= r.sweepAt) {
    for (auto it = r.entries.begin(); it != r.entries.end();) {
      it = it->second.expired() ? r.entries.erase(it) : std::next(it);
    }
    r.sweepAt = std::max<std::size_t>(256, r.entries.size() * 2);
  }
  return made;
}

namespace {

// JSON values at least this long are kept as text and parsed at each read; shorter ones are kept parsed.
constexpr std::size_t kTextAbove = 4096;

}  // namespace

KPManagedObject::KPManagedObject(objectstore::ObjectPtr object) : object_(std::move(object)) {
  for (const auto& attribute : object_->entity().attributes) keepLocked(attribute);
}

void KPManagedObject::keepLocked(const objectstore::Attribute& attribute) {
  values_.erase(attribute.name);
  texts_.erase(attribute.name);
  // A value read when asked is not kept here either: valueForKey asks the store for it.
  if (attribute.readWhenAsked) return;
  if (attribute.type == objectstore::AttributeType::Any) {
    if (auto text = object_->jsonText(attribute.name); text && text->size() >= kTextAbove) {
      texts_.emplace(attribute.name, std::move(text));
      return;
    }
  }
  if (auto value = object_->valueForKey(attribute.name)) values_.emplace(attribute.name, std::move(*value));
}

KPManagedObject::~KPManagedObject() {
  for (const auto& [key, changes] : keyChanges_) changes.sendCompleted();
  // The registry lets go of this entity object's entry at once: the entry's weak pointer would otherwise keep the
  // whole block of a make_shared object (its members are gone, its memory is not) until the next sweep, and a
  // class screen reads thousands of them. A new entity object for the same stored object may already be in the
  // entry (made on another thread as this one went): that one stays.
  LiveEntities& r = liveEntities();
  std::lock_guard lock(r.mutex);
  if (auto it = r.entries.find(object_.get()); it != r.entries.end() && it->second.expired()) r.entries.erase(it);
}

std::shared_ptr<CoreDataStorage> KPManagedObject::storage() { return KPHelper::storage(); }

void KPManagedObject::setIsNew(bool isNew) {
  isNew_.store(isNew);
  announce("isNew", Json(isNew));
}

std::optional<Json> KPManagedObject::valueForKey(const std::string& key) const {
  if (const auto* attribute = object_->entity().findAttribute(key); attribute && attribute->readWhenAsked) {
    // On the queue of the object's own store, which may no longer be the one in use.
    auto context = object_->context();
    if (!context) return std::nullopt;
    std::optional<Json> value;
    const auto read = [&] { value = object_->valueForKey(key); };
    if (context->queue()->isCurrent()) {
      read();
    } else {
      context->queue()->sync(read);
    }
    return value;
  }
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    auto it = texts_.find(key);
    if (it == texts_.end()) return std::nullopt;
    text = it->second;
  }
  // The store holds only valid JSON text.
  Json parsed = Json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

void KPManagedObject::setValueForKey(const std::string& key, const Json& value) {
  if (!object_->entity().findAttribute(key)) return;
  setAttribute(key, value.is_null() ? std::nullopt : std::optional<Json>(value));
}

namespace {

// An integer a reply gives as a number or as a text that is wholly one ("5"); none for anything else ("abc", "12ab",
// true, a number beyond the 64-bit range), so that a malformed value never replaces a stored one with 0 or a part of
// itself. A fraction is cut toward zero where `fraction` allows it, else refused.
std::optional<std::int64_t> integerOf(const Json& value, bool fraction) {
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    if (!fraction && d != std::trunc(d)) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_number()) return foundation::json::int64Value(value);
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  return foundation::json::int64Value(value);
}

bool isInteger(const objectstore::Attribute* attribute) {
  return attribute &&
         (attribute->type == objectstore::AttributeType::Int64 || attribute->type == objectstore::AttributeType::Int32);
}

}  // namespace

namespace {

// Calls `set` with each key of the dictionary and the value setValuesForKeysWithDictionary gives it, moved out of a
// dictionary that is not const.
template <class Dictionary, class Set>
void forEachValueToSet(const objectstore::Entity& entity, Dictionary& dictionary, const Set& set) {
  for (auto&& [key, value] : dictionary.items()) {
    if (key == "created_at" || key == "message_confirm_status") {
      // Either may come as a text; a time may carry a fraction (dropped). A value out of the attribute's range is
      // refused by the store (a status is not cut to 32 bits).
      auto number = integerOf(value, key == "created_at");
      if (!number) continue;
      // A confirm status is one of -1 (no longer to confirm), 0, 1 and 2.
      if (key == "message_confirm_status" && (*number < -1 || *number > 2)) continue;
      set(key, Json(*number));
    } else if (value.is_boolean() && isInteger(entity.findAttribute(key))) {
      // A boolean where a reply has a number (a count, a kind) is a broken value, not 1 or 0.
      continue;
    } else {
      set(key, std::move(value));
    }
  }
}

// The live entity object of a stored object, or nullptr.
std::shared_ptr<KPManagedObject> aliveEntity(const objectstore::ObjectPtr& object) {
  LiveEntities& r = liveEntities();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(object.get());
  return it == r.entries.end() ? nullptr : it->second.lock();
}

}  // namespace

void KPManagedObject::setValuesForKeysWithDictionary(const std::optional<Json>& dictionary) {
  if (!dictionary || !dictionary->is_object()) return;
  forEachValueToSet(object_->entity(), *dictionary,
                    [this](const std::string& key, const Json& value) { setValueForKey(key, value); });
}

void KPManagedObject::setValuesOf(const objectstore::ObjectPtr& object, Json&& dictionary) {
  if (!object || !dictionary.is_object()) return;
  objectstore::PreparedRow row(object->entity());
  KPPreparedValues::add(row, std::move(dictionary));
  KPPreparedValues::setOn(object, std::move(row));
}

void KPPreparedValues::add(objectstore::PreparedRow& row, Json&& dictionary) {
  if (!dictionary.is_object()) return;
  const objectstore::Entity& entity = row.entity();
  // As setValueForKey: a key that names no attribute is left out, a null clears.
  forEachValueToSet(entity, dictionary, [&](const std::string& key, Json&& value) {
    if (!entity.findAttribute(key)) return;
    if (auto refused = row.add(key, value.is_null() ? std::nullopt : std::optional<Json>(std::move(value))))
      storelog::write(entity.name + ": refused a value for " + key + " - " + refused->description);
  });
}

void KPPreparedValues::setOn(const objectstore::ObjectPtr& object, objectstore::PreparedRow&& row) {
  if (!object || row.empty()) return;
  if (auto entity = aliveEntity(object)) {
    row.forEachJson([&](const objectstore::Attribute& attribute, const Json& value) {
      entity->setValueForKey(attribute.name, value);
    });
    return;
  }
  if (auto refused = row.setOn(*object))
    storelog::write(object->entity().name + ": refused values - " + refused->description);
}

bool KPManagedObject::setStoredValue(objectstore::Object& object, const std::string& key, std::optional<Json> value) {
  if (!object.entity().findAttribute(key)) return false;
  if (auto refused = object.setValue(key, std::move(value))) {
    storelog::write(object.entity().name + ": refused a value for " + key + " - " + refused->description);
    return false;
  }
  return true;
}

bool KPManagedObject::setAttribute(const std::string& key, std::optional<Json> value) {
  if (!setStoredValue(*object_, key, std::move(value))) return false;
  didWrite(key);
  return true;
}

bool KPManagedObject::setAttributeText(const std::string& key, std::shared_ptr<const std::string> text) {
  if (!object_->entity().findAttribute(key)) return false;
  if (auto refused = object_->setJsonText(key, std::move(text))) {
    storelog::write(entityName() + ": refused a value for " + key + " - " + refused->description);
    return false;
  }
  didWrite(key);
  return true;
}

void KPManagedObject::didWrite(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    keepLocked(*object_->entity().findAttribute(key));
  }
  bool followed = false;
  {
    std::lock_guard lock(mutex_);
    auto it = keyChanges_.find(key);
    followed = it != keyChanges_.end() && it->second.subscriberCount() > 0;
  }
  if (followed) announce(key, valueForKey(key));
}

rx::Subject<std::optional<Json>> KPManagedObject::keyChangesLocked(const std::string& key) const {
  auto it = keyChanges_.find(key);
  if (it == keyChanges_.end()) it = keyChanges_.emplace(key, rx::Subject<std::optional<Json>>()).first;
  return it->second;
}

void KPManagedObject::announce(const std::string& key, const std::optional<Json>& value) const {
  std::optional<rx::Subject<std::optional<Json>>> changes;
  {
    std::lock_guard lock(mutex_);
    if (auto it = keyChanges_.find(key); it != keyChanges_.end()) changes = it->second;
  }
  if (changes) changes->sendNext(value);
}

rx::Signal<std::optional<Json>> KPManagedObject::signalForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return keyChangesLocked(key).signal().deliverOnMain();
}

std::optional<std::string> KPManagedObject::textValue(const std::string& key) const {
  return foundation::json::textValue(valueForKey(key));
}

std::optional<std::int64_t> KPManagedObject::integerValue(const std::string& key) const {
  auto v = valueForKey(key);
  if (!v) return std::nullopt;
  return foundation::json::int64Value(*v);
}

std::optional<double> KPManagedObject::realValue(const std::string& key) const {
  auto v = valueForKey(key);
  if (!v) return std::nullopt;
  return foundation::json::doubleValue(*v);
}

std::optional<bool> KPManagedObject::boolValue(const std::string& key) const {
  auto v = valueForKey(key);
  if (!v) return std::nullopt;
  return foundation::json::boolValue(*v).value_or(false);
}

void KPManagedObject::runSync(const std::function<void()>& block) {
  auto store = storage();
  if (!store) {
    storelog::write("KPManagedObject: no store in use; the update is dropped");
    return;
  }
  store->executeBlock(block);
}

void KPManagedObject::runAsync(std::function<void()> block) {
  if (auto store = storage()) store->scheduleBlock(std::move(block));
}

void KPManagedObject::updateSync(const std::function<void()>& block) { runSync(block); }

void KPManagedObject::updateAsync(std::function<void()> block) { updateAsync(std::move(block), false); }

void KPManagedObject::updateAsync(std::function<void()> block, bool immediately) {
  auto store = storage();
  if (!store) {
    storelog::write("KPManagedObject: no store in use; the update is dropped");
    return;
  }
  if (!immediately) {
    store->scheduleBlock(std::move(block));
    return;
  }
  std::weak_ptr<CoreDataStorage> weakStore = store;
  store->scheduleBlock([weakStore, block = std::move(block)] {
    block();
    if (auto s = weakStore.lock()) {
      auto context = s->managedObjectContext();
      if (context && context->hasChanges()) s->save();
    }
  });
}
