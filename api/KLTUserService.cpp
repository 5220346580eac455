/*
 * Turns each account operation into one HTTP request and offers it in two forms. A helper in the
 * unnamed namespace builds the Call from a verb, an operation name and named parameters. The
 * signal form hands that Call to signalOf and the block form hands an identical one to send with
 * two callbacks, so a change in the helper reaches both. Nothing is kept between calls: what one
 * reply supplies for the next request has to be passed in by the caller. AESEncryptString stands
 * apart and sends nothing.
 */
#include "api/KLTUserService.h"

#include "frame/Ciphers.h"

using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

namespace {

// Each operation's request, shared by its signal and block forms.
Call getVerifyCodeCall(const Text& phone, const std::string& code) {
  // The code is a plain std::string, so unlike the phone it has no absent state and goes in
  // without text().
  return {Verb::Post, "getVerifyCode", {{"phone", text(phone)}, {"code", code}}};
}
Call verifyAccountCall(const Text& phone, const Text& rand_chars, const Text& value, const Text& encryption) {
  // All four arguments are Text, so a swapped pair compiles and is sent under the wrong keys.
  // rand_chars is the second argument here, while resetPswCall takes the value for that key last.
  return {Verb::Post, "verifyAccount",
          {{"phone", text(phone)}, {"rand_chars", text(rand_chars)}, {"value", text(value)},
           {"encryption", text(encryption)}}};
}
Call autoLoginCall(const Text& session_id) { return {Verb::Put, "autoLogin", {{"session_id", text(session_id)}}}; }
Call chooseRoleCall(KLTUserType user_type) { return {Verb::Put, "chooseRole", {{"user_type", user_type}}}; }
Call editInfoCall(const Text& name, const Text& old_password, const Text& new_password) {
  // No argument is checked against another here, so which of the three go together is for the
  // caller to decide.
  return {Verb::Put, "editInfo",
          {{"name", text(name)}, {"old_password", text(old_password)}, {"new_password", text(new_password)}}};
}
Call activationAccountCall(const Text& name) { return {Verb::Put, "activationAccount", {{"name", text(name)}}}; }
Call registerCall(const Text& phone, const Text& name, const Text& password) {
  // "register" is a reserved word in C++ and cannot name a method, so the public methods for this
  // operation are called registerUser.
  return {Verb::Post, "register", {{"phone", text(phone)}, {"name", text(name)}, {"password", text(password)}}};
}
Call loginCall(const Text& account, const Text& password) {
  return {Verb::Post, "login", {{"account", text(account)}, {"password", text(password)}}};
}
Call resetPswCall(const Text& phone, const Text& password, const Text& value, const Text& encryption,
                  const Text& verifyCode) {
  // The public method is resetPswAccount, but the operation is "resetPsw". The verifyCode argument
  // travels as "rand_chars", the key that verifyAccountCall and verifyCodeCall also use; renaming
  // the key to match the argument would change the request.
  return {Verb::Post, "resetPsw",
          {{"phone", text(phone)}, {"password", text(password)}, {"value", text(value)},
           {"encryption", text(encryption)}, {"rand_chars", text(verifyCode)}}};
}
Call verifyCodeCall(const Text& phone, const Text& rand_chars, const Text& value, const Text& encryption) {
  // The same four fields as in verifyAccountCall, but sent with GET to another operation.
  return {Verb::Get, "verifyCode",
          {{"phone", text(phone)}, {"rand_chars", text(rand_chars)}, {"value", text(value)},
           {"encryption", text(encryption)}}};
}
Call iosUpdateCall(const Text& version) { return {Verb::Post, "iosUpdate", {{"version", text(version)}}}; }
Call giftListCall(std::int32_t platform, std::int32_t count, std::int32_t giftid) {
  // Three integers in a row: giftListCall(1, 20, 0) sends platform 1, count 20 and giftid 0, and
  // exchanged arguments would still compile.
  return {Verb::Post, "get_gift_list", {{"platform", platform}, {"count", count}, {"giftid", giftid}}};
}
Call giftInfoCall(std::int32_t giftid) { return {Verb::Post, "get_gift_info", {{"giftid", giftid}}}; }
Call giftExchangeCall(const Json& giftid, const Text& access_token) {
  // giftid is a Json here and an integer in giftInfoCall, so a number or a string goes into the
  // request with the type the caller gave it.
  return {Verb::Post, "check_gift_exchg", {{"giftid", giftid}, {"access_token", text(access_token)}}};
}

}  // namespace

rx::Signal<Json> KLTUserService::getVerifyCode(const Text& phone, const std::string& code) {
  // The Call is built when the method runs, not when the signal is subscribed to, so the signal
  // carries the arguments as they were at this moment.
  return signalOf(getVerifyCodeCall(phone, code));
}
rx::Signal<Json> KLTUserService::verifyAccount(const Text& phone, const Text& rand_chars, const Text& value,
                                               const Text& encryption) {
  return signalOf(verifyAccountCall(phone, rand_chars, value, encryption));
}
rx::Signal<Json> KLTUserService::autoLogin(const Text& session_id) { return signalOf(autoLoginCall(session_id)); }
rx::Signal<Json> KLTUserService::chooseRole(KLTUserType user_type) { return signalOf(chooseRoleCall(user_type)); }
rx::Signal<Json> KLTUserService::editInfo(const Text& name, const Text& old_password, const Text& new_password) {
  return signalOf(editInfoCall(name, old_password, new_password));
}
rx::Signal<Json> KLTUserService::activationAccount(const Text& name) { return signalOf(activationAccountCall(name)); }
rx::Signal<Json> KLTUserService::registerUser(const Text& phone, const Text& name, const Text& password) {
  return signalOf(registerCall(phone, name, password));
}
rx::Signal<Json> KLTUserService::login(const Text& account, const Text& password) {
  return signalOf(loginCall(account, password));
}
rx::Signal<Json> KLTUserService::resetPswAccount(const Text& phone, const Text& password, const Text& value,
                                                 const Text& encryption, const Text& verifyCode) {
  return signalOf(resetPswCall(phone, password, value, encryption, verifyCode));
}
rx::Signal<Json> KLTUserService::verifyCode(const Text& phone, const Text& rand_chars, const Text& value,
                                            const Text& encryption) {
  return signalOf(verifyCodeCall(phone, rand_chars, value, encryption));
}
rx::Signal<Json> KLTUserService::iosUpdate(const Text& version) { return signalOf(iosUpdateCall(version)); }
rx::Signal<Json> KLTUserService::get_gift_list(std::int32_t platform, std::int32_t count, std::int32_t giftid) {
  return signalOf(giftListCall(platform, count, giftid));
}
rx::Signal<Json> KLTUserService::get_gift_info(std::int32_t giftid) { return signalOf(giftInfoCall(giftid)); }
rx::Signal<Json> KLTUserService::check_gift_exchg(const Json& giftid, const Text& access_token) {
  return signalOf(giftExchangeCall(giftid, access_token));
}

void KLTUserService::getVerifyCode(const Text& phone, const std::string& code, Success success, Failure failure) {
  // A block form returns nothing, so the outcome reaches the caller through the callbacks alone.
  // Both are taken by value and moved into send, and must not be used here after that.
  send(getVerifyCodeCall(phone, code), std::move(success), std::move(failure));
}
void KLTUserService::verifyAccount(const Text& phone, const Text& rand_chars, const Text& value,
                                   const Text& encryption, Success success, Failure failure) {
  send(verifyAccountCall(phone, rand_chars, value, encryption), std::move(success), std::move(failure));
}
void KLTUserService::autoLogin(const Text& session_id, Success success, Failure failure) {
  send(autoLoginCall(session_id), std::move(success), std::move(failure));
}
void KLTUserService::chooseRole(KLTUserType user_type, Success success, Failure failure) {
  send(chooseRoleCall(user_type), std::move(success), std::move(failure));
}
void KLTUserService::editInfo(const Text& name, const Text& old_password, const Text& new_password, Success success,
                              Failure failure) {
  send(editInfoCall(name, old_password, new_password), std::move(success), std::move(failure));
}
void KLTUserService::activationAccount(const Text& name, Success success, Failure failure) {
  send(activationAccountCall(name), std::move(success), std::move(failure));
}
void KLTUserService::registerUser(const Text& phone, const Text& name, const Text& password, Success success,
                                  Failure failure) {
  send(registerCall(phone, name, password), std::move(success), std::move(failure));
}
// Differs from the signal form by the trailing callbacks alone. A call that leaves them out still
// compiles but picks the signal form, which is cold and sends nothing until it is subscribed to.
void KLTUserService::login(const Text& account, const Text& password, Success success, Failure failure) {
  send(loginCall(account, password), std::move(success), std::move(failure));
}
void KLTUserService::resetPswAccount(const Text& phone, const Text& password, const Text& value,
                                     const Text& encryption, const Text& verifyCode, Success success,
                                     Failure failure) {
  send(resetPswCall(phone, password, value, encryption, verifyCode), std::move(success), std::move(failure));
}
void KLTUserService::verifyCode(const Text& phone, const Text& rand_chars, const Text& value, const Text& encryption,
                                Success success, Failure failure) {
  send(verifyCodeCall(phone, rand_chars, value, encryption), std::move(success), std::move(failure));
}
void KLTUserService::iosUpdate(const Text& version, Success success, Failure failure) {
  send(iosUpdateCall(version), std::move(success), std::move(failure));
}
void KLTUserService::get_gift_list(std::int32_t platform, std::int32_t count, std::int32_t giftid, Success success,
                                   Failure failure) {
  send(giftListCall(platform, count, giftid), std::move(success), std::move(failure));
}
void KLTUserService::get_gift_info(std::int32_t giftid, Success success, Failure failure) {
  send(giftInfoCall(giftid), std::move(success), std::move(failure));
}
void KLTUserService::check_gift_exchg(const Json& giftid, const Text& access_token, Success success,
                                      Failure failure) {
  send(giftExchangeCall(giftid, access_token), std::move(success), std::move(failure));
}

// Static, so it needs no service object. The parameter named text hides api::text inside this
// body.
std::optional<std::string> KLTUserService::AESEncryptString(const Text& text) {
  // Tested before *text, because reading an empty optional is undefined. A present but empty
  // string passes the test and is handed to the cipher.
  if (!text) return std::nullopt;
  // The password is a constant, so the same text can be decrypted later only with
  // AESBox::kCachePassword and the matching 128-bit cipher.
  return AESBox::encrypt128(*text, AESBox::kCachePassword);
}
