/*
 * Deletes a record's row inside a block run by the store, and does nothing when store, row or
 * context is missing.
 */
#include "store/KLTStoredDeletion.h"

namespace KLTStoredDeletion {

void deleteSync(const KPManagedObject& record) {
  auto store = KPManagedObject::storage();
  if (!store || !record.managedObject()) return;
  store->executeBlock([&] {
    if (auto context = store->managedObjectContext()) context->deleteObject(record.managedObject());
  });
}

}  // namespace KLTStoredDeletion
