#include "sandbox/operations/Modules.h"

namespace sandbox {

void registerFolderOperations(OperationTable& table) {
  registerAccountOperations(table);
  registerMembersOperations(table);
  registerClassesOperations(table);
  registerNotebooksOperations(table);
  registerHomeworkOperations(table);
  registerConfirmOperations(table);
  registerCommentsOperations(table);
  registerBooksOperations(table);
}

}  // namespace sandbox
