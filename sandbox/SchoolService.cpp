#include "sandbox/SchoolService.h"

#include "sandbox/operations/Modules.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace sandbox {

namespace {

constexpr char kClientCode[] = "t58mnvpa//kxug7lefyzTaWulm";
constexpr char kSessionError[] = "登录已失效，请重新登录";
constexpr char kClassDenied[] = "你已不在该班级中";
constexpr int kTeacher = 75;
constexpr int kParent = 25;
constexpr std::size_t kPageSize = 20;

std::string today() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

bool isPhone(const std::string& phone) {
  return phone.size() == 11 && phone[0] == '1' &&
         std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Json> readJsonFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  auto doc = Json::parse(in, nullptr, false);
  if (doc.is_discarded()) {
    if (error) *error = "not JSON: " + path;
    return std::nullopt;
  }
  return doc;
}

// The seed files of the app folders' operations: seed/folders/*.json, in name order.
std::vector<std::string> folderSeedFiles(const std::string& seedDir) {
  std::vector<std::string> files;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(seedDir + "/folders", failed)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

SchoolService::SchoolService(SandboxStore& store, Options options) : store_(store), options_(std::move(options)) {}

// ---- operations known to the client

const std::vector<std::string>& SchoolService::knownOperations() {
  static const std::vector<std::string> names = {
      // accounts
      "getVerifyCode", "verifyAccount", "autoLogin", "chooseRole", "editInfo", "activationAccount", "register",
      "login", "resetPsw", "verifyCode", "iosUpdate", "get_gift_list", "get_gift_info", "check_gift_exchg",
      // configuration and utilities
      "api_v2_config", "api_v2_config_after_login_config", "get_upload_token", "app_url_message", "get_app_type",
      // class messages
      "get_message_object_show", "get_clazz_messages", "send_clazz_messages", "confirm_clazz_messages",
      "delete_clazz_message", "message_is_look", "get_clazz_message_view", "get_message_confirm_data",
      "get_message_is_confirm", "get_clazz_message_remind", "send_clazz_message_remind",
      // comments
      "get_comments", "add_comments", "get_user_comments", "delete_user_comments", "modify_user_comments",
      // classes
      "getCurrentUserClassList", "getClassInfo", "findClass", "acceptOrRefuseJoinClass", "createClass",
      "createClassV3", "dismissClass", "editClassInfo", "exitClass", "getUserRole", "get_class_student_status",
      "joinClass", "removeMember", "searchClassId", "searchClazzs", "searchClazzsV3", "teacherGetClassList",
      "teacherJoinClassWithId",
      // pupils, schools, books, phone book, notebooks, homework
      "getStudentNum", "createStudent", "createStudentV3", "bindStudent", "modifyStudentsIdentify",
      "deleteStudent", "getStudentsIdentify", "getSchools", "getBooks", "booksContent", "getPhoneBook",
      "getStudentPhoneBook", "getStudentReviewInfo", "getParentPhoneBookWithStudent", "getTeacherPhoneBook",
      "addPhoneBookUser", "removeMemberPhoneBook", "import_phone_book", "updatePhone_book", "get_review_books",
      "add_review_books", "delete_review_books", "modify_review_books_name", "move_review_books",
      "get_review_books_content", "delete_review_books_content", "get_review_book_tags", "add_review_book_tags",
      "delete_review_book_tags", "get_review_books_review_book_tags", "get_review_books_topic_exist",
      "review_books_add_homework", "get_homeworks", "get_homeworks_preview", "get_topic_statistic", "markProblem",
      "delete_problem_mark",
      // notices, feedback, activities, text messages
      "get_system_notices", "get_feedbacks", "send_feedbacks", "get_activities", "actAmountResult", "actList",
      "sendSms"};
  return names;
}

namespace {

struct Operation {
  const char* method;
  bool needsSession;
};

const std::map<std::string, Operation>& servedOperations() {
  static const std::map<std::string, Operation> table = {
      {"getVerifyCode", {"POST", false}},
      {"verifyAccount", {"POST", false}},
      {"autoLogin", {"PUT", false}},
      {"chooseRole", {"PUT", true}},
      {"editInfo", {"PUT", true}},
      {"activationAccount", {"PUT", true}},
      {"api_v2_config", {"GET", false}},
      {"api_v2_config_after_login_config", {"GET", true}},
      {"get_upload_token", {"GET", true}},
      {"app_url_message", {"GET", true}},
      {"get_app_type", {"GET", false}},
      {"get_message_object_show", {"GET", true}},
      {"get_clazz_messages", {"GET", true}},
      {"send_clazz_messages", {"POST", true}},
      {"confirm_clazz_messages", {"PUT", true}},
      {"delete_clazz_message", {"DELETE", true}},
      {"message_is_look", {"PUT", true}},
      {"get_clazz_message_view", {"GET", true}},
      {"get_message_confirm_data", {"GET", true}},
      {"get_message_is_confirm", {"GET", true}},
      {"get_comments", {"GET", true}},
      {"add_comments", {"POST", true}},
      {"get_user_comments", {"GET", true}},
      {"delete_user_comments", {"DELETE", true}},
      {"getCurrentUserClassList", {"GET", true}},
      {"getStudentNum", {"GET", true}},
      {"get_system_notices", {"GET", true}},
      {"get_activities", {"GET", true}},
  };
  return table;
}

// The operations of the app folders' modules (sandbox/operations/), added once.
const OperationTable& folderOperations() {
  static const OperationTable table = [] {
    OperationTable t;
    registerFolderOperations(t);
    return t;
  }();
  return table;
}

}  // namespace

bool SchoolService::serves(const std::string& name) {
  return servedOperations().count(name) > 0 || folderOperations().find(name) != nullptr;
}

// ---- helpers

std::int64_t SchoolService::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string SchoolService::newId() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  // Time first, so ids sort by creation like the server's own.
  const auto seconds = static_cast<std::uint32_t>(nowMs() / 1000);
  std::string id;
  for (int shift = 28; shift >= 0; shift -= 4) id += digits[(seconds >> shift) & 15];
  for (int i = 0; i < 16; ++i) id += digits[random() & 15];
  return id;
}

std::string SchoolService::newSession(const std::string& userId) {
  const std::string id = newId() + newId();
  store_.putSession(Session{id, userId, false});
  return id;
}

std::optional<std::string> SchoolService::userOfSession(const std::string& sessionId) const {
  if (sessionId.empty()) return std::nullopt;
  auto session = store_.session(sessionId);
  if (!session || session->revoked || !store_.get("users", session->userId)) return std::nullopt;
  return session->userId;
}

std::optional<std::string> SchoolService::userIdOfPhone(const std::string& phone) const {
  for (const auto& [id, user] : store_.all("users")) {
    if (str(user, "phone") == phone) return id;
  }
  return std::nullopt;
}

bool SchoolService::isUploadToken(const std::string& token) const { return contains(uploadTokens_, token); }

std::optional<int> SchoolService::revokeSessionsOf(const std::string& phone) {
  auto id = userIdOfPhone(phone);
  if (!id) return std::nullopt;
  return store_.revokeSessions(*id);
}

std::optional<int> SchoolService::dealNoticesOf(const std::string& phone) {
  auto id = userIdOfPhone(phone);
  if (!id) return std::nullopt;
  std::vector<std::pair<std::string, Json>> open;
  for (const auto& [noticeId, notice] : store_.all("notices"))
    if (str(notice, "user_id") == *id && num(notice, "is_deal") != 1) open.emplace_back(noticeId, notice);
  for (auto& [noticeId, notice] : open) {
    notice["is_deal"] = 1;
    store_.put("notices", noticeId, notice);
  }
  return static_cast<int>(open.size());
}

std::vector<std::string> SchoolService::memberIds(const Json& clazz) const {
  std::vector<std::string> out = ids(clazz, "teacher_ids");
  const std::string classId = str(clazz, "oid");
  for (const auto& [id, student] : store_.all("students")) {
    if (contains(ids(student, "clazz_ids"), classId)) {
      const std::string parent = str(student, "parent_id");
      if (!parent.empty() && !contains(out, parent)) out.push_back(parent);
    }
  }
  return out;
}

Json SchoolService::studentRecord(const Json& student) const {
  Json classes = Json::array();
  for (const auto& classId : ids(student, "clazz_ids")) {
    if (auto clazz = store_.get("classes", classId)) classes.push_back(classRecord(*clazz, str(student, "parent_id")));
  }
  return Json{{"oid", str(student, "oid")},
              {"name", str(student, "name")},
              {"identity_name", str(student, "identity_name")},
              {"clazzs", classes}};
}

Json SchoolService::classRecord(const Json& clazz, const std::string& viewerId) const {
  const std::string classId = str(clazz, "oid");
  Json teachers = Json::array();
  for (const auto& id : ids(clazz, "teacher_ids")) {
    if (auto t = store_.get("users", id)) {
      teachers.push_back({{"oid", id}, {"name", str(*t, "name")}, {"phone", str(*t, "phone")}, {"user_type", kTeacher},
                          {"subject", str(*t, "subject")}});
    }
  }
  Json parents = Json::array();
  int studentCount = 0;
  std::set<std::string> parentIds;
  for (const auto& [id, student] : store_.all("students")) {
    if (!contains(ids(student, "clazz_ids"), classId)) continue;
    ++studentCount;
    const std::string parentId = str(student, "parent_id");
    auto parent = store_.get("users", parentId);
    if (!parent) continue;
    parentIds.insert(parentId);
    parents.push_back({{"oid", parentId},
                       {"name", str(*parent, "name")},
                       {"phone", str(*parent, "phone")},
                       {"user_type", kParent},
                       {"student_id", id},
                       {"student_name", str(student, "name")},
                       {"identity_name", str(student, "identity_name")}});
  }
  Json user = Json::object();
  if (auto viewer = store_.get("users", viewerId)) {
    user = {{"oid", viewerId}, {"name", str(*viewer, "name")}, {"user_type", num(*viewer, "user_type")}};
  }
  return Json{{"oid", classId},
              {"school_id", str(clazz, "school_id")},
              {"school_name", str(clazz, "school_name")},
              {"clazz_name", str(clazz, "clazz_name")},
              {"create_name", str(clazz, "create_name")},
              {"clazz_number", num(clazz, "clazz_number")},
              {"clazz_user_count", static_cast<std::int64_t>(teachers.size() + parentIds.size())},
              {"clazz_student_count", studentCount},
              {"parent_count", static_cast<std::int64_t>(parentIds.size())},
              {"join_status", 1},
              {"is_create", str(clazz, "creator_id") == viewerId},
              {"created_at", num(clazz, "created_at")},
              {"user", user},
              {"teachers", teachers},
              {"parents", parents}};
}

Json SchoolService::messageRecord(const Json& message, const std::string& viewerId) const {
  const std::string classId = str(message, "clazz_id");
  const Json confirms = message.value("confirms", Json::object());
  const std::vector<std::string> looks = ids(message, "looks");
  Json students = Json::array();
  std::optional<std::int64_t> myConfirm;
  for (const auto& [id, student] : store_.all("students")) {
    if (!contains(ids(student, "clazz_ids"), classId)) continue;
    const std::int64_t state = confirms.is_object() ? num(confirms, id.c_str()) : 0;
    students.push_back({{"student_id", id},
                        {"student_name", str(student, "name")},
                        {"parent_id", str(student, "parent_id")},
                        {"message_confirm_status", state},
                        {"look_status", contains(looks, id)}});
    if (str(student, "parent_id") == viewerId && !myConfirm) myConfirm = state;
  }
  Json comments = Json::array();
  for (const auto& [id, comment] : store_.all("comments")) {
    if (str(comment, "message_id") == str(message, "oid")) comments.push_back(comment);
  }
  Json record{{"oid", str(message, "oid")},
              {"message_key", str(message, "message_key")},
              {"clazz_id", classId},
              {"send_user_id", str(message, "send_user_id")},
              {"send_user_name", str(message, "send_user_name")},
              {"created_at", num(message, "created_at")},
              {"content", message.value("content", Json())},
              {"confirm_status", num(message, "confirm_status")},
              {"message_show_type", num(message, "message_show_type", 10)},
              {"look_student_ids", looks},
              {"look_student_count", static_cast<std::int64_t>(looks.size())},
              {"confirm_students", students},
              {"comments", comments},
              {"message_confirm_status", myConfirm.value_or(0)},
              {"remind_number", num(message, "reminds")}};
  if (auto a = message.find("attachment"); a != message.end() && a->is_array() && !a->empty()) {
    record["attachment"] = *a;
  }
  return record;
}

void SchoolService::queueEvent(const std::string& toUserId, int mainType, int serviceType, int subType,
                               const std::string& fromId, const std::string& groupId, const Json& body) {
  OutboxEntry entry;
  entry.userId = toUserId;
  // Package ids are send times in milliseconds, made unique within the process.
  lastPkgId_ = std::max<std::uint64_t>(lastPkgId_ + 1, static_cast<std::uint64_t>(nowMs()));
  entry.pkgId = lastPkgId_;
  entry.mainType = mainType;
  entry.serviceType = serviceType;
  entry.subType = subType;
  entry.fromId = fromId;
  entry.groupId = groupId;
  entry.body = body.dump();
  store_.addOutbox(entry);
  if (onEvent) onEvent(entry);
}

ApiReply SchoolService::writeMessage(const Json& sender, const Json& clazz, const Json& message) {
  const std::string senderId = str(sender, "oid");
  const std::string classId = str(clazz, "oid");
  if (!contains(memberIds(clazz), senderId)) return ApiReply::error(602, kClassDenied);
  Json stored{{"oid", newId()},
              {"message_key", message.value("message_key", Json(""))},
              {"clazz_id", classId},
              {"send_user_id", senderId},
              {"send_user_name", str(sender, "name")},
              {"created_at", nowMs()},
              {"content", message.value("content", Json())},
              {"confirm_status", message.value("confirm_status", 0)},
              {"message_show_type", 10},
              {"confirms", Json::object()},
              {"looks", Json::array()}};
  if (!stored["message_key"].is_string()) stored["message_key"] = "";
  if (auto a = message.find("attachment"); a != message.end() && a->is_array()) {
    // Pictures are on the cloud store now: the client's "local" mark does not travel on.
    Json attachment = *a;
    for (auto& entry : attachment) {
      if (entry.is_object() && entry.contains("data") && entry["data"].is_object()) entry["data"].erase("local");
    }
    stored["attachment"] = attachment;
  }
  store_.put("messages", str(stored, "oid"), stored);
  for (const auto& memberId : memberIds(clazz)) {
    if (memberId == senderId) continue;
    auto member = store_.get("users", memberId);
    const bool teaches = contains(ids(clazz, "teacher_ids"), memberId);
    queueEvent(memberId, 30, 1, 3, senderId, classId,
               Json{{"version", "1.0.0"},
                    {"n_type", 3001},
                    {"n_data", {{"message_id", str(stored, "oid")}, {"clazz_id", classId}}},
                    {"from_id", senderId},
                    {"to_id", memberId},
                    {"group_id", classId},
                    {"n_utype", teaches ? kTeacher : kParent}});
    (void)member;
  }
  return {200, messageRecord(stored, senderId)};
}

ApiReply SchoolService::postAs(const std::string& phone, const std::string& classNumber, const std::string& text) {
  auto userId = userIdOfPhone(phone);
  if (!userId) return ApiReply::error(404, "没有这个手机号码的用户: " + phone);
  for (const auto& [id, clazz] : store_.all("classes")) {
    if (std::to_string(num(clazz, "clazz_number")) == classNumber) {
      return writeMessage(*store_.get("users", *userId), clazz,
                          Json{{"content", text}, {"confirm_status", 0}, {"message_key", ""}});
    }
  }
  return ApiReply::error(404, "没有这个班级号: " + classNumber);
}

// ---- requests

ApiReply SchoolService::handle(const ApiRequest& request) {
  std::string method;
  bool needsSession = true;
  const OperationTable::Entry* module = nullptr;
  if (auto op = servedOperations().find(request.name); op != servedOperations().end()) {
    method = op->second.method;
    needsSession = op->second.needsSession;
  } else if ((module = folderOperations().find(request.name))) {
    method = module->method;
    needsSession = module->needsSession;
  } else {
    if (contains(knownOperations(), request.name)) return ApiReply::error(501, "沙盒尚未提供此操作: " + request.name);
    return ApiReply::error(404, "没有这个操作: " + request.name);
  }
  if (request.method != method) return ApiReply::error(405, "请求方法不对: " + request.method);
  Context context{request, std::nullopt};
  if (auto session = wire::findValue(request.params, "session_id")) {
    if (auto userId = userOfSession(*session)) context.user = store_.get("users", *userId);
  }
  if (needsSession && !context.user) return ApiReply::error(401, kSessionError);
  try {
    return module ? module->handle(*this, context) : dispatchOperation(request, context);
  } catch (const BadInput& bad) {
    return ApiReply::error(400, bad.text);
  }
}

ApiReply SchoolService::dispatchOperation(const ApiRequest& request, Context& c) {
  const std::string& name = request.name;

  // ---- accounts
  if (name == "getVerifyCode") {
    const std::string phone = c.requireText("phone");
    if (c.text("code").value_or("") != kClientCode) return ApiReply::error(403, "客户端校验失败");
    if (!isPhone(phone)) return ApiReply::error(400, "手机号码格式不正确");
    if (options_.dailyCodeLimit > 0 && store_.codeCount(phone, today()) >= options_.dailyCodeLimit) {
      return ApiReply::error(601, "你今天已经发送了" + std::to_string(options_.dailyCodeLimit) +
                                      "次验证码，请24小时后再试，或联系我们的客服。");
    }
    store_.bumpCodeCount(phone, today());
    const std::string value = newId();
    codeRequests_.emplace_back(value, phone);
    if (onCode) onCode(phone, kSignInCode);
    return {200, Json{{"value", value}, {"encryption", newId()}}};
  }
  if (name == "verifyAccount") {
    const std::string phone = c.requireText("phone");
    const std::string code = c.requireText("rand_chars");
    const std::string value = c.text("value").value_or("");
    const bool asked = std::any_of(codeRequests_.begin(), codeRequests_.end(),
                                   [&](const auto& r) { return r.first == value && r.second == phone; });
    if (!asked) return ApiReply::error(400, "验证码已失效，请重新获取");
    if (code != kSignInCode) return ApiReply::error(400, "验证码错误");
    auto userId = userIdOfPhone(phone);
    int status = 1;
    if (!userId) {
      // An unknown number signs up: a new account without a name or role, to be activated.
      userId = newId();
      store_.put("users", *userId, Json{{"oid", *userId}, {"phone", phone}, {"name", ""}, {"user_type", 0},
                                        {"created_at", nowMs()}});
      status = 41;
    }
    const Json user = *store_.get("users", *userId);
    if (status == 1 && str(user, "name").empty() && num(user, "user_type") == 0) status = 41;
    return {200, Json{{"session_id", newSession(*userId)},
                      {"oid", *userId},
                      {"phone", phone},
                      {"name", str(user, "name")},
                      {"user_type", num(user, "user_type")},
                      {"user_status", status}}};
  }
  if (name == "autoLogin") {
    const std::string session = c.requireText("session_id");
    if (!c.user) return ApiReply::error(401, kSessionError);
    return {200, Json{{"session_id", session},
                      {"oid", c.myId()},
                      {"phone", str(c.me(), "phone")},
                      {"name", str(c.me(), "name")},
                      {"user_type", num(c.me(), "user_type")}}};
  }
  if (name == "activationAccount") {
    Json user = c.me();
    if (auto given = c.text("name")) user["name"] = *given;
    store_.put("users", c.myId(), user);
    return {200, Json{{"user", {{"oid", c.myId()},
                                {"phone", str(user, "phone")},
                                {"name", str(user, "name")},
                                {"user_type", num(user, "user_type")}}}}};
  }
  if (name == "chooseRole") {
    const std::int64_t type = c.requireInteger("user_type");
    if (type != kTeacher && type != kParent) return ApiReply::error(400, "身份只能是老师或家长");
    Json user = c.me();
    user["user_type"] = type;
    store_.put("users", c.myId(), user);
    return {200, Json{{"user_type", type}, {"oid", c.myId()}}};
  }
  if (name == "editInfo") {
    const std::string newName = c.requireText("name");
    if (newName.size() > 60) return ApiReply::error(400, "名字太长");
    Json user = c.me();
    user["name"] = newName;
    store_.put("users", c.myId(), user);
    return {200, Json{{"name", newName}, {"oid", c.myId()}}};
  }

  // ---- configuration and utilities
  if (name == "api_v2_config") {
    return {200, Json{{"common", {{"web_url", options_.baseUrl + "web/"}}}}};
  }
  if (name == "api_v2_config_after_login_config") {
    std::string address = options_.baseUrl.substr(std::string("http://").size());
    if (!address.empty() && address.back() == '/') address.pop_back();
    return {200, Json{{"common",
                       {{"web_url", options_.baseUrl + "web/"},
                        {"ms_address", Json::array({{{"ip", address}, {"recommonded", 1}}})},
                        {"book_config", {{"version", {{"1", "苏教版"}, {"2", "人教版"}, {"10", "北师大版"}}},
                                         {"subject", {{"1", "语文"}, {"2", "数学"}, {"3", "英语"}}},
                                         {"grade", {{"1", "一年级"}, {"2", "二年级"}, {"3", "三年级"}, {"4", "四年级"}}}}}}}}};
  }
  if (name == "get_upload_token") {
    uploadTokens_.push_back(newId());
    return {200, Json{{"token", uploadTokens_.back()}, {"domain", options_.baseUrl + "files/"}}};
  }
  if (name == "app_url_message") {
    auto clazz = store_.get("classes", c.requireText("clazz_id"));
    if (!clazz) return ApiReply::error(404, "没有这个班级");
    return {200, Json{{"message", "我在“" + str(*clazz, "clazz_name") + "”等你，班级号 " +
                                      std::to_string(num(*clazz, "clazz_number")) + "，下载后输入班级号即可加入。"},
                      {"url", options_.baseUrl + "web/invite"}}};
  }
  if (name == "get_app_type") {
    return {200, Json{{"app_type", 1}, {"app_version", "1.0.0"}}};
  }

  // ---- classes and pupils
  if (name == "getCurrentUserClassList") {
    Json classes = Json::array();
    for (const auto& [id, clazz] : store_.all("classes")) {
      if (contains(ids(clazz, "teacher_ids"), c.myId())) classes.push_back(classRecord(clazz, c.myId()));
    }
    return {200, Json{{"clazzs", classes}}};
  }
  if (name == "getStudentNum") {
    Json students = Json::array();
    for (const auto& [id, student] : store_.all("students")) {
      if (str(student, "parent_id") == c.myId()) students.push_back(studentRecord(student));
    }
    return {200, Json{{"students", students}}};
  }

  // ---- class messages
  auto classOfMember = [&](const std::string& classId) -> std::optional<Json> {
    auto clazz = store_.get("classes", classId);
    if (!clazz || !contains(memberIds(*clazz), c.myId())) return std::nullopt;
    return clazz;
  };
  auto visibleMessage = [&](const std::string& messageId) -> std::optional<Json> {
    auto message = store_.get("messages", messageId);
    if (!message || !classOfMember(str(*message, "clazz_id"))) return std::nullopt;
    return message;
  };
  auto messagesOf = [&](const std::string& idsText) {
    Json list = Json::array();
    for (const auto& id : splitIds(idsText)) {
      if (auto m = visibleMessage(id)) list.push_back(messageRecord(*m, c.myId()));
    }
    return list;
  };

  if (name == "get_message_object_show") {
    auto message = visibleMessage(c.requireText("message_id"));
    if (!message) return ApiReply::error(404, "消息不存在");
    return {200, messageRecord(*message, c.myId())};
  }
  if (name == "get_clazz_messages") {
    const auto classIds = splitIds(c.requireText("clazz_ids"));
    const auto begin = c.integer("begin_message_time");
    const auto end = c.integer("end_message_time");
    std::vector<Json> found;
    for (const auto& [id, message] : store_.all("messages")) {
      if (!contains(classIds, str(message, "clazz_id")) || !classOfMember(str(message, "clazz_id"))) continue;
      const std::int64_t at = num(message, "created_at");
      if ((begin && at <= *begin) || (end && at >= *end)) continue;
      found.push_back(message);
    }
    std::sort(found.begin(), found.end(),
              [](const Json& a, const Json& b) { return num(a, "created_at") < num(b, "created_at"); });
    // A window open towards the past gives its latest page; one open towards the future all that is new.
    const std::size_t limit = begin && !end ? 200 : kPageSize;
    if (found.size() > limit) found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(limit));
    Json list = Json::array();
    for (const auto& m : found) list.push_back(messageRecord(m, c.myId()));
    return {200, Json{{"messages", list}}};
  }
  if (name == "send_clazz_messages") {
    auto clazz = store_.get("classes", c.requireText("clazz_id"));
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
    return writeMessage(c.me(), *clazz, message);
  }
  if (name == "confirm_clazz_messages") {
    auto message = visibleMessage(c.requireText("message_id"));
    if (!message) return ApiReply::error(404, "消息不存在");
    const std::string studentId = c.requireText("student_id");
    auto student = store_.get("students", studentId);
    if (!student || str(*student, "parent_id") != c.myId()) return ApiReply::error(403, "只能为自己的孩子确认");
    (*message)["confirms"][studentId] = 1;
    store_.put("messages", str(*message, "oid"), *message);
    return {200, messageRecord(*message, c.myId())};
  }
  if (name == "delete_clazz_message") {
    auto message = visibleMessage(c.requireText("message_id"));
    if (!message) return ApiReply::error(404, "消息不存在");
    if (str(*message, "send_user_id") != c.myId()) return ApiReply::error(403, "只能撤回自己发的消息");
    (*message)["message_show_type"] = 20;
    (*message)["content"] = str(c.me(), "name") + "撤回了一条消息";
    store_.put("messages", str(*message, "oid"), *message);
    auto clazz = store_.get("classes", str(*message, "clazz_id"));
    for (const auto& memberId : memberIds(*clazz)) {
      if (memberId == c.myId()) continue;
      queueEvent(memberId, 30, 2, 3, c.myId(), str(*clazz, "oid"),
                 Json{{"version", "1.0.0"},
                      {"n_type", 3002},
                      {"n_data", {{"message_id", str(*message, "oid")}, {"clazz_id", str(*clazz, "oid")}}},
                      {"from_id", c.myId()},
                      {"to_id", memberId},
                      {"group_id", str(*clazz, "oid")}});
    }
    return {200, Json{{"oid", str(*message, "oid")}, {"content", (*message)["content"]}}};
  }
  if (name == "message_is_look") {
    const std::string studentId = c.text("student_id").value_or("");
    Json list = Json::array();
    for (const auto& id : splitIds(c.requireText("message_ids"))) {
      auto message = visibleMessage(id);
      if (!message) continue;
      if (!studentId.empty()) {
        auto student = store_.get("students", studentId);
        if (student && str(*student, "parent_id") == c.myId()) {
          auto looks = ids(*message, "looks");
          if (!contains(looks, studentId)) looks.push_back(studentId);
          (*message)["looks"] = looks;
          store_.put("messages", id, *message);
        }
      }
      list.push_back({{"oid", id}, {"look_count", ids(*message, "looks").size()}});
    }
    return {200, Json{{"messages", list}}};
  }
  if (name == "get_clazz_message_view" || name == "get_message_confirm_data" || name == "get_message_is_confirm") {
    Json list = Json::array();
    for (auto record : messagesOf(c.requireText("message_ids"))) {
      Json entry{{"oid", record["oid"]}};
      if (name == "get_clazz_message_view") {
        entry["look_student_count"] = record["look_student_count"];
        entry["look_student_ids"] = record["look_student_ids"];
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
  }

  // ---- comments
  if (name == "get_comments") {
    const auto messageIds = splitIds(c.text("message_ids").value_or(""));
    const auto after = c.integer("created_at");
    Json list = Json::array();
    for (const auto& [id, comment] : store_.all("comments")) {
      if (!contains(messageIds, str(comment, "message_id")) || !visibleMessage(str(comment, "message_id"))) continue;
      if (after && num(comment, "created_at") <= *after) continue;
      list.push_back(comment);
    }
    return {200, Json{{"comments", list}}};
  }
  if (name == "add_comments") {
    auto message = visibleMessage(c.requireText("message_id"));
    if (!message) return ApiReply::error(404, "消息不存在");
    const std::string content = c.requireText("content");
    Json comment{{"oid", newId()},
                 {"message_id", str(*message, "oid")},
                 {"clazz_id", str(*message, "clazz_id")},
                 {"content", content},
                 {"created_at", nowMs()},
                 {"from_user_id", c.myId()},
                 {"from_user_name", str(c.me(), "name")}};
    // Only a reply names the user it answers; a plain comment on the message has no addressee.
    if (auto to = c.text("to_user_id")) comment["to_user_id"] = *to;
    if (auto to = c.text("to_user_name")) comment["to_user_name"] = *to;
    store_.put("comments", str(comment, "oid"), comment);
    // The client stores the answer itself as the comment record (it reads its "oid").
    return {200, comment};
  }
  if (name == "get_user_comments") {
    std::vector<std::string> classIds = splitIds(c.text("clazz_ids").value_or(""));
    const auto begin = c.integer("begin_comment_time");
    const auto end = c.integer("end_comment_time");
    // Pages count from 1; the comment loop sends no page and means the first one.
    const std::int64_t page = std::max<std::int64_t>(c.integer("page").value_or(1), 1);
    std::vector<Json> found;
    for (const auto& [id, comment] : store_.all("comments")) {
      const std::string classId = str(comment, "clazz_id");
      if (!classIds.empty() && !contains(classIds, classId)) continue;
      if (!classOfMember(classId)) continue;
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
    for (std::size_t i = static_cast<std::size_t>(page - 1) * kPageSize; i < found.size() && list.size() < kPageSize;
         ++i) {
      Json record = found[i];
      // Each record carries the message it comments on, as the message lists give it to this user.
      if (auto message = visibleMessage(str(record, "message_id"))) record["message"] = messageRecord(*message, c.myId());
      list.push_back(std::move(record));
    }
    return {200, Json{{"comments", list}}};
  }
  if (name == "delete_user_comments") {
    const std::string id = c.requireText("oid");
    auto comment = store_.get("comments", id);
    if (!comment) return ApiReply::error(404, "评论不存在");
    if (str(*comment, "from_user_id") != c.myId()) return ApiReply::error(403, "只能删除自己的评论");
    store_.remove("comments", id);
    return {200, Json{{"oid", id}}};
  }

  // ---- notices, feedback, activities
  if (name == "get_system_notices") {
    Json list = Json::array();
    for (const auto& [id, notice] : store_.all("notices")) {
      if (str(notice, "user_id") != c.myId()) continue;
      Json entry = notice;
      entry.erase("user_id");
      list.push_back(entry);
    }
    return {200, Json{{"system_notices", list}}};
  }
  if (name == "get_activities") {
    const std::int64_t type = c.requireInteger("user_type");
    Json list = Json::array();
    for (const auto& [id, activity] : store_.all("activities")) {
      const std::int64_t forType = num(activity, "user_type");
      if (forType != 0 && forType != type) continue;
      // Seeded pages are paths of this service: the app's web view needs the whole address.
      Json entry = activity;
      const std::string url = str(entry, "url");
      if (!url.empty() && url.find("://") == std::string::npos) entry["url"] = options_.baseUrl + url;
      list.push_back(entry);
    }
    return {200, Json{{"activities", list}}};
  }
  return ApiReply::error(501, "沙盒尚未提供此操作: " + name);
}

// ---- seed

bool SchoolService::seed(SandboxStore& store, const std::string& seedDir, std::string* error) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Every file is read and checked before anything is written: the store's documents live in memory as well,
  // which a rolled-back transaction would not undo.
  std::vector<std::pair<std::string, Json>> writes;
  auto take = [&](const std::string& file, const Json& doc, const std::vector<std::string>& kinds) {
    if (!doc.is_object()) {
      if (error) *error = "not an object of document lists: " + file;
      return false;
    }
    for (const auto& kind : kinds) {
      const Json docs = doc.value(kind, Json::array());
      if (!docs.is_array()) {
        if (error) *error = "\"" + kind + "\" is not a list: " + file;
        return false;
      }
      for (Json d : docs) {
        if (!d.is_object() || !d.contains("oid") || !d["oid"].is_string()) {
          if (error) *error = "a \"" + kind + "\" document without a text \"oid\": " + file;
          return false;
        }
        if (d.contains("minutes_ago")) {
          if (!d["minutes_ago"].is_number()) {
            if (error) *error = "\"minutes_ago\" is not a number: " + file;
            return false;
          }
          d["created_at"] = now - d["minutes_ago"].get<std::int64_t>() * 60000;
          d.erase("minutes_ago");
        }
        writes.emplace_back(kind, std::move(d));
      }
    }
    return true;
  };
  const auto school = readJsonFile(seedDir + "/school.json", error);
  if (!school || !take(seedDir + "/school.json", *school,
                       {"users", "classes", "students", "notices", "feedbacks", "activities"})) {
    return false;
  }
  const auto messages = readJsonFile(seedDir + "/messages.json", error);
  if (!messages || !take(seedDir + "/messages.json", *messages, {"messages", "comments"})) return false;
  // Each app folder's seed file maps document kinds to lists of documents.
  for (const auto& file : folderSeedFiles(seedDir)) {
    const auto doc = readJsonFile(file, error);
    if (!doc) return false;
    std::vector<std::string> kinds;
    if (doc->is_object()) {
      for (const auto& [kind, docs] : doc->items()) kinds.push_back(kind);
    }
    if (!take(file, *doc, kinds)) return false;
  }
  store.begin();
  for (const auto& [kind, doc] : writes) store.put(kind, doc["oid"].get<std::string>(), doc);
  store.setMeta("seeded", std::to_string(now));
  store.commit();
  return true;
}

}  // namespace sandbox
