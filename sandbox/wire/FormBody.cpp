/*
 * Decodes and encodes the text of HTTP messages: URL-encoded forms, percent-escaped paths, header
 * values and multipart bodies. The small text helpers serve the parsers: parseForm splits its text
 * and then decodes the pieces, while parseMultipart cuts a body at its boundary, collects each
 * part's headers as pairs and looks into them with findHeader and headerParameters. Both parsers
 * add to counters kept per thread, which parseWork reads.
 */
#include "sandbox/wire/FormBody.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "sandbox/wire/WireCodec.h"

namespace wire {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Equal sizes are a precondition of this std::equal, which would otherwise read past the end of
  // a shorter b. The casts matter because tolower is undefined for most negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

// The first match wins here and in findValue; header names ignore case, form names do not.
std::optional<std::string> findHeader(const Pairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> findValue(const Pairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

namespace {

// Counts add up over the parses on this thread; one parse is measured as the difference of two
// parseWork() readings.
thread_local ParseWork work;

// An escape needs two hex digits after "%"; a broken one, such as "%zz" or "%4" at the end, is
// kept as it stands. "%41" gives 4 * 16 + 1 = 65, "A".
std::string percentDecoded(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string formDecode(std::string_view text) { return percentDecoded(text, true); }

std::string pathDecode(std::string_view text) { return percentDecoded(text, false); }

std::string percentEncode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A space becomes "%20", never "+", so formDecode and pathDecode both read it back. Byte 0xE4
    // gives "%E4".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out.push_back(ch);
    else out += {'%', digits[c >> 4], digits[c & 15]};
  }
  return out;
}

ParseWork parseWork() { return work; }

// Splitting comes before decoding, so an escaped "&" or "=" stays inside its name or value. Empty
// pieces are skipped and not counted: "a=1&&b" gives two pairs, b with an empty value. Exactly
// maxPairs pairs pass; one more gives nullopt, not a shortened list.
std::optional<Pairs> parseForm(std::string_view text, std::size_t maxPairs) {
  Pairs out;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      if (out.size() == maxPairs) return std::nullopt;
      ++work.formPairs;
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos) out.emplace_back(formDecode(pair), "");
      else out.emplace_back(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

// No list can grow to this limit, so the optional holds a value.
Pairs parseForm(std::string_view text) { return *parseForm(text, std::numeric_limits<std::size_t>::max()); }

bool acceptsGzip(std::string_view acceptEncoding) {
  std::size_t start = 0;
  while (start <= acceptEncoding.size()) {
    std::size_t end = acceptEncoding.find(',', start);
    if (end == std::string_view::npos) end = acceptEncoding.size();
    const std::string_view item = acceptEncoding.substr(start, end - start);
    const std::string coding = lower(trim(item.substr(0, item.find(';'))));
    // The first gzip entry decides: "gzip;q=0" refuses, "gzip" without q accepts. "*" is not taken
    // as gzip.
    if (coding == "gzip" || coding == "x-gzip") {
      const auto parameters = headerParameters(item);
      const auto q = parameters.find("q");
      return q == parameters.end() || std::strtod(q->second.c_str(), nullptr) > 0;
    }
    start = end + 1;
  }
  return false;
}

bool isTextType(std::string_view contentType) {
  const std::string type = lower(trim(contentType.substr(0, contentType.find(';'))));
  return type == "application/json" || type.starts_with("text/");
}

// Reads what follows the first ";". A quoted value may hold ";" and escaped quotes: name="a;b"
// gives a;b. Names come out in lower case, and a repeated name keeps its last value.
std::map<std::string, std::string> headerParameters(std::string_view value) {
  std::map<std::string, std::string> out;
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && value[i] == ' ') ++i;
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    const std::string name = lower(trim(value.substr(i, eq - i)));
    std::size_t j = eq + 1;
    std::string v;
    if (j < value.size() && value[j] == '"') {
      ++j;
      while (j < value.size() && value[j] != '"') {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        v.push_back(value[j++]);
      }
      i = value.find(';', j);
    } else {
      const std::size_t end = value.find(';', j);
      v = trim(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
      i = end;
    }
    out[name] = v;
  }
  return out;
}

bool isValidBoundary(std::string_view boundary) {
  return !boundary.empty() && boundary.size() <= kMaxBoundaryLength &&
         std::none_of(boundary.begin(), boundary.end(), [](char c) {
           // Without the cast, bytes from 0x80 up would be negative where char is signed and be
           // refused as control characters.
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

namespace {

// Finds one pattern in texts in time linear in the text (Knuth–Morris–Pratt): a body built of near-matches of the
// delimiter costs no more than any other body of its length.
class PatternFinder {
 public:
  explicit PatternFinder(std::string pattern) : pattern_(std::move(pattern)), fallback_(pattern_.size() + 1, 0) {
    // fallback_[i]: the length of the longest proper prefix of pattern_[0, i) that is also its suffix.
    std::size_t k = 0;
    // For "abab" the table is 0, 0, 0, 1, 2: after four matched characters the last two can serve
    // as the first two.
    for (std::size_t i = 1; i < pattern_.size(); ++i) {
      while (k > 0 && pattern_[i] != pattern_[k]) k = fallback_[k];
      if (pattern_[i] == pattern_[k]) ++k;
      fallback_[i + 1] = k;
    }
  }

  // The first position at or after `from` where the pattern starts, or npos.
  // Each byte is one step and each fall back one more; the fall backs undo no more than the bytes matched, so
  // a search takes at most two steps a byte.
  std::size_t find(std::string_view text, std::size_t from) const {
    std::size_t k = 0, steps = 0;
    std::size_t found = std::string_view::npos;
    for (std::size_t i = from; i < text.size(); ++i) {
      ++steps;
      while (k > 0 && text[i] != pattern_[k]) {
        k = fallback_[k];
        ++steps;
      }
      if (text[i] == pattern_[k] && ++k == pattern_.size()) {
        // i is the last matched byte: "ab" in "xab" ends at i = 2 with k = 2, so it starts at 2 +
        // 1 - 2 = 1.
        found = i + 1 - k;
        break;
      }
    }
    work.multipartSteps += steps;
    return found;
  }

  std::size_t size() const { return pattern_.size(); }

 private:
  std::string pattern_;
  std::vector<std::size_t> fallback_;
};

}  // namespace

// An invalid boundary gives an empty list. A part counts only when another delimiter follows it:
// in a body cut short, the unfinished last part is dropped and the earlier ones are kept.
std::vector<FormPart> parseMultipart(std::string_view body, std::string_view boundary) {
  std::vector<FormPart> parts;
  if (!isValidBoundary(boundary)) return parts;
  // The body may open with the delimiter, so the first search asks for no line break; the later
  // ones include it, which keeps the CRLF before a delimiter out of the part's data.
  const PatternFinder first("--" + std::string(boundary));
  const PatternFinder between("\r\n--" + std::string(boundary));
  std::size_t pos = first.find(body, 0);
  if (pos != std::string_view::npos) pos += first.size();
  while (pos != std::string_view::npos) {
    if (body.substr(pos, 2) == "--") break;  // the closing delimiter
    if (body.substr(pos, 2) == "\r\n") pos += 2;
    const std::size_t next = between.find(body, pos);
    if (next == std::string_view::npos) break;
    const std::string_view raw = body.substr(pos, next - pos);
    const std::size_t headEnd = raw.find("\r\n\r\n");
    FormPart part;
    const std::string_view head = headEnd == std::string_view::npos ? std::string_view() : raw.substr(0, headEnd);
    part.data = std::string(headEnd == std::string_view::npos ? raw : raw.substr(headEnd + 4));
    std::size_t lineStart = 0;
    while (lineStart < head.size()) {
      std::size_t lineEnd = head.find("\r\n", lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = head.size();
      const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) part.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      lineStart = lineEnd + 2;
    }
    if (auto disposition = findHeader(part.headers, "Content-Disposition")) {
      // Not const: operator[] adds an empty "name" when the header has none. fileName is assigned
      // only when the parameter is present.
      auto params = headerParameters(*disposition);
      part.name = params["name"];
      if (params.count("filename")) part.fileName = params["filename"];
    }
    part.contentType = findHeader(part.headers, "Content-Type").value_or("");
    parts.push_back(std::move(part));
    pos = next + between.size();
  }
  return parts;
}

}  // namespace wire
