#pragma once
// The server's operations on classes: creating, searching and finding classes, joining as a teacher or for
// one's children, answering a join request, leaving, dismissing, renaming, class information and the join state
// of children. Signal forms return the cleaned reply; the block overloads send the same request at once.
#include <cstdint>
#include <optional>
#include <string>

#include "api/KLTBaseHttpService.h"
#include "frame/KLTUserType.h"

class KLTClassService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTClassService";
  std::string serviceType() const override { return kClassName; }

  // PUT "acceptOrRefuseJoinClass": clazz_id, oid (the join request), is_ok.
  rx::Signal<foundation::Json> acceptOrRefuseJoinClass(const Text& clazz_id, const Text& oid, bool is_ok);
  // POST "createClass": clazz_name, user_type, school_id, school_name, must_create, clazz_id.
  rx::Signal<foundation::Json> createClass(const Text& clazz_name, KLTUserType user_type, const Text& schoolId,
                                           bool must_create, const Text& clazz_id, const Text& schoolName);
  // DELETE "dismissClass": oid.
  rx::Signal<foundation::Json> dismissClass(const Text& oid);
  // PUT "editClassInfo": oid, user_type, clazz_name.
  rx::Signal<foundation::Json> editClassInfo(const Text& oid, const Text& className, KLTUserType user_type);
  // GET "getClassInfo": oid, is_all.
  rx::Signal<foundation::Json> getClassInfo(const Text& oid, bool is_all);
  // POST "getUserRole": classNo.
  rx::Signal<foundation::Json> getUserRole(std::int64_t classNo);
  // POST "removeMember": classId, memberId, roleType.
  rx::Signal<foundation::Json> removeMember(const Text& classId, const Text& memberId, std::int64_t roleType);
  // POST "searchClassId": classId.
  rx::Signal<foundation::Json> searchClassId(const Text& classId);
  // GET "searchClazzs": school_name, school_id, clazz_name, page.
  rx::Signal<foundation::Json> searchClazzs(const Text& school_name, const Text& school_id, const Text& clazz_name,
                                            std::int64_t page);
  // GET "findClass": number.
  rx::Signal<foundation::Json> findClass(const Text& number);
  // DELETE "exitClass": oid, user_id, student_id.
  rx::Signal<foundation::Json> exitClass(const Text& oid, const Text& user_id, const Text& student_id);
  // POST "joinClass": clazz_id, user_type, student_ids.
  rx::Signal<foundation::Json> joinClass(const Text& clazz_id, KLTUserType user_type, const Text& student_ids);
  // GET "getCurrentUserClassList": user_type.
  rx::Signal<foundation::Json> getCurrentUserClassList(KLTUserType user_type);
  // GET "get_class_student_status": oid, student_ids.
  rx::Signal<foundation::Json> get_class_student_status(const Text& oid, const Text& student_ids);
  // GET "searchClazzsV3": school_id, clazz_name, page, and join_year only when it is 1 or more.
  rx::Signal<foundation::Json> searchClazzs(const Text& school_id, std::int32_t join_year, const Text& clazz_name,
                                            std::int64_t page);
  // POST "createClassV3": school_name, clazz_name, join_year, create_province, create_city, school_id, clazz_id.
  rx::Signal<foundation::Json> createClass(const Text& school_name, const Text& clazz_name, std::int64_t join_year,
                                           const Text& create_province, const Text& create_city,
                                           const Text& school_id, const Text& clazz_id);

  // Block forms.
  void acceptOrRefuseJoinClass(const Text& clazz_id, const Text& oid, bool is_ok, Success success, Failure failure);
  void createClass(const Text& clazz_name, KLTUserType user_type, const Text& schoolId, bool must_create,
                   const Text& clazz_id, const Text& schoolName, Success success, Failure failure);
  // The success block gets the reply as received.
  void dismissClass(const Text& oid, Success success, Failure failure);
  void editClassInfo(const Text& oid, const Text& className, KLTUserType user_type, Success success,
                     Failure failure);
  void getClassInfo(const Text& oid, bool is_all, Success success, Failure failure);
  void getUserRole(std::int64_t classNo, Success success, Failure failure);
  void removeMember(const Text& classId, const Text& memberId, std::int64_t roleType, Success success,
                    Failure failure);
  void searchClassId(const Text& classId, Success success, Failure failure);
  void searchClazzs(const Text& school_name, const Text& school_id, const Text& clazz_name, std::int64_t page,
                    Success success, Failure failure);
  void findClass(const Text& number, Success success, Failure failure);
  // The success block gets the reply as received.
  void exitClass(const Text& oid, const Text& user_id, const Text& student_id, Success success, Failure failure);
  void joinClass(const Text& clazz_id, KLTUserType user_type, const Text& student_ids, Success success,
                 Failure failure);
  // The class list grows with the user's classes: its reply is decoded off the main thread and handed over by move.
  // The block form by move keeps each object of the reply's "clazzs" as its text until read: a binary value that
  // foundation::json::isDeferredObject recognises and parseDeferred reads (the records of KLTClass take them as
  // they are). A reply of any other shape comes parsed whole.
  void getCurrentUserClassList(KLTUserType user_type, MovedSuccess success, Failure failure);
  // The same, with the entries of "clazzs" handed to `sink` as the reply arrives (HttpServerSource::ListSink), so that
  // the first classes of a long list can show before its end; the reply's "clazzs" is then empty.
  void getCurrentUserClassList(KLTUserType user_type, HttpServerSource::ListSink sink, MovedSuccess success,
                               Failure failure);
  void get_class_student_status(const Text& oid, const Text& student_ids, Success success, Failure failure);
  // POST "teacherGetClassList" with no parameters.
  void teacherGetClassList(Success success, Failure failure);
  // POST "teacherJoinClassWithId": classId.
  void teacherJoinClassWithId(const Text& classId, Success success, Failure failure);
};
