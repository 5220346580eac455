/*
 * Searches, cuts, encodes, hashes, measures and validates text held as UTF-8 strings, mostly by
 * handing the work to the foundation and text layout helpers. The searching and cutting functions
 * count offsets and lengths in UTF-16 units, not bytes, so a position found by one can be passed
 * to another. A miss is kNotFound from vdIndexOf and locationOfString but -1 from indexOf and
 * lastIndexOf. Conversions and path lookups that can fail return an empty optional instead. The
 * functions keep no state between calls apart from a few constants built on first use.
 */
#include "frame/StringHelpers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

#include "frame/Ciphers.h"
#include "frame/DeviceInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"

namespace str = foundation::str;

namespace {

// Signed, so that it can be compared with offsets that may be negative.
std::int64_t length16(const std::string& s) { return static_cast<std::int64_t>(str::utf16Length(s)); }

std::string uuidText() {
  std::random_device rd;
  std::uniform_int_distribution<int> byte(0, 255);
  unsigned char b[16];
  for (auto& x : b) x = static_cast<unsigned char>(byte(rd));
  // Marks the bytes as a random (version 4) UUID: the high half of byte 6 becomes 4 and the top
  // two bits of byte 8 become 10. So 0xAB in byte 6 turns into 0x4B, and 0xFF in byte 8 into 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// The whole string has to match, so a pattern without ^ and $ is still not satisfied by a part of
// the text.
bool matches(const std::string& pattern, const std::string& s) { return foundation::regexMatchesWhole(pattern, s); }

}  // namespace

namespace VDEnhance {

std::int64_t vdIndexOf(const std::string& s, const std::string& text) {
  const auto i = str::indexOf(s, text);
  return i == str::npos ? kNotFound : static_cast<std::int64_t>(i);
}

bool startsWith(const std::string& s, const std::string& text) { return vdIndexOf(s, text) == 0; }

std::int64_t lastIndexOf(const std::string& s, const std::string& text) { return lastIndexOf(s, text, length16(s)); }

std::int64_t lastIndexOf(const std::string& s, const std::string& text, std::int64_t end) {
  // Checked before the cast to an unsigned type, which would turn a negative end into a huge
  // offset.
  if (end < 0) return -1;
  const auto i = str::lastIndexOf(s, text, static_cast<std::size_t>(end));
  return i == str::npos ? -1 : static_cast<std::int64_t>(i);
}

std::int64_t indexOf(const std::string& s, const std::string& text, std::int64_t start) {
  // A start equal to the length is still passed on to the search; only one beyond it or below 0 is
  // turned away here.
  if (start < 0 || start > length16(s)) return -1;
  const auto i = str::indexOf(s, text, static_cast<std::size_t>(start));
  return i == str::npos ? -1 : static_cast<std::int64_t>(i);
}

bool endsWith(const std::string& s, const std::string& text) {
  const auto last = lastIndexOf(s, text);
  return last >= 1 && last + length16(text) == length16(s);
}

std::string substring(const std::string& s, std::int64_t start) {
  return str::utf16Substring(s, static_cast<std::size_t>(std::max<std::int64_t>(0, start)));
}

// A negative start moves to 0 without shortening the length: start -2 with length 3 gives the
// first three units.
std::string substring(const std::string& s, std::int64_t start, std::int64_t length) {
  if (length <= 0) return "";
  return str::utf16Substring(s, static_cast<std::size_t>(std::max<std::int64_t>(0, start)),
                             static_cast<std::size_t>(length));
}

std::vector<std::string> split(const std::string& s, const std::string& separator) { return str::split(s, separator); }

std::string replace(const std::string& s, const std::string& text, const std::string& replacement) {
  return str::replaceAll(s, text, replacement);
}

std::string replaceAll(const std::string& s, const std::string& pattern, const std::string& templ) {
  return foundation::regexReplaceAll(s, pattern, templ);
}

std::string trim(const std::string& s) { return str::trimControlsAndSpace(s); }

// Returns the shortest prefix of at least n units that ends on a whole character, so the result
// may be longer than n. For "a😀b" and n = 2 the cut falls inside the emoji's two units, k moves on
// to 3 and "a😀" comes back. With n at 0 or below, a non-empty text still yields its first
// character; with n at or past the length the text comes back whole.
std::string vdSafeCutStringToIndex(const std::string& s, std::int64_t n) {
  const std::int64_t length = length16(s);
  std::int64_t k = std::max<std::int64_t>(0, n);
  while (k < length) {
    const std::string cut = str::utf16Prefix(s, static_cast<std::size_t>(k));
    // A cut that splits a character of two units (or is empty) cannot be escaped: take one more unit.
    const bool splitsPair = length16(cut) != k;
    const std::string encoded = splitsPair ? std::string() : vdURLEncode(cut);
    if (!encoded.empty() && !str::isBlank(encoded)) return cut;
    ++k;
  }
  return s;
}

bool vdIsNullOrEmpty(const std::optional<std::string>& s) { return !s || str::isBlank(*s); }

// Skips leading white space and an optional 0x, then reads hex digits up to the first other
// character: "0x1Fz" gives 31. Text without digits gives 0.
std::uint32_t vdHexStringToUInt(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  std::uint64_t v = 0;
  for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
    const char c = s[i];
    // Setting bit 0x20 folds a letter to lower case, so both 'F' and 'f' give 15.
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    // Limited at each digit, so a long number stays at 0xFFFFFFFF instead of wrapping round, and
    // the product always fits in 64 bits.
    v = std::min<std::uint64_t>(v * 16 + static_cast<std::uint64_t>(d), 0xFFFFFFFFull);
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::string> vdToJSONString(const foundation::Json& object) {
  // A bare string, number, boolean or null is refused, though JSON itself allows it at the top
  // level.
  if (!object.is_object() && !object.is_array()) return std::nullopt;
  try {
    // The strict handler throws on text that is not valid UTF-8, which the catch turns into an
    // empty result.
    return object.dump(-1, ' ', false, foundation::Json::error_handler_t::strict);
  } catch (const foundation::Json::exception&) {
    return std::nullopt;
  }
}

std::optional<foundation::Json> vdToJSONObject(const std::string& s) { return foundation::json::parse(s); }

// Leaves & and = alone, so a query such as a=1&b=2 passes unchanged, while a slash becomes %2F and
// a space %20.
std::string vdURLEncode(const std::string& s) {
  static const auto kept = str::CharSet::of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._&=");
  return str::percentEncode(s, kept);
}

std::optional<std::string> vdURLDecode(const std::string& s) { return str::percentDecode(s); }

// Also keeps the characters that structure a URL, so a whole address can be passed in. The percent
// sign is not among them: text that is already escaped is escaped again, %20 becoming %2520.
std::string vdStringByAddingPercentEscapes(const std::string& s) {
  static const auto kept = str::CharSet::of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/?#[]");
  return str::percentEncode(s, kept);
}

std::string vdMD5(const std::string& s) {
  return HashValue::initHashValueMD5HashWithBytes(s.data(), s.size()).description();
}

std::string vdSHA256(const std::string& s) { return HashValue::initSha256HashWithBytes(s.data(), s.size()).description(); }

std::string vdStringFromInteger(std::int64_t v) { return str::format("%ld", {v}); }
// Like the double form below, prints six decimals: 1.5 becomes "1.500000".
std::string vdStringFromFloat(float v) { return str::format("%f", {v}); }
std::string vdStringFromDouble(double v) { return str::format("%f", {v}); }

// Each random byte gives two upper-case hex digits, so only 0-9 and A-F occur. The loop runs n / 2
// times: 8 gives 8 characters, 7 gives 6, and 0 or less gives an empty string.
std::string randomAlphaNumericString(std::int64_t n) {
  std::random_device rd;
  std::string out;
  for (std::int64_t i = 0; i < n / 2; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(rd() & 0xFF));
    out += hex;
  }
  return out;
}

// Counts each non-ASCII unit as one word and ASCII units as half a word, rounded up. "hi 你好" has 2
// wide units, 2 letters and 1 blank: 2 + ceil(3 / 2) = 4. An emoji of two UTF-16 units counts as
// 2.
std::int64_t vdWeiboWordCount(const std::string& s) {
  std::int64_t blanks = 0, ascii = 0, wide = 0;
  for (char16_t u : str::toUtf16(s)) {
    if (u < 128 && std::isblank(static_cast<unsigned char>(u))) {
      ++blanks;
    } else if (u < 128) {
      ++ascii;
    } else {
      ++wide;
    }
  }
  // Text made only of spaces and tabs counts as 0; without this test the blanks would add their
  // halves.
  if (ascii == 0 && wide == 0) return 0;
  return wide + static_cast<std::int64_t>(std::ceil(static_cast<float>(blanks + ascii) / 2.0f));
}

std::optional<std::string> vdPathForDir(std::int64_t directory) {
  using foundation::Paths;
  switch (directory) {
    case 5: return Paths::join(Paths::dataDirectory(), "Library");
    case 9: return Paths::documentsDirectory();
    case 13: return Paths::cachesDirectory();
    case 14: return Paths::join(Paths::join(Paths::dataDirectory(), "Library"), "Application Support");
    default: return std::nullopt;
  }
}

// Only makes up a name and creates no file. The UUID keeps names apart when two are made at the
// same time reading. The extension is passed without its dot, which the format adds.
std::string vdPathGenerateForTemporaryFileWithExtension(const std::string& extension) {
  return foundation::Paths::join(foundation::Paths::temporaryDirectory(),
                                 str::format("%f_%@.%@", {foundation::Clock::nowSeconds(), uuidText(), extension}));
}

std::string absoluteTmpFilePathToRealPath(const std::string& path) {
  static const auto pattern = foundation::Regex::make("(.+)/(.+?)/tmp");
  static std::once_flag once;
  static std::string currentFolder;
  // The current folder is worked out once per process, so a later change of the temporary
  // directory is not noticed here.
  std::call_once(once, [] {
    if (auto m = pattern->firstMatch(foundation::Paths::temporaryDirectory())) currentFolder = m->group(2);
  });
  if (path.empty() || currentFolder.empty()) return path;
  auto m = pattern->firstMatch(path);
  if (!m || m->group(2).empty()) return path;
  return str::replaceAll(path, m->group(2), currentFolder);
}

// Gives an empty result only when the bundle is not found; whether the file exists inside it is
// not checked.
std::optional<std::string> vdFileURLPathInBundle(const std::string& bundleName, const std::string& dir,
                                                 const std::string& fileName) {
  auto bundle = foundation::Bundle::main().pathForResource(bundleName, "bundle");
  if (!bundle) return std::nullopt;
  return "file://" + foundation::Paths::join(foundation::Paths::join(*bundle, dir), fileName);
}

std::optional<foundation::Regex> toRegexExpression(const std::string& s, unsigned options, foundation::Error* error) {
  return foundation::Regex::make(s, options, error);
}

// Calls the block for each match in turn and, within it, for each group with its index. An invalid
// pattern calls nothing, and the reason is left to `error`.
void vdMatchesRegex(const std::string& s, const std::string& pattern, unsigned options, foundation::Error* error,
                    const std::function<void(const std::string&, std::int64_t)>& block) {
  auto regex = foundation::Regex::make(pattern, options, error);
  if (!regex || !block) return;
  for (const auto& match : regex->allMatches(s)) {
    for (std::size_t i = 0; i < match.groups.size(); ++i) {
      // A group that took no part in the match, such as the unused side of an alternative, is
      // skipped, so the indices the block sees can have gaps.
      if (match.groups[i]) block(match.groups[i]->text, static_cast<std::int64_t>(i));
    }
  }
}

views::Size vdStringSizeWithFont(const std::string& s, const views::Font& font, views::LineBreakMode mode,
                                 double width) {
  views::TextLayout::Options options;
  // The height is bounded as well, so text is laid out in at most 2000 units of height.
  options.container = {width, 2000};
  options.font = font;
  options.lineBreakMode = mode;
  return views::TextLayout::make(s, options)->usedSize();
}

std::string vdStringByTruncatingWith(const std::string& s, const std::string& suffix, const views::Font& font,
                                     double width) {
  // Measured within the limit a too-long text wraps rather than growing wider, so a text fits when it stays on
  // one line.
  auto fits = [&](const std::string& t) {
    const auto size = vdStringSizeWithFont(t, font, views::LineBreakMode::WordWrap, width);
    // The half unit of slack tolerates a height slightly above the line height, while a second
    // line still exceeds it.
    return size.width <= width && size.height <= font.lineHeight() + 0.5;
  };
  if (fits(s)) return s;
  // When not even the suffix fits, it is returned alone and may be wider than `width`.
  if (!fits(suffix)) return suffix;
  // Shortens the body from its end until body and suffix share one line. At least one unit of the
  // body stays, so a very narrow width can still be exceeded. Each step lays the text out again,
  // so the cost grows with the number of units dropped.
  std::u16string body = str::toUtf16(s);
  while (body.size() > 1 && !fits(str::toUtf8(body) + suffix)) body.pop_back();
  return str::toUtf8(body) + suffix;
}

}  // namespace VDEnhance

namespace Additional {

views::Size sizeWithFont(const std::string& s, const views::Font& font, views::Size size) {
  // Every system this runs on measures with line fragments and the font's leading; the older constrained-size
  // measure belonged to systems below 7.0 (compared numerically).
  views::TextLayout::Options options;
  options.container = size;
  options.font = font;
  return views::TextLayout::make(s, options)->usedSize();
}

std::int64_t locationOfString(const std::string& s, const std::optional<std::string>& text) {
  // An absent or empty text counts as not found and never reaches the search.
  if (!text || text->empty()) return VDEnhance::kNotFound;
  return VDEnhance::vdIndexOf(s, *text);
}

// The ellipsis comes on top of the limit: "hello" with n = 3 gives "hel…", four units long. A text
// of n units or fewer is returned without one.
std::string subStringLimit(const std::string& s, std::int64_t n) {
  if (n >= length16(s)) return s;
  return str::utf16Prefix(s, static_cast<std::size_t>(std::max<std::int64_t>(0, n))) + "\u2026";
}

std::string lastWord(const std::string& s) {
  const auto u = str::toUtf16(s);
  if (u.empty()) return "";
  std::size_t start = u.size() - 1;
  // A high surrogate followed by a low one is a single character, so both units are taken.
  // Combining marks are not joined: a letter followed by a separate accent gives just the accent.
  if (start > 0 && u[start] >= 0xDC00 && u[start] <= 0xDFFF && u[start - 1] >= 0xD800 && u[start - 1] <= 0xDBFF) {
    --start;
  }
  return str::toUtf8(u.substr(start));
}

// Removes plain spaces everywhere, inside the text too; tabs and line breaks stay.
std::string trimAllString(const std::string& s) { return str::replaceAll(s, " ", ""); }

std::string trimString(const std::string& s) { return str::trimWhitespaceAndNewlines(str::trimWhitespace(s)); }

bool validateLoginPassword(const std::string& s) { return matches("^[A-Za-z0-9]{6,12}+$", s); }

bool validateEmail(const std::string& s) { return matches("[A-Z0-9a-z._%+-]{1,}+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}", s); }

// One matching pattern is enough. Each of them asks for exactly 11 digits starting with 1, so a
// country code, spaces or hyphens make the number fail. The patterns overlap and complete each
// other: a number starting with 147 fails the first but passes the second.
bool validatePhoneNumber(const std::string& s) {
  static const char* const kPatterns[] = {
      "^1(3[0-9]|5[0-35-9]|8[025-9])\\d{8}$",
      "^1(34[0-8]|(3[5-9]|5[0127-9]|8[23478]|78|47)\\d)\\d{7}$",
      "^1(3[0-2]|45|5[56]|8[56]|76)\\d{8}$",
      "^1((33|53|8[019]|77)[0-9]|349|(70[059]))\\d{7}$",
      "^17[0-9]\\d{8}$",
  };
  for (const char* p : kPatterns)
    if (matches(p, s)) return true;
  return false;
}

bool validateCharacter(const std::string& s) { return validateCharacterAppending(s, ""); }

// Accepts letters, digits, spaces, Chinese characters in the given range and whatever `extra`
// adds. `extra` lands inside the brackets of a regex class, so "._" allows a dot and an
// underscore, but characters with a meaning there, such as ] or a backslash, must come already
// escaped. An empty string fails, since the class must match at least once.
bool validateCharacterAppending(const std::string& s, const std::string& extra) {
  return matches(str::format("^[%@]+$", {std::string("A-Za-z0-9一-龥 ") + extra}), s);
}

bool validateLetterCharacter(const std::string& s) { return matches("^[A-Za-z]+$", s); }

bool validateNumber(const std::string& s) { return matches("^[0-9]+$", s); }

}  // namespace Additional
