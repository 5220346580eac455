#pragma once
// The notice keeper: stores a system notice that arrived by push (a business event of the message service or a
// push-client custom message) for the signed-in user and announces it to the screens that show or react to
// notices. A container singleton.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonFwd.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
#include "store/KLTSystemNoticeEntity.h"

class KLTSystemNotice : public di::Injectable, public std::enable_shared_from_this<KLTSystemNotice> {
 public:
  using Announcement = std::pair<std::vector<KLTSystemNoticeEntityPtr>, std::int64_t>;

  ~KLTSystemNotice() override;

  // Returns at once; on a background global queue stores the notice for the user signed in at the call (id and
  // role are read before dispatching) and, when a record was stored, announces it with that role. The type is not
  // used.
  void saveSystemNotice(const foundation::Json& notice, std::int64_t type);
  // Does nothing itself: each call is an announcement to didReceiveSystemNotice.
  void handleSystemNotices(const std::vector<KLTSystemNoticeEntityPtr>& notices, KLTUserType userType);
  // The arguments of each later handleSystemNotices, on the main thread; ends when the keeper goes away.
  rx::Signal<Announcement> didReceiveSystemNotice() const { return announcements_.signal().deliverOnMain(); }

 private:
  rx::Subject<Announcement> announcements_;
};
