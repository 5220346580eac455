#pragma once
// The current user: who is signed in on the device. This is the first, least form of the class: the automatic
// sign-in (which fails while no stored session can be read) and the role-change signal. The store layer grows it
// into the full current user.
#include "platform/di/Container.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"

class KLTMe : public di::Injectable {
 public:
  static constexpr const char* kErrorDomain = "KLTMe";

  // The server's automatic sign-in reply, then completion; or an error. Cold: every subscription signs in again.
  virtual rx::Signal<foundation::Json> autoLogin();
  // The new value at "userInfo.user_type" each time it changes, on the main thread; no value at subscription.
  virtual rx::Signal<foundation::Json> didChangeRole() const;

 protected:
  rx::Subject<foundation::Json> roleChanges_;
};
