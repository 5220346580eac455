/*
 * Handles text as UTF-8 bytes while counting positions in UTF-16 units, which it finds by walking
 * from the start with decode() and counting two units for a code point from U+10000 up. decode()
 * and append() are the inverse pair under the conversions, cuts and searches, so a position costs
 * a walk linear in the text. Trimming uses the same decoder, while percent-encoding and base64
 * work on plain bytes. format() parses each conversion into a Spec, and render() converts the
 * argument to the kind wanted and hands numbers to snprintf. The only state kept between calls is
 * constant tables and character sets.
 */
#include "platform/foundation/Strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace foundation::str {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i` and advances `i`. A malformed sequence yields U+FFFD and advances one byte.
char32_t decode(std::string_view s, std::size_t& i) {
  // The caller must ensure `i` is below s.size(); there is no check here.
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this many bytes, used below to reject overlong forms. C0 AF
  // decodes to 0x2F, which is below 0x80, so each of its two bytes ends up as U+FFFD.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte (80 to BF) or a byte from F8 up, neither of which can start a
    // sequence.
    ++i;
    return kReplacement;
  }
  // Cut short by the end of the text. The bytes that are present are then decoded one at a time,
  // so E4 B8 alone gives two U+FFFD.
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is read again on its
      // own: C3 41 gives U+FFFD and then "A".
      ++i;
      return kReplacement;
    }
    // Each continuation byte adds six bits. For C3 A9, 3 shifted by six plus 0x29 is 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

void append(std::string& out, char32_t cp) {
  // Replacing what UTF-8 cannot encode keeps malformed sequences out of the output whatever the
  // caller passes.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Four bits go into the lead byte and six into each of the others: U+4E2D becomes E4 B8 AD.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Rebuilds `s` with every malformed byte replaced by U+FFFD (a no-op copy for valid text).
std::string sanitized(std::string_view s) {
  // Must accept exactly the sequences decode() accepts, or a text with bad bytes could pass
  // through unrepaired.
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) append(out, decode(s, i));
  return out;
}

// Byte offset of a character boundary at or after UTF-16 position `units`; `atUnits` receives the UTF-16
// position reached. With `split` Shorter, a position inside a pair stops before the pair.
std::size_t byteOffset(std::string_view s, std::size_t units, Split split, std::size_t* atUnits = nullptr) {
  // In "a😀b" with `units` 2, the walk reaches byte 1 at unit 1 and the next character would end at
  // unit 3. Shorter stops there and returns 1; Longer takes the character and returns 5.
  std::size_t i = 0;
  std::size_t u = 0;
  while (i < s.size() && u < units) {
    std::size_t next = i;
    char32_t cp = decode(s, next);
    std::size_t w = cp >= 0x10000 ? 2 : 1;
    if (u + w > units && split == Split::Shorter) break;
    u += w;
    i = next;
  }
  // Past the end of the text this is less than `units`, which is how utf16Substring notices a
  // start that is too far.
  if (atUnits) *atUnits = u;
  return i;
}

// Tab and line breaks are not included; the callers add the ones they want.
bool isZs(char32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

template <class Pred>
std::string trimBy(std::string_view s, Pred pred) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!pred(decode(s, next))) break;
    start = next;
  }
  // The decoder only moves forward, so the tail is found by a forward pass that leaves `end` just
  // after the last character to keep. For "  a b " it goes from 2 to 3 to 5. If everything was
  // trimmed, `end` stays at `start` and the result is empty. Malformed bytes are copied as they
  // are.
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    char32_t cp = decode(s, i);
    if (!pred(cp)) end = i;
  }
  return std::string(s.substr(start, end - start));
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto c = at(0);
  if (c < 0x80) return 1;
  std::size_t more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms, and bytes from F5 up
  // because they would pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;   // no overlong form
    if (c == 0xED) high = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;   // no overlong form
    if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() <= more) return 0;
  // Only the second byte has a narrowed range. E0 80 80 fails because 80 is below A0, and ED A0
  // 80, a surrogate, because A0 is above 9F.
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i <= more; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return more + 1;
}

bool isValidUtf8(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Runs of plain ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      // A copy, because `p` may not be aligned for a 64-bit read.
      std::memcpy(&word, p, 8);
      // A set top bit in some byte means non-ASCII, whatever the byte order. `p` stays at the
      // start of the word, so the ASCII bytes before it are stepped over one by one below.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    // The fast loop may have used up the text, and `*p` must not be read then.
    if (p == end) break;
    // An ASCII byte here, in a short text's tail or beside a longer sequence, is the common case: no call for it.
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: a sequence of one to three bytes gives one unit, one of four
  // bytes gives two, and a bad byte gives one.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = decode(utf8, i);
    if (cp >= 0x10000) {
      // The remaining 20 bits are split into two halves of ten. U+1F600 leaves 0xF600, giving D83D
      // and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high half counts only when a low half follows directly; the pair is joined and the extra
    // step of `i` skips the low half. Otherwise either half is replaced alone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    append(out, c);
  }
  return out;
}

std::string fromCodePoint(char32_t cp) {
  std::string out;
  append(out, cp);
  return out;
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // A shortcut for ASCII. The total must stay equal to toUtf16(utf8).size().
    if (b < 0x80) {
      ++i, ++n;
      continue;
    }
    n += decode(utf8, i) >= 0x10000 ? 2 : 1;
  }
  return n;
}

std::string utf16Prefix(std::string_view utf8, std::size_t units, Split split) {
  // The cut falls between characters as decode() sees them, so it cannot itself turn a whole
  // character into U+FFFD.
  return sanitized(utf8.substr(0, byteOffset(utf8, units, split)));
}

std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length) {
  std::size_t reached = 0;
  std::size_t from = byteOffset(utf8, start, Split::Shorter, &reached);
  // `reached` is also below `start` when the start falls inside a pair, so the byte offset has to
  // show that the text really ended.
  if (reached < start && from >= utf8.size()) return {};
  std::string_view rest = utf8.substr(from);
  // Must come before the addition below, where npos plus one would wrap to zero.
  if (length == npos) return sanitized(rest);
  // Units already covered by a pair that the start moved back into count toward the length.
  std::size_t wanted = length + (start - reached);
  // Without this test, a zero length starting inside a pair would want one unit and return the
  // whole character. For "a😀b" from 2 with length 1, `reached` is 1 and `wanted` is 2, which
  // yields "😀".
  if (length == 0) return {};
  return sanitized(rest.substr(0, byteOffset(rest, wanted, Split::Longer)));
}

std::size_t utf8OffsetOfUtf16(std::string_view utf8, std::size_t units) {
  return byteOffset(utf8, units, Split::Shorter);
}

std::size_t utf16OffsetOfUtf8(std::string_view utf8, std::size_t bytes) {
  // `bytes` should lie on a character boundary: the bytes of a character cut in two count one unit
  // each.
  return utf16Length(utf8.substr(0, std::min(bytes, utf8.size())));
}

std::size_t indexOf(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (needle.empty()) return npos;
  // A `from` inside a pair moves past it, so no match can begin before `from`. The search itself
  // compares bytes, and only the result is converted back to units.
  std::size_t start = byteOffset(haystack, from, Split::Longer);
  std::size_t pos = haystack.find(needle, start);
  if (pos == std::string_view::npos) return npos;
  return utf16OffsetOfUtf8(haystack, pos);
}

std::size_t lastIndexOf(std::string_view haystack, std::string_view needle, std::size_t end) {
  if (needle.empty()) return npos;
  // Rounds down where indexOf rounds up, so a match cannot run past `end`.
  std::size_t endByte = end == npos ? haystack.size() : byteOffset(haystack, end, Split::Shorter);
  if (needle.size() > endByte) return npos;
  // The haystack is cut first because the position argument of rfind limits where a match begins,
  // not where it ends.
  std::size_t pos = haystack.substr(0, endByte).rfind(needle);
  if (pos == std::string_view::npos) return npos;
  return utf16OffsetOfUtf8(haystack, pos);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first, since the subtraction would wrap for a suffix longer than the
  // text.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at `i` again and again and the loop would not end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // The search goes on after the replaced piece, so inserted text is not searched again: "aaa"
  // with "aa" replaced by "b" gives "ba".
  for (std::size_t pos; (pos = text.find(from, i)) != std::string_view::npos; i = pos + from.size()) {
    out.append(text.substr(i, pos - i));
    out.append(to);
  }
  out.append(text.substr(i));
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  // As in replaceAll, an empty separator would keep the loop from advancing.
  if (separator.empty()) {
    out.emplace_back(text);
    return out;
  }
  std::size_t i = 0;
  for (std::size_t pos; (pos = text.find(separator, i)) != std::string_view::npos; i = pos + separator.size())
    out.emplace_back(text.substr(i, pos - i));
  // The piece after the last separator is added even when empty, so n separators give n + 1
  // pieces: ",a," gives "", "a" and "".
  out.emplace_back(text.substr(i));
  return out;
}

// ---- trimming ---------------------------------------------------------------------------------------------------

bool isWhitespaceOrNewline(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029 || isZs(cp);
}

std::string trimControlsAndSpace(std::string_view text) {
  // Works on bytes, since no byte of a multi-byte character is 0x20 or below. The casts to
  // unsigned matter: where char is signed, those bytes would be negative and be trimmed.
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(start, end - start));
}

std::string trimWhitespace(std::string_view text) {
  return trimBy(text, [](char32_t cp) { return cp == 0x09 || isZs(cp); });
}

std::string trimWhitespaceAndNewlines(std::string_view text) { return trimBy(text, isWhitespaceOrNewline); }

bool isBlank(std::string_view text) {
  // Empty text counts as blank, and a malformed byte does not, because U+FFFD is not white space.
  for (std::size_t i = 0; i < text.size();)
    if (!isWhitespaceOrNewline(decode(text, i))) return false;
  return true;
}

// ---- percent-encoding -------------------------------------------------------------------------------------------

CharSet CharSet::of(std::string_view chars) { return CharSet().with(chars); }

CharSet CharSet::with(std::string_view chars) const {
  // Works on a copy, so the shared sets in `allowed` can be extended without changing them. Bytes
  // from 128 up are skipped because the bitset has no place for them.
  CharSet out = *this;
  for (unsigned char c : chars)
    if (c < 128) out.bits_.set(c);
  return out;
}

CharSet CharSet::without(std::string_view chars) const {
  CharSet out = *this;
  for (unsigned char c : chars)
    if (c < 128) out.bits_.reset(c);
  return out;
}

namespace allowed {
const CharSet& unreserved() {
  // Built on first use and kept until exit, so the returned reference stays valid for callers.
  static const CharSet s =
      CharSet::of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
  return s;
}
const CharSet& urlQuery() {
  static const CharSet s = unreserved().with("!$&'()*+,;=:@/?");
  return s;
}
const CharSet& urlPath() {
  // "?" is left out because it would end the path and begin the query. "/" is kept, so a slash
  // inside a single segment is not escaped.
  static const CharSet s = unreserved().with("!$&'()*+,;=:@/");
  return s;
}
const CharSet& urlFragment() { return urlQuery(); }
}  // namespace allowed

std::string percentEncode(std::string_view text, const CharSet& allowedSet) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that the shift below gives an index from 0 to 15. "%" is in none of the `allowed`
  // sets, so text that is already encoded is encoded again: "%20" becomes "%2520".
  for (unsigned char c : text) {
    if (allowedSet.contains(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must be present, so a text ending in "%4" is rejected.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      // Only a literal plus gets here. One written as "%2B" was handled above and stays a plus.
      out += ' ';
    } else {
      out += c;
    }
  }
  // Checked once at the end because one character may span several escapes, as in "%C3%A9"; a lone
  // "%FF" fails here.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

// ---- base64 -----------------------------------------------------------------------------------------------------

std::string base64Encode(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The step through unsigned char stops bytes from 0x80 up from being sign-extended into the
  // neighbouring bits.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes make 24 bits, read as four groups of six: "Man" is 0x4D616E, the groups are 19,
    // 22, 5 and 46, and the output is "TWFu".
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += table[n & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte left: its eight bits fill two symbols, the missing bits being zero, so "M" becomes
    // "TQ==".
    std::uint32_t n = at(i) << 16;
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left: 16 bits need three symbols, so "Ma" becomes "TWE=".
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64Encode(const Bytes& bytes) {
  return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Bytes> base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  // `acc` collects six bits per symbol, and `bits` counts those not yet written out. For "TQ==",
  // 19 and 16 give 0x4D0 with 12 bits; the top eight are 0x4D, and four are left over and dropped.
  // Older bits shifted out of the top are already written.
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int v = value(c);
    if (v < 0 || padding > 0) return std::nullopt;  // data after padding is malformed
    ++symbols;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // One symbol beyond a multiple of four carries only six bits, too few for a byte. Padding may be
  // missing altogether, but if there is any it must fill the last group of four.
  if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0)) return std::nullopt;
  return out;
}

// ---- formatting -------------------------------------------------------------------------------------------------

FormatArg::FormatArg(const Json& v) {
  // Null leaves the argument as nil, and a boolean becomes 1 or 0. Strings are stored without JSON
  // quotes.
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
    case Json::value_t::boolean:
      v_ = static_cast<std::int64_t>(v.get<bool>());
      break;
    case Json::value_t::number_integer:
      v_ = v.get<std::int64_t>();
      break;
    case Json::value_t::number_unsigned:
      v_ = v.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      v_ = v.get<double>();
      break;
    case Json::value_t::string:
      v_ = v.get<std::string>();
      break;
    default:
      // Arrays and objects become compact JSON. The replace handler puts U+FFFD for invalid UTF-8,
      // where the default one would throw.
      v_ = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      break;
  }
}

std::string numberText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Also catches negative zero, which would otherwise print as "-0".
  if (v == 0) return "0";
  // Integral values print without exponent up to the range where doubles stay exact.
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the length comes from `res.ptr`.
  return std::string(buf, res.ptr);
}

namespace {

// One parsed conversion. Flags, width and precision stay as text because render() joins them again
// into a format for snprintf.
struct Spec {
  std::string flags;
  std::string width;      // digits or empty
  std::string precision;  // ".digits" or empty
  int bits = 32;          // from the length modifier, for unsigned conversions
  char conv = 0;
};

std::int64_t argAsInt(const FormatArg::Value& v) {
  if (auto p = std::get_if<std::int64_t>(&v)) return *p;
  // Values above INT64_MAX turn negative here, so render() looks at the unsigned value itself
  // first.
  if (auto p = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<double>(&v)) {
    // NaN and reals outside the range are settled first because casting them to an integer is
    // undefined. Other reals are cut toward zero.
    if (std::isnan(*p)) return 0;
    if (*p >= 9.2233720368547758e18) return INT64_MAX;
    if (*p <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(*p);
  }
  if (auto p = std::get_if<std::string>(&v)) {
    const char* s = p->c_str();
    while (*s == ' ' || *s == '\t' || *s == '\n') ++s;
    long long out = 0;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand. It
    // stops at the first non-digit, so " +42abc" gives 42; with no number, or one too large, `out`
    // stays 0.
    std::from_chars(s + (*s == '+' ? 1 : 0), p->c_str() + p->size(), out);
    return out;
  }
  return 0;
}

double argAsDouble(const FormatArg::Value& v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::string>(&v)) return std::strtod(p->c_str(), nullptr);
  return 0;
}

std::string argAsText(const FormatArg::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "(null)";
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
  if (auto p = std::get_if<std::uint64_t>(&v)) return std::to_string(*p);
  // Only double is left at this point. A new alternative in Value needs its own branch above, or
  // std::get throws.
  return numberText(std::get<double>(v));
}

// Pads `text` to the width (counted in UTF-16 units), left-aligned with "-"; a precision cuts it.
std::string padText(std::string text, const Spec& spec) {
  // A lone "." means a precision of zero and leaves no text. The cut comes before the padding:
  // "%-8.3@" with "abcdef" gives "abc" and five spaces.
  if (spec.precision.size() > 1 || spec.precision == ".") {
    std::size_t p = static_cast<std::size_t>(std::atoi(spec.precision.c_str() + 1));
    text = utf16Prefix(text, p);
  }
  std::size_t width = spec.width.empty() ? 0 : static_cast<std::size_t>(std::atoi(spec.width.c_str()));
  std::size_t len = utf16Length(text);
  if (len >= width) return text;
  std::string pad(width - len, ' ');
  return spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
}

// `fmt` must hold one conversion that fits the type of `value`, since snprintf cannot check it;
// the callers cast to the exact type they name.
std::string cformat(const std::string& fmt, auto value) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, fmt.c_str(), value);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  // The result did not fit, so it is printed again into a buffer of the size the first call
  // reported. The extra byte is for the terminating zero, which the resize removes.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string render(const Spec& spec, const FormatArg::Value& v) {
  // The template's length modifier is left out on purpose. Each case adds the one that fits the
  // type it passes, so a template cannot cause a mismatch.
  std::string head = "%" + spec.flags + spec.width + spec.precision;
  switch (spec.conv) {
    case '@':
    case 's':
    case 'S':
      return padText(argAsText(v), spec);
    case 'd':
    case 'i': {
      std::int64_t x = argAsInt(v);
      if (std::holds_alternative<std::uint64_t>(v)) {
        std::uint64_t u = std::get<std::uint64_t>(v);
        // Printed as unsigned so that large values do not come out negative.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return cformat(head + "llu", static_cast<unsigned long long>(u));
      }
      return cformat(head + "lld", static_cast<long long>(x));
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      std::uint64_t u = std::holds_alternative<std::uint64_t>(v) ? std::get<std::uint64_t>(v)
                                                                 : static_cast<std::uint64_t>(argAsInt(v));
      // Drops the bits above the requested size, so -1 prints as "ffffffff" with "%x" and as "ff"
      // with "%hhx". The test is needed because a shift by 64 is undefined.
      if (spec.bits < 64) u &= (std::uint64_t{1} << spec.bits) - 1;
      return cformat(head + "ll" + spec.conv, static_cast<unsigned long long>(u));
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return cformat(head + spec.conv, argAsDouble(v));
    case 'c':
    case 'C': {
      auto cp = static_cast<char32_t>(argAsInt(v));
      // Zero gives no character, only padding. The precision is not passed on, so it cannot cut
      // the character away.
      return padText(cp == 0 ? std::string() : fromCodePoint(cp), Spec{spec.flags, spec.width, {}, 32, 's'});
    }
    default:
      return {};
  }
}

}  // namespace

std::string format(std::string_view templ, std::initializer_list<FormatArg> args) {
  return format(templ, std::vector<FormatArg>(args));
}

std::string format(std::string_view t, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(t.size() + 16 * args.size());
  // Advances only for conversions without a position: "%2$@ %@" with "a" and "b" gives "b a".
  std::size_t nextArg = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t pct = t.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(t.substr(i));
      break;
    }
    out.append(t.substr(i, pct - i));
    std::size_t j = pct + 1;
    if (j < t.size() && t[j] == '%') {
      out += '%';
      i = j + 1;
      continue;
    }
    Spec spec;
    // Positional "%N$".
    std::optional<std::size_t> position;
    {
      // Looks ahead with `k`, because the digits may be a width. `j` moves only when "$" follows,
      // so "%12d" is read again as width 12.
      std::size_t k = j;
      std::size_t n = 0;
      while (k < t.size() && t[k] >= '0' && t[k] <= '9') n = n * 10 + static_cast<std::size_t>(t[k++] - '0');
      if (k > j && k < t.size() && t[k] == '$' && n > 0) {
        position = n - 1;
        j = k + 1;
      }
    }
    while (j < t.size() && std::strchr("-+ #0'", t[j])) {
      // The apostrophe is accepted but has no effect. Flags are read before the width, so
      // "%016llx" gives flag "0" and width "16".
      if (t[j] != '\'') spec.flags += t[j];
      ++j;
    }
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') spec.width += t[j++];
    if (j < t.size() && t[j] == '.') {
      spec.precision.push_back('.');
      ++j;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') spec.precision += t[j++];
    }
    // Length modifiers.
    int longs = 0;
    int shorts = 0;
    bool wide = false;
    while (j < t.size() && std::strchr("hlqLzjt", t[j])) {
      char m = t[j++];
      if (m == 'h') ++shorts;
      else if (m == 'l') ++longs;
      else wide = true;
    }
    // A single "l" already means 64 bits, so the result does not depend on the platform's size of
    // long. Any wide modifier wins over "h".
    if (wide || longs > 0) spec.bits = 64;
    else if (shorts == 1) spec.bits = 16;
    else if (shorts >= 2) spec.bits = 8;
    if (j >= t.size()) {
      // The template ends inside a conversion, so the rest is copied as it stands: "50%" stays
      // "50%".
      out.append(t.substr(pct));
      break;
    }
    spec.conv = t[j];
    if (!std::strchr("@sSdiuxXofFeEgGaAcC", spec.conv)) {
      // Uses up no argument. "*" is not supported as a width and ends up here, so "%*d" is copied
      // unchanged.
      out.append(t.substr(pct, j + 1 - pct));
      i = j + 1;
      continue;
    }
    std::size_t index = position ? *position : nextArg++;
    if (index < args.size()) out += render(spec, args[index].value());
    i = j + 1;
  }
  return out;
}

}  // namespace foundation::str
