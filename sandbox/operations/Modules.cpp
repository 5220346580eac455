#include "sandbox/operations/Modules.h"

namespace sandbox {

void registerFolderOperations(OperationTable& table) {
  registerAccountOperations(table);
  registerMembersOperations(table);
  registerClassesOperations(table);
  registerNotebooksOperations(table);
  registerHomeworkOperations(table);
  registerCommentsOperations(table);
}

}  // namespace sandbox
