#pragma once
// The smaller module services, one per server area: children of a parent, schools, exercise books, teachers
// joining classes, text messages to a class, system notices, the feedback chat and activities.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTStudentService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTStudentService";
  std::string serviceType() const override { return kClassName; }

  // GET "getStudentNum": user_type.
  rx::Signal<foundation::Json> getStudentNum(std::int64_t user_type);
  // POST "createStudent": name, identity_name.
  rx::Signal<foundation::Json> createStudent(const Text& name, const Text& identity_name);
  // PUT "modifyStudentsIdentify": oid, identity_name, student_name.
  rx::Signal<foundation::Json> modifyStudentsIdentify(const Text& oid, const Text& identity_name,
                                                      const Text& student_name);
  // DELETE "deleteStudent": oid.
  rx::Signal<foundation::Json> deleteStudent(const Text& oid);
  // GET "getStudentsIdentify": oid.
  rx::Signal<foundation::Json> getStudentsIdentify(const Text& oid);
  // POST "createStudentV3": name, identity_name, clazz_id, is_must_create. A 602 error means the child exists:
  // its reply body stays in the error (HttpServerSource::kResponseObjectKey).
  rx::Signal<foundation::Json> createStudent(const Text& name, const Text& identity_name, bool is_must_create,
                                             const Text& clazz_id);
  // POST "bindStudent": student_id, identity_name, clazz_id.
  rx::Signal<foundation::Json> other_student(const Text& student_id, const Text& identity_name, const Text& clazz_id);

  // The children list grows with the children's classes: its reply is decoded off the main thread and handed over
  // by move.
  void getStudentNum(std::int64_t user_type, MovedSuccess success, Failure failure);
  void createStudent(const Text& name, const Text& identity_name, Success success, Failure failure);
  void modifyStudentsIdentify(const Text& oid, const Text& identity_name, const Text& student_name, Success success,
                              Failure failure);
  // The success block gets the reply as received.
  void deleteStudent(const Text& oid, Success success, Failure failure);
  void getStudentsIdentify(const Text& oid, Success success, Failure failure);
};

class KLTSchoolService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTSchoolService";
  std::string serviceType() const override { return kClassName; }

  // GET "getSchools": school_name, province_id, city_id, province, city, page (always sent).
  rx::Signal<foundation::Json> getSchools(const Text& school_name, const Text& province, const Text& city,
                                          const Text& province_id, const Text& city_id, std::int64_t page);
  void getSchools(const Text& school_name, const Text& province, const Text& city, const Text& province_id,
                  const Text& city_id, std::int64_t page, Success success, Failure failure);
};

class KLTBooksService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTBooksService";
  std::string serviceType() const override { return kClassName; }

  // GET "getBooks": search_text, subject_id, version_id, grade_id, page (always sent), province.
  rx::Signal<foundation::Json> getBooks(const Text& search_text, const Text& subject_id, const Text& version_id,
                                        const Text& grade_id, std::int64_t page, const Text& province);
  // GET "booksContent": oid.
  rx::Signal<foundation::Json> booksContent(const Text& oid);
  void getBooks(const Text& search_text, const Text& subject_id, const Text& version_id, const Text& grade_id,
                std::int64_t page, const Text& province, Success success, Failure failure);
  void booksContent(const Text& oid, Success success, Failure failure);
};

class KLTTeacherService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTTeacherService";
  std::string serviceType() const override { return kClassName; }

  // POST "teacherJoinClassWithId": classId.
  void teacherJoinClassWithId(const Text& classId, Success success, Failure failure);
};

class KLTSmsService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTSmsService";
  std::string serviceType() const override { return kClassName; }

  // POST "sendSms": clazz_id, message.
  rx::Signal<foundation::Json> sendSms(const Text& clazz_id, const Text& message);
  void sendSms(const Text& clazz_id, const Text& message, Success success, Failure failure);
};

class KLTSystemNoticeService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTSystemNoticeService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_system_notices" with no parameters.
  rx::Signal<foundation::Json> get_system_notices();
  void get_system_notices(Success success, Failure failure);
  // The same, the reply decoded off the main thread (a user's notices run to thousands).
  void get_system_notices(DecodedOffMain, MovedSuccess success, Failure failure);
};

class KLTFeedbacksService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTFeedbacksService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_feedbacks": begin_message_time, end_message_time (ms; absent dates not sent).
  rx::Signal<foundation::Json> get_feedbacks(const Date& begin_message_time, const Date& end_message_time);
  // POST "send_feedbacks": content, from_type.
  rx::Signal<foundation::Json> send_feedbacks(const Text& content, std::int64_t from_type);
  void get_feedbacks(const Date& begin_message_time, const Date& end_message_time, Success success, Failure failure);
  void send_feedbacks(const Text& content, std::int64_t from_type, Success success, Failure failure);
};

class KLTActivityService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTActivityService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_activities": user_type.
  rx::Signal<foundation::Json> get_activities(std::int64_t user_type);
  void get_activities(std::int64_t user_type, Success success, Failure failure);
  // POST "actAmountResult" with no parameters.
  void actAmountResult(Success success, Failure failure);
  // POST "actList": role.
  void actList(std::int64_t role, Success success, Failure failure);
};
