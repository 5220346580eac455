/*
 * Builds the request for a text message to a class in one place, then sends it either as a signal
 * or with blocks.
 */
#include "api/KLTSmsService.h"

using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

namespace {

Call smsCall(const Text& clazz_id, const Text& message) {
  return {Verb::Post, "sendSms", {{"clazz_id", text(clazz_id)}, {"message", text(message)}}};
}

}  // namespace

rx::Signal<Json> KLTSmsService::sendSms(const Text& clazz_id, const Text& message) {
  return signalOf(smsCall(clazz_id, message));
}
// The blocks are taken by value and moved on, as they are not used here again.
void KLTSmsService::sendSms(const Text& clazz_id, const Text& message, Success success, Failure failure) {
  send(smsCall(clazz_id, message), std::move(success), std::move(failure));
}
