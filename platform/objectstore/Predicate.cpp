/*
 * Builds a tree of conditions on stored objects and renders it as readable text. Each factory
 * fills one fresh node, tags it with a kind and wraps it in a Predicate; the kind decides which of
 * the node's other fields carry meaning. Combining terms moves whole predicates in as children, so
 * a tree grows from the leaves up. Keys and value types are not checked against an entity here.
 * The rendering walks the same tree recursively, picking the fields by kind.
 */
#include "platform/objectstore/Predicate.h"

#include "platform/objectstore/Object.h"

namespace objectstore {
namespace {

using Node = Predicate::Node;

const char* opText(Predicate::Op op) {
  switch (op) {
    case Predicate::Op::Equal: return "==";
    case Predicate::Op::NotEqual: return "!=";
    case Predicate::Op::Less: return "<";
    case Predicate::Op::LessOrEqual: return "<=";
    case Predicate::Op::Greater: return ">";
    case Predicate::Op::GreaterOrEqual: return ">=";
  }
  // Reached only by an Op value outside the enumerators; the switch has no default.
  return "?";
}

}  // namespace

Predicate Predicate::compare(std::string key, Op op, std::optional<Json> value) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Compare;
  n->key = std::move(key);
  n->op = op;
  // A JSON null and no value at all end up as the same node, one without a value, so readers of
  // the node have a single absent case to handle.
  if (value && !value->is_null()) n->value = std::move(value);
  return Predicate(std::move(n));
}

Predicate Predicate::equal(std::string key, std::optional<Json> value) {
  return compare(std::move(key), Op::Equal, std::move(value));
}
Predicate Predicate::notEqual(std::string key, std::optional<Json> value) {
  return compare(std::move(key), Op::NotEqual, std::move(value));
}
Predicate Predicate::less(std::string key, std::optional<Json> value) {
  return compare(std::move(key), Op::Less, std::move(value));
}
Predicate Predicate::lessOrEqual(std::string key, std::optional<Json> value) {
  return compare(std::move(key), Op::LessOrEqual, std::move(value));
}
Predicate Predicate::greater(std::string key, std::optional<Json> value) {
  return compare(std::move(key), Op::Greater, std::move(value));
}
Predicate Predicate::greaterOrEqual(std::string key, std::optional<Json> value) {
  return compare(std::move(key), Op::GreaterOrEqual, std::move(value));
}

// Nulls are dropped from the list, so {1, null, 2} keeps 1 and 2, and a list of nulls alone leaves
// an empty set. Use isAbsent to ask for a missing value.
Predicate Predicate::in(std::string key, std::vector<Json> values) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::In;
  n->key = std::move(key);
  for (Json& v : values)
    if (!v.is_null()) n->values.push_back(std::move(v));
  return Predicate(std::move(n));
}

Predicate Predicate::isAbsent(std::string key) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::IsAbsent;
  n->key = std::move(key);
  return Predicate(std::move(n));
}

Predicate Predicate::related(std::string key, std::shared_ptr<const Object> object) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Related;
  n->key = std::move(key);
  // The node shares ownership, so the object lives at least as long as the node. A null pointer is
  // accepted and rendered as nil.
  n->object = std::move(object);
  return Predicate(std::move(n));
}

Predicate Predicate::allOf(std::vector<Predicate> terms) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::And;
  n->children = std::move(terms);
  return Predicate(std::move(n));
}

Predicate Predicate::anyOf(std::vector<Predicate> terms) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Or;
  n->children = std::move(terms);
  return Predicate(std::move(n));
}

Predicate Predicate::negation(Predicate term) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Not;
  // A Not node has exactly one child; description() reads children[0] without checking.
  n->children.push_back(std::move(term));
  return Predicate(std::move(n));
}

Predicate Predicate::always(bool value) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Constant;
  n->constant = value;
  return Predicate(std::move(n));
}

std::string Predicate::description() const {
  const Node& n = *node_;
  auto join = [&](const char* sep) {
    // An empty And reads as true and an empty Or as false, the neutral element of each.
    if (n.children.empty()) return std::string(n.kind == Node::Kind::And ? "TRUEPREDICATE" : "FALSEPREDICATE");
    // The parentheses keep nested groups apart: an Or of a and b inside an And with c gives ((a OR
    // b) AND c).
    std::string s = "(";
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i) s += sep;
      s += n.children[i].description();
    }
    return s + ")";
  };
  switch (n.kind) {
    case Node::Kind::And: return join(" AND ");
    case Node::Kind::Or: return join(" OR ");
    case Node::Kind::Not: return "NOT " + n.children[0].description();
    case Node::Kind::Compare:
      return n.key + " " + opText(n.op) + " " + (n.value ? n.value->dump() : std::string("<absent>"));
    case Node::Kind::In: {
      std::string s = n.key + " IN {";
      for (std::size_t i = 0; i < n.values.size(); ++i) s += (i ? ", " : "") + n.values[i].dump();
      return s + "}";
    }
    case Node::Kind::IsAbsent: return n.key + " == nil";
    case Node::Kind::Related:
      // The id is read at the time of the call, so the text for an unsaved object shows its
      // negative temporary id and changes after its first save.
      return n.key + " == " + (n.object ? n.object->entity().name + "#" + std::to_string(n.object->objectId())
                                        : std::string("nil"));
    case Node::Kind::Constant: return n.constant ? "TRUEPREDICATE" : "FALSEPREDICATE";
  }
  return {};
}

}  // namespace objectstore
