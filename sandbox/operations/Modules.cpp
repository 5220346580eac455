/*
 * Fills one table by handing it to each folder's registration function in turn; a new folder needs
 * its own call in this list to be served.
 */
#include "sandbox/operations/Modules.h"

namespace sandbox {

void registerFolderOperations(OperationTable& table) {
  registerAccountOperations(table);
  registerMembersOperations(table);
  registerClassesOperations(table);
  registerNotebooksOperations(table);
  registerHomeworkOperations(table);
  registerConfirmOperations(table);
  registerJoinRequestOperations(table);
  registerUserOperations(table);
  registerMessagesOperations(table);
  registerCommentsOperations(table);
  registerClassListOperations(table);
  registerBooksOperations(table);
}

}  // namespace sandbox
