#pragma once
// The server's operations on a class's phone book: reading entries, a pupil's parents and review information,
// adding people by phone number, attaching a number to a pupil, changing names and removing people. Every
// operation starts with the class id. Signal forms only.
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTPhoneBookService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTPhoneBookService";
  std::string serviceType() const override { return kClassName; }

  // GET "getPhoneBook": clazz_id, user_ids, student_ids.
  rx::Signal<foundation::Json> getPhoneBook(const Text& clazz_id, const Text& user_ids, const Text& student_ids);
  // GET "getStudentPhoneBook": clazz_id, student_ids.
  rx::Signal<foundation::Json> getStudentPhoneBook(const Text& clazz_id, const Text& student_ids);
  // GET "getStudentReviewInfo": clazz_id, student_id, fields. `clazz_fields` is not sent (the server takes none).
  rx::Signal<foundation::Json> getStudentReviewInfo(const Text& clazz_id, const Text& student_id, const Text& fields,
                                                    const Text& clazz_fields);
  // GET "getParentPhoneBookWithStudent": clazz_id, student_id, parent_id.
  rx::Signal<foundation::Json> getParentPhoneBookWithStudent(const Text& clazz_id, const Text& student_id,
                                                             const Text& parent_id);
  // GET "getTeacherPhoneBook": clazz_id, user_ids.
  rx::Signal<foundation::Json> getTeacherPhoneBook(const Text& clazz_id, const Text& user_ids);
  // POST "addPhoneBookUser": clazz_id, create_type, phone (the list joined with ","; not sent when empty), name,
  // identity_name, is_must_join.
  rx::Signal<foundation::Json> addPhoneBookUser(const Text& clazz_id, const Text& create_type,
                                                const foundation::Json& phones, const Text& identity_name,
                                                bool is_must_join, const Text& name);
  // DELETE "removeMemberPhoneBook": clazz_id, student_id, teacher_id, parent_id.
  rx::Signal<foundation::Json> removeMemberPhoneBook(const Text& clazz_id, const Text& student_id,
                                                     const Text& teacher_id, const Text& parent_id);
  // PUT "import_phone_book": clazz_id, phone, student_id, identity_name, user_id.
  rx::Signal<foundation::Json> import_phone_book(const Text& clazz_id, const Text& user_id, const Text& student_id,
                                                 const Text& phone, const Text& identity_name);
  // PUT "updatePhone_book": clazz_id and the flat fields "teacher_info[teacher_id]",
  // "teacher_info[teacher_nick_name]", "student_info[student_id]", "student_info[student_name]",
  // "student_info[parent_id]", "student_info[identity_name]".
  rx::Signal<foundation::Json> updatePhone_book(const Text& clazz_id, const Text& teacher_info_id,
                                                const Text& teacher_info_nick_name, const Text& student_info_id,
                                                const Text& student_info_name, const Text& student_info_parent_id,
                                                const Text& student_info_identify_name);
};
