#pragma once
// Text helpers for UTF-8 strings that count, cut and search in UTF-16 units (the app's notion of length), trim,
// percent-encode and format with printf-style templates.
//
// Invalid UTF-8 input never fails: each bad byte counts as one replacement character (U+FFFD, one UTF-16 unit)
// and comes out as U+FFFD where text is rebuilt.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Json.h"

namespace foundation::str {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// ---- UTF-8 <-> UTF-16 -------------------------------------------------------------------------------------------

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing beyond U+10FFFF. The one check of the kind: the store, the property lists and the JSON reader ask it.
bool isValidUtf8(std::string_view text);
// The length in bytes of the well-formed UTF-8 sequence that starts `text` (1 for ASCII); 0 when it is malformed or
// cut short, or `text` is empty.
std::size_t utf8SequenceLength(std::string_view text);

std::u16string toUtf16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);
// One code point as UTF-8 (invalid code points and surrogates give U+FFFD).
std::string fromCodePoint(char32_t cp);

// Length in UTF-16 units: "中文" is 2, "😀" is 2, "a😀" is 3.
std::size_t utf16Length(std::string_view utf8);

// How a cut that would fall between the two halves of a surrogate pair is moved.
enum class Split {
  Shorter,  // leave the whole character out
  Longer,   // keep the whole character
};
// The first `units` UTF-16 units (the whole text when it is shorter), never splitting a surrogate pair.
std::string utf16Prefix(std::string_view utf8, std::size_t units, Split split = Split::Shorter);
// `length` units from `start` (to the end with npos). A range that touches half of a pair takes the whole
// character; a start past the end gives "".
std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length = npos);
// Byte offset in `utf8` of UTF-16 position `units` (the end when past it; the start of the character when the
// position falls inside a pair).
std::size_t utf8OffsetOfUtf16(std::string_view utf8, std::size_t units);
// UTF-16 position of byte offset `bytes`.
std::size_t utf16OffsetOfUtf8(std::string_view utf8, std::size_t bytes);

// UTF-16 position of the first occurrence of `needle` at or after `from`; npos when absent or when `needle` is
// empty.
std::size_t indexOf(std::string_view haystack, std::string_view needle, std::size_t from = 0);
// UTF-16 position of the last occurrence lying wholly inside [0, end) (the whole text with npos); npos when
// absent or `needle` is empty.
std::size_t lastIndexOf(std::string_view haystack, std::string_view needle, std::size_t end = npos);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
// Every occurrence of `from` replaced (an empty `from` changes nothing).
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// The pieces between occurrences of `separator` (empty pieces kept; an empty separator gives the whole text).
std::vector<std::string> split(std::string_view text, std::string_view separator);

// ---- trimming ---------------------------------------------------------------------------------------------------

// Without leading and trailing characters U+0000…U+0020.
std::string trimControlsAndSpace(std::string_view text);
// Without leading and trailing white space (space separators and tab; no line breaks).
std::string trimWhitespace(std::string_view text);
// Without leading and trailing white space and line breaks (the Unicode White_Space set, which includes
// U+000A…U+000D, U+0085, U+2028 and U+2029).
std::string trimWhitespaceAndNewlines(std::string_view text);
// True when nothing is left after trimWhitespaceAndNewlines.
bool isBlank(std::string_view text);
// True for a text that is present and not empty.
inline bool isNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }
bool isWhitespaceOrNewline(char32_t cp);

// ---- percent-encoding -------------------------------------------------------------------------------------------

// A set of ASCII characters that percent-encoding leaves as they are. Every other byte is escaped.
class CharSet {
 public:
  CharSet() = default;
  static CharSet of(std::string_view chars);
  bool contains(unsigned char c) const { return c < 128 && bits_.test(c); }
  CharSet with(std::string_view chars) const;
  CharSet without(std::string_view chars) const;

 private:
  std::bitset<128> bits_;
};

namespace allowed {
// Letters, digits and "-._~": the strict set for form bodies and query values that must survive any parser.
const CharSet& unreserved();
// What may stand in a URL query: unreserved, "!$&'()*+,;=" and ":@/?". So "&", "=" and "+" are kept.
const CharSet& urlQuery();
// What may stand in a URL path: unreserved, "!$&'()*+,;=", ":@" and "/".
const CharSet& urlPath();
// What may stand in a URL fragment: the same as a query.
const CharSet& urlFragment();
}  // namespace allowed

// The UTF-8 bytes of `text`, each byte outside `allowedSet` written as "%XX" (upper-case hex).
std::string percentEncode(std::string_view text, const CharSet& allowedSet);
// Every "%XX" replaced by its byte (with `plusAsSpace`, "+" becomes a space first). std::nullopt when an escape
// is malformed or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace = false);

// ---- base64 -----------------------------------------------------------------------------------------------------

// Standard base64 with padding.
std::string base64Encode(std::string_view bytes);
std::string base64Encode(const Bytes& bytes);
// Accepts padded or unpadded input and ignores white space; std::nullopt on any other character or a bad length.
std::optional<Bytes> base64Decode(std::string_view text);

// ---- formatting -------------------------------------------------------------------------------------------------

// One argument of format(): an integer, a real, a text, a Json value or nothing (nil).
class FormatArg {
 public:
  FormatArg() = default;  // nil: "%@" prints "(null)"
  FormatArg(std::nullptr_t) {}
  FormatArg(bool v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(char v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(signed char v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned char v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(short v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned short v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(int v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long v) : v_(static_cast<std::uint64_t>(v)) {}
  FormatArg(unsigned long long v) : v_(static_cast<std::uint64_t>(v)) {}
  FormatArg(float v) : v_(static_cast<double>(v)) {}
  FormatArg(double v) : v_(v) {}
  FormatArg(const char* v) {
    if (v) v_ = std::string(v);
  }
  FormatArg(std::string_view v) : v_(std::string(v)) {}
  FormatArg(const std::string& v) : v_(v) {}
  FormatArg(std::string&& v) : v_(std::move(v)) {}
  FormatArg(const Json& v);
  template <class T>
  FormatArg(const std::optional<T>& v) {
    if (v) *this = FormatArg(*v);
  }

  using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// printf-style formatting with type-safe arguments. Supported: "%@" (any argument as text: strings as they are,
// numbers in their shortest form, Json values as compact JSON, nil as "(null)"), "%d %i %u %x %X %o %c %C"
// with the length modifiers hh h l ll q z t j, "%f %F %e %E %g %G" with flags, width and precision ("%016llx",
// "%02x", "%0.1f", "%.2f", "%5.1f", "%-8@"), positional arguments "%1$@", and "%%". An argument of another kind
// is converted (a numeric text for %d, a number for %@). "%d" prints the full 64-bit value; "%u %x %o" keep as
// many bits as the length modifier says (32 without one), like C. A missing argument prints nothing; an unknown
// conversion is copied as it is.
std::string format(std::string_view templ, std::initializer_list<FormatArg> args);
std::string format(std::string_view templ, const std::vector<FormatArg>& args);

// A number as NSNumber-style text: integers exactly, reals in their shortest round-trip form ("0.1", "2").
std::string numberText(double v);

}  // namespace foundation::str
