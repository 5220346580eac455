#include "platform/foundation/JsonUtil.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

std::optional<std::string> stringValue(const std::optional<Json>& v) { return v ? stringValue(*v) : std::nullopt; }

std::optional<std::string> textValue(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::string> textValue(const Json& dict, std::string_view key) {
  const Json* v = lookup(dict, key);
  return v ? textValue(*v) : std::nullopt;
}

std::optional<std::string> textValue(const std::optional<Json>& v) { return v ? textValue(*v) : std::nullopt; }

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

std::optional<std::string> identityValue(const std::optional<Json>& v) { return v ? identityValue(*v) : std::nullopt; }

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

std::optional<std::int64_t> int64Value(const std::optional<Json>& v) { return v ? int64Value(*v) : std::nullopt; }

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

std::optional<double> doubleValue(const std::optional<Json>& v) { return v ? doubleValue(*v) : std::nullopt; }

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

std::optional<bool> boolValue(const std::optional<Json>& v) { return v ? boolValue(*v) : std::nullopt; }

std::optional<Json> parse(std::string_view text) {
  Json out = Json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) return std::nullopt;
  return out;
}

std::string toString(const Json& v, int indent) { return v.dump(indent, ' ', false, Json::error_handler_t::replace); }

}  // namespace foundation::json

// ---- lists read entry by entry

namespace foundation::json {
namespace {

// The subtype of a binary value holding an entry's text.
constexpr std::uint64_t kDeferredSubtype = 0x4A;
// As deep as the reply parser lets a body nest.
constexpr int kMaxDepth = 512;

// The bytes that stand for themselves inside a JSON string: printable ASCII but the quote and the backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[std::size_t(c)] = c != '"' && c != '\\';
  return plain;
}();

// Checks JSON text without building anything. Each step returns the position after what it read, or nullptr when
// the text is not JSON that the parser accepts as it is (so that a text passed here always parses later).
class Checker {
 public:
  Checker(const char* begin, const char* end) : end_(end) { (void)begin; }

  const char* space(const char* p) const {
    while (p < end_ && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    return p;
  }

  const char* value(const char* p, int depth) const {
    if (p >= end_) return nullptr;
    switch (*p) {
      case '{': return object(p, depth + 1);
      case '[': return array(p, depth + 1);
      case '"': return string(p);
      case 't': return literal(p, "true");
      case 'f': return literal(p, "false");
      case 'n': return literal(p, "null");
      default: return number(p);
    }
  }

  const char* object(const char* p, int depth) const {
    if (depth > kMaxDepth) return nullptr;
    p = space(p + 1);
    if (p < end_ && *p == '}') return p + 1;
    while (true) {
      if (p >= end_ || *p != '"') return nullptr;
      p = string(p);
      if (!p) return nullptr;
      p = space(p);
      if (p >= end_ || *p != ':') return nullptr;
      p = value(space(p + 1), depth);
      if (!p) return nullptr;
      p = space(p);
      if (p >= end_) return nullptr;
      if (*p == '}') return p + 1;
      if (*p != ',') return nullptr;
      p = space(p + 1);
    }
  }

  const char* array(const char* p, int depth) const {
    if (depth > kMaxDepth) return nullptr;
    p = space(p + 1);
    if (p < end_ && *p == ']') return p + 1;
    while (true) {
      p = value(p, depth);
      if (!p) return nullptr;
      p = space(p);
      if (p >= end_) return nullptr;
      if (*p == ']') return p + 1;
      if (*p != ',') return nullptr;
      p = space(p + 1);
    }
  }

  // A string: no control characters, known escapes, \u escapes pairing their surrogates, well-formed UTF-8.
  const char* string(const char* p) const {
    ++p;
    while (p < end_) {
      // Runs of plain characters, most of a reply's text, at one test a byte.
      while (p < end_ && kPlain[static_cast<unsigned char>(*p)]) ++p;
      if (p >= end_) break;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') return p + 1;
      if (c < 0x20) return nullptr;
      if (c == '\\') {
        p = escape(p);
        if (!p) return nullptr;
        continue;
      }
      if (c < 0x80) {
        ++p;
        continue;
      }
      p = utf8(p);
      if (!p) return nullptr;
    }
    return nullptr;
  }

 private:
  const char* literal(const char* p, std::string_view word) const {
    if (static_cast<std::size_t>(end_ - p) < word.size() || std::string_view(p, word.size()) != word) return nullptr;
    return p + word.size();
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  const char* number(const char* p) const {
    const char* start = p;
    if (p < end_ && *p == '-') ++p;
    if (p >= end_ || !digit(*p)) return nullptr;
    if (*p == '0') {
      ++p;
    } else {
      while (p < end_ && digit(*p)) ++p;
    }
    bool real = false;
    if (p < end_ && *p == '.') {
      ++p;
      if (p >= end_ || !digit(*p)) return nullptr;
      while (p < end_ && digit(*p)) ++p;
      real = true;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      if (p >= end_ || !digit(*p)) return nullptr;
      while (p < end_ && digit(*p)) ++p;
      real = true;
    }
    // The parser refuses a real beyond a double's range; such a rare text is left to it.
    if (real || p - start > 19) {
      if (p - start > 64) return nullptr;
      const std::string token(start, p);
      if (!std::isfinite(std::strtod(token.c_str(), nullptr))) return nullptr;
    }
    return p;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u" at p; -1 when they are not.
  int codeUnit(const char* p) const {
    if (end_ - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
      const int h = hex(p[i]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    return unit;
  }

  const char* escape(const char* p) const {
    if (end_ - p < 2) return nullptr;
    switch (p[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return p + 2;
      case 'u': break;
      default: return nullptr;
    }
    const int unit = codeUnit(p);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
    if (unit < 0xD800 || unit > 0xDBFF) return p + 6;
    const int low = codeUnit(p + 6);
    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
    return p + 12;
  }

  // One multi-byte UTF-8 sequence: no overlong forms, no surrogates, nothing beyond U+10FFFF.
  const char* utf8(const char* p) const {
    const auto at = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const auto c = at(0);
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return nullptr;
    }
    if (end_ - p <= more) return nullptr;
    if (at(1) < low || at(1) > high) return nullptr;
    for (int i = 2; i <= more; ++i)
      if (at(i) < 0x80 || at(i) > 0xBF) return nullptr;
    return p + more + 1;
  }

  const char* end_;
};

}  // namespace

std::optional<Json> parseDeferringList(std::string_view text, std::string_view listKey) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const Checker check(begin, end);
  const char* p = check.space(begin);
  if (p >= end || *p != '{') return std::nullopt;
  // The list's span in the text, and its entries' spans (an object entry kept as text, others parsed).
  const char* listBegin = nullptr;
  const char* listEnd = nullptr;
  std::vector<std::pair<const char*, const char*>> entries;
  p = check.space(p + 1);
  if (p < end && *p == '}') return std::nullopt;  // no list
  while (true) {
    if (p >= end || *p != '"') return std::nullopt;
    const char* keyEnd = check.string(p);
    if (!keyEnd) return std::nullopt;
    const std::string_view key(p + 1, static_cast<std::size_t>(keyEnd - p - 2));
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    p = check.space(keyEnd);
    if (p >= end || *p != ':') return std::nullopt;
    p = check.space(p + 1);
    if (key == listKey) {
      if (listBegin || p >= end || *p != '[') return std::nullopt;
      listBegin = p;
      p = check.space(p + 1);
      if (p < end && *p == ']') {
        ++p;
      } else {
        while (true) {
          const char* entry = p;
          p = check.value(p, 2);
          if (!p) return std::nullopt;
          entries.emplace_back(entry, p);
          p = check.space(p);
          if (p >= end) return std::nullopt;
          if (*p == ']') {
            ++p;
            break;
          }
          if (*p != ',') return std::nullopt;
          p = check.space(p + 1);
        }
      }
      listEnd = p;
    } else {
      p = check.value(p, 1);
      if (!p) return std::nullopt;
    }
    p = check.space(p);
    if (p >= end) return std::nullopt;
    if (*p == '}') break;
    if (*p != ',') return std::nullopt;
    p = check.space(p + 1);
  }
  if (check.space(p + 1) != end || !listBegin) return std::nullopt;
  // The rest of the object, with an empty list in the list's place, is parsed as it stands.
  std::string rest;
  rest.reserve(static_cast<std::size_t>((listBegin - begin) + (end - listEnd)) + 2);
  rest.append(begin, listBegin).append("[]").append(listEnd, end);
  auto reply = parse(rest);
  if (!reply || !reply->is_object()) return std::nullopt;
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(entries.size());
  for (const auto& [from, to] : entries) {
    if (*from == '{') {
      list.push_back(Json::binary(Json::binary_t::container_type(from, to), kDeferredSubtype));
    } else {
      auto entry = parse(std::string_view(from, static_cast<std::size_t>(to - from)));
      if (!entry) return std::nullopt;
      list.push_back(std::move(*entry));
    }
  }
  (*reply)[std::string(listKey)] = std::move(list);
  return reply;
}

bool isDeferredObject(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kDeferredSubtype;
}

Json parseDeferred(Json&& v) {
  if (!isDeferredObject(v)) return std::move(v);
  return *deferredObject(v);
}

std::optional<Json> deferredObject(const Json& v) {
  if (!isDeferredObject(v)) return std::nullopt;
  const auto& bytes = v.get_binary();
  auto object = parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return object ? std::move(*object) : Json::object();
}

namespace {

// Builds the value the parser reads, as the library's own builder does, but refuses nesting past a depth, gives each
// array no more room than its elements take, and writes each object entry of the list under a key of the top-level
// object as its text in place of building it.
class SplittingBuilder {
 public:
  SplittingBuilder(Json& root, std::string_view listKey, int maxDepth)
      : root_(root), listKey_(listKey), maxDepth_(static_cast<std::size_t>(maxDepth)) {}

  bool null() { return writing() ? write("null") : add(nullptr); }
  bool boolean(bool value) { return writing() ? write(value ? "true" : "false") : add(value); }
  bool number_integer(Json::number_integer_t value) { return writing() ? writeNumber(value) : add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return writing() ? writeNumber(value) : add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& token) {
    if (!writing()) return add(value);
    separate();
    // The token as the text has it; the parser wrote the locale's decimal point in it.
    for (const char c : token) text_ += (c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E' ? c : '.';
    return true;
  }
  bool string(Json::string_t& value) {
    if (!writing()) return add(value);
    separate();
    writeString(value);
    return true;
  }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) {
    if (writing()) return openWritten('{');
    if (inList()) {
      // An object entry of the list: its text from here to its end.
      text_.assign("{");
      written_ = 1;
      return open_.size() + written_ <= maxDepth_;
    }
    return open(Json::value_t::object);
  }
  bool key(Json::string_t& name) {
    if (writing()) {
      separate();
      writeString(name);
      text_ += ':';
      return true;
    }
    auto& object = open_.back()->get_ref<Json::object_t&>();
    slot_ = &object[name];
    listNext_ = open_.size() == 1 && !listKey_.empty() && name == listKey_;
    return true;
  }
  bool end_object() {
    if (!writing()) {
      open_.pop_back();
      return true;
    }
    text_ += '}';
    if (--written_ > 0) return true;
    // The entry is whole: it joins the list as its text, in room of its exact size.
    auto& entries = open_.back()->get_ref<Json::array_t&>();
    entries.emplace_back(Json::binary(Json::binary_t::container_type(text_.begin(), text_.end()), kDeferredSubtype));
    return true;
  }
  bool start_array(std::size_t) {
    if (writing()) return openWritten('[');
    const bool list = listNext_;
    if (!open(Json::value_t::array)) return false;
    if (list) list_ = open_.back();
    return true;
  }
  bool end_array() {
    if (writing()) {
      text_ += ']';
      --written_;
      return true;
    }
    open_.back()->get_ref<Json::array_t&>().shrink_to_fit();
    if (open_.back() == list_) list_ = nullptr;
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool writing() const { return written_ > 0; }
  bool inList() const { return list_ && !open_.empty() && open_.back() == list_; }

  // Puts a value where the text has it: the whole value, the next element of the open array, or the member whose
  // key was read last.
  template <class Value>
  bool add(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  template <class Value>
  Json* place(Value&& value) {
    listNext_ = false;
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& elements = open_.back()->get_ref<Json::array_t&>();
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *slot_ = Json(std::forward<Value>(value));
    return slot_;
  }

  bool open(Json::value_t type) {
    if (open_.size() >= maxDepth_) return false;
    open_.push_back(place(type));
    return true;
  }

  bool openWritten(char bracket) {
    separate();
    text_ += bracket;
    ++written_;
    return open_.size() + written_ <= maxDepth_;
  }

  // A comma before an element that follows another.
  void separate() {
    const char last = text_.back();
    if (last != '{' && last != '[' && last != ':') text_ += ',';
  }

  bool write(std::string_view word) {
    separate();
    text_ += word;
    return true;
  }

  template <class Number>
  bool writeNumber(Number value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  void writeString(const std::string& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    text_ += '"';
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (byte < 0x20) {
        text_ += "\\u00";
        text_ += kHex[byte >> 4];
        text_ += kHex[byte & 15];
      } else {
        text_ += c;
      }
    }
    text_ += '"';
  }

  Json& root_;
  const std::string_view listKey_;
  const std::size_t maxDepth_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  bool listNext_ = false;  // the value to come is the top-level object's member under the list's key
  Json* list_ = nullptr;   // that member, while it is an open array
  std::string text_;       // the text of the entry being read
  std::size_t written_ = 0;  // the entry's containers still open
};

}  // namespace

std::optional<Json> parseDeferringList(std::istream& text, std::string_view listKey, int maxDepth) {
  Json value;
  SplittingBuilder builder(value, listKey, maxDepth);
  if (!Json::sax_parse(text, &builder)) return std::nullopt;
  return value;
}

}  // namespace foundation::json
