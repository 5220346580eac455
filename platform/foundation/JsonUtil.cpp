#include "platform/foundation/JsonUtil.h"

#include <array>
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

namespace {

Field fieldAt(const Json& dict, std::string_view key, bool (*fits)(const Json&), const Json& none) {
  if (!dict.is_object()) return {Field::State::Wrong, &none};
  const Json* v = lookup(dict, key);
  if (!v || v->is_null()) return {Field::State::Absent, &none};
  if (!fits(*v)) return {Field::State::Wrong, &none};
  return {Field::State::Ok, v};
}

const Json& emptyList() {
  static const Json list = Json::array();
  return list;
}

const Json& emptyObject() {
  static const Json object = Json::object();
  return object;
}

}  // namespace

Field listAt(const Json& dict, std::string_view key) {
  return fieldAt(dict, key, [](const Json& v) { return v.is_array(); }, emptyList());
}

Field objectsAt(const Json& dict, std::string_view key) {
  return fieldAt(
      dict, key,
      [](const Json& v) {
        if (!v.is_array()) return false;
        for (const auto& entry : v)
          if (!entry.is_object()) return false;
        return true;
      },
      emptyList());
}

Field objectAt(const Json& dict, std::string_view key) {
  return fieldAt(dict, key, [](const Json& v) { return v.is_object(); }, emptyObject());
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
  Checker(const char* end, int maxDepth) : end_(end), maxDepth_(maxDepth) {}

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
    if (depth > maxDepth_) return nullptr;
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
    if (depth > maxDepth_) return nullptr;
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

  // One multi-byte UTF-8 sequence (str::utf8SequenceLength): nullptr when it is malformed.
  const char* utf8(const char* p) const {
    const std::size_t length = str::utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end_ - p)));
    return length ? p + length : nullptr;
  }

  const char* end_;
  int maxDepth_;
};

// The bytes that end a scalar value (a number, true, false, null) in a container.
constexpr auto kScalarEnd = [] {
  std::array<bool, 256> end{};
  for (char c : {' ', '\t', '\n', '\r', ',', ']', '}', '{', '[', '"', ':'}) end[static_cast<unsigned char>(c)] = true;
  return end;
}();

// The bytes that matter inside a string while looking for its end.
constexpr auto kStringStop = [] {
  std::array<bool, 256> stop{};
  stop['"'] = stop['\\'] = true;
  return stop;
}();

}  // namespace

struct ListSplitter::Impl {
  enum class State { BeforeObject, AfterOpen, Key, Colon, Value, ListStart, Entry, AfterEntry, AfterMember, Done, Failed };

  // Finds where one JSON value ends, across pieces, by its brackets and strings only (what the value is, is
  // checked once it is whole). Positions count from the value's first byte.
  struct Scan {
    bool started = false;
    char kind = 0;  // '{' (a container), '"' (a string) or 0 (a scalar)
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t at = 0;  // how far it has looked

    // The value's length, or nothing when the text ends first.
    std::optional<std::size_t> end(std::string_view text) {
      const std::size_t seen = at;
      const auto found = endIn(text.substr(seen));
      if (!found) return std::nullopt;
      return seen + *found;
    }

    // Looks on through `more`, the value's text that follows the `at` bytes looked at so far: where in `more` the
    // value ends, or nothing when it goes on past it.
    std::optional<std::size_t> endIn(std::string_view more) {
      if (!started) {
        started = true;
        const char first = more[0];
        kind = first == '{' || first == '[' ? '{' : first == '"' ? '"' : 0;
      }
      const char* const base = more.data();
      const char* p = base;
      const char* const stop = base + more.size();
      const auto looked = [&] {
        const auto length = static_cast<std::size_t>(p - base);
        at += length;
        return length;
      };
      if (kind == 0) {
        while (p < stop && !kScalarEnd[static_cast<unsigned char>(*p)]) ++p;
        const auto length = looked();
        if (p < stop) return length;
        return std::nullopt;
      }
      while (p < stop) {
        if (inString) {
          if (escaped) {
            escaped = false;
            ++p;
            continue;
          }
          while (p < stop && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
          if (p >= stop) break;
          if (*p == '\\') {
            escaped = true;
            ++p;
            continue;
          }
          inString = false;
          ++p;
          if (kind == '"') return looked();
          continue;
        }
        const char c = *p++;
        if (c == '"') {
          inString = true;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          return looked();
        }
      }
      looked();
      return std::nullopt;
    }
  };

  // The bytes an object entry is kept in.
  using Bytes = Json::binary_t::container_type;
  // Called with each entry's text; `whole` is set when that text is all of a block made for it, which the call may
  // take.
  using Hand = std::function<void(std::string_view text, Bytes* whole)>;

  std::string listKey;
  int maxDepth = ListSplitter::kDefaultMaxDepth;
  State state = State::BeforeObject;
  std::string buffer;  // the text not read yet: what the last pieces left of a value
  Scan scan;
  std::string key;  // the member being read
  bool listSeen = false;
  std::string rest = "{";  // the object read so far, its list empty
  std::size_t entries = 0;
  // A container entry that goes on past the piece it began in: its text so far, as the pieces brought it, until its
  // end is found. Grown in place instead, its room would double time and again, each time beside the room it had,
  // and then be copied once more into the entry's value: some three times the entry's text for a long one.
  std::vector<std::string> pending;
  std::size_t pendingSize = 0;

  bool fail() {
    state = State::Failed;
    buffer.clear();
    buffer.shrink_to_fit();
    pending.clear();
    pending.shrink_to_fit();
    pendingSize = 0;
    return false;
  }

  bool feed(std::string_view piece, const Hand& hand) {
    if (state == State::Failed) return false;
    if (piece.empty()) return true;
    if (!pending.empty()) {
      const auto length = scan.endIn(piece);
      if (!length) {
        pending.emplace_back(piece);
        pendingSize += piece.size();
        return true;
      }
      if (!takePending(piece.substr(0, *length), hand)) return fail();
      piece.remove_prefix(*length);
      if (piece.empty()) return true;
    }
    // A piece is read where it lies; only what a value not yet whole leaves of it is kept for the next one.
    std::string_view text = piece;
    if (!buffer.empty()) {
      buffer.append(piece);
      text = buffer;
    }
    const char* stopped = read(text.data(), text.data() + text.size(), hand);
    if (!stopped) return fail();
    const auto left = static_cast<std::size_t>(text.data() + text.size() - stopped);
    if (left > 0 && state == State::Entry && scan.kind == '{') {
      pending.emplace_back(stopped, left);
      pendingSize = left;
      buffer.clear();
    } else if (text.data() == buffer.data()) {
      buffer.erase(0, buffer.size() - left);
    } else {
      buffer.assign(stopped, left);
    }
    return true;
  }

  // The pending entry ends with `last`: its text is made once, in a block of its exact size, checked and handed on.
  bool takePending(std::string_view last, const Hand& hand) {
    Bytes whole;
    whole.reserve(pendingSize + last.size());
    for (const auto& piece : pending) whole.insert(whole.end(), piece.begin(), piece.end());
    whole.insert(whole.end(), last.begin(), last.end());
    pending.clear();
    pending.shrink_to_fit();
    pendingSize = 0;
    scan = {};
    const char* const begin = reinterpret_cast<const char*>(whole.data());
    const char* const end = begin + whole.size();
    if (Checker(end, maxDepth).value(begin, 2) != end) return false;
    ++entries;
    state = State::AfterEntry;
    hand(std::string_view(begin, whole.size()), &whole);
    return true;
  }

  // Reads `text` from `p` on; returns where it stopped (at a value that is not whole yet, or at the end), or
  // nullptr on a fault.
  const char* read(const char* p, const char* end, const Hand& hand) {
    const Checker check(end, maxDepth);
    while (true) {
      // A value being scanned is kept from its first byte; anywhere else white space goes.
      if (!scan.started) p = check.space(p);
      if (p >= end) return p;
      switch (state) {
        case State::BeforeObject:
          if (*p != '{') return nullptr;
          ++p;
          state = State::AfterOpen;
          break;
        case State::AfterOpen:
          if (*p == '}') return nullptr;  // no list
          state = State::Key;
          break;
        case State::Key: {
          if (*p != '"') return nullptr;
          const auto length = scan.end(std::string_view(p, static_cast<std::size_t>(end - p)));
          if (!length) return p;
          scan = {};
          const char* keyEnd = p + *length;
          if (check.string(p) != keyEnd) return nullptr;
          key.assign(p + 1, keyEnd - 1);
          if (key.find('\\') != std::string::npos) return nullptr;
          if (rest.size() > 1) rest += ',';
          rest.append(p, keyEnd);
          p = keyEnd;
          state = State::Colon;
          break;
        }
        case State::Colon:
          if (*p != ':') return nullptr;
          ++p;
          rest += ':';
          state = State::Value;
          break;
        case State::Value: {
          if (key == listKey) {
            if (listSeen || *p != '[') return nullptr;
            listSeen = true;
            rest += "[]";
            ++p;
            state = State::ListStart;
            break;
          }
          const auto length = scan.end(std::string_view(p, static_cast<std::size_t>(end - p)));
          if (!length) return p;
          scan = {};
          if (check.value(p, 1) != p + *length) return nullptr;
          rest.append(p, p + *length);
          p += *length;
          state = State::AfterMember;
          break;
        }
        case State::ListStart:
          if (*p == ']') {
            ++p;
            state = State::AfterMember;
          } else {
            state = State::Entry;
          }
          break;
        case State::Entry: {
          const auto length = scan.end(std::string_view(p, static_cast<std::size_t>(end - p)));
          if (!length) return p;
          scan = {};
          if (*length == 0 || check.value(p, 2) != p + *length) return nullptr;
          ++entries;
          hand(std::string_view(p, *length), nullptr);
          p += *length;
          state = State::AfterEntry;
          break;
        }
        case State::AfterEntry:
          if (*p == ']') {
            state = State::AfterMember;
          } else if (*p == ',') {
            state = State::Entry;
          } else {
            return nullptr;
          }
          ++p;
          break;
        case State::AfterMember:
          if (*p == '}') {
            rest += '}';
            state = State::Done;
          } else if (*p == ',') {
            state = State::Key;
          } else {
            return nullptr;
          }
          ++p;
          break;
        case State::Done:
          return nullptr;  // only white space may follow the object
        case State::Failed:
          return nullptr;
      }
    }
  }
};

ListSplitter::ListSplitter(std::string listKey, int maxDepth) : impl_(std::make_unique<Impl>()) {
  impl_->listKey = std::move(listKey);
  impl_->maxDepth = maxDepth;
}

ListSplitter::~ListSplitter() = default;

bool ListSplitter::feed(std::string_view piece, const Entry& entry) {
  return impl_->feed(piece, [&entry](std::string_view text, Impl::Bytes*) { entry(text); });
}

bool ListSplitter::feedKept(std::string_view piece, const Kept& entry) {
  return impl_->feed(piece, [&entry](std::string_view text, Impl::Bytes* whole) {
    if (whole && text.front() == '{') {
      entry(Json::binary(std::move(*whole), kDeferredSubtype));
    } else {
      entry(deferredEntry(text));
    }
  });
}

std::optional<Json> ListSplitter::finish() {
  Impl& s = *impl_;
  if (s.state != Impl::State::Done || !s.buffer.empty() || !s.listSeen) {
    s.fail();
    return std::nullopt;
  }
  auto reply = parse(s.rest);
  if (!reply || !reply->is_object()) {
    s.fail();
    return std::nullopt;
  }
  return reply;
}

bool ListSplitter::failed() const { return impl_->state == Impl::State::Failed; }
std::size_t ListSplitter::entryCount() const { return impl_->entries; }

Json deferredEntry(std::string_view text) {
  if (!text.empty() && text.front() == '{')
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kDeferredSubtype);
  return parse(text).value_or(Json());
}

std::optional<Json> parseDeferringList(std::string_view text, std::string_view listKey) {
  ListSplitter splitter{std::string(listKey)};
  Json list = Json::array();
  if (!splitter.feedKept(text, [&list](Json&& entry) { list.push_back(std::move(entry)); })) return std::nullopt;
  auto reply = splitter.finish();
  if (!reply) return std::nullopt;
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

std::optional<Json> parseDeferringList(std::istream& text, std::string_view listKey, int maxDepth) {
  ListSplitter splitter{std::string(listKey), maxDepth};
  Json list = Json::array();
  const ListSplitter::Kept keep = [&list](Json&& entry) { list.push_back(std::move(entry)); };
  std::vector<char> piece(64 * 1024);
  while (text) {
    text.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(text.gcount());
    if (got > 0 && !splitter.feedKept(std::string_view(piece.data(), got), keep)) return std::nullopt;
  }
  if (text.bad()) return std::nullopt;
  auto reply = splitter.finish();
  if (!reply) return std::nullopt;
  list.get_ref<Json::array_t&>().shrink_to_fit();
  (*reply)[std::string(listKey)] = std::move(list);
  return reply;
}

namespace {

// Builds the value the parser reads, as the library's own builder does, but refuses nesting past a depth and gives
// each array no more room than its elements take.
class BoundedBuilder {
 public:
  BoundedBuilder(Json& root, int maxDepth) : root_(root), maxDepth_(static_cast<std::size_t>(maxDepth)) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool key(Json::string_t& name) {
    slot_ = &open_.back()->get_ref<Json::object_t&>()[name];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_array() {
    open_.back()->get_ref<Json::array_t&>().shrink_to_fit();
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  template <class Value>
  bool add(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  // Puts a value where the text has it: the whole value, the next element of the open array, or the member whose
  // key was read last.
  template <class Value>
  Json* place(Value&& value) {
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

  Json& root_;
  const std::size_t maxDepth_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
};

}  // namespace

std::optional<Json> parse(std::istream& text, int maxDepth) {
  Json value;
  BoundedBuilder builder(value, maxDepth);
  if (!Json::sax_parse(text, &builder)) return std::nullopt;
  return value;
}

}  // namespace foundation::json
