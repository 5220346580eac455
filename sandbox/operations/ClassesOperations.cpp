// The class join screens' operations: finding classes by class number or by a teacher's phone, a class's info,
// join requests (a teacher's own, or for a parent's children), the children's status in a class, and creating a
// child for a class or binding the parent to a child the class already has.
//
// Documents: "join_requests" {oid, clazz_id, user_id, user_type, student_id (for a child), created_at}; a pending
// request makes the status 6 until the class answers it. Statuses as the client reads them: 2 may join, 4 in the
// class, 6 waiting for verification.
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr std::int64_t kMayJoin = 2, kJoined = 4, kWaiting = 6;
constexpr std::int64_t kTeacherType = 75, kParentType = 25;

bool requested(SchoolService& school, const std::string& classId, const std::string& userId,
               const std::string& studentId) {
  for (const auto& [id, request] : school.store().all("join_requests"))
    if (str(request, "clazz_id") == classId && str(request, "user_id") == userId &&
        str(request, "student_id") == studentId)
      return true;
  return false;
}

// A child's status in the class.
std::int64_t studentStatus(SchoolService& school, const Json& clazz, const Json& student, const std::string& userId) {
  if (contains(ids(student, "clazz_ids"), str(clazz, "oid"))) return kJoined;
  return requested(school, str(clazz, "oid"), userId, str(student, "oid")) ? kWaiting : kMayJoin;
}

// The viewer's own status in the class: a teacher of it, or a parent with a child in it, is in it.
std::int64_t joinStatus(SchoolService& school, const Json& clazz, const std::string& userId) {
  if (contains(ids(clazz, "teacher_ids"), userId)) return kJoined;
  for (const auto& [id, student] : school.store().all("students"))
    if (str(student, "parent_id") == userId && contains(ids(student, "clazz_ids"), str(clazz, "oid"))) return kJoined;
  return requested(school, str(clazz, "oid"), userId, "") ? kWaiting : kMayJoin;
}

Json foundRecord(SchoolService& school, const Json& clazz, const std::string& userId) {
  Json record = school.classRecord(clazz, userId);
  record["join_status"] = joinStatus(school, clazz, userId);
  return record;
}

// The class's info for the card: its record with the creator as "user", the teacher and student counts beside
// its parent count, and the creation time.
Json infoRecord(SchoolService& school, const Json& clazz, const std::string& userId) {
  Json record = foundRecord(school, clazz, userId);
  Json creator = Json::object();
  if (auto user = school.store().get("users", str(clazz, "creator_id")))
    creator = {{"oid", str(*user, "oid")}, {"name", str(*user, "name")}};
  record["user"] = creator;
  record["teacher_count"] = record["teachers"].size();
  record["student_count"] = record["clazz_student_count"];
  record["create_time"] = num(clazz, "created_at");
  return record;
}

std::optional<Json> classOf(SchoolService& school, const std::string& classId) {
  return school.store().get("classes", classId);
}

Json newRequest(SchoolService& school, const std::string& classId, const std::string& userId, std::int64_t type,
                const std::string& studentId) {
  Json request{{"oid", school.newId()},  {"clazz_id", classId},       {"user_id", userId},
               {"user_type", type},      {"student_id", studentId},   {"created_at", school.nowMs()}};
  school.store().put("join_requests", str(request, "oid"), request);
  return request;
}

}  // namespace

void registerClassesOperations(OperationTable& table) {
  // A class number (digits, at most 10) finds that class; an 11-digit phone number the classes of its teacher.
  table.add("findClass", "GET", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string number = c.requireText("number");
    if (number.find_first_not_of("0123456789") != std::string::npos) throw BadInput{"班级号或手机号不对"};
    Json classes = Json::array();
    if (number.size() == 11) {
      const auto teacher = school.userIdOfPhone(number);
      for (const auto& [id, clazz] : school.store().all("classes"))
        if (teacher && contains(ids(clazz, "teacher_ids"), *teacher)) classes.push_back(foundRecord(school, clazz, c.myId()));
    } else {
      const std::int64_t value = c.requireInteger("number");
      for (const auto& [id, clazz] : school.store().all("classes"))
        if (num(clazz, "clazz_number") == value) classes.push_back(foundRecord(school, clazz, c.myId()));
    }
    Json reply{{"clazzs", classes}};
    if (!classes.empty()) reply["clazz"] = classes.front();
    return {200, reply};
  });
  table.add("getClassInfo", "GET", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("oid"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    Json reply = infoRecord(school, *clazz, c.myId());
    reply["clazz"] = foundRecord(school, *clazz, c.myId());
    return {200, reply};
  });
  // A teacher's own request (no children), or one request per child of the signed-in parent.
  table.add("joinClass", "POST", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("clazz_id"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    const std::int64_t type = c.requireInteger("user_type");
    const auto students = splitIds(c.text("student_ids").value_or(""));
    if (type == kTeacherType) {
      if (joinStatus(school, *clazz, c.myId()) != kMayJoin) return ApiReply::error(403, "你已加入或已申请加入该班级");
      newRequest(school, str(*clazz, "oid"), c.myId(), type, "");
      return {200, Json::object()};
    }
    if (type != kParentType || students.empty()) throw BadInput{"请选择要加入班级的孩子"};
    for (const auto& studentId : students) {
      auto student = school.store().get("students", studentId);
      if (!student || str(*student, "parent_id") != c.myId()) return ApiReply::error(403, "不是你的孩子");
      if (studentStatus(school, *clazz, *student, c.myId()) != kMayJoin)
        return ApiReply::error(403, str(*student, "name") + "已加入或已申请加入该班级");
    }
    for (const auto& studentId : students) newRequest(school, str(*clazz, "oid"), c.myId(), type, studentId);
    return {200, Json::object()};
  });
  table.add("get_class_student_status", "GET", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("oid"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    Json students = Json::array();
    for (const auto& studentId : splitIds(c.requireText("student_ids"))) {
      auto student = school.store().get("students", studentId);
      if (!student || str(*student, "parent_id") != c.myId()) continue;
      students.push_back({{"student_id", studentId}, {"student_status", studentStatus(school, *clazz, *student, c.myId())}});
    }
    return {200, Json{{"students", students}}};
  });
  // A new child of the signed-in parent; with a class that already has children of that name, and unless told
  // to create anyway, error 602 lists them under "users".
  table.add("createStudentV3", "POST", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string name = c.requireText("name");
    const std::string identity = c.requireText("identity_name");
    const auto classId = c.text("clazz_id");
    const bool mustCreate = c.text("is_must_create").value_or("0") == "1" || c.text("is_must_create") == "true";
    if (classId && !classOf(school, *classId)) return ApiReply::error(404, "没有这个班级");
    if (classId && !mustCreate) {
      Json users = Json::array();
      for (const auto& [id, student] : school.store().all("students")) {
        if (str(student, "name") != name || !contains(ids(student, "clazz_ids"), *classId)) continue;
        Json parent = school.store().get("users", str(student, "parent_id")).value_or(Json::object());
        users.push_back({{"student_id", id}, {"student_name", name}, {"phone", str(parent, "phone")},
                         {"identity_name", str(student, "identity_name")}});
      }
      if (!users.empty()) return {602, Json{{"error", "班级里已有同名的孩子"}, {"users", users}}};
    }
    Json student{{"oid", school.newId()}, {"name", name}, {"parent_id", c.myId()}, {"identity_name", identity},
                 {"clazz_ids", Json::array()}};
    school.store().put("students", str(student, "oid"), student);
    return {200, Json{{"students", Json::array({school.studentRecord(student)})}}};
  });
  // The signed-in parent becomes a parent of a child the class already has: the child is copied for the parent
  // and a join request for it is sent to the class.
  table.add("bindStudent", "POST", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto original = school.store().get("students", c.requireText("student_id"));
    auto clazz = classOf(school, c.requireText("clazz_id"));
    if (!original || !clazz) return ApiReply::error(404, "没有这个孩子或班级");
    if (!contains(ids(*original, "clazz_ids"), str(*clazz, "oid"))) return ApiReply::error(403, "孩子不在这个班级");
    Json student{{"oid", school.newId()},
                 {"name", str(*original, "name")},
                 {"parent_id", c.myId()},
                 {"identity_name", c.requireText("identity_name")},
                 {"bound_to", str(*original, "oid")},
                 {"clazz_ids", Json::array()}};
    school.store().put("students", str(student, "oid"), student);
    newRequest(school, str(*clazz, "oid"), c.myId(), kParentType, str(student, "oid"));
    return {200, Json{{"students", Json::array({school.studentRecord(student)})}}};
  });
}

}  // namespace sandbox
