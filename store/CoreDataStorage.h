#pragma once
// The generic store stack: one object-store file, the one context that reads and writes it, the serial storage
// queue on which every store access runs, and the save policy that batches saves.
//
// Blocks run one after another on the storage queue in the order they were handed in, from whatever thread.
// After each block the pending count drops; when it reaches 0 whatever is unsaved is saved, and while work is
// still queued a save runs as soon as `saveThreshold` (500) changes have piled up. Synchronous callers never wait
// for a save.
//
// A failed save keeps every unsaved change in the context, logs the error, keeps it in lastSaveError(), and is
// tried again after the next block. Values of the wrong type never reach a save: the object store refuses them
// when they are written.
//
// A synchronous call made from a block that already runs on the storage queue runs in place (it cannot wait for
// its own queue); well-behaved callers never do this.
//
// The stack is built lazily on the storage queue at the first store access. A store file that cannot be opened is
// moved aside (renamed "<file>.unreadable-<ms>") and a new, empty store is opened in its place; when even that
// fails the data of the run is kept in memory.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/objectstore/Context.h"
#include "platform/objectstore/Model.h"

class CoreDataStorage : public std::enable_shared_from_this<CoreDataStorage> {
 public:
  virtual ~CoreDataStorage();
  CoreDataStorage(const CoreDataStorage&) = delete;
  CoreDataStorage& operator=(const CoreDataStorage&) = delete;

  // Makes a store of type T (a subclass) for a file name (the default name when none) and options (the default
  // options when none). Nothing when the file name already belongs to a live store.
  template <class T>
  static std::shared_ptr<T> make(std::optional<std::string> fileName = std::nullopt,
                                 std::optional<foundation::Json> options = std::nullopt) {
    std::shared_ptr<T> store(new T());
    if (!store->initWithDatabaseFilename(std::move(fileName), std::move(options))) return nullptr;
    return store;
  }
  // A store of type T without a file: its data lives in memory.
  template <class T>
  static std::shared_ptr<T> makeInMemory() {
    std::shared_ptr<T> store(new T());
    store->initWithInMemoryStore();
    return store;
  }

  // The process-wide set of file names in use.
  static bool registerDatabaseFileName(const std::string& fileName);
  static void unregisterDatabaseFileName(const std::string& fileName);

  // ---- hooks for subclasses (the base behaviour is given)
  // The class name, used in log lines and as the queue's label.
  virtual std::string className() const { return "CoreDataStorage"; }
  // The class name without a trailing "CoreDataStorage".
  virtual std::string managedObjectModelName() const;
  // "<model name>.sqlite".
  virtual std::string defaultDatabaseFileName() const;
  // The migration options when the store has a file name; nothing otherwise.
  virtual std::optional<foundation::Json> defaultStoreOptions() const;
  // The model named managedObjectModelName(); the base knows none.
  virtual std::optional<objectstore::Model> loadManagedObjectModel() { return std::nullopt; }
  virtual void willCreatePersistentStoreWithPath(const std::string& path) { (void)path; }
  // Logs the banner of a store file that cannot be opened.
  virtual void didNotAddPersistentStoreWithPath(const std::string& path, const foundation::Error& error);
  virtual void didCreateManagedObjectContext() {}
  virtual void willSaveManagedObjectContext() {}
  virtual void didSaveManagedObjectContext() {}

  // ---- properties
  const std::optional<std::string>& databaseFileName() const { return databaseFileName_; }
  const std::optional<foundation::Json>& storeOptions() const { return storeOptions_; }
  const dispatch::QueuePtr& storageQueue() const { return storageQueue_; }
  bool isOnStorageQueue() const { return storageQueue_ && storageQueue_->isCurrent(); }
  std::uint64_t saveThreshold() const { return saveThreshold_.load(); }
  void setSaveThreshold(std::uint64_t threshold) { saveThreshold_.store(threshold); }
  std::uint64_t saveCount() const { return saveCount_.load(); }
  // When true, a store file that cannot be opened is deleted instead of moved aside.
  bool autoRecreateDatabaseFile() const { return autoRecreateDatabaseFile_.load(); }
  void setAutoRecreateDatabaseFile(bool on) { autoRecreateDatabaseFile_.store(on); }
  // The error of the last save that failed, cleared by the next successful save.
  std::optional<foundation::Error> lastSaveError() const;
  std::int32_t pendingRequests() const { return pendingRequests_.load(); }

  // The directory of the store file (the caches directory, else the temporary directory), created when
  // missing; nothing when neither can be made.
  std::optional<std::string> persistentStoreDirectory() const;
  // The full path of the store file; nothing for an in-memory store.
  std::optional<std::string> databasePath() const;

  // Builds the context on the storage queue now rather than at the first fetch, so that opening (or creating) the
  // file overlaps whatever the caller does next. Any thread.
  void openInBackground();

  // ---- storage queue only
  // The context, built with the model and the store file on first use; nothing without a model.
  std::shared_ptr<objectstore::Context> managedObjectContext();
  // True when the store was to keep a file but could make none (the folder cannot be written, …): the data of
  // this run then lives in memory only and is gone at exit. Builds the stack first.
  bool keepsDataOnlyInMemory();
  std::size_t numberOfUnsavedChanges();
  void save();
  // The save policy for the pending count `pending` (see the top of this file).
  void maybeSave(std::int32_t pending);
  void maybeSave() { maybeSave(pendingRequests_.load()); }

  // ---- running blocks
  // Runs the block on the storage queue and returns after it ran; the save check is queued behind it.
  void executeBlock(const std::function<void()>& block);
  // Queues the block on the storage queue and returns at once; the save check follows it.
  void scheduleBlock(std::function<void()> block);
  // Queues a save of whatever is unsaved behind the blocks already queued and returns at once; `then` runs on the
  // storage queue right after that save (also when it failed: the changes then stay in the context and are tried
  // again). For callers that must know a write reached the file before they go on, without waiting for it.
  void scheduleSave(std::function<void()> then);
  // Queues a release of the store's cached pages (objectstore::Context::releaseMemory) behind the blocks already
  // queued and returns at once; `then` runs on the storage queue right after it. A store not opened yet is not
  // opened for it, and no save check follows it. Any thread.
  void releaseMemory(std::function<void()> then);

 protected:
  CoreDataStorage() = default;
  bool initWithDatabaseFilename(std::optional<std::string> fileName, std::optional<foundation::Json> options);
  void initWithInMemoryStore();
  // Writes the context's changes; a seam for tests that need a save to fail.
  virtual std::optional<foundation::Error> saveContext(objectstore::Context& context) { return context.save(); }

 private:
  void makeQueue();
  void buildStack();
  std::shared_ptr<objectstore::Context> openStore(objectstore::Model model, const std::string& path);
  void finishBlock();

  std::optional<std::string> databaseFileName_;
  std::optional<foundation::Json> storeOptions_;
  bool ownsFileName_ = false;
  bool inMemory_ = false;
  dispatch::QueuePtr storageQueue_;

  std::atomic<std::int32_t> pendingRequests_{0};
  std::atomic<std::uint64_t> saveThreshold_{500};
  std::atomic<std::uint64_t> saveCount_{0};
  std::atomic<bool> autoRecreateDatabaseFile_{false};

  // Storage queue only.
  bool stackBuilt_ = false;
  bool fileLost_ = false;
  std::shared_ptr<objectstore::Context> context_;

  mutable std::mutex errorMutex_;
  std::optional<foundation::Error> lastSaveError_;
};
