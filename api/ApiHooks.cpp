/*
 * Keeps three replaceable callbacks behind one mutex. Setters swap a callback in under the lock,
 * while readers run a copy after releasing it, so a call under way may finish on a callback just
 * replaced.
 */
#include "api/ApiHooks.h"

#include <mutex>

namespace api {
namespace {

struct Hooks {
  std::mutex mutex;
  SessionIdProvider sessionId;
  LogoutHandler logout;
  WebBaseProvider webBase;
};

Hooks& hooks() {
  // Built at first use, so a setter called during another file's static initialization still finds
  // it ready.
  static Hooks h;
  return h;
}

// Copies the hook under the lock and calls it outside, so a hook may itself set hooks.
template <class F>
F copyOf(F Hooks::*member) {
  std::lock_guard lock(hooks().mutex);
  return hooks().*member;
}

}  // namespace

void setSessionIdProvider(SessionIdProvider provider) {
  std::lock_guard lock(hooks().mutex);
  hooks().sessionId = std::move(provider);
}

std::optional<std::string> currentSessionId() {
  auto provider = copyOf(&Hooks::sessionId);
  if (!provider) return std::nullopt;
  auto id = provider();
  if (id && id->empty()) return std::nullopt;
  return id;
}

void setLogoutHandler(LogoutHandler handler) {
  std::lock_guard lock(hooks().mutex);
  hooks().logout = std::move(handler);
}

void logoutCurrentUser() {
  if (auto handler = copyOf(&Hooks::logout)) handler();
}

void setWebBaseProvider(WebBaseProvider provider) {
  std::lock_guard lock(hooks().mutex);
  hooks().webBase = std::move(provider);
}

std::optional<std::string> currentWebBase() {
  auto provider = copyOf(&Hooks::webBase);
  if (!provider) return std::nullopt;
  // Passed on as it is: unlike the session id, an empty text is not turned into std::nullopt.
  return provider();
}

}  // namespace api
