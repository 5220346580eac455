#pragma once
// The push-notification client's application-delegate widget: custom messages go to the message manager, and the
// badge is set on resign-active.
#include <memory>
#include <string>

#include "app/AppDelegateWidget.h"
#include "platform/rx/Lifetime.h"

class PushClientWidget : public AppDelegateWidget {
 public:
  ~PushClientWidget() override;
  // Registers for badge, sound and alert, starts the push client and follows its custom messages. True.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                  const foundation::Bytes& deviceToken) override;
  // Hands the notification to the push client, then calls the handler once with the new-data result.
  void applicationDidReceiveRemoteNotificationFetchCompletionHandler(Application& application,
                                                                     const foundation::Json& userInfo,
                                                                     FetchCompletionHandler completionHandler) override;
  // Badges: 0 when signed out; the sum of the user's unread counts in the classes the user is in now; unchanged
  // without such read records.
  void applicationWillResignActive(Application& application) override;

 private:
  rx::Lifetime lifetime_;
};
