/*
 * Turns application events into calls on the services behind them: the push client, analytics, the
 * sharing manager, the settings, the current user and message polling. Most of the widgets keep no
 * state and look their service up in the container or through a shared accessor at each event; the
 * push widget alone holds a subscription, which ends with it. Two paths do more than forward:
 * resigning active adds up unread counts for the badge, and opening a link of the app's scheme
 * parses it into launch parameters stored on the current user.
 */
#include "app/KLTAppWidgets.h"

#include "api/ApiHooks.h"
#include "frame/AppData.h"
#include "frame/DeviceInfo.h"
#include "ui/KPShareManager.h"
#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTPollingServices.h"
#include "platform/device/Analytics.h"
#include "platform/device/PushClient.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/rx/Notifications.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "status/KLTNoticeReviewController.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "store/KPManagedObject.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSignedInUser.h"

// ---- push client

PushClientWidget::~PushClientWidget() { lifetime_.end(); }

// The subscription to custom messages is tied to lifetime_, which the destructor ends, so no
// message is handled for a widget that is gone. The handler captures nothing and finds the message
// manager anew for each message.
bool PushClientWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json& options) {
  auto& push = device::PushClient::shared();
  push.registerForRemoteNotificationTypes(device::kPushTypeBadge | device::kPushTypeSound | device::kPushTypeAlert);
  push.setupWithLaunchOptions(options);
  lifetime_ += rx::notifications(device::kPushClientDidReceiveCustomMessageNotification, lifetime_)
                   .subscribe([](const foundation::Notification& notification) {
                     std::optional<std::string> content;
                     // A payload that is not an object leaves content empty, and the message
                     // manager is still called, so it has to accept a push without content.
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
  // The result is new data whatever the push client made of the notification; an empty handler is
  // skipped, as calling an empty function object would throw.
  if (completionHandler) completionHandler(device::FetchResult::NewData);
}

void PushClientWidget::applicationWillResignActive(Application& application) {
  auto& push = device::PushClient::shared();
  // A missing session and an empty one both count as signed out, and then both badges are cleared
  // before any record is read.
  const auto session = api::currentSessionId();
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
  // Only when both lists are missing are the classes unknown. If just one is missing, it adds no
  // ids below and the other list alone decides.
  if (!teacherIds && !parentIds) {
    records = KLTReadEntity::findByUserId(KLTSignedInUser::userId());
  } else {
    std::string clazzIds;
    // Joins the ids with commas, teacher classes first: teacher ids 3 and 5 with parent id 8 give
    // "3,5,8". An id found in both lists is written twice.
    for (const auto& ids : {teacherIds, parentIds}) {
      for (const auto& id : ids.value_or(std::vector<std::string>{})) {
        if (!clazzIds.empty()) clazzIds += ",";
        clazzIds += id;
      }
    }
    records = KLTReadEntity::findByUserId(KLTSignedInUser::userId(), clazzIds);
  }
  // Without records the badge keeps its last number; it is not set to 0 as it is after a sign-out.
  if (records.empty()) return;
  std::int64_t sum = 0;
  // A record without a count adds 0, so counts of 2, none and 5 give a badge of 7.
  for (const auto& record : records) sum += record->unread_message_count().value_or(0);
  push.setBadge(sum);
  application.setIconBadgeNumber(sum);
}

// ---- analytics

bool AnalyticsWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) {
  auto& analytics = device::Analytics::shared();
  analytics.setAppVersion(KPSystemOperation::version().value_or(""));
  analytics.setCrashReportEnabled(true);
  analytics.start(kAppKey, kReportPolicy, kChannel);
  // The start is this widget's only work, so it takes itself out of the registry once done.
  // Nothing after this call touches the object.
  AppDelegateWidget::unregisterWidget<AnalyticsWidget>();
  return true;
}

// ---- sharing kit

bool ShareKitWidget::applicationOpenURL(Application&, const std::string& url, const std::string& sourceApplication,
                                        const foundation::Json& annotation) {
  return KPShareManager::defaultManager()->openURL(url, sourceApplication, annotation);
}

bool ShareKitWidget::applicationHandleOpenURL(Application&, const std::string& url) {
  return KPShareManager::defaultManager()->handleOpenURL(url);
}

// ---- settings and unsent messages

bool AppConfigWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) {
  // Called for its effect alone: asking for the shared settings loads them, and the returned
  // reference is not needed here.
  KLTAppData::appData();
  configLatestMessages();
  return true;
}

void AppConfigWidget::configLatestMessages() {
  // On the store queue, ahead of anything queued after the launch: on a fresh data directory the fetch would wait
  // for the store file to be made, and the launch comes with the first frame, before the store is open.
  auto mark = [] {
    for (const auto& message : KLTMessage::unSentMessage()) {
      // The block captures the message by value, so the shared pointer keeps it alive until the
      // update has run, even after the loop's list is gone.
      message->updateAsync([message] { message->setState(KLTMessageSendStateFailed); });
    }
  };
  if (auto store = KPManagedObject::storage()) {
    store->storageQueue()->async(mark);
  } else {
    // With no store installed there is no queue to wait on, so the marking runs at once on the
    // calling thread.
    mark();
  }
}

void AppConfigWidget::saveUserDefault() { KLTAppData::appData().saveSetting(); }

// ---- links of the app's scheme

bool AppAutoLoginWidget::applicationOpenURL(Application&, const std::string& url, const std::string&,
                                            const foundation::Json&) {
  // The answer is true for any link, since launchFromKLTInvite reports nothing back; a link of
  // another scheme just changes nothing.
  launchFromKLTInvite(url);
  return true;
}

bool AppAutoLoginWidget::applicationHandleOpenURL(Application&, const std::string& url) {
  launchFromKLTInvite(url);
  return true;
}

foundation::Json AppAutoLoginWidget::queryParams(const std::string& url) {
  foundation::Json params = foundation::Json::object();
  auto q = url.find('?');
  if (q == std::string::npos) return params;
  auto query = url.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
  // An escape that does not decode (malformed, or not UTF-8 once decoded) keeps the text as it was written.
  auto decoded = [](std::string_view text) {
    return foundation::str::percentDecode(text).value_or(std::string(text));
  };
  for (const auto& pair : foundation::str::split(query, "&")) {
    const auto equals = pair.find('=');
    if (equals == std::string::npos) continue;  // a key without a value
    // Decoding comes after the splitting, so an escaped "&" or "=" inside a value stays part of
    // it. Only the first "=" separates: "a=b=c" gives key "a" with value "b=c". Values are always
    // strings.
    params[decoded(std::string_view(pair).substr(0, equals))] = decoded(std::string_view(pair).substr(equals + 1));
  }
  return params;
}

std::optional<foundation::Json> AppAutoLoginWidget::launchParamsOf(const std::string& url) {
  const auto colon = url.find(':');
  // The scheme is compared exactly, letter case included, and a text without a colon is no link at
  // all.
  if (colon == std::string::npos || url.substr(0, colon) != kScheme) return std::nullopt;
  // The path: after "//host", up to the query or fragment.
  std::string rest = url.substr(colon + 1);
  // Cut before the path is searched, so that a slash inside a query value is not taken for a path
  // separator.
  if (auto end = rest.find_first_of("?#"); end != std::string::npos) rest.resize(end);
  // Drops the host: "//open/class/" becomes "/class/", while "//open" has no path and becomes
  // empty.
  if (rest.rfind("//", 0) == 0) {
    auto slash = rest.find('/', 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
  foundation::Json last = nullptr;
  // After the trailing slashes are gone, "/class" gives "class". A path without any slash, as in
  // "kolumta:class", is taken whole, because rfind's npos plus one wraps to 0. An empty path or a
  // bare "/" leaves null. The component is not percent-decoded, unlike the query.
  if (!rest.empty() && rest != "/") last = rest.substr(rest.rfind('/') + 1);
  return foundation::Json{{"isOpenKolumtaUrl", true}, {"openUrlLastCommponent", last}, {"openUrlParams", queryParams(url)}};
}

void AppAutoLoginWidget::launchFromKLTInvite(const std::string& url) {
  auto params = launchParamsOf(url);
  // A link of another scheme leaves the launch parameters set earlier as they are.
  if (!params) return;
  di::getBeanFromDIContainer<KLTMe>()->setLaunchParams(*params);
}

// ---- polling while active

void KLTMessageWidget::applicationDidBecomeActive(Application&) {
  di::getBeanFromDIContainer<KLTMessageLoopingService>()->addMessageLoopingForce(false);
}

// The counterpart of applicationDidBecomeActive: polling stops here and is added again at the next
// activation.
void KLTMessageWidget::applicationWillResignActive(Application&) {
  di::getBeanFromDIContainer<KLTMessageLoopingService>()->removeMessageLooping();
}

// ---- trying screens by hand

void KPAppTestWedget::testNoticeReview(views::Window& window) {
  window.setRootViewController(
      std::make_shared<views::NavigationController>(std::make_shared<KLTNoticeReviewController>()));
  // Comes after the new root is set, so a window not yet on screen first appears with the review
  // screen.
  window.makeKeyAndVisible();
}
