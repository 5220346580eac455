#pragma once
// Deleting a stored row for good. Records are otherwise never deleted (`remove` does nothing, and callers rely on
// that); this is for the few cases where a row must not come back at the next fetch, such as an outgoing message
// that failed to send and is taken back. Waits for the storage queue; not from inside an update block.
#include "store/KPManagedObject.h"

namespace KLTStoredDeletion {
// Deletes the record's row from the store in use; the save follows the store's usual policy.
void deleteSync(const KPManagedObject& record);
}  // namespace KLTStoredDeletion
