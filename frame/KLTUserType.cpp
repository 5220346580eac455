/*
 * Converts user types between JSON, stored integers and the enum; its fixed 64-bit underlying type
 * lets numbers without a named enumerator pass through unchanged.
 */
#include "frame/KLTUserType.h"

#include <charconv>
#include <string>
#include <system_error>

std::optional<KLTUserType> userTypeFromJson(const foundation::Json& value) {
  if (value.is_number_integer()) return static_cast<KLTUserType>(value.get<std::int64_t>());
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no plus sign, so " 75" and "+75" are refused. A number
  // beyond 64 bits sets the error, and "75a" leaves last short of end.
  const auto [last, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || last != end) return std::nullopt;
  return static_cast<KLTUserType>(number);
}

std::optional<KLTUserType> userTypeFromJson(const foundation::Json& dict, std::string_view key) {
  if (!dict.is_object()) return std::nullopt;
  auto it = dict.find(std::string(key));
  return it == dict.end() ? std::nullopt : userTypeFromJson(*it);
}

std::optional<KLTUserType> userTypeFromStored(std::optional<std::int64_t> stored) {
  if (!stored) return std::nullopt;
  return static_cast<KLTUserType>(*stored);
}

std::optional<std::int64_t> userTypeToStored(std::optional<KLTUserType> type) {
  if (!type) return std::nullopt;
  return static_cast<std::int64_t>(*type);
}

foundation::Json userTypeToJson(KLTUserType type) { return foundation::Json(static_cast<std::int64_t>(type)); }
