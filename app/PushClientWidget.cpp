/*
 * Connects the application's life cycle to the shared push client. Launch registers the
 * notification types and subscribes to custom messages, whose content goes to the message manager;
 * the device token and remote notifications pass straight to the client. On resigning active,
 * unread counts are summed from the stored read records and written to both the push client and
 * the application's icon, so the two get the same number.
 */
#include "app/PushClientWidget.h"

#include "api/ApiHooks.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/PushClient.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/rx/Notifications.h"
#include "store/KLTClass.h"
#include "store/KPManagedObject.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSignedInUser.h"

PushClientWidget::~PushClientWidget() { lifetime_.end(); }

bool PushClientWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json& options) {
  auto& push = device::PushClient::shared();
  push.registerForRemoteNotificationTypes(device::kPushTypeBadge | device::kPushTypeSound | device::kPushTypeAlert);
  push.setupWithLaunchOptions(options);
  lifetime_ += rx::notifications(device::kPushClientDidReceiveCustomMessageNotification, lifetime_)
                   .subscribe([](const foundation::Notification& notification) {
                     // Stays unset when userInfo is not an object; the message manager is called
                     // even then.
                     std::optional<std::string> content;
                     if (notification.userInfo.is_object()) {
                       content = foundation::json::stringValue(notification.userInfo, "content");
                     }
                     di::getBeanFromDIContainer<KLTMessageManager>()->handlePushMsg(content);
                   });
  return true;
}

void PushClientWidget::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                                  const foundation::Bytes& token) {
  device::PushClient::shared().registerDeviceToken(token);
}

void PushClientWidget::applicationDidReceiveRemoteNotificationFetchCompletionHandler(
    Application&, const foundation::Json& userInfo, FetchCompletionHandler completionHandler) {
  device::PushClient::shared().handleRemoteNotification(userInfo);
  // The handler may be empty, and the result is fixed: nothing from the push client feeds it.
  if (completionHandler) completionHandler(device::FetchResult::NewData);
}

void PushClientWidget::applicationWillResignActive(Application& application) {
  auto& push = device::PushClient::shared();
  const auto session = api::currentSessionId();
  // A missing session and an empty one both count as signed out, and the store is not read.
  if (!session || session->empty()) {
    push.setBadge(0);
    application.setIconBadgeNumber(0);
    return;
  }
  // Only the classes the user is in now: the rows of classes left behind keep their counts but are not shown.
  // Before any class list has arrived the classes are not known, and every row of the user counts.
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  const auto teacherIds = classes->allTeacherClassIds();
  const auto parentIds = classes->allParentClassIds();
  std::vector<KLTReadEntityPtr> records;
  // One known list is enough to filter by; the other then counts as empty.
  if (!teacherIds && !parentIds) {
    records = KLTReadEntity::findByUserId(KLTSignedInUser::userId());
  } else {
    // Joined with commas across both lists: teacher ids a, b and parent id c give "a,b,c".
    std::string clazzIds;
    for (const auto& ids : {teacherIds, parentIds}) {
      for (const auto& id : ids.value_or(std::vector<std::string>{})) {
        if (!clazzIds.empty()) clazzIds += ",";
        clazzIds += id;
      }
    }
    records = KLTReadEntity::findByUserId(KLTSignedInUser::userId(), clazzIds);
  }
  // No rows leaves the badge as it stood, while rows whose counts are all 0 or missing go on and
  // set it to 0.
  if (records.empty()) return;
  std::int64_t sum = 0;
  // A row without a count adds 0: counts of 3, none and 2 make 5.
  for (const auto& record : records) sum += record->unread_message_count().value_or(0);
  push.setBadge(sum);
  application.setIconBadgeNumber(sum);
}
