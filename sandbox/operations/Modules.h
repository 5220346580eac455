#pragma once
// The operations of each app folder, one function per folder (sandbox/operations/<Folder>Operations.cpp), and the
// values they share.
#include <cstdint>
#include <string>

#include "sandbox/Operations.h"

namespace sandbox {

// The "user_type" of a teacher and of a parent.
inline constexpr std::int64_t kTeacherType = 75, kParentType = 25;

// The name a child has in a class: the one the class's creator gave it there (the phone book's), else its own.
std::string studentNameInClass(SchoolService& school, const std::string& classId, const Json& student);

// Adds every folder's operations; called once when the service first needs them.
void registerFolderOperations(OperationTable& table);

void registerAccountOperations(OperationTable& table);
void registerMembersOperations(OperationTable& table);
void registerClassesOperations(OperationTable& table);
void registerNotebooksOperations(OperationTable& table);
void registerHomeworkOperations(OperationTable& table);
void registerConfirmOperations(OperationTable& table);
void registerJoinRequestOperations(OperationTable& table);
void registerUserOperations(OperationTable& table);
void registerMessagesOperations(OperationTable& table);
void registerCommentsOperations(OperationTable& table);
void registerClassListOperations(OperationTable& table);
void registerBooksOperations(OperationTable& table);

}  // namespace sandbox
