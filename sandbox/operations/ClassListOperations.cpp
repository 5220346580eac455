// The signed-in user's lists: a teacher's classes, a parent's children with their classes, and the user's system
// notices.
#include <algorithm>

#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

void registerClassListOperations(OperationTable& table) {
  table.add("getCurrentUserClassList", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    Json classes = Json::array();
    for (const auto& [id, clazz] : school.store().all("classes")) {
      if (contains(ids(clazz, "teacher_ids"), c.myId())) classes.push_back(school.classRecord(clazz, c.myId()));
    }
    return {200, Json{{"clazzs", classes}}};
    });
  table.add("getStudentNum", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    Json students = Json::array();
    for (const auto& [id, student] : school.store().all("students")) {
      if (str(student, "parent_id") == c.myId()) students.push_back(school.studentRecord(student));
    }
    return {200, Json{{"students", students}}};
    });
  // The user's notices, newest first. "is_deal" goes only with a notice dealt with here (a join request answered):
  // the app keeps every key of a polled notice, so a notice the user confirmed on the phone stays confirmed.
  table.add("get_system_notices", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    std::vector<Json> notices;
    for (const auto& [id, notice] : school.store().all("notices")) {
      if (str(notice, "user_id") != c.myId()) continue;
      Json entry = notice;
      entry.erase("user_id");
      entry.erase("is_deal");
      if (num(notice, "is_deal") == 1) entry["is_deal"] = 1;
      notices.push_back(entry);
    }
    std::stable_sort(notices.begin(), notices.end(),
                     [](const Json& a, const Json& b) { return num(a, "created_at") > num(b, "created_at"); });
    return {200, Json{{"system_notices", notices}}};
    });
}

}  // namespace sandbox
