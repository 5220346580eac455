#include "classes/KLTClassValues.h"

#include <cctype>
#include <cmath>

namespace KLTClassValues {

std::int64_t integer(const std::optional<foundation::Json>& value) {
  if (!value) return 0;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    return std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
  }
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (!value->is_string()) return 0;
  const auto& s = value->get_ref<const std::string&>();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t n = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) n = n * 10 + (s[i] - '0');
  return negative ? -n : n;
}

std::string text(const std::optional<foundation::Json>& value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<foundation::Json> get(const foundation::Json& dictionary, const std::string& key) {
  if (!dictionary.is_object()) return std::nullopt;
  const auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  return *found;
}

}  // namespace KLTClassValues
