/*
 * Resolves dotted key paths against Json values and against KeyValueCoding objects. A path is
 * split at its dots and followed key by key; on Json this is `walk`, which hands over to
 * `collectionOperator` at the first part starting with '@', and a sum in turn walks the rest of
 * the path in each array element. From an object, the path passes through child objects while
 * objectForKey yields them, then the first plain value goes on in `walk`.
 */
#include "platform/foundation/KeyValueCoding.h"

#include <vector>

#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"

namespace foundation {
namespace {

// The parts are views into `path`, so its text must outlive them. Empty parts are kept: "a..b"
// gives "a", "" and "b".
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (true) {
    std::size_t dot = path.find('.', i);
    parts.push_back(path.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i));
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  return parts;
}

std::optional<Json> walk(const Json& root, const std::vector<std::string_view>& parts, std::size_t from);

// "@count" and "@sum.<path>" applied to an array; "self" as the rest of the path means the element itself.
std::optional<Json> collectionOperator(const Json& value, const std::vector<std::string_view>& parts,
                                       std::size_t at) {
  std::string_view op = parts[at];
  if (!value.is_array()) return std::nullopt;
  if (op == "@count") {
    if (at + 1 != parts.size()) return std::nullopt;
    return Json(static_cast<std::int64_t>(value.size()));
  }
  if (op == "@sum") {
    if (at + 1 >= parts.size()) return std::nullopt;
    // Only a final "self" is special; in "@sum.self.x" it is an ordinary key.
    bool self = at + 2 == parts.size() && parts[at + 1] == "self";
    std::int64_t intSum = 0;
    double realSum = 0;
    bool real = false;
    for (const Json& element : value) {
      std::optional<Json> v = self ? std::optional<Json>(element) : walk(element, parts, at + 1);
      // Nulls, absent values and non-numbers are skipped; numeric texts count by their value.
      if (!v || v->is_null() || v->is_array() || v->is_object()) continue;
      // A text with a point or exponent must be read as a real: int64Value would cut "1.5" to 1.
      if (v->is_number_float() || (v->is_string() && v->get_ref<const std::string&>().find_first_of(".eE") !=
                                                         std::string::npos)) {
        real = true;
        realSum += json::doubleValue(*v).value_or(0);
      } else if (auto i = json::int64Value(*v)) {
        intSum += *i;
        // Both sums grow together, so integers met before the first real still count: [1, 2, 0.5]
        // gives 3.5, [1, 2] the integer 3.
        realSum += static_cast<double>(*i);
      }
    }
    return real ? Json(realSum) : Json(intSum);
  }
  return std::nullopt;
}

std::optional<Json> walk(const Json& root, const std::vector<std::string_view>& parts, std::size_t from) {
  const Json* current = &root;
  for (std::size_t i = from; i < parts.size(); ++i) {
    std::string_view key = parts[i];
    // The operator consumes the rest of the path, so a dictionary key starting with '@' cannot be
    // reached.
    if (!key.empty() && key[0] == '@') return collectionOperator(*current, parts, i);
    if (!current->is_object()) return std::nullopt;
    auto it = current->find(key);
    if (it == current->end()) return std::nullopt;
    current = &*it;
  }
  return *current;
}

}  // namespace

void KeyValueCoding::setValuesForKeys(const Json& dictionary) {
  if (!dictionary.is_object()) return;
  for (auto it = dictionary.begin(); it != dictionary.end(); ++it) setValueForKey(it.key(), it.value());
}

// With no child object, valueForKeyPath falls back to valueForKey.
std::shared_ptr<const KeyValueCoding> KeyValueCoding::objectForKey(const std::string&) const { return nullptr; }

std::optional<Json> valueForKeyPath(const Json& root, std::string_view path) {
  if (path.empty()) return std::nullopt;
  return walk(root, splitPath(path), 0);
}

std::optional<Json> valueForKeyPath(const KeyValueCoding& root, std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::vector<std::string_view> parts = splitPath(path);
  const KeyValueCoding* object = &root;
  std::shared_ptr<const KeyValueCoding> hold;  // keeps the object we walked into alive
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string key(parts[i]);
    // A last key, or one before an operator, is read as a value, since operators work on a Json
    // array.
    if (i + 1 < parts.size() && !parts[i + 1].empty() && parts[i + 1][0] != '@') {
      if (auto next = object->objectForKey(key)) {
        hold = std::move(next);
        object = hold.get();
        continue;
      }
    }
    std::optional<Json> value = object->valueForKey(key);
    if (!value) return std::nullopt;
    if (i + 1 == parts.size()) return value;
    return walk(*value, parts, i + 1);
  }
  return std::nullopt;
}

}  // namespace foundation
