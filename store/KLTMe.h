#pragma once
// The current user: the one object that knows who is signed in on the device. It holds the signed-in user's
// stored record (`userInfo`), the session id every request carries, the role, and the parameters of the link that
// opened the app, and it performs every step that changes them: automatic sign-in with the stored session, the
// login verification code, code sign-in, activation, role choice, renaming and sign-out.
//
// One container singleton; its only declared dependency is the user service. When the container has made it, it
// becomes the session reader and the sign-out of the API client (api::setSessionIdProvider, setLogoutHandler)
// and the store's signed-in user (KLTSignedInUser::setProvider).
//
// Signal operations return cold signals: every subscription runs the steps again, request included; disposing of
// a subscription cancels nothing. Values arrive on the thread on which the user service answers (the main thread).
// Key paths read by other code: "userInfo.oid", "userInfo.name", "userInfo.user_type", "userInfo.phone".
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "platform/di/Container.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTUserEntity.h"

class KLTUserService;

// Posted (no object) on the default centre when the user is signed out: the root container shows the sign-in.
inline constexpr char KLTShowLoginNotification[] = "KLTShowLoginNotification";

class KLTMe : public di::Injectable,
              public foundation::KeyValueCoding,
              public std::enable_shared_from_this<KLTMe> {
 public:
  // Sign-in information that cannot be used: no stored user, no stored session, no role, or no session in the
  // server's automatic sign-in reply.
  static constexpr const char* kErrorDomain = "com.tesmar.kolumta";
  static constexpr std::int64_t kLoginInfoErrorCode = 1000;
  static constexpr const char* kLoginInfoErrorText = "登录信息有误，重新登录";
  // Role choice answered while nobody is signed in.
  static constexpr const char* kClientErrorDomain = "com.tesmar.klt.client";
  static constexpr std::int64_t kNotSignedInErrorCode = 1234;
  static constexpr const char* kNotSignedInErrorText = "请确保已成功登录!";
  // The fixed "code" field of every verification-code request.
  static constexpr const char* kLoginVerifyRequestCode = "t58mnvpa//kxug7lefyzTaWulm";

  KLTMe() = default;
  ~KLTMe() override;

  // Declared dependency.
  std::shared_ptr<KLTUserService> userService;

  void injectDependencies(di::Container& container) override;
  // Installs this instance as the session reader, the 401 sign-out and the store's signed-in user.
  void awakeFromContainer() override;

  // Loads the post-sign-in server configuration; called after every successful automatic or code sign-in. The
  // configuration holder installs it (nothing is loaded until then). Any thread.
  static void setAfterLoginConfigLoader(std::function<void()> loader);

  // ---- state (safe to read from any thread)
  // The signed-in user's stored record; nothing before any sign-in step set it. Sign-out keeps it.
  KLTUserEntityPtr userInfo() const;
  // The session of the current sign-in; nothing when signed out.
  std::optional<std::string> sessionId() const;
  // The link that opened the app ("isOpenKolumtaUrl", "openUrlLastCommponent", "openUrlParams"), or nothing.
  std::optional<foundation::Json> launchParams() const;
  void setLaunchParams(std::optional<foundation::Json> params);
  // "userInfo.user_type": KLTUserTypeNone for no role (also after sign-out); nothing without a record. Code that does
  // not hold the current user asks KLTSignedInUser, which this object answers.
  std::optional<KLTUserType> currentUserType() const;
  // The parent when the current type is the teacher, the teacher when it is the parent, otherwise none.
  KLTUserType otherUserType() const;

  // ---- key-value coding: "sessionId", "launchParams" (also settable), "currentUserType", "otherUserType"; the
  // object "userInfo", so key paths such as "userInfo.oid" walk into the record.
  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
  std::shared_ptr<const foundation::KeyValueCoding> objectForKey(const std::string& key) const override;

  // ---- account steps
  // Automatic sign-in with the stored session of the user who signed in last: the server's reply, then
  // completion; error 1000 (kErrorDomain) without a usable stored sign-in or without a session in the reply;
  // otherwise the request error.
  virtual rx::Signal<foundation::Json> autoLogin();
  // Asks the server to send a login code to the phone; the reply carries "value", "encryption", "rand_chars".
  // A reply without "value" and "encryption" texts fails with KPAddition::badReplyError().
  rx::Signal<foundation::Json> getLoginVerify(const std::optional<std::string>& phone);
  // Code sign-in: the typed code goes as "rand_chars", with "value" and "encryption" from the code reply. The
  // reply after the record (found or made by the reply's "phone") and the session were stored. A reply without
  // a "session_id" or "phone" text fails with KPAddition::badReplyError(), and nothing is taken from it.
  rx::Signal<foundation::Json> verifyLogin(const std::optional<std::string>& phone,
                                           const std::optional<std::string>& rand_chars,
                                           const std::optional<std::string>& value,
                                           const std::optional<std::string>& encryption);
  // Activates a new account: the reply after its "user" (found or made by "user.phone") was stored. The session
  // stays as it is. A reply without a user with a phone fails with KPAddition::badReplyError(), storing nothing.
  rx::Signal<foundation::Json> activationAccountWithName(const std::optional<std::string>& name);
  // Chooses or switches the role (parent or teacher): the server's reply, then completion. The stored type changes
  // (asynchronously) after the value was sent; error 1234 (kClientErrorDomain) when the server answered while
  // nobody was signed in.
  rx::Signal<foundation::Json> chooseRole(KLTUserType userType);
  // Renames the user on the server. The stored record is not changed here: callers write the reply's "name".
  rx::Signal<foundation::Json> updateName(const std::optional<std::string>& name);
  // Signs out locally at once (no request): session cleared, stored session and role cleared, message-service
  // addresses cleared, push alias "", KLTShowLoginNotification posted, class lists emptied. Without a session
  // (nobody signed in) it changes and announces nothing.
  void logout();
  // `userInfo` becomes the stored record of the phone, nothing when there is none.
  void loadInfoWithPhone(const std::optional<std::string>& phone);

  // ---- older block operations, kept for their callers' sake: they send nothing, change nothing and call
  // neither block.
  using Completion = std::function<void(const foundation::Json&)>;
  using Failure = std::function<void(const foundation::Error&)>;
  void loginWithAccount(const std::optional<std::string>& account, const std::optional<std::string>& pwd,
                        Completion completion, Failure failure);
  void autoLoginWithCompletion(Completion completion, Failure failure);
  void registerWithAccount(const std::optional<std::string>& account, const std::optional<std::string>& name,
                           const std::optional<std::string>& pwd, Completion completion, Failure failure);
  void getVeriCode(const std::optional<std::string>& phone, Completion completion, Failure failure);
  void resetPassword(const std::optional<std::string>& password, const std::optional<std::string>& account,
                     const std::optional<std::string>& verifyCode, const std::optional<std::string>& value,
                     const std::optional<std::string>& encryption, Completion completion, Failure failure);
  void loadInfoWithUId(const std::optional<std::string>& uid);

  // ---- change signals: the new value at "userInfo.user_type" / "userInfo.name" (null when absent) each time the
  // record is replaced or its attribute changes, on the main thread; nothing at subscription.
  virtual rx::Signal<foundation::Json> didChangeRole() const;
  rx::Signal<foundation::Json> didChangeName() const;
  // The new session each time a sign-in step or the sign-out sets it (nothing at sign-out), and the new record
  // each time a sign-in step sets `userInfo`; on the main thread, nothing at subscription.
  rx::Signal<std::optional<std::string>> didChangeSessionId() const;
  rx::Signal<KLTUserEntityPtr> didChangeUserInfo() const;

 protected:
  rx::Subject<foundation::Json> roleChanges_;
  rx::Subject<foundation::Json> nameChanges_;
  rx::Subject<std::optional<std::string>> sessionChanges_;
  rx::Subject<KLTUserEntityPtr> userInfoChanges_;

 private:
  // Replaces the record and announces its role and name; follows the record's own changes from now on.
  void setUserInfo(KLTUserEntityPtr record);
  void setSessionId(std::optional<std::string> sessionId);
  // Hands a change of one of the record's attributes on, unless the record has been replaced meanwhile.
  void recordDidChange(const KLTUserEntity* record, const std::string& key, const std::optional<foundation::Json>& v);
  std::shared_ptr<KLTUserService> service();

  mutable std::mutex mutex_;
  KLTUserEntityPtr userInfo_;
  std::optional<std::string> sessionId_;
  std::optional<foundation::Json> launchParams_;
  rx::Disposable recordChanges_;
};
