/*
 * Answers the school's operations over a SandboxStore. SchoolService::handle finds the operation
 * in a table, checks the method, resolves the session to a user and passes both to the table's
 * handler; the other methods supply membership checks, the JSON records sent to clients and the
 * writing of messages. Records are built from the stored documents, partly for the viewer who
 * asks, so a change to one does not change the other by itself. Events for users go through
 * queueEvent, which puts them in the store's outbox before it calls onEvent. seed fills a store
 * from JSON files and leaves events waiting for its members.
 */
#include "sandbox/SchoolService.h"

#include "contract/Contract.h"
#include "sandbox/operations/HomeworkPublishing.h"
#include "sandbox/operations/Modules.h"

#include <algorithm>
#include <cctype>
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

// Goes out with code 602 when writeMessage finds that the sender does not belong to the class.
constexpr char kClassDenied[] = "你已不在该班级中";

std::optional<Json> readJsonFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  // Parsed without exceptions, so broken JSON ends as an error text like an unreadable file does.
  auto doc = Json::parse(in, nullptr, false);
  if (doc.is_discarded()) {
    if (error) *error = "not JSON: " + path;
    return std::nullopt;
  }
  return doc;
}

// Every "minutes_ago" of a seed document, at any depth, becomes the "created_at" that many minutes before `now`
// (in milliseconds); false when one is not a number.
bool datedBack(Json& doc, std::int64_t now) {
  if (doc.is_array()) {
    for (auto& element : doc)
      if (!datedBack(element, now)) return false;
    return true;
  }
  // Texts, numbers and the like hold nothing to date, so they end the descent.
  if (!doc.is_object()) return true;
  if (auto minutes = doc.find("minutes_ago"); minutes != doc.end()) {
    if (!minutes->is_number()) return false;
    // With `now` at 1000000000 and 5 minutes ago this gives 1000000000 - 300000 = 999700000. A
    // fraction is cut off before the multiplication, so 1.5 minutes count as 1, and a "created_at"
    // already there is overwritten.
    doc["created_at"] = now - minutes->get<std::int64_t>() * 60000;
    doc.erase("minutes_ago");
  }
  // Runs after the keys above were added and erased, since the object must not change while its
  // items are walked.
  for (auto& [key, value] : doc.items())
    if (!datedBack(value, now)) return false;
  return true;
}

// The seed files of the app folders' operations: seed/folders/*.json, in name order.
std::vector<std::string> folderSeedFiles(const std::string& seedDir) {
  std::vector<std::string> files;
  std::error_code failed;
  // With the error code the iterator does not throw when the folder is missing; it is then at its
  // end at once and the list stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(seedDir + "/folders", failed)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  // Directory order is not fixed. Sorting makes the outcome repeatable when two files hold a
  // document of the same kind and id, as the later put replaces the earlier.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The offset is read from options_ because the parameter has been moved from by then. Members are
// initialized in the order of their declaration, so options_ has to be declared before
// clockOffsetMs_.
SchoolService::SchoolService(SandboxStore& store, Options options)
    : store_(store), options_(std::move(options)), clockOffsetMs_(options_.clockOffsetMs) {}

// ---- operations known to the client

// The client's operations: those of the contract that a service of the app calls, web pages and pictures aside.
const std::vector<std::string>& SchoolService::knownOperations() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = [] {
    const auto& contract = contract::Contract::shared();
    std::vector<std::string> keys;
    for (const auto& key : contract.operationKeys()) {
      const contract::Operation* op = contract.operation(key);
      if (!op->service.empty() && !op->page && !op->picture) keys.push_back(key);
    }
    return keys;
  }();
  return names;
}

namespace {

// The operations of the app folders' modules (sandbox/operations/), added once.
const OperationTable& folderOperations() {
  // serves and handle both look in this one table, so what is announced as served is also what can
  // be called.
  static const OperationTable table = [] {
    OperationTable t;
    registerFolderOperations(t);
    return t;
  }();
  return table;
}

}  // namespace

bool SchoolService::serves(const std::string& name) {
  return folderOperations().find(name) != nullptr;
}

// ---- helpers

std::int64_t SchoolService::realNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The school's clock: real time shifted by a fixed offset, so it runs at normal speed. Message
// times, token expiry and package ids follow it; mixing in realNowMs would put them out of order
// whenever the offset is not 0.
std::int64_t SchoolService::nowMs() const { return realNowMs() + clockOffsetMs_; }

std::string SchoolService::today() const {
  // The day is that of the machine's local time zone, so it changes at local midnight and not at
  // midnight UTC.
  const auto t = static_cast<std::time_t>(nowMs() / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string SchoolService::newId() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  // Time first, so ids sort by creation like the server's own.
  const auto seconds = static_cast<std::uint32_t>(nowMs() / 1000);
  std::string id;
  // Eight hex digits from the highest four bits down: 0x65a0b1c2 seconds become "65a0b1c2".
  // Leading zeros are kept, as text order matches time order only at equal length.
  for (int shift = 28; shift >= 0; shift -= 4) id += digits[(seconds >> shift) & 15];
  // Sixteen random digits bring the id to 24 characters. Ids made within one second sort by these,
  // so in no particular order.
  for (int i = 0; i < 16; ++i) id += digits[random() & 15];
  return id;
}

std::string SchoolService::newSession(const std::string& userId) {
  // Two ids in a row give 48 characters.
  const std::string id = newId() + newId();
  store_.putSession(Session{id, userId, false});
  return id;
}

bool SchoolService::codeWasRequested(const std::string& value, const std::string& phone) const {
  // Value and phone must come from the same request; a value remembered for another phone does not
  // count.
  return std::any_of(codeRequests_.begin(), codeRequests_.end(),
                     [&](const auto& r) { return r.first == value && r.second == phone; });
}

void SchoolService::rememberCodeRequest(const std::string& value, const std::string& phone) {
  codeRequests_.emplace_back(value, phone);
}

void SchoolService::notifyCode(const std::string& phone, const std::string& code) {
  if (onCode) onCode(phone, code);
}

std::string SchoolService::newUploadToken(const std::string& sessionId) {
  // A session that is unknown or revoked gets an empty token, which callers have to check for.
  const auto userId = userOfSession(sessionId);
  if (!userId) return {};
  const std::string token = newId() + newId();
  // The user is kept beside the session so that uploadTokenUser can compare the two again at the
  // time of the upload.
  uploadTokens_[token] = UploadToken{sessionId, *userId, nowMs() + kUploadTokenLifeMs};
  return token;
}

std::optional<Json> SchoolService::classOfMember(const std::string& classId, const std::string& userId) const {
  // A missing class and a class the user is not in give the same empty answer, so a caller cannot
  // tell them apart.
  if (!isMemberOf(classId, userId)) return std::nullopt;
  return store_.get("classes", classId);
}

// A member is a listed teacher or the parent of a pupil in the class. Having created the class is
// not enough by itself.
bool SchoolService::isMemberOf(const std::string& classId, const std::string& userId) const {
  const Json* clazz = store_.find("classes", classId);
  if (!clazz) return false;
  if (holds(*clazz, "teacher_ids", userId)) return true;
  for (const auto& [id, student] : store_.all("students"))
    if (str(student, "parent_id") == userId && holds(student, "clazz_ids", classId)) return true;
  return false;
}

std::optional<Json> SchoolService::visibleMessage(const std::string& messageId, const std::string& userId) const {
  const Json* message = store_.find("messages", messageId);
  // A message that does not exist and one of a class closed to the user look the same to the
  // caller.
  if (!message || !isMemberOf(str(*message, "clazz_id"), userId)) return std::nullopt;
  return *message;
}

std::optional<std::string> SchoolService::userOfSession(const std::string& sessionId) const {
  if (sessionId.empty()) return std::nullopt;
  auto session = store_.session(sessionId);
  // The user has to exist still: a live session whose user document was removed counts as no
  // session.
  if (!session || session->revoked || !store_.find("users", session->userId)) return std::nullopt;
  return session->userId;
}

std::optional<std::string> SchoolService::userIdOfPhone(const std::string& phone) const {
  for (const auto& [id, user] : store_.all("users")) {
    if (str(user, "phone") == phone) return id;
  }
  return std::nullopt;
}

std::optional<std::string> SchoolService::uploadTokenUser(const std::string& token) const {
  auto it = uploadTokens_.find(token);
  // The end is exclusive: a token with expiresAt 5000 works at 4999 and fails at 5000. Using a
  // token does not use it up, so it serves several uploads until then.
  if (it == uploadTokens_.end() || nowMs() >= it->second.expiresAt) return std::nullopt;
  // A token dies with its session: a revoked (or signed-out) device uploads nothing more.
  if (userOfSession(it->second.sessionId) != it->second.userId) return std::nullopt;
  return it->second.userId;
}

std::optional<int> SchoolService::revokeSessionsOf(const std::string& phone) {
  auto id = userIdOfPhone(phone);
  if (!id) return std::nullopt;
  // 0 means the user is known but had no live session, while an empty answer means no user has
  // this phone.
  return store_.revokeSessions(*id);
}

std::optional<int> SchoolService::dealNoticesOf(const std::string& phone) {
  auto id = userIdOfPhone(phone);
  if (!id) return std::nullopt;
  // The open notices are copied out first, because put writes the very kind that the loop below
  // walks. A notice already dealt with is neither written nor counted.
  std::vector<std::pair<std::string, Json>> open;
  for (const auto& [noticeId, notice] : store_.all("notices"))
    if (str(notice, "user_id") == *id && num(notice, "is_deal") != 1) open.emplace_back(noticeId, notice);
  for (auto& [noticeId, notice] : open) {
    notice["is_deal"] = 1;
    store_.put("notices", noticeId, notice);
  }
  return static_cast<int>(open.size());
}

// Teachers come first, then parents. A parent with two children in the class, or one who also
// teaches it, is listed once, so writeMessage queues one event for them.
std::vector<std::string> SchoolService::memberIds(const Json& clazz) const {
  std::vector<std::string> out = ids(clazz, "teacher_ids");
  const std::string classId = str(clazz, "oid");
  for (const auto& [id, student] : store_.all("students")) {
    if (holds(student, "clazz_ids", classId)) {
      const std::string parent = str(student, "parent_id");
      if (!parent.empty() && !contains(out, parent)) out.push_back(parent);
    }
  }
  return out;
}

// The word the class's phonebook holds for this child, looked up by the child's id, goes before
// the one on the pupil itself. The book may be an empty object, which leads straight to the
// pupil's word.
std::string SchoolService::relationInClass(const Json& book, const Json& student) {
  const auto words = book.find("parent_identity_names");
  if (words != book.end() && words->is_object()) {
    const std::string word = str(*words, str(student, "oid").c_str());
    if (!word.empty()) return word;
  }
  return str(student, "identity_name");
}

Json SchoolService::studentRecord(const Json& student) const {
  Json classes = Json::array();
  // Each class is recorded with the child's parent as the viewer, which decides its join status
  // and whether the member lists are included. Class ids without a stored class are passed over.
  for (const auto& classId : ids(student, "clazz_ids")) {
    if (auto clazz = store_.get("classes", classId)) classes.push_back(classRecord(*clazz, str(student, "parent_id")));
  }
  return Json{{"oid", str(student, "oid")},
              {"name", str(student, "name")},
              {"identity_name", str(student, "identity_name")},
              {"clazzs", classes}};
}

bool SchoolService::hasJoinRequest(const std::string& classId, const std::string& userId,
                                   const std::string& studentId) const {
  for (const auto& [id, request] : store_.all("join_requests"))
    if (str(request, "clazz_id") == classId && str(request, "user_id") == userId &&
        str(request, "student_id") == studentId)
      return true;
  return false;
}

Json SchoolService::classRecord(const Json& clazz, const std::string& viewerId) const {
  // The values of "join_status" as classRecord sends them: free to ask, already a member, request
  // waiting.
  constexpr std::int64_t kMayJoin = 2, kJoined = 4, kWaiting = 6;
  const std::string classId = str(clazz, "oid");
  Json teachers = Json::array();
  for (const auto& id : ids(clazz, "teacher_ids")) {
    // A teacher id without a user drops out of the list, and so out of the teacher and member
    // counts below.
    if (auto t = store_.get("users", id)) {
      teachers.push_back({{"oid", id}, {"name", str(*t, "name")}, {"phone", str(*t, "phone")}, {"user_type", kTeacherType},
                          {"subject", str(*t, "subject")}});
    }
  }
  Json parents = Json::array();
  int studentCount = 0;
  // Holds each parent once, whereas the parents list has one entry for each child. Three pupils,
  // two of them siblings, give three entries but a "parent_count" of 2; with one teacher the
  // member count is 3.
  std::set<std::string> parentIds;
  const Json book = store_.get("phonebooks", classId).value_or(Json::object());
  for (const auto& [id, student] : store_.all("students")) {
    if (!contains(ids(student, "clazz_ids"), classId)) continue;
    // Counted before the parent is looked up, so a child whose parent has no user still counts as
    // a pupil.
    ++studentCount;
    const std::string parentId = str(student, "parent_id");
    auto parent = store_.get("users", parentId);
    if (!parent) continue;
    parentIds.insert(parentId);
    parents.push_back({{"oid", parentId},
                       {"name", str(*parent, "name")},
                       {"phone", str(*parent, "phone")},
                       {"user_type", kParentType},
                       {"student_id", id},
                       {"student_name", str(student, "name")},
                       {"identity_name", relationInClass(book, student)}});
  }
  const std::string creatorId = str(clazz, "creator_id");
  // The creator's present name is sent when the user exists; otherwise the name noted on the class
  // steps in.
  const auto creator = store_.get("users", creatorId);
  std::int64_t joinStatus = kMayJoin;
  // Membership is tested before the waiting request, so a request still lying in the store does
  // not make a member look like an applicant.
  if (contains(ids(clazz, "teacher_ids"), viewerId) || parentIds.count(viewerId)) {
    joinStatus = kJoined;
  } else if (hasJoinRequest(classId, viewerId, "")) {
    joinStatus = kWaiting;
  }
  const std::int64_t memberCount = static_cast<std::int64_t>(teachers.size() + parentIds.size());
  const std::int64_t createdAt = num(clazz, "created_at");
  // Several values go out under two names, such as "clazz_user_count" and "people_number". Each
  // pair reads one variable, so a change of how a value is counted belongs above, not here.
  Json record{{"oid", classId},
              {"school_id", str(clazz, "school_id")},
              {"school_name", str(clazz, "school_name")},
              {"clazz_name", str(clazz, "clazz_name")},
              {"create_name", str(clazz, "create_name")},
              {"clazz_number", num(clazz, "clazz_number")},
              {"clazz_user_count", memberCount},
              {"people_number", memberCount},
              {"clazz_student_count", studentCount},
              {"student_count", studentCount},
              {"parent_count", static_cast<std::int64_t>(parentIds.size())},
              {"teacher_count", static_cast<std::int64_t>(teachers.size())},
              {"join_status", joinStatus},
              {"is_create", creatorId == viewerId},
              {"created_at", createdAt},
              {"create_time", createdAt},
              {"user", {{"oid", creatorId}, {"name", creator ? str(*creator, "name") : str(clazz, "create_name")}}}};
  // The member lists (every member's phone number, every child's name) are for the class's members; one who looks
  // the class up to join it gets what the join screens show: names, counts, the creator and their own status.
  if (joinStatus == kJoined) {
    // The lists can be moved only here, as the counts above still needed their sizes.
    record["teachers"] = std::move(teachers);
    record["parents"] = std::move(parents);
  }
  return record;
}

std::string SchoolService::maskedPhone(const std::string& phone) {
  // As the app shows numbers: the first three and the last four digits.
  if (phone.size() < 8) return "****";
  // "01234567890" becomes "012****7890". Four digits remain at the end only for a number of 11;
  // the length check above makes sure that position 7 exists.
  return phone.substr(0, 3) + "****" + phone.substr(7);
}

namespace {

// A cloud-store key as a part of a URL path: the characters that may stand there as they are, the rest as %XX.
std::string pathPartOfKey(const std::string& key) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned: a negative char would be out of range for isalnum and for the
  // digit table. A "/" (0x2F) becomes "%2F", so a key stays a single part of the path.
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
    else out += {'%', digits[c >> 4], digits[c & 15]};
  }
  return out;
}

}  // namespace

// baseUrl has to end in a slash, as none is put in between.
std::string SchoolService::fileUrl(const std::string& key) const { return options_.baseUrl + "files/" + pathPartOfKey(key); }

Json SchoolService::deliveredAttachments(const Json& attachments) const {
  Json out = Json::array();
  if (!attachments.is_array()) return out;
  // Works on a copy of each entry, so the stored message keeps its form and the address is made
  // anew for each delivery. Entries that are not pictures pass through without an address.
  for (Json entry : attachments) {
    // The client's mark of a picture still on its device does not travel on.
    if (entry.is_object()) entry.erase("local");
    if (entry.is_object() && str(entry, "type") == "img" && entry.contains("data") && entry["data"].is_object()) {
      // Every member fetches the picture from the cloud store at its address; the key stays for the device that
      // cached it under that key when it sent the message.
      Json& data = entry["data"];
      const std::string key = str(data, "key");
      if (!key.empty()) data["url"] = fileUrl(key);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Json SchoolService::confirmRecord(const Json& message, const std::string& studentId, const Json& student) const {
  // A null that lives as long as the program stands for "not confirmed": neither branch below
  // applies to it, so the status stays 0.
  static const Json none;
  const Json* confirmation = &none;
  if (const auto confirms = message.find("confirms"); confirms != message.end() && confirms->is_object()) {
    if (const auto found = confirms->find(studentId); found != confirms->end()) confirmation = &*found;
  }
  const Json& confirm = *confirmation;
  Json record{{"student_id", studentId},
              {"student_name", str(student, "name")},
              {"message_confirm_status", 0},
              {"look_status", holds(message, "looks", studentId)}};
  // A confirmation is kept as {"status", "created_at", "message", "identity_name"}; a bare status is one without
  // time or words.
  if (confirm.is_number_integer()) {
    record["message_confirm_status"] = confirm.get<std::int64_t>();
  } else if (confirm.is_object()) {
    // A confirmation kept as an object without a status counts as 1. Its time and words are passed
    // on only when they were kept.
    record["message_confirm_status"] = num(confirm, "status", 1);
    if (confirm.contains("created_at")) record["confirm_created_at"] = num(confirm, "created_at");
    if (confirm.contains("message")) record["confirm_message"] = str(confirm, "message");
    // The identity kept with the confirmation goes before the pupil's own. If it was kept as an
    // empty text, the field is left out and the pupil's word does not fill in.
    const std::string identity = confirm.contains("identity_name") ? str(confirm, "identity_name") : str(student, "identity_name");
    if (!identity.empty()) record["confirm_user_identity_name"] = identity;
  }
  return record;
}

// Builds what is the same for all readers and leaves the top-level "message_confirm_status" at 0.
// The status of each parent goes into confirmByParent, from which the callers put in the viewer's
// own.
Json SchoolService::messageRecordOf(const Json& message, ConfirmsByParent& confirmByParent) const {
  const std::string classId = str(message, "clazz_id");
  const std::vector<std::string> looks = ids(message, "looks");
  Json students = Json::array();
  for (const auto& [id, student] : store_.all("students")) {
    if (!holds(student, "clazz_ids", classId)) continue;
    Json record = confirmRecord(message, id, student);
    const std::string parentId = str(student, "parent_id");
    // The first child in id order decides for a parent with several: with pupils "a" at 0 and "b"
    // at 1, the parent's status is 0.
    if (std::none_of(confirmByParent.begin(), confirmByParent.end(), [&](const auto& p) { return p.first == parentId; }))
      confirmByParent.emplace_back(parentId, num(record, "message_confirm_status"));
    students.push_back(std::move(record));
  }
  // appendMessageRecord searches the finished text for the 0 set here, so renaming this field or
  // starting it with another value means changing kMine too.
  Json record{{"oid", str(message, "oid")},
              {"message_key", str(message, "message_key")},
              {"clazz_id", classId},
              {"send_user_id", str(message, "send_user_id")},
              {"send_user_name", str(message, "send_user_name")},
              {"created_at", num(message, "created_at")},
              {"confirm_status", num(message, "confirm_status")},
              {"message_show_type", num(message, "message_show_type", 10)},
              {"look_student_count", static_cast<std::int64_t>(looks.size())},
              {"message_confirm_status", 0},
              {"remind_number", num(message, "reminds")}};
  record["look_student_ids"] = looks;
  record["confirm_students"] = std::move(students);
  if (auto content = message.find("content"); content != message.end() && content->is_string()) record["content"] = *content;
  // An empty list is left out altogether, like a content that is not text.
  if (auto a = message.find("attachment"); a != message.end() && a->is_array() && !a->empty()) {
    record["attachment"] = deliveredAttachments(*a);
  }
  return record;
}

// A viewer without a child in the class, such as a teacher, gets 0.
std::int64_t SchoolService::confirmOfViewer(const ConfirmsByParent& confirmByParent, const std::string& viewerId) {
  for (const auto& [parentId, status] : confirmByParent)
    if (parentId == viewerId) return status;
  return 0;
}

Json SchoolService::messageRecord(const Json& message, const std::string& viewerId) const {
  ConfirmsByParent confirmByParent;
  Json record = messageRecordOf(message, confirmByParent);
  record["message_confirm_status"] = confirmOfViewer(confirmByParent, viewerId);
  return record;
}

// Adds one record to `text` and the same characters in compressed pieces to `gzipped`; every way
// out has to feed both, or the two forms of the answer would differ. The pieces around the
// viewer's status are kept between calls, so a further reader costs only the number in the middle.
void SchoolService::appendMessageRecord(const Json& message, const std::string& viewerId, std::string& text,
                                        wire::GzipJoin& gzipped) {
  const auto appendFresh = [&] {
    const std::string fresh = messageRecord(message, viewerId).dump();
    text += fresh;
    gzipped.add(wire::deflatePiece(fresh));
  };
  const std::string id = str(message, "oid");
  // Kept for a message read where the store keeps it under its id, until it or any pupil is written.
  if (id.empty() || store_.find("messages", id) != &message) return appendFresh();
  const std::uint64_t writtenAt = std::max(store_.writtenAt("messages", id), store_.kindWrittenAt("students"));
  const KeptRecord* kept = keptRecords_.find(id);
  // Another mark means a write since the pieces were made. Pupils matter as much as the message,
  // because the text holds their names and decides which parent has which status.
  if (!kept || kept->writtenAt != writtenAt) {
    KeptRecord made;
    made.writtenAt = writtenAt;
    const Json record = messageRecordOf(message, made.confirmByParent);
    // Checked when the pieces are made and not for each reader, so a departure is noted once per
    // making.
    noteDepartures(contract::Contract::shared().checkType("message", record));
    // The viewer's own state is the one top-level value that differs from reader to reader. The last key of that
    // name is the record's own (the children's entries carry one too, in "confirm_students", which comes first;
    // the keys after it hold texts and numbers, where a quote is escaped).
    const std::string whole = record.dump();
    static constexpr std::string_view kMine = ",\"message_confirm_status\":0,";
    const std::size_t at = whole.rfind(kMine);
    // Without the expected text there is no place to cut, so the record is built whole for this
    // viewer and nothing is kept.
    if (at == std::string::npos) return appendFresh();
    // kMine has 28 characters: 26 up to and including the colon, then the 0, then a comma.
    // `before` therefore ends with the colon and `after` starts with the comma, and the 0 between
    // them falls away.
    made.before = whole.substr(0, at + kMine.size() - 2);
    made.after = whole.substr(at + kMine.size() - 1);
    made.beforeDeflated = wire::deflatePiece(made.before);
    made.afterDeflated = wire::deflatePiece(made.after);
    // The size given to the cache: the plain text, both compressed pieces and a flat 32 bytes for
    // each parent.
    const std::size_t bytes = whole.size() + made.beforeDeflated.blocks.size() + made.afterDeflated.blocks.size() +
                              made.confirmByParent.size() * 32;
    keptRecords_.keep(id, std::move(made), bytes);
    // Looked up again because `made` was moved from. When the record is not found after keeping
    // it, this reader gets a fresh one.
    kept = keptRecords_.find(id);
    if (!kept) return appendFresh();
  }
  const std::string mine = std::to_string(confirmOfViewer(kept->confirmByParent, viewerId));
  // Text and compressed pieces are added in the same order: up to the colon, the viewer's number,
  // then the rest from the comma on.
  text += kept->before;
  text += mine;
  text += kept->after;
  gzipped.add(kept->beforeDeflated);
  gzipped.addPlain(mine);
  gzipped.add(kept->afterDeflated);
}

Json SchoolService::commentRecord(const Json& comment) {
  Json record{{"oid", str(comment, "oid")},
              {"message_id", str(comment, "message_id")},
              {"content", str(comment, "content")},
              {"created_at", num(comment, "created_at")},
              {"from_user_id", str(comment, "from_user_id")},
              {"from_user_name", str(comment, "from_user_name")}};
  // Only a reply names the member it answers.
  if (!str(comment, "to_user_id").empty()) {
    record["to_user_id"] = str(comment, "to_user_id");
    record["to_user_name"] = str(comment, "to_user_name");
  }
  return record;
}

Json SchoolService::messageEvent(int businessType, const std::string& messageId, const std::string& classId,
                                 const std::string& fromId, const std::string& toId,
                                 std::optional<std::int64_t> userType) {
  Json body{{"version", "1.0.0"},
            {"n_type", businessType},
            {"n_data", {{"message_id", messageId}, {"clazz_id", classId}}},
            {"from_id", fromId},
            {"to_id", toId},
            {"group_id", classId}};
  // Without a user type the field is absent, not null.
  if (userType) body["n_utype"] = *userType;
  return body;
}

// Departures are recorded in order and reported, but they stop nothing: the answer or event goes
// out all the same.
void SchoolService::noteDepartures(const std::vector<std::string>& departures) {
  for (const auto& departure : departures) {
    departures_.push_back(departure);
    if (onDeparture) onDeparture(departure);
  }
}

void SchoolService::queueEvent(const std::string& toUserId, int mainType, int serviceType, int subType,
                               const std::string& fromId, const std::string& groupId, const Json& body) {
  // Main and service type make up the business type again: 30 and 1 are checked as 3001.
  noteDepartures(contract::Contract::shared().checkEvent(mainType * 100 + serviceType, body));
  OutboxEntry entry;
  entry.userId = toUserId;
  // Package ids are send times in milliseconds, made unique within the process.
  lastPkgId_ = std::max<std::uint64_t>(lastPkgId_ + 1, static_cast<std::uint64_t>(nowMs()));
  // Two events in one millisecond, at 5000, get 5000 and 5001. The ids keep rising even if the
  // clock stands still or falls back, so ackOutbox can tell a user's events apart.
  entry.pkgId = lastPkgId_;
  entry.mainType = mainType;
  entry.serviceType = serviceType;
  entry.subType = subType;
  entry.fromId = fromId;
  entry.groupId = groupId;
  entry.body = body.dump();
  store_.addOutbox(entry);
  // Called after the entry is in the outbox with its seq, so an event that reaches nobody now is
  // still there for pendingOutbox.
  if (onEvent) onEvent(entry);
}

Json SchoolService::sendNotice(const std::string& toUserId, const std::string& fromId, int type, std::int64_t role,
                               const std::string& text, const Json& data) {
  // Times of notices strictly rise within the service: a second one in the same millisecond is
  // dated 1 ms later, so sorting by time keeps the order of sending.
  lastNoticeAt_ = std::max(lastNoticeAt_ + 1, nowMs());
  Json notice{{"oid", newId()}, {"user_id", toUserId}, {"n_type", type},
              {"n_text", text}, {"n_data", data},      {"n_utype", role}, {"created_at", lastNoticeAt_}};
  store_.put("notices", str(notice, "oid"), notice);
  // The event is the stored notice without its owner and with a version. Type 2010 is split into
  // 20 and 10, which queueEvent joins to 2010 for its check.
  Json event = notice;
  event.erase("user_id");
  event["version"] = "1.0.0";
  // A notice travels as main type 20 (50 for another notice) with its type's last two digits as the service type.
  queueEvent(toUserId, type / 100, type % 100, 0, fromId, str(data, "clazz_id"), event);
  return notice;
}

void SchoolService::settleJoinRequestNotices(const std::string& key, const std::string& value) {
  std::vector<std::pair<std::string, Json>> settled;
  for (const auto& [id, notice] : store_.all("notices")) {
    // The presence of "n_data" is tested before it is read, since the const operator[] of the JSON
    // library must not be used with a missing key.
    if (num(notice, "n_type") != 2010 || !notice.contains("n_data") || !notice["n_data"].is_object()) continue;
    // Matching goes by one field of the data, so every member's notice about the same request is
    // found. They are copied out before put changes the kind being walked.
    if (str(notice["n_data"], key.c_str()) == value) settled.emplace_back(id, notice);
  }
  for (auto& [id, notice] : settled) {
    notice["is_deal"] = 1;
    store_.put("notices", id, notice);
  }
}

// The order matters: membership first, then the search for an earlier send, then homework, the
// message itself and at last the events. Nothing is written for a sender outside the class.
ApiReply SchoolService::writeMessage(const Json& sender, const Json& clazz, const Json& message) {
  const std::string senderId = str(sender, "oid");
  const std::string classId = str(clazz, "oid");
  if (!contains(memberIds(clazz), senderId)) return ApiReply::error(602, kClassDenied);
  // A send whose answer was lost comes again with its key: it is answered with the message it made.
  if (const auto key = message.find("message_key"); key != message.end() && key->is_string()) {
    // A repeat writes nothing and queues no events. An empty key finds nothing in messageOfKey, so
    // sends without a key each make a message of their own.
    if (auto sent = store_.messageOfKey(senderId, key->get<std::string>())) return {200, messageRecord(*sent, senderId)};
  }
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
  // A key that is not text is replaced, so the record carries a text and the message stays out of
  // the key index.
  if (!stored["message_key"].is_string()) stored["message_key"] = "";
  if (auto a = message.find("attachment"); a != message.end() && a->is_array()) {
    // Pictures are on the cloud store now: the client's "local" mark does not travel on.
    Json attachment = *a;
    // Homework needs the message's id, which is why `stored` gets its id before this loop. The
    // entries are passed by reference and put into `stored` afterwards, with whatever was added to
    // them.
    for (auto& entry : attachment) {
      if (entry.is_object()) entry.erase("local");
      // A homework is published with its message, which then delivers the homework's id.
      publishHomework(*this, classId, str(stored, "oid"), entry);
    }
    stored["attachment"] = attachment;
  }
  // Stored before the events are queued, so a member who asks for the message on hearing of it
  // finds it.
  store_.put("messages", str(stored, "oid"), stored);
  for (const auto& memberId : memberIds(clazz)) {
    if (memberId == senderId) continue;
    // Someone who both teaches the class and has a child in it is addressed as a teacher.
    const bool teaches = contains(ids(clazz, "teacher_ids"), memberId);
    queueEvent(memberId, 30, 1, 3, senderId, classId,
               messageEvent(3001, str(stored, "oid"), classId, senderId, memberId, teaches ? kTeacherType : kParentType));
  }
  return {200, messageRecord(stored, senderId)};
}

ApiReply SchoolService::postAs(const std::string& phone, const std::string& classNumber, const std::string& text) {
  auto userId = userIdOfPhone(phone);
  if (!userId) return ApiReply::error(404, "没有这个手机号码的用户: " + phone);
  for (const auto& [id, clazz] : store_.all("classes")) {
    // Compared as text, so "7" finds class number 7 but "007" does not. The first match in order
    // of class id is taken.
    if (std::to_string(num(clazz, "clazz_number")) == classNumber) {
      // The sender gets no exemption: writeMessage still refuses a user who is not in this class.
      return writeMessage(*store_.get("users", *userId), clazz,
                          Json{{"content", text}, {"confirm_status", 0}, {"message_key", ""}});
    }
  }
  return ApiReply::error(404, "没有这个班级号: " + classNumber);
}

// ---- requests

ApiReply SchoolService::handle(const ApiRequest& request) {
  const OperationTable::Entry* module = folderOperations().find(request.name);
  if (!module) {
    // 501 is for an operation the client knows but the table lacks, 404 for a name unknown to
    // both.
    if (contains(knownOperations(), request.name)) return ApiReply::error(501, "沙盒尚未提供此操作: " + request.name);
    return ApiReply::error(404, "没有这个操作: " + request.name);
  }
  const std::string& method = module->method;
  const bool needsSession = module->needsSession;
  if (request.method != method) return ApiReply::error(405, "请求方法不对: " + request.method);
  Context context{request, std::nullopt};
  // The session is resolved even where none is required, so an open operation can still see who is
  // asking. A revoked session counts as none and leads to 401 only where one is needed.
  if (auto session = wire::findValue(request.params, "session_id")) {
    if (auto userId = userOfSession(*session)) context.user = store_.get("users", *userId);
  }
  if (needsSession && !context.user) return ApiReply::error(401, kSessionError);
  try {
    // A handler refuses its input by throwing BadInput, which ends as a 400 with its text. Other
    // exceptions pass through to the caller.
    return module->handle(*this, context);
  } catch (const BadInput& bad) {
    return ApiReply::error(400, bad.text);
  }
}

// ---- seed

bool SchoolService::seed(SandboxStore& store, const std::string& seedDir, std::string* error, std::int64_t now) {
  // Every file is read and checked before anything is written: the store's documents live in memory as well,
  // which a rolled-back transaction would not undo.
  std::vector<std::pair<std::string, Json>> writes;
  // Checks one file's lists and adds their documents, dated, to `writes`; it does not touch the
  // store. On failure it leaves a text and false, and seed gives up.
  auto take = [&](const std::string& file, const Json& doc, const std::vector<std::string>& kinds) {
    if (!doc.is_object()) {
      if (error) *error = "not an object of document lists: " + file;
      return false;
    }
    for (const auto& kind : kinds) {
      // A kind missing from the file counts as an empty list.
      const Json docs = doc.value(kind, Json::array());
      if (!docs.is_array()) {
        if (error) *error = "\"" + kind + "\" is not a list: " + file;
        return false;
      }
      for (Json d : docs) {
        // The "oid" becomes the id under which the document is stored, so it has to be a text.
        if (!d.is_object() || !d.contains("oid") || !d["oid"].is_string()) {
          if (error) *error = "a \"" + kind + "\" document without a text \"oid\": " + file;
          return false;
        }
        if (!datedBack(d, now)) {
          if (error) *error = "\"minutes_ago\" is not a number: " + file;
          return false;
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
    // A file that is not an object gives no kinds here; take then turns it down with its own text.
    if (doc->is_object()) {
      for (const auto& [kind, docs] : doc->items()) kinds.push_back(kind);
    }
    if (!take(file, *doc, kinds)) return false;
  }
  store.begin();
  for (const auto& [kind, doc] : writes) store.put(kind, doc["oid"].get<std::string>(), doc);
  // Comes after the documents, because the backlog is worked out from the classes, students and
  // messages just put.
  queueSeedBacklog(store, now);
  // Set within the same transaction, so the file never has the mark without the documents.
  store.setMeta("seeded", std::to_string(now));
  store.commit();
  return true;
}

// The latest kOfflineBacklog messages of a class, newest first. Both callers walk the result
// backwards to queue the oldest first.
std::vector<Json> SchoolService::backlogOf(const SandboxStore& store, const std::string& classId) {
  std::vector<Json> latest;
  for (const auto& [id, message] : store.all("messages"))
    if (str(message, "clazz_id") == classId) latest.push_back(message);
  std::sort(latest.begin(), latest.end(),
            [](const Json& a, const Json& b) { return num(a, "created_at") > num(b, "created_at"); });
  if (latest.size() > kOfflineBacklog) latest.resize(kOfflineBacklog);
  return latest;
}

void SchoolService::queueBacklogFor(const std::string& userId, const std::string& classId, std::int64_t role) {
  const auto latest = backlogOf(store_, classId);
  // Goes through queueEvent, so the package ids rise from the oldest message to the newest and
  // each event is also announced through onEvent.
  for (auto m = latest.rbegin(); m != latest.rend(); ++m) {
    const std::string from = str(*m, "send_user_id");
    queueEvent(userId, 30, 1, 3, from, classId, messageEvent(3001, str(*m, "oid"), classId, from, userId, role));
  }
}

void SchoolService::queueSeedBacklog(SandboxStore& store, std::int64_t now) {
  // The seeded members have been away since the school's messages were written: like any member away, the
  // message service keeps the events of each class's latest messages for them (the older ones come as the class
  // screen asks for earlier pages), and hands them over when a device of theirs asks for what is waiting. The
  // sender's own devices hear of their messages too. Oldest first, as they were written.
  std::vector<OutboxEntry> entries;
  for (const auto& [classId, clazz] : store.all("classes")) {
    const std::vector<Json> latest = backlogOf(store, classId);
    std::vector<std::pair<std::string, std::int64_t>> members;
    for (const auto& id : ids(clazz, "teacher_ids")) members.emplace_back(id, kTeacherType);
    for (const auto& [id, student] : store.all("students")) {
      const std::string parent = str(student, "parent_id");
      // Keeps a parent of two children, or one who also teaches the class, from receiving the
      // backlog twice; a teacher keeps the teacher's role.
      const bool listed = std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == parent; });
      if (contains(ids(student, "clazz_ids"), classId) && !parent.empty() && !listed) members.emplace_back(parent, kParentType);
    }
    for (const auto& [memberId, role] : members) {
      for (auto m = latest.rbegin(); m != latest.rend(); ++m) {
        // The entries are collected here without queueEvent, because their ids can be set only
        // when their number is known. onEvent is not called for them.
        OutboxEntry entry;
        entry.userId = memberId;
        entry.mainType = 30;
        entry.serviceType = 1;
        entry.subType = 3;
        entry.fromId = str(*m, "send_user_id");
        entry.groupId = classId;
        entry.body = messageEvent(3001, str(*m, "oid"), classId, entry.fromId, memberId, role).dump();
        entries.push_back(std::move(entry));
      }
    }
  }
  // Package ids are send times in milliseconds, unique, and older than anything sent from now on.
  auto pkgId = static_cast<std::uint64_t>(now) - entries.size();
  // With `now` at 1000 and three entries the ids are 997, 998 and 999, all below `now` and in the
  // order of collection.
  for (auto& entry : entries) {
    entry.pkgId = pkgId++;
    store.addOutbox(entry);
  }
}

}  // namespace sandbox
