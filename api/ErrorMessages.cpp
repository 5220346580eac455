/*
 * Turns errors into text for the user. Business errors are looked up by code in a bundled list
 * that is loaded on demand and shared under a mutex; other errors go through a chain of handlers,
 * each bound to one code, before their own description is used. One of those handlers also signs
 * the user out, so asking for a text can change state.
 */
#include "api/ErrorMessages.h"

#include <mutex>

#include "api/ApiHooks.h"
#include "api/HttpServerSource.h"
#include "platform/net/Http.h"
#include "platform/foundation/Bundle.h"

using foundation::Error;
using foundation::Json;

namespace KPAddition {
namespace {

std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

struct MessageList {
  std::mutex mutex;
  std::optional<Json> list;
};

MessageList& messages() {
  static MessageList m;
  return m;
}

}  // namespace

std::string transportErrorText(std::int64_t code) {
  static constexpr struct {
    std::int64_t code;
    const char* key;
  } kTexts[] = {
      {static_cast<std::int64_t>(net::ErrorCode::TimedOut), "ALERT_CONTENT_NET_TIMEOUT"},
      {static_cast<std::int64_t>(net::ErrorCode::CannotConnect), "ALERT_CONTENT_NET_CANNOT_CONNECT"},
      {static_cast<std::int64_t>(net::ErrorCode::ConnectionLost), "ALERT_CONTENT_NET_CONNECTION_LOST"},
      {static_cast<std::int64_t>(net::ErrorCode::HostNotFound), "ALERT_CONTENT_NET_HOST_NOT_FOUND"},
      {static_cast<std::int64_t>(net::ErrorCode::NotConnected), "ALERT_CONTENT_NET_OFFLINE"},
      {static_cast<std::int64_t>(net::ErrorCode::SecureConnectionFailed), "ALERT_CONTENT_NET_SECURE_CONNECTION"},
      {static_cast<std::int64_t>(net::ErrorCode::BadStatus), "ALERT_CONTENT_NET_SERVER_ERROR"},
      {static_cast<std::int64_t>(net::ErrorCode::ProtocolError), "ALERT_CONTENT_NET_BAD_REPLY"},
      {HttpServerSource::kCannotDecodeCode, "ALERT_CONTENT_NET_BAD_REPLY"},
      // A reply past the body limit came whole from a server that answered: a bad reply, not a lost connection.
      {static_cast<std::int64_t>(net::ErrorCode::TooLarge), "ALERT_CONTENT_NET_BAD_REPLY"},
  };
  const char* key = "ALERT_CONTENT_NET_ERROR";
  // Runs to the end without a break, so the codes in the table must differ: for a repeated one the
  // last entry would win.
  for (const auto& entry : kTexts) {
    if (entry.code == code) key = entry.key;
  }
  return foundation::Bundle::main().localizedString(key);
}

Error badReplyError() {
  return Error(net::kErrorDomain, HttpServerSource::kCannotDecodeCode,
               transportErrorText(HttpServerSource::kCannotDecodeCode));
}

std::optional<std::string> errorMessageForCode(std::int64_t code) {
  MessageList& m = messages();
  // Held until the text has been copied out, since the iterator below points into the shared list,
  // which a reset could drop.
  std::lock_guard lock(m.mutex);
  if (!m.list || !m.list->is_object() || m.list->empty()) {
    m.list = foundation::Bundle::main().propertyListResource("ErrorMsg");
  }
  if (!m.list || !m.list->is_object()) return std::nullopt;
  // The list is keyed by text, so code 1001 is looked up as "1001".
  auto it = m.list->find(std::to_string(code));
  if (it == m.list->end() || !it->is_string()) return std::nullopt;
  return nonEmpty(it->get<std::string>());
}

void resetErrorMessagesForTesting() {
  std::lock_guard lock(messages().mutex);
  messages().list.reset();
}

std::optional<std::string> globalError(const Error& error) {
  return error.code == 601 ? std::optional<std::string>(error.description) : std::nullopt;
}

std::optional<std::string> customerError(const Error& error) {
  return error.code == 602 ? std::optional<std::string>(error.description) : std::nullopt;
}

std::optional<std::string> sessionError(const Error& error) {
  if (error.code != 401) return std::nullopt;
  // Nothing remembers an earlier call: asking twice about the same error runs the sign-out twice.
  api::logoutCurrentUser();
  return error.description;
}

std::optional<std::string> errorMessage(const Error& error) {
  // Business errors return from this branch in every case, so one with code 401 never reaches
  // sessionError and signs nobody out.
  if (error.domain == kBusinessErrorDomain) {
    if (auto text = errorMessageForCode(error.code)) return text;
    if (error.userInfo.is_object()) {
      auto it = error.userInfo.find("message");
      // Returned even when empty, whereas an empty text in the list counts as missing.
      if (it != error.userInfo.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
  }
  for (auto ask : {globalError, customerError, sessionError}) {
    // A 401 with an empty description still signs the user out; its empty text is then skipped and
    // the result is std::nullopt.
    if (auto text = ask(error); text && !text->empty()) return text;
  }
  return nonEmpty(error.description);
}

}  // namespace KPAddition
