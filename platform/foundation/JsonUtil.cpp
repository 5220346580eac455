#include "platform/foundation/JsonUtil.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/foundation/Strings.h"

namespace foundation::json {
namespace {

const Json* lookup(const Json& dict, std::string_view key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &*it;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool isEmptyValue(const Json& v) {
  return (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty()) ||
         (v.is_object() && v.empty());
}

bool isNullOrEmpty(const std::optional<Json>& v) { return !v || v->is_null() || isEmptyValue(*v); }

std::optional<Json> nonNullValue(const Json& dict, std::string_view key) {
  const Json* v = lookup(dict, key);
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

void removeNulls(Json& dict) {
  if (!dict.is_object()) return;
  for (auto it = dict.begin(); it != dict.end();) {
    if (it->is_null()) {
      it = dict.erase(it);
    } else {
      if (it->is_object()) removeNulls(*it);
      ++it;
    }
  }
}

Json removingNulls(const Json& dict) {
  Json copy = dict;
  removeNulls(copy);
  return copy;
}

std::optional<std::string> stringValue(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::number_integer:
      return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return str::numberText(v.get<double>());
    case Json::value_t::boolean:
      return std::string(v.get<bool>() ? "1" : "0");
    default:
      return std::nullopt;
  }
}

std::optional<std::string> stringValue(const Json& dict, std::string_view key) {
  const Json* v = lookup(dict, key);
  return v ? stringValue(*v) : std::nullopt;
}

std::optional<std::string> identityValue(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& text = v.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> identityValue(const Json& dict, std::string_view key) {
  const Json* v = lookup(dict, key);
  return v ? identityValue(*v) : std::nullopt;
}

std::int64_t parseLongLong(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate as a negative number so INT64_MIN fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int d = text[i] - '0';
    if (value < (kMin + d) / 10) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    value = value * 10 - d;
  }
  if (negative) return value;
  return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::optional<std::int64_t> int64Value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d);
    }
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::string:
      return parseLongLong(v.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> int64Value(const Json& dict, std::string_view key) {
  const Json* v = lookup(dict, key);
  return v ? int64Value(*v) : std::nullopt;
}

std::optional<double> doubleValue(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return v.get<double>();
    case Json::value_t::boolean:
      return v.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      double d = std::strtod(s.c_str(), nullptr);
      return std::isfinite(d) ? d : 0.0;
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> doubleValue(const Json& dict, std::string_view key) {
  const Json* v = lookup(dict, key);
  return v ? doubleValue(*v) : std::nullopt;
}

std::optional<bool> boolValue(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return v.get<double>() != 0;
    case Json::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      std::size_t i = 0;
      while (i < s.size() && isSpace(s[i])) ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      while (i < s.size() && s[i] == '0') ++i;
      if (i >= s.size()) return false;
      char c = s[i];
      return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
      return std::nullopt;
  }
}

std::optional<bool> boolValue(const Json& dict, std::string_view key) {
  const Json* v = lookup(dict, key);
  return v ? boolValue(*v) : std::nullopt;
}

std::optional<Json> parse(std::string_view text) {
  Json out = Json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) return std::nullopt;
  return out;
}

std::string toString(const Json& v, int indent) { return v.dump(indent, ' ', false, Json::error_handler_t::replace); }

}  // namespace foundation::json
