#pragma once
// A row's values put in their stored form on any thread and set on an object on the context's queue in one go: a
// long list's values are checked and converted before its store block, which then only takes them over.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/objectstore/Model.h"
#include "platform/objectstore/Object.h"

namespace objectstore {

class PreparedRow {
 public:
  explicit PreparedRow(const Entity& entity) : entity_(&entity) {}
  const Entity& entity() const { return *entity_; }
  bool empty() const { return values_.empty(); }

  // Adds a value of an attribute as Object::setValue takes it (std::nullopt clears), in its stored form; a text is
  // moved out of `value`. Answers the refusal setValue would give (a key that names no attribute, a value of the
  // wrong type), and adds nothing then. Any thread.
  [[nodiscard]] std::optional<Error> add(const std::string& key, std::optional<foundation::Json> value);
  // Sets the values on `object` (of the row's entity) in the order they were added, each as setValue sets it (its
  // observers hear of it), and tells `set` of each attribute after it was set. The context's queue; the row is
  // empty after. Answers the refusal of an object no longer in its context.
  std::optional<Error> setOn(Object& object, const std::function<void(const Attribute&)>& set = {});
  // Calls `each` with every value in the order they were added, in the form Object::valueForKey gives it (a cleared
  // one as null), for a caller that sets them through another layer.
  void forEachJson(const std::function<void(const Attribute&, const foundation::Json&)>& each) const;

 private:
  const Entity* entity_;
  std::vector<std::pair<const Attribute*, Object::Value>> values_;
};

}  // namespace objectstore
