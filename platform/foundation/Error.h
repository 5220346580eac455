#pragma once
// An error value: a domain, a code, a user-facing description and extra information.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/foundation/Json.h"

namespace foundation {

struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::string description;
  Json userInfo = Json::object();

  Error() = default;
  Error(std::string domain, std::int64_t code, std::string description = {}, Json userInfo = Json::object())
      : domain(std::move(domain)), code(code), description(std::move(description)), userInfo(std::move(userInfo)) {}

  friend bool operator==(const Error& a, const Error& b) {
    return a.domain == b.domain && a.code == b.code && a.description == b.description && a.userInfo == b.userInfo;
  }
};

}  // namespace foundation
