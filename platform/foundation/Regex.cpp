/*
 * Runs ICU regular expressions on UTF-8 text by converting it to UTF-16, matching there and
 * converting the results back. Regex::make compiles a pattern into a shared Impl, and a query
 * builds its own matcher from it, so queries share no changing state. Match positions come
 * straight from ICU, which is why they count UTF-16 units. An ICU failure during a query is not
 * reported: it looks like no match or, when replacing, like unchanged text.
 */
#include "platform/foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/foundation/Strings.h"

namespace foundation {

// Copies of a Regex share one Impl through a shared_ptr, and the ICU type stays out of the header.
struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString toIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromIcu(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Needs a successful find() on `m`, and `text` must be the string `m` searches, because ICU's
// positions index into it. Pattern "(a)|(b)" on "b" gives three entries: "b", nullopt, "b".
std::optional<Regex::Match> currentMatch(icu::RegexMatcher& m, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  Regex::Match match;
  const int32_t groups = m.groupCount();
  match.groups.reserve(static_cast<std::size_t>(groups) + 1);
  for (int32_t g = 0; g <= groups; ++g) {
    int32_t start = m.start(g, status);
    int32_t end = m.end(g, status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU reports -1 for a group that took no part. An entry is still added so that later groups
    // keep their numbers.
    if (start < 0) {
      match.groups.emplace_back(std::nullopt);
      continue;
    }
    Regex::Group group;
    group.text = fromIcu(icu::UnicodeString(text, start, end - start));
    group.location = static_cast<std::size_t>(start);
    group.length = static_cast<std::size_t>(end - start);
    match.groups.emplace_back(std::move(group));
  }
  return match;
}

}  // namespace

std::optional<Regex> Regex::make(std::string_view pattern, unsigned options, Error* error) {
  // Option has its own bit values, so each is translated; passed on unchanged they would switch on
  // other ICU flags.
  uint32_t flags = 0;
  if (options & CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options & AllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
  if (options & DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
  if (options & AnchorsMatchLines) flags |= UREGEX_MULTILINE;
  if (options & IgnoreMetacharacters) flags |= UREGEX_LITERAL;
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  auto impl = std::make_shared<Impl>();
  impl->pattern.reset(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !impl->pattern) {
    if (error) {
      *error = Error(kErrorDomain, status, std::string("Invalid regular expression: ") + u_errorName(status),
                     Json{{"pattern", std::string(pattern)}, {"offset", parseError.offset}});
    }
    return std::nullopt;
  }
  return Regex(std::move(impl), std::string(pattern));
}

bool Regex::matchesWhole(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string without copying it, so it must be a named local that
  // outlives `m`.
  icu::UnicodeString u = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
  if (U_FAILURE(status)) return false;
  bool result = m->matches(status);
  return U_SUCCESS(status) && result;
}

bool Regex::contains(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
  if (U_FAILURE(status)) return false;
  return m->find();
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
  if (U_FAILURE(status) || !m->find()) return std::nullopt;
  return currentMatch(*m, u);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
  std::vector<Match> out;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
  if (U_FAILURE(status)) return out;
  // find() resumes where the last match ended, so matches do not overlap: "aa" on "aaaa" is found
  // at 0 and 2.
  while (m->find()) {
    if (auto match = currentMatch(*m, u)) out.push_back(std::move(*match));
  }
  return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view templ) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString result = m->replaceAll(toIcu(templ), status);
  // A `templ` that names a group the pattern lacks also ends here.
  if (U_FAILURE(status)) return std::string(text);
  return fromIcu(result);
}

std::string Regex::escapedPattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Space and "#" are included because they have a meaning under AllowCommentsAndWhitespace.
    // Going byte by byte works since the bytes of a multi-byte character are all 0x80 or above.
    if (std::string_view("\\^$.|?*+()[]{}-/#&~ ").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

bool regexMatchesWhole(std::string_view pattern, std::string_view text, unsigned options) {
  auto re = Regex::make(pattern, options);
  return re && re->matchesWhole(text);
}

std::string regexReplaceAll(std::string_view text, std::string_view pattern, std::string_view templ,
                            unsigned options) {
  auto re = Regex::make(pattern, options);
  return re ? re->replaceAll(text, templ) : std::string(text);
}

}  // namespace foundation
