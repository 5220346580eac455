#include "api/KLTSystemNoticeService.h"

using foundation::Json;
using Verb = KLTBaseHttpService::Verb;

rx::Signal<Json> KLTSystemNoticeService::get_system_notices() { return signalOf({Verb::Get, "get_system_notices"}); }
void KLTSystemNoticeService::get_system_notices(Success success, Failure failure) {
  send({Verb::Get, "get_system_notices"}, std::move(success), std::move(failure));
}
void KLTSystemNoticeService::get_system_notices(DecodedOffMain, MovedSuccess success, Failure failure) {
  // The notices are split off as the body inflates, each kept as its text: a list of thousands costs about its text
  // until the store reads it, not a parsed tree several times its size.
  Call call{Verb::Get, "get_system_notices"};
  call.read = HttpServerSource::ReadPlan::split("system_notices");
  sendOffMain(call, std::move(success), std::move(failure));
}
