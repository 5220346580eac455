#pragma once
// A stored object: one row of an entity, owned by one Context and used only on that context's queue (a call
// from elsewhere throws std::logic_error). Values are read and written by key, through KeyValueCoding or the
// typed accessors; a value of the wrong type is refused when it is set (the old value stays) so that it can never
// make a later save fail.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/objectstore/Model.h"

namespace objectstore {

using foundation::Error;
using foundation::Json;

class Object;
class Context;
using ObjectPtr = std::shared_ptr<Object>;
struct ContextCore;

// The error domain of the store, and its codes.
inline constexpr char kErrorDomain[] = "objectstore";
enum ErrorCode : std::int64_t {
  kErrorWrongType = 1,      // a value that does not fit the attribute
  kErrorUnknownKey = 2,     // a key that names no attribute or relation of the entity
  kErrorOpen = 3,           // the store file cannot be opened or read
  kErrorIncompatible = 4,   // the file is not a store of this kind, or its schema cannot take the model
  kErrorSave = 5,           // the save transaction failed
  kErrorFetch = 6,          // a fetch or count failed
  kErrorNotInContext = 7,   // the object no longer belongs to a context (rolled-back insert, saved delete)
};

// Called on the context's queue right after a key of an observed object was set (also when the new value equals
// the old one), and when a rollback restores a changed key. `newValue` is the attribute's value (std::nullopt
// when it has none); for relations it is std::nullopt: read the relation from the object.
using Observer = std::function<void(Object& object, const std::string& key, const std::optional<Json>& newValue)>;

// Keeps an observer registered; destroying it (or cancel()) removes it, from any thread.
class Observation {
 public:
  Observation() = default;
  Observation(Observation&& other) noexcept;
  Observation& operator=(Observation&& other) noexcept;
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;
  ~Observation() { cancel(); }
  void cancel();

  struct List;

 private:
  friend class Object;
  Observation(std::weak_ptr<List> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
  std::weak_ptr<List> list_;
  std::uint64_t id_ = 0;
};

class Object : public foundation::KeyValueCoding, public std::enable_shared_from_this<Object> {
 public:
  // The JSON text of an Any value, as written to the file. It is parsed each time the value is read, so that a long
  // value nobody reads costs its text only; the text is shared, never changed, by the object's copies of its values.
  struct JsonText {
    std::shared_ptr<const std::string> text;
    bool operator==(const JsonText& other) const { return *text == *other.text; }
  };
  using Value = std::variant<std::monostate, std::int64_t, double, std::string, JsonText>;
  // Clean: as stored. Inserted / Updated / Deleted: unsaved changes. Invalid: no longer in a context (an insert
  // that was rolled back or deleted before its save, or a delete that was saved).
  enum class State { Clean, Inserted, Updated, Deleted, Invalid };

  // Made only by the context (the key type is private to it).
  class Key {
    friend struct ContextCore;
    Key() = default;
  };
  Object(Key, std::shared_ptr<ContextCore> core, const Entity* entity, std::int64_t id);
  ~Object() override;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The entity (may be read from any thread).
  const Entity& entity() const { return *entity_; }
  // The row id; negative (temporary) until the object's first save, which sets it on the context's queue.
  std::int64_t objectId() const { return id_; }
  bool isTemporary() const { return id_ < 0; }

  State state() const;
  bool isInserted() const { return state() == State::Inserted; }
  bool isUpdated() const { return state() == State::Updated; }
  bool isDeleted() const { return state() == State::Deleted; }
  bool hasChanges() const;
  // The context, or nullptr once it is gone.
  std::shared_ptr<Context> context() const;

  // KeyValueCoding: attributes as Json (Bool as true/false, Any as stored). valueForKey answers std::nullopt for
  // keys that name no attribute and for relations. setValueForKey ignores keys that name no attribute, and refuses
  // (and logs) a value of the wrong type, keeping the old value; use setValue to learn why.
  std::optional<Json> valueForKey(const std::string& key) const override;
  // The JSON text of an Any attribute's value (shared, never changed), for a reader that parses it when it needs it;
  // nullptr when it has no value. Throws std::logic_error for a key that names no Any attribute.
  std::shared_ptr<const std::string> jsonText(const std::string& key) const;
  // The length of that text (nothing without a value), and whether the text holds `piece` at `offset`: a long value
  // read when asked is compared a piece at a time, never read whole. Throw as jsonText does.
  std::optional<std::size_t> jsonTextSize(const std::string& key) const;
  bool jsonTextHolds(const std::string& key, std::size_t offset, std::string_view piece) const;
  void setValueForKey(const std::string& key, const Json& value) override;
  // A to-one relation's target, for key paths that continue into it.
  std::shared_ptr<const foundation::KeyValueCoding> objectForKey(const std::string& key) const override;

  // Sets an attribute; std::nullopt clears it. A JSON null is kept only by Any attributes; for the others it is a
  // wrong type, like a text for a number. Integers accept integral numbers and booleans; Int32 refuses values
  // outside its range; Double accepts any number but NaN; Bool accepts booleans and numbers (non-zero is true);
  // Text accepts valid UTF-8 text only. Answers the refusal, or std::nullopt when the value was set.
  [[nodiscard]] std::optional<Error> setValue(const std::string& key, std::optional<Json> value);
  // Sets an Any attribute to the value of this JSON text, kept as it is (never parsed into a value here): a long
  // value made as text costs its text only. Refuses text that is not JSON, and a key that names no Any attribute.
  [[nodiscard]] std::optional<Error> setJsonText(const std::string& key, std::shared_ptr<const std::string> text);

  // Typed accessors. Reading a key of another type (or no attribute) throws std::logic_error, except that
  // integer() reads Int64/Int32/Bool and real() reads every number kind.
  std::optional<std::string> text(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  std::optional<double> real(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  [[nodiscard]] std::optional<Error> setText(const std::string& key, std::optional<std::string> value);
  [[nodiscard]] std::optional<Error> setInteger(const std::string& key, std::optional<std::int64_t> value);
  [[nodiscard]] std::optional<Error> setReal(const std::string& key, std::optional<double> value);
  [[nodiscard]] std::optional<Error> setBoolean(const std::string& key, std::optional<bool> value);

  // Relations. A to-one answers its target or nullptr; setting it keeps the inverse side in step. A to-many is
  // the set of targets whose inverse to-one points here (unsaved changes included), in no particular order; adding
  // or removing sets that inverse. Relating objects of two contexts, or the wrong entity, throws std::logic_error.
  ObjectPtr related(const std::string& toOneKey) const;
  void setRelated(const std::string& toOneKey, const ObjectPtr& target);
  std::vector<ObjectPtr> relatedSet(const std::string& toManyKey) const;
  void addRelated(const std::string& toManyKey, const ObjectPtr& target);
  void removeRelated(const std::string& toManyKey, const ObjectPtr& target);
  void removeAllRelated(const std::string& toManyKey);

  // How many changes the object has seen since it was loaded: every set of an attribute or relation (also the
  // inverse side of a relation) and every value a rollback restores. Lets a reader keep what it built from the
  // object while this stays the same. May be read from any thread.
  std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

  // Observes one key (an attribute or relation; to-many keys too) or, with an empty key, every key. May be called
  // from any thread; the observer is called on the context's queue.
  [[nodiscard]] Observation observe(const std::string& key, Observer observer);

  // Internal state, shared with the context implementation.
  // A to-one slot. The target is held weakly (one-to-one partners would otherwise keep each other alive); an
  // unsaved target stays alive in its context's list of changes, a saved one can be loaded again by its id.
  struct Link {
    std::int64_t id = 0;         // target row id (0: none; negative: an unsaved target)
    std::weak_ptr<Object> object;  // the target once it is known in memory
  };
  struct Snapshot {
    std::vector<Value> values;
    std::vector<Link> links;
    std::vector<bool> inFile;
  };

 private:
  friend struct ContextCore;
  friend class Context;

  void checkQueue() const;
  const Attribute& attributeOrThrow(const std::string& key) const;
  const Relation& toOneOrThrow(const std::string& key) const;
  const Relation& toManyOrThrow(const std::string& key) const;
  template <class T>
  std::optional<Error> assign(const Attribute& attribute, T&& value);
  void willChange();
  // One more revision. Only the context's queue writes it, so a plain store publishes it (no locked add).
  void countChange() {
    revision_.store(revision_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // Counts a change of `key` and tells its observers.
  void notify(const std::string& key, const std::optional<Json>& newValue);
  void callObservers(const std::string& key, const std::optional<Json>& newValue);
  // Some observer watches `key` (or every key).
  bool observes(const std::string& key) const;
  Json toJson(const Attribute& attribute) const;
  // An attribute read only when asked for whose stored value is in the file and not held here.
  bool inFile(std::size_t index) const { return index < inFile_.size() && inFile_[index]; }
  // The attribute's value: the one held, or the one in the file for an attribute read when asked.
  Value current(const Attribute& attribute) const;
  bool hasValue(const Attribute& attribute) const {
    return inFile(attribute.index) || !std::holds_alternative<std::monostate>(values_[attribute.index]);
  }
  // After a save: the values of attributes read when asked are let go of, the file holding them.
  void letGoOfSavedValues();
  // Points the to-one `relation` at `target` and keeps inverses in step; `touchInverse` false for the inner call
  // that maintains the other side of a one-to-one.
  void link(const Relation& relation, const ObjectPtr& target, bool touchInverse);
  ObjectPtr resolve(const Relation& relation) const;

  std::shared_ptr<ContextCore> core_;
  const Entity* entity_;
  std::int64_t id_;
  std::int64_t savingId_ = 0;  // the permanent id an insert gets in the save under way
  State state_ = State::Clean;
  bool listed_ = false;  // in the context's list of changed objects
  std::uint64_t listing_ = 0;  // its place in that list (ContextCore::nextListing when it was listed)
  std::vector<Value> values_;
  // Per attribute (empty for an entity without attributes read when asked): the value is in the file, not in
  // values_ (which holds no value for it).
  std::vector<bool> inFile_;
  mutable std::vector<Link> links_;
  std::unique_ptr<Snapshot> saved_;  // values as last saved, taken at the first change

  std::shared_ptr<Observation::List> observers_;
  std::atomic<std::uint64_t> revision_{0};
  std::atomic<bool> observed_{false};  // lets notify() skip the lock while nobody ever observed the object
};

}  // namespace objectstore
