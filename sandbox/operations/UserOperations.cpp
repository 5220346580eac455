// Accounts and sign-in (a code per phone, sign-up of an unknown number, automatic sign-in, role and name), the two
// server configurations, the cloud-store upload token, the invitation text and the activities offered to a role.
#include <algorithm>

#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr char kClientCode[] = "t58mnvpa//kxug7lefyzTaWulm";
// The version of the demo app (its bundle's "CFBundleShortVersionString").
constexpr char kAppVersion[] = "1.0.0";

// The length is tested first, so phone[0] is read only in an 11-byte text. Spaces, dashes and a
// leading "+" are refused, not stripped.
bool isPhoneNumber(const std::string& phone) {
  return phone.size() == 11 && phone[0] == '1' &&
         std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The handlers capture nothing: they reach state through the school and the caller through the
// request. Those that change a user copy the whole record, alter a field and put it back, which
// keeps fields such as "phone" and "created_at".
void registerUserOperations(OperationTable& table) {
  // First step of sign-in: the client code, the number's form and the daily quota are checked in
  // that order, and a request refused by one of them neither counts nor creates a value.
  table.add("getVerifyCode", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string phone = c.requireText("phone");
    if (c.text("code").value_or("") != kClientCode) return ApiReply::error(403, "客户端校验失败");
    if (!isPhoneNumber(phone)) return ApiReply::error(400, "手机号码格式不正确");
    // A limit of 0 or less turns the quota off. The count is per phone and day and is read before
    // it is raised: with a limit of 3, counts 0, 1 and 2 pass and the fourth request gets 601.
    if (school.dailyCodeLimit() > 0 && school.store().codeCount(phone, school.today()) >= school.dailyCodeLimit()) {
      return ApiReply::error(601, "你今天已经发送了" + std::to_string(school.dailyCodeLimit()) +
                                      "次验证码，请24小时后再试，或联系我们的客服。");
    }
    school.store().bumpCodeCount(phone, school.today());
    const std::string value = school.newId();
    // Ties the value to the phone. The client must send it back with the same number, since
    // verifyAccount looks up the pair before it compares the code.
    school.rememberCodeRequest(value, phone);
    school.notifyCode(phone, kSignInCode);
    return {200, Json{{"value", value}, {"encryption", school.newId()}}};
    });
  // Second step of sign-in. An account is created only after both the value and the code have
  // passed, so a failed attempt leaves no user behind. "user_status" 41 asks for activation, 1
  // does not.
  table.add("verifyAccount", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string phone = c.requireText("phone");
    const std::string code = c.requireText("rand_chars");
    const std::string value = c.text("value").value_or("");
    const bool asked = school.codeWasRequested(value, phone);
    if (!asked) return ApiReply::error(400, "验证码已失效，请重新获取");
    if (code != kSignInCode) return ApiReply::error(400, "验证码错误");
    auto userId = school.userIdOfPhone(phone);
    int status = 1;
    if (!userId) {
      // An unknown number signs up: a new account without a name or role, to be activated.
      userId = school.newId();
      school.store().put("users", *userId, Json{{"oid", *userId}, {"phone", phone}, {"name", ""}, {"user_type", 0},
                                        {"created_at", school.nowMs()}});
      status = 41;
    }
    const Json user = *school.store().get("users", *userId);
    // Someone who signed up but left before giving a name or role gets 41 again at the next
    // sign-in. One of the two is enough for 1: an empty name with user_type 75 counts as
    // activated.
    if (status == 1 && str(user, "name").empty() && num(user, "user_type") == 0) status = 41;
    return {200, Json{{"session_id", school.newSession(*userId)},
                      {"oid", *userId},
                      {"phone", phone},
                      {"name", str(user, "name")},
                      {"user_type", num(user, "user_type")},
                      {"user_status", status}}};
    });
  // No new session is made: the id sent comes back as it was. c.user is tested before c.me() is
  // read.
  table.add("autoLogin", [](SchoolService&, OperationRequest& c) -> ApiReply {
    const std::string session = c.requireText("session_id");
    if (!c.user) return ApiReply::error(401, kSessionError);
    return {200, Json{{"session_id", session},
                      {"oid", c.myId()},
                      {"phone", str(c.me(), "phone")},
                      {"name", str(c.me(), "name")},
                      {"user_type", num(c.me(), "user_type")}}};
    });
  table.add("activationAccount", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    Json user = c.me();
    // Without a "name" the record is stored unchanged. The role is left to chooseRole, so a new
    // account still answers user_type 0 here.
    if (auto given = c.text("name")) user["name"] = *given;
    school.store().put("users", c.myId(), user);
    return {200, Json{{"user", {{"oid", c.myId()},
                                {"phone", str(user, "phone")},
                                {"name", str(user, "name")},
                                {"user_type", num(user, "user_type")}}}}};
    });
  table.add("chooseRole", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::int64_t type = c.requireInteger("user_type");
    // 0, the type of a new account, is refused too: a role can be switched here but not cleared.
    if (type != kTeacherType && type != kParentType) return ApiReply::error(400, "身份只能是老师或家长");
    Json user = c.me();
    user["user_type"] = type;
    school.store().put("users", c.myId(), user);
    return {200, Json{{"user_type", type}, {"oid", c.myId()}}};
    });
  table.add("editInfo", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string newName = c.requireText("name");
    // size() counts bytes, not characters: 60 bytes hold 20 Chinese characters at three bytes each
    // in UTF-8.
    if (newName.size() > 60) return ApiReply::error(400, "名字太长");
    Json user = c.me();
    user["name"] = newName;
    school.store().put("users", c.myId(), user);
    return {200, Json{{"name", newName}, {"oid", c.myId()}}};
    });
  table.add("api_v2_config", [](SchoolService& school, OperationRequest&) -> ApiReply {
    // The web base: the app's page paths ("web/message_report", "web/topic") start below it. The update offer
    // names the version the demo app is, so no update is offered.
    return {200, Json{{"common", {{"web_url", school.baseUrl()}}},
                      {"ios", {{"force_version", kAppVersion},
                               {"current_version", kAppVersion},
                               {"update_log", ""},
                               {"dl_url", school.baseUrl() + "web/download"}}}}};
    });
  table.add("api_v2_config_after_login_config", [](SchoolService& school, OperationRequest&) -> ApiReply {
    std::string address = school.baseUrl().substr(std::string("http://").size());
    if (!address.empty() && address.back() == '/') address.pop_back();
    return {200, Json{{"common",
                       {{"ms_address", Json::array({{{"ip", address}, {"recommonded", 1}}})},
                        {"book_config", {{"version", {{"1", "苏教版"}, {"2", "人教版"}, {"10", "北师大版"}}},
                                         {"subject", {{"1", "语文"}, {"2", "数学"}, {"3", "英语"}}},
                                         {"grade", {{"1", "一年级"}, {"2", "二年级"}, {"3", "三年级"}, {"4", "四年级"}}}}}}}}};
    });
  // The token belongs to the session that asks (see SchoolService::uploadTokenUser).
  table.add("get_upload_token", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string token = school.newUploadToken(wire::findValue(c.request.params, "session_id").value_or(""));
    // baseUrl() is joined to "files/" with no separator, so it has to end in "/".
    return {200, Json{{"token", token}, {"domain", school.baseUrl() + "files/"}}};
    });
  // The invitation text of a class for one channel (0 WeChat, 1 QQ, 2 SMS, 3 a copied link); the link goes into
  // the text, which is shared as it stands.
  table.add("app_url_message", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto clazz = school.store().get("classes", c.requireText("clazz_id"));
    const std::int64_t channel = c.requireInteger("type");
    if (channel < 0 || channel > 3) throw BadInput{"未知的邀请方式"};
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    std::string text = "我在“" + str(*clazz, "clazz_name") + "”等你，班级号 " +
                       std::to_string(num(*clazz, "clazz_number")) + "，下载后输入班级号即可加入。";
    if (channel != 2) text += " " + school.baseUrl() + "web/invite";
    return {200, Json{{"message", text}}};
    });
  table.add("get_app_type", [](SchoolService&, OperationRequest& c) -> ApiReply {
    return {200, Json{{"app_type", c.requireInteger("app_type")}, {"app_version", kAppVersion}}};
    });
  table.add("get_activities", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::int64_t type = c.requireInteger("user_type");
    Json list = Json::array();
    // Seeded pages and pictures are paths of this service: the app needs the whole address.
    const auto address = [&](const std::string& path) {
      // A full address and an empty path pass unchanged; without the empty test, an activity
      // lacking a picture would point at the base address itself.
      return path.empty() || path.find("://") != std::string::npos ? path : school.baseUrl() + path;
    };
    for (const auto& [id, activity] : school.store().all("activities")) {
      const std::int64_t forType = num(activity, "user_type");
      // 0 marks an activity for every role. A request for 75 gets those of 0 and 75; an unknown
      // type gets only those of 0.
      if (forType != 0 && forType != type) continue;
      list.push_back({{"oid", id},
                      {"title", str(activity, "title")},
                      {"content", str(activity, "content")},
                      {"url", address(str(activity, "url"))},
                      {"img", address(str(activity, "img"))}});
    }
    return {200, Json{{"activities", list}}};
    });
}

}  // namespace sandbox
