#pragma once
// Private to the objectstore module: the state a Context shares with its objects. Not part of the public API.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/objectstore/Model.h"
#include "platform/objectstore/Object.h"
#include "platform/objectstore/Predicate.h"

struct sqlite3;
struct sqlite3_stmt;

namespace objectstore {

// The live objects of one entity by row id (> 0), held weakly: a later fetch of a row nobody holds any more makes a
// fresh object. Open addressing with linear probing, so registering an object allocates nothing of its own; entries
// of objects that are gone are dropped whenever the table is rebuilt to grow.
class ObjectRegistry {
 public:
  // The live object of a row, or nullptr.
  ObjectPtr find(std::int64_t id) const;
  // The entry of a row, made empty when missing; valid until the next call that changes the table.
  std::weak_ptr<Object>& slot(std::int64_t id);
  void erase(std::int64_t id);
  // Room for `count` more rows without a rebuild.
  void reserve(std::size_t count);
  std::size_t size() const { return used_; }

 private:
  struct Entry {
    std::int64_t id = 0;  // 0: free
    std::weak_ptr<Object> object;
  };
  std::size_t home(std::int64_t id) const {
    return std::size_t((std::uint64_t(id) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // Rebuilds the table with the live entries only, with room for `needed` more: at most half full, a power of two.
  void rebuild(std::size_t needed);

  std::vector<Entry> entries_;
  std::size_t used_ = 0;  // entries in use, gone objects included
  unsigned shift_ = 64;
};

// The unsaved objects of one entity: how many, how many of them have a stored row, and, for each text attribute a
// fetch has named the values it wants of (equal, IN), those objects by their value of it. A fetch by ids among many
// unsaved objects so costs what its ids cost, not what the unsaved objects do.
struct PendingObjects {
  // Keyed by a view of the object's own value, which the object's sets take out of the index before they change it.
  using TextIndex = std::unordered_multimap<std::string_view, Object*>;
  std::size_t count = 0;
  std::size_t stored = 0;  // updated or deleted: rows the SQL part of a fetch gives too
  // By attribute index, made when a fetch first names values of the attribute and kept in step from then on: each
  // listed object under its value, when it has one. The context's list of changes holds the objects.
  std::vector<std::unique_ptr<TextIndex>> byText;
};

struct ContextCore : std::enable_shared_from_this<ContextCore> {
  Model model;  // frozen
  dispatch::QueuePtr queue;
  sqlite3* db = nullptr;
  std::weak_ptr<Context> owner;
  std::int64_t nextTemporaryId = -1;

  // Live objects by entity ordinal and row id.
  std::vector<ObjectRegistry> registry;
  // Inserted, updated and deleted objects, in the order of their first change (held strongly until saved).
  std::vector<ObjectPtr> changed;
  // The same by entity ordinal, counted and indexed.
  std::vector<PendingObjects> pending;
  std::uint64_t nextListing = 0;  // numbers the listed objects in the order of `changed`
  // By entity ordinal: whether the entity has attributes read when asked, whose values a save lets go of.
  std::vector<char> readsWhenAsked;

  // Per-entity SQL, built once.
  struct EntitySql {
    std::string table;       // quoted table name
    std::string columns;     // quoted column list: _id, attributes, to-one relations
    std::string select;      // the same as read with a row: an attribute read when asked as its type only
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* byId = nullptr;
  };
  std::vector<EntitySql> sql;
  std::unordered_map<std::string, sqlite3_stmt*> statements;  // fetch statements by SQL text

  ~ContextCore();
  void close();
  bool isOpen() const { return db != nullptr; }

  void checkQueue(const char* what) const;
  const Entity& entityOrThrow(const std::string& name) const;

  // A cached prepared statement for `sql`, reset and unbound; nullptr with `error` set on failure.
  sqlite3_stmt* cached(const std::string& text, Error* error);
  Error sqliteError(std::int64_t code, const std::string& what) const;

  // The object for the current row of a statement whose columns are EntitySql::columns.
  ObjectPtr materialize(const Entity& entity, sqlite3_stmt* statement);
  // The stored value of an attribute read when asked (Attribute::readWhenAsked) of the row `id`: its text when it
  // is JSON, else none.
  Object::Value readStoredValue(const Entity& entity, const Attribute& attribute, std::int64_t id);
  // The length of the row's stored text of the attribute (none for a null or no row), and whether it holds `piece`
  // at `offset`, read a piece at a time (never whole).
  std::optional<std::size_t> storedTextSize(const Entity& entity, const Attribute& attribute, std::int64_t id);
  bool storedTextHolds(const Entity& entity, const Attribute& attribute, std::int64_t id, std::size_t offset,
                       std::string_view piece);
  // The live object of a row, or nullptr; never reads the store.
  ObjectPtr registered(const Entity& entity, std::int64_t id) const;
  // The object of a row, loaded when needed; nullptr when the row does not exist or is deleted in this context.
  ObjectPtr objectWithId(const Entity& entity, std::int64_t id);
  void registerObject(const ObjectPtr& object);

  ObjectPtr insert(const Entity& entity);
  // Sets an attribute's value, already in its stored form, as Object::setValue sets it (PreparedRow::setOn).
  static std::optional<Error> assignValue(Object& object, const Attribute& attribute, Object::Value&& value);
  void listChanged(Object& object);
  // Takes an object off the list of changes (before its state leaves Inserted, Updated or Deleted).
  void unlist(Object& object);
  // An unsaved object in, or out of, the indexes of its entity's unsaved objects (see PendingObjects): every index,
  // or the one of an attribute.
  void indexPending(Object& object);
  void unindexPending(Object& object);
  void indexPending(Object& object, std::size_t attribute);
  void unindexPending(Object& object, std::size_t attribute);
  // The index of the entity's unsaved objects by the attribute, or nullptr while no fetch asked for it.
  PendingObjects::TextIndex* pendingIndex(const Entity& entity, std::size_t attribute) {
    auto& byText = pending[entity.ordinal].byText;
    return attribute < byText.size() ? byText[attribute].get() : nullptr;
  }
  // The unsaved objects of the entity, in the order of their first change, that may satisfy `keyed`: those holding
  // one of its values of its text attribute (an equal or IN term); every one without a term.
  std::vector<Object*> pendingCandidates(const Entity& entity, const Predicate::Node* keyed);
  // The inserted and updated unsaved objects of the entity the predicate holds for, in the order of their first
  // change.
  std::vector<Object*> pendingMatches(const Entity& entity, const std::optional<Predicate>& predicate);
  // The list of changes emptied (after a save or a rollback, or as the context goes).
  void forgetPending();

  std::vector<ObjectPtr> fetch(const FetchRequest& request, Error* error);
  std::size_t count(const FetchRequest& request, Error* error);
  // Writes every change in one transaction; on failure it rolls back and every object stays as it was.
  std::optional<Error> save();
  void dropUnchangedUpdates();
  std::optional<Error> takeInsertedIds();
  std::optional<Error> writeChanges();
  std::optional<Error> writeChange(const ObjectPtr& object, std::vector<char>& deletedFrom);
  bool preparePersistent(sqlite3_stmt*& statement, const std::string& text);
  bool prepareInsert(const Entity& entity, EntitySql& sql);
  bool prepareUpdate(const Entity& entity, EntitySql& sql);
  // The row id a to-one link stores: the saving id of an inserted target, 0 for none or a gone target.
  static std::int64_t storedLinkId(const Object::Link& link);
  // The error for `what`, after a rollback of the transaction under way.
  Error failSave(const std::string& what);
  // After the commit: inserted objects take their ids, snapshots go, deleted objects let go of their rows.
  void adoptSavedState();
  void rollback();
  void deleteObject(const ObjectPtr& object);
};

}  // namespace objectstore
