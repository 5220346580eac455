#pragma once
// The app's store: the file "KLTDataBase.sqlite" in the caches directory with the model "KLTDataBase" (the
// stored entities, each named like the class that represents it). KPHelper holds the store in use, through
// which every entity helper reaches it.
#include <memory>
#include <mutex>

#include "store/CoreDataStorage.h"

class KLTDatabase : public CoreDataStorage {
 public:
  // A new store for "KLTDataBase.sqlite"; nothing while another live store holds that file.
  static std::shared_ptr<KLTDatabase> create() { return make<KLTDatabase>(); }

  std::string className() const override { return "KLTDatabase"; }
  std::string managedObjectModelName() const override { return "KLTDataBase"; }
  std::optional<objectstore::Model> loadManagedObjectModel() override;

  // The model "KLTDataBase".
  static objectstore::Model dataBaseModel();

 protected:
  friend class CoreDataStorage;
  KLTDatabase() = default;
  // The store keeps the signed-in user's session: its file is the user's alone (0600, and so are the journal files
  // the database makes beside it, which take the file's mode), also when an older build left it open to others.
  void willCreatePersistentStoreWithPath(const std::string& path) override;
};

// The store in use (installed at start-up).
class KPHelper {
 public:
  static std::shared_ptr<CoreDataStorage> storage();
  static void useStorage(std::shared_ptr<CoreDataStorage> storage);
};
