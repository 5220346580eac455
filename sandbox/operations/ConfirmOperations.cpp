// The reminders of the status screens: the text a reminder will carry and the sending itself, both only for the
// teacher who sent the message. A message is reminded about at most twice, views and confirmations together; the
// count is kept on the message ("reminds").
#include <string>

#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr std::int64_t kMaxReminds = 2;

// The message named by "message_id" when the signed-in user sent it; else the refusal.
std::optional<ApiReply> refusal(SchoolService& school, OperationRequest& c, std::optional<Json>& message) {
  message = school.store().get("messages", c.requireText("message_id"));
  if (!message || num(*message, "message_show_type", 10) == 20) return ApiReply::error(404, "消息不存在");
  if (str(*message, "send_user_id") != c.myId()) return ApiReply::error(403, "只能提醒自己发的消息");
  const auto type = c.requireInteger("remind_type");
  if (type != 1 && type != 2) return ApiReply::error(400, "参数 remind_type 应为 1 或 2");
  return std::nullopt;
}

// The first 20 characters of the content (UTF-8, whole characters), with "…" when cut.
std::string excerpt(const std::string& text) {
  std::size_t at = 0;
  int count = 0;
  while (at < text.size() && count < 20) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++count;
  }
  return at < text.size() ? text.substr(0, at) + "…" : text;
}

}  // namespace

void registerConfirmOperations(OperationTable& table) {
  table.add("get_clazz_message_remind", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    std::optional<Json> message;
    if (auto refused = refusal(school, c, message)) return *refused;
    const bool confirm = c.requireInteger("remind_type") == 2;
    auto clazz = school.store().get("classes", str(*message, "clazz_id"));
    const std::string className = clazz ? str(*clazz, "clazz_name") : std::string();
    const std::string text = "【" + className + "】" + str(c.me(), "name") + "老师提醒您" +
                             (confirm ? "确认" : "查看") + "班级消息：“" + excerpt(str(*message, "content")) +
                             "”，请打开应用" + (confirm ? "确认。" : "查看。");
    return {200, Json{{"sms_message_template", text}, {"remind_number", num(*message, "reminds")}}};
  });
  // The list of children is not read: every family that has not yet viewed (or confirmed) is reminded.
  table.add("send_clazz_message_remind", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    std::optional<Json> message;
    if (auto refused = refusal(school, c, message)) return *refused;
    const std::int64_t sent = num(*message, "reminds");
    if (sent >= kMaxReminds) return ApiReply::error(403, "每条消息最多提醒两次");
    (*message)["reminds"] = sent + 1;
    school.store().put("messages", str(*message, "oid"), *message);
    return {200, Json{{"remind_number", sent + 1}}};
  });
}

}  // namespace sandbox
