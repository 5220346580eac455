/*
 * Holds the values and to-one links of one row in memory and controls how they are read, changed
 * and announced. A value is brought into the stored form of its attribute or refused, then passes
 * through assign(), which skips equal values, snapshots a clean object before its first change,
 * keeps the index of unsaved objects in step and calls observers. Links pass through link(), which
 * also updates a one-to-one partner; a to-many relation is fetched through its inverse. Values and
 * links belong to the context's queue, while observer lists have their own locks.
 */
#include "platform/objectstore/Object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "platform/foundation/Strings.h"
#include "platform/objectstore/Context.h"
#include "platform/objectstore/ContextCore.h"
#include "platform/objectstore/PreparedRow.h"

namespace objectstore {

// Shared by the object and its Observation handles, which refer to it weakly. The observer sits
// behind a shared pointer so that a call under way outlives the removal of its entry.
struct Observation::List {
  struct Entry {
    std::uint64_t id;
    std::string key;
    std::shared_ptr<Observer> observer;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  std::uint64_t nextId = 1;
};

Observation::Observation(Observation&& other) noexcept : list_(std::move(other.list_)), id_(other.id_) {
  // Ids start at 1, so 0 matches no entry and the emptied handle cancels nothing.
  other.id_ = 0;
}

Observation& Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    // The registration held so far must end first; once the id is overwritten nothing could remove
    // its entry.
    cancel();
    list_ = std::move(other.list_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Observation::cancel() {
  // When the object and its list are gone there is nothing left to remove, and the handle is just
  // emptied.
  if (auto list = list_.lock()) {
    std::lock_guard lock(list->mutex);
    std::erase_if(list->entries, [&](const List::Entry& e) { return e.id == id_; });
  }
  list_.reset();
  id_ = 0;
}

namespace {

// Guards the creation of objects' observer lists; striped by object address so that objects need no mutex each.
std::mutex& observerLock(const void* object) {
  static std::mutex stripes[64];
  // The shift drops the low six bits, which differ little between objects: address 4160 gives 65,
  // and so stripe 1. Two objects may share a stripe, which costs some waiting but mixes nothing
  // up.
  return stripes[(reinterpret_cast<std::uintptr_t>(object) >> 6) % 64];
}

Error wrongType(const Entity& entity, const Attribute& a, const std::string& why) {
  return Error(kErrorDomain, kErrorWrongType,
               "Refused a value for " + entity.name + "." + a.name + " (" + attributeTypeName(a.type) + "): " + why,
               Json{{"entity", entity.name}, {"key", a.name}});
}

// The stored form of `value` for an attribute, or the reason it does not fit. A text is moved out of `value`.
std::optional<Object::Value> storedForm(const Attribute& a, Json& value, std::string& why) {
  // A case that breaks out of the switch has met a JSON type the attribute does not take; the
  // reason is then made from the type's name at the end. Cases that know a better reason set it
  // and return.
  switch (a.type) {
    case AttributeType::Text:
      if (!value.is_string()) break;
      if (!foundation::str::isValidUtf8(value.get_ref<const std::string&>())) {
        why = "text that is not valid UTF-8";
        return std::nullopt;
      }
      return Object::Value(std::move(value.get_ref<std::string&>()));
    case AttributeType::Int64:
    case AttributeType::Int32: {
      std::int64_t i;
      if (value.is_boolean()) {
        i = value.get<bool>() ? 1 : 0;
      } else if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // Unsigned numbers are tested before signed ones because the library counts them as
        // integers too. 9223372036854775808 would turn negative in the cast, so it is refused
        // here.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          why = "out of range";
          return std::nullopt;
        }
        i = static_cast<std::int64_t>(u);
      } else if (value.is_number_integer()) {
        i = value.get<std::int64_t>();
      } else if (value.is_number_float()) {
        // A float passes when it holds a whole number: 3.0 becomes 3, while 3.5 is refused and not
        // rounded.
        double d = value.get<double>();
        // 2^63 is the first double above the range.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
          why = "a number that is not a whole number in range";
          return std::nullopt;
        }
        i = static_cast<std::int64_t>(d);
      } else {
        break;
      }
      // Checked after the conversions, so the limit holds whatever form the number came in:
      // 2147483648 is refused as an integer and as a float.
      if (a.type == AttributeType::Int32 &&
          (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())) {
        why = "out of the 32-bit range";
        return std::nullopt;
      }
      return Object::Value(i);
    }
    case AttributeType::Double:
      if (value.is_boolean()) return Object::Value(value.get<bool>() ? 1.0 : 0.0);
      if (!value.is_number()) break;
      if (std::isnan(value.get<double>())) {
        why = "NaN";
        return std::nullopt;
      }
      return Object::Value(value.get<double>());
    case AttributeType::Bool:
      if (value.is_boolean()) return Object::Value(std::int64_t(value.get<bool>() ? 1 : 0));
      // Floats are tested before the general number case, where reading 0.5 as an integer would
      // give 0 and so false.
      if (value.is_number_float()) return Object::Value(std::int64_t(value.get<double>() != 0 ? 1 : 0));
      if (value.is_number()) return Object::Value(std::int64_t(value.get<std::int64_t>() != 0 ? 1 : 0));
      break;
    case AttributeType::Any:
      try {
        // Kept as the text the file gets; refuses what could not be written back (invalid UTF-8 in a text).
        return Object::Value(Object::JsonText{std::make_shared<const std::string>(value.dump())});
      } catch (const std::exception&) {
        why = "a value that cannot be written as JSON";
        return std::nullopt;
      }
  }
  why = std::string("a ") + value.type_name();
  return std::nullopt;
}

}  // namespace

// The object starts with no values and no links, with one place for each attribute and to-one
// relation so that their indexes can be used directly.
Object::Object(Key, std::shared_ptr<ContextCore> core, const Entity* entity, std::int64_t id)
    : core_(std::move(core)),
      entity_(entity),
      id_(id),
      values_(entity->attributes.size()),
      links_(entity->toOneRelations.size()) {}

Object::~Object() = default;

void Object::checkQueue() const { core_->checkQueue(entity_->name.c_str()); }

Object::State Object::state() const {
  checkQueue();
  return state_;
}

bool Object::hasChanges() const {
  checkQueue();
  return state_ == State::Inserted || state_ == State::Updated || state_ == State::Deleted;
}

// Answers nullptr once the context is gone, since the core refers to it weakly. Unlike state() it
// does not check the queue.
std::shared_ptr<Context> Object::context() const { return core_->owner.lock(); }

const Attribute& Object::attributeOrThrow(const std::string& key) const {
  const Attribute* a = entity_->findAttribute(key);
  if (!a) throw std::logic_error("objectstore: " + entity_->name + " has no attribute " + key);
  return *a;
}

const Relation& Object::toOneOrThrow(const std::string& key) const {
  const Relation* r = entity_->findToOne(key);
  if (!r) throw std::logic_error("objectstore: " + entity_->name + " has no to-one relation " + key);
  return *r;
}

const Relation& Object::toManyOrThrow(const std::string& key) const {
  const Relation* r = entity_->findToMany(key);
  if (!r) throw std::logic_error("objectstore: " + entity_->name + " has no to-many relation " + key);
  return *r;
}

namespace {

// A Bool is held as the integer 0 or 1, so the attribute's type decides whether 1 reads as true or
// as a number. A missing value gives a JSON null.
Json jsonOf(const Attribute& a, const Object::Value& v) {
  if (std::holds_alternative<std::int64_t>(v)) {
    std::int64_t i = std::get<std::int64_t>(v);
    return a.type == AttributeType::Bool ? Json(i != 0) : Json(i);
  }
  if (std::holds_alternative<double>(v)) return Json(std::get<double>(v));
  if (std::holds_alternative<std::string>(v)) return Json(std::get<std::string>(v));
  // Only valid text is held (checked when loaded, made by dump when set).
  const auto* held = std::get_if<Object::JsonText>(&v);
  if (!held) return Json();
  // Parsing without exceptions gives a discarded value on bad text, which is answered as null.
  Json parsed = Json::parse(*held->text, nullptr, false);
  return parsed.is_discarded() ? Json() : parsed;
}

}  // namespace

Json Object::toJson(const Attribute& a) const {
  if (inFile(a.index)) return jsonOf(a, current(a));
  return jsonOf(a, values_[a.index]);
}

// A value left in the file is read again on each call and not kept in the object, so that reading
// a long one does not make the object grow.
Object::Value Object::current(const Attribute& a) const {
  if (!inFile(a.index)) return values_[a.index];
  return core_->readStoredValue(*entity_, a, id_);
}

// Drops the held values of attributes read when asked and notes which of them the file has. It
// relies on those values having been written: run before a commit, it would lose what was set.
void Object::letGoOfSavedValues() {
  for (const Attribute& a : entity_->attributes) {
    if (!a.readWhenAsked) continue;
    if (inFile_.empty()) inFile_.assign(entity_->attributes.size(), false);
    // A value not held and not set since stays in the file (the update kept it there).
    inFile_[a.index] = inFile_[a.index] || !std::holds_alternative<std::monostate>(values_[a.index]);
    // An attribute without a value stays unmarked, so later reads of it need not go to the file.
    values_[a.index] = std::monostate{};
  }
}

// A held text is shared with the caller and not copied; one that is in the file is read anew for
// each call. nullptr means there is no value, while a stored JSON null gives the text "null".
std::shared_ptr<const std::string> Object::jsonText(const std::string& key) const {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (a.type != AttributeType::Any) throw std::logic_error("objectstore: " + entity_->name + "." + key + " is no JSON");
  if (inFile(a.index)) {
    const Value stored = current(a);
    const auto* held = std::get_if<JsonText>(&stored);
    return held ? held->text : nullptr;
  }
  if (const auto* held = std::get_if<JsonText>(&values_[a.index])) return held->text;
  return nullptr;
}

std::optional<std::size_t> Object::jsonTextSize(const std::string& key) const {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (a.type != AttributeType::Any) throw std::logic_error("objectstore: " + entity_->name + "." + key + " is no JSON");
  // The store answers the size without loading the text, which is the point of asking here and not
  // through jsonText().
  if (inFile(a.index)) return core_->storedTextSize(*entity_, a, id_);
  if (const auto* held = std::get_if<JsonText>(&values_[a.index])) return held->text->size();
  return std::nullopt;
}

bool Object::jsonTextHolds(const std::string& key, std::size_t offset, std::string_view piece) const {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (a.type != AttributeType::Any) throw std::logic_error("objectstore: " + entity_->name + "." + key + " is no JSON");
  if (inFile(a.index)) return core_->storedTextHolds(*entity_, a, id_, offset, piece);
  const auto* held = std::get_if<JsonText>(&values_[a.index]);
  // The offset is compared first because substr throws beyond the end. A piece that runs past the
  // end gets a shorter part to compare with and does not match; in [1,2] the piece 2] is found at
  // offset 3.
  return held && offset <= held->text->size() && std::string_view(*held->text).substr(offset, piece.size()) == piece;
}

// No value and an unknown attribute both answer nullopt, so a caller can tell them from an Any
// attribute that holds a JSON null.
std::optional<Json> Object::valueForKey(const std::string& key) const {
  checkQueue();
  const Attribute* a = entity_->findAttribute(key);
  if (!a || !hasValue(*a)) return std::nullopt;
  // Read once and looked at before the conversion: a row without a readable value must answer
  // nullopt, where toJson() would make it a JSON null.
  if (inFile(a->index)) {
    const Value stored = current(*a);
    if (std::holds_alternative<std::monostate>(stored)) return std::nullopt;
    return jsonOf(*a, stored);
  }
  return toJson(*a);
}

// Keys that are no attribute are ignored and refused values are only reported on stderr, as this
// interface has no way to return an error. Callers that must know use setValue().
void Object::setValueForKey(const std::string& key, const Json& value) {
  checkQueue();
  if (!entity_->findAttribute(key)) return;
  if (auto error = setValue(key, value)) std::fprintf(stderr, "objectstore: %s\n", error->description.c_str());
}

std::shared_ptr<const foundation::KeyValueCoding> Object::objectForKey(const std::string& key) const {
  checkQueue();
  const Relation* r = entity_->findToOne(key);
  return r ? resolve(*r) : nullptr;
}

// Must run before the first value or link is altered, as the snapshot is what rollback restores.
// Later changes find the state Updated and keep the first snapshot: a value going from 1 to 2 to 3
// goes back to 1. An inserted object has no saved values and takes none.
void Object::willChange() {
  if (state_ == State::Clean) {
    saved_ = std::make_unique<Snapshot>(Snapshot{values_, links_, inFile_});
    state_ = State::Updated;
    core_->listChanged(*this);
  }
}

// `value` is a Value or one of its alternatives; an alternative is put in place without going through a Value.
template <class T>
std::optional<Error> Object::assign(const Attribute& a, T&& value) {
  // Callers check the queue; this checks that there is still a store to change. A refusal here
  // leaves the value, the revision and the observers untouched.
  if (state_ == State::Invalid || !core_->isOpen()) {
    return Error(kErrorDomain, kErrorNotInContext,
                 "The " + entity_->name + " object no longer belongs to a context; " + a.name + " was not set");
  }
  // A value equal to the one held is no change: the object is not marked changed (a poll that hears nothing new
  // sets every field it read to what it already holds, and the store then has nothing to write). The revision and
  // the observers still count the set, as they always have.
  using Held = std::decay_t<T>;
  // Only an attribute read when asked can have its value in the file; asked once here.
  const bool fromFile = a.readWhenAsked && inFile(a.index);
  bool same;
  if (fromFile) {
    // Compared with the file's value without reading it whole: a long list stored again as it was writes nothing.
    const JsonText* text = nullptr;
    // Clearing the value passes no text, so the pointer stays null and the set counts as a change.
    if constexpr (std::is_same_v<Held, Value>) {
      text = std::get_if<JsonText>(&value);
    } else if constexpr (std::is_same_v<Held, JsonText>) {
      text = &value;
    }
    same = text && core_->storedTextSize(*entity_, a, id_) == text->text->size() &&
           core_->storedTextHolds(*entity_, a, id_, 0, *text->text);
  } else if constexpr (std::is_same_v<Held, Value>) {
    same = values_[a.index] == value;
  } else {
    // A held value of another kind, or none, gives a null pointer here and so counts as different.
    const auto* held = std::get_if<Held>(&values_[a.index]);
    same = held && *held == value;
  }
  if (!same) {
    willChange();
    // An index of the unsaved objects by this attribute follows the new value; only text attributes have one.
    const bool indexed = a.type == AttributeType::Text && core_->pendingIndex(*entity_, a.index) != nullptr;
    // The index is keyed by a view of the object's own string, so the entry has to go before the
    // string is overwritten; afterwards the key would point at changed or freed memory. The object
    // is listed again once the new value is in place.
    if (indexed) core_->unindexPending(*this, a.index);
    if constexpr (std::is_same_v<Held, Value>) {
      values_[a.index] = std::forward<T>(value);
    } else {
      values_[a.index].template emplace<Held>(std::forward<T>(value));
    }
    // From here on the value in memory counts. With the mark left on, reads would still answer the
    // old value from the file.
    if (fromFile) inFile_[a.index] = false;
    if (indexed) core_->indexPending(*this, a.index);
  }
  countChange();
  // The value's Json form is made only for observers of this key: nearly every set has none, and a long JSON value
  // parsed for an observer of another key would cost many times its text.
  if (observed_.load(std::memory_order_acquire) && observes(a.name)) {
    // Observers get nullopt when the value was cleared, and they run after the value is in place,
    // so they read the new one.
    callObservers(a.name, hasValue(a) ? std::optional<Json>(toJson(a)) : std::nullopt);
  }
  return std::nullopt;
}

std::optional<Error> Object::setValue(const std::string& key, std::optional<Json> value) {
  checkQueue();
  const Attribute* a = entity_->findAttribute(key);
  if (!a) {
    return Error(kErrorDomain, kErrorUnknownKey, entity_->name + " has no attribute " + key,
                 Json{{"entity", entity_->name}, {"key", key}});
  }
  // nullopt clears the attribute. A JSON null is a value of its own: an Any attribute keeps it as
  // the text null, and other types refuse it.
  if (!value) return assign(*a, std::monostate{});
  if (value->is_null() && a->type != AttributeType::Any) return wrongType(*entity_, *a, "null");
  std::string why;
  std::optional<Value> stored = storedForm(*a, *value, why);
  if (!stored) return wrongType(*entity_, *a, why);
  return assign(*a, std::move(*stored));
}

// Follows the rules of setValue() but touches no object and checks no queue, so values can be
// converted before they are set. A refused value is not added, and those added before it stay.
std::optional<Error> PreparedRow::add(const std::string& key, std::optional<Json> value) {
  const Attribute* a = entity_->findAttribute(key);
  if (!a) {
    return Error(kErrorDomain, kErrorUnknownKey, entity_->name + " has no attribute " + key,
                 Json{{"entity", entity_->name}, {"key", key}});
  }
  if (!value) {
    values_.emplace_back(a, std::monostate{});
    return std::nullopt;
  }
  if (value->is_null() && a->type != AttributeType::Any) return wrongType(*entity_, *a, "null");
  std::string why;
  std::optional<Object::Value> stored = storedForm(*a, *value, why);
  if (!stored) return wrongType(*entity_, *a, why);
  values_.emplace_back(a, std::move(*stored));
  return std::nullopt;
}

std::optional<Error> PreparedRow::setOn(Object& object, const std::function<void(const Attribute&)>& set) {
  // The row's attributes are positions in one entity's values. The entities are compared by
  // address, so an entity of the same name from another copy of the model is refused too.
  if (&object.entity() != entity_)
    throw std::logic_error("objectstore: a row of " + entity_->name + " set on an object of " + object.entity().name);
  // The row is emptied before anything is set, so it ends empty even when a value is refused
  // midway. Values set before the refusal stay set on the object, and those after it are dropped.
  auto values = std::move(values_);
  values_.clear();
  for (auto& [attribute, value] : values) {
    if (auto refused = ContextCore::assignValue(object, *attribute, std::move(value))) return refused;
    if (set) set(*attribute);
  }
  return std::nullopt;
}

void PreparedRow::forEachJson(const std::function<void(const Attribute&, const Json&)>& each) const {
  for (const auto& [attribute, value] : values_) each(*attribute, jsonOf(*attribute, value));
}

std::optional<Error> ContextCore::assignValue(Object& object, const Attribute& attribute, Object::Value&& value) {
  // assign() does not check the queue itself, so this way in has to.
  object.checkQueue();
  return object.assign(attribute, std::move(value));
}

// Takes text as it is, without parsing and writing it again: [1, 2] keeps its space. The text is
// shared with the caller. A null pointer is refused and does not clear the attribute; setValue()
// with nullopt does that.
std::optional<Error> Object::setJsonText(const std::string& key, std::shared_ptr<const std::string> text) {
  checkQueue();
  const Attribute* a = entity_->findAttribute(key);
  if (!a) {
    return Error(kErrorDomain, kErrorUnknownKey, entity_->name + " has no attribute " + key,
                 Json{{"entity", entity_->name}, {"key", key}});
  }
  if (a->type != AttributeType::Any) return wrongType(*entity_, *a, "JSON text");
  // Checked without building the value: only valid text is held (a read parses it).
  if (!text || !Json::accept(*text)) return wrongType(*entity_, *a, "text that is not JSON");
  return assign(*a, JsonText{std::move(text)});
}

// An unknown key or an attribute of another type is a mistake in the calling code and throws; a
// missing value is ordinary and answers nullopt. The other typed readers keep to the same rule.
std::optional<std::string> Object::text(const std::string& key) const {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (a.type != AttributeType::Text) throw std::logic_error("objectstore: " + entity_->name + "." + key + " is no text");
  const Value& v = values_[a.index];
  if (auto s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> Object::integer(const std::string& key) const {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (a.type != AttributeType::Int64 && a.type != AttributeType::Int32 && a.type != AttributeType::Bool)
    throw std::logic_error("objectstore: " + entity_->name + "." + key + " is no integer");
  const Value& v = values_[a.index];
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  return std::nullopt;
}

std::optional<double> Object::real(const std::string& key) const {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (a.type == AttributeType::Text || a.type == AttributeType::Any)
    throw std::logic_error("objectstore: " + entity_->name + "." + key + " is no number");
  const Value& v = values_[a.index];
  // Integers and booleans are read as numbers as well, so a true gives 1.0. Beyond 2^53 a double
  // cannot hold every integer, and the result may be rounded.
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

std::optional<bool> Object::boolean(const std::string& key) const {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (a.type == AttributeType::Text || a.type == AttributeType::Any)
    throw std::logic_error("objectstore: " + entity_->name + "." + key + " is no boolean");
  const Value& v = values_[a.index];
  if (auto i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (auto d = std::get_if<double>(&v)) return *d != 0;
  return std::nullopt;
}

// Unlike setValue(), the typed setters throw for an unknown key and return an error just for a
// value that does not fit.
std::optional<Error> Object::setText(const std::string& key, std::optional<std::string> value) {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (!value) return assign(a, std::monostate{});
  if (a.type == AttributeType::Text) {
    if (!foundation::str::isValidUtf8(*value)) return wrongType(*entity_, a, "text that is not valid UTF-8");
    return assign(a, std::move(*value));
  }
  // An Any attribute takes the string as JSON, so hi is stored with its quotes; number and boolean
  // attributes refuse it.
  return setValue(key, Json(std::move(*value)));
}

// The typed setters store the value of their own kind directly and take the way through Json (setValue's rules)
// only for the other attribute types.
std::optional<Error> Object::setInteger(const std::string& key, std::optional<std::int64_t> value) {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (!value) return assign(a, std::monostate{});
  switch (a.type) {
    case AttributeType::Int64: return assign(a, *value);
    case AttributeType::Int32:
      if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        return wrongType(*entity_, a, "out of the 32-bit range");
      return assign(a, *value);
    case AttributeType::Bool: return assign(a, std::int64_t(*value != 0 ? 1 : 0));
    case AttributeType::Double: return assign(a, double(*value));
    // Text refuses the number, and Any stores it as JSON text.
    default: return setValue(key, Json(*value));
  }
}

std::optional<Error> Object::setReal(const std::string& key, std::optional<double> value) {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (!value) return assign(a, std::monostate{});
  if (a.type == AttributeType::Double) {
    if (std::isnan(*value)) return wrongType(*entity_, a, "NaN");
    return assign(a, *value);
  }
  // For an integer attribute 3.0 is stored as 3 and 3.5 is refused; a Bool becomes true for
  // anything but zero.
  return setValue(key, Json(*value));
}

std::optional<Error> Object::setBoolean(const std::string& key, std::optional<bool> value) {
  checkQueue();
  const Attribute& a = attributeOrThrow(key);
  if (!value) return assign(a, std::monostate{});
  if (a.type == AttributeType::Bool) return assign(a, std::int64_t(*value ? 1 : 0));
  return setValue(key, Json(*value));
}

// Finds the target of a link, first through the object it remembers and then by row id. A target
// that is deleted or has left its context reads as none, though the link may still hold its id.
ObjectPtr Object::resolve(const Relation& r) const {
  Link& slot = links_[r.index];
  if (ObjectPtr known = slot.object.lock()) {
    if (known->state_ == State::Deleted || known->state_ == State::Invalid) return nullptr;
    return known;
  }
  // Ids of unsaved objects are negative and have no row to load, so such a target cannot be found
  // again once its object is gone.
  if (slot.id <= 0 || !core_->isOpen()) return nullptr;
  ObjectPtr target = core_->objectWithId(*r.targetEntity, slot.id);
  // Remembered weakly: the next call finds it without a lookup, and the link does not keep the
  // target alive.
  if (target) slot.object = target;
  return target;
}

ObjectPtr Object::related(const std::string& key) const {
  checkQueue();
  return resolve(toOneOrThrow(key));
}

// Points the relation at the target and brings the other side in step. The id is compared as well
// as the object, because a link to a deleted target resolves to none: setting nullptr then still
// has an id to clear and is a change. With touchInverse false the partner's fields are left alone,
// which stops two partners from calling each other without end.
void Object::link(const Relation& r, const ObjectPtr& target, bool touchInverse) {
  ObjectPtr old = resolve(r);
  // Pointing at the object it already points at is no change (the inverse sides are as they should be too).
  if (old != target || links_[r.index].id != (target ? target->id_ : 0)) willChange();
  links_[r.index] = Link{target ? target->id_ : 0, target};
  const Relation* inverse = r.inverseRelation;
  if (inverse && !inverse->toMany && touchInverse) {
    // One-to-one: the old partner lets go, and the new partner's previous partner lets go of it.
    if (old && old != target && old->resolve(*inverse).get() == this) old->link(*inverse, nullptr, false);
    // Say A is paired with B and C with D, and A is now linked to D: B has let go of A above, C
    // lets go of D here, and D then points at A. When the target already points back, nothing is
    // done.
    if (target) {
      ObjectPtr previous = target->resolve(*inverse);
      if (previous && previous.get() != this) previous->link(r, nullptr, false);
      if (previous.get() != this) target->link(*inverse, shared_from_this(), false);
    }
  }
  // Relation observers are given no value and ask for the new target themselves. They are told
  // even when the link stayed as it was.
  notify(r.name, std::nullopt);
  // A to-many side holds nothing that needs changing, but its members did change, so the observers
  // of the old and the new owner are told. An owner that stays the same is told once.
  if (inverse && inverse->toMany) {
    if (old && old != target) old->notify(inverse->name, std::nullopt);
    if (target) target->notify(inverse->name, std::nullopt);
  }
}

void Object::setRelated(const std::string& key, const ObjectPtr& target) {
  checkQueue();
  const Relation& r = toOneOrThrow(key);
  // A link is stored as a row id, which means something only within its own store and table.
  // Objects of another entity or another context are therefore refused.
  if (target && (&target->entity() != r.targetEntity || target->core_ != core_))
    throw std::logic_error("objectstore: " + entity_->name + "." + key + " cannot point at that object");
  if (state_ == State::Invalid || (target && target->state_ == State::Invalid))
    throw std::logic_error("objectstore: relating an object that left its context");
  link(r, target, true);
}

// The members are fetched through the inverse to-one, so unsaved links count too. A store failure
// also gives an empty list, as the error is not passed on.
std::vector<ObjectPtr> Object::relatedSet(const std::string& key) const {
  checkQueue();
  const Relation& r = toManyOrThrow(key);
  if (state_ == State::Invalid || !core_->isOpen()) return {};
  FetchRequest request(r.target, Predicate::related(r.inverse, shared_from_this()));
  return core_->fetch(request, nullptr);
}

void Object::addRelated(const std::string& key, const ObjectPtr& target) {
  checkQueue();
  const Relation& r = toManyOrThrow(key);
  if (!target) return;
  // The link lives on the target, so that is the object marked changed. A target that belonged to
  // another owner moves to this one.
  target->setRelated(r.inverse, shared_from_this());
}

void Object::removeRelated(const std::string& key, const ObjectPtr& target) {
  checkQueue();
  const Relation& r = toManyOrThrow(key);
  if (!target) return;
  // A target that points at another owner is left alone; clearing it without this check would take
  // it from that owner.
  if (target->related(r.inverse).get() == this) target->setRelated(r.inverse, nullptr);
}

void Object::removeAllRelated(const std::string& key) {
  checkQueue();
  const Relation& r = toManyOrThrow(key);
  // The list is complete before the first link is cleared, so the clearing does not disturb the
  // walk.
  for (const ObjectPtr& target : relatedSet(key)) target->setRelated(r.inverse, nullptr);
}

// May run off the queue, as it touches just the observer list. An empty key observes every key.
// The observation ends when the returned handle is cancelled.
Observation Object::observe(const std::string& key, Observer observer) {
  std::shared_ptr<Observation::List> list;
  {
    // The two locks are taken one after the other: the stripe guards the creation of the list, the
    // list's own mutex its entries.
    std::lock_guard lock(observerLock(this));
    if (!observers_) observers_ = std::make_shared<Observation::List>();
    list = observers_;
    observed_ = true;
  }
  std::lock_guard lock(list->mutex);
  std::uint64_t id = list->nextId++;
  list->entries.push_back({id, key, std::make_shared<Observer>(std::move(observer))});
  return Observation(list, id);
}

void Object::notify(const std::string& key, const std::optional<Json>& newValue) {
  // Counted with or without observers, so a reader of the count does not miss a change.
  countChange();
  if (observed_.load(std::memory_order_acquire)) callObservers(key, newValue);
}

bool Object::observes(const std::string& key) const {
  std::shared_ptr<Observation::List> list;
  {
    // The pointer is copied under the lock, which keeps the list alive for the search after the
    // lock is released.
    std::lock_guard lock(observerLock(this));
    list = observers_;
  }
  if (!list) return false;
  std::lock_guard lock(list->mutex);
  return std::any_of(list->entries.begin(), list->entries.end(),
                     [&](const Observation::List::Entry& e) { return e.key.empty() || e.key == key; });
}

void Object::callObservers(const std::string& key, const std::optional<Json>& newValue) {
  std::shared_ptr<Observation::List> list;
  {
    std::lock_guard lock(observerLock(this));
    list = observers_;
  }
  if (!list) return;
  // The observers are gathered under the lock and called after it is released, so one may add or
  // cancel observations without a deadlock. An observer added during the round first hears of the
  // next change, and one cancelled during it may still get this call.
  std::vector<std::shared_ptr<Observer>> calls;
  {
    std::lock_guard lock(list->mutex);
    for (const auto& e : list->entries)
      if (e.key.empty() || e.key == key) calls.push_back(e.observer);
  }
  for (const auto& call : calls) (*call)(*this, key, newValue);
}

}  // namespace objectstore
