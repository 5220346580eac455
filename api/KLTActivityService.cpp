/*
 * Describes each request as a Call of verb, key and parameters and leaves the sending to the base
 * class, through signalOf for a signal or send for blocks.
 */
#include "api/KLTActivityService.h"

using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;

namespace {

// Shared by both get_activities forms, so the signal and the blocks ask for the same thing.
Call activitiesCall(KLTUserType user_type) { return {Verb::Get, "get_activities", {{"user_type", user_type}}}; }

}  // namespace

rx::Signal<Json> KLTActivityService::get_activities(KLTUserType user_type) {
  return signalOf(activitiesCall(user_type));
}
void KLTActivityService::get_activities(KLTUserType user_type, Success success, Failure failure) {
  send(activitiesCall(user_type), std::move(success), std::move(failure));
}
void KLTActivityService::actAmountResult(Success success, Failure failure) {
  send({Verb::Post, "actAmountResult"}, std::move(success), std::move(failure));
}
void KLTActivityService::actList(KLTUserType role, Success success, Failure failure) {
  send({Verb::Post, "actList", {{"role", role}}}, std::move(success), std::move(failure));
}
