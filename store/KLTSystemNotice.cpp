#include "store/KLTSystemNotice.h"

#include "platform/dispatch/Dispatch.h"
#include "store/KLTSignedInUser.h"

KLTSystemNotice::~KLTSystemNotice() { announcements_.sendCompleted(); }

void KLTSystemNotice::saveSystemNotice(const foundation::Json& notice, std::int64_t) {
  std::weak_ptr<KLTSystemNotice> weak = weak_from_this();
  // The user is read now, not on the background queue: a notice handed over just before a sign-out or a change
  // of user belongs to the user signed in when it arrived.
  const auto userId = KLTSignedInUser::userId();
  const auto userType = KLTSignedInUser::userType();
  dispatch::globalQueue(dispatch::Priority::Background)->async([weak, notice, userId, userType] {
    auto record = KLTSystemNoticeEntity::receiveSystemNotice(notice, userId, userType);
    if (!record) return;
    if (auto self = weak.lock()) self->handleSystemNotices({record}, userType);
  });
}

void KLTSystemNotice::handleSystemNotices(const std::vector<KLTSystemNoticeEntityPtr>& notices,
                                          KLTUserType userType) {
  announcements_.sendNext({notices, userType});
}
