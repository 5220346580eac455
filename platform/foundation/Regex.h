#pragma once
// Regular expressions (ICU syntax) over UTF-8 text. Positions in matches count UTF-16 units, like the rest of
// the app's text positions. A compiled Regex is immutable and may be shared between threads.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace foundation {

class Regex {
 public:
  static constexpr const char* kErrorDomain = "foundation.Regex";

  enum Option : unsigned {
    None = 0,
    CaseInsensitive = 1u << 0,
    AllowCommentsAndWhitespace = 1u << 1,
    DotMatchesLineSeparators = 1u << 2,
    AnchorsMatchLines = 1u << 3,
    IgnoreMetacharacters = 1u << 4,  // the pattern is literal text
  };

  struct Group {
    std::string text;
    std::size_t location = 0;  // UTF-16 units
    std::size_t length = 0;    // UTF-16 units
  };
  struct Match {
    // groups[0] is the whole match; a group that took no part is std::nullopt.
    std::vector<std::optional<Group>> groups;
    const std::string& text() const { return groups[0]->text; }
    // The text of group `i`, "" when it took no part or does not exist.
    std::string group(std::size_t i) const { return i < groups.size() && groups[i] ? groups[i]->text : std::string(); }
  };

  // Compiles `pattern`; std::nullopt (and the reason in `error`) when it is invalid.
  static std::optional<Regex> make(std::string_view pattern, unsigned options = None, Error* error = nullptr);

  // True when the whole text matches.
  bool matchesWhole(std::string_view text) const;
  // True when some part of the text matches.
  bool contains(std::string_view text) const;
  std::optional<Match> firstMatch(std::string_view text) const;
  std::vector<Match> allMatches(std::string_view text) const;
  // Every match replaced by `templ`, in which "$0"…"$9" stand for groups and "\" escapes the next character.
  std::string replaceAll(std::string_view text, std::string_view templ) const;
  // Escapes `text` so it matches literally inside a pattern.
  static std::string escapedPattern(std::string_view text);

  const std::string& pattern() const { return pattern_; }

 private:
  struct Impl;
  Regex(std::shared_ptr<const Impl> impl, std::string pattern) : impl_(std::move(impl)), pattern_(std::move(pattern)) {}
  std::shared_ptr<const Impl> impl_;
  std::string pattern_;
};

// One-off helpers; an invalid pattern gives false / the text unchanged.
bool regexMatchesWhole(std::string_view pattern, std::string_view text, unsigned options = Regex::None);
std::string regexReplaceAll(std::string_view text, std::string_view pattern, std::string_view templ,
                            unsigned options = Regex::None);

}  // namespace foundation
