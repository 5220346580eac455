#pragma once
// Fetch predicates, sort descriptors and fetch requests.
//
// A predicate is a tree of terms on one entity's keys joined by AND, OR and NOT. Term values are coerced to the
// attribute's type: a number given for a text attribute is compared through its text form ("1", "1.5"; booleans
// "1" / "0"), a numeric text given for a number attribute is compared by value. A value that cannot be coerced
// matches nothing (and `!=` matches everything).
//
// Absent values: a term whose value is absent (std::nullopt or a JSON null) is unknown, and an unknown term never
// selects a row, under NOT neither: NOT (key == absent) also matches nothing. So a missing id never widens a
// fetch to every row. To ask for rows whose attribute has no value, use isAbsent(key).
//
// A stored attribute without a value is simply unequal to every value: `key != v` matches it, `key < v` does not.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace objectstore {

using foundation::Json;
class Object;

class Predicate {
 public:
  enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

  static Predicate equal(std::string key, std::optional<Json> value);
  static Predicate notEqual(std::string key, std::optional<Json> value);
  static Predicate less(std::string key, std::optional<Json> value);
  static Predicate lessOrEqual(std::string key, std::optional<Json> value);
  static Predicate greater(std::string key, std::optional<Json> value);
  static Predicate greaterOrEqual(std::string key, std::optional<Json> value);
  static Predicate compare(std::string key, Op op, std::optional<Json> value);
  // key IN values. Null elements are skipped; an empty list matches nothing.
  static Predicate in(std::string key, std::vector<Json> values);
  // The attribute (or to-one relation) has no value.
  static Predicate isAbsent(std::string key);
  // A to-one relation points at `object` (nullptr: points nowhere).
  static Predicate related(std::string key, std::shared_ptr<const Object> object);
  // Conjunction and disjunction of a list: an empty AND matches every row, an empty OR none.
  static Predicate allOf(std::vector<Predicate> terms);
  static Predicate anyOf(std::vector<Predicate> terms);
  static Predicate negation(Predicate term);
  static Predicate always(bool value);

  friend Predicate operator&&(Predicate a, Predicate b) { return allOf({std::move(a), std::move(b)}); }
  friend Predicate operator||(Predicate a, Predicate b) { return anyOf({std::move(a), std::move(b)}); }
  friend Predicate operator!(Predicate a) { return negation(std::move(a)); }

  // A readable form for logs and test messages, e.g. (user_id == "u1" AND state IN {1, 2}).
  std::string description() const;

  struct Node;
  const std::shared_ptr<const Node>& node() const { return node_; }

 private:
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

struct Predicate::Node {
  enum class Kind { And, Or, Not, Compare, In, IsAbsent, Related, Constant };
  Kind kind = Kind::Constant;
  std::string key;
  Op op = Op::Equal;
  std::optional<Json> value;   // Compare
  std::vector<Json> values;    // In
  std::shared_ptr<const Object> object;  // Related
  bool constant = false;       // Constant
  std::vector<Predicate> children;  // And, Or, Not
};

struct SortDescriptor {
  std::string key;
  bool ascending = true;
};

// What to fetch: the entity's objects matching the predicate (every object without one), ordered by the sort
// descriptors in turn, then `offset` skipped and at most `limit` returned (0: no limit). Results include the
// context's unsaved inserts, updates and deletes.
struct FetchRequest {
  std::string entity;
  std::optional<Predicate> predicate;
  std::vector<SortDescriptor> sort;
  std::size_t limit = 0;
  std::size_t offset = 0;

  FetchRequest() = default;
  explicit FetchRequest(std::string entityName, std::optional<Predicate> where = std::nullopt,
                        std::vector<SortDescriptor> sortBy = {}, std::size_t fetchLimit = 0,
                        std::size_t fetchOffset = 0)
      : entity(std::move(entityName)),
        predicate(std::move(where)),
        sort(std::move(sortBy)),
        limit(fetchLimit),
        offset(fetchOffset) {}
};

}  // namespace objectstore
