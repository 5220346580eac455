/*
 * Reads request parameters, keeps the table of operations by name, and reads JSON documents
 * leniently. The parameter readers build on text, so an empty value counts as missing in all of
 * them, and they report bad input by throwing BadInput. The document readers do not throw on a
 * missing key or a value of another type but give an empty result or the fallback.
 */
#include "sandbox/Operations.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "contract/Contract.h"
#include "sandbox/SchoolService.h"

namespace sandbox {

std::optional<std::string> OperationRequest::text(const std::string& name) const {
  auto v = wire::findValue(request.params, name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::string OperationRequest::requireText(const std::string& name) const {
  auto v = text(name);
  if (!v) throw BadInput{"缺少参数 " + name};
  return *v;
}

// An absent parameter gives nullopt; only text that is present and wrong throws. "12a" parses as
// 12 with 2 of 3 characters used and is refused. The catch also takes the empty BadInput thrown
// inside, and stoll's exceptions for no digits or overflow, so each ends as the one text naming
// the parameter.
std::optional<std::int64_t> OperationRequest::integer(const std::string& name) const {
  auto v = text(name);
  if (!v) return std::nullopt;
  try {
    std::size_t used = 0;
    const long long n = std::stoll(*v, &used);
    if (used != v->size()) throw BadInput{};
    return n;
  } catch (...) {
    throw BadInput{"参数 " + name + " 应为整数"};
  }
}

std::int64_t OperationRequest::requireInteger(const std::string& name) const {
  auto v = integer(name);
  if (!v) throw BadInput{"缺少参数 " + name};
  return *v;
}

// Reads user without a check, so call it only where the operation needs a session.
std::string OperationRequest::myId() const { return str(*user, "oid"); }

void OperationTable::add(const std::string& name, OperationHandler handle) {
  const contract::Operation* op = contract::Contract::shared().operation(name);
  if (!op) throw std::logic_error("sandbox operation outside the contract: " + name);
  // emplace leaves an existing entry as it is, so the first handler stays when a second add of the
  // name throws.
  if (!entries_.emplace(name, Entry{op->method, op->session, std::move(handle)}).second) {
    throw std::logic_error("sandbox operation added twice: " + name);
  }
}

// The pointer stays valid while more operations are added, as a std::map does not move its
// entries.
const OperationTable::Entry* OperationTable::find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

// Spaces are kept, and empty text gives an empty list.
std::vector<std::string> splitIds(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// An unknown id and another parent's child give the same result, so the caller cannot tell them
// apart.
std::optional<Json> myChild(SchoolService& school, const OperationRequest& c, const std::string& studentId) {
  auto student = school.store().get("students", studentId);
  if (!student || str(*student, "parent_id") != c.myId()) return std::nullopt;
  return student;
}

std::string str(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A fraction is cut, 3.7 to 3, while a number written as text gives the fallback.
std::int64_t num(const Json& doc, const char* key, std::int64_t fallback) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_number() ? it->get<std::int64_t>() : fallback;
}

std::vector<std::string> ids(const Json& doc, const char* key) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return out;
  // Entries that are not text are skipped: ["a", 1, "b"] gives a and b.
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

bool holds(const Json& doc, const char* key, const std::string& value) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(),
                     [&](const Json& v) { return v.is_string() && v.get_ref<const std::string&>() == value; });
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace sandbox
