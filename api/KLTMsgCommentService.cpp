/*
 * Turns comment operations into request descriptions and hands them to the base service for
 * sending. Each operation has one builder in the unnamed namespace, which fixes the verb, the
 * operation name and the parameters. The signal form passes the built Call to signalOf and the
 * block forms pass theirs to send or sendOffMain, so a change to a builder reaches every form of
 * that operation. No state is kept here between calls: a Call is built anew from the arguments
 * each time.
 */
#include "api/KLTMsgCommentService.h"

using api::date;
using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;
using Date = KLTBaseHttpService::Date;

namespace {

// The ids arrive as a JSON list and leave as one string, so a list of a1 and b2 is sent as a1,b2.
// The timestamp goes through date(), not text().
Call commentsCall(const Json& message_ids, const Date& created_at) {
  return {Verb::Get, "get_comments", {{"message_ids", api::joined(message_ids)}, {"created_at", date(created_at)}}};
}
// The arguments run to_user_id, then to_user_name, while the keys below put the name first. Both
// are Text, so the compiler would accept a swapped pair; match values by key, not by position.
Call addCall(const Text& message_id, const Text& content, KLTUserType user_type, const Text& student_id,
             const Text& to_user_id, const Text& to_user_name) {
  return {Verb::Post, "add_comments",
          {{"message_id", text(message_id)},
           {"content", text(content)},
           {"user_type", user_type},
           {"student_id", text(student_id)},
           {"to_user_name", text(to_user_name)},
           {"to_user_id", text(to_user_id)}}};
}
Call userCommentsCall(const Date& created_at, const Date& begin, const Date& end, const Text& clazz_ids,
                      std::int32_t page) {
  Call call{Verb::Get, "get_user_comments",
            {{"created_at", date(created_at)},
             {"clazz_ids", text(clazz_ids)},
             {"begin_comment_time", date(begin)},
             {"end_comment_time", date(end)}}};
  // The key is left out unless page is at least 1: 0 or -1 adds nothing, while 2 adds page with
  // the value 2. This condition is why the Call is a local here and not returned directly as in
  // the other builders.
  if (page >= 1) call.params["page"] = page;
  return call;
}
Call deleteCommentCall(const Text& oid) { return {Verb::Delete, "delete_user_comments", {{"oid", text(oid)}}}; }
Call modifyCall(const Text& oid, const Text& content) {
  return {Verb::Put, "modify_user_comments", {{"oid", text(oid)}, {"content", text(content)}}};
}

}  // namespace

rx::Signal<Json> KLTMsgCommentService::get_comments(const Json& message_ids, const Date& created_at) {
  return signalOf(commentsCall(message_ids, created_at));
}
rx::Signal<Json> KLTMsgCommentService::add_comments(const Text& message_id, const Text& content,
                                                    KLTUserType user_type, const Text& student_id,
                                                    const Text& to_user_id, const Text& to_user_name) {
  return signalOf(addCall(message_id, content, user_type, student_id, to_user_id, to_user_name));
}
rx::Signal<Json> KLTMsgCommentService::get_user_comments(const Date& created_at, const Date& begin_comment_time,
                                                         const Date& end_comment_time, const Text& clazz_ids,
                                                         std::int32_t page) {
  return signalOf(userCommentsCall(created_at, begin_comment_time, end_comment_time, clazz_ids, page));
}
rx::Signal<Json> KLTMsgCommentService::delete_user_comments(const Text& oid) {
  return signalOf(deleteCommentCall(oid));
}
rx::Signal<Json> KLTMsgCommentService::modify_user_comments(const Text& oid, const Text& content) {
  return signalOf(modifyCall(oid, content));
}

void KLTMsgCommentService::get_comments(const Json& message_ids, const Date& created_at, Success success,
                                        Failure failure) {
  send(commentsCall(message_ids, created_at), std::move(success), std::move(failure));
}
// The unnamed first argument is not read; its type selects this overload over the plain block
// form.
void KLTMsgCommentService::get_comments(DecodedOffMain, const Json& message_ids, const Date& created_at,
                                        MovedSuccess success, Failure failure) {
  // The listed messages are split off as the body inflates: a long comment list costs its text once, never the
  // whole body beside it.
  Call call = commentsCall(message_ids, created_at);
  // Set on the local Call after the builder returns, so the other get_comments forms keep the read
  // plan the builder leaves. The string has to match the reply's key for the list.
  call.read = HttpServerSource::ReadPlan::split("messages");
  sendOffMain(call, std::move(success), std::move(failure));
}
void KLTMsgCommentService::add_comments(const Text& message_id, const Text& content, KLTUserType user_type,
                                        const Text& student_id, const Text& to_user_id, const Text& to_user_name,
                                        Success success, Failure failure) {
  send(addCall(message_id, content, user_type, student_id, to_user_id, to_user_name), std::move(success),
       std::move(failure));
}
void KLTMsgCommentService::get_user_comments(const Date& created_at, const Date& begin_comment_time,
                                             const Date& end_comment_time, const Text& clazz_ids, std::int32_t page,
                                             Success success, Failure failure) {
  send(userCommentsCall(created_at, begin_comment_time, end_comment_time, clazz_ids, page), std::move(success),
       std::move(failure));
}
void KLTMsgCommentService::delete_user_comments(const Text& oid, Success success, Failure failure) {
  send(deleteCommentCall(oid), std::move(success), std::move(failure));
}
void KLTMsgCommentService::modify_user_comments(const Text& oid, const Text& content, Success success,
                                                Failure failure) {
  send(modifyCall(oid, content), std::move(success), std::move(failure));
}
