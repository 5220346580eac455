/*
 * Keeps the app's message connection in step with the signed-in user and passes on what arrives
 * over it. At launch msConfig registers the widget as delegate on the main queue, then bindARC
 * subscribes to session, user and configuration changes. These lead to connection, and the end of
 * a session to disConnect. Incoming data messages are handed to the receivers, acknowledged and
 * counted; a login on another device raises an alert that ends in logout. The alert presenter and
 * a replacement manager are shared by all widgets and guarded by one mutex.
 */
#include "app/KLTMSWidget.h"

#include <mutex>

#include "api/ApiHooks.h"
#include "frame/DateHelpers.h"
#include "store/KLTAppConfig.h"
#include "msgservice/AutoConnectManager.h"
#include "msgservice/KLTMSReceivers.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTAlertView.h"

namespace {

// Both fields may be null: then the app's own alert and the manager's shared instance are used.
struct Shared {
  std::mutex mutex;
  KLTMSWidget::AlertPresenter presenter;
  std::shared_ptr<KLTMSManager> manager;
};

Shared& shared() {
  static Shared s;
  return s;
}

void record(const std::string& event) { device::Analytics::shared().event(event); }

const std::string kOfflineAddressee(24, '0');

// The app's alert view with the message as its text and one button per title.
void showOtherDeviceAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                   std::function<void(int)> onClick) {
  auto view = std::make_shared<KLTAlertView>();
  view->setButtonTitles(buttons);
  view->setTitle(title);
  view->setContent(message);
  view->contentLabel()->setNumberOfLines(0);
  // The alert is closed before the click is passed on, so it is already dismissed when the logout
  // starts.
  view->onButtonTouchUpInside = [onClick = std::move(onClick)](CustomAlertView& shown, int index) {
    shown.close();
    onClick(index);
  };
  view->show();
}

}  // namespace

void KLTMSWidget::setAlertPresenter(AlertPresenter presenter) {
  std::lock_guard lock(shared().mutex);
  shared().presenter = std::move(presenter);
}

// The inner block releases the lock before shareInstance is called, so that call never runs under
// the mutex.
std::shared_ptr<KLTMSManager> KLTMSWidget::msManager() {
  {
    std::lock_guard lock(shared().mutex);
    if (shared().manager) return shared().manager;
  }
  return KLTMSManager::shareInstance();
}

void KLTMSWidget::setMSManagerForTesting(std::shared_ptr<KLTMSManager> manager) {
  std::lock_guard lock(shared().mutex);
  shared().manager = std::move(manager);
}

KLTMSWidget::~KLTMSWidget() { lifetime_.end(); }

bool KLTMSWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) {
  msConfig();
  bindARC();
  return false;
}

// The widget has to be owned by a shared_ptr before this runs, otherwise shared_from_this throws.
void KLTMSWidget::msConfig() {
  auto manager = msManager();
  manager->setOpenEncryption(true);
  auto self = shared_from_this();
  manager->addDelegate(std::static_pointer_cast<KLTMSManagerDelegate>(self), dispatch::mainQueue());
  manager->msMessageManager()->addDelegate(std::static_pointer_cast<KLTMSMessageManagerDelegate>(self),
                                           dispatch::mainQueue());
}

void KLTMSWidget::bindARC() {
  auto config = di::getBeanFromDIContainer<KLTAppConfig>();
  auto me = di::getBeanFromDIContainer<KLTMe>();
  // Only the user's oid is passed on, or null without a user. The subscriber uses the value merely
  // as a trigger.
  auto userChanges = me->didChangeUserInfo().map([](const KLTUserEntityPtr& record) {
    if (!record) return foundation::Json(nullptr);
    auto oid = record->oid();
    return foundation::Json{{"oid", oid ? foundation::Json(*oid) : foundation::Json(nullptr)}};
  });
  bindARC(me->didChangeSessionId(), userChanges, config->didLoadConfig02());
}

void KLTMSWidget::bindARC(rx::Signal<std::optional<std::string>> sessionChanges,
                          rx::Signal<foundation::Json> userChanges,
                          rx::Signal<std::shared_ptr<KLTAppConfig>> configArrivals) {
  std::weak_ptr<KLTMSWidget> weak = weak_from_this();
  // Each arrival of the configuration fills the address manager before the connection is tried.
  auto servers = configArrivals.map([](const std::shared_ptr<KLTAppConfig>& config) {
    if (config) {
      if (auto list = config->config02ValueForKeyPath("common.ms_address")) {
        KLTMSIPManager::shareInstance().addServers(*list);
      }
    }
    // Returned even without a configuration or address list, so that the arrival still counts for
    // combineLatest; connection then decides whether there is an address to use.
    return true;
  });
  // Nothing happens until session, user and configuration have each delivered a value; after that,
  // a change in any of them tries again. The combined values are ignored, and the current session
  // and user id are read at the moment of the call.
  lifetime_ += rx::combineLatest(sessionChanges, userChanges, servers)
                   .takeUntil(lifetime_)
                   .subscribe([weak](const auto&) {
                     if (auto self = weak.lock()) self->connection(api::currentSessionId(), KLTSignedInUser::userId());
                   });
  lifetime_ += sessionChanges.filter([](const std::optional<std::string>& session) { return !session.has_value(); })
                   .takeUntil(lifetime_)
                   .subscribe([weak](const std::optional<std::string>&) {
                     if (auto self = weak.lock()) self->disConnect();
                   });
}

// A missing or empty session or user id, or no usable server address, ends the attempt with an
// analytics event. There is no retry here; the next change seen by bindARC brings the next
// attempt.
void KLTMSWidget::connection(const std::optional<std::string>& session, const std::optional<std::string>& userId) {
  if (!session || session->empty() || !userId || userId->empty()) {
    record("ms_login_session_or_user_error");
    return;
  }
  auto& ips = KLTMSIPManager::shareInstance();
  auto address = ips.getRecommondedIP();
  if (!ips.hasEnabelServerAddress() || !address) {
    record("ms_login_not_ip");
    return;
  }
  if (!address->empty() && address->back() == '/') address->pop_back();
  KLTMSManager::setWSServerAddress("ws://" + *address + "/app");
  auto manager = msManager();
  // The address is updated in any case, but a connection is started only from a state above 1.
  if (manager->connectState() > 1) manager->connectWithSession(*session, *userId);
}

void KLTMSWidget::disConnect() {
  // Also without an open connection: during an outage the client keeps trying to reconnect with the session that
  // has just ended, and disConnect is what switches that off.
  msManager()->disConnect();
}

void KLTMSWidget::kltmsManagerDidConnect(KLTMSManager&) { record("ms_did_login"); }

void KLTMSWidget::kltmsManagerOnDisconnect(KLTMSManager&, const KLTMSError&, bool) { record("ms_disconnect"); }

void KLTMSWidget::kltmsManagerUserLoginWithOtherDevice(KLTMSManager&, const KLTMSMessagePtr& message) {
  record("ms_other_device_login");
  double seconds = foundation::Clock::nowSeconds();
  if (message) {
    try {
      // The package id is read as hexadecimal milliseconds: "18bcfe56800" is 1700000000000, so
      // 1700000000 seconds. An id that is not a number or is too large throws, and the current
      // time set above stays in use.
      seconds = static_cast<double>(std::stoull(message->pkgId(), nullptr, 16)) / 1000.0;
    } catch (const std::exception&) {
    }
  }
  AlertPresenter presenter;
  {
    // The presenter is copied under the lock and called outside it, since one that called
    // setAlertPresenter would otherwise block on the mutex already held.
    std::lock_guard lock(shared().mutex);
    presenter = shared().presenter;
  }
  if (!presenter) presenter = showOtherDeviceAlert;
  std::weak_ptr<KLTMSWidget> weak = weak_from_this();
  presenter("", otherDeviceText(seconds), {"确定"}, [weak](int index) {
    if (auto self = weak.lock()) self->alertViewClickedButtonAtIndex(index);
  });
}

// Shows hours and minutes in local time, without a date.
std::string KLTMSWidget::otherDeviceText(double seconds) {
  return "当前账号于" + DateExtension::localDateTimeWithFormatString(seconds, "HH:mm") +
         "在其他设备上登陆，若要在此设备上继续操作，请重新登陆。";
}

// The index is ignored: whichever button is pressed, the user is logged out.
void KLTMSWidget::alertViewClickedButtonAtIndex(int) { api::logoutCurrentUser(); }

// Only the system message with main type 1 and service and sub type 0 triggers the ready request;
// others are dropped.
void KLTMSWidget::msMessageManagerDidRevicedSystemMsg(KLTMSMessageManager&, const KLTMSMessagePtr& message) {
  if (message && message->mainType() == 1 && message->serviceType() == 0 && message->subType() == 0) loginAndReady();
}

void KLTMSWidget::loginAndReady() {
  msManager()->sendToId(KLTRequesOffineMessage::initWithReady(), kOfflineAddressee);
}

void KLTMSWidget::msMessageManagerDidReviced(KLTMSMessageManager&, const KLTMSMessagePtr& message) {
  reviceMessage(message);
}

// Messages of another data type are neither handled, acknowledged nor counted. The null check here
// covers the methods below, which use the message without testing it.
void KLTMSWidget::reviceMessage(const KLTMSMessagePtr& message) {
  if (!message || message->dataType() != 2) return;
  jsonData(message);
  recordRevicedAnalytic(message);
}

// The acknowledgement follows the handling, so an exception thrown by the receivers would leave
// the message unacknowledged.
void KLTMSWidget::jsonData(const KLTMSMessagePtr& message) {
  auto entity = message->toSubClassObject<KLTMSMessageEntity>();
  di::getBeanFromDIContainer<KLTMSReceiverManager>()->handleMSMsg(entity);
  sendAckWithMessage(*message);
}

void KLTMSWidget::sendAckWithMessage(const KLTMSMessage& message) {
  msManager()->sendAck(KLTRequesOffineMessage::initWithRevicedMessage(message));
}

void KLTMSWidget::recordRevicedAnalytic(const KLTMSMessagePtr& message) {
  // Stays empty if the content is absent, is not JSON or has no id. The event is sent all the
  // same, its text then starting with the separator.
  std::string messageId;
  if (auto data = message->contentData()) {
    auto json = foundation::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (json) {
      if (auto id = foundation::valueForKeyPath(*json, "n_data.message_id")) {
        messageId = foundation::json::stringValue(*id).value_or("");
      }
    }
  }
  // The parts are message id, package id, UTC time of receipt, group id and user id, as in "m1 |
  // 18bcfe56800 | time | g1 | u1".
  const std::string pkg = messageId + " | " + message->pkgId() + " | " +
                          DateExtension::utcDateTime(foundation::Clock::nowSeconds()) + " | " + message->groupId() +
                          " | " + KLTSignedInUser::userId().value_or("");
  device::Analytics::shared().event("test_ms_msg_receive_count", foundation::Json{{"pkg", pkg}});
}
