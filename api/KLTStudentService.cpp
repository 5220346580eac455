/*
 * Sends the student operations as signals or with blocks. Operations with both forms share a
 * builder in the unnamed namespace, so the two forms cannot drift apart; the two that have just a
 * signal form here build their Call in place. Most block forms use send, but the one for
 * getStudentNum uses sendOffMain and so takes a MovedSuccess. The methods hold no state between
 * calls.
 */
#include "api/KLTStudentService.h"

using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

namespace {

Call studentNumCall(KLTUserType user_type) { return {Verb::Get, "getStudentNum", {{"user_type", user_type}}}; }
Call createStudentCall(const Text& name, const Text& identity_name) {
  return {Verb::Post, "createStudent", {{"name", text(name)}, {"identity_name", text(identity_name)}}};
}
// The identity name comes before the student name here, but createStudentCall takes the name
// first. Both are Text, so a swap would not be caught by the compiler.
Call modifyIdentifyCall(const Text& oid, const Text& identity_name, const Text& student_name) {
  return {Verb::Put, "modifyStudentsIdentify",
          {{"oid", text(oid)}, {"identity_name", text(identity_name)}, {"student_name", text(student_name)}}};
}
Call deleteStudentCall(const Text& oid) { return {Verb::Delete, "deleteStudent", {{"oid", text(oid)}}}; }
Call identifyCall(const Text& oid) { return {Verb::Get, "getStudentsIdentify", {{"oid", text(oid)}}}; }

}  // namespace

rx::Signal<Json> KLTStudentService::getStudentNum(KLTUserType user_type) { return signalOf(studentNumCall(user_type)); }
rx::Signal<Json> KLTStudentService::createStudent(const Text& name, const Text& identity_name) {
  return signalOf(createStudentCall(name, identity_name));
}
rx::Signal<Json> KLTStudentService::modifyStudentsIdentify(const Text& oid, const Text& identity_name,
                                                           const Text& student_name) {
  return signalOf(modifyIdentifyCall(oid, identity_name, student_name));
}
rx::Signal<Json> KLTStudentService::deleteStudent(const Text& oid) { return signalOf(deleteStudentCall(oid)); }
rx::Signal<Json> KLTStudentService::getStudentsIdentify(const Text& oid) { return signalOf(identifyCall(oid)); }
// This overload calls createStudentV3, a different server operation from the createStudent used by
// the other two. It has four arguments, as the block form does, and the types of the last two tell
// them apart: a bool and a Text here, two blocks there.
rx::Signal<Json> KLTStudentService::createStudent(const Text& name, const Text& identity_name, bool is_must_create,
                                                  const Text& clazz_id) {
  return signalOf({Verb::Post, "createStudentV3",
                   {{"name", text(name)},
                    {"identity_name", text(identity_name)},
                    {"clazz_id", text(clazz_id)},
                    {"is_must_create", is_must_create}}});
}
rx::Signal<Json> KLTStudentService::other_student(const Text& student_id, const Text& identity_name,
                                                  const Text& clazz_id) {
  // The operation name sent is bindStudent, not the method's own name, so a search for the
  // server's name leads here.
  return signalOf({Verb::Post, "bindStudent",
                   {{"student_id", text(student_id)},
                    {"identity_name", text(identity_name)},
                    {"clazz_id", text(clazz_id)}}});
}

// The success block's type differs from the other block forms in this class because sendOffMain is
// used; changing one means changing the other.
void KLTStudentService::getStudentNum(KLTUserType user_type, MovedSuccess success, Failure failure) {
  sendOffMain(studentNumCall(user_type), std::move(success), std::move(failure));
}
void KLTStudentService::createStudent(const Text& name, const Text& identity_name, Success success,
                                      Failure failure) {
  send(createStudentCall(name, identity_name), std::move(success), std::move(failure));
}
void KLTStudentService::modifyStudentsIdentify(const Text& oid, const Text& identity_name, const Text& student_name,
                                               Success success, Failure failure) {
  send(modifyIdentifyCall(oid, identity_name, student_name), std::move(success), std::move(failure));
}
void KLTStudentService::deleteStudent(const Text& oid, Success success, Failure failure) {
  send(deleteStudentCall(oid), std::move(success), std::move(failure));
}
void KLTStudentService::getStudentsIdentify(const Text& oid, Success success, Failure failure) {
  send(identifyCall(oid), std::move(success), std::move(failure));
}
