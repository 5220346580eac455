/*
 * Covers homework content, problem marks, topic statistics and topic pages. Requests used by two
 * forms come from a builder in the unnamed namespace, which a signal method passes to signalOf and
 * a block method to send; operations with a single form write their request in place. Topic pages
 * take another path: the parameters go through topicURL, and the resulting address, or its
 * absence, is delivered without a request.
 */
#include "api/KLTHomeworkService.h"

using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

namespace {

// student_id is taken as Json rather than Text so that the block form can pass a null value, which
// leaves the parameter out, while the signal form passes converted text.
Call homeworksCall(const Text& oid, const Json& student_id) {
  return {Verb::Get, "get_homeworks", {{"oid", text(oid)}, {"student_id", student_id}}};
}
// Setting a mark sends the student's name beside the ids, whereas deleteMarkProblem sends ids
// alone from a list of its own, so a key meant for both has to be added in both places.
Call markCall(const Text& oid, const Text& topic_id, const Text& clazz_id, const Text& student_name,
              const Text& student_id) {
  return {Verb::Put, "markProblem",
          {{"oid", text(oid)}, {"topic_id", text(topic_id)}, {"clazz_id", text(clazz_id)},
           {"student_name", text(student_name)}, {"student_id", text(student_id)}}};
}
Call statisticCall(const Text& oid, const Text& topic_id, const Text& clazz_id) {
  return {Verb::Get, "get_topic_statistic",
          {{"oid", text(oid)}, {"topic_id", text(topic_id)}, {"clazz_id", text(clazz_id)}}};
}
// Shared by the signal and block forms of the longer get_topic. It leaves out user_type and
// user_id, which the shorter overload sends instead. The common parameters are not added here
// because topicURL does that for both kinds of page.
Json analysisParams(const Text& topic_id, std::int64_t status, const Text& homework_id, const Text& clazz_id,
                    const Text& student_name, const Text& student_id) {
  return {{"topic_id", text(topic_id)},       {"status", status},
          {"homework_id", text(homework_id)}, {"clazz_id", text(clazz_id)},
          {"student_name", text(student_name)}, {"student_id", text(student_id)}};
}

}  // namespace

rx::Signal<Json> KLTHomeworkService::get_homeworks_preview(const Text& homework_attachment) {
  return signalOf({Verb::Post, "get_homeworks_preview", {{"homework_attachment", text(homework_attachment)}}});
}
rx::Signal<Json> KLTHomeworkService::get_homeworks(const Text& oid, const Text& student_id) {
  return signalOf(homeworksCall(oid, text(student_id)));
}
rx::Signal<Json> KLTHomeworkService::markProblem(const Text& oid, const Text& topic_id, const Text& clazz_id,
                                                 const Text& student_name, const Text& student_id) {
  return signalOf(markCall(oid, topic_id, clazz_id, student_name, student_id));
}
rx::Signal<Json> KLTHomeworkService::get_topic_statistic(const Text& oid, const Text& topic_id, const Text& clazz_id) {
  return signalOf(statisticCall(oid, topic_id, clazz_id));
}
rx::Signal<Json> KLTHomeworkService::deleteMarkProblem(const Text& oid, const Text& topic_id, const Text& clazz_id,
                                                       const Text& student_id) {
  return signalOf({Verb::Delete, "delete_problem_mark",
                   {{"oid", text(oid)}, {"topic_id", text(topic_id)}, {"clazz_id", text(clazz_id)},
                    {"student_id", text(student_id)}}});
}

// Both kinds of topic page use the same "get_topic" key and differ only in the parameters passed
// in. The result is absent when no address can be built, and the callers hand that absence on to
// be reported as a failure.
std::optional<std::string> KLTHomeworkService::topicURL(const Json& params) const {
  return reportPageURL("get_topic", commonParams(params));
}

// The address is fixed when this method is called, so a signal kept for later still carries the
// session_id of that moment; call again to get a fresh one.
rx::Signal<Json> KLTHomeworkService::get_topic(const Text& topic_id, const Text& user_id, KLTUserType user_type) {
  return urlResultSignal(topicURL({{"topic_id", text(topic_id)}, {"user_type", user_type}, {"user_id", text(user_id)}}));
}
rx::Signal<Json> KLTHomeworkService::get_topic(const Text& topic_id, std::int64_t status, const Text& homework_id,
                                               const Text& clazz_id, const Text& student_name,
                                               const Text& student_id) {
  return urlResultSignal(topicURL(analysisParams(topic_id, status, homework_id, clazz_id, student_name, student_id)));
}

void KLTHomeworkService::get_homeworks(const Text& oid, Success success, Failure failure) {
  send(homeworksCall(oid, Json()), std::move(success), std::move(failure));
}
void KLTHomeworkService::markProblem(const Text& oid, const Text& topic_id, const Text& clazz_id,
                                     const Text& student_name, const Text& student_id, Success success,
                                     Failure failure) {
  send(markCall(oid, topic_id, clazz_id, student_name, student_id), std::move(success), std::move(failure));
}
void KLTHomeworkService::get_topic_statistic(const Text& oid, const Text& topic_id, const Text& clazz_id,
                                             Success success, Failure failure) {
  send(statisticCall(oid, topic_id, clazz_id), std::move(success), std::move(failure));
}
void KLTHomeworkService::get_topic(const Text& topic_id, std::int64_t status, const Text& homework_id,
                                   const Text& clazz_id, const Text& student_name, const Text& student_id,
                                   Success success, Failure failure) {
  // One of the two blocks runs during this call, so a caller must have its own state ready before
  // calling.
  deliverURLResult(topicURL(analysisParams(topic_id, status, homework_id, clazz_id, student_name, student_id)),
                   success, failure);
}

void KLTHomeworkService::signature(const Json&, const Json&, Success, Failure) {}
void KLTHomeworkService::bookList(const Json&, const Json&, Success, Failure) {}
void KLTHomeworkService::searchBookList(const Json&, const Json&, const Json&, Success, Failure) {}
void KLTHomeworkService::searchTeacherBookList(Success, Failure) {}
void KLTHomeworkService::getBookContent(const Json&, Success, Failure) {}
void KLTHomeworkService::getTopicType(const Json&, const Json&, Success, Failure) {}
void KLTHomeworkService::publishHomework(const Json&, const Json&, const Json&, const Json&, const Json&, const Json&,
                                         const Json&, Success, Failure) {}
void KLTHomeworkService::topicPage(const Json&, const Json&, const Json&, const Json&, Success, Failure) {}
void KLTHomeworkService::viewHomework(const Json&, const Json&, Success, Failure) {}
