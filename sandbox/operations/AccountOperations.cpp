// The account screens' operations: the feedback chat with the operator.
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

void registerAccountOperations(OperationTable& table) {
  // The user's feedback records strictly between the two times (ms); either may be left out.
  table.add("get_feedbacks", "GET", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const auto begin = c.integer("begin_message_time");
    const auto end = c.integer("end_message_time");
    Json list = Json::array();
    for (const auto& [id, feedback] : school.store().all("feedbacks")) {
      const std::int64_t at = num(feedback, "created_at");
      if (str(feedback, "user_id") != c.myId() || (begin && at <= *begin) || (end && at >= *end)) continue;
      Json entry = feedback;
      entry.erase("user_id");
      list.push_back(entry);
    }
    return {200, Json{{"feedbacks", list}}};
  });
  table.add("send_feedbacks", "POST", true, [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string content = c.requireText("content");
    c.integer("from_type");
    Json feedback{{"oid", school.newId()}, {"user_id", c.myId()}, {"content", content},
                  {"created_at", school.nowMs()}, {"is_user_send", true}};
    school.store().put("feedbacks", str(feedback, "oid"), feedback);
    return {200, Json{{"oid", feedback["oid"]}, {"created_at", feedback["created_at"]}}};
  });
}

}  // namespace sandbox
