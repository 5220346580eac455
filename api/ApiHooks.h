#pragma once
// What the API client needs from the current user and the server configuration, which live in layers that build
// on this one. Each is one replaceable function: the current user installs the session reader and the sign-out,
// the configuration holder installs the web base. Until then the defaults answer "nobody signed in", sign nobody
// out and know no web base. Safe to set and call from any thread; a provider is called on the thread that sends
// the request (any thread), the sign-out on the thread that asks for an error's text (the main thread).
#include <functional>
#include <optional>
#include <string>

namespace api {

using SessionIdProvider = std::function<std::optional<std::string>()>;
using LogoutHandler = std::function<void()>;
using WebBaseProvider = std::function<std::optional<std::string>()>;

// The signed-in user's session id; std::nullopt (or an empty text) when nobody is signed in.
void setSessionIdProvider(SessionIdProvider provider);
std::optional<std::string> currentSessionId();

// Signs the current user out (a 401 reply's text was asked for).
void setLogoutHandler(LogoutHandler handler);
void logoutCurrentUser();

// "common.web_url" of the pre-sign-in server configuration; std::nullopt before it has loaded.
void setWebBaseProvider(WebBaseProvider provider);
std::optional<std::string> currentWebBase();

}  // namespace api
