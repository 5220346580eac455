// The notice list's operation: a teacher of a class answers a join request (accepted: the teacher joins the class's
// teachers, or the parent's child joins the class; refused: nothing joins). Either way the request is settled, the
// teachers' notices about it count as handled, and the applicant is told (2012 accepted, 2011 refused). An applicant
// who is new to the class also gets the events of its latest messages, as a new device of a member does, so the
// class opens with them. A request that is no longer pending answers 612.
//
// Documents read: "join_requests" (see ClassesOperations.cpp), "classes", "students", "notices" (a 2010 notice's
// "n_data" names its request as "apply_id").
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr int kSettled = 612;

void addId(Json& doc, const char* key, const std::string& id) {
  if (!doc.contains(key) || !doc[key].is_array()) doc[key] = Json::array();
  for (const auto& v : doc[key])
    if (v.is_string() && v.get<std::string>() == id) return;
  doc[key].push_back(id);
}

}  // namespace

void registerJoinRequestOperations(OperationTable& table) {
  table.add("acceptOrRefuseJoinClass", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string classId = c.requireText("clazz_id");
    const std::string requestId = c.requireText("oid");
    const std::string answer = c.requireText("is_ok");
    if (answer != "0" && answer != "1" && answer != "true" && answer != "false") throw BadInput{"is_ok 不对"};
    const bool accept = answer == "1" || answer == "true";
    auto clazz = school.store().get("classes", classId);
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    if (!contains(ids(*clazz, "teacher_ids"), c.myId())) return ApiReply::error(403, "只有班级的老师可以处理申请");
    auto request = school.store().get("join_requests", requestId);
    if (!request || str(*request, "clazz_id") != classId) return ApiReply::error(kSettled, "该申请已经处理过了");
    const auto student = school.store().get("students", str(*request, "student_id"));
    const std::string applicant = str(*request, "user_id");
    const bool wasMember = contains(school.memberIds(*clazz), applicant);
    if (accept) {
      if (num(*request, "user_type") == kTeacherType) {
        addId(*clazz, "teacher_ids", str(*request, "user_id"));
        school.store().put("classes", classId, *clazz);
      } else if (student) {
        Json joined = *student;
        addId(joined, "clazz_ids", classId);
        school.store().put("students", str(joined, "oid"), joined);
      }
    }
    school.store().remove("join_requests", requestId);
    school.settleJoinRequestNotices("apply_id", requestId);
    // The applicant hears of the answer: "林晓雯同意了郑一鸣加入三年级二班", "…拒绝了你加入四年级一班的申请".
    const std::string teacher = str(c.me(), "name");
    const std::string joining = (student ? str(*student, "name") : std::string("你")) + "加入" + str(*clazz, "clazz_name");
    const std::int64_t role = num(*request, "user_type") == kTeacherType ? kTeacherType : kParentType;
    if (accept) {
      school.sendNotice(applicant, c.myId(), 2012, role, teacher + "同意了" + joining, {{"clazz_id", classId}});
      if (!wasMember && contains(school.memberIds(*clazz), applicant)) school.queueBacklogFor(applicant, classId, role);
    } else {
      school.sendNotice(applicant, c.myId(), 2011, role, teacher + "拒绝了" + joining + "的申请", {{"clazz_id", classId}});
    }
    return {200, Json::object()};
  });
}

}  // namespace sandbox
