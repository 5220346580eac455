#pragma once
// The children of a parent: their list, creating, renaming and deleting one, and binding one to a class.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"
#include "frame/KLTUserType.h"

class KLTStudentService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTStudentService";
  std::string serviceType() const override { return kClassName; }

  // GET "getStudentNum": user_type.
  rx::Signal<foundation::Json> getStudentNum(KLTUserType user_type);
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
  void getStudentNum(KLTUserType user_type, MovedSuccess success, Failure failure);
  void createStudent(const Text& name, const Text& identity_name, Success success, Failure failure);
  void modifyStudentsIdentify(const Text& oid, const Text& identity_name, const Text& student_name, Success success,
                              Failure failure);
  // The success block gets the reply as received.
  void deleteStudent(const Text& oid, Success success, Failure failure);
  void getStudentsIdentify(const Text& oid, Success success, Failure failure);
};
