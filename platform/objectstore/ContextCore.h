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
  void listChanged(Object& object);
  void unlist(Object& object);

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
