// Class messages: one message, a time window of a class's messages, sending (every other member hears of it),
// confirming for a child, revoking, marking as seen, and who has seen or confirmed them.
#include <algorithm>

#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr std::size_t kMessagePageSize = 20;
constexpr std::size_t kNewMessagesLimit = 200;

// The records of the messages with these ids that the user may see, in the order asked.
Json messagesOf(SchoolService& school, const OperationRequest& c, const std::string& idsText) {
  Json list = Json::array();
  for (const auto& id : splitIds(idsText)) {
    if (auto m = school.visibleMessage(id, c.myId())) list.push_back(school.messageRecord(*m, c.myId()));
  }
  return list;
}

}  // namespace

void registerMessagesOperations(OperationTable& table) {
  table.add("get_message_object_show", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto message = school.visibleMessage(c.requireText("message_id"), c.myId());
    if (!message) return ApiReply::error(404, "消息不存在");
    return {200, school.messageRecord(*message, c.myId())};
    });
  table.add("get_clazz_messages", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto asked = splitIds(c.requireText("clazz_ids"));
    const auto begin = c.integer("begin_message_time");
    const auto end = c.integer("end_message_time");
    // A window open towards the past gives the page just before its end; one with a beginning all that is new.
    const std::size_t limit = begin ? kNewMessagesLimit : kMessagePageSize;
    std::vector<std::string> classIds;
    for (auto& id : asked)
      if (!contains(classIds, id) && school.isMemberOf(id, c.myId())) classIds.push_back(std::move(id));
    // Each class's newest `limit` of the window, read along the store's index of class and time.
    std::vector<const Json*> found;
    for (const auto& id : classIds) {
      const auto ofClass = school.store().classMessages(id, begin, end, limit);
      found.insert(found.end(), ofClass.begin(), ofClass.end());
    }
    // Newest first: the client walks the list from its end, so that the first message stays the class's latest.
    // One instant's messages by ascending id, as each class's index has them (one class's come so already).
    if (classIds.size() > 1) {
      std::sort(found.begin(), found.end(), [](const Json* a, const Json* b) {
        const auto at = num(*a, "created_at"), bt = num(*b, "created_at");
        return at != bt ? at > bt : str(*a, "oid") < str(*b, "oid");
      });
    }
    if (found.size() > limit) found.resize(limit);
    // {"messages": [record, …]}, joined from the records' kept texts, plain and deflated.
    ApiReply reply;
    std::string& text = reply.text.emplace();
    wire::GzipJoin gzipped;
    const auto add = [&](std::string_view plain) {
      text += plain;
      gzipped.addPlain(plain);
    };
    add("{\"messages\":[");
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (i > 0) add(",");
      school.appendMessageRecord(*found[i], c.myId(), text, gzipped);
    }
    add("]}");
    reply.gzipped = gzipped.finish();
    return reply;
    });
  table.add("send_clazz_messages", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = school.store().get("classes", c.requireText("clazz_id"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    const Json message = Json::parse(c.requireText("message"), nullptr, false);
    if (!message.is_object()) return ApiReply::error(400, "参数 message 应为 JSON 对象");
    if (message.contains("content") && !message["content"].is_string() && !message["content"].is_null()) {
      return ApiReply::error(400, "参数 message.content 应为文字");
    }
    if (message.contains("attachment") && !message["attachment"].is_array()) {
      return ApiReply::error(400, "参数 message.attachment 应为数组");
    }
    if (message.contains("confirm_status") && !message["confirm_status"].is_number_integer()) {
      return ApiReply::error(400, "参数 message.confirm_status 应为整数");
    }
    return school.writeMessage(c.me(), *clazz, message);
    });
  table.add("confirm_clazz_messages", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto message = school.visibleMessage(c.requireText("message_id"), c.myId());
    if (!message) return ApiReply::error(404, "消息不存在");
    const std::string studentId = c.requireText("student_id");
    auto student = school.store().get("students", studentId);
    if (!student || str(*student, "parent_id") != c.myId()) return ApiReply::error(403, "只能为自己的孩子确认");
    // Only a child of the message's class is among those asked to confirm it.
    if (!contains(ids(*student, "clazz_ids"), str(*message, "clazz_id")))
      return ApiReply::error(602, "孩子不在这个班级里");
    // The confirmation keeps its time, the parent's words and who the parent is to the child.
    Json confirm{{"status", 1}, {"created_at", school.nowMs()}, {"identity_name", str(*student, "identity_name")}};
    if (auto words = c.text("confirm_message")) confirm["message"] = *words;
    if (!(*message)["confirms"].is_object()) (*message)["confirms"] = Json::object();
    (*message)["confirms"][studentId] = confirm;
    school.store().put("messages", str(*message, "oid"), *message);
    return {200, school.messageRecord(*message, c.myId())};
    });
  table.add("delete_clazz_message", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto message = school.visibleMessage(c.requireText("message_id"), c.myId());
    if (!message) return ApiReply::error(404, "消息不存在");
    if (str(*message, "send_user_id") != c.myId()) return ApiReply::error(403, "只能撤回自己发的消息");
    (*message)["message_show_type"] = 20;
    (*message)["content"] = str(c.me(), "name") + "撤回了一条消息";
    school.store().put("messages", str(*message, "oid"), *message);
    auto clazz = school.store().get("classes", str(*message, "clazz_id"));
    for (const auto& memberId : school.memberIds(*clazz)) {
      if (memberId == c.myId()) continue;
      school.queueEvent(memberId, 30, 2, 3, c.myId(), str(*clazz, "oid"),
                        SchoolService::messageEvent(3002, str(*message, "oid"), str(*clazz, "oid"), c.myId(), memberId));
    }
    return {200, Json{{"oid", str(*message, "oid")}, {"content", (*message)["content"]}}};
    });
  table.add("message_is_look", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string studentId = c.text("student_id").value_or("");
    Json list = Json::array();
    for (const auto& id : splitIds(c.requireText("message_ids"))) {
      auto message = school.visibleMessage(id, c.myId());
      if (!message) continue;
      if (!studentId.empty()) {
        // Seen by the parent's own child in the message's class; another child's mark is not taken.
        auto student = school.store().get("students", studentId);
        if (student && str(*student, "parent_id") == c.myId() &&
            contains(ids(*student, "clazz_ids"), str(*message, "clazz_id"))) {
          auto looks = ids(*message, "looks");
          if (!contains(looks, studentId)) looks.push_back(studentId);
          (*message)["looks"] = looks;
          school.store().put("messages", id, *message);
        }
      }
      list.push_back({{"oid", id}, {"look_count", ids(*message, "looks").size()}});
    }
    return {200, Json{{"messages", list}}};
    });
  for (const char* name : {"get_clazz_message_view", "get_message_confirm_data", "get_message_is_confirm"}) {
    table.add(name, [name = std::string(name)](SchoolService& school, OperationRequest& c) -> ApiReply {
    Json list = Json::array();
    for (auto record : messagesOf(school, c, c.requireText("message_ids"))) {
      Json entry{{"oid", record["oid"]}};
      if (name == "get_clazz_message_view") {
        entry["look_student_count"] = record["look_student_count"];
      } else if (name == "get_message_confirm_data") {
        entry["confirm_students"] = record["confirm_students"];
      } else {
        const std::string studentId = c.text("student_id").value_or("");
        std::int64_t state = 0;
        for (const auto& s : record["confirm_students"]) {
          if (s["student_id"] == studentId) state = s["message_confirm_status"].get<std::int64_t>();
        }
        entry["message_confirm_status"] = state;
      }
      list.push_back(entry);
    }
    return {200, Json{{"messages", list}}};
    });
  }
}

}  // namespace sandbox
