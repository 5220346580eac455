#pragma once
// The server's operations around homework published as a class message: content for one child, attachment
// preview, problem marks, topic statistics, and the address of a topic's web page.
#include <cstdint>
#include <optional>
#include <string>

#include "api/KLTBaseHttpService.h"
#include "frame/KLTUserType.h"

class KLTHomeworkService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTHomeworkService";
  std::string serviceType() const override { return kClassName; }

  // POST "get_homeworks_preview": homework_attachment (JSON text made by the caller).
  rx::Signal<foundation::Json> get_homeworks_preview(const Text& homework_attachment);
  // GET "get_homeworks": oid, student_id.
  rx::Signal<foundation::Json> get_homeworks(const Text& oid, const Text& student_id);
  // PUT "markProblem": oid, topic_id, clazz_id, student_name, student_id.
  rx::Signal<foundation::Json> markProblem(const Text& oid, const Text& topic_id, const Text& clazz_id,
                                           const Text& student_name, const Text& student_id);
  // GET "get_topic_statistic": oid, topic_id, clazz_id.
  rx::Signal<foundation::Json> get_topic_statistic(const Text& oid, const Text& topic_id, const Text& clazz_id);
  // DELETE "delete_problem_mark": oid, topic_id, clazz_id, student_id.
  rx::Signal<foundation::Json> deleteMarkProblem(const Text& oid, const Text& topic_id, const Text& clazz_id,
                                                 const Text& student_id);
  // The topic page {"url": address} (topic_id, user_type, user_id and session_id in its query), built now; the
  // error of code 8192 while the web base is unknown.
  rx::Signal<foundation::Json> get_topic(const Text& topic_id, const Text& user_id, KLTUserType user_type);
  // The topic analysis page (topic_id, status, homework_id, clazz_id, student_name, student_id).
  rx::Signal<foundation::Json> get_topic(const Text& topic_id, std::int64_t status, const Text& homework_id,
                                         const Text& clazz_id, const Text& student_name, const Text& student_id);

  // Block forms.
  // GET "get_homeworks" with oid only.
  void get_homeworks(const Text& oid, Success success, Failure failure);
  void markProblem(const Text& oid, const Text& topic_id, const Text& clazz_id, const Text& student_name,
                   const Text& student_id, Success success, Failure failure);
  void get_topic_statistic(const Text& oid, const Text& topic_id, const Text& clazz_id, Success success,
                           Failure failure);
  // Calls success or failure before it returns; sends no request.
  void get_topic(const Text& topic_id, std::int64_t status, const Text& homework_id, const Text& clazz_id,
                 const Text& student_name, const Text& student_id, Success success, Failure failure);

  // Older operations kept for their callers' sake: they send nothing and call neither block.
  void signature(const foundation::Json& signature, const foundation::Json& parentId, Success success,
                 Failure failure);
  void bookList(const foundation::Json& page, const foundation::Json& pageSize, Success success, Failure failure);
  void searchBookList(const foundation::Json& text, const foundation::Json& currentPage,
                      const foundation::Json& pageSize, Success success, Failure failure);
  void searchTeacherBookList(Success success, Failure failure);
  void getBookContent(const foundation::Json& bookId, Success success, Failure failure);
  void getTopicType(const foundation::Json& topicType, const foundation::Json& parentId, Success success,
                    Failure failure);
  void publishHomework(const foundation::Json& homework, const foundation::Json& classId,
                       const foundation::Json& teacherId, const foundation::Json& finishTime,
                       const foundation::Json& topicIds, const foundation::Json& bookInfo,
                       const foundation::Json& press, Success success, Failure failure);
  void topicPage(const foundation::Json& topic, const foundation::Json& isParent, const foundation::Json& homeworkId,
                 const foundation::Json& parentId, Success success, Failure failure);
  void viewHomework(const foundation::Json& homework, const foundation::Json& homeworkId, Success success,
                    Failure failure);

 private:
  std::optional<std::string> topicURL(const foundation::Json& params) const;
};
