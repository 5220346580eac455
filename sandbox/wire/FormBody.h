#pragma once
// HTTP request bodies as a server reads them: URL-encoded forms and queries, header parameters and multipart
// forms. Shared by the test fixture server and the sandbox service.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wire {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Header text helpers: ASCII case-insensitive equality, ASCII lower case, and blanks and tabs cut at both ends.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lower(std::string_view text);
std::string trim(std::string_view text);

// The first value under `name` (compared without regard to case), or nothing.
std::optional<std::string> findHeader(const Pairs& headers, std::string_view name);
// The first value under exactly `name`, or nothing.
std::optional<std::string> findValue(const Pairs& pairs, std::string_view name);

// Percent-decodes a form or query component ('+' is a space; a '%' without two hex digits stays as it is).
std::string formDecode(std::string_view text);
// Percent-decodes a URL's path ('+' stays a plus sign).
std::string pathDecode(std::string_view text);
// Every byte but letters, digits and "-._~" as %XX: a form field's name or value, a path's part.
std::string percentEncode(std::string_view text);
// What the form readers have done so far on this thread: pairs split off forms and queries, and steps of the
// multipart delimiter search (a byte looked at, or a fall back along a partial match). The work of one request is
// the difference across it; a test or benchmark reads it to see that work bounded whatever the bytes are.
struct ParseWork {
  std::size_t formPairs = 0;
  std::size_t multipartSteps = 0;
};
ParseWork parseWork();

// Splits "a=1&b=2" into decoded pairs, in order.
Pairs parseForm(std::string_view text);
// The same, or nothing as soon as the text holds more than `maxPairs` pairs (the rest is not read).
std::optional<Pairs> parseForm(std::string_view text, std::size_t maxPairs);

// Whether an Accept-Encoding value takes gzip: names it (or x-gzip) without refusing it with "q=0".
bool acceptsGzip(std::string_view acceptEncoding);
// Whether a Content-Type is text that compresses (JSON, text/*), as opposed to pictures and other packed data.
bool isTextType(std::string_view contentType);

// The parameters of a header value such as `form-data; name="a"; filename="b"` or `multipart/form-data;
// boundary=x`, keyed by lower-case name, quotes removed.
std::map<std::string, std::string> headerParameters(std::string_view value);

struct FormPart {
  Pairs headers;
  std::string name;
  std::optional<std::string> fileName;
  std::string contentType;
  std::string data;
};

// The longest boundary a multipart body may have (RFC 2046: 1 to 70 characters).
inline constexpr std::size_t kMaxBoundaryLength = 70;
// Whether a boundary is one RFC 2046 allows: 1 to 70 characters, none of them a control character.
bool isValidBoundary(std::string_view boundary);

// The parts of a multipart body; a part without its closing delimiter is not returned, and nothing at all for a
// boundary that isValidBoundary refuses. The time it takes grows with the body's length alone: the delimiter
// search takes at most two steps a byte (ParseWork::multipartSteps).
std::vector<FormPart> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace wire
