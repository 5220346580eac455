#include "api/KLTSystemNoticeService.h"

using foundation::Json;
using Verb = KLTBaseHttpService::Verb;

rx::Signal<Json> KLTSystemNoticeService::get_system_notices() { return signalOf({Verb::Get, "get_system_notices"}); }
void KLTSystemNoticeService::get_system_notices(Success success, Failure failure) {
  send({Verb::Get, "get_system_notices"}, std::move(success), std::move(failure));
}
void KLTSystemNoticeService::get_system_notices(DecodedOffMain, MovedSuccess success, Failure failure) {
  sendOffMain({Verb::Get, "get_system_notices"}, std::move(success), std::move(failure));
}
