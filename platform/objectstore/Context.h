#pragma once
// The object context: one SQLite store file (or an in-memory store) seen through objects that live on one serial
// dispatch queue. Every call except open(), queue() and model() must run on that queue; a call from elsewhere
// throws std::logic_error.
//
// - Objects are unique per context: fetching the same row twice gives the same Object while it is alive.
// - Changes stay in memory until save(), which writes them in one SQLite transaction (WAL journal, full sync, so a
//   process killed after save() returned finds every saved object on the next start). A failed save writes
//   nothing, keeps every unsaved change in the context and answers why; rollback() drops the unsaved changes.
// - Fetches see the unsaved changes of the context: inserted objects that match, updated values, deletes.
// - The schema follows the model: missing tables, columns and indexes are added when the store is opened.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/objectstore/Model.h"
#include "platform/objectstore/Object.h"
#include "platform/objectstore/Predicate.h"

namespace objectstore {

class Context : public std::enable_shared_from_this<Context> {
 public:
  // Opens (creating when missing) the store file at `path`, or an in-memory store for an empty path, and brings
  // its schema up to `model` (the model is checked and frozen; a malformed model throws std::logic_error). A file
  // that cannot be opened, is no store of this kind (another SQLite file, a corrupt one) or whose stored attribute
  // types differ from the model's answers nullptr and sets `error`; the file is left as it is. `queue` must be a
  // serial queue. May be called from any thread.
  static std::shared_ptr<Context> open(Model model, const std::string& path, dispatch::QueuePtr queue,
                                       Error* error = nullptr);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const dispatch::QueuePtr& queue() const { return queue_; }
  const Model& model() const;
  const std::string& path() const { return path_; }

  // A new object of `entity` (std::logic_error for an unknown entity), inserted into the context.
  ObjectPtr insert(const std::string& entity);
  // Marks an object deleted; to-one relations pointing at it are cleared. Deleting an unsaved insert forgets it.
  void deleteObject(const ObjectPtr& object);

  // The objects matching the request (see FetchRequest). Unknown entities or keys throw std::logic_error; a store
  // failure answers an empty list and sets `error`.
  std::vector<ObjectPtr> fetch(const FetchRequest& request, Error* error = nullptr);
  // The first match, or nullptr.
  ObjectPtr fetchFirst(FetchRequest request, Error* error = nullptr);
  // The object of a stored row (by its permanent id), or nullptr when there is no such row or it is deleted here.
  ObjectPtr objectWithId(const std::string& entity, std::int64_t id);
  // The number of objects fetch() would answer.
  std::size_t count(const FetchRequest& request, Error* error = nullptr);

  bool hasChanges() const;
  // Inserted + updated + deleted objects.
  std::size_t changeCount() const;
  std::vector<ObjectPtr> insertedObjects() const;
  std::vector<ObjectPtr> updatedObjects() const;
  std::vector<ObjectPtr> deletedObjects() const;

  // Writes every change in one transaction. On success the inserted objects get their permanent ids and the
  // context is clean; on failure nothing is written, the changes stay, and the error says why.
  std::optional<Error> save();
  // Drops every unsaved change: updated and deleted objects get their saved values back (observers hear of the
  // restored keys), inserted objects leave the context.
  void rollback();

  // Gives back the pages of SQLite's cache that no statement holds (a store in memory keeps its own): they are read
  // from the file again when next asked. For when a screen that read much has closed.
  void releaseMemory();
  // The bytes SQLite's cache of this store's pages holds now.
  std::size_t cacheBytes() const;

  struct Private;

 private:
  Context() = default;
  void checkQueue() const;

  std::shared_ptr<ContextCore> core_;
  dispatch::QueuePtr queue_;
  std::string path_;
};

}  // namespace objectstore
