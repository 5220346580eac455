// The contact screens' operations: a class's phone book (teachers, students and their parents), one student or
// one parent of a student, a student's review notebook count, and the creator's additions, edits and removals.
// A person added by a phone number that has no account yet gets one, shown as not signed up ("user_status" 41).
//
// The phone book is built from the class, its students and the users; a "phonebooks" document per class (id = the
// class id) keeps what only the phone book knows: teachers' nicknames in the class, students' names in the class,
// what the registering parent is to the child in the class ("parent_identity_names", by student; the child's own
// word elsewhere), and further parents of a student beyond the one who registered the child. A child's notebook count is the
// number of the review notebooks' documents of that child.
#include <algorithm>
#include <cctype>
#include <set>

#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

// "user_status" of a member who has signed up, and of one added by phone who has not.
constexpr int kRegistered = 40;
constexpr int kUnregistered = 41;

struct ClassBook {
  Json clazz;
  Json book;  // the class's "phonebooks" document (an empty one when it has none)
};

ClassBook classBook(SchoolService& school, OperationRequest& c, bool creatorOnly) {
  const std::string classId = c.requireText("clazz_id");
  auto clazz = school.store().get("classes", classId);
  if (!clazz) throw BadInput{"班级不存在"};
  const auto members = school.memberIds(*clazz);
  if (!contains(members, c.myId())) throw BadInput{"你已不在该班级中"};
  if (creatorOnly && str(*clazz, "creator_id") != c.myId()) throw BadInput{"只有班级创建者可以修改联系人"};
  Json book = school.store().get("phonebooks", classId).value_or(Json{{"oid", classId}});
  return {*clazz, book};
}

std::string textIn(const Json& book, const char* map, const std::string& key) {
  if (!book.contains(map) || !book[map].is_object()) return {};
  return str(book[map], key.c_str());
}

Json userFields(SchoolService& school, const std::string& userId) {
  auto user = school.store().get("users", userId);
  if (!user) return Json::object();
  const bool added = user->value("added_by_phone", false);
  return {{"name", str(*user, "name")}, {"phone", str(*user, "phone")},
          {"user_status", added ? kUnregistered : kRegistered}};
}

Json teacherEntry(SchoolService& school, const Json& book, const std::string& id) {
  Json entry = userFields(school, id);
  entry["oid"] = id;
  const std::string nick = textIn(book, "teacher_nick_names", id);
  if (!nick.empty()) entry["teacher_nick_name"] = nick;
  return entry;
}

// The further parents of a student, as kept in the phone book: [{"user_id", "identity_name"}].
Json& furtherParents(Json& book, const std::string& studentId) {
  if (!book.contains("further_parents") || !book["further_parents"].is_object())
    book["further_parents"] = Json::object();
  Json& all = book["further_parents"];
  if (!all.contains(studentId) || !all[studentId].is_array()) all[studentId] = Json::array();
  return all[studentId];
}

Json parentEntry(SchoolService& school, const Json& student, const std::string& userId, const std::string& relation) {
  Json entry = userFields(school, userId);
  entry["user_id"] = userId;
  entry["identity_name"] = relation;
  entry["student_id"] = str(student, "oid");
  entry["student_primitive_name"] = str(student, "name");
  return entry;
}

Json parentsOf(SchoolService& school, Json& book, const Json& student) {
  Json parents = Json::array();
  const std::string primary = str(student, "parent_id");
  if (!primary.empty()) parents.push_back(parentEntry(school, student, primary, SchoolService::relationInClass(book, student)));
  for (const auto& more : furtherParents(book, str(student, "oid"))) {
    parents.push_back(parentEntry(school, student, str(more, "user_id"), str(more, "identity_name")));
  }
  return parents;
}

// The child's name in the class of the book: the one the class's creator gave it there, else its own.
std::string nameInClass(const Json& book, const Json& student) {
  const std::string inClass = textIn(book, "student_names", str(student, "oid"));
  return inClass.empty() ? str(student, "name") : inClass;
}

Json studentEntry(SchoolService& school, Json& book, const Json& student) {
  const std::string id = str(student, "oid");
  return {{"student_id", id},
          {"student_name", nameInClass(book, student)},
          {"student_primitive_name", str(student, "name")},
          {"parents", parentsOf(school, book, student)}};
}

std::vector<Json> studentsOf(SchoolService& school, const std::string& classId) {
  std::vector<Json> out;
  for (const auto& [id, student] : school.store().all("students")) {
    if (contains(ids(student, "clazz_ids"), classId)) out.push_back(student);
  }
  return out;
}

Json studentInClass(SchoolService& school, const std::string& classId, const std::string& studentId) {
  auto student = school.store().get("students", studentId);
  if (!student || !contains(ids(*student, "clazz_ids"), classId)) throw BadInput{"该学生不在本班"};
  return *student;
}

void saveBook(SchoolService& school, const Json& book) { school.store().put("phonebooks", str(book, "oid"), book); }

// Takes the parent away from the student in this class; the student leaves the class with its last parent. The
// parent who registered the child is its parent in every class, which a class's phone book does not change: while
// the book gives the child further parents, that parent is not removed alone (the child can be removed instead).
void removeParent(SchoolService& school, Json& book, Json student, const std::string& classId,
                  const std::string& parentId) {
  Json& more = furtherParents(book, str(student, "oid"));
  if (str(student, "parent_id") == parentId) {
    if (!more.empty()) throw BadInput{"该家长为孩子注册了账号，不能单独移除，可以把孩子移出班级"};
    auto classes = ids(student, "clazz_ids");
    classes.erase(std::remove(classes.begin(), classes.end(), classId), classes.end());
    student["clazz_ids"] = classes;
    school.store().put("students", str(student, "oid"), student);
    return;
  }
  for (std::size_t i = 0; i < more.size(); ++i) {
    if (str(more[i], "user_id") == parentId) {
      more.erase(i);
      return;
    }
  }
  throw BadInput{"该家长不在本班"};
}

// The account of a phone number, made (not signed up, with the name given) when the number has none.
std::string userOfPhone(SchoolService& school, const std::string& phone, const std::string& name, int userType) {
  if (auto id = school.userIdOfPhone(phone)) return *id;
  const std::string id = school.newId();
  school.store().put("users", id, Json{{"oid", id}, {"phone", phone}, {"name", name}, {"user_type", userType},
                                       {"added_by_phone", true}, {"created_at", school.nowMs()}});
  return id;
}

std::string requirePhone(OperationRequest& c) {
  const std::string phone = c.requireText("phone");
  if (phone.size() != 11 || phone[0] != '1' ||
      !std::all_of(phone.begin(), phone.end(), [](unsigned char ch) { return std::isdigit(ch); }))
    throw BadInput{"手机号格式不正确"};
  return phone;
}

}  // namespace

std::string studentNameInClass(SchoolService& school, const std::string& classId, const Json& student) {
  return nameInClass(school.store().get("phonebooks", classId).value_or(Json::object()), student);
}

void registerMembersOperations(OperationTable& table) {
  // The whole phone book, or only the members named by "user_ids" (teachers and parents) and "student_ids".
  table.add("getPhoneBook", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto [clazz, book] = classBook(school, c, false);
    const std::string classId = str(clazz, "oid");
    const auto userIds = splitIds(c.text("user_ids").value_or(""));
    const auto studentIds = splitIds(c.text("student_ids").value_or(""));
    const bool whole = userIds.empty() && studentIds.empty();
    Json teachers = Json::array(), students = Json::array(), parents = Json::array();
    for (const auto& id : ids(clazz, "teacher_ids")) {
      if (whole || contains(userIds, id)) teachers.push_back(teacherEntry(school, book, id));
    }
    for (const auto& student : studentsOf(school, classId)) {
      if (whole || contains(studentIds, str(student, "oid"))) students.push_back(studentEntry(school, book, student));
      if (whole) continue;
      for (const auto& parent : parentsOf(school, book, student)) {
        if (contains(userIds, str(parent, "user_id"))) parents.push_back(parent);
      }
    }
    Json reply{{"teachers", teachers}, {"students", students}};
    if (whole) {
      // The class's own fields; its members are the teachers and the distinct parents the book lists.
      std::set<std::string> parentIds;
      for (const auto& student : students)
        for (const auto& parent : student["parents"]) parentIds.insert(str(parent, "user_id"));
      reply.update(Json{{"oid", classId},
                        {"clazz_name", str(clazz, "clazz_name")},
                        {"clazz_number", num(clazz, "clazz_number")},
                        {"school_id", str(clazz, "school_id")},
                        {"school_name", str(clazz, "school_name")},
                        {"clazz_user_count", static_cast<std::int64_t>(teachers.size() + parentIds.size())},
                        {"create_time", num(clazz, "created_at")},
                        {"is_create", str(clazz, "creator_id") == c.myId()},
                        {"user", {{"oid", str(clazz, "creator_id")}}},
                        {"helpers", Json::array()}});
    } else {
      reply["parents"] = parents;
    }
    return {200, reply};
  });
  table.add("getStudentPhoneBook", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto [clazz, book] = classBook(school, c, false);
    const auto wanted = splitIds(c.requireText("student_ids"));
    Json students = Json::array();
    for (const auto& student : studentsOf(school, str(clazz, "oid"))) {
      if (contains(wanted, str(student, "oid"))) students.push_back(studentEntry(school, book, student));
    }
    return {200, Json{{"students", students}}};
  });
  // One parent of one student, named by "parent_id" (which the reply repeats beside "user_id"); an empty object
  // when the parent is not the student's.
  table.add("getParentPhoneBookWithStudent", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto [clazz, book] = classBook(school, c, false);
    const Json student = studentInClass(school, str(clazz, "oid"), c.requireText("student_id"));
    const std::string parentId = c.requireText("parent_id");
    for (auto parent : parentsOf(school, book, student)) {
      if (str(parent, "user_id") != parentId) continue;
      parent["parent_id"] = parentId;
      return {200, parent};
    }
    return {200, Json::object()};
  });
  table.add("getStudentReviewInfo", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const auto [clazz, book] = classBook(school, c, false);
    const std::string studentId = str(studentInClass(school, str(clazz, "oid"), c.requireText("student_id")), "oid");
    // The child's notebooks are the review notebooks' documents.
    std::int64_t count = 0;
    for (const auto& [id, notebook] : school.store().all("review_books"))
      count += str(notebook, "student_id") == studentId;
    return {200, Json{{"review_book_number", count}}};
  });
  // The creator removes a teacher ("teacher_id"), a student ("student_id") or a parent of a student (both).
  table.add("removeMemberPhoneBook", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto [clazz, book] = classBook(school, c, true);
    const std::string classId = str(clazz, "oid");
    const auto teacherId = c.text("teacher_id");
    const auto studentId = c.text("student_id");
    const auto parentId = c.text("parent_id");
    // The removed member hears of it (2001).
    const std::string removedFrom = "被" + str(c.me(), "name") + "移出了班级" + str(clazz, "clazz_name");
    auto tell = [&](const std::string& userId, std::int64_t role, const std::string& text) {
      if (!userId.empty()) school.sendNotice(userId, c.myId(), 2001, role, text, {{"clazz_id", classId}});
    };
    if (teacherId) {
      if (*teacherId == str(clazz, "creator_id")) throw BadInput{"不能移除班级创建者"};
      auto teachers = ids(clazz, "teacher_ids");
      if (!contains(teachers, *teacherId)) throw BadInput{"该老师不在本班"};
      teachers.erase(std::remove(teachers.begin(), teachers.end(), *teacherId), teachers.end());
      clazz["teacher_ids"] = teachers;
      school.store().put("classes", classId, clazz);
      tell(*teacherId, kTeacherType, "你" + removedFrom);
    } else if (studentId && parentId) {
      const Json student = studentInClass(school, classId, *studentId);
      removeParent(school, book, student, classId, *parentId);
      saveBook(school, book);
      tell(*parentId, kParentType, "你" + removedFrom);
    } else if (studentId) {
      Json student = studentInClass(school, classId, *studentId);
      auto classes = ids(student, "clazz_ids");
      classes.erase(std::remove(classes.begin(), classes.end(), classId), classes.end());
      student["clazz_ids"] = classes;
      school.store().put("students", *studentId, student);
      tell(str(student, "parent_id"), kParentType, str(student, "name") + removedFrom);
    } else {
      throw BadInput{"缺少要移除的成员"};
    }
    return {200, Json::object()};
  });
  // The creator adds a teacher ("create_type" teacher: phone and name) or a child with a parent ("student": the
  // child's name, the parent's phone and relation). A child whose name another child of the class has answers 602
  // with those children under "users", unless "is_must_join" insists.
  table.add("addPhoneBookUser", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto [clazz, book] = classBook(school, c, true);
    const std::string classId = str(clazz, "oid");
    const std::string type = c.requireText("create_type");
    const std::string phone = requirePhone(c);
    const std::string name = c.requireText("name");
    if (type == "teacher") {
      const std::string id = userOfPhone(school, phone, name, 75);
      auto teachers = ids(clazz, "teacher_ids");
      if (contains(teachers, id)) throw BadInput{"该老师已在本班"};
      const bool wasMember = contains(school.memberIds(clazz), id);
      teachers.push_back(id);
      clazz["teacher_ids"] = teachers;
      school.store().put("classes", classId, clazz);
      school.sendNotice(id, c.myId(), 2020, kTeacherType, str(c.me(), "name") + "把你加入了班级" + str(clazz, "clazz_name"),
                        {{"clazz_id", classId}});
      // A new member's devices get the class's latest messages at once, as an accepted applicant's do.
      if (!wasMember) school.queueBacklogFor(id, classId, kTeacherType);
      return {200, teacherEntry(school, book, id)};
    }
    if (type != "student") throw BadInput{"未知的联系人类型"};
    const std::string relation = c.requireText("identity_name");
    const auto mustJoin = c.text("is_must_join").value_or("0");
    if (mustJoin != "1" && mustJoin != "true") {
      Json users = Json::array();
      for (const auto& student : studentsOf(school, classId)) {
        if (str(student, "name") != name) continue;
        Json entry = studentEntry(school, book, student);
        const auto parents = entry["parents"];
        entry.erase("parents");
        entry["phone"] = parents.empty() ? "" : str(parents[0], "phone");
        users.push_back(entry);
      }
      if (!users.empty()) return {602, Json{{"error", "班级里已有同名的孩子"}, {"users", users}}};
    }
    const std::string parentId = userOfPhone(school, phone, "", 25);
    const bool wasMember = contains(school.memberIds(clazz), parentId);
    Json student{{"oid", school.newId()}, {"name", name}, {"parent_id", parentId}, {"identity_name", relation},
                 {"clazz_ids", Json::array({classId})}};
    school.store().put("students", str(student, "oid"), student);
    school.sendNotice(parentId, c.myId(), 2020, kParentType,
                      str(c.me(), "name") + "把你的孩子" + name + "加入了班级" + str(clazz, "clazz_name"),
                      {{"clazz_id", classId}});
    if (!wasMember) school.queueBacklogFor(parentId, classId, kParentType);
    return {200, studentEntry(school, book, student)};
  });
  // The creator adds a parent by phone to a child the class already has. The reply is the child with the added
  // parent alone under "parents": the member list takes the first parent of the reply as the child's new one.
  table.add("import_phone_book", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto [clazz, book] = classBook(school, c, true);
    const std::string classId = str(clazz, "oid");
    const Json student = studentInClass(school, classId, c.requireText("student_id"));
    const std::string phone = requirePhone(c);
    const std::string relation = c.text("identity_name").value_or("");
    const std::string parentId = userOfPhone(school, phone, "", 25);
    for (const auto& parent : parentsOf(school, book, student))
      if (str(parent, "user_id") == parentId) throw BadInput{"该家长已是这个孩子的家长"};
    furtherParents(book, str(student, "oid")).push_back({{"user_id", parentId}, {"identity_name", relation}});
    saveBook(school, book);
    Json reply = studentEntry(school, book, student);
    reply["parents"] = Json::array({parentEntry(school, student, parentId, relation)});
    return {200, reply};
  });
  // The creator renames a teacher or a student in the class, or changes a parent's relation to the child.
  table.add("updatePhone_book", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto [clazz, book] = classBook(school, c, true);
    const std::string classId = str(clazz, "oid");
    const auto teacherId = c.text("teacher_info[teacher_id]");
    const auto studentId = c.text("student_info[student_id]");
    const auto parentId = c.text("student_info[parent_id]");
    if (teacherId) {
      if (!contains(ids(clazz, "teacher_ids"), *teacherId)) throw BadInput{"该老师不在本班"};
      book["teacher_nick_names"][*teacherId] = c.requireText("teacher_info[teacher_nick_name]");
    } else if (studentId && parentId) {
      Json student = studentInClass(school, classId, *studentId);
      const std::string relation = c.requireText("student_info[identity_name]");
      if (str(student, "parent_id") == *parentId) {
        // In this class's book only: the child's own record and its other classes keep their word.
        if (!book.contains("parent_identity_names") || !book["parent_identity_names"].is_object())
          book["parent_identity_names"] = Json::object();
        book["parent_identity_names"][*studentId] = relation;
      } else {
        bool found = false;
        for (auto& more : furtherParents(book, *studentId)) {
          if (str(more, "user_id") == *parentId) {
            more["identity_name"] = relation;
            found = true;
          }
        }
        if (!found) throw BadInput{"该家长不在本班"};
      }
    } else if (studentId) {
      studentInClass(school, classId, *studentId);
      book["student_names"][*studentId] = c.requireText("student_info[student_name]");
    } else {
      throw BadInput{"缺少要修改的成员"};
    }
    saveBook(school, book);
    return {200, Json::object()};
  });
}

}  // namespace sandbox
