/*
 * Describes the entities of a store through chained builder calls, then checks and links the whole
 * in one step. The builders catch what one entity can show, such as a repeated name; what spans
 * entities waits for freeze(), so a relation may name an entity declared later. freeze() numbers
 * the entities, points relations at their targets and inverses, and closes the model to entity().
 * Those pointers lead into the model's own entities, so a copy has to resolve its relations anew.
 */
#include "platform/objectstore/Model.h"

#include <stdexcept>

namespace objectstore {

const char* attributeTypeName(AttributeType type) {
  switch (type) {
    case AttributeType::Text: return "text";
    case AttributeType::Int64: return "int64";
    case AttributeType::Int32: return "int32";
    case AttributeType::Double: return "double";
    case AttributeType::Bool: return "bool";
    case AttributeType::Any: return "any";
  }
  return "?";
}

// Runs before a builder adds anything, so a refused name leaves the entity as it was. Attributes
// and both kinds of relation share one set of names.
void Entity::checkNewName(const std::string& key) const {
  if (key.empty() || key[0] == '_') {
    throw std::logic_error("objectstore: property name \"" + key + "\" of " + name + " is empty or begins with _");
  }
  if (hasProperty(key)) throw std::logic_error("objectstore: " + name + "." + key + " is declared twice");
}

Entity& Entity::attribute(std::string key, AttributeType type) {
  checkNewName(key);
  attributes.push_back(Attribute{std::move(key), type, attributes.size()});
  indexAttributes();
  return *this;
}

Entity& Entity::anyReadWhenAsked(std::string key) {
  attribute(std::move(key), AttributeType::Any);
  attributes.back().readWhenAsked = true;
  return *this;
}

// Builds the table anew for the attributes declared so far. Five attributes need at least 10
// slots, so the size goes from 8 to 16. At least half the slots stay empty, which is what ends a
// probe for an unknown name.
void Entity::indexAttributes() {
  std::size_t size = 8;
  while (size < attributes.size() * 2) size *= 2;
  attributeSlots_.assign(size, 0);
  for (const Attribute& a : attributes) {
    std::size_t i = nameHash(a.name) & (size - 1);
    while (attributeSlots_[i] != 0) i = (i + 1) & (size - 1);
    attributeSlots_[i] = std::uint32_t(a.index + 1);
  }
}

Entity& Entity::toOne(std::string key, std::string target, std::string inverse) {
  checkNewName(key);
  Relation r;
  r.name = std::move(key);
  r.target = std::move(target);
  r.inverse = std::move(inverse);
  r.index = toOneRelations.size();
  toOneRelations.push_back(std::move(r));
  return *this;
}

Entity& Entity::toMany(std::string key, std::string target, std::string inverse) {
  checkNewName(key);
  // A to-many has no column of its own; its members are found through the to-one on the other
  // side.
  if (inverse.empty()) throw std::logic_error("objectstore: to-many " + name + "." + key + " needs an inverse");
  Relation r;
  r.name = std::move(key);
  r.target = std::move(target);
  r.inverse = std::move(inverse);
  r.toMany = true;
  toManyRelations.push_back(std::move(r));
  return *this;
}

Entity& Entity::index(std::vector<std::string> keys) {
  if (keys.empty()) throw std::logic_error("objectstore: empty index on " + name);
  indexes.push_back(std::move(keys));
  return *this;
}

const Relation* Entity::findToOne(std::string_view key) const {
  for (const Relation& r : toOneRelations)
    if (r.name == key) return &r;
  return nullptr;
}

const Relation* Entity::findToMany(std::string_view key) const {
  for (const Relation& r : toManyRelations)
    if (r.name == key) return &r;
  return nullptr;
}

bool Entity::hasProperty(std::string_view key) const {
  return findAttribute(key) || findToOne(key) || findToMany(key);
}

// The copied relations still point into the other model's entities; freezing again turns them to
// this model's own.
Model::Model(const Model& other) : entities_(other.entities_) {
  if (other.frozen_) freeze();
}

Model& Model::operator=(const Model& other) {
  if (this != &other) {
    entities_ = other.entities_;
    frozen_ = false;
    if (other.frozen_) freeze();
  }
  return *this;
}

Entity& Model::entity(const std::string& name) {
  if (frozen_) throw std::logic_error("objectstore: the model is frozen once a context uses it");
  for (Entity& e : entities_)
    if (e.name == name) return e;
  if (name.empty() || name[0] == '_' || name.find('"') != std::string::npos) {
    throw std::logic_error("objectstore: invalid entity name \"" + name + "\"");
  }
  Entity& e = entities_.emplace_back();
  e.name = name;
  return e;
}

const Entity* Model::find(std::string_view name) const {
  for (const Entity& e : entities_)
    if (e.name == name) return &e;
  return nullptr;
}

void Model::freeze() {
  std::size_t ordinal = 0;
  for (Entity& e : entities_) e.ordinal = ordinal++;
  auto fail = [](const Entity& e, const Relation& r, const std::string& why) {
    throw std::logic_error("objectstore: relation " + e.name + "." + r.name + ": " + why);
  };
  auto resolve = [&](Entity& e, Relation& r) {
    const Entity* target = find(r.target);
    if (!target) fail(e, r, "unknown target entity " + r.target);
    r.targetEntity = target;
    r.inverseRelation = nullptr;
    if (r.inverse.empty()) return;
    const Relation* inv = target->findToOne(r.inverse);
    if (!inv) inv = target->findToMany(r.inverse);
    if (!inv) fail(e, r, "unknown inverse " + r.target + "." + r.inverse);
    // Both the entity and the name must match: if Message.comments names Comment.message as its
    // inverse, that relation must target Message and name comments.
    if (inv->target != e.name || inv->inverse != r.name) fail(e, r, "inverse does not point back");
    if (r.toMany && inv->toMany) fail(e, r, "many-to-many relations are not supported");
    r.inverseRelation = inv;
  };
  for (Entity& e : entities_) {
    for (Relation& r : e.toOneRelations) resolve(e, r);
    for (Relation& r : e.toManyRelations) resolve(e, r);
    // Keys are checked here and not in index(), so an index may be declared before its properties.
    // A to-many is refused, having no column.
    for (const auto& keys : e.indexes)
      for (const std::string& k : keys)
        if (!e.findAttribute(k) && !e.findToOne(k))
          throw std::logic_error("objectstore: index on " + e.name + " names unknown key " + k);
  }
  // Set last, so a model that fails a check stays open.
  frozen_ = true;
}

}  // namespace objectstore
