/*
 * Runs blocks on one serial queue, opens the object store on first use and decides after each
 * counted block whether to save. executeBlock and scheduleBlock raise the pending count, and
 * finishBlock lowers it and hands the rest to maybeSave, which may call save. Blocks reach the
 * store through managedObjectContext, which builds model, file and context once. The stack's own
 * fields are touched only on that queue and need no lock, whereas the counters are atomic and the
 * last error has a mutex because other threads read them. File names in use are kept in a
 * process-wide set with its own mutex.
 */
#include "store/CoreDataStorage.h"

#include <filesystem>
#include <set>
#include <stdexcept>

#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Paths.h"
#include "store/StoreLog.h"

using foundation::Error;
using foundation::Json;

namespace {

std::mutex& fileNamesMutex() {
  static std::mutex m;
  return m;
}

// Callers must hold fileNamesMutex() for as long as they use the returned set.
std::set<std::string>& fileNames() {
  static std::set<std::string> names;
  return names;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first: for a text shorter than the suffix the subtraction would wrap
  // around and compare would throw.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The store file and the journal files that belong to it.
std::vector<std::string> storeFiles(const std::string& path) { return {path, path + "-wal", path + "-shm"}; }

}  // namespace

bool CoreDataStorage::registerDatabaseFileName(const std::string& fileName) {
  std::lock_guard lock(fileNamesMutex());
  // Check and insertion happen under one lock, so of two stores asking for the same name at once
  // only one gets true.
  return fileNames().insert(fileName).second;
}

void CoreDataStorage::unregisterDatabaseFileName(const std::string& fileName) {
  std::lock_guard lock(fileNamesMutex());
  fileNames().erase(fileName);
}

CoreDataStorage::~CoreDataStorage() {
  // A store refused for a duplicate name also has databaseFileName_ set; without the ownership
  // flag its destruction would release the name of the store still using it.
  if (ownsFileName_ && databaseFileName_) unregisterDatabaseFileName(*databaseFileName_);
}

std::string CoreDataStorage::managedObjectModelName() const {
  std::string name = className();
  const std::string suffix = "CoreDataStorage";
  // "ChatCoreDataStorage" becomes "Chat". A name that equals the suffix is kept whole, as the
  // model name would otherwise be empty, so the base class gives "CoreDataStorage".
  if (endsWith(name, suffix) && name.size() > suffix.size()) name.resize(name.size() - suffix.size());
  return name;
}

std::string CoreDataStorage::defaultDatabaseFileName() const { return managedObjectModelName() + ".sqlite"; }

std::optional<Json> CoreDataStorage::defaultStoreOptions() const {
  if (!databaseFileName_) return std::nullopt;
  return Json{{"NSMigratePersistentStoresAutomaticallyOption", true}, {"NSInferMappingModelAutomaticallyOption", true}};
}

void CoreDataStorage::didNotAddPersistentStoreWithPath(const std::string& path, const Error& error) {
  (void)path;
  const std::string rule(85, '=');
  storelog::write(className() + ":\n" + rule + "\nError creating persistent store:\n" + error.domain + " " +
                  std::to_string(error.code) + " " + error.description +
                  "\nChanged core data model recently?\nQuick Fix: Delete the app from device and reinstall.\n" + rule);
}

bool CoreDataStorage::initWithDatabaseFilename(std::optional<std::string> fileName, std::optional<Json> options) {
  // The name is settled before the options, because defaultStoreOptions returns nothing while no
  // name is set.
  databaseFileName_ = fileName ? std::move(fileName) : std::optional<std::string>(defaultDatabaseFileName());
  storeOptions_ = options ? std::move(options) : defaultStoreOptions();
  // On a duplicate name the store is left without a queue and make() discards it.
  if (!registerDatabaseFileName(*databaseFileName_)) return false;
  ownsFileName_ = true;
  makeQueue();
  return true;
}

void CoreDataStorage::initWithInMemoryStore() {
  inMemory_ = true;
  makeQueue();
}

// className() is virtual, so this runs from the init methods after construction; in the base
// constructor the label would be the base name for every subclass.
void CoreDataStorage::makeQueue() { storageQueue_ = dispatch::makeSerialQueue(className()); }

std::optional<Error> CoreDataStorage::lastSaveError() const {
  std::lock_guard lock(errorMutex_);
  return lastSaveError_;
}

std::optional<std::string> CoreDataStorage::persistentStoreDirectory() const {
  // The first directory that exists or can be created wins; an empty path counts as unavailable.
  for (const std::string& dir : {foundation::Paths::cachesDirectory(), foundation::Paths::temporaryDirectory()}) {
    if (!dir.empty() && foundation::Paths::ensureDirectory(dir)) return dir;
  }
  return std::nullopt;
}

std::optional<std::string> CoreDataStorage::databasePath() const {
  if (inMemory_ || !databaseFileName_) return std::nullopt;
  auto dir = persistentStoreDirectory();
  if (!dir) return std::nullopt;
  return foundation::Paths::join(*dir, *databaseFileName_);
}

// Tries the file, then a fresh file at the same path, then memory. The model is copied for the
// first two attempts and moved only into the last, as each needs a complete one.
std::shared_ptr<objectstore::Context> CoreDataStorage::openStore(objectstore::Model model, const std::string& path) {
  Error error;
  willCreatePersistentStoreWithPath(path);
  if (auto context = objectstore::Context::open(model, path, storageQueue_, &error)) return context;
  didNotAddPersistentStoreWithPath(path, error);

  // The file cannot be read as a store of this model: put it aside (or delete it when asked to) and start empty.
  std::error_code ec;
  if (autoRecreateDatabaseFile()) {
    // The journal files go together with the main file: SQLite looks for them by name and could
    // otherwise meet old journals beside a new database. Errors land in ec instead of being
    // thrown; the second open shows whether the path is usable.
    for (const auto& file : storeFiles(path)) std::filesystem::remove(file, ec);
  } else {
    const std::string aside = ".unreadable-" + std::to_string(foundation::Clock::nowMs());
    for (const auto& file : storeFiles(path)) {
      if (std::filesystem::exists(file, ec)) std::filesystem::rename(file, file + aside, ec);
    }
    storelog::write(className() + ": moved the unreadable store aside to " + path + aside);
  }
  if (auto context = objectstore::Context::open(model, path, storageQueue_, &error)) return context;
  didNotAddPersistentStoreWithPath(path, error);
  storelog::write(className() + ": keeping the data of this run in memory");
  fileLost_ = true;
  return objectstore::Context::open(std::move(model), "", storageQueue_, &error);
}

void CoreDataStorage::openInBackground() {
  // The weak reference lets a store released in the meantime go without being opened. This block
  // is not counted as pending, so no save check follows it.
  storageQueue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->managedObjectContext();
  });
}

void CoreDataStorage::buildStack() {
  // Set before any work, so a failed build is not repeated at each access, and a hook that asks
  // for the context during the build gets null instead of starting a second one.
  stackBuilt_ = true;
  const std::string name = className();
  const std::string modelName = managedObjectModelName();
  storelog::write(name + ": Creating managedObjectModel (" + modelName + ")");
  std::optional<objectstore::Model> model = loadManagedObjectModel();
  if (!model) {
    storelog::write(name + ": Couldn't find managedObjectModel file - " + modelName);
    // The context then stays null for the life of this store; save and maybeSave return without
    // doing anything.
    return;
  }
  storelog::write(name + ": Creating persistentStoreCoordinator");
  std::shared_ptr<objectstore::Context> context;
  // An empty path opens the store in memory. fileLost_ stays false here, because no file was
  // wanted.
  if (inMemory_ || !databaseFileName_) {
    Error error;
    context = objectstore::Context::open(std::move(*model), "", storageQueue_, &error);
    if (!context) didNotAddPersistentStoreWithPath("", error);
  } else if (auto path = databasePath()) {
    storelog::write("sqlPath:" + *path);
    context = openStore(std::move(*model), *path);
  } else {
    storelog::write(name + ": Error creating persistentStoreCoordinator - Nil persistentStoreDirectory");
    fileLost_ = true;
    Error error;
    context = objectstore::Context::open(std::move(*model), "", storageQueue_, &error);
  }
  if (!context) return;
  storelog::write(name + ": Creating managedObjectContext");
  // Assigned before the hook runs, so that a subclass can already use the context there.
  context_ = std::move(context);
  didCreateManagedObjectContext();
}

std::shared_ptr<objectstore::Context> CoreDataStorage::managedObjectContext() {
  // Also throws when no queue has been made, since isOnStorageQueue() is false then.
  if (!isOnStorageQueue()) throw std::logic_error(className() + ": the context is used only on the storage queue");
  if (!stackBuilt_) buildStack();
  return context_;
}

bool CoreDataStorage::keepsDataOnlyInMemory() {
  // Called only to build the stack, which is what may set fileLost_.
  managedObjectContext();
  return fileLost_;
}

std::size_t CoreDataStorage::numberOfUnsavedChanges() {
  auto context = managedObjectContext();
  return context ? context->changeCount() : 0;
}

// Does not ask whether anything changed: a direct call without changes still runs the hooks and,
// on success, raises the save count. didSaveManagedObjectContext runs only after success.
void CoreDataStorage::save() {
  auto context = managedObjectContext();
  if (!context) return;
  willSaveManagedObjectContext();
  if (auto error = saveContext(*context)) {
    // The changes stay in the context: the next save tries them again, nothing another block wrote is lost.
    storelog::write(className() + ": Error saving - " + error->description + " " +
                    foundation::json::toString(error->userInfo));
    // The lock covers just the assignment, for readers of lastSaveError() on other threads; the
    // log line above needs the error before it is moved away.
    std::lock_guard lock(errorMutex_);
    lastSaveError_ = std::move(error);
    return;
  }
  {
    std::lock_guard lock(errorMutex_);
    lastSaveError_.reset();
  }
  saveCount_.fetch_add(1);
  didSaveManagedObjectContext();
}

// With nothing pending a single change is enough to save. With 3 blocks pending and the default
// threshold, 499 changes wait and 500 are saved.
void CoreDataStorage::maybeSave(std::int32_t pending) {
  auto context = managedObjectContext();
  if (!context || !context->hasChanges()) return;
  if (pending == 0) {
    storelog::write(className() + ": Triggering save (pendingRequests=" + std::to_string(pending) + ")");
    save();
    return;
  }
  const std::uint64_t unsaved = context->changeCount();
  if (unsaved >= saveThreshold()) {
    storelog::write(className() + ": Triggering save (unsavedCount=" + std::to_string(unsaved) + ")");
    save();
  }
}

void CoreDataStorage::finishBlock() {
  // fetch_sub returns the old value, so subtracting 1 gives the count this block left behind; a
  // separate read could already include blocks added by other threads.
  const std::int32_t pending = pendingRequests_.fetch_sub(1) - 1;
  maybeSave(pending);
}

void CoreDataStorage::executeBlock(const std::function<void()>& block) {
  if (isOnStorageQueue()) {
    // A synchronous call from inside a store block: waiting would wait for ourselves, so run it in place.
    block();
    return;
  }
  pendingRequests_.fetch_add(1);
  auto self = shared_from_this();
  // The save check is queued as a separate block, so the caller does not wait for it. If block B
  // is scheduled while A runs here, B goes first and lowers the count from 2 to 1; A's check then
  // reaches 0 and saves the changes of both.
  storageQueue_->sync([&] {
    struct QueueFollowUp {
      std::shared_ptr<CoreDataStorage> store;
      ~QueueFollowUp() {
        // Being in a destructor, this also runs when the block leaves by an exception, so the
        // pending count still comes down.
        store->storageQueue_->async([s = store] { s->finishBlock(); });
      }
    } followUp{self};
    block();
  });
}

void CoreDataStorage::scheduleBlock(std::function<void()> block) {
  pendingRequests_.fetch_add(1);
  storageQueue_->async([self = shared_from_this(), block = std::move(block)] {
    // Nobody waits for this block, so a standard exception ends in the log; finishBlock still runs
    // and the count cannot stay raised.
    try {
      block();
    } catch (const std::exception& e) {
      storelog::write(self->className() + ": a scheduled block failed - " + e.what());
    }
    self->finishBlock();
  });
}

void CoreDataStorage::releaseMemory(std::function<void()> then) {
  // No block of the app's: it writes nothing, so no save check follows it, and a store not opened yet stays so.
  storageQueue_->async([self = shared_from_this(), then = std::move(then)] {
    if (self->context_) self->context_->releaseMemory();
    if (then) then();
  });
}

void CoreDataStorage::scheduleSave(std::function<void()> then) {
  // Capturing the bare this is enough, because scheduleBlock keeps a shared pointer to the store
  // next to the block until it has run.
  scheduleBlock([this, then = std::move(then)] {
    auto context = managedObjectContext();
    // Saves directly instead of leaving it to finishBlock, which would skip the save while other
    // blocks are pending and the changes are below the threshold.
    if (context && context->hasChanges()) save();
    if (then) then();
  });
}
