// The notice list's operation: a teacher of a class answers a join request (accepted: the teacher joins the class's
// teachers, or the parent's child joins the class; refused: nothing joins). Either way the request is settled and
// the teachers' notices about it count as handled. A request that is no longer pending answers 612.
//
// Documents read: "join_requests" (see ClassesOperations.cpp), "classes", "students", "notices" (a 2010 notice's
// "n_data" names its request as "apply_id").
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr int kSettled = 612;

bool truthy(const std::optional<std::string>& flag) { return flag == "1" || flag == "true"; }

void addId(Json& doc, const char* key, const std::string& id) {
  if (!doc.contains(key) || !doc[key].is_array()) doc[key] = Json::array();
  for (const auto& v : doc[key])
    if (v.is_string() && v.get<std::string>() == id) return;
  doc[key].push_back(id);
}

}  // namespace

void registerJoinRequestOperations(OperationTable& table) {
  table.add("acceptOrRefuseJoinClass", "PUT", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string classId = c.requireText("clazz_id");
    const std::string requestId = c.requireText("oid");
    const bool accept = truthy(c.text("is_ok"));
    auto clazz = school.store().get("classes", classId);
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    if (!contains(ids(*clazz, "teacher_ids"), c.myId())) return ApiReply::error(403, "只有班级的老师可以处理申请");
    auto request = school.store().get("join_requests", requestId);
    if (!request || str(*request, "clazz_id") != classId) return ApiReply::error(kSettled, "该申请已经处理过了");
    if (accept) {
      if (num(*request, "user_type") == kTeacherType) {
        addId(*clazz, "teacher_ids", str(*request, "user_id"));
        school.store().put("classes", classId, *clazz);
      } else if (auto student = school.store().get("students", str(*request, "student_id"))) {
        addId(*student, "clazz_ids", classId);
        school.store().put("students", str(*student, "oid"), *student);
      }
    }
    school.store().remove("join_requests", requestId);
    std::vector<std::pair<std::string, Json>> handled;
    for (const auto& [id, notice] : school.store().all("notices")) {
      if (num(notice, "n_type") != 2010 || !notice.contains("n_data") || !notice["n_data"].is_object()) continue;
      if (str(notice["n_data"], "apply_id") == requestId) handled.emplace_back(id, notice);
    }
    for (auto& [id, notice] : handled) {
      notice["is_deal"] = 1;
      school.store().put("notices", id, notice);
    }
    return {200, Json::object()};
  });
}

}  // namespace sandbox
