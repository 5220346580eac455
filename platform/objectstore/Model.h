#pragma once
// The object model: entities by name, each with typed optional attributes, relations to other entities (with
// inverses) and indexes. A model is built once, handed to Context::open, and frozen from then on.
//
//   Model model;
//   model.entity("Message").text("oid").int64("created_at").any("attachment")
//        .toMany("comments", "Comment", "message").index({"user_id", "clazz_id", "created_at"});
//   model.entity("Comment").text("oid").toOne("message", "Message", "comments");
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace objectstore {

enum class AttributeType {
  Text,    // UTF-8 text
  Int64,   // 64-bit signed integer
  Int32,   // 32-bit signed integer
  Double,  // IEEE double (NaN refused)
  Bool,    // true / false
  Any,     // any JSON value, kept whole (stored as JSON text)
};

const char* attributeTypeName(AttributeType type);

struct Attribute {
  std::string name;
  AttributeType type = AttributeType::Text;
  std::size_t index = 0;  // position among the entity's attributes
  // An Any value that may grow with the user's data (a list of thousands): a row is read without it, the value is
  // read from the file each time it is asked for, and once saved it is let go of again, so that an object in memory
  // costs its other values only. Stored as any Any value is.
  bool readWhenAsked = false;
};

struct Relation {
  std::string name;
  std::string target;   // entity name
  std::string inverse;  // relation name on the target; empty for a to-one without inverse
  bool toMany = false;
  std::size_t index = 0;  // position among the entity's to-one relations (to-one only)
  const struct Entity* targetEntity = nullptr;  // resolved when the model is frozen
  const Relation* inverseRelation = nullptr;    // resolved when the model is frozen
};

// One entity. Property names are unique within it and may not begin with "_" (reserved for the store).
struct Entity {
  std::string name;
  std::vector<Attribute> attributes;
  std::vector<Relation> toOneRelations;   // stored as a column holding the target's id
  std::vector<Relation> toManyRelations;  // derived from the inverse to-one of the target entity
  std::vector<std::vector<std::string>> indexes;

  // Builders; each returns the entity so declarations chain.
  Entity& attribute(std::string name, AttributeType type);
  Entity& text(std::string name) { return attribute(std::move(name), AttributeType::Text); }
  Entity& int64(std::string name) { return attribute(std::move(name), AttributeType::Int64); }
  Entity& int32(std::string name) { return attribute(std::move(name), AttributeType::Int32); }
  Entity& real(std::string name) { return attribute(std::move(name), AttributeType::Double); }
  Entity& boolean(std::string name) { return attribute(std::move(name), AttributeType::Bool); }
  Entity& any(std::string name) { return attribute(std::move(name), AttributeType::Any); }
  // An Any attribute read only when asked for (Attribute::readWhenAsked).
  Entity& anyReadWhenAsked(std::string name);
  // A to-one relation; `inverse` names the relation on `target` that points back (to-one or to-many).
  Entity& toOne(std::string name, std::string target, std::string inverse = {});
  // A to-many relation; its inverse must be a to-one relation of `target` (many-to-many is not supported).
  Entity& toMany(std::string name, std::string target, std::string inverse);
  // An index over attributes (and to-one relations) in the given order, for the filters and sorts the app uses.
  Entity& index(std::vector<std::string> keys);

  // Every set and read of a value looks its key up here, so the lookup is a small open-addressing table.
  const Attribute* findAttribute(std::string_view key) const {
    if (attributeSlots_.empty()) return nullptr;
    const std::size_t mask = attributeSlots_.size() - 1;
    for (std::size_t i = nameHash(key) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = attributeSlots_[i];
      if (slot == 0) return nullptr;
      const Attribute& a = attributes[slot - 1];
      if (a.name == key) return &a;
    }
  }
  const Relation* findToOne(std::string_view key) const;
  const Relation* findToMany(std::string_view key) const;
  bool hasProperty(std::string_view key) const;

  std::size_t ordinal = 0;  // position in the model, set when the model is frozen

 private:
  friend class Model;
  void checkNewName(const std::string& name) const;
  // The length and three characters: enough to spread a model's names, in a few instructions; the probe compares
  // whole names.
  static std::size_t nameHash(std::string_view s) {
    if (s.empty()) return 0;
    std::uint64_t h = s.size();
    h = (h << 8) ^ static_cast<unsigned char>(s.front());
    h = (h << 8) ^ static_cast<unsigned char>(s[s.size() / 2]);
    h = (h << 8) ^ static_cast<unsigned char>(s.back());
    h *= 0x9E3779B97F4A7C15ull;
    return std::size_t(h ^ (h >> 29));
  }
  void indexAttributes();
  // Attribute positions + 1 (0: empty), at least twice as many slots as attributes, a power of two.
  std::vector<std::uint32_t> attributeSlots_;
};

class Model {
 public:
  Model() = default;
  Model(const Model& other);
  Model& operator=(const Model& other);
  Model(Model&&) = default;
  Model& operator=(Model&&) = default;

  // The entity named `name`, created empty on first use. Throws std::logic_error once frozen.
  Entity& entity(const std::string& name);
  const Entity* find(std::string_view name) const;
  // Entities in declaration order.
  const std::deque<Entity>& entities() const { return entities_; }

  // Checks relations (targets exist, inverses point back and agree) and resolves them; throws std::logic_error on
  // a malformed model. Context::open does this.
  void freeze();
  bool isFrozen() const { return frozen_; }

 private:
  std::deque<Entity> entities_;  // stable addresses: relations point at entities
  bool frozen_ = false;
};

}  // namespace objectstore
