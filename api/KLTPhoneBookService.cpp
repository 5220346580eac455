/*
 * Builds phone book requests straight from the arguments and returns the reply as a signal. Reads
 * and removals go through getToForumServer and deleteToForumServer, which take just an operation
 * name and parameters; the POST and PUT operations build a Call with an explicit verb and pass it
 * to signalOf. There are no shared builders because an operation has a single form here. The
 * methods keep no state, so they can be called in any order as far as this class is concerned.
 */
#include "api/KLTPhoneBookService.h"

#include <cstdio>

#include "platform/foundation/JsonUtil.h"

using api::text;
using foundation::Json;

// Both id filters are single Text values, so several ids must already be combined by the caller;
// nothing is joined here, unlike the phones in addPhoneBookUser.
rx::Signal<Json> KLTPhoneBookService::getPhoneBook(const Text& clazz_id, const Text& user_ids,
                                                   const Text& student_ids) {
  return getToForumServer("getPhoneBook", {{"clazz_id", text(clazz_id)},
                                           {"user_ids", text(user_ids)},
                                           {"student_ids", text(student_ids)}});
}
rx::Signal<Json> KLTPhoneBookService::getStudentPhoneBook(const Text& clazz_id, const Text& student_ids) {
  return getToForumServer("getStudentPhoneBook", {{"clazz_id", text(clazz_id)}, {"student_ids", text(student_ids)}});
}
// The cast to void keeps the compiler quiet about the unused parameter. Whatever the caller gives
// as clazz_fields, the request stays the same.
rx::Signal<Json> KLTPhoneBookService::getStudentReviewInfo(const Text& clazz_id, const Text& student_id,
                                                           const Text& fields, const Text& clazz_fields) {
  (void)clazz_fields;
  return getToForumServer("getStudentReviewInfo", {{"clazz_id", text(clazz_id)},
                                                   {"student_id", text(student_id)},
                                                   {"fields", text(fields)}});
}
rx::Signal<Json> KLTPhoneBookService::getParentPhoneBookWithStudent(const Text& clazz_id, const Text& student_id,
                                                                    const Text& parent_id) {
  return getToForumServer("getParentPhoneBookWithStudent", {{"clazz_id", text(clazz_id)},
                                                            {"student_id", text(student_id)},
                                                            {"parent_id", text(parent_id)}});
}
rx::Signal<Json> KLTPhoneBookService::getTeacherPhoneBook(const Text& clazz_id, const Text& user_ids) {
  return getToForumServer("getTeacherPhoneBook", {{"clazz_id", text(clazz_id)}, {"user_ids", text(user_ids)}});
}
// The argument order differs from the key order: name comes last here, after the flag, but is sent
// before identity_name. Two phones p1 and p2 go out as the one value p1,p2 under the singular key
// phone.
rx::Signal<Json> KLTPhoneBookService::addPhoneBookUser(const Text& clazz_id, const Text& create_type,
                                                       const Json& phones, const Text& identity_name,
                                                       bool is_must_join, const Text& name) {
  Json params = {{"clazz_id", text(clazz_id)},
                 {"create_type", text(create_type)},
                 {"phone", api::joined(phones)},
                 {"name", text(name)},
                 {"identity_name", text(identity_name)},
                 {"is_must_join", is_must_join}};
  std::fprintf(stderr, "[debug] param : %s\n", foundation::json::toString(params).c_str());
  return signalOf({Verb::Post, "addPhoneBookUser", params});
}
// The three member ids travel together in one request; the method does not choose between them.
rx::Signal<Json> KLTPhoneBookService::removeMemberPhoneBook(const Text& clazz_id, const Text& student_id,
                                                            const Text& teacher_id, const Text& parent_id) {
  return deleteToForumServer("removeMemberPhoneBook", {{"clazz_id", text(clazz_id)},
                                                       {"student_id", text(student_id)},
                                                       {"teacher_id", text(teacher_id)},
                                                       {"parent_id", text(parent_id)}});
}
// Takes one phone as Text, so no joining is needed. The five arguments share a type and the keys
// are in another order: the second argument goes to user_id, the last key, and the fourth to
// phone, the second key.
rx::Signal<Json> KLTPhoneBookService::import_phone_book(const Text& clazz_id, const Text& user_id,
                                                        const Text& student_id, const Text& phone,
                                                        const Text& identity_name) {
  return signalOf({Verb::Put, "import_phone_book",
                   {{"clazz_id", text(clazz_id)},
                    {"phone", text(phone)},
                    {"student_id", text(student_id)},
                    {"identity_name", text(identity_name)},
                    {"user_id", text(user_id)}}});
}
rx::Signal<Json> KLTPhoneBookService::updatePhone_book(const Text& clazz_id, const Text& teacher_info_id,
                                                       const Text& teacher_info_nick_name,
                                                       const Text& student_info_id, const Text& student_info_name,
                                                       const Text& student_info_parent_id,
                                                       const Text& student_info_identify_name) {
  // The brackets are part of flat key strings, not nested JSON objects, so a teacher_info_id of 7
  // is sent under the literal key teacher_info[teacher_id]. Two keys differ from their arguments
  // in more than the brackets: teacher_info_id gains teacher_, and student_info_identify_name is
  // sent as identity_name.
  return signalOf({Verb::Put, "updatePhone_book",
                   {{"clazz_id", text(clazz_id)},
                    {"teacher_info[teacher_id]", text(teacher_info_id)},
                    {"teacher_info[teacher_nick_name]", text(teacher_info_nick_name)},
                    {"student_info[student_id]", text(student_info_id)},
                    {"student_info[student_name]", text(student_info_name)},
                    {"student_info[parent_id]", text(student_info_parent_id)},
                    {"student_info[identity_name]", text(student_info_identify_name)}}});
}
