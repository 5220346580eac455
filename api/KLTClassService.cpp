/*
 * Builds the class requests and hands them to the base service. An operation that has both forms
 * gets its Call from one file-local function, so a changed key or field reaches the signal form
 * and the block form together. The V3 search and creation exist only as signals, and the two
 * teacher operations only as block forms; these four write their request in place. The user's
 * class list takes a separate path in its block forms, which set a read plan and go through
 * sendOffMain. Nothing is stored here between calls, and the V3 search's join_year is the one
 * argument tested before sending.
 */
#include "api/KLTClassService.h"

using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

namespace {

// A refusal goes out as is_ok false: the base drops null values only, and false is not null.
Call acceptCall(const Text& clazz_id, const Text& oid, bool is_ok) {
  return {Verb::Put, "acceptOrRefuseJoinClass", {{"clazz_id", text(clazz_id)}, {"oid", text(oid)}, {"is_ok", is_ok}}};
}
// Four of the arguments are Text and do not follow the order of the fields below, schoolName
// coming last, so two swapped arguments would still compile and send a wrong request.
Call createCall(const Text& clazz_name, KLTUserType user_type, const Text& schoolId, bool must_create,
                const Text& clazz_id, const Text& schoolName) {
  return {Verb::Post, "createClass",
          {{"clazz_name", text(clazz_name)}, {"user_type", user_type}, {"school_id", text(schoolId)},
           {"school_name", text(schoolName)}, {"must_create", must_create}, {"clazz_id", text(clazz_id)}}};
}
Call dismissCall(const Text& oid) { return {Verb::Delete, "dismissClass", {{"oid", text(oid)}}}; }
Call editCall(const Text& oid, const Text& className, KLTUserType user_type) {
  return {Verb::Put, "editClassInfo", {{"oid", text(oid)}, {"user_type", user_type}, {"clazz_name", text(className)}}};
}
Call infoCall(const Text& oid, bool is_all) {
  return {Verb::Get, "getClassInfo", {{"oid", text(oid)}, {"is_all", is_all}}};
}
Call roleCall(std::int64_t classNo) { return {Verb::Post, "getUserRole", {{"classNo", classNo}}}; }
// The field names are camel case here, while other calls use forms such as clazz_id and user_type.
// They are the names sent to the server, so making them uniform would change the request.
Call removeCall(const Text& classId, const Text& memberId, std::int64_t roleType) {
  return {Verb::Post, "removeMember",
          {{"classId", text(classId)}, {"memberId", text(memberId)}, {"roleType", roleType}}};
}
Call searchIdCall(const Text& classId) { return {Verb::Post, "searchClassId", {{"classId", text(classId)}}}; }
// The three texts narrow the search and each is left out when absent. page is a plain number, so
// it is sent as given, with no range check.
Call searchCall(const Text& school_name, const Text& school_id, const Text& clazz_name, std::int64_t page) {
  return {Verb::Get, "searchClazzs",
          {{"school_name", text(school_name)}, {"school_id", text(school_id)}, {"clazz_name", text(clazz_name)},
           {"page", page}}};
}
Call findCall(const Text& number) { return {Verb::Get, "findClass", {{"number", text(number)}}}; }
// An absent user_id or student_id is left out of the request, so a call with oid alone sends just
// oid and the common parameters.
Call exitCall(const Text& oid, const Text& user_id, const Text& student_id) {
  return {Verb::Delete, "exitClass",
          {{"oid", text(oid)}, {"user_id", text(user_id)}, {"student_id", text(student_id)}}};
}
// student_ids is one text passed on as given; no list is split or joined here, so the caller has
// to supply it in its final form.
Call joinCall(const Text& clazz_id, KLTUserType user_type, const Text& student_ids) {
  return {Verb::Post, "joinClass",
          {{"clazz_id", text(clazz_id)}, {"user_type", user_type}, {"student_ids", text(student_ids)}}};
}
Call listCall(KLTUserType user_type) { return {Verb::Get, "getCurrentUserClassList", {{"user_type", user_type}}}; }
Call statusCall(const Text& oid, const Text& student_ids) {
  return {Verb::Get, "get_class_student_status", {{"oid", text(oid)}, {"student_ids", text(student_ids)}}};
}

}  // namespace

rx::Signal<Json> KLTClassService::acceptOrRefuseJoinClass(const Text& clazz_id, const Text& oid, bool is_ok) {
  return signalOf(acceptCall(clazz_id, oid, is_ok));
}
rx::Signal<Json> KLTClassService::createClass(const Text& clazz_name, KLTUserType user_type, const Text& schoolId,
                                              bool must_create, const Text& clazz_id, const Text& schoolName) {
  return signalOf(createCall(clazz_name, user_type, schoolId, must_create, clazz_id, schoolName));
}
// As a DELETE, the signal takes its session_id when it is made, not when it is subscribed to. One
// kept across a change of user still carries the earlier session, so make it just before use.
rx::Signal<Json> KLTClassService::dismissClass(const Text& oid) { return signalOf(dismissCall(oid)); }
rx::Signal<Json> KLTClassService::editClassInfo(const Text& oid, const Text& className, KLTUserType user_type) {
  return signalOf(editCall(oid, className, user_type));
}
rx::Signal<Json> KLTClassService::getClassInfo(const Text& oid, bool is_all) { return signalOf(infoCall(oid, is_all)); }
rx::Signal<Json> KLTClassService::getUserRole(std::int64_t classNo) { return signalOf(roleCall(classNo)); }
rx::Signal<Json> KLTClassService::removeMember(const Text& classId, const Text& memberId, std::int64_t roleType) {
  return signalOf(removeCall(classId, memberId, roleType));
}
rx::Signal<Json> KLTClassService::searchClassId(const Text& classId) { return signalOf(searchIdCall(classId)); }
rx::Signal<Json> KLTClassService::searchClazzs(const Text& school_name, const Text& school_id, const Text& clazz_name,
                                               std::int64_t page) {
  return signalOf(searchCall(school_name, school_id, clazz_name, page));
}
rx::Signal<Json> KLTClassService::findClass(const Text& number) { return signalOf(findCall(number)); }
rx::Signal<Json> KLTClassService::exitClass(const Text& oid, const Text& user_id, const Text& student_id) {
  return signalOf(exitCall(oid, user_id, student_id));
}
// Each subscription sends its own join request, so subscribing twice to the same signal posts
// twice.
rx::Signal<Json> KLTClassService::joinClass(const Text& clazz_id, KLTUserType user_type, const Text& student_ids) {
  return signalOf(joinCall(clazz_id, user_type, student_ids));
}
// Leaves the call's read plan at its default, unlike the block forms below, which ask for "clazzs"
// to be deferred or streamed.
rx::Signal<Json> KLTClassService::getCurrentUserClassList(KLTUserType user_type) {
  return signalOf(listCall(user_type));
}
rx::Signal<Json> KLTClassService::get_class_student_status(const Text& oid, const Text& student_ids) {
  return signalOf(statusCall(oid, student_ids));
}
// Shares its name and argument count with the older search; the second argument, a number here and
// a text there, decides which of the two is called.
rx::Signal<Json> KLTClassService::searchClazzs(const Text& school_id, std::int32_t join_year, const Text& clazz_name,
                                               std::int64_t page) {
  Json params = {{"school_id", text(school_id)}, {"clazz_name", text(clazz_name)}, {"page", page}};
  // A number has no absent state that the base could drop, so the field is added only when it
  // holds a usable year: 2020 is sent, while 0 or -1 leaves join_year out.
  if (join_year >= 1) params["join_year"] = join_year;
  return getToForumServer("searchClazzsV3", params);
}
// Unlike the V3 search, join_year is sent here whatever its value, 0 included.
rx::Signal<Json> KLTClassService::createClass(const Text& school_name, const Text& clazz_name, std::int64_t join_year,
                                              const Text& create_province, const Text& create_city,
                                              const Text& school_id, const Text& clazz_id) {
  return signalOf({Verb::Post, "createClassV3",
                   {{"school_name", text(school_name)}, {"clazz_name", text(clazz_name)}, {"join_year", join_year},
                    {"create_province", text(create_province)}, {"create_city", text(create_city)},
                    {"school_id", text(school_id)}, {"clazz_id", text(clazz_id)}}});
}

void KLTClassService::acceptOrRefuseJoinClass(const Text& clazz_id, const Text& oid, bool is_ok, Success success,
                                              Failure failure) {
  send(acceptCall(clazz_id, oid, is_ok), std::move(success), std::move(failure));
}
void KLTClassService::createClass(const Text& clazz_name, KLTUserType user_type, const Text& schoolId,
                                  bool must_create, const Text& clazz_id, const Text& schoolName, Success success,
                                  Failure failure) {
  send(createCall(clazz_name, user_type, schoolId, must_create, clazz_id, schoolName), std::move(success),
       std::move(failure));
}
// This block form hands over the DELETE reply with its null values still in it, while the signal
// form removes them. Code moved from one to the other must allow for nulls.
void KLTClassService::dismissClass(const Text& oid, Success success, Failure failure) {
  send(dismissCall(oid), std::move(success), std::move(failure));
}
void KLTClassService::editClassInfo(const Text& oid, const Text& className, KLTUserType user_type, Success success,
                                    Failure failure) {
  send(editCall(oid, className, user_type), std::move(success), std::move(failure));
}
void KLTClassService::getClassInfo(const Text& oid, bool is_all, Success success, Failure failure) {
  send(infoCall(oid, is_all), std::move(success), std::move(failure));
}
void KLTClassService::getUserRole(std::int64_t classNo, Success success, Failure failure) {
  send(roleCall(classNo), std::move(success), std::move(failure));
}
void KLTClassService::removeMember(const Text& classId, const Text& memberId, std::int64_t roleType, Success success,
                                   Failure failure) {
  send(removeCall(classId, memberId, roleType), std::move(success), std::move(failure));
}
void KLTClassService::searchClassId(const Text& classId, Success success, Failure failure) {
  send(searchIdCall(classId), std::move(success), std::move(failure));
}
void KLTClassService::searchClazzs(const Text& school_name, const Text& school_id, const Text& clazz_name,
                                   std::int64_t page, Success success, Failure failure) {
  send(searchCall(school_name, school_id, clazz_name, page), std::move(success), std::move(failure));
}
void KLTClassService::findClass(const Text& number, Success success, Failure failure) {
  send(findCall(number), std::move(success), std::move(failure));
}
// The reply may contain null values here too, since send does not clean what a DELETE returns.
void KLTClassService::exitClass(const Text& oid, const Text& user_id, const Text& student_id, Success success,
                                Failure failure) {
  send(exitCall(oid, user_id, student_id), std::move(success), std::move(failure));
}
void KLTClassService::joinClass(const Text& clazz_id, KLTUserType user_type, const Text& student_ids,
                                Success success, Failure failure) {
  send(joinCall(clazz_id, user_type, student_ids), std::move(success), std::move(failure));
}
// listCall returns a new Call each time, so setting its read plan affects this request alone and
// not the signal form.
void KLTClassService::getCurrentUserClassList(KLTUserType user_type, MovedSuccess success, Failure failure) {
  Call call = listCall(user_type);
  // "clazzs" names the reply's list whose objects stay as text. Readers must parse an entry before
  // using its fields, which spares the work for entries nobody reads.
  call.read = HttpServerSource::ReadPlan::deferred("clazzs");
  sendOffMain(call, std::move(success), std::move(failure));
}
// The classes go to sink and the finished reply to success, whose "clazzs" is then empty; a caller
// that looks for the classes in success alone would find none.
void KLTClassService::getCurrentUserClassList(KLTUserType user_type, HttpServerSource::ListSink sink,
                                              MovedSuccess success, Failure failure) {
  Call call = listCall(user_type);
  // The sink moves into the plan, and the plan into the call, before the request starts, so it is
  // in place when the first entries arrive.
  call.read = HttpServerSource::ReadPlan::streamed("clazzs", std::move(sink));
  sendOffMain(call, std::move(success), std::move(failure));
}
void KLTClassService::get_class_student_status(const Text& oid, const Text& student_ids, Success success,
                                               Failure failure) {
  send(statusCall(oid, student_ids), std::move(success), std::move(failure));
}
// With no params given, the Call keeps its default empty dictionary, and the request carries just
// the common parameters the base merges in.
void KLTClassService::teacherGetClassList(Success success, Failure failure) {
  send({Verb::Post, "teacherGetClassList"}, std::move(success), std::move(failure));
}
// As a POST, its success block gets the cleaned reply, so a field the server sent as null is
// missing rather than null.
void KLTClassService::teacherJoinClassWithId(const Text& classId, Success success, Failure failure) {
  send({Verb::Post, "teacherJoinClassWithId", {{"classId", text(classId)}}}, std::move(success), std::move(failure));
}
