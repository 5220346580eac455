#pragma once
// The server's account operations: login verification code, code sign-in, automatic sign-in with a stored
// session, role choice, renaming and activation, and the older password, update and gift operations. Created
// eagerly with the container. Every operation returns a cold signal (the cleaned reply, or the request error);
// the overloads with success and failure blocks send the same request at once.
#include <cstdint>
#include <optional>
#include <string>

#include "api/KLTBaseHttpService.h"
#include "frame/KLTUserType.h"

class KLTUserService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTUserService";
  std::string serviceType() const override { return kClassName; }

  // POST "getVerifyCode": phone, code (the client's fixed code; always sent).
  rx::Signal<foundation::Json> getVerifyCode(const Text& phone, const std::string& code);
  // POST "verifyAccount": phone, rand_chars (the typed code), value and encryption (from the code reply).
  rx::Signal<foundation::Json> verifyAccount(const Text& phone, const Text& rand_chars, const Text& value,
                                             const Text& encryption);
  // PUT "autoLogin": the stored session_id, sent even when another session is current (none when absent).
  rx::Signal<foundation::Json> autoLogin(const Text& session_id);
  // PUT "chooseRole": user_type (a KLTUserType).
  rx::Signal<foundation::Json> chooseRole(KLTUserType user_type);
  // PUT "editInfo": name, old_password, new_password.
  rx::Signal<foundation::Json> editInfo(const Text& name, const Text& old_password, const Text& new_password);
  // PUT "activationAccount": name.
  rx::Signal<foundation::Json> activationAccount(const Text& name);
  // POST "register": phone, name, password.
  rx::Signal<foundation::Json> registerUser(const Text& phone, const Text& name, const Text& password);
  // POST "login": account, password.
  rx::Signal<foundation::Json> login(const Text& account, const Text& password);
  // POST "resetPsw": phone, password, value, encryption, rand_chars (from verifyCode).
  rx::Signal<foundation::Json> resetPswAccount(const Text& phone, const Text& password, const Text& value,
                                               const Text& encryption, const Text& verifyCode);
  // GET "verifyCode": phone, rand_chars, value, encryption.
  rx::Signal<foundation::Json> verifyCode(const Text& phone, const Text& rand_chars, const Text& value,
                                          const Text& encryption);
  // POST "iosUpdate": version.
  rx::Signal<foundation::Json> iosUpdate(const Text& version);
  // POST "get_gift_list": platform, count, giftid (integers, always sent).
  rx::Signal<foundation::Json> get_gift_list(std::int32_t platform, std::int32_t count, std::int32_t giftid);
  // POST "get_gift_info": giftid (integer).
  rx::Signal<foundation::Json> get_gift_info(std::int32_t giftid);
  // POST "check_gift_exchg": giftid (as given; not sent when null), access_token.
  rx::Signal<foundation::Json> check_gift_exchg(const foundation::Json& giftid, const Text& access_token);

  // Block forms of the same requests.
  void getVerifyCode(const Text& phone, const std::string& code, Success success, Failure failure);
  void verifyAccount(const Text& phone, const Text& rand_chars, const Text& value, const Text& encryption,
                     Success success, Failure failure);
  void autoLogin(const Text& session_id, Success success, Failure failure);
  void chooseRole(KLTUserType user_type, Success success, Failure failure);
  void editInfo(const Text& name, const Text& old_password, const Text& new_password, Success success,
                Failure failure);
  void activationAccount(const Text& name, Success success, Failure failure);
  void registerUser(const Text& phone, const Text& name, const Text& password, Success success, Failure failure);
  void login(const Text& account, const Text& password, Success success, Failure failure);
  void resetPswAccount(const Text& phone, const Text& password, const Text& value, const Text& encryption,
                       const Text& verifyCode, Success success, Failure failure);
  void verifyCode(const Text& phone, const Text& rand_chars, const Text& value, const Text& encryption,
                  Success success, Failure failure);
  void iosUpdate(const Text& version, Success success, Failure failure);
  void get_gift_list(std::int32_t platform, std::int32_t count, std::int32_t giftid, Success success,
                     Failure failure);
  void get_gift_info(std::int32_t giftid, Success success, Failure failure);
  void check_gift_exchg(const foundation::Json& giftid, const Text& access_token, Success success, Failure failure);

  // The text encrypted with the string cipher and the cache password; std::nullopt for none.
  static std::optional<std::string> AESEncryptString(const Text& text);
};
