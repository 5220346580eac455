// The review notebooks' operations: a parent's notebooks per child, creating, renaming and deleting one, the system
// and own tags, filing a homework topic into a notebook with its tags, and a notebook's content: its pages (15
// entries, newest change first, optionally of one tag, after a cursor), the tags its entries carry, and deleting or
// moving entries (deleting entries is served with the homework operations). The parent changes a child's
// notebooks; the child's teachers (the teachers of a class the child is in) may read them.
//
// Documents: "review_books" {oid, student_id, name, created_at, updated_at?, last_modify_identity_name},
// "review_book_system_tags" {oid, value, group, order}, "review_book_tags" (own tags) {oid, user_id, value},
// "review_book_topics" {oid, review_book_id, student_id, topic_id, topic_title, book_name, message_id, clazz_id,
// homework_id, tags, user_id, identity_name, created_at, updated_at}.
#include <algorithm>
#include <set>

#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

ApiReply notMyChild() { return ApiReply::error(403, "不是你的孩子"); }

// The pupil with that id when the signed-in user is the pupil's parent or teaches one of the pupil's classes.
std::optional<Json> childIMayRead(SchoolService& school, const OperationRequest& c, const std::string& studentId) {
  if (auto child = myChild(school, c, studentId)) return child;
  auto student = school.store().get("students", studentId);
  if (!student) return std::nullopt;
  for (const auto& classId : ids(*student, "clazz_ids")) {
    auto clazz = school.store().get("classes", classId);
    if (clazz && contains(ids(*clazz, "teacher_ids"), c.myId())) return student;
  }
  return std::nullopt;
}

std::int64_t topicCount(SchoolService& school, const std::string& bookId) {
  std::int64_t n = 0;
  for (const auto& [id, topic] : school.store().all("review_book_topics")) n += str(topic, "review_book_id") == bookId;
  return n;
}

// A notebook as the client reads it (times in ms; an untouched notebook was last changed when it was made).
Json notebookRecord(SchoolService& school, const Json& book) {
  const std::int64_t created = num(book, "created_at");
  return Json{{"oid", str(book, "oid")},
              {"name", str(book, "name")},
              {"topic_number", topicCount(school, str(book, "oid"))},
              {"created_at", created},
              {"updated_at", num(book, "updated_at", created)},
              {"last_modify_identity_name", str(book, "last_modify_identity_name")}};
}

Json notebooksOf(SchoolService& school, const Json& student) {
  std::vector<Json> books;
  for (const auto& [id, book] : school.store().all("review_books"))
    if (str(book, "student_id") == str(student, "oid")) books.push_back(book);
  std::sort(books.begin(), books.end(),
            [](const Json& a, const Json& b) { return num(a, "created_at") < num(b, "created_at"); });
  Json list = Json::array();
  for (const auto& book : books) list.push_back(notebookRecord(school, book));
  return Json{{"oid", str(student, "oid")},
              {"name", str(student, "name")},
              {"review_book_number", list.size()},
              {"review_books", list}};
}

// "key,value,key,value…" → [{oid, value}]; an odd count or an empty part is refused.
Json parseTagPairs(const std::string& text) {
  Json tags = Json::array();
  if (text.empty()) return tags;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  if (parts.size() % 2 != 0) throw BadInput{"tag_oid_and_value 不成对"};
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    if (parts[i].empty() || parts[i + 1].empty()) throw BadInput{"tag_oid_and_value 有空项"};
    tags.push_back(Json{{"oid", parts[i]}, {"value", parts[i + 1]}});
  }
  return tags;
}

// The child's notebook with that id; none for another child's.
std::optional<Json> childsBook(SchoolService& school, const Json& child, const std::string& bookId) {
  auto book = school.store().get("review_books", bookId);
  if (!book || str(*book, "student_id") != str(child, "oid")) return std::nullopt;
  return book;
}

ApiReply noSuchBook() { return ApiReply::error(404, "没有这个复习本"); }

// The signed-in parent's child ("student_id") and that child's notebook ("review_book_id"), or the refusal; with
// `reading`, also a pupil of a class the signed-in teacher teaches.
struct ChildBook {
  Json child, book;
  std::optional<ApiReply> refusal;
};
ChildBook childAndBook(SchoolService& school, const OperationRequest& c, bool reading = false) {
  const std::string studentId = c.requireText("student_id");
  const auto child = reading ? childIMayRead(school, c, studentId) : myChild(school, c, studentId);
  if (!child) return {{}, {}, notMyChild()};
  const auto book = childsBook(school, *child, c.requireText("review_book_id"));
  if (!book) return {{}, {}, noSuchBook()};
  return {*child, *book, std::nullopt};
}

std::int64_t changedAt(const Json& topic) { return num(topic, "updated_at", num(topic, "created_at")); }

// The notebook's entries, newest change first (ties by id, so pages never overlap).
std::vector<Json> entriesOf(SchoolService& school, const std::string& bookId) {
  std::vector<Json> topics;
  for (const auto& [id, topic] : school.store().all("review_book_topics"))
    if (str(topic, "review_book_id") == bookId) topics.push_back(topic);
  std::sort(topics.begin(), topics.end(), [](const Json& a, const Json& b) {
    if (changedAt(a) != changedAt(b)) return changedAt(a) > changedAt(b);
    return str(a, "oid") > str(b, "oid");
  });
  return topics;
}

bool hasTag(const Json& topic, const std::string& tagId) {
  if (!topic.contains("tags") || !topic["tags"].is_array()) return false;
  for (const auto& tag : topic["tags"])
    if (tag.is_object() && str(tag, "oid") == tagId) return true;
  return false;
}

// The entries named ("," joined ids) that are in the notebook; an unknown id is refused.
std::vector<std::string> entriesNamed(SchoolService& school, const std::string& bookId, const std::string& ids) {
  std::vector<std::string> out;
  for (const auto& id : splitIds(ids)) {
    auto topic = school.store().get("review_book_topics", id);
    if (!topic || str(*topic, "review_book_id") != bookId) throw BadInput{"没有这道题：" + id};
    out.push_back(id);
  }
  if (out.empty()) throw BadInput{"没有选择习题"};
  return out;
}

void touch(SchoolService& school, Json book, const Json& child) {
  book["updated_at"] = school.nowMs();
  book["last_modify_identity_name"] = str(child, "identity_name");
  school.store().put("review_books", str(book, "oid"), book);
}

}  // namespace

// The content operations, registered with the others.
void registerNotebookContentOperations(OperationTable& table);

void registerNotebooksOperations(OperationTable& table) {
  // The notebooks of the parent's children, or of the children named (ids joined with ","): the parent's, or
  // pupils of the teacher's classes.
  table.add("get_review_books", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    std::vector<Json> children;
    if (const auto wanted = c.text("student_ids")) {
      for (const auto& id : splitIds(*wanted)) {
        auto child = childIMayRead(school, c, id);
        if (!child) return notMyChild();
        children.push_back(*child);
      }
    } else {
      for (const auto& [id, student] : school.store().all("students"))
        if (str(student, "parent_id") == c.myId()) children.push_back(student);
    }
    Json list = Json::array();
    for (const auto& child : children) list.push_back(notebooksOf(school, child));
    return {200, Json{{"student_review_books", list}}};
  });

  table.add("add_review_books", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string name = c.requireText("name");
    const auto found = myChild(school, c, c.requireText("student_id"));
    if (!found) return notMyChild();
    const Json& child = *found;
    Json book{{"oid", school.newId()}, {"student_id", str(child, "oid")}, {"name", name},
              {"created_at", school.nowMs()}, {"last_modify_identity_name", str(child, "identity_name")}};
    school.store().put("review_books", str(book, "oid"), book);
    return {200, notebookRecord(school, book)};
  });

  // The system tags in their groups, then the user's own tags.
  table.add("get_review_book_tags", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    std::map<std::int64_t, std::vector<Json>> groups;
    for (const auto& [id, tag] : school.store().all("review_book_system_tags")) groups[num(tag, "group")].push_back(tag);
    Json system = Json::array();
    for (auto& [group, tags] : groups) {
      std::sort(tags.begin(), tags.end(), [](const Json& a, const Json& b) { return num(a, "order") < num(b, "order"); });
      Json list = Json::array();
      for (const auto& tag : tags) list.push_back(Json{{"oid", str(tag, "oid")}, {"value", str(tag, "value")}});
      system.push_back(list);
    }
    Json own = Json::array();
    for (const auto& [id, tag] : school.store().all("review_book_tags"))
      if (str(tag, "user_id") == c.myId()) own.push_back(Json{{"oid", id}, {"value", str(tag, "value")}});
    return {200, Json{{"system_review_book_tags", system}, {"user_review_book_tags", own}}};
  });

  table.add("add_review_book_tags", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string value = c.requireText("name");
    // Tags travel as "key,value" pairs when a topic is filed.
    if (value.find(',') != std::string::npos) throw BadInput{"标签里不能有逗号"};
    Json tag{{"oid", school.newId()}, {"user_id", c.myId()}, {"value", value}};
    school.store().put("review_book_tags", str(tag, "oid"), tag);
    return {200, Json{{"oid", tag["oid"]}, {"value", value}}};
  });

  table.add("delete_review_book_tags", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string id = c.requireText("oid");
    const auto tag = school.store().get("review_book_tags", id);
    if (!tag) return ApiReply::error(404, "没有这个标签");
    if (str(*tag, "user_id") != c.myId()) return ApiReply::error(403, "不是你的标签");
    school.store().remove("review_book_tags", id);
    return {200, Json{{"message", "标签已删除"}}};
  });

  table.add("review_books_add_homework", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string bookId = c.requireText("review_book_id");
    const auto found = myChild(school, c, c.requireText("student_id"));
    if (!found) return notMyChild();
    const Json& child = *found;
    auto book = school.store().get("review_books", bookId);
    if (!book || str(*book, "student_id") != str(child, "oid")) return ApiReply::error(404, "没有这个复习本");
    const Json tags = parseTagPairs(c.text("tag_oid_and_value").value_or(""));
    const std::int64_t now = school.nowMs();
    Json topic{{"oid", school.newId()},
               {"review_book_id", bookId},
               {"student_id", str(child, "oid")},
               {"topic_id", c.requireText("topic_id")},
               {"topic_title", c.text("topic_title").value_or("")},
               {"book_name", c.text("book_name").value_or("")},
               {"message_id", c.text("message_id").value_or("")},
               {"clazz_id", c.text("clazz_id").value_or("")},
               {"homework_id", c.text("homework_id").value_or("")},
               {"tags", tags},
               {"user_id", c.myId()},
               {"identity_name", str(child, "identity_name")},
               {"created_at", now},
               {"updated_at", now}};
    school.store().put("review_book_topics", str(topic, "oid"), topic);
    (*book)["updated_at"] = now;
    (*book)["last_modify_identity_name"] = str(child, "identity_name");
    school.store().put("review_books", bookId, *book);
    // The entry's id keeps the spelling the client reads.
    return {200, Json{{"revie_book_topic_id", topic["oid"]}, {"review_book_id", bookId}, {"topic_id", topic["topic_id"]}}};
  });

  registerNotebookContentOperations(table);
}

void registerNotebookContentOperations(OperationTable& table) {
  table.add("modify_review_books_name", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto found = childAndBook(school, c);
    if (found.refusal) return *found.refusal;
    Json& book = found.book;
    const std::string name = c.requireText("new_name");
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) throw BadInput{"名称不能为空"};
    book["name"] = name;
    touch(school, book, found.child);
    return {200, Json{{"message", "复习本已重命名"}}};
  });

  table.add("delete_review_books", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto found = childAndBook(school, c);
    if (found.refusal) return *found.refusal;
    Json& book = found.book;
    for (const auto& topic : entriesOf(school, str(book, "oid"))) school.store().remove("review_book_topics", str(topic, "oid"));
    school.store().remove("review_books", str(book, "oid"));
    return {200, Json{{"message", "复习本已删除"}}};
  });

  // One page: at most 15 entries changed before the cursor (ms), of the tag when one is given.
  table.add("get_review_books_content", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto found = childAndBook(school, c, true);
    if (found.refusal) return *found.refusal;
    Json& book = found.book;
    const auto tag = c.text("tag_id");
    const std::optional<std::int64_t> cursor = c.integer("last_created_at");
    Json page = Json::array();
    for (const auto& topic : entriesOf(school, str(book, "oid"))) {
      if (page.size() == 15) break;
      if (cursor && changedAt(topic) >= *cursor) continue;
      if (tag && !tag->empty() && !hasTag(topic, *tag)) continue;
      page.push_back(Json{{"oid", str(topic, "oid")},
                          {"topic_id", str(topic, "topic_id")},
                          {"topic_title", str(topic, "topic_title")},
                          {"book_name", str(topic, "book_name")},
                          {"homework_id", str(topic, "homework_id")},
                          {"message_id", str(topic, "message_id")},
                          {"clazz_id", str(topic, "clazz_id")},
                          {"identity_name", str(topic, "identity_name")},
                          {"updated_at", changedAt(topic)},
                          {"tags", topic.contains("tags") ? topic["tags"] : Json::array()}});
    }
    return {200, Json{{"review_book_infos", page}}};
  });

  // The tags the notebook's entries carry, each once, in the order the newest entries show them.
  table.add("get_review_books_review_book_tags", [](SchoolService& school, OperationRequest& c) -> ApiReply {
              auto found = childAndBook(school, c, true);
              if (found.refusal) return *found.refusal;
              const Json& book = found.book;
              Json tags = Json::array();
              std::set<std::string> seen;
              for (const auto& topic : entriesOf(school, str(book, "oid"))) {
                if (!topic.contains("tags") || !topic["tags"].is_array()) continue;
                for (const auto& tag : topic["tags"])
                  if (tag.is_object() && seen.insert(str(tag, "oid")).second)
                    tags.push_back(Json{{"oid", str(tag, "oid")}, {"value", str(tag, "value")}});
              }
              return {200, Json{{"review_book_tags", tags}}};
            });

  table.add("move_review_books", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const auto child = myChild(school, c, c.requireText("student_id"));
    if (!child) return notMyChild();
    const auto from = childsBook(school, *child, c.requireText("review_book_id"));
    const auto to = childsBook(school, *child, c.requireText("to_review_book_id"));
    if (!from || !to) return noSuchBook();
    if (str(*from, "oid") == str(*to, "oid")) throw BadInput{"不能移动到同一个复习本"};
    for (const auto& id : entriesNamed(school, str(*from, "oid"), c.requireText("review_book_topic_ids"))) {
      auto topic = *school.store().get("review_book_topics", id);
      topic["review_book_id"] = str(*to, "oid");
      school.store().put("review_book_topics", id, topic);
    }
    touch(school, *from, *child);
    touch(school, *to, *child);
    return {200, Json{{"message", "已移动到" + str(*to, "name")}}};
  });
}

}  // namespace sandbox
