#pragma once
// How the school service's operations are written. The operations of each app folder live in one file of
// `sandbox/operations/` as a function that adds them to an `OperationTable`; `operations/Modules.cpp` calls every
// such function once. A handler reads the request through `OperationRequest`, reaches the documents and the
// shared record builders through `SchoolService`, and answers an `ApiReply`. Throwing `BadInput` answers 400
// with its text. The session check (401) and the method check (405) happen before the handler runs.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/wire/FormBody.h"

namespace sandbox {

using Json = nlohmann::json;
class SchoolService;

struct ApiRequest {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string name;    // the resource key: the last part of "/api/<key>"
  wire::Pairs params;  // the query and the form fields, decoded
};

struct ApiReply {
  ApiReply() = default;
  ApiReply(int status, Json body) : status(status), body(std::move(body)) {}
  int status = 200;
  Json body = Json::object();
  // The body as JSON text already, in place of `body`: a reply joined from parts its operation keeps as text, each
  // checked against the contract when it was made.
  std::optional<std::string> text;
  // That text as a gzip member already, for a client that takes gzip.
  std::optional<std::string> gzipped;
  static ApiReply error(int status, std::string text) { return {status, Json{{"error", std::move(text)}}}; }
};

// A refused parameter: the reply is 400 with the text.
struct BadInput {
  std::string text;
};

// One request's parameters and signed-in user.
struct OperationRequest {
  const ApiRequest& request;
  std::optional<Json> user;  // the session's user, when the session is live

  // A parameter; an empty one counts as absent.
  std::optional<std::string> text(const std::string& name) const;
  std::string requireText(const std::string& name) const;
  // A decimal integer parameter; other text throws BadInput.
  std::optional<std::int64_t> integer(const std::string& name) const;
  std::int64_t requireInteger(const std::string& name) const;
  // The signed-in user (only for operations that need a session).
  const Json& me() const { return *user; }
  std::string myId() const;
};

using OperationHandler = std::function<ApiReply(SchoolService&, OperationRequest&)>;

class OperationTable {
 public:
  struct Entry {
    std::string method;
    bool needsSession = true;
    OperationHandler handle;
  };
  // Adds one operation of the contract, with the method and the session need the contract gives it. A name the
  // contract does not list, or one added twice, is a programming fault (std::logic_error).
  void add(const std::string& name, OperationHandler handle);
  const Entry* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Entry> entries_;
};

// Loose reading of documents: a missing or wrongly typed value reads as empty, or as the fallback.
std::string str(const Json& doc, const char* key);
std::int64_t num(const Json& doc, const char* key, std::int64_t fallback = 0);
std::vector<std::string> ids(const Json& doc, const char* key);
bool contains(const std::vector<std::string>& list, const std::string& value);
// Whether the document's list of texts under `key` holds `value` (what ids(doc, key) would, without the copy).
bool holds(const Json& doc, const char* key, const std::string& value);
// "a,b,,c" → a, b, c (lists of ids travel joined with ",").
std::vector<std::string> splitIds(const std::string& text);

// The signed-in parent's child with that id; none for anyone else's.
std::optional<Json> myChild(SchoolService& school, const OperationRequest& c, const std::string& studentId);

}  // namespace sandbox
