/*
 * Reads and sends feedback messages. Each operation exists as a signal and as a block form, and
 * both take their request from one builder below, so verb, operation name and parameters cannot
 * drift apart; only the delivery differs, through signalOf or send.
 */
#include "api/KLTFeedbacksService.h"

using api::date;
using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;
using Date = KLTBaseHttpService::Date;

namespace {

// Each end of the time window passes through date() on its own, so a caller can leave either one
// open.
Call feedbacksCall(const Date& begin, const Date& end) {
  return {Verb::Get, "get_feedbacks", {{"begin_message_time", date(begin)}, {"end_message_time", date(end)}}};
}
Call sendFeedbackCall(const Text& content, std::int64_t from_type) {
  return {Verb::Post, "send_feedbacks", {{"content", text(content)}, {"from_type", from_type}}};
}

}  // namespace

rx::Signal<Json> KLTFeedbacksService::get_feedbacks(const Date& begin_message_time, const Date& end_message_time) {
  return signalOf(feedbacksCall(begin_message_time, end_message_time));
}
rx::Signal<Json> KLTFeedbacksService::send_feedbacks(const Text& content, std::int64_t from_type) {
  return signalOf(sendFeedbackCall(content, from_type));
}
void KLTFeedbacksService::get_feedbacks(const Date& begin_message_time, const Date& end_message_time,
                                        Success success, Failure failure) {
  send(feedbacksCall(begin_message_time, end_message_time), std::move(success), std::move(failure));
}
void KLTFeedbacksService::send_feedbacks(const Text& content, std::int64_t from_type, Success success,
                                         Failure failure) {
  send(sendFeedbackCall(content, from_type), std::move(success), std::move(failure));
}
