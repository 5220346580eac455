#pragma once
// The one contract between the app and its school server, read from the JSON files of this folder (compiled into
// the library): every HTTP operation the client's URL table names, with its method, request fields, reply shape and
// error replies, the cloud-store upload, and every business event the message service pushes. The sandbox school
// service checks each reply and event it gives against it, and the test fixture servers check every reply a test
// scripts, so a shape that one side invents is caught where it is made. How the files are written is in README.md.
//
// Plain C++ over nlohmann::json; no Qt, no app classes. Loading is done once; checks are const and thread-safe.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace contract {

using Json = nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A contract file that does not parse, names an unknown type, or describes one operation twice.
struct ContractError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Shape;  // a compiled shape (Contract.cpp)

struct RequestField {
  std::string name;
  bool optional = false;
  std::string kind;                   // "text", "int", "number", "bool", "ids" or "json"
  std::shared_ptr<const Shape> json;  // for "json": the shape of the decoded text
};

struct Operation {
  std::string key;      // the resource key ("get_comments")
  std::string path;     // where it is served ("/api/get_comments"); a final "*" matches any rest
  bool page = false;    // a web page the app opens in a web view (an HTML reply, not checked)
  bool picture = false;  // a picture of the cloud store (image bytes when found, not checked; errors are JSON)
  // For an operation whose query is one bare word and not form fields (the picture store's size query): the
  // pattern (ECMAScript) that word matches as a whole; a request without a query is fine too.
  std::string query;
  std::string method;   // "GET", "POST", "PUT" or "DELETE"
  std::string service;  // the client's service class ("KLTMsgCommentService")
  std::string client;   // the client's operation name in that class ("get_comments")
  bool session = true;  // needs a live "session_id" (401 without)
  // Where the app calls it (source files), or none when nothing in the app does.
  std::vector<std::string> callers;
  std::vector<RequestField> request;
  std::shared_ptr<const Shape> reply;
  // Replies of other statuses than 200 whose body is not the common error shape, by status.
  std::vector<std::pair<int, std::shared_ptr<const Shape>>> errorReplies;
};

struct Event {
  int businessType = 0;  // main type × 100 + service type (3001) or the notice type (2010)
  std::string name;
  std::shared_ptr<const Shape> body;  // the business JSON the message service pushes
};

class Contract {
 public:
  // The contract of this folder's JSON files, loaded at the first call. A fault in the files is a programming
  // fault: it throws ContractError (and a test loads it on every build).
  static const Contract& shared();
  // A contract from (file name, JSON text) pairs; throws ContractError.
  static Contract parse(const std::vector<std::pair<std::string, std::string>>& files);

  const Operation* operation(std::string_view key) const;
  // The operation served at that path (without query), if any.
  const Operation* operationAtPath(std::string_view path) const;
  std::vector<std::string> operationKeys() const;
  const Event* event(int businessType) const;
  std::vector<int> eventTypes() const;
  bool hasType(std::string_view name) const;

  // The departures of a reply from the contract; none when it keeps it. A reply of status 200 has the
  // operation's reply shape; other statuses have the operation's error shape for that status or the common
  // {"error": text}. A body that is not JSON is a departure too (pass nullopt).
  std::vector<std::string> checkReply(const Operation& op, int status, const std::optional<Json>& body) const;
  // The departures of a request: another method, a field the contract does not name, a value that is not of
  // its kind. ("session_id" is common to all.) Missing fields are not looked at here: the server answers 400.
  std::vector<std::string> checkRequest(const Operation& op, std::string_view method, const Pairs& params) const;
  // The departures of a pushed event's business JSON; an unknown type is one.
  std::vector<std::string> checkEvent(int businessType, const Json& body) const;
  // The departures of a value from a named type of the contract ("message").
  std::vector<std::string> checkType(std::string_view type, const Json& value) const;
  // The smallest status-200 reply the contract allows: every required field with an empty value of its kind ("",
  // 0, false, [], the first of an enumeration), no optional field. For tests whose point is not the reply.
  Json minimalReply(const Operation& op) const;
  // The same for a named type ("class"): for tests that build a record and set the fields they care about over it.
  // Throws ContractError for a type the contract does not name.
  Json minimalOf(std::string_view type) const;

  Contract(Contract&&) noexcept;
  Contract& operator=(Contract&&) noexcept;
  ~Contract();

 private:
  Contract();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The JSON files compiled into the library: (file name, text) pairs (generated at build time).
const std::vector<std::pair<std::string, std::string>>& embeddedFiles();

}  // namespace contract
