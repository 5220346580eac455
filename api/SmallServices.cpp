/*
 * Implements several small services whose methods each describe one HTTP request and pass it to
 * the base class. For most operations with both a signal and a block form, a builder in the
 * unnamed namespace makes the Call for the two, so they cannot drift apart; the remaining requests
 * are written out in their methods. Signal forms return signalOf of the Call, and block forms give
 * it with their callbacks to send, or to sendOffMain for the children and one form of the notices.
 * The services keep no state here and do not call each other.
 */
#include "api/SmallServices.h"

using api::date;
using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;
using Date = KLTBaseHttpService::Date;

namespace {

// user_type is a plain integer with no absent state, so it goes in directly, while the optional
// texts below pass through text().
Call studentNumCall(std::int64_t user_type) { return {Verb::Get, "getStudentNum", {{"user_type", user_type}}}; }
// Builds "createStudent" only. The overload with is_must_create writes its own "createStudentV3"
// request, so a parameter meant for both has to be added in two places.
Call createStudentCall(const Text& name, const Text& identity_name) {
  return {Verb::Post, "createStudent", {{"name", text(name)}, {"identity_name", text(identity_name)}}};
}
// Three Text arguments in a row: a swapped pair compiles and is sent under the wrong keys, so
// callers must keep to oid, identity_name, student_name.
Call modifyIdentifyCall(const Text& oid, const Text& identity_name, const Text& student_name) {
  return {Verb::Put, "modifyStudentsIdentify",
          {{"oid", text(oid)}, {"identity_name", text(identity_name)}, {"student_name", text(student_name)}}};
}
Call deleteStudentCall(const Text& oid) { return {Verb::Delete, "deleteStudent", {{"oid", text(oid)}}}; }
Call identifyCall(const Text& oid) { return {Verb::Get, "getStudentsIdentify", {{"oid", text(oid)}}}; }
Call schoolsCall(const Text& school_name, const Text& province, const Text& city, const Text& province_id,
                 const Text& city_id, std::int64_t page) {
  // The entries stand in another order than the arguments: city_id is the fifth argument but the
  // third entry. What ties them together is the key, so check names, not positions, when editing.
  // page is sent as given, with no lower bound applied.
  return {Verb::Get, "getSchools",
          {{"school_name", text(school_name)},
           {"province_id", text(province_id)},
           {"city_id", text(city_id)},
           {"province", text(province)},
           {"city", text(city)},
           {"page", page}}};
}
// province comes last here, after page, whereas schoolsCall takes it second.
Call booksCall(const Text& search_text, const Text& subject_id, const Text& version_id, const Text& grade_id,
               std::int64_t page, const Text& province) {
  return {Verb::Get, "getBooks",
          {{"search_text", text(search_text)},
           {"subject_id", text(subject_id)},
           {"version_id", text(version_id)},
           {"grade_id", text(grade_id)},
           {"page", page},
           {"province", text(province)}}};
}
Call booksContentCall(const Text& oid) { return {Verb::Get, "booksContent", {{"oid", text(oid)}}}; }
Call smsCall(const Text& clazz_id, const Text& message) {
  return {Verb::Post, "sendSms", {{"clazz_id", text(clazz_id)}, {"message", text(message)}}};
}
Call feedbacksCall(const Date& begin, const Date& end) {
  // The bounds go through date() and are sent under longer keys than the argument names. Their
  // order is not checked, so a begin later than the end is sent as it is.
  return {Verb::Get, "get_feedbacks", {{"begin_message_time", date(begin)}, {"end_message_time", date(end)}}};
}
Call sendFeedbackCall(const Text& content, std::int64_t from_type) {
  // from_type is an integer and is put in whatever its value, zero included.
  return {Verb::Post, "send_feedbacks", {{"content", text(content)}, {"from_type", from_type}}};
}
Call activitiesCall(std::int64_t user_type) { return {Verb::Get, "get_activities", {{"user_type", user_type}}}; }

}  // namespace

// ---- KLTStudentService ----------------------------------------------------------------------------------------------

rx::Signal<Json> KLTStudentService::getStudentNum(std::int64_t user_type) { return signalOf(studentNumCall(user_type)); }
rx::Signal<Json> KLTStudentService::createStudent(const Text& name, const Text& identity_name) {
  // The arguments are read now, while the signal is being made; a later subscription works with
  // these values.
  return signalOf(createStudentCall(name, identity_name));
}
rx::Signal<Json> KLTStudentService::modifyStudentsIdentify(const Text& oid, const Text& identity_name,
                                                           const Text& student_name) {
  return signalOf(modifyIdentifyCall(oid, identity_name, student_name));
}
rx::Signal<Json> KLTStudentService::deleteStudent(const Text& oid) { return signalOf(deleteStudentCall(oid)); }
rx::Signal<Json> KLTStudentService::getStudentsIdentify(const Text& oid) { return signalOf(identifyCall(oid)); }
// The block form of createStudent also takes four arguments; the last two tell them apart, a bool
// and a Text here, two callbacks there.
rx::Signal<Json> KLTStudentService::createStudent(const Text& name, const Text& identity_name, bool is_must_create,
                                                  const Text& clazz_id) {
  // is_must_create goes in as a boolean for false as well as for true, so the request states the
  // choice either way.
  return signalOf({Verb::Post, "createStudentV3",
                   {{"name", text(name)},
                    {"identity_name", text(identity_name)},
                    {"clazz_id", text(clazz_id)},
                    {"is_must_create", is_must_create}}});
}
// The operation is "bindStudent", whatever the method's name suggests. It takes the id of a
// student, where the createStudent forms take a name.
rx::Signal<Json> KLTStudentService::other_student(const Text& student_id, const Text& identity_name,
                                                  const Text& clazz_id) {
  return signalOf({Verb::Post, "bindStudent",
                   {{"student_id", text(student_id)},
                    {"identity_name", text(identity_name)},
                    {"clazz_id", text(clazz_id)}}});
}

void KLTStudentService::getStudentNum(std::int64_t user_type, MovedSuccess success, Failure failure) {
  // The same request as the signal form; what differs is how the reply is delivered. sendOffMain
  // goes with a MovedSuccess callback, so switching to send would mean changing the callback type
  // as well.
  sendOffMain(studentNumCall(user_type), std::move(success), std::move(failure));
}
void KLTStudentService::createStudent(const Text& name, const Text& identity_name, Success success,
                                      Failure failure) {
  // Both callbacks are moved on and must not be used after this call; the same holds in the block
  // forms below.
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

// ---- KLTSchoolService, KLTBooksService ------------------------------------------------------------------------------

rx::Signal<Json> KLTSchoolService::getSchools(const Text& school_name, const Text& province, const Text& city,
                                              const Text& province_id, const Text& city_id, std::int64_t page) {
  // Passed on in the declared order, leaving the match with the keys to schoolsCall. province and
  // province_id are both Text, so the compiler would not notice them exchanged.
  return signalOf(schoolsCall(school_name, province, city, province_id, city_id, page));
}
void KLTSchoolService::getSchools(const Text& school_name, const Text& province, const Text& city,
                                  const Text& province_id, const Text& city_id, std::int64_t page, Success success,
                                  Failure failure) {
  send(schoolsCall(school_name, province, city, province_id, city_id, page), std::move(success), std::move(failure));
}

// One call asks for one page. Nothing here goes on to the next, so a caller that wants more calls
// again with another page number.
rx::Signal<Json> KLTBooksService::getBooks(const Text& search_text, const Text& subject_id, const Text& version_id,
                                           const Text& grade_id, std::int64_t page, const Text& province) {
  return signalOf(booksCall(search_text, subject_id, version_id, grade_id, page, province));
}
rx::Signal<Json> KLTBooksService::booksContent(const Text& oid) { return signalOf(booksContentCall(oid)); }
void KLTBooksService::getBooks(const Text& search_text, const Text& subject_id, const Text& version_id,
                               const Text& grade_id, std::int64_t page, const Text& province, Success success,
                               Failure failure) {
  send(booksCall(search_text, subject_id, version_id, grade_id, page, province), std::move(success),
       std::move(failure));
}
void KLTBooksService::booksContent(const Text& oid, Success success, Failure failure) {
  send(booksContentCall(oid), std::move(success), std::move(failure));
}

// ---- teacher, SMS, notices, feedback, activities --------------------------------------------------------------------

void KLTTeacherService::teacherJoinClassWithId(const Text& classId, Success success, Failure failure) {
  // The key is spelled "classId", while the student and SMS requests here use "clazz_id". Keys are
  // written into the request as they stand, so the spellings must not be unified on this side
  // alone.
  send({Verb::Post, "teacherJoinClassWithId", {{"classId", text(classId)}}}, std::move(success), std::move(failure));
}

rx::Signal<Json> KLTSmsService::sendSms(const Text& clazz_id, const Text& message) {
  // The message is handed over as given; its length and content are not examined here.
  return signalOf(smsCall(clazz_id, message));
}
void KLTSmsService::sendSms(const Text& clazz_id, const Text& message, Success success, Failure failure) {
  send(smsCall(clazz_id, message), std::move(success), std::move(failure));
}

// With no parameters the Call is just a verb and a name. The three overloads write it out
// separately, so a change to either must be made in all of them.
rx::Signal<Json> KLTSystemNoticeService::get_system_notices() { return signalOf({Verb::Get, "get_system_notices"}); }
void KLTSystemNoticeService::get_system_notices(Success success, Failure failure) {
  send({Verb::Get, "get_system_notices"}, std::move(success), std::move(failure));
}
// The unnamed DecodedOffMain argument is a tag: it adds nothing to the request and serves to
// select this overload. Without it, this form would differ from the one above by the type of the
// success callback alone.
void KLTSystemNoticeService::get_system_notices(DecodedOffMain, MovedSuccess success, Failure failure) {
  sendOffMain({Verb::Get, "get_system_notices"}, std::move(success), std::move(failure));
}

rx::Signal<Json> KLTFeedbacksService::get_feedbacks(const Date& begin_message_time, const Date& end_message_time) {
  return signalOf(feedbacksCall(begin_message_time, end_message_time));
}
rx::Signal<Json> KLTFeedbacksService::send_feedbacks(const Text& content, std::int64_t from_type) {
  return signalOf(sendFeedbackCall(content, from_type));
}
void KLTFeedbacksService::get_feedbacks(const Date& begin_message_time, const Date& end_message_time,
                                        Success success, Failure failure) {
  // Uses the same builder as the signal form, so both send the same keys for the two bounds.
  send(feedbacksCall(begin_message_time, end_message_time), std::move(success), std::move(failure));
}
void KLTFeedbacksService::send_feedbacks(const Text& content, std::int64_t from_type, Success success,
                                         Failure failure) {
  send(sendFeedbackCall(content, from_type), std::move(success), std::move(failure));
}

rx::Signal<Json> KLTActivityService::get_activities(std::int64_t user_type) {
  return signalOf(activitiesCall(user_type));
}
void KLTActivityService::get_activities(std::int64_t user_type, Success success, Failure failure) {
  send(activitiesCall(user_type), std::move(success), std::move(failure));
}
void KLTActivityService::actAmountResult(Success success, Failure failure) {
  // Offered in block form only, so the request is written in place. It is a POST although it
  // carries no parameters.
  send({Verb::Post, "actAmountResult"}, std::move(success), std::move(failure));
}
void KLTActivityService::actList(std::int64_t role, Success success, Failure failure) {
  // The number is sent as "role", whereas get_activities sends its number as "user_type". Both are
  // plain 64-bit integers, so the compiler cannot tell when one is passed for the other.
  send({Verb::Post, "actList", {{"role", role}}}, std::move(success), std::move(failure));
}
