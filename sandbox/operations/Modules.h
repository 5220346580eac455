#pragma once
// The operations of each app folder, one function per folder (sandbox/operations/<Folder>Operations.cpp).
#include "sandbox/Operations.h"

namespace sandbox {

// Adds every folder's operations; called once when the service first needs them.
void registerFolderOperations(OperationTable& table);

void registerAccountOperations(OperationTable& table);
void registerMembersOperations(OperationTable& table);
void registerClassesOperations(OperationTable& table);
void registerNotebooksOperations(OperationTable& table);
void registerHomeworkOperations(OperationTable& table);
void registerConfirmOperations(OperationTable& table);
void registerCommentsOperations(OperationTable& table);
void registerBooksOperations(OperationTable& table);

}  // namespace sandbox
