/*
 * Turns each class-message operation into a Call and delivers the reply in one of three ways: as a
 * signal through signalOf, to blocks through send, or to blocks with decoding off the main thread
 * through sendOffMain. The builders in the unnamed namespace are the one place where verbs,
 * operation names and parameter keys are set, so a change there reaches every form of the
 * operation. The report page needs no request: messageReportURL builds an address, which both
 * get_message_report forms wrap.
 */
#include "api/KLTMessageService.h"

#include "platform/foundation/JsonUtil.h"

using api::date;
using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;
using Date = KLTBaseHttpService::Date;

namespace {

Call showCall(const Text& message_id) {
  return {Verb::Get, "get_message_object_show", {{"message_id", text(message_id)}}};
}
// A page of a class's messages may run to the body limit: its messages are kept as their text until read.
Call clazzMessagesCall(const Text& clazz_ids, KLTUserType user_type, const Text& student_id, const Date& begin,
                       const Date& end) {
  // All three forms of get_clazz_messages use this request, so a change to the split plan or its
  // key has to be matched by the readers of each. Either end of the time window may be absent.
  return {Verb::Get, "get_clazz_messages",
          {{"clazz_ids", text(clazz_ids)}, {"user_type", user_type}, {"student_id", text(student_id)},
           {"begin_message_time", date(begin)}, {"end_message_time", date(end)}},
          HttpServerSource::ReadPlan::split("messages")};
}
// Only an object or array becomes text; a null, a string or a number leaves messageText null, and
// clazz_id then goes alone. The message travels as one string value: {"type": 1} is sent as the
// characters {"type":1}, not as a nested object.
Call sendCall(const Text& clazz_id, const Json& message) {
  Json messageText;
  if (message.is_object() || message.is_array()) messageText = foundation::json::toString(message);
  return {Verb::Post, "send_clazz_messages", {{"clazz_id", text(clazz_id)}, {"message", messageText}}};
}
// confirm_message is Json so that both forms can share this builder: the signal form passes
// converted text, the block form a null value that drops the key.
Call confirmCall(const Text& clazz_id, const Text& message_id, const Text& student_id, const Json& confirm_message) {
  return {Verb::Put, "confirm_clazz_messages",
          {{"clazz_id", text(clazz_id)}, {"message_id", text(message_id)}, {"student_id", text(student_id)},
           {"confirm_message", confirm_message}}};
}
Call deleteMessageCall(const Text& message_id) {
  return {Verb::Delete, "delete_clazz_message", {{"message_id", text(message_id)}}};
}
// This request and the two reminder requests below are used by signal forms only; a block form
// would pass the same Call to send.
Call lookCall(const Text& message_ids, const Text& student_id) {
  return {Verb::Put, "message_is_look", {{"message_ids", text(message_ids)}, {"student_id", text(student_id)}}};
}
Call viewCall(const Text& message_ids) {
  return {Verb::Get, "get_clazz_message_view", {{"message_ids", text(message_ids)}}};
}
// Takes no student, unlike isConfirmCall below, which asks about the messages for a given
// student_id.
Call confirmDataCall(const Text& message_ids) {
  return {Verb::Get, "get_message_confirm_data", {{"message_ids", text(message_ids)}}};
}
Call isConfirmCall(const Text& message_ids, const Text& student_id) {
  return {Verb::Get, "get_message_is_confirm",
          {{"message_ids", text(message_ids)}, {"student_id", text(student_id)}}};
}
Call remindCall(const Text& message_id, std::int64_t remind_type) {
  return {Verb::Get, "get_clazz_message_remind", {{"message_id", text(message_id)}, {"remind_type", remind_type}}};
}
// Unlike the GET in remindCall, this is a POST and also names the students, their ids joined into
// one text.
Call sendRemindCall(const Text& message_id, std::int64_t remind_type, const Text& student_ids) {
  return {Verb::Post, "send_clazz_message_remind",
          {{"message_id", text(message_id)}, {"remind_type", remind_type}, {"student_ids", text(student_ids)}}};
}

}  // namespace

rx::Signal<Json> KLTMessageService::get_message_object_show(const Text& message_id) {
  return signalOf(showCall(message_id));
}
rx::Signal<Json> KLTMessageService::get_clazz_messages(const Text& clazz_ids, KLTUserType user_type,
                                                       const Text& student_id, const Date& begin_message_time,
                                                       const Date& end_message_time) {
  return signalOf(clazzMessagesCall(clazz_ids, user_type, student_id, begin_message_time, end_message_time));
}
rx::Signal<Json> KLTMessageService::send_clazz_messages(const Text& clazz_id, const Json& message) {
  return signalOf(sendCall(clazz_id, message));
}
rx::Signal<Json> KLTMessageService::confirm_clazz_messages(const Text& clazz_id, const Text& message_id,
                                                           const Text& student_id, const Text& confirm_message) {
  return signalOf(confirmCall(clazz_id, message_id, student_id, text(confirm_message)));
}
rx::Signal<Json> KLTMessageService::delete_clazz_message(const Text& message_id) {
  return signalOf(deleteMessageCall(message_id));
}
rx::Signal<Json> KLTMessageService::message_is_look(const Text& message_ids, const Text& student_id) {
  return signalOf(lookCall(message_ids, student_id));
}
rx::Signal<Json> KLTMessageService::get_clazz_message_view(const Text& message_ids) {
  return signalOf(viewCall(message_ids));
}
rx::Signal<Json> KLTMessageService::get_message_confirm_data(const Text& message_ids) {
  return signalOf(confirmDataCall(message_ids));
}
rx::Signal<Json> KLTMessageService::get_message_is_confirm(const Text& message_ids, const Text& student_id) {
  return signalOf(isConfirmCall(message_ids, student_id));
}
rx::Signal<Json> KLTMessageService::get_clazz_message_remind(const Text& message_id, std::int64_t remind_type) {
  return signalOf(remindCall(message_id, remind_type));
}
rx::Signal<Json> KLTMessageService::send_clazz_message_remind(const Text& message_id, std::int64_t remind_type,
                                                              const Text& student_ids) {
  return signalOf(sendRemindCall(message_id, remind_type, student_ids));
}

// Used by both report forms. The answer depends on the state at the moment of the call, so asking
// again can succeed after an earlier std::nullopt.
std::optional<std::string> KLTMessageService::messageReportURL(const Text& message_id) const {
  return reportPageURL("get_message_report", commonParams({{"message_id", text(message_id)}}));
}

// The address is built inside the lambda, not before it, so a signal made while the web base is
// unknown can still succeed if it is subscribed to later. message_id is captured by value because
// the caller's reference may be gone by then.
rx::Signal<Json> KLTMessageService::get_message_report(const Text& message_id) {
  // The service is a container singleton that outlives its signals.
  return rx::Signal<Json>::create([this, message_id](const rx::Subscriber<Json>& s) {
    urlResultSignal(messageReportURL(message_id)).subscribe(s);
  });
}

void KLTMessageService::get_message_object_show(const Text& message_id, Success success, Failure failure) {
  send(showCall(message_id), std::move(success), std::move(failure));
}
void KLTMessageService::get_clazz_messages(const Text& clazz_ids, KLTUserType user_type, const Text& student_id,
                                           const Date& begin_message_time, const Date& end_message_time,
                                           Success success, Failure failure) {
  send(clazzMessagesCall(clazz_ids, user_type, student_id, begin_message_time, end_message_time), std::move(success),
       std::move(failure));
}
// The unnamed DecodedOffMain argument is not read; it selects this overload over the one above.
// The request is the same, but the success block has another type, MovedSuccess, to match
// sendOffMain.
void KLTMessageService::get_clazz_messages(DecodedOffMain, const Text& clazz_ids, KLTUserType user_type,
                                           const Text& student_id, const Date& begin_message_time,
                                           const Date& end_message_time, MovedSuccess success, Failure failure) {
  sendOffMain(clazzMessagesCall(clazz_ids, user_type, student_id, begin_message_time, end_message_time),
              std::move(success), std::move(failure));
}
void KLTMessageService::send_clazz_messages(const Text& clazz_id, const Json& message, Success success,
                                            Failure failure) {
  send(sendCall(clazz_id, message), std::move(success), std::move(failure));
}
void KLTMessageService::confirm_clazz_messages(const Text& clazz_id, const Text& message_id, const Text& student_id,
                                               Success success, Failure failure) {
  send(confirmCall(clazz_id, message_id, student_id, Json()), std::move(success), std::move(failure));
}
void KLTMessageService::delete_clazz_message(const Text& message_id, Success success, Failure fail) {
  send(deleteMessageCall(message_id), std::move(success), std::move(fail));
}
void KLTMessageService::get_clazz_message_view(const Text& message_ids, Success success, Failure fail) {
  send(viewCall(message_ids), std::move(success), std::move(fail));
}
void KLTMessageService::get_message_confirm_data(const Text& message_ids, Success success, Failure failure) {
  send(confirmDataCall(message_ids), std::move(success), std::move(failure));
}
void KLTMessageService::get_message_is_confirm(const Text& message_ids, const Text& student_id, Success success,
                                               Failure failure) {
  send(isConfirmCall(message_ids, student_id), std::move(success), std::move(failure));
}
void KLTMessageService::get_message_report(const Text& message_id, Success success, Failure failure) {
  // Builds the address once, during this call. Unlike the signal form, it offers no later attempt:
  // if the web base is still unknown, the failure block is called and the caller has to call
  // again.
  deliverURLResult(messageReportURL(message_id), success, failure);
}
