// The account screens' operations: the feedback chat with the operator, and a parent's children (identity,
// renaming, deleting).
#include <variant>

#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

// The feedback entry as the client reads it (without the owner).
Json feedbackEntry(Json feedback) {
  feedback.erase("user_id");
  return feedback;
}

// The signed-in parent's child named by "oid": 404 when there is none, 403 when it is another parent's.
std::variant<Json, ApiReply> myChild(SchoolService& school, OperationRequest& c) {
  auto child = school.store().get("students", c.requireText("oid"));
  if (!child) return ApiReply::error(404, "没有这个孩子");
  if (str(*child, "parent_id") != c.myId()) return ApiReply::error(403, "这不是你的孩子");
  return *child;
}

}  // namespace

void registerAccountOperations(OperationTable& table) {
  // The user's feedback records strictly between the two times (ms); either may be left out.
  table.add("get_feedbacks", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const auto begin = c.integer("begin_message_time");
    const auto end = c.integer("end_message_time");
    Json list = Json::array();
    for (const auto& [id, feedback] : school.store().all("feedbacks")) {
      const std::int64_t at = num(feedback, "created_at");
      if (str(feedback, "user_id") != c.myId() || (begin && at <= *begin) || (end && at >= *end)) continue;
      list.push_back(feedbackEntry(feedback));
    }
    return {200, Json{{"feedbacks", list}}};
  });
  // The reply is the message as stored, which the chat keeps as the user's own record.
  table.add("send_feedbacks", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string content = c.requireText("content");
    c.integer("from_type");
    Json feedback{{"oid", school.newId()}, {"user_id", c.myId()}, {"content", content},
                  {"created_at", school.nowMs()}, {"is_user_send", true}};
    school.store().put("feedbacks", str(feedback, "oid"), feedback);
    return {200, feedbackEntry(feedback)};
  });

  table.add("getStudentsIdentify", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto child = myChild(school, c);
    if (auto* refusal = std::get_if<ApiReply>(&child)) return *refusal;
    const Json& found = std::get<Json>(child);
    return {200, Json{{"oid", str(found, "oid")}, {"identity_name", str(found, "identity_name")}}};
  });
  // Both texts are stored as sent (a name of spaces only is refused).
  table.add("modifyStudentsIdentify", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto child = myChild(school, c);
    if (auto* refusal = std::get_if<ApiReply>(&child)) return *refusal;
    Json updated = std::get<Json>(child);
    const std::string identity = c.requireText("identity_name");
    const std::string name = c.requireText("student_name");
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) throw BadInput{"孩子姓名不能为空"};
    updated["identity_name"] = identity;
    updated["name"] = name;
    school.store().put("students", str(updated, "oid"), updated);
    return {200, Json{{"oid", str(updated, "oid")}, {"identity_name", identity}, {"student_name", name}}};
  });
  // A child still in a class is not deleted.
  table.add("deleteStudent", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto child = myChild(school, c);
    if (auto* refusal = std::get_if<ApiReply>(&child)) return *refusal;
    const Json& found = std::get<Json>(child);
    if (!ids(found, "clazz_ids").empty()) return ApiReply::error(403, "孩子还在班级里，请先退出班级");
    school.store().remove("students", str(found, "oid"));
    return {200, Json::object()};
  });
}

}  // namespace sandbox
