#pragma once
// The role a user acts in, as the server and the store write it: an integer. 0 is no role yet (also after
// sign-out), 10 a pupil, 25 a parent, 75 a teacher; a value the app does not know is carried along as it came.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/Json.h"

enum KLTUserType : std::int64_t {
  KLTUserTypeNone = 0,
  KLTUserTypePupil = 10,
  KLTUserTypeParent = 25,
  KLTUserTypeTeacher = 75,
};

// The user type a wire or stored value holds: a JSON integer, or a text that is exactly one ("75", as sign-in
// replies have sent it). A boolean, a real, any other text ("75a", ""), null or a container is no user type and
// gives std::nullopt, as a value is never taken from one of another kind.
std::optional<KLTUserType> userTypeFromJson(const foundation::Json& value);
// The same for the value under `key` of a dictionary (std::nullopt when it is missing or `dict` is no dictionary).
std::optional<KLTUserType> userTypeFromJson(const foundation::Json& dict, std::string_view key);
// A stored integer as a user type, and back; nothing stays nothing.
std::optional<KLTUserType> userTypeFromStored(std::optional<std::int64_t> stored);
std::optional<std::int64_t> userTypeToStored(std::optional<KLTUserType> type);
// The wire's value of a user type (an integer).
foundation::Json userTypeToJson(KLTUserType type);
