#pragma once
// The text to show the user for an error of the app (the error category of the API client), and the bundle's
// error-message list "ErrorMsg.plist" (business error code as decimal text → user text).
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace KPAddition {

inline constexpr char kBusinessErrorDomain[] = "BusinessError";

// Domain "BusinessError": the list's non-empty text for the code, else the user information's "message".
// Any other domain: globalError, customerError or sessionError (in this order, the first non-empty text), else
// the error's description (std::nullopt when empty). Asking for the text of a 401 error signs the user out.
std::optional<std::string> errorMessage(const foundation::Error& error);
// The description of a 601 error; std::nullopt otherwise.
std::optional<std::string> globalError(const foundation::Error& error);
// The description of a 602 error; std::nullopt otherwise.
std::optional<std::string> customerError(const foundation::Error& error);
// For a 401 error: signs the current user out and returns the description; std::nullopt otherwise.
std::optional<std::string> sessionError(const foundation::Error& error);

// The text shown for a failure of the exchange itself, by the code of the net module's error (a timeout, a
// refused or lost connection, an unknown host, no network, a failed secure connection, a failing status without
// the server's own text, a reply that cannot be read); any other code gets the general network text. The texts
// come from the bundle's string table, so the transport's own (English) words never reach the user.
std::string transportErrorText(std::int64_t code);
// The error of a reply that is not what the operation reads (not a JSON object, or without the session or user
// it must carry): domain "net", code -1016 (undecodable reply), the string table's text as its description.
foundation::Error badReplyError();

// The error-message list's text for a code; std::nullopt when there is none. The list is read once (again only
// while it is missing or empty).
std::optional<std::string> errorMessageForCode(std::int64_t code);
// Tests: forget the loaded list.
void resetErrorMessagesForTesting();

}  // namespace KPAddition
