// The homework viewer's operations: a published homework's content for a class (with each topic's cannot-do
// marks and, for a child, the topics already filed in the child's notebooks), the preview of an attachment being
// composed, a topic's cannot-do statistics, reporting and revoking a child's cannot-do mark, and removing filed
// topics from a notebook. Homeworks are published with the class messages that carry them (HomeworkPublishing.h).
//
// Documents: "homeworks" {oid, clazz_id, message_id, book_id, subject_label, book_name, press, use_time,
// content_children: chapters {oid, title, page, content_children, topics: [{oid, stem_txt}]}, area_stats: {topic id:
// {area_not_user, area, city_not_user, city}}}, "problem_marks" {oid, homework_id, topic_id, clazz_id, student_id,
// student_name}. The filed topics are the notebooks' "review_book_topics"; the books are "books" (BooksOperations).
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/HomeworkPublishing.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

bool isTeacherOf(SchoolService& school, const OperationRequest& c, const std::string& classId) {
  auto clazz = school.store().get("classes", classId);
  return clazz && contains(ids(*clazz, "teacher_ids"), c.myId());
}

bool hasChildIn(SchoolService& school, const OperationRequest& c, const std::string& classId) {
  for (const auto& [id, student] : school.store().all("students"))
    if (str(student, "parent_id") == c.myId() && contains(ids(student, "clazz_ids"), classId)) return true;
  return false;
}

bool isMember(SchoolService& school, const OperationRequest& c, const std::string& classId) {
  return isTeacherOf(school, c, classId) || hasChildIn(school, c, classId);
}

// The marks of a topic of a homework in a class (every class when `classId` is empty).
std::vector<Json> marksOf(SchoolService& school, const std::string& homeworkId, const std::string& topicId,
                          const std::string& classId = {}) {
  std::vector<Json> out;
  for (const auto& [id, mark] : school.store().all("problem_marks"))
    if (str(mark, "homework_id") == homeworkId && str(mark, "topic_id") == topicId &&
        (classId.empty() || str(mark, "clazz_id") == classId))
      out.push_back(mark);
  return out;
}

std::optional<Json> markOf(SchoolService& school, const std::string& homeworkId, const std::string& topicId,
                           const std::string& studentId) {
  for (const auto& mark : marksOf(school, homeworkId, topicId))
    if (str(mark, "student_id") == studentId) return mark;
  return std::nullopt;
}

// Whether a topic with that id is anywhere in a homework's chapters.
bool hasTopic(const Json& chapters, const std::string& topicId) {
  if (!chapters.is_array()) return false;
  for (const auto& chapter : chapters) {
    if (!chapter.is_object()) continue;
    if (auto topics = chapter.find("topics"); topics != chapter.end() && topics->is_array())
      for (const auto& topic : *topics)
        if (str(topic, "oid") == topicId) return true;
    if (auto children = chapter.find("content_children"); children != chapter.end() && hasTopic(*children, topicId))
      return true;
  }
  return false;
}

std::int64_t studentsIn(SchoolService& school, const std::string& classId) {
  std::int64_t n = 0;
  for (const auto& [id, student] : school.store().all("students")) n += contains(ids(student, "clazz_ids"), classId);
  return n;
}

// Every topic of the chapters gets the ids of the students of the class who marked it.
void addMarks(SchoolService& school, Json& chapters, const std::string& homeworkId, const std::string& classId,
              std::vector<std::string>& topicIds) {
  if (!chapters.is_array()) return;
  for (auto& chapter : chapters) {
    if (!chapter.is_object()) continue;
    if (chapter.contains("content_children")) addMarks(school, chapter["content_children"], homeworkId, classId, topicIds);
    if (!chapter.contains("topics") || !chapter["topics"].is_array()) continue;
    for (auto& topic : chapter["topics"]) {
      if (!topic.is_object()) continue;
      const std::string topicId = str(topic, "oid");
      topicIds.push_back(topicId);
      Json notUser = Json::array();
      for (const auto& mark : marksOf(school, homeworkId, topicId, classId)) notUser.push_back(str(mark, "student_id"));
      topic["not_user"] = notUser;
    }
  }
}


// ---- publishing

bool isHomeworkAttachment(const Json& attachment) {
  return attachment.is_object() && str(attachment, "type") == "homework" && attachment.contains("data") &&
         attachment["data"].is_object();
}

// The chapter of a book with that title, anywhere in its tree (the attachment names chapters by title and page).
const Json* bookChapterTitled(const Json& chapters, const std::string& title) {
  if (!chapters.is_array() || title.empty()) return nullptr;
  for (const auto& chapter : chapters) {
    if (!chapter.is_object()) continue;
    if (str(chapter, "stem_txt") == title) return &chapter;
    if (auto children = chapter.find("contents"); children != chapter.end())
      if (const Json* found = bookChapterTitled(*children, title)) return found;
  }
  return nullptr;
}

const Json* bookTopic(const Json& chapters, const std::string& topicId) {
  if (!chapters.is_array()) return nullptr;
  for (const auto& chapter : chapters) {
    if (!chapter.is_object()) continue;
    if (auto topics = chapter.find("topics"); topics != chapter.end() && topics->is_array())
      for (const auto& topic : *topics)
        if (topic.is_object() && str(topic, "id") == topicId) return &topic;
    if (auto children = chapter.find("contents"); children != chapter.end())
      if (const Json* found = bookTopic(*children, topicId)) return found;
  }
  return nullptr;
}

// The attachment's chapter entries as homework chapters: ids, titles and pages from the book where the entry
// leaves them out, the chosen topic ids as the book's topic records.
Json homeworkChapters(SchoolService& school, const Json& entries, const Json& bookChapters) {
  Json out = Json::array();
  if (!entries.is_array()) return out;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    const Json* known = bookChapterTitled(bookChapters, str(entry, "title"));
    Json chapter{{"oid", known ? str(*known, "id") : school.newId()}};
    if (const std::string title = str(entry, "title"); !title.empty()) chapter["title"] = title;
    const std::string page = !str(entry, "page").empty() ? str(entry, "page") : known ? str(*known, "page") : "";
    if (!page.empty()) chapter["page"] = page;
    if (auto children = entry.find("content_children"); children != entry.end() && children->is_array())
      chapter["content_children"] = homeworkChapters(school, *children, bookChapters);
    if (auto topics = entry.find("topics"); topics != entry.end() && topics->is_array()) {
      Json records = Json::array();
      for (const auto& id : *topics) {
        if (!id.is_string()) continue;
        const Json* topic = bookTopic(bookChapters, id.get<std::string>());
        Json record{{"oid", id}, {"stem_txt", topic ? str(*topic, "stem_txt") : std::string()}};
        if (topic && !str(*topic, "answer").empty()) record["answer"] = str(*topic, "answer");
        records.push_back(record);
      }
      chapter["topics"] = records;
    }
    out.push_back(chapter);
  }
  return out;
}

}  // namespace

Json homeworkContent(SchoolService& school, const Json& data) {
  const Json book = school.store().get("books", str(data, "book_id")).value_or(Json::object());
  const auto either = [&](const char* key, const char* bookKey) {
    return !str(data, key).empty() ? str(data, key) : str(book, bookKey);
  };
  Json content{{"book_name", either("book_name", "name")},
               {"press", either("press", "press")},
               {"use_time", num(data, "use_time")},
               {"content_children",
                homeworkChapters(school, data.value("content_children", Json::array()), book.value("contents", Json()))}};
  if (const std::string subject = str(book, "subject_label"); !subject.empty()) content["subject_label"] = subject;
  return content;
}

void publishHomework(SchoolService& school, const std::string& classId, const std::string& messageId, Json& attachment) {
  if (!isHomeworkAttachment(attachment)) return;
  Json& data = attachment["data"];
  Json homework = homeworkContent(school, data);
  homework["oid"] = school.newId();
  homework["clazz_id"] = classId;
  homework["message_id"] = messageId;
  homework["book_id"] = str(data, "book_id");
  school.store().put("homeworks", str(homework, "oid"), homework);
  data["homework_id"] = homework["oid"];
}

void registerHomeworkOperations(OperationTable& table) {
  table.add("get_homeworks", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto homework = school.store().get("homeworks", c.requireText("oid"));
    if (!homework) return ApiReply::error(404, "没有这份作业");
    const std::string classId = str(*homework, "clazz_id");
    if (!isMember(school, c, classId)) return ApiReply::error(602, "你不在这个班级里");
    Json reply{{"oid", str(*homework, "oid")},
               {"book_name", str(*homework, "book_name")},
               {"press", str(*homework, "press")},
               {"use_time", num(*homework, "use_time")},
               {"content_children", homework->value("content_children", Json::array())}};
    if (const std::string subject = str(*homework, "subject_label"); !subject.empty()) reply["subject_label"] = subject;
    std::vector<std::string> topicIds;
    addMarks(school, reply["content_children"], str(*homework, "oid"), classId, topicIds);
    Json filed = Json::array();
    if (const auto studentId = c.text("student_id")) {
      if (!myChild(school, c, *studentId) && !isTeacherOf(school, c, classId)) return ApiReply::error(403, "不是你的孩子");
      for (const auto& [id, entry] : school.store().all("review_book_topics"))
        if (str(entry, "student_id") == *studentId && contains(topicIds, str(entry, "topic_id")))
          filed.push_back(Json{{"topic_id", str(entry, "topic_id")},
                               {"review_book_id", str(entry, "review_book_id")},
                               {"review_book_topic_id", id}});
    }
    reply["in_review_book_topic_ids"] = filed;
    return {200, reply};
  });

  // The attachment as the writer built it, shown as the homework it will publish: its chosen topics as the
  // book's topic records.
  table.add("get_homeworks_preview", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const Json attachment = Json::parse(c.requireText("homework_attachment"), nullptr, false);
    if (!isHomeworkAttachment(attachment)) throw BadInput{"homework_attachment 不是作业"};
    return {200, homeworkContent(school, attachment["data"])};
  });

  table.add("get_topic_statistic", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string homeworkId = c.requireText("oid"), topicId = c.requireText("topic_id");
    const std::string classId = c.requireText("clazz_id");
    if (!isMember(school, c, classId)) return ApiReply::error(602, "你不在这个班级里");
    auto homework = school.store().get("homeworks", homeworkId);
    if (!homework) return ApiReply::error(404, "没有这份作业");
    Json names = Json::array();
    const auto inClass = marksOf(school, homeworkId, topicId, classId);
    for (const auto& mark : inClass) names.push_back(str(mark, "student_name"));
    // The school: every class of the class's school.
    auto clazz = school.store().get("classes", classId);
    const std::string schoolId = clazz ? str(*clazz, "school_id") : std::string();
    std::int64_t schoolMarks = 0, schoolStudents = 0;
    for (const auto& [id, other] : school.store().all("classes")) {
      if (str(other, "school_id") != schoolId) continue;
      schoolMarks += static_cast<std::int64_t>(marksOf(school, homeworkId, topicId, id).size());
      schoolStudents += studentsIn(school, id);
    }
    const Json area = homework->value("area_stats", Json::object()).value(topicId, Json::object());
    return {200, Json{{"clazz_not_user_number", static_cast<std::int64_t>(inClass.size())},
                      {"clazz_number", studentsIn(school, classId)},
                      {"school_not_user_number", schoolMarks},
                      {"school_number", schoolStudents},
                      {"area_not_user_number", num(area, "area_not_user", schoolMarks)},
                      {"area_number", num(area, "area", schoolStudents)},
                      {"city_not_user_number", num(area, "city_not_user", schoolMarks)},
                      {"city_number", num(area, "city", schoolStudents)},
                      {"student_names", names}}};
  });

  // A parent marks a topic of a homework of their child's class, under the child's own name: the statistics of a
  // class hold only its children's marks (the name the client sends is not taken).
  table.add("markProblem", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string homeworkId = c.requireText("oid"), topicId = c.requireText("topic_id");
    const std::string classId = c.requireText("clazz_id"), studentId = c.requireText("student_id");
    const auto child = myChild(school, c, studentId);
    if (!child) return ApiReply::error(403, "不是你的孩子");
    if (!contains(ids(*child, "clazz_ids"), classId)) return ApiReply::error(602, "孩子不在这个班级里");
    const auto homework = school.store().get("homeworks", homeworkId);
    if (!homework || str(*homework, "clazz_id") != classId || !hasTopic(homework->value("content_children", Json()), topicId))
      return ApiReply::error(404, "没有这份作业");
    if (!markOf(school, homeworkId, topicId, studentId)) {
      Json mark{{"oid", school.newId()}, {"homework_id", homeworkId}, {"topic_id", topicId}, {"clazz_id", classId},
                {"student_id", studentId}, {"student_name", str(*child, "name")}};
      school.store().put("problem_marks", str(mark, "oid"), mark);
    }
    return {200, Json{{"message", "已报告不会做"}}};
  });

  table.add("delete_problem_mark", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string homeworkId = c.requireText("oid"), topicId = c.requireText("topic_id");
    const std::string studentId = c.requireText("student_id");
    if (!myChild(school, c, studentId)) return ApiReply::error(403, "不是你的孩子");
    if (auto mark = markOf(school, homeworkId, topicId, studentId)) school.store().remove("problem_marks", str(*mark, "oid"));
    return {200, Json{{"message", "已撤销不会做"}}};
  });

  // Filed topics leave a child's notebook (ids joined with ",").
  table.add("delete_review_books_content", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::string bookId = c.requireText("review_book_id");
    const std::string studentId = c.requireText("student_id");
    if (!myChild(school, c, studentId)) return ApiReply::error(403, "不是你的孩子");
    auto book = school.store().get("review_books", bookId);
    if (!book || str(*book, "student_id") != studentId) return ApiReply::error(404, "没有这个复习本");
    for (const auto& id : splitIds(c.requireText("review_book_topic_ids"))) {
      auto entry = school.store().get("review_book_topics", id);
      if (entry && str(*entry, "review_book_id") == bookId) school.store().remove("review_book_topics", id);
    }
    book->operator[]("updated_at") = school.nowMs();
    school.store().put("review_books", bookId, *book);
    return {200, Json{{"message", "已从复习本删除"}}};
  });
}

}  // namespace sandbox
