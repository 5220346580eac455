// Comments on class messages: the comments of given messages, adding one (also as a reply to a member), the
// comments that concern the user over a time span, page by page, and deleting one's own.
#include <algorithm>

#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr std::size_t kCommentPageSize = 20;

// Whether the message concerns the user: a member of its class, its writer, or a writer of one of its comments
// (who may have left the class since).
bool concerns(SchoolService& school, const Json& message, const std::string& userId) {
  if (school.classOfMember(str(message, "clazz_id"), userId) || str(message, "send_user_id") == userId) return true;
  for (const auto& [id, comment] : school.store().all("comments"))
    if (str(comment, "message_id") == str(message, "oid") && str(comment, "from_user_id") == userId) return true;
  return false;
}

}  // namespace

void registerCommentsOperations(OperationTable& table) {
  // One entry per message asked for that the user may see, in the order asked, with its comments oldest first.
  table.add("get_comments", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const auto after = c.integer("created_at");
    Json messages = Json::array();
    std::vector<std::string> listed;
    for (const auto& messageId : splitIds(c.text("message_ids").value_or(""))) {
      if (contains(listed, messageId) || !school.visibleMessage(messageId, c.myId())) continue;
      listed.push_back(messageId);
      std::vector<Json> found;
      for (const auto& [id, comment] : school.store().all("comments")) {
        if (str(comment, "message_id") != messageId) continue;
        if (after && num(comment, "created_at") <= *after) continue;
        found.push_back(comment);
      }
      std::stable_sort(found.begin(), found.end(),
                       [](const Json& a, const Json& b) { return num(a, "created_at") < num(b, "created_at"); });
      Json comments = Json::array();
      for (const auto& comment : found) comments.push_back(SchoolService::commentRecord(comment));
      messages.push_back({{"oid", messageId}, {"comments", comments}});
    }
    return {200, Json{{"messages", messages}}};
    });
  table.add("add_comments", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto message = school.visibleMessage(c.requireText("message_id"), c.myId());
    if (!message) return ApiReply::error(404, "消息不存在");
    const std::string content = c.requireText("content");
    Json comment{{"oid", school.newId()},
                 {"message_id", str(*message, "oid")},
                 {"clazz_id", str(*message, "clazz_id")},
                 {"content", content},
                 {"created_at", school.nowMs()},
                 {"from_user_id", c.myId()},
                 {"from_user_name", str(c.me(), "name")}};
    // Only a reply names the user it answers; a plain comment on the message has no addressee. The addressee is
    // someone the message concerns (a member of its class, its writer or a writer of its comments), named as the
    // school knows them.
    if (auto to = c.text("to_user_id")) {
      auto addressee = school.store().get("users", *to);
      if (!addressee || !concerns(school, *message, *to)) return ApiReply::error(403, "回复的人不在这个班级里");
      comment["to_user_id"] = *to;
      comment["to_user_name"] = str(*addressee, "name");
    }
    school.store().put("comments", str(comment, "oid"), comment);
    // The client stores the answer itself as the comment record (it reads its "oid").
    return {200, SchoolService::commentRecord(comment)};
    });
  table.add("get_user_comments", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    std::vector<std::string> classIds = splitIds(c.text("clazz_ids").value_or(""));
    const auto begin = c.integer("begin_comment_time");
    const auto end = c.integer("end_comment_time");
    // Pages count from 1; the comment loop sends no page and means the first one.
    const std::int64_t page = std::max<std::int64_t>(c.integer("page").value_or(1), 1);
    std::vector<Json> found;
    for (const auto& [id, comment] : school.store().all("comments")) {
      const std::string classId = str(comment, "clazz_id");
      if (!classIds.empty() && !contains(classIds, classId)) continue;
      if (!school.classOfMember(classId, c.myId())) continue;
      const std::int64_t at = num(comment, "created_at");
      if ((begin && at <= *begin) || (end && at >= *end)) continue;
      // The comments that concern the user: their own, plain comments on the class's messages, and replies to
      // them; a reply between two other members is theirs alone.
      const std::string to = str(comment, "to_user_id");
      if (str(comment, "from_user_id") != c.myId() && !to.empty() && to != c.myId()) continue;
      found.push_back(comment);
    }
    std::sort(found.begin(), found.end(),
              [](const Json& a, const Json& b) { return num(a, "created_at") > num(b, "created_at"); });
    Json list = Json::array();
    for (std::size_t i = static_cast<std::size_t>(page - 1) * kCommentPageSize; i < found.size() && list.size() < kCommentPageSize;
         ++i) {
      Json record = SchoolService::commentRecord(found[i]);
      // Each record carries the message it comments on, as the message lists give it to this user.
      if (auto message = school.visibleMessage(str(record, "message_id"), c.myId())) record["message"] = school.messageRecord(*message, c.myId());
      list.push_back(std::move(record));
    }
    return {200, Json{{"comments", list}}};
    });
  table.add("delete_user_comments", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string id = c.requireText("oid");
    auto comment = school.store().get("comments", id);
    if (!comment) return ApiReply::error(404, "评论不存在");
    if (str(*comment, "from_user_id") != c.myId()) return ApiReply::error(403, "只能删除自己的评论");
    school.store().remove("comments", id);
    return {200, Json{{"oid", id}}};
    });
}

}  // namespace sandbox
