/*
 * Holds the signed-in user's record and session id, runs the account steps against the user
 * service and announces what changed. A code sign-in or an automatic one writes the reply into the
 * stored record, then sets the session, the record and the push alias, and starts the after-login
 * configuration; logout takes the session and role back. One mutex guards the state and is
 * released before a change is sent, so subscribers may read the state back. awakeFromContainer has
 * to run before the request layer and KLTSignedInUser can see the session and user through this
 * object.
 */
#include "store/KLTMe.h"

#include <utility>

#include "api/ApiHooks.h"
#include "api/ErrorMessages.h"
#include "api/KLTMSIPManager.h"
#include "api/KLTUserService.h"
#include "platform/device/PushClient.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/KLTClass.h"
#include "store/KLTSignedInUser.h"

using foundation::Error;
using foundation::Json;

namespace {

// The callback and its lock belong to the process, not to one KLTMe, so a loader can be set before
// such an object exists.
struct ConfigLoader {
  std::mutex mutex;
  std::function<void()> load;
};

ConfigLoader& configLoader() {
  static ConfigLoader loader;
  return loader;
}

void loadAfterLoginConfig() {
  std::function<void()> load;
  {
    // The callback is copied under the lock and run after it is released; a loader that installs
    // another loader would otherwise block on the same mutex.
    std::lock_guard lock(configLoader().mutex);
    load = configLoader().load;
  }
  if (load) load();
}

Error loginInfoError() { return Error(KLTMe::kErrorDomain, KLTMe::kLoginInfoErrorCode, KLTMe::kLoginInfoErrorText); }

// The request's reply when `usable` accepts it; otherwise the bad-reply error, so that nothing is taken from it.
// A session, a phone number or a code's value that is no non-empty text is a reply of the wrong shape, not a value
// to convert.
rx::Signal<Json> requireReply(const rx::Signal<Json>& request, std::function<bool(const Json&)> usable) {
  // The request is subscribed to only when someone subscribes here, and its subscription is handed
  // back so that the caller can dispose of it.
  return rx::Signal<Json>::create([request, usable](const rx::Subscriber<Json>& out) {
    return request.subscribe(
        [out, usable](const Json& reply) {
          // The object test comes first, so `usable` can look up keys without checking the shape
          // itself.
          if (!reply.is_object() || !usable(reply)) {
            out.sendError(KPAddition::badReplyError());
            return;
          }
          out.sendNext(reply);
        },
        [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
  });
}

// The push service delivers to the signed-in user's id; "" delivers to nobody.
void setPushAlias(const KLTUserEntityPtr& record) {
  device::PushClient::shared().setAlias(record ? record->oid().value_or("") : "");
}

// The value a key-path observation of the record reports: null when there is no record or no value.
Json valueOf(const KLTUserEntityPtr& record, const std::string& key) {
  if (!record) return nullptr;
  return record->valueForKey(key).value_or(Json(nullptr));
}

}  // namespace

// The record can outlive this object through other owners, so its observation is ended here.
KLTMe::~KLTMe() { recordChanges_.dispose(); }

void KLTMe::injectDependencies(di::Container& container) {
  di::Injectable::injectDependencies(container);
  userService = container.get<KLTUserService>();
}

void KLTMe::awakeFromContainer() {
  // The callbacks below are kept outside this object, so they hold it weakly and do not prolong
  // its life. Once it is gone they report no session and no user, and the logout handler does
  // nothing.
  std::weak_ptr<KLTMe> weak = weak_from_this();
  api::setSessionIdProvider([weak]() -> std::optional<std::string> {
    auto self = weak.lock();
    return self ? self->sessionId() : std::nullopt;
  });
  api::setLogoutHandler([weak] {
    if (auto self = weak.lock()) self->logout();
  });
  KLTSignedInUser::setProvider([weak]() -> std::optional<KLTSignedInUserInfo> {
    auto self = weak.lock();
    // The record is taken once, so id, name and role belong to the same user even if another
    // record is installed meanwhile.
    auto record = self ? self->userInfo() : nullptr;
    if (!record) return std::nullopt;
    return KLTSignedInUserInfo{record->oid(), record->name(), record->user_type()};
  });
}

void KLTMe::setAfterLoginConfigLoader(std::function<void()> loader) {
  std::lock_guard lock(configLoader().mutex);
  configLoader().load = std::move(loader);
}

// ---- state

KLTUserEntityPtr KLTMe::userInfo() const {
  // The caller gets its own shared reference, which stays valid when another record takes this
  // one's place.
  std::lock_guard lock(mutex_);
  return userInfo_;
}

std::optional<std::string> KLTMe::sessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

// The value is stored before it is announced, and the lock is released in between: a subscriber
// that calls sessionId() gets the new value and does not block on the mutex.
void KLTMe::setSessionId(std::optional<std::string> sessionId) {
  {
    std::lock_guard lock(mutex_);
    sessionId_ = sessionId;
  }
  sessionChanges_.sendNext(sessionId);
}

std::optional<Json> KLTMe::launchParams() const {
  std::lock_guard lock(mutex_);
  return launchParams_;
}

void KLTMe::setLaunchParams(std::optional<Json> params) {
  std::lock_guard lock(mutex_);
  launchParams_ = std::move(params);
}

// Nothing means there is no record; KLTUserTypeNone means there is a record whose role is not set.
std::optional<KLTUserType> KLTMe::currentUserType() const {
  auto record = userInfo();
  if (!record) return std::nullopt;
  return record->user_type().value_or(KLTUserTypeNone);
}

KLTUserType KLTMe::otherUserType() const {
  switch (currentUserType().value_or(KLTUserTypeNone)) {
    case KLTUserTypeTeacher:
      return KLTUserTypeParent;
    case KLTUserTypeParent:
      return KLTUserTypeTeacher;
    default:
      return KLTUserTypeNone;
  }
}

// Unknown keys give nothing. The user record is not a JSON value and is reached through
// objectForKey instead.
std::optional<Json> KLTMe::valueForKey(const std::string& key) const {
  if (key == "sessionId") {
    auto id = sessionId();
    return id ? std::optional<Json>(*id) : std::nullopt;
  }
  if (key == "launchParams") return launchParams();
  if (key == "currentUserType") {
    auto type = currentUserType();
    return type ? std::optional<Json>(*type) : std::nullopt;
  }
  // Has a value even without a record, namely KLTUserTypeNone, unlike the keys above.
  if (key == "otherUserType") return Json(otherUserType());
  return std::nullopt;
}

void KLTMe::setValueForKey(const std::string& key, const Json& value) {
  // Only the launch parameters are writable from outside.
  if (key == "launchParams") setLaunchParams(value.is_null() ? std::nullopt : std::optional<Json>(value));
}

std::shared_ptr<const foundation::KeyValueCoding> KLTMe::objectForKey(const std::string& key) const {
  if (key == "userInfo") return userInfo();
  return nullptr;
}

// Replaces the record and moves the observation to it. The new observation's handle is stored
// while still empty and filled at the end, so record and handle change together under one lock.
void KLTMe::setUserInfo(KLTUserEntityPtr record) {
  rx::CompositeDisposable follow;
  rx::Disposable previous;
  {
    std::lock_guard lock(mutex_);
    userInfo_ = record;
    previous = recordChanges_;
    recordChanges_ = follow.asDisposable();
  }
  // Disposed outside the lock, since recordDidChange takes the same mutex.
  previous.dispose();
  userInfoChanges_.sendNext(record);
  // Role and name are announced with each new record, even when they equal the previous one's, and
  // as null when the record is taken away.
  roleChanges_.sendNext(valueOf(record, "user_type"));
  nameChanges_.sendNext(valueOf(record, "name"));
  if (!record) return;
  std::weak_ptr<KLTMe> weak = weak_from_this();
  // The plain pointer only serves to compare identities in recordDidChange; a shared one would
  // make the record's own observation keep the record alive.
  const KLTUserEntity* raw = record.get();
  for (const char* key : {"user_type", "name"}) {
    follow.add(record->signalForKey(key).subscribe([weak, raw, key = std::string(key)](const std::optional<Json>& v) {
      if (auto self = weak.lock()) self->recordDidChange(raw, key, v);
    }));
  }
}

void KLTMe::recordDidChange(const KLTUserEntity* record, const std::string& key, const std::optional<Json>& v) {
  {
    std::lock_guard lock(mutex_);
    // A change of a replaced record can still arrive while the switch is under way; it must not be
    // announced as the current user's.
    if (userInfo_.get() != record) return;
  }
  const Json value = v.value_or(Json(nullptr));
  // setUserInfo observes just "user_type" and "name", so the other branch is the name.
  if (key == "user_type") {
    roleChanges_.sendNext(value);
  } else {
    nameChanges_.sendNext(value);
  }
}

std::shared_ptr<KLTUserService> KLTMe::service() {
  // Covers use before injectDependencies has run; the service found is kept for later calls.
  if (!userService) userService = di::getBeanFromDIContainer<KLTUserService>();
  return userService;
}

// ---- account steps

namespace {

// The user who signed in last (nothing when none), read on the store queue and handed over on the main queue. On a
// fresh data directory the read waits for the store file to be made, which must not hold up the first frame.
rx::Signal<KLTUserEntityPtr> lastSignedInUser() {
  return rx::Signal<KLTUserEntityPtr>::create([](const rx::Subscriber<KLTUserEntityPtr>& out) {
    auto read = [out] {
      // The sign-in steps below write "lastLoginTime", which makes it the field to order by.
      auto record = KLTUserEntity::findLastByField(std::string("lastLoginTime"));
      dispatch::mainQueue()->async([out, record] {
        out.sendNext(record);
        out.sendCompleted();
      });
    };
    // Without a store there is no queue to wait for, so the lookup runs on the caller's thread.
    // The result still goes through the main queue, so subscribers are called the same way in both
    // cases.
    if (auto store = KPManagedObject::storage()) {
      store->storageQueue()->async(read);
    } else {
      read();
    }
  });
}

}  // namespace

rx::Signal<Json> KLTMe::autoLogin() {
  std::weak_ptr<KLTMe> weak = weak_from_this();
  return lastSignedInUser().flattenMap([weak](const KLTUserEntityPtr& record) -> rx::Signal<Json> {
    // logout clears the stored session and sets the role to none, so a user who signed out is
    // turned away here without a request. A user who never got a role is turned away too.
    auto self = weak.lock();
    if (!self || !record || !record->session_id() ||
        record->user_type().value_or(KLTUserTypeNone) == KLTUserTypeNone) {
      return rx::Signal<Json>::error(loginInfoError());
    }
    return rx::Signal<Json>::create([self, record](const rx::Subscriber<Json>& out) -> rx::Disposable {
      return self->service()->autoLogin(record->session_id()).subscribe(
          [self, record, out](const Json& reply) {
            // A session is a text: a number or a boolean in its place is a broken reply, and the stored session
            // stays.
            auto session = foundation::json::identityValue(reply, "session_id");
            if (!session) {
              out.sendError(loginInfoError());
              return;
            }
            // Taken when the reply arrives, so a wait in the update queue does not shift the
            // sign-in time.
            const double now = foundation::Clock::nowSeconds();
            record->updateAsync([record, session, now] {
              record->setLastLoginTime(now);
              record->setSession_id(session);
            });
            // The session comes from the reply and not from the record, whose queued update may
            // not have run yet. It is set before the user is announced, so a request sent by a
            // subscriber to that change already carries it.
            self->setSessionId(session);
            self->setUserInfo(record);
            setPushAlias(record);
            out.sendNext(reply);
            out.sendCompleted();
            // Runs after the subscriber has received the reply, whereas verifyLogin starts it
            // before passing the reply on.
            loadAfterLoginConfig();
          },
          [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
    });
  });
}

rx::Signal<Json> KLTMe::getLoginVerify(const std::optional<std::string>& phone) {
  // The code sign-in sends "value" and "encryption" back: a reply without them cannot lead to a sign-in.
  return requireReply(service()->getVerifyCode(phone, kLoginVerifyRequestCode), [](const Json& reply) {
    return foundation::json::identityValue(reply, "value") && foundation::json::identityValue(reply, "encryption");
  });
}

rx::Signal<Json> KLTMe::verifyLogin(const std::optional<std::string>& phone,
                                    const std::optional<std::string>& rand_chars,
                                    const std::optional<std::string>& value,
                                    const std::optional<std::string>& encryption) {
  // The strong reference keeps this object alive as long as the mapped signal exists, so the reply
  // can always be stored.
  auto self = shared_from_this();
  // A sign-in needs the session and the phone of the user it stores.
  auto request = requireReply(service()->verifyAccount(phone, rand_chars, value, encryption), [](const Json& reply) {
    return foundation::json::identityValue(reply, "session_id") && foundation::json::identityValue(reply, "phone");
  });
  // Runs only for replies that passed the check above, so session and phone are both present.
  return request.map([self](const Json& reply) {
    auto session = foundation::json::identityValue(reply, "session_id");
    auto record = KLTUserEntity::findOrInsertByPhone(foundation::json::identityValue(reply, "phone"));
    if (record) {
      const double now = foundation::Clock::nowSeconds();
      const KLTUserType type = userTypeFromJson(reply, "user_type").value_or(KLTUserTypeNone);
      // The update finishes before setUserInfo below reads role and name to announce them. That is
      // also why the block may capture the locals by reference.
      record->updateSync([&] {
        record->setValuesForKeysWithDictionary(reply);
        record->setSession_id(session);
        record->setLastLoginTime(now);
        // Set after the bulk copy so that the parsed role has the last word. A reply without a
        // usable role stores KLTUserTypeNone, which autoLogin refuses later.
        record->setUser_type(type);
      });
    }
    self->setSessionId(session);
    self->setUserInfo(record);
    setPushAlias(record);
    loadAfterLoginConfig();
    return reply;
  });
}

rx::Signal<Json> KLTMe::activationAccountWithName(const std::optional<std::string>& name) {
  auto self = shared_from_this();
  auto request = requireReply(service()->activationAccount(name), [](const Json& reply) {
    // Here the user's fields sit in a nested "user" object; its phone is the key of the row to
    // store.
    auto user = foundation::json::nonNullValue(reply, "user");
    return user && user->is_object() && foundation::json::identityValue(*user, "phone");
  });
  return request.map([self, name](const Json& reply) {
    const Json user = foundation::json::nonNullValue(reply, "user").value_or(Json::object());
    auto record = KLTUserEntity::findOrInsertByPhone(foundation::json::identityValue(user, "phone"));
    if (record) {
      const double now = foundation::Clock::nowSeconds();
      const KLTUserType type = userTypeFromJson(user, "user_type").value_or(KLTUserTypeNone);
      record->updateSync([&] {
        // Written before the reply's fields, so a name in the reply can replace the one passed in.
        record->setName(name);
        if (user.is_object()) record->setValuesForKeysWithDictionary(user);
        record->setLastLoginTime(now);
        record->setUser_type(type);
      });
    }
    // Only the user changes in this step: sessionId_ keeps its value and the after-login
    // configuration is not started.
    self->setUserInfo(record);
    setPushAlias(record);
    return reply;
  });
}

rx::Signal<Json> KLTMe::chooseRole(KLTUserType userType) {
  std::weak_ptr<KLTMe> weak = weak_from_this();
  auto request = service()->chooseRole(userType);
  return rx::Signal<Json>::create([weak, request, userType](const rx::Subscriber<Json>& out) {
    return request.subscribe(
        [weak, out, userType](const Json& reply) {
          // The record is looked up when the reply arrives, not when the request is made, so the
          // role goes to whoever is the current user by then. Without a record the step fails even
          // though the service accepted it.
          auto self = weak.lock();
          auto record = self ? self->userInfo() : nullptr;
          if (!record) {
            out.sendError(Error(kClientErrorDomain, kNotSignedInErrorCode, kNotSignedInErrorText));
            return;
          }
          // The role is not announced here; subscribers hear of it through the observation made in
          // setUserInfo. The update is queued, so the reply may be passed on before the role is
          // stored.
          record->updateAsync([record, userType] { record->setUser_type(userType); });
          out.sendNext(reply);
          out.sendCompleted();
        },
        [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
  });
}

// Only sends the name to the service; the stored record is not changed here.
rx::Signal<Json> KLTMe::updateName(const std::optional<std::string>& name) {
  return service()->editInfo(name, std::nullopt, std::nullopt);
}

void KLTMe::logout() {
  // Nobody signed in (a 401 of a request that left before the sign-out, or of one sent without a session): nothing
  // to clear and nothing to announce, so the role is not announced again and nothing is fetched for it.
  {
    std::lock_guard lock(mutex_);
    // Test and reset share one lock, so when several requests fail with 401 at the same time only
    // the first call goes on and the login notification is posted once.
    if (!sessionId_) return;
    sessionId_.reset();
  }
  sessionChanges_.sendNext(std::nullopt);
  // userInfo_ keeps its record. Clearing the stored session and role is what stops autoLogin from
  // signing this user in at the next start.
  if (auto record = userInfo()) {
    record->updateAsync([record] {
      record->setSession_id(std::nullopt);
      record->setUser_type(KLTUserTypeNone);
    });
  }
  KLTMSIPManager::shareInstance().clearIPs();
  device::PushClient::shared().setAlias("");
  foundation::NotificationCenter::defaultCenter().post(KLTShowLoginNotification);
  device::PushClient::shared().setAlias("");
  // Without a default container there is no KLTClass object to ask, so the class lists are left
  // alone.
  if (di::hasDefaultContainer()) {
    auto classes = di::getBeanFromDIContainer<KLTClass>();
    classes->refreshParentClasses(std::nullopt);
    classes->refreshTeacherClasses(std::nullopt);
  }
}

void KLTMe::loadInfoWithPhone(const std::optional<std::string>& phone) {
  // When no record is found for the phone, the current one is dropped and role and name are
  // announced as null. The session id is not touched.
  setUserInfo(KLTUserEntity::findByPhone(phone));
}

// ---- older block operations

using OptionalText = std::optional<std::string>;

void KLTMe::loginWithAccount(const OptionalText&, const OptionalText&, Completion, Failure) {}
void KLTMe::autoLoginWithCompletion(Completion, Failure) {}
void KLTMe::registerWithAccount(const OptionalText&, const OptionalText&, const OptionalText&, Completion, Failure) {}
void KLTMe::getVeriCode(const OptionalText&, Completion, Failure) {}
void KLTMe::resetPassword(const OptionalText&, const OptionalText&, const OptionalText&, const OptionalText&,
                          const OptionalText&, Completion, Failure) {}
void KLTMe::loadInfoWithUId(const OptionalText&) {}

// ---- change signals

rx::Signal<Json> KLTMe::didChangeRole() const { return roleChanges_.signal().deliverOnMain(); }

// Sends null when the record is taken away or has no name. Changes may be sent from any thread, so
// subscribers receive them on the main queue.
rx::Signal<Json> KLTMe::didChangeName() const { return nameChanges_.signal().deliverOnMain(); }

rx::Signal<std::optional<std::string>> KLTMe::didChangeSessionId() const {
  // Delivery comes after the change itself, so sessionId() may already hold a newer value than the
  // one received.
  return sessionChanges_.signal().deliverOnMain();
}

rx::Signal<KLTUserEntityPtr> KLTMe::didChangeUserInfo() const { return userInfoChanges_.signal().deliverOnMain(); }
