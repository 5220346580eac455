#pragma once
// Text operations shared by the whole app. Positions and lengths count UTF-16 units. VDEnhance holds the
// toolkit's searching, cutting, escaping, JSON, digest, path and measuring operations; Additional the base
// library's shortening, trimming and input validations.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/JsonFwd.h"
#include "platform/foundation/Regex.h"
#include "platform/views/Geometry.h"
#include "platform/views/Text.h"

namespace VDEnhance {

// The "not found" position.
inline constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

std::int64_t vdIndexOf(const std::string& s, const std::string& text);      // kNotFound when absent or empty
bool startsWith(const std::string& s, const std::string& text);            // vdIndexOf == 0
std::int64_t lastIndexOf(const std::string& s, const std::string& text);   // -1 when absent
std::int64_t lastIndexOf(const std::string& s, const std::string& text, std::int64_t end);
std::int64_t indexOf(const std::string& s, const std::string& text, std::int64_t start);  // -1 when absent
// True only when the last occurrence starts at position 1 or later and ends at the end.
bool endsWith(const std::string& s, const std::string& text);
// Ranges outside the text are clamped to it.
std::string substring(const std::string& s, std::int64_t start);
std::string substring(const std::string& s, std::int64_t start, std::int64_t length);
std::vector<std::string> split(const std::string& s, const std::string& separator);
std::string replace(const std::string& s, const std::string& text, const std::string& replacement);
// Every match of the pattern replaced by the template ("$0".."$9" for groups).
std::string replaceAll(const std::string& s, const std::string& pattern, const std::string& templ);
// Without leading and trailing characters U+0000 to U+0020.
std::string trim(const std::string& s);
// The first n units, extended while the cut cannot be escaped (so a character of two units is never split).
std::string vdSafeCutStringToIndex(const std::string& s, std::int64_t n);
bool vdIsNullOrEmpty(const std::optional<std::string>& s);

// Leading hexadecimal digits ("0x" allowed, blanks skipped) as an unsigned 32-bit value; 0 when none.
std::uint32_t vdHexStringToUInt(const std::string& s);
// Compact JSON of a dictionary or array; none for other values or what cannot be written.
std::optional<std::string> vdToJSONString(const foundation::Json& object);
std::optional<foundation::Json> vdToJSONObject(const std::string& s);
// Percent-escaped UTF-8 keeping only letters, digits and "-._&=".
std::string vdURLEncode(const std::string& s);
// Every escape replaced; none when an escape is malformed or the result is no UTF-8 text.
std::optional<std::string> vdURLDecode(const std::string& s);
// Percent-escaped UTF-8 escaping only what never stands in a URL (blank, controls, non-ASCII, "\"%<>\\^`{|}").
std::string vdStringByAddingPercentEscapes(const std::string& s);
std::string vdMD5(const std::string& s);
std::string vdSHA256(const std::string& s);
std::string vdStringFromInteger(std::int64_t v);  // "%ld"
std::string vdStringFromFloat(float v);           // "%f"
std::string vdStringFromDouble(double v);         // "%f"
// n upper-case hexadecimal digits from n/2 random bytes (an odd n gives n − 1 digits).
std::string randomAlphaNumericString(std::int64_t n);
// Non-ASCII units count 1 each; ASCII letters and blanks 1 per two (rounded up); only blanks count 0.
std::int64_t vdWeiboWordCount(const std::string& s);

// Search-path directories of the data directory: 5 library, 9 documents, 13 caches, 14 application support.
std::optional<std::string> vdPathForDir(std::int64_t directory);
// "<tmp>/<seconds with six decimals>_<UUID>.<extension>".
std::string vdPathGenerateForTemporaryFileWithExtension(const std::string& extension);
// A path under another container folder moved to the current one (the folder before "tmp" is swapped).
std::string absoluteTmpFilePathToRealPath(const std::string& path);
// "file://<main bundle>/<bundle>.bundle/<dir>/<file>"; none when the resource bundle is missing.
std::optional<std::string> vdFileURLPathInBundle(const std::string& bundleName, const std::string& dir,
                                                 const std::string& fileName);
std::optional<foundation::Regex> toRegexExpression(const std::string& s, unsigned options,
                                                   foundation::Error* error = nullptr);
// For every match, in order, calls block(text, index) for the whole match (0) and each group that took part.
void vdMatchesRegex(const std::string& s, const std::string& pattern, unsigned options, foundation::Error* error,
                    const std::function<void(const std::string& text, std::int64_t index)>& block);
// The size of the text in the font within the width and a height of 2000 points.
views::Size vdStringSizeWithFont(const std::string& s, const views::Font& font, views::LineBreakMode mode,
                                 double width);
// The text, or the suffix, or the text cut unit by unit (never its first unit) with the suffix, to fit the width.
std::string vdStringByTruncatingWith(const std::string& s, const std::string& suffix, const views::Font& font,
                                     double width);

}  // namespace VDEnhance

namespace Additional {

// The bounding size of the text in the font within `size` (line fragments, font leading included).
views::Size sizeWithFont(const std::string& s, const views::Font& font, views::Size size);
// kNotFound when absent or when the argument is none or empty.
std::int64_t locationOfString(const std::string& s, const std::optional<std::string>& text);
// The text when n ≥ its length, else its first n units (a character of two units is left out whole) and "…".
std::string subStringLimit(const std::string& s, std::int64_t n);
// The last character ("" for an empty text).
std::string lastWord(const std::string& s);
std::string trimAllString(const std::string& s);  // every U+0020 removed
std::string trimString(const std::string& s);     // white space and newlines trimmed at both ends
bool validateLoginPassword(const std::string& s);
bool validateEmail(const std::string& s);
bool validatePhoneNumber(const std::string& s);
bool validateCharacter(const std::string& s);
bool validateCharacterAppending(const std::string& s, const std::string& extra);
bool validateLetterCharacter(const std::string& s);
bool validateNumber(const std::string& s);

}  // namespace Additional
