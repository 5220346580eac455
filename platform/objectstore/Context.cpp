#include "platform/objectstore/Context.h"

#include "platform/sqlite/Sqlite.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <cstdint>

#include "platform/objectstore/ContextCore.h"

namespace objectstore {
namespace {

using Value = Object::Value;
using Node = Predicate::Node;

constexpr int kFormatVersion = 1;
constexpr std::size_t kStatementCacheLimit = 128;

std::string quote(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

const char* columnType(AttributeType type) {
  switch (type) {
    case AttributeType::Text:
    case AttributeType::Any: return "TEXT";
    case AttributeType::Double: return "REAL";
    default: return "INTEGER";
  }
}

std::string recordedType(const Attribute& a) { return attributeTypeName(a.type); }
std::string recordedType(const Relation& r) { return "to-one " + r.target; }

// Ordering shared by SQLite and the in-memory merge: no value < numbers (by value) < text (bytewise) < JSON.
int rank(const Value& v) {
  switch (v.index()) {
    case 0: return 0;
    case 1:
    case 2: return 1;
    case 3: return 2;
    default: return 3;
  }
}

int compareValues(const Value& a, const Value& b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case 0: return 0;
    case 1: {
      if (a.index() == 1 && b.index() == 1) {
        auto x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
      }
      double x = a.index() == 1 ? double(std::get<std::int64_t>(a)) : std::get<double>(a);
      double y = b.index() == 1 ? double(std::get<std::int64_t>(b)) : std::get<double>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
      int c = std::get<std::string>(a).compare(std::get<std::string>(b));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default: {
      int c = std::get<Object::JsonText>(a).text->compare(*std::get<Object::JsonText>(b).text);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
}

// A whole numeric text ("12", "-3", "1.5", " 2 ") read as a number; anything else is no number.
std::optional<Value> numberFromText(const std::string& s) {
  // Decimal forms only: strtod would also take hexadecimal, "inf" and "nan".
  if (s.find_first_not_of(" \t\r\n+-.0123456789eE") != std::string::npos) return std::nullopt;
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  long long i = std::strtoll(begin, &end, 10);
  auto restBlank = [&](const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return *p == '\0';
  };
  if (end != begin && errno == 0 && restBlank(end)) return Value(std::int64_t(i));
  errno = 0;
  double d = std::strtod(begin, &end);
  if (end != begin && errno == 0 && restBlank(end) && !std::isnan(d)) return Value(d);
  return std::nullopt;
}

// A predicate value in the attribute's stored form, or nullopt when it cannot be compared with it.
std::optional<Value> coerce(const Json& v, AttributeType type) {
  switch (type) {
    case AttributeType::Text:
      if (v.is_string()) return Value(v.get<std::string>());
      if (v.is_boolean()) return Value(std::string(v.get<bool>() ? "1" : "0"));
      if (v.is_number()) return Value(v.dump());
      return std::nullopt;
    case AttributeType::Int64:
    case AttributeType::Int32:
    case AttributeType::Bool:
    case AttributeType::Double: {
      std::optional<Value> n;
      if (v.is_boolean()) n = Value(std::int64_t(v.get<bool>() ? 1 : 0));
      else if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) n = Value(v.get<double>());
      else if (v.is_number_integer()) n = Value(v.get<std::int64_t>());
      else if (v.is_number_float()) n = Value(v.get<double>());
      else if (v.is_string()) n = numberFromText(v.get_ref<const std::string&>());
      if (!n) return std::nullopt;
      if (type == AttributeType::Double && n->index() == 1) return Value(double(std::get<std::int64_t>(*n)));
      if (type != AttributeType::Double && n->index() == 2) {
        double d = std::get<double>(*n);
        // Whole reals within range compare as integers (so they can use an index); others by value.
        if (d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return Value(std::int64_t(d));
      }
      return n;
    }
    case AttributeType::Any: return std::nullopt;
  }
  return std::nullopt;
}

enum class Tri { False, True, Unknown };

Tri triOf(bool b) { return b ? Tri::True : Tri::False; }

const Attribute& comparable(const Entity& e, const std::string& key) {
  const Attribute* a = e.findAttribute(key);
  if (!a) {
    if (e.findToOne(key) || e.findToMany(key))
      throw std::logic_error("objectstore: compare relation " + e.name + "." + key + " with Predicate::related");
    throw std::logic_error("objectstore: " + e.name + " has no attribute " + key);
  }
  if (a->type == AttributeType::Any)
    throw std::logic_error("objectstore: " + e.name + "." + key + " holds any values and cannot be compared");
  return *a;
}

const Relation& toOneFor(const Entity& e, const std::string& key) {
  const Relation* r = e.findToOne(key);
  if (!r) throw std::logic_error("objectstore: " + e.name + " has no to-one relation " + key);
  return *r;
}

bool testOp(Predicate::Op op, int c) {
  switch (op) {
    case Predicate::Op::Equal: return c == 0;
    case Predicate::Op::NotEqual: return c != 0;
    case Predicate::Op::Less: return c < 0;
    case Predicate::Op::LessOrEqual: return c <= 0;
    case Predicate::Op::Greater: return c > 0;
    case Predicate::Op::GreaterOrEqual: return c >= 0;
  }
  return false;
}

const char* sqlOp(Predicate::Op op) {
  switch (op) {
    case Predicate::Op::Less: return " < ?";
    case Predicate::Op::LessOrEqual: return " <= ?";
    case Predicate::Op::Greater: return " > ?";
    case Predicate::Op::GreaterOrEqual: return " >= ?";
    default: return " = ?";
  }
}

}  // namespace

// Access to Object internals for the predicate and save code.
struct Context::Private {
  static const Value& value(const Object& o, std::size_t i) { return o.values_[i]; }
  static const Object::Link& link(const Object& o, std::size_t i) { return o.links_[i]; }
  static Object::State state(const Object& o) { return o.state_; }

  // Whether a to-one slot points at `target` (nullptr: points nowhere).
  static bool pointsAt(const Object& o, const Relation& r, const Object* target) {
    const Object::Link& slot = o.links_[r.index];
    ObjectPtr known = slot.object.lock();
    if (!target) {
      if (known) return known->state_ == Object::State::Deleted || known->state_ == Object::State::Invalid;
      return slot.id <= 0;
    }
    if (known) return known.get() == target;
    return target->id_ > 0 && slot.id == target->id_;
  }

  // Evaluates a predicate on an object with the same three-valued logic as the generated SQL.
  static Tri eval(const Node& n, const Entity& e, const Object& o) {
    switch (n.kind) {
      case Node::Kind::Constant: return triOf(n.constant);
      case Node::Kind::And: {
        Tri r = Tri::True;
        for (const Predicate& c : n.children) {
          Tri t = eval(*c.node(), e, o);
          if (t == Tri::False) return Tri::False;
          if (t == Tri::Unknown) r = Tri::Unknown;
        }
        return r;
      }
      case Node::Kind::Or: {
        Tri r = Tri::False;
        for (const Predicate& c : n.children) {
          Tri t = eval(*c.node(), e, o);
          if (t == Tri::True) return Tri::True;
          if (t == Tri::Unknown) r = Tri::Unknown;
        }
        return r;
      }
      case Node::Kind::Not: {
        Tri t = eval(*n.children[0].node(), e, o);
        return t == Tri::Unknown ? t : triOf(t == Tri::False);
      }
      case Node::Kind::Compare: {
        const Attribute& a = comparable(e, n.key);
        if (!n.value) return Tri::Unknown;
        std::optional<Value> v = coerce(*n.value, a.type);
        if (!v) return triOf(n.op == Predicate::Op::NotEqual);
        const Value& mine = o.values_[a.index];
        if (mine.index() == 0) return triOf(n.op == Predicate::Op::NotEqual);
        return triOf(testOp(n.op, compareValues(mine, *v)));
      }
      case Node::Kind::In: {
        const Attribute& a = comparable(e, n.key);
        const Value& mine = o.values_[a.index];
        if (mine.index() == 0) return Tri::False;
        for (const Json& j : n.values)
          if (auto v = coerce(j, a.type); v && compareValues(mine, *v) == 0) return Tri::True;
        return Tri::False;
      }
      case Node::Kind::IsAbsent: {
        if (const Attribute* a = e.findAttribute(n.key)) return triOf(!o.hasValue(*a));
        return triOf(pointsAt(o, toOneFor(e, n.key), nullptr));
      }
      case Node::Kind::Related: return triOf(pointsAt(o, toOneFor(e, n.key), n.object.get()));
    }
    return Tri::False;
  }

  // SQL for a predicate; every term yields 0 or 1 (never NULL) except terms with an absent value, which yield NULL
  // so that SQL's three-valued logic matches eval().
  static void sql(const Node& n, const Entity& e, std::string& out, std::vector<Value>& binds) {
    switch (n.kind) {
      case Node::Kind::Constant: out += n.constant ? "1" : "0"; return;
      case Node::Kind::And:
      case Node::Kind::Or: {
        if (n.children.empty()) {
          out += n.kind == Node::Kind::And ? "1" : "0";
          return;
        }
        out += "(";
        for (std::size_t i = 0; i < n.children.size(); ++i) {
          if (i) out += n.kind == Node::Kind::And ? " AND " : " OR ";
          sql(*n.children[i].node(), e, out, binds);
        }
        out += ")";
        return;
      }
      case Node::Kind::Not:
        out += "(NOT ";
        sql(*n.children[0].node(), e, out, binds);
        out += ")";
        return;
      case Node::Kind::Compare: {
        const Attribute& a = comparable(e, n.key);
        if (!n.value) {
          out += "NULL";
          return;
        }
        std::optional<Value> v = coerce(*n.value, a.type);
        if (!v) {
          out += n.op == Predicate::Op::NotEqual ? "1" : "0";
          return;
        }
        std::string col = quote(a.name);
        if (n.op == Predicate::Op::Equal) {
          out += col + " IS ?";
        } else if (n.op == Predicate::Op::NotEqual) {
          out += col + " IS NOT ?";
        } else {
          out += "(" + col + sqlOp(n.op) + " AND " + col + " IS NOT NULL)";
        }
        binds.push_back(std::move(*v));
        return;
      }
      case Node::Kind::In: {
        const Attribute& a = comparable(e, n.key);
        const std::size_t before = binds.size();
        binds.reserve(before + n.values.size());
        for (const Json& j : n.values)
          if (auto v = coerce(j, a.type)) binds.push_back(std::move(*v));
        if (binds.size() == before) {
          out += "0";
          return;
        }
        std::string col = quote(a.name);
        out += "(" + col + " IN (";
        for (std::size_t i = before; i < binds.size(); ++i) out += i > before ? ",?" : "?";
        out += ") AND " + col + " IS NOT NULL)";
        return;
      }
      case Node::Kind::IsAbsent: {
        if (const Attribute* a = e.findAttribute(n.key)) {
          out += quote(a->name) + " IS NULL";
        } else {
          out += quote(toOneFor(e, n.key).name) + " IS NULL";
        }
        return;
      }
      case Node::Kind::Related: {
        const Relation& r = toOneFor(e, n.key);
        if (n.object && &n.object->entity() != r.targetEntity)
          throw std::logic_error("objectstore: " + e.name + "." + r.name + " cannot point at a " +
                                 n.object->entity().name);
        if (!n.object) {
          out += quote(r.name) + " IS NULL";
        } else if (n.object->objectId() < 0) {
          out += "0";  // no stored row points at an unsaved object
        } else {
          out += quote(r.name) + " IS ?";
          binds.push_back(Value(n.object->objectId()));
        }
        return;
      }
    }
  }
};

namespace {

using P = Context::Private;

int bindValue(sqlite3_stmt* st, int index, const Value& v) {
  switch (v.index()) {
    case 1: return sqlite::bind_int64(st, index, std::get<std::int64_t>(v));
    case 2: return sqlite::bind_double(st, index, std::get<double>(v));
    case 3: {
      const std::string& s = std::get<std::string>(v);
      return sqlite::bind_text(st, index, s.data(), int(s.size()), SQLITE_STATIC);
    }
    case 4: {
      const std::string& text = *std::get<Object::JsonText>(v).text;
      return sqlite::bind_text(st, index, text.data(), int(text.size()), SQLITE_STATIC);
    }
    default: return sqlite::bind_null(st, index);
  }
}

bool execute(sqlite3* db, const std::string& text) {
  return sqlite::exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// ContextCore

ContextCore::~ContextCore() { close(); }

void ContextCore::close() {
  for (auto& s : sql) {
    sqlite::finalize(s.insert);
    sqlite::finalize(s.update);
    sqlite::finalize(s.remove);
    sqlite::finalize(s.byId);
    s.insert = s.update = s.remove = s.byId = nullptr;
  }
  for (auto& [text, st] : statements) sqlite::finalize(st);
  statements.clear();
  if (db) sqlite::close_v2(db);
  db = nullptr;
}

void ContextCore::checkQueue(const char* what) const {
  if (!queue->isCurrent()) {
    throw std::logic_error(std::string("objectstore: ") + what + " used off its context's queue \"" +
                           queue->label() + "\"");
  }
}

const Entity& ContextCore::entityOrThrow(const std::string& name) const {
  const Entity* e = model.find(name);
  if (!e) throw std::logic_error("objectstore: unknown entity " + name);
  return *e;
}

Error ContextCore::sqliteError(std::int64_t code, const std::string& what) const {
  int rc = db ? sqlite::extended_errcode(db) : SQLITE_MISUSE;
  std::string message = db ? sqlite::errmsg(db) : "the store is closed";
  return Error(kErrorDomain, code, what + ": " + message, Json{{"sqlite_code", rc}, {"sqlite_message", message}});
}

sqlite3_stmt* ContextCore::cached(const std::string& text, Error* error) {
  if (!db) {
    if (error) *error = sqliteError(kErrorFetch, "The store is closed");
    return nullptr;
  }
  auto it = statements.find(text);
  if (it != statements.end()) return it->second;
  if (statements.size() >= kStatementCacheLimit) {
    for (auto& [t, st] : statements) sqlite::finalize(st);
    statements.clear();
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite::prepare_v3(db, text.c_str(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    if (error) *error = sqliteError(kErrorFetch, "Preparing a fetch failed");
    sqlite::finalize(st);
    return nullptr;
  }
  statements.emplace(text, st);
  return st;
}

ObjectPtr ObjectRegistry::find(std::int64_t id) const {
  if (entries_.empty()) return nullptr;
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    const Entry& e = entries_[i];
    if (e.id == id) return e.object.lock();
    if (e.id == 0) return nullptr;
  }
}

std::weak_ptr<Object>& ObjectRegistry::slot(std::int64_t id) {
  // At most three quarters full, so that probes stay short.
  if ((used_ + 1) * 4 > entries_.size() * 3) rebuild(1);
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    Entry& e = entries_[i];
    if (e.id == id) return e.object;
    if (e.id == 0) {
      e.id = id;
      ++used_;
      return e.object;
    }
  }
}

void ObjectRegistry::erase(std::int64_t id) {
  if (entries_.empty()) return;
  const std::size_t mask = entries_.size() - 1;
  std::size_t i = home(id);
  while (entries_[i].id != id) {
    if (entries_[i].id == 0) return;
    i = (i + 1) & mask;
  }
  // Backward shift: later entries of the probe run move up, so no run is broken by the hole.
  for (std::size_t j = (i + 1) & mask; entries_[j].id != 0; j = (j + 1) & mask) {
    const std::size_t want = home(entries_[j].id);
    // Entry j may fill the hole at i unless its home lies cyclically within (i, j].
    if (((j - want) & mask) >= ((j - i) & mask)) {
      entries_[i] = std::move(entries_[j]);
      i = j;
    }
  }
  entries_[i] = Entry{};
  --used_;
}

void ObjectRegistry::reserve(std::size_t count) {
  if ((used_ + count) * 4 > entries_.size() * 3) rebuild(count);
}

void ObjectRegistry::rebuild(std::size_t needed) {
  std::size_t live = 0;
  for (const Entry& e : entries_)
    if (e.id != 0 && !e.object.expired()) ++live;
  // At most half full after the rebuild: the table then takes half as many again before the next one, so
  // rebuilding costs a constant share of each registration.
  std::size_t capacity = 16;
  while (capacity < (live + needed) * 2) capacity *= 2;
  std::vector<Entry> old;
  old.swap(entries_);
  entries_.resize(capacity);
  shift_ = unsigned(64 - std::countr_zero(capacity));
  used_ = 0;
  const std::size_t mask = capacity - 1;
  for (Entry& e : old) {
    if (e.id == 0 || e.object.expired()) continue;
    std::size_t i = home(e.id);
    while (entries_[i].id != 0) i = (i + 1) & mask;
    entries_[i] = std::move(e);
    ++used_;
  }
}

ObjectPtr ContextCore::registered(const Entity& entity, std::int64_t id) const {
  ObjectPtr o = registry[entity.ordinal].find(id);
  if (o && P::state(*o) == Object::State::Invalid) return nullptr;
  return o;
}

void ContextCore::registerObject(const ObjectPtr& object) {
  registry[object->entity().ordinal].slot(object->objectId()) = object;
}

ObjectPtr ContextCore::materialize(const Entity& entity, sqlite3_stmt* st) {
  std::int64_t id = sqlite::column_int64(st, 0);
  std::weak_ptr<Object>& slot = registry[entity.ordinal].slot(id);
  if (ObjectPtr existing = slot.lock(); existing && P::state(*existing) != Object::State::Invalid) return existing;
  // Not make_shared: the registry's weak entry of an object nobody holds then keeps its small control block only,
  // not the object's memory, until the entry goes.
  auto o = ObjectPtr(new Object(Object::Key(), shared_from_this(), &entity, id));
  int col = 1;
  for (const Attribute& a : entity.attributes) {
    Value& v = o->values_[a.index];
    switch (a.type) {
      // A text column reads as no pointer exactly when it holds no value.
      case AttributeType::Text:
        if (const auto* text = reinterpret_cast<const char*>(sqlite::column_text(st, col)))
          v.emplace<std::string>(text, std::size_t(sqlite::column_bytes(st, col)));
        break;
      case AttributeType::Any:
        // Read when asked: the row gives only the value's type.
        if (a.readWhenAsked) {
          const auto* type = reinterpret_cast<const char*>(sqlite::column_text(st, col));
          if (type && std::strcmp(type, "null") != 0) {
            if (o->inFile_.empty()) o->inFile_.assign(entity.attributes.size(), false);
            o->inFile_[a.index] = true;
          }
          break;
        }
        // Kept as its text, parsed when read; text that is no JSON reads as no value.
        if (const auto* text = reinterpret_cast<const char*>(sqlite::column_text(st, col))) {
          const char* end = text + sqlite::column_bytes(st, col);
          if (Json::accept(text, end)) v = Object::JsonText{std::make_shared<const std::string>(text, end)};
        }
        break;
      case AttributeType::Double:
        if (sqlite::column_type(st, col) != SQLITE_NULL) v = sqlite::column_double(st, col);
        break;
      default:
        if (sqlite::column_type(st, col) != SQLITE_NULL) v = std::int64_t(sqlite::column_int64(st, col));
        break;
    }
    ++col;
  }
  for (const Relation& r : entity.toOneRelations) {
    if (sqlite::column_type(st, col) != SQLITE_NULL) o->links_[r.index].id = sqlite::column_int64(st, col);
    ++col;
  }
  slot = o;
  return o;
}

Object::Value ContextCore::readStoredValue(const Entity& entity, const Attribute& attribute, std::int64_t id) {
  Object::Value value;
  if (!db || id <= 0) return value;
  sqlite3_stmt* st = cached("SELECT " + quote(attribute.name) + " FROM " + sql[entity.ordinal].table +
                                " WHERE \"_id\" = ?",
                            nullptr);
  if (!st) return value;
  sqlite::bind_int64(st, 1, id);
  if (sqlite::step(st) == SQLITE_ROW) {
    if (const auto* text = reinterpret_cast<const char*>(sqlite::column_text(st, 0))) {
      const char* end = text + sqlite::column_bytes(st, 0);
      if (Json::accept(text, end)) value = Object::JsonText{std::make_shared<const std::string>(text, end)};
    }
  }
  sqlite::reset(st);
  sqlite::clear_bindings(st);
  return value;
}

namespace {

// The blob reader of a row's text (or blob) value; nullptr for a null, a number or no row.
struct StoredText {
  sqlite3_blob* blob = nullptr;
  StoredText(sqlite3* db, const Entity& entity, const Attribute& attribute, std::int64_t id) {
    if (!db || id <= 0) return;
    if (sqlite::blob_open(db, "main", entity.name.c_str(), attribute.name.c_str(), id, 0, &blob) != SQLITE_OK) {
      sqlite::blob_close(blob);
      blob = nullptr;
    }
  }
  ~StoredText() {
    if (blob) sqlite::blob_close(blob);
  }
  StoredText(const StoredText&) = delete;
  StoredText& operator=(const StoredText&) = delete;
};

}  // namespace

std::optional<std::size_t> ContextCore::storedTextSize(const Entity& entity, const Attribute& attribute,
                                                       std::int64_t id) {
  StoredText stored(db, entity, attribute, id);
  if (!stored.blob) return std::nullopt;
  return std::size_t(sqlite::blob_bytes(stored.blob));
}

bool ContextCore::storedTextHolds(const Entity& entity, const Attribute& attribute, std::int64_t id,
                                  std::size_t offset, std::string_view text) {
  StoredText stored(db, entity, attribute, id);
  if (!stored.blob || offset + text.size() > std::size_t(sqlite::blob_bytes(stored.blob))) return false;
  constexpr std::size_t kPiece = 16 * 1024;
  char piece[kPiece];
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, text.size() - at);
    if (sqlite::blob_read(stored.blob, piece, int(n), int(offset + at)) != SQLITE_OK ||
        std::memcmp(piece, text.data() + at, n) != 0)
      return false;
  }
  return true;
}

ObjectPtr ContextCore::objectWithId(const Entity& entity, std::int64_t id) {
  if (ObjectPtr o = registered(entity, id)) {
    auto s = P::state(*o);
    return s == Object::State::Deleted ? nullptr : o;
  }
  if (!db) return nullptr;
  EntitySql& s = sql[entity.ordinal];
  if (!s.byId) {
    std::string text = "SELECT " + s.select + " FROM " + s.table + " WHERE \"_id\" = ?";
    if (sqlite::prepare_v3(db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s.byId, nullptr) != SQLITE_OK) {
      sqlite::finalize(s.byId);
      s.byId = nullptr;
      return nullptr;
    }
  }
  sqlite::reset(s.byId);
  sqlite::bind_int64(s.byId, 1, id);
  ObjectPtr o;
  if (sqlite::step(s.byId) == SQLITE_ROW) o = materialize(entity, s.byId);
  sqlite::reset(s.byId);
  return o;
}

ObjectPtr ContextCore::insert(const Entity& entity) {
  auto o = ObjectPtr(new Object(Object::Key(), shared_from_this(), &entity, nextTemporaryId--));
  o->state_ = Object::State::Inserted;
  o->listed_ = true;
  o->listing_ = nextListing++;
  ++pending[entity.ordinal].count;  // no values yet: in no index
  changed.push_back(o);
  return o;
}

void ContextCore::listChanged(Object& object) {
  if (object.listed_) return;
  object.listed_ = true;
  object.listing_ = nextListing++;
  PendingObjects& mine = pending[object.entity().ordinal];
  ++mine.count;
  if (object.state_ != Object::State::Inserted) ++mine.stored;
  indexPending(object);
  changed.push_back(object.shared_from_this());
}

void ContextCore::unlist(Object& object) {
  if (!object.listed_) return;
  unindexPending(object);
  PendingObjects& mine = pending[object.entity().ordinal];
  --mine.count;
  if (object.state_ != Object::State::Inserted) --mine.stored;
  object.listed_ = false;
  std::erase_if(changed, [&](const ObjectPtr& o) { return o.get() == &object; });
}

void ContextCore::indexPending(Object& object, std::size_t attribute) {
  PendingObjects::TextIndex* index = pendingIndex(object.entity(), attribute);
  if (!index) return;
  if (const auto* text = std::get_if<std::string>(&object.values_[attribute])) index->emplace(*text, &object);
}

void ContextCore::unindexPending(Object& object, std::size_t attribute) {
  PendingObjects::TextIndex* index = pendingIndex(object.entity(), attribute);
  const auto* text = index ? std::get_if<std::string>(&object.values_[attribute]) : nullptr;
  if (!text) return;
  auto [from, to] = index->equal_range(*text);
  for (auto it = from; it != to; ++it) {
    if (it->second == &object) {
      index->erase(it);
      return;
    }
  }
}

void ContextCore::indexPending(Object& object) {
  const auto& byText = pending[object.entity().ordinal].byText;
  for (std::size_t i = 0; i < byText.size(); ++i)
    if (byText[i]) indexPending(object, i);
}

void ContextCore::unindexPending(Object& object) {
  const auto& byText = pending[object.entity().ordinal].byText;
  for (std::size_t i = 0; i < byText.size(); ++i)
    if (byText[i]) unindexPending(object, i);
}

void ContextCore::forgetPending() {
  changed.clear();
  for (PendingObjects& mine : pending) {
    mine.count = mine.stored = 0;
    // A fresh table: a long list's buckets are not kept after it was saved.
    for (auto& index : mine.byText)
      if (index) *index = PendingObjects::TextIndex();
  }
}

namespace {

// A term only objects that hold one of its values of a text attribute can satisfy: an equal or IN term on such an
// attribute, the predicate itself or a child of its AND; nullptr when there is none.
const Node* keyTerm(const Node& n, const Entity& e) {
  const auto keyed = [&](const Node& term) {
    if (term.kind != Node::Kind::In && !(term.kind == Node::Kind::Compare && term.op == Predicate::Op::Equal))
      return false;
    const Attribute* a = e.findAttribute(term.key);
    return a && a->type == AttributeType::Text;
  };
  if (keyed(n)) return &n;
  if (n.kind == Node::Kind::And)
    for (const Predicate& child : n.children)
      if (keyed(*child.node())) return child.node().get();
  return nullptr;
}

}  // namespace

std::vector<Object*> ContextCore::pendingCandidates(const Entity& e, const Node* keyed) {
  std::vector<Object*> found;
  if (!keyed) {
    for (const ObjectPtr& o : changed)
      if (&o->entity() == &e) found.push_back(o.get());
    return found;
  }
  const Attribute& a = *e.findAttribute(keyed->key);
  auto& byText = pending[e.ordinal].byText;
  if (byText.size() < e.attributes.size()) byText.resize(e.attributes.size());
  if (!byText[a.index]) {
    byText[a.index] = std::make_unique<PendingObjects::TextIndex>();
    for (const ObjectPtr& o : changed)
      if (&o->entity() == &e) indexPending(*o, a.index);
  }
  const PendingObjects::TextIndex& index = *byText[a.index];
  // A value that reads as no text matches nothing (eval's rule); an equal term without a value neither.
  const auto take = [&](const Json& value) {
    const auto lookUp = [&](std::string_view text) {
      auto [from, to] = index.equal_range(text);
      for (auto it = from; it != to; ++it) found.push_back(it->second);
    };
    if (value.is_string()) return lookUp(value.get_ref<const std::string&>());
    if (std::optional<Value> wanted = coerce(value, AttributeType::Text)) lookUp(std::get<std::string>(*wanted));
  };
  if (keyed->kind == Node::Kind::In) {
    for (const Json& value : keyed->values) take(value);
  } else if (keyed->value) {
    take(*keyed->value);
  }
  std::sort(found.begin(), found.end(), [](const Object* x, const Object* y) { return x->listing_ < y->listing_; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<Object*> ContextCore::pendingMatches(const Entity& e, const std::optional<Predicate>& predicate) {
  // The candidates of a keyed term hold one of its values, so that term is true of each of them.
  const Node* root = predicate ? predicate->node().get() : nullptr;
  const Node* keyed = root ? keyTerm(*root, e) : nullptr;
  const auto matches = [&](const Object& o) {
    if (!root || root == keyed) return true;
    if (!keyed) return P::eval(*root, e, o) == Tri::True;
    for (const Predicate& child : root->children)  // an AND, one child of which is the keyed term
      if (child.node().get() != keyed && P::eval(*child.node(), e, o) != Tri::True) return false;
    return true;
  };
  std::vector<Object*> found = pendingCandidates(e, keyed);
  std::erase_if(found, [&](const Object* o) {
    auto s = P::state(*o);
    return (s != Object::State::Inserted && s != Object::State::Updated) || !matches(*o);
  });
  return found;
}

std::vector<ObjectPtr> ContextCore::fetch(const FetchRequest& request, Error* error) {
  const Entity& e = entityOrThrow(request.entity);
  EntitySql& es = sql[e.ordinal];

  std::string text = "SELECT " + es.select + " FROM " + es.table;
  std::vector<Value> binds;
  if (request.predicate) {
    text += " WHERE ";
    P::sql(*request.predicate->node(), e, text, binds);
  }
  for (std::size_t i = 0; i < request.sort.size(); ++i) {
    const Attribute& a = comparable(e, request.sort[i].key);
    text += i ? ", " : " ORDER BY ";
    text += quote(a.name);
    text += request.sort[i].ascending ? " ASC" : " DESC";
  }

  // Unsaved changes of this entity decide how much the SQL part may cut.
  const bool anyPending = pending[e.ordinal].count > 0;
  const std::size_t stored = pending[e.ordinal].stored;  // pending objects that also have a stored row
  // Limits beyond the range of a row count mean no limit.
  auto clamp = [](std::size_t n) { return std::int64_t(std::min<std::size_t>(n, std::size_t(INT64_MAX / 4))); };
  std::int64_t sqlLimit = -1, sqlOffset = 0;
  if (!anyPending) {
    if (request.limit) sqlLimit = clamp(request.limit);
    sqlOffset = clamp(request.offset);
  } else if (request.limit) {
    sqlLimit = clamp(request.offset) + clamp(request.limit) + std::int64_t(stored);
  }
  if (sqlLimit >= 0 || sqlOffset > 0) text += " LIMIT ? OFFSET ?";

  sqlite3_stmt* st = cached(text, error);
  if (!st) return {};
  int index = 1;
  for (const Value& v : binds) bindValue(st, index++, v);
  if (sqlLimit >= 0 || sqlOffset > 0) {
    sqlite::bind_int64(st, index++, sqlLimit);
    sqlite::bind_int64(st, index++, sqlOffset);
  }

  std::vector<ObjectPtr> results;
  if (request.limit && !anyPending) results.reserve(std::min<std::size_t>(request.limit, 256));
  int rc;
  while ((rc = sqlite::step(st)) == SQLITE_ROW) {
    ObjectPtr o = materialize(e, st);
    if (anyPending && P::state(*o) != Object::State::Clean) continue;  // judged from memory below
    results.push_back(std::move(o));
  }
  sqlite::reset(st);
  sqlite::clear_bindings(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = sqliteError(kErrorFetch, "Fetching " + e.name + " failed");
    return {};
  }
  if (!anyPending) return results;

  for (Object* o : pendingMatches(e, request.predicate)) results.push_back(o->shared_from_this());
  if (!request.sort.empty()) {
    std::vector<std::size_t> keys;
    for (const SortDescriptor& d : request.sort) keys.push_back(comparable(e, d.key).index);
    std::stable_sort(results.begin(), results.end(), [&](const ObjectPtr& a, const ObjectPtr& b) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        int c = compareValues(P::value(*a, keys[i]), P::value(*b, keys[i]));
        if (c != 0) return request.sort[i].ascending ? c < 0 : c > 0;
      }
      return false;
    });
  }
  std::size_t from = std::min(request.offset, results.size());
  std::size_t to = request.limit ? from + std::min(results.size() - from, request.limit) : results.size();
  return std::vector<ObjectPtr>(results.begin() + std::ptrdiff_t(from), results.begin() + std::ptrdiff_t(to));
}

std::size_t ContextCore::count(const FetchRequest& request, Error* error) {
  const Entity& e = entityOrThrow(request.entity);
  // A changed or deleted stored row is judged from memory, not by its row: the fetch sorts them out.
  if (pending[e.ordinal].stored > 0) return fetch(request, error).size();
  // Unsaved inserts have no row yet: the rows are counted in SQL and the inserts in memory, and the offset and limit
  // apply to the sum (a count does not depend on the order). A long list inserted in parts so counts its saved rows
  // without making an object of each.
  const std::size_t inserted = pending[e.ordinal].count > 0 ? pendingMatches(e, request.predicate).size() : 0;
  const auto clamp = [](std::size_t n) { return std::int64_t(std::min<std::size_t>(n, std::size_t(INT64_MAX / 4))); };
  const std::int64_t limit = request.limit && inserted == 0 ? clamp(request.limit) : -1;
  const std::int64_t offset = inserted == 0 ? clamp(request.offset) : 0;

  std::string text = "SELECT count(*) FROM (SELECT 1 FROM " + sql[e.ordinal].table;
  std::vector<Value> binds;
  if (request.predicate) {
    text += " WHERE ";
    P::sql(*request.predicate->node(), e, text, binds);
  }
  for (const SortDescriptor& d : request.sort) (void)comparable(e, d.key);  // same checks as fetch
  text += " LIMIT ? OFFSET ?)";
  sqlite3_stmt* st = cached(text, error);
  if (!st) return 0;
  int index = 1;
  for (const Value& v : binds) bindValue(st, index++, v);
  sqlite::bind_int64(st, index++, limit);
  sqlite::bind_int64(st, index++, offset);
  std::size_t n = 0;
  int rc = sqlite::step(st);
  if (rc == SQLITE_ROW) n = std::size_t(sqlite::column_int64(st, 0));
  sqlite::reset(st);
  sqlite::clear_bindings(st);
  if (rc != SQLITE_ROW) {
    if (error) *error = sqliteError(kErrorFetch, "Counting " + e.name + " failed");
    return 0;
  }
  if (inserted == 0) return n;
  n += inserted;
  n -= std::min(n, request.offset);
  return request.limit ? std::min(n, request.limit) : n;
}

std::optional<Error> ContextCore::save() {
  dropUnchangedUpdates();
  if (changed.empty()) return std::nullopt;
  if (!db) return sqliteError(kErrorSave, "Saving failed");
  if (!execute(db, "BEGIN IMMEDIATE")) return sqliteError(kErrorSave, "Saving failed: the store is busy");
  if (auto error = takeInsertedIds()) return error;
  if (auto error = writeChanges()) return error;
  if (!execute(db, "COMMIT")) return failSave("Saving failed at commit");
  adoptSavedState();
  return std::nullopt;
}

void ContextCore::dropUnchangedUpdates() {
  // An updated object whose values and relations are again those it had when last saved has nothing to write: it
  // is clean again, and a save of nothing else starts no transaction (so writes nothing, not even to the journal).
  const auto unchanged = [](const ObjectPtr& o) {
    if (o->state_ != Object::State::Updated || !o->saved_ || o->saved_->values != o->values_ ||
        o->saved_->inFile != o->inFile_)
      return false;
    for (std::size_t i = 0; i < o->links_.size(); ++i) {
      const Object::Link &now = o->links_[i], &then = o->saved_->links[i];
      if (now.id != then.id || (now.id <= 0 && now.object.lock() != then.object.lock())) return false;
    }
    return true;
  };
  changed.erase(std::remove_if(changed.begin(), changed.end(),
                               [&](const ObjectPtr& o) {
                                 if (!unchanged(o)) return false;
                                 unindexPending(*o);
                                 PendingObjects& mine = pending[o->entity().ordinal];
                                 --mine.count;
                                 --mine.stored;
                                 o->listed_ = false;
                                 o->saved_.reset();
                                 o->state_ = Object::State::Clean;
                                 return true;
                               }),
                changed.end());
}

Error ContextCore::failSave(const std::string& what) {
  Error error = sqliteError(kErrorSave, what);
  execute(db, "ROLLBACK");
  return error;
}

std::optional<Error> ContextCore::takeInsertedIds() {
  // Permanent ids for inserted objects, taken above the largest stored id of their entity. They are adopted only
  // once the transaction has committed, so a failed save leaves every object as it was.
  std::vector<std::int64_t> nextId(model.entities().size(), 0);
  for (const ObjectPtr& o : changed) {
    if (P::state(*o) != Object::State::Inserted) continue;
    std::int64_t& next = nextId[o->entity().ordinal];
    if (next == 0) {
      sqlite3_stmt* st = nullptr;
      std::string text = "SELECT max(\"_id\") FROM " + sql[o->entity().ordinal].table;
      if (sqlite::prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK || sqlite::step(st) != SQLITE_ROW) {
        sqlite::finalize(st);
        return failSave("Saving " + o->entity().name + " failed");
      }
      next = sqlite::column_int64(st, 0) + 1;
      sqlite::finalize(st);
    }
    o->savingId_ = next++;
  }
  return std::nullopt;
}

std::optional<Error> ContextCore::writeChanges() {
  // An insert lets SQLite give the row its id (the largest id + 1, which it finds without a search of the table)
  // as long as that is the id taken above: until a row of the entity is deleted in this save, since the deleted one
  // may have held the largest id. The id SQLite gave is checked all the same.
  std::vector<char> deletedFrom(model.entities().size(), 0);
  try {
    for (const ObjectPtr& o : changed)
      if (auto error = writeChange(o, deletedFrom)) return error;
  } catch (const std::exception& ex) {
    execute(db, "ROLLBACK");
    return Error(kErrorDomain, kErrorSave, std::string("Saving failed: ") + ex.what());
  }
  return std::nullopt;
}

std::optional<Error> ContextCore::writeChange(const ObjectPtr& o, std::vector<char>& deletedFrom) {
  const Entity& e = o->entity();
  EntitySql& es = sql[e.ordinal];
  auto state = P::state(*o);
  sqlite3_stmt* st = nullptr;
  int index = 1;
  bool idBySqlite = false;
  if (state == Object::State::Deleted) {
    if (!es.remove && !preparePersistent(es.remove, "DELETE FROM " + es.table + " WHERE \"_id\" = ?"))
      return failSave("Saving failed");
    st = es.remove;
    sqlite::bind_int64(st, index++, o->objectId());
    deletedFrom[e.ordinal] = 1;
  } else {
    bool inserting = state == Object::State::Inserted;
    if (inserting) {
      if (!es.insert && !prepareInsert(e, es)) return failSave("Saving " + e.name + " failed");
      st = es.insert;
      idBySqlite = !deletedFrom[e.ordinal];
      if (idBySqlite) sqlite::bind_null(st, index++);
      else sqlite::bind_int64(st, index++, o->savingId_);
    } else {
      if (e.attributes.empty() && e.toOneRelations.empty()) return std::nullopt;  // nothing stored but the id
      if (!es.update && !prepareUpdate(e, es)) return failSave("Saving " + e.name + " failed");
      st = es.update;
    }
    for (const Attribute& a : e.attributes) {
      // An update keeps the file's value of an attribute read when asked that is not held (see prepareUpdate).
      if (a.readWhenAsked && !inserting) sqlite::bind_int(st, index++, o->inFile(a.index) ? 1 : 0);
      bindValue(st, index++, P::value(*o, a.index));
    }
    for (const Relation& r : e.toOneRelations) {
      std::int64_t id = storedLinkId(P::link(*o, r.index));
      if (id > 0) sqlite::bind_int64(st, index++, id);
      else sqlite::bind_null(st, index++);
    }
    if (!inserting) sqlite::bind_int64(st, index++, o->objectId());
  }
  // Every parameter is bound anew for each row, so the statement needs no clearing of its bindings.
  int rc = sqlite::step(st);
  sqlite::reset(st);
  if (rc != SQLITE_DONE) return failSave("Saving " + e.name + " failed");
  if (idBySqlite && sqlite::last_insert_rowid(db) != o->savingId_) {
    execute(db, "ROLLBACK");
    return Error(kErrorDomain, kErrorSave, "Saving " + e.name + " failed: the store gave a row another id");
  }
  return std::nullopt;
}

bool ContextCore::preparePersistent(sqlite3_stmt*& st, const std::string& text) {
  return sqlite::prepare_v3(db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) == SQLITE_OK;
}

bool ContextCore::prepareInsert(const Entity& e, EntitySql& es) {
  std::string text = "INSERT INTO " + es.table + "(" + es.columns + ") VALUES (?";
  for (std::size_t i = 0; i < e.attributes.size() + e.toOneRelations.size(); ++i) text += ",?";
  return preparePersistent(es.insert, text + ")");
}

bool ContextCore::prepareUpdate(const Entity& e, EntitySql& es) {
  std::string text = "UPDATE " + es.table + " SET ";
  bool first = true;
  for (const Attribute& a : e.attributes) {
    text += (first ? "" : ", ") + quote(a.name) +
            (a.readWhenAsked ? " = CASE WHEN ? THEN " + quote(a.name) + " ELSE ? END" : std::string(" = ?"));
    first = false;
  }
  for (const Relation& r : e.toOneRelations) {
    text += (first ? "" : ", ") + quote(r.name) + " = ?";
    first = false;
  }
  return preparePersistent(es.update, text + " WHERE \"_id\" = ?");
}

std::int64_t ContextCore::storedLinkId(const Object::Link& l) {
  if (ObjectPtr t = l.object.lock()) {
    auto s = P::state(*t);
    if (s == Object::State::Invalid || s == Object::State::Deleted) return 0;
    if (s == Object::State::Inserted) return t->savingId_;
    return t->objectId() > 0 ? t->objectId() : 0;
  }
  return l.id > 0 ? l.id : 0;
}

void ContextCore::adoptSavedState() {
  // Committed: adopt ids, forget snapshots, and let go of deleted objects.
  std::vector<ObjectPtr> done;
  done.swap(changed);
  forgetPending();
  // An inserted object that nobody else holds goes with the list of changes: it is not registered, so neither its
  // entry nor its memory outlives this save (a later fetch of its row makes a fresh object, as for any object
  // nobody holds). No other thread can take hold of such an object: only this list refers to it.
  const auto heldElsewhere = [](const ObjectPtr& o) { return o.use_count() > 1; };
  std::vector<std::size_t> insertedCount(model.entities().size(), 0);
  for (const ObjectPtr& o : done)
    if (o->state_ == Object::State::Inserted && heldElsewhere(o)) ++insertedCount[o->entity().ordinal];
  for (const Entity& e : model.entities())
    if (insertedCount[e.ordinal]) registry[e.ordinal].reserve(insertedCount[e.ordinal]);
  for (const ObjectPtr& o : done) {
    o->listed_ = false;
    o->saved_.reset();
    if (o->state_ != Object::State::Deleted && readsWhenAsked[o->entity().ordinal]) o->letGoOfSavedValues();
    switch (o->state_) {
      case Object::State::Inserted:
        o->id_ = o->savingId_;
        o->state_ = Object::State::Clean;
        if (heldElsewhere(o)) registerObject(o);
        break;
      case Object::State::Deleted:
        o->state_ = Object::State::Invalid;
        registry[o->entity().ordinal].erase(o->objectId());
        break;
      default: o->state_ = Object::State::Clean; break;
    }
  }
  // Links to freshly saved objects keep their target object; refresh the stored ids they carry.
  for (const ObjectPtr& o : done) {
    for (Object::Link& l : o->links_)
      if (ObjectPtr t = l.object.lock()) l.id = t->objectId();
  }
}

void ContextCore::rollback() {
  std::vector<ObjectPtr> undo;
  undo.swap(changed);
  forgetPending();
  struct Restored {
    ObjectPtr object;
    std::vector<std::size_t> attributes;
    std::vector<std::size_t> links;
  };
  std::vector<Restored> restored;
  std::vector<ObjectPtr> touchedTargets;  // objects whose to-many sets change back
  std::vector<std::string> touchedKeys;
  auto noteTarget = [&](const Relation& r, const Object::Link& l) {
    if (!r.inverseRelation || !r.inverseRelation->toMany) return;
    ObjectPtr t = l.object.lock();
    if (!t && l.id > 0) t = registered(*r.targetEntity, l.id);
    if (t) {
      touchedTargets.push_back(t);
      touchedKeys.push_back(r.inverseRelation->name);
    }
  };
  for (const ObjectPtr& o : undo) {
    o->listed_ = false;
    const Entity& e = o->entity();
    if (o->state_ == Object::State::Inserted) {
      o->state_ = Object::State::Invalid;
      for (const Relation& r : e.toOneRelations) noteTarget(r, o->links_[r.index]);
      continue;
    }
    Restored r{o, {}, {}};
    if (o->saved_) {
      for (const Attribute& a : e.attributes)
        if (compareValues(o->values_[a.index], o->saved_->values[a.index]) != 0) r.attributes.push_back(a.index);
      for (const Relation& rel : e.toOneRelations) {
        const Object::Link& now = o->links_[rel.index];
        const Object::Link& then = o->saved_->links[rel.index];
        if (now.object.lock() != then.object.lock() || now.id != then.id) {
          r.links.push_back(rel.index);
          noteTarget(rel, now);
          noteTarget(rel, then);
        }
      }
      o->values_ = std::move(o->saved_->values);
      o->inFile_ = std::move(o->saved_->inFile);
      o->links_ = std::move(o->saved_->links);
      o->saved_.reset();
    }
    o->state_ = Object::State::Clean;
    restored.push_back(std::move(r));
  }
  // Observers run once the whole context is consistent again.
  for (const Restored& r : restored) {
    const Entity& e = r.object->entity();
    for (std::size_t i : r.attributes) {
      const Attribute& a = e.attributes[i];
      r.object->notify(a.name, r.object->hasValue(a) ? std::optional<Json>(r.object->toJson(a)) : std::nullopt);
    }
    for (std::size_t i : r.links) r.object->notify(e.toOneRelations[i].name, std::nullopt);
  }
  for (std::size_t i = 0; i < touchedTargets.size(); ++i) touchedTargets[i]->notify(touchedKeys[i], std::nullopt);
}

void ContextCore::deleteObject(const ObjectPtr& o) {
  auto s = P::state(*o);
  if (s == Object::State::Deleted || s == Object::State::Invalid) return;
  const Entity& e = o->entity();
  // Nothing may keep pointing at the object (a stale id could later name another row): clear the inverse to-one of
  // every member of its to-many relations, and the partner of a one-to-one.
  for (const Relation& r : e.toManyRelations)
    for (const ObjectPtr& member : o->relatedSet(r.name)) member->setRelated(r.inverse, nullptr);
  // To-one relations without an inverse that may point here (found through a fetch, as they have no set).
  for (const Entity& other : model.entities()) {
    for (const Relation& r : other.toOneRelations) {
      if (r.inverseRelation || r.targetEntity != &e) continue;
      for (const ObjectPtr& holder : fetch(FetchRequest(other.name, Predicate::related(r.name, o)), nullptr))
        holder->setRelated(r.name, nullptr);
    }
  }
  for (const Relation& r : e.toOneRelations) {
    if (!r.inverseRelation) continue;
    ObjectPtr partner = o->resolve(r);
    if (!partner) continue;
    if (r.inverseRelation->toMany) {
      o->willChange();
      o->links_[r.index] = Object::Link{};
      partner->notify(r.inverseRelation->name, std::nullopt);
    } else if (partner->resolve(*r.inverseRelation).get() == o.get()) {
      partner->link(*r.inverseRelation, nullptr, false);
    }
  }
  if (P::state(*o) == Object::State::Inserted) {
    unlist(*o);
    o->state_ = Object::State::Invalid;
    return;
  }
  o->willChange();
  o->state_ = Object::State::Deleted;
}

// ---------------------------------------------------------------------------------------------------------------
// Opening and the schema

namespace {

struct Statement {
  sqlite3_stmt* st = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { finalize(); }
  void finalize() {
    sqlite::finalize(st);
    st = nullptr;
  }
};

}  // namespace

namespace {

// Why a store could not be opened: an error code and the words that end "cannot be opened: …".
struct OpenFailure {
  std::int64_t code;
  std::string what;
};
using OpenStep = std::optional<OpenFailure>;

OpenStep connectStore(ContextCore& core, const std::string& path) {
  if (std::string why; !sqlite::load(&why)) return OpenFailure{kErrorOpen, why};
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite::open_v2(path.empty() ? ":memory:" : path.c_str(), &core.db, flags, nullptr) != SQLITE_OK)
    return OpenFailure{kErrorOpen, core.db ? sqlite::errmsg(core.db) : "out of memory"};
  sqlite::busy_timeout(core.db, 5000);
  return std::nullopt;
}

// Reading the schema is the first access to the file: a file that is not a database fails here.
OpenStep readTableNames(sqlite3* db, std::set<std::string>& tables) {
  Statement s;
  if (sqlite::prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s.st, nullptr) != SQLITE_OK)
    return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  int rc;
  while ((rc = sqlite::step(s.st)) == SQLITE_ROW) tables.insert(reinterpret_cast<const char*>(sqlite::column_text(s.st, 0)));
  if (rc != SQLITE_DONE) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  if (!tables.empty() && !tables.count("_objectstore_meta"))
    return OpenFailure{kErrorIncompatible, "the file holds another kind of database"};
  return std::nullopt;
}

// A file store writes ahead to a log, and every commit reaches the disk.
OpenStep setDurability(sqlite3* db, const std::string& path) {
  if (!path.empty()) {
    Statement s;
    if (sqlite::prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &s.st, nullptr) != SQLITE_OK ||
        sqlite::step(s.st) != SQLITE_ROW) {
      return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
    }
  }
  if (!execute(db, "PRAGMA synchronous = FULL")) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  return std::nullopt;
}

// The store's own tables, and the format the file was written in, which must be this one's.
OpenStep ensureFormat(sqlite3* db) {
  if (!execute(db,
               "CREATE TABLE IF NOT EXISTS _objectstore_meta (key TEXT PRIMARY KEY, value TEXT);"
               "CREATE TABLE IF NOT EXISTS _objectstore_properties (entity TEXT, name TEXT, type TEXT, "
               "PRIMARY KEY (entity, name));"
               "INSERT OR IGNORE INTO _objectstore_meta VALUES ('format', '" + std::to_string(kFormatVersion) + "')")) {
    return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  }
  Statement s;
  sqlite::prepare_v2(db, "SELECT value FROM _objectstore_meta WHERE key = 'format'", -1, &s.st, nullptr);
  if (!s.st || sqlite::step(s.st) != SQLITE_ROW) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  std::string format = reinterpret_cast<const char*>(sqlite::column_text(s.st, 0));
  if (format != std::to_string(kFormatVersion)) return OpenFailure{kErrorIncompatible, "the file has store format " + format};
  return std::nullopt;
}

// The recorded type of each property, read and written through two statements kept for the whole schema.
struct PropertyRecords {
  Statement recorded, record;
};

// The columns a table has: all of them when it is made here (each ALTER TABLE would make SQLite parse the whole
// schema again), else those the file has.
OpenStep tableColumns(sqlite3* db, const Entity& e, const std::string& table, bool exists,
                      std::set<std::string>& columns) {
  if (exists) {
    Statement info;
    sqlite::prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &info.st, nullptr);
    while (info.st && sqlite::step(info.st) == SQLITE_ROW)
      columns.insert(reinterpret_cast<const char*>(sqlite::column_text(info.st, 1)));
    return std::nullopt;
  }
  std::string definition = "\"_id\" INTEGER PRIMARY KEY";
  for (const Attribute& a : e.attributes) {
    definition += ", " + quote(a.name) + " " + columnType(a.type);
    columns.insert(a.name);
  }
  for (const Relation& r : e.toOneRelations) {
    definition += ", " + quote(r.name) + " INTEGER";
    columns.insert(r.name);
  }
  if (!execute(db, "CREATE TABLE " + table + " (" + definition + ")")) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  return std::nullopt;
}

// A new property becomes a new column; a property whose recorded type differs cannot be migrated.
OpenStep ensureProperty(sqlite3* db, PropertyRecords& records, const Entity& e, const std::string& table,
                        const std::set<std::string>& columns, const std::string& name, const std::string& type,
                        const char* sqlType) {
  sqlite::reset(records.recorded.st);
  sqlite::bind_text(records.recorded.st, 1, e.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite::bind_text(records.recorded.st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite::step(records.recorded.st) == SQLITE_ROW) {
    std::string was = reinterpret_cast<const char*>(sqlite::column_text(records.recorded.st, 0));
    if (was != type)
      return OpenFailure{kErrorIncompatible, e.name + "." + name + " is stored as " + was + ", the model says " + type};
  }
  if (!columns.count(name) && !execute(db, "ALTER TABLE " + table + " ADD COLUMN " + quote(name) + " " + sqlType))
    return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  sqlite::reset(records.record.st);
  sqlite::bind_text(records.record.st, 1, e.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite::bind_text(records.record.st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite::bind_text(records.record.st, 3, type.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite::step(records.record.st) != SQLITE_DONE) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  return std::nullopt;
}

// Declared indexes, and one per to-one relation so that to-many sets are found fast.
OpenStep ensureIndexes(sqlite3* db, const Entity& e, const std::string& table) {
  std::vector<std::vector<std::string>> indexes = e.indexes;
  for (const Relation& r : e.toOneRelations) indexes.push_back({r.name});
  for (const auto& keys : indexes) {
    std::string name = e.name, list;
    for (const std::string& k : keys) {
      name += "_" + k;
      list += (list.empty() ? "" : ", ") + quote(k);
    }
    if (!execute(db, "CREATE INDEX IF NOT EXISTS " + quote(name) + " ON " + table + " (" + list + ")"))
      return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  }
  return std::nullopt;
}

// One entity's table brought to the model: made or given its new columns, its properties recorded, its indexes
// made; its SQL names kept in `core`.
OpenStep migrateEntity(ContextCore& core, PropertyRecords& records, const Entity& e,
                       const std::set<std::string>& tables) {
  sqlite3* db = core.db;
  ContextCore::EntitySql es;
  es.table = quote(e.name);
  es.columns = es.select = "\"_id\"";
  for (const Attribute& a : e.attributes) {
    es.columns += "," + quote(a.name);
    // typeof() reads the value's type from the row's header, not the value.
    es.select += a.readWhenAsked ? ",typeof(" + quote(a.name) + ")" : "," + quote(a.name);
  }
  for (const Relation& r : e.toOneRelations) {
    es.columns += "," + quote(r.name);
    es.select += "," + quote(r.name);
  }

  std::set<std::string> columns;
  if (auto failure = tableColumns(db, e, es.table, tables.count(e.name) > 0, columns)) return failure;
  for (const Attribute& a : e.attributes)
    if (auto failure = ensureProperty(db, records, e, es.table, columns, a.name, recordedType(a), columnType(a.type)))
      return failure;
  for (const Relation& r : e.toOneRelations)
    if (auto failure = ensureProperty(db, records, e, es.table, columns, r.name, recordedType(r), "INTEGER"))
      return failure;
  if (auto failure = ensureIndexes(db, e, es.table)) return failure;
  core.sql.push_back(std::move(es));
  return std::nullopt;
}

// Inside the open's transaction: the format checked and every entity's table migrated, then committed.
OpenStep migrateSchema(ContextCore& core, const std::set<std::string>& tables) {
  sqlite3* db = core.db;
  if (auto failure = ensureFormat(db)) return failure;
  PropertyRecords records;
  sqlite::prepare_v2(db, "SELECT type FROM _objectstore_properties WHERE entity = ? AND name = ?", -1,
                     &records.recorded.st, nullptr);
  sqlite::prepare_v2(db, "INSERT OR IGNORE INTO _objectstore_properties VALUES (?, ?, ?)", -1, &records.record.st,
                     nullptr);
  if (!records.recorded.st || !records.record.st) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  for (const Entity& e : core.model.entities())
    if (auto failure = migrateEntity(core, records, e, tables)) return failure;
  records.recorded.finalize();
  records.record.finalize();
  if (!execute(db, "COMMIT")) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  return std::nullopt;
}

// The connection made and the file's schema brought to the model; a failure inside the schema's transaction rolls
// it back.
OpenStep openStore(ContextCore& core, const std::string& path) {
  if (auto failure = connectStore(core, path)) return failure;
  sqlite3* db = core.db;
  std::set<std::string> tables;
  if (auto failure = readTableNames(db, tables)) return failure;
  if (auto failure = setDurability(db, path)) return failure;
  if (!execute(db, "BEGIN IMMEDIATE")) return OpenFailure{kErrorOpen, sqlite::errmsg(db)};
  if (auto failure = migrateSchema(core, tables)) {
    execute(db, "ROLLBACK");
    return failure;
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<Context> Context::open(Model model, const std::string& path, dispatch::QueuePtr queue, Error* error) {
  if (!queue || !queue->isSerial()) throw std::logic_error("objectstore: a context needs a serial queue");
  model.freeze();

  auto core = std::make_shared<ContextCore>();
  core->model = std::move(model);
  core->queue = queue;
  if (auto failure = openStore(*core, path)) {
    const std::string where = path.empty() ? std::string("in memory") : "at " + path;
    std::string message = core->db ? sqlite::errmsg(core->db) : "out of memory";
    if (error) {
      *error = Error(kErrorDomain, failure->code, "The store " + where + " cannot be opened: " + failure->what,
                     Json{{"path", path}, {"sqlite_message", message}});
    }
    core->close();
    return nullptr;
  }
  core->registry.resize(core->model.entities().size());
  core->pending.resize(core->model.entities().size());
  for (const Entity& e : core->model.entities()) {
    core->readsWhenAsked.push_back(
        std::any_of(e.attributes.begin(), e.attributes.end(), [](const Attribute& a) { return a.readWhenAsked; }));
  }

  std::shared_ptr<Context> context(new Context());
  context->core_ = core;
  context->queue_ = std::move(queue);
  context->path_ = path;
  core->owner = context;
  return context;
}

Context::~Context() {
  // Unsaved changes are dropped; objects still held elsewhere keep their values but no longer reach the store.
  if (core_) {
    core_->forgetPending();
    core_->close();
  }
}

const Model& Context::model() const { return core_->model; }

void Context::checkQueue() const { core_->checkQueue("the context"); }

ObjectPtr Context::insert(const std::string& entity) {
  checkQueue();
  return core_->insert(core_->entityOrThrow(entity));
}

void Context::deleteObject(const ObjectPtr& object) {
  checkQueue();
  if (!object) return;
  if (object->core_ != core_) throw std::logic_error("objectstore: deleting an object of another context");
  core_->deleteObject(object);
}

std::vector<ObjectPtr> Context::fetch(const FetchRequest& request, Error* error) {
  checkQueue();
  return core_->fetch(request, error);
}

ObjectPtr Context::fetchFirst(FetchRequest request, Error* error) {
  checkQueue();
  request.limit = 1;
  auto results = core_->fetch(request, error);
  return results.empty() ? nullptr : results.front();
}

ObjectPtr Context::objectWithId(const std::string& entity, std::int64_t id) {
  checkQueue();
  if (id <= 0) return nullptr;
  return core_->objectWithId(core_->entityOrThrow(entity), id);
}

std::size_t Context::count(const FetchRequest& request, Error* error) {
  checkQueue();
  return core_->count(request, error);
}

bool Context::hasChanges() const {
  checkQueue();
  return !core_->changed.empty();
}

std::size_t Context::changeCount() const {
  checkQueue();
  return core_->changed.size();
}

namespace {
std::vector<ObjectPtr> withState(const std::vector<ObjectPtr>& list, Object::State state) {
  std::vector<ObjectPtr> out;
  for (const ObjectPtr& o : list)
    if (P::state(*o) == state) out.push_back(o);
  return out;
}
}  // namespace

std::vector<ObjectPtr> Context::insertedObjects() const {
  checkQueue();
  return withState(core_->changed, Object::State::Inserted);
}

std::vector<ObjectPtr> Context::updatedObjects() const {
  checkQueue();
  return withState(core_->changed, Object::State::Updated);
}

std::vector<ObjectPtr> Context::deletedObjects() const {
  checkQueue();
  return withState(core_->changed, Object::State::Deleted);
}

std::optional<Error> Context::save() {
  checkQueue();
  return core_->save();
}

void Context::rollback() {
  checkQueue();
  core_->rollback();
}

void Context::releaseMemory() {
  checkQueue();
  sqlite::db_release_memory(core_->db);
}

std::size_t Context::cacheBytes() const {
  checkQueue();
  int now = 0, highest = 0;
  if (sqlite::db_status(core_->db, SQLITE_DBSTATUS_CACHE_USED, &now, &highest, 0) != SQLITE_OK) return 0;
  return std::size_t(std::max(now, 0));
}

}  // namespace objectstore
