// The class screens' operations: finding classes by class number or by a teacher's phone, a class's info,
// join requests (a teacher's own, or for a parent's children), the children's status in a class, creating a
// child for a class or binding the parent to a child the class already has; searching schools by name and place
// and a school's classes by name (and entry year); creating, renaming, dismissing and leaving a class.
//
// Documents: "join_requests" {oid, clazz_id, user_id, user_type, student_id (for a child), created_at}; a pending
// request makes the status 6 until the class answers it. Each teacher of the class gets a join-request notice
// (type 2010, its "apply_id" the request's id; SchoolService::sendNotice stores it for the notice poll and pushes
// it). Dismissing tells every other member (2002); a teacher who leaves (2000) and a child taken out (2005) are
// told to the class's teachers. Statuses as the client reads them: 2 may join, 4 in the class, 6 waiting for
// verification. "schools" {oid, name, province, city}; a class names its school by "school_id" and
// "school_name" and may have a "join_year".
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr std::int64_t kMayJoin = 2, kJoined = 4, kWaiting = 6;

// A child's status in the class.
std::int64_t studentStatus(SchoolService& school, const Json& clazz, const Json& student, const std::string& userId) {
  if (contains(ids(student, "clazz_ids"), str(clazz, "oid"))) return kJoined;
  return school.hasJoinRequest(str(clazz, "oid"), userId, str(student, "oid")) ? kWaiting : kMayJoin;
}

// The asker's own status in the class: a teacher of it, or a parent with a child in it, is in it.
std::int64_t joinStatus(SchoolService& school, const Json& clazz, const std::string& userId) {
  return num(school.classRecord(clazz, userId), "join_status");
}

std::optional<Json> classOf(SchoolService& school, const std::string& classId) {
  return school.store().get("classes", classId);
}

// The user as the class's teachers read them in a notice: their name, else their masked phone number.
std::string nameOf(SchoolService& school, const std::string& userId) {
  const auto user = school.store().get("users", userId);
  if (!user) return "";
  const std::string name = str(*user, "name");
  return name.empty() ? SchoolService::maskedPhone(str(*user, "phone")) : name;
}

// Tells every teacher of the class of a new join request.
void noticeTeachers(SchoolService& school, const Json& clazz, const Json& request) {
  const std::string who = nameOf(school, str(request, "user_id"));
  std::string text = who + "申请加入" + str(clazz, "clazz_name");
  if (const auto student = school.store().get("students", str(request, "student_id")))
    text = who + "申请让孩子" + str(*student, "name") + "加入" + str(clazz, "clazz_name");
  for (const auto& teacherId : ids(clazz, "teacher_ids"))
    school.sendNotice(teacherId, str(request, "user_id"), 2010, kTeacherType, text,
                      {{"clazz_id", str(clazz, "oid")}, {"apply_id", str(request, "oid")}});
}

Json newRequest(SchoolService& school, const Json& clazz, const std::string& userId, std::int64_t type,
                const std::string& studentId) {
  Json request{{"oid", school.newId()},        {"clazz_id", str(clazz, "oid")}, {"user_id", userId},
               {"user_type", type},            {"student_id", studentId},       {"created_at", school.nowMs()}};
  school.store().put("join_requests", str(request, "oid"), request);
  noticeTeachers(school, clazz, request);
  return request;
}

// Pages of the school and class searches.
constexpr std::size_t kClassPageSize = 15;

template <class T>
Json pageOf(const std::vector<T>& all, std::int64_t page) {
  Json out = Json::array();
  const std::size_t first = page > 1 ? static_cast<std::size_t>(page - 1) * kClassPageSize : 0;
  for (std::size_t i = first; i < all.size() && i < first + kClassPageSize; ++i) out.push_back(all[i]);
  return out;
}

bool has(const std::string& text, const std::string& part) { return part.empty() || text.find(part) != std::string::npos; }

std::int64_t classCount(SchoolService& school, const std::string& schoolId) {
  std::int64_t n = 0;
  for (const auto& [id, clazz] : school.store().all("classes"))
    if (str(clazz, "school_id") == schoolId) ++n;
  return n;
}

// The school of a new class: the chosen one, else one of that name, else a new school at the given place.
Json schoolFor(SchoolService& school, const std::optional<std::string>& schoolId, const std::string& name,
               const std::string& province, const std::string& city) {
  if (schoolId && !schoolId->empty()) {
    if (auto found = school.store().get("schools", *schoolId)) return *found;
    throw BadInput{"没有这所学校"};
  }
  if (name.empty()) throw BadInput{"请输入学校名称"};
  for (const auto& [id, doc] : school.store().all("schools"))
    if (str(doc, "name") == name) return doc;
  Json doc{{"oid", school.newId()}, {"name", name}, {"province", province}, {"city", city}};
  school.store().put("schools", str(doc, "oid"), doc);
  return doc;
}

std::int64_t newClassNumber(SchoolService& school) {
  std::int64_t highest = 500000;
  for (const auto& [id, clazz] : school.store().all("classes")) highest = std::max(highest, num(clazz, "clazz_number"));
  return highest + 1;
}

// Only a teacher creates a class, and only with a name; both are asked before anything is written (a new
// class's school, say).
std::optional<ApiReply> refuseNonTeacher(OperationRequest& c) {
  if (num(c.me(), "user_type") != kTeacherType) return ApiReply::error(403, "只有老师可以创建班级");
  if (!c.text("clazz_name")) throw BadInput{"请输入班级名称"};
  return std::nullopt;
}

ApiReply createClassOf(SchoolService& school, OperationRequest& c, const Json& schoolDoc, std::int64_t joinYear) {
  const std::string name = c.requireText("clazz_name");
  Json clazz{{"oid", school.newId()},         {"clazz_number", newClassNumber(school)},
             {"clazz_name", name},            {"created_at", school.nowMs()},
             {"school_id", str(schoolDoc, "oid")}, {"school_name", str(schoolDoc, "name")},
             {"create_name", str(c.me(), "name")}, {"creator_id", c.myId()},
             {"teacher_ids", Json::array({c.myId()})}};
  if (joinYear > 0) clazz["join_year"] = joinYear;
  school.store().put("classes", str(clazz, "oid"), clazz);
  return {200, school.classRecord(clazz, c.myId())};
}

}  // namespace

void registerClassesOperations(OperationTable& table) {
  // A class number (digits, at most 10) finds that class; an 11-digit phone number the classes of its teacher.
  table.add("findClass", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string number = c.requireText("number");
    if (number.find_first_not_of("0123456789") != std::string::npos) throw BadInput{"班级号或手机号不对"};
    Json classes = Json::array();
    if (number.size() == 11) {
      const auto teacher = school.userIdOfPhone(number);
      for (const auto& [id, clazz] : school.store().all("classes"))
        if (teacher && contains(ids(clazz, "teacher_ids"), *teacher))
          classes.push_back(school.classRecord(clazz, c.myId()));
    } else {
      const std::int64_t value = c.requireInteger("number");
      for (const auto& [id, clazz] : school.store().all("classes"))
        if (num(clazz, "clazz_number") == value) classes.push_back(school.classRecord(clazz, c.myId()));
    }
    return {200, Json{{"clazzs", classes}}};
  });
  table.add("getClassInfo", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("oid"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    return {200, school.classRecord(*clazz, c.myId())};
  });
  // A teacher's own request (no children), or one request per child of the signed-in parent.
  table.add("joinClass", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("clazz_id"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    const std::int64_t type = c.requireInteger("user_type");
    const auto students = splitIds(c.text("student_ids").value_or(""));
    if (type == kTeacherType) {
      // Joining as a teacher opens every pupil's notebooks and the phone book: a teacher's account only.
      if (num(c.me(), "user_type") != kTeacherType) return ApiReply::error(403, "只有老师账号可以以老师身份加入班级");
      if (joinStatus(school, *clazz, c.myId()) != kMayJoin) return ApiReply::error(403, "你已加入或已申请加入该班级");
      newRequest(school, *clazz, c.myId(), type, "");
      return {200, Json::object()};
    }
    if (type != kParentType || students.empty()) throw BadInput{"请选择要加入班级的孩子"};
    for (const auto& studentId : students) {
      auto student = school.store().get("students", studentId);
      if (!student || str(*student, "parent_id") != c.myId()) return ApiReply::error(403, "不是你的孩子");
      if (studentStatus(school, *clazz, *student, c.myId()) != kMayJoin)
        return ApiReply::error(403, str(*student, "name") + "已加入或已申请加入该班级");
    }
    for (const auto& studentId : students) newRequest(school, *clazz, c.myId(), type, studentId);
    return {200, Json::object()};
  });
  table.add("get_class_student_status", [](SchoolService& school, OperationRequest& c) -> ApiReply {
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
  // to create anyway, error 602 lists them under "users", each by its name in the class and its own.
  table.add("createStudentV3", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string name = c.requireText("name");
    const std::string identity = c.requireText("identity_name");
    const auto classId = c.text("clazz_id");
    const bool mustCreate = c.text("is_must_create").value_or("0") == "1" || c.text("is_must_create") == "true";
    if (classId && !classOf(school, *classId)) return ApiReply::error(404, "没有这个班级");
    if (classId && !mustCreate) {
      // The offer lets a parent find their own child among the class's; to one outside the class it shows the
      // other parents' numbers masked, as the app shows them.
      const bool member = school.classOfMember(*classId, c.myId()).has_value();
      Json users = Json::array();
      for (const auto& [id, student] : school.store().all("students")) {
        if (str(student, "name") != name || !contains(ids(student, "clazz_ids"), *classId)) continue;
        Json parent = school.store().get("users", str(student, "parent_id")).value_or(Json::object());
        users.push_back({{"student_id", id},
                         {"student_name", studentNameInClass(school, *classId, student)},
                         {"student_primitive_name", name},
                         {"phone", member ? str(parent, "phone") : SchoolService::maskedPhone(str(parent, "phone"))},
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
  table.add("bindStudent", [](SchoolService& school, OperationRequest& c) -> ApiReply {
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
    newRequest(school, *clazz, c.myId(), kParentType, str(student, "oid"));
    return {200, Json{{"students", Json::array({school.studentRecord(student)})}}};
  });

  // Schools whose name holds the text, in the province and city when given ("" for anywhere), 15 a page.
  table.add("getSchools", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string name = c.text("school_name").value_or("");
    const std::string province = c.text("province").value_or("");
    const std::string city = c.text("city").value_or("");
    std::vector<Json> found;
    for (const auto& [id, doc] : school.store().all("schools")) {
      if (!has(str(doc, "name"), name) || !has(str(doc, "province"), province) || !has(str(doc, "city"), city)) continue;
      found.push_back({{"oid", id}, {"name", str(doc, "name")}, {"clazz_count", classCount(school, id)}});
    }
    return {200, Json{{"schools", pageOf(found, c.integer("page").value_or(1))}}};
  });
  // The classes of a school whose name holds the text (and of the entry year when given), 15 a page, with the
  // asker's status.
  table.add("searchClazzsV3", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string schoolId = c.requireText("school_id");
    const std::string name = c.text("clazz_name").value_or("");
    const std::int64_t year = c.integer("join_year").value_or(0);
    std::vector<Json> found;
    for (const auto& [id, clazz] : school.store().all("classes")) {
      if (str(clazz, "school_id") != schoolId || !has(str(clazz, "clazz_name"), name)) continue;
      if (year > 0 && num(clazz, "join_year") != year) continue;
      found.push_back(school.classRecord(clazz, c.myId()));
    }
    return {200, Json{{"clazzs", pageOf(found, c.integer("page").value_or(1))}}};
  });
  // The older search: by school id (or else school name) and class name.
  table.add("searchClazzs", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string schoolId = c.text("school_id").value_or("");
    const std::string schoolName = c.text("school_name").value_or("");
    const std::string name = c.text("clazz_name").value_or("");
    std::vector<Json> found;
    for (const auto& [id, clazz] : school.store().all("classes")) {
      const bool inSchool = !schoolId.empty() ? str(clazz, "school_id") == schoolId
                                              : !schoolName.empty() && str(clazz, "school_name") == schoolName;
      if (!inSchool || !has(str(clazz, "clazz_name"), name)) continue;
      found.push_back(school.classRecord(clazz, c.myId()));
    }
    return {200, Json{{"clazzs", pageOf(found, c.integer("page").value_or(1))}}};
  });
  // A new class of the signed-in teacher, who becomes its creator and first teacher. A typed school name that
  // no school has makes a new school at the given place.
  table.add("createClassV3", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    if (auto refused = refuseNonTeacher(c)) return *refused;
    const std::int64_t joinYear = c.integer("join_year").value_or(0);
    auto strip = [](std::string text, const std::string& part) {
      for (auto at = text.find(part); at != std::string::npos; at = text.find(part)) text.erase(at, part.size());
      return text;
    };
    const Json doc = schoolFor(school, c.text("school_id"), c.requireText("school_name"),
                               strip(c.text("create_province").value_or(""), "省"),
                               strip(c.text("create_city").value_or(""), "市"));
    return createClassOf(school, c, doc, joinYear);
  });
  table.add("createClass", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    if (auto refused = refuseNonTeacher(c)) return *refused;
    const Json doc = schoolFor(school, c.text("school_id"), c.text("school_name").value_or(""), "", "");
    return createClassOf(school, c, doc, 0);
  });
  // Only the creator renames the class.
  table.add("editClassInfo", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("oid"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    if (str(*clazz, "creator_id") != c.myId()) return ApiReply::error(403, "只有班级的创建者可以修改班级");
    const std::string name = c.requireText("clazz_name");
    if (name.empty()) throw BadInput{"请输入班级名称"};
    (*clazz)["clazz_name"] = name;
    school.store().put("classes", str(*clazz, "oid"), *clazz);
    return {200, school.classRecord(*clazz, c.myId())};
  });
  // Only the creator dismisses the class: it goes with its join requests (their notices count as dealt with), no
  // child stays in it, and every other member is told (2002).
  table.add("dismissClass", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("oid"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    if (str(*clazz, "creator_id") != c.myId()) return ApiReply::error(403, "只有班级的创建者可以解散班级");
    const std::string classId = str(*clazz, "oid");
    const std::string text = str(c.me(), "name") + "解散了班级" + str(*clazz, "clazz_name");
    for (const auto& memberId : school.memberIds(*clazz)) {
      if (memberId == c.myId()) continue;
      const std::int64_t role = contains(ids(*clazz, "teacher_ids"), memberId) ? kTeacherType : kParentType;
      school.sendNotice(memberId, c.myId(), 2002, role, text, {{"clazz_id", classId}});
    }
    std::vector<std::string> requests;
    for (const auto& [id, request] : school.store().all("join_requests"))
      if (str(request, "clazz_id") == classId) requests.push_back(id);
    for (const auto& id : requests) school.store().remove("join_requests", id);
    school.settleJoinRequestNotices("clazz_id", classId);
    std::vector<Json> students;
    for (const auto& [id, student] : school.store().all("students"))
      if (contains(ids(student, "clazz_ids"), classId)) students.push_back(student);
    for (auto student : students) {
      Json kept = Json::array();
      for (const auto& id : ids(student, "clazz_ids"))
        if (id != classId) kept.push_back(id);
      student["clazz_ids"] = kept;
      school.store().put("students", str(student, "oid"), student);
    }
    school.store().remove("classes", classId);
    return {200, Json::object()};
  });
  // A teacher leaves (the creator dismisses instead); a parent takes the named child out of the class. The class's
  // other teachers are told (2000 a teacher left, 2005 a child was taken out).
  table.add("exitClass", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = classOf(school, c.requireText("oid"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    const std::string classId = str(*clazz, "oid");
    auto tellTeachers = [&](int type, const std::string& text) {
      for (const auto& teacherId : ids(*clazz, "teacher_ids"))
        if (teacherId != c.myId())
          school.sendNotice(teacherId, c.myId(), type, kTeacherType, text, {{"clazz_id", classId}});
    };
    if (auto studentId = c.text("student_id")) {
      auto student = school.store().get("students", *studentId);
      if (!student || str(*student, "parent_id") != c.myId()) return ApiReply::error(403, "不是你的孩子");
      if (!contains(ids(*student, "clazz_ids"), classId)) return ApiReply::error(403, "孩子不在这个班级");
      Json kept = Json::array();
      for (const auto& id : ids(*student, "clazz_ids"))
        if (id != classId) kept.push_back(id);
      (*student)["clazz_ids"] = kept;
      school.store().put("students", *studentId, *student);
      tellTeachers(2005,
                   str(c.me(), "name") + "让孩子" + str(*student, "name") + "退出了班级" + str(*clazz, "clazz_name"));
      return {200, Json::object()};
    }
    if (!contains(ids(*clazz, "teacher_ids"), c.myId())) return ApiReply::error(403, "你不在这个班级");
    if (str(*clazz, "creator_id") == c.myId()) return ApiReply::error(403, "创建者不能退出班级，可以解散班级");
    Json kept = Json::array();
    for (const auto& id : ids(*clazz, "teacher_ids"))
      if (id != c.myId()) kept.push_back(id);
    (*clazz)["teacher_ids"] = kept;
    school.store().put("classes", classId, *clazz);
    tellTeachers(2000, str(c.me(), "name") + "老师退出了班级" + str(*clazz, "clazz_name"));
    return {200, Json::object()};
  });
}

}  // namespace sandbox
