/*
 * Compiles JSON descriptions of operations, events and named types into trees of Shape, then
 * measures replies, requests and events against them. Loading goes through Contract::parse:
 * compile turns each description into a tree, Impl::take keeps it, and Impl::resolve links type
 * names to their shapes once all files are read. That order matters, because check and minimal
 * follow a reference's target without testing it. After loading, the query methods look things up
 * in Impl's maps, and the check methods walk shape and value together, collecting one text per
 * departure instead of stopping at the first. Faults in the contract itself throw ContractError.
 */
#include "contract/Contract.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

namespace contract {

// A compiled shape. Names of types are resolved once every file is read, so types may refer to each other and to
// themselves (a chapter holds chapters).
struct Shape {
  // The kind decides which of the members below are filled: a Ref has refName and target, a OneOf
  // has alternatives, and so on. The others stay empty, which lets resolve visit them all without
  // looking at the kind.
  enum class Kind { String, Int, Number, Bool, Null, Any, AnyObject, AnyArray, Ref, OneOf, Array, Object, Enum };
  struct Field {
    std::string name;
    bool optional = false;
    std::shared_ptr<Shape> shape;
  };

  Kind kind = Kind::Any;
  std::string refName;            // Ref
  // A plain pointer that owns nothing; the types map of Impl owns the shape. With an owning
  // pointer, a type that refers to itself would keep itself alive for good.
  const Shape* target = nullptr;  // Ref, once resolved
  std::vector<std::shared_ptr<Shape>> alternatives;  // OneOf
  std::shared_ptr<Shape> element;                    // Array
  std::vector<Field> fields;                         // Object
  // When this is null, a key that is not among the fields is reported as a departure; when it is
  // set, the value of such a key is checked against it.
  std::shared_ptr<Shape> rest;                       // Object: the shape of keys not named ("*")
  std::vector<Json> values;                          // Enum
};

namespace {

using Kind = Shape::Kind;

// Keys that start with "//" are remarks in the JSON files. The readers skip them, so a remark
// needs no valid shape as its value.
bool isNote(const std::string& key) { return key.rfind("//", 0) == 0; }

// A name in this table stands for a built-in kind, and other names become references to types.
// Contract::parse refuses a type with one of these names, since compileName looks here first and
// such a type could not be reached by its name.
const std::map<std::string, Kind>& primitives() {
  static const std::map<std::string, Kind> table = {
      {"string", Kind::String}, {"int", Kind::Int},          {"number", Kind::Number},
      {"bool", Kind::Bool},     {"null", Kind::Null},        {"any", Kind::Any},
      {"object", Kind::AnyObject}, {"array", Kind::AnyArray}};
  return table;
}

// Turns a name, or several names joined by "|", into a shape. "int|chapter" becomes a OneOf whose
// alternatives are the Int kind and a reference to "chapter". Whether "chapter" exists is not
// known yet; resolve finds out later.
std::shared_ptr<Shape> compileName(const std::string& text, const std::string& where) {
  if (text.empty()) throw ContractError(where + ": an empty shape name");
  if (text.find('|') != std::string::npos) {
    auto shape = std::make_shared<Shape>();
    shape->kind = Kind::OneOf;
    std::size_t start = 0;
    // The bound includes text.size() so that a closing bar still yields a last, empty part: for
    // "int|" the second round starts at 4, takes "" and the recursive call throws. Without a
    // further bar the loop ends by the break.
    while (start <= text.size()) {
      const std::size_t bar = text.find('|', start);
      const std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      shape->alternatives.push_back(compileName(part, where));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    return shape;
  }
  auto shape = std::make_shared<Shape>();
  if (auto p = primitives().find(text); p != primitives().end()) {
    shape->kind = p->second;
  } else {
    shape->kind = Kind::Ref;
    shape->refName = text;
  }
  return shape;
}

// Builds the tree for one description by recursion: text is a name, a one-element list is an
// Array, and an object is an enumeration, a choice or a set of fields. The where text grows on the
// way down, as in "a.json: type book.parts[]", so that an error points to the exact spot.
std::shared_ptr<Shape> compile(const Json& spec, const std::string& where) {
  if (spec.is_string()) return compileName(spec.get<std::string>(), where);
  if (spec.is_array()) {
    if (spec.size() != 1) throw ContractError(where + ": a list shape names exactly one element shape");
    auto shape = std::make_shared<Shape>();
    shape->kind = Kind::Array;
    shape->element = compile(spec[0], where + "[]");
    return shape;
  }
  if (!spec.is_object()) throw ContractError(where + ": a shape is a name, a one-element list or an object");
  auto shape = std::make_shared<Shape>();
  // The two keywords are looked for before the fields are read, because the field loop below
  // refuses every key that starts with "$".
  if (spec.contains("$enum")) {
    if (!spec["$enum"].is_array() || spec["$enum"].empty()) throw ContractError(where + ": $enum needs values");
    shape->kind = Kind::Enum;
    for (const auto& v : spec["$enum"]) shape->values.push_back(v);
    return shape;
  }
  if (spec.contains("$oneOf")) {
    if (!spec["$oneOf"].is_array() || spec["$oneOf"].size() < 2)
      throw ContractError(where + ": $oneOf needs two shapes or more");
    shape->kind = Kind::OneOf;
    for (const auto& alt : spec["$oneOf"]) shape->alternatives.push_back(compile(alt, where + "|"));
    return shape;
  }
  shape->kind = Kind::Object;
  std::set<std::string> seen;
  for (auto it = spec.begin(); it != spec.end(); ++it) {
    const std::string& key = it.key();
    if (isNote(key)) continue;
    if (!key.empty() && key[0] == '$') throw ContractError(where + ": unknown keyword " + key);
    if (key == "*") {
      shape->rest = compile(it.value(), where + ".*");
      continue;
    }
    Shape::Field field;
    // A closing "?" marks the field as optional and is cut off the name: "title?" gives the
    // optional field "title". A key that is only "?" keeps it as its name, as the size test asks
    // for more than one character.
    field.optional = key.size() > 1 && key.back() == '?';
    field.name = field.optional ? key.substr(0, key.size() - 1) : key;
    // The set holds names without the "?", so "title" and "title?" in one object clash here,
    // although they are different keys to JSON.
    if (!seen.insert(field.name).second) throw ContractError(where + ": the field " + field.name + " twice");
    field.shape = compile(it.value(), where + "." + field.name);
    shape->fields.push_back(std::move(field));
  }
  return shape;
}

const char* typeNameOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a fraction";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "something else";
  }
}

// Words a shape for the messages of check. A reference is given by its type name and not expanded,
// so describing a type that contains itself comes to an end.
std::string describe(const Shape& shape) {
  switch (shape.kind) {
    case Kind::String: return "a text";
    case Kind::Int: return "an integer";
    case Kind::Number: return "a number";
    case Kind::Bool: return "a boolean";
    case Kind::Null: return "null";
    case Kind::Any: return "anything";
    case Kind::AnyObject: return "an object";
    case Kind::AnyArray: return "a list";
    case Kind::Ref: return "a " + shape.refName;
    case Kind::Array: return "a list";
    case Kind::Object: return "an object";
    case Kind::Enum: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < shape.values.size(); ++i) out += (i ? ", " : "") + shape.values[i].dump();
      return out;
    }
    case Kind::OneOf: {
      std::string out;
      for (std::size_t i = 0; i < shape.alternatives.size(); ++i)
        out += (i ? " or " : "") + describe(*shape.alternatives[i]);
      return out;
    }
  }
  return "?";
}

// Adds the departures of value from shape to out and leaves what is already there. The path names
// the place inside the value, such as "$.parts[2].title", and grows with each field and index.
// Every reference must have been resolved before this runs.
void check(const Shape& shape, const Json& value, const std::string& path, std::vector<std::string>& out) {
  auto wrong = [&] { out.push_back(path + ": " + typeNameOf(value) + " where the contract has " + describe(shape)); };
  switch (shape.kind) {
    case Kind::Any: return;
    case Kind::String: if (!value.is_string()) wrong(); return;
    // This goes by how the number is stored, signed or unsigned, and not by its value: 3 fits,
    // while 3.0 was parsed as a fraction and is reported.
    case Kind::Int: if (!value.is_number_integer()) wrong(); return;
    case Kind::Number: if (!value.is_number()) wrong(); return;
    case Kind::Bool: if (!value.is_boolean()) wrong(); return;
    case Kind::Null: if (!value.is_null()) wrong(); return;
    case Kind::AnyObject: if (!value.is_object()) wrong(); return;
    case Kind::AnyArray: if (!value.is_array()) wrong(); return;
    case Kind::Ref: check(*shape.target, value, path, out); return;
    case Kind::Enum:
      if (std::find(shape.values.begin(), shape.values.end(), value) == shape.values.end())
        out.push_back(path + ": " + value.dump() + " where the contract has " + describe(shape));
      return;
    case Kind::OneOf: {
      // The alternative that comes closest speaks for all when none fits.
      std::vector<std::string> best;
      bool first = true;
      for (const auto& alternative : shape.alternatives) {
        // Each alternative reports into its own list, so that the misses of one do not reach out
        // when another fits. As soon as one has no problems the value is accepted and nothing is
        // added.
        std::vector<std::string> problems;
        check(*alternative, value, path, problems);
        if (problems.empty()) return;
        // The shortest list wins, and on a tie the earlier alternative stays: with 3, 1 and 1
        // problems the second one is reported. The first flag is needed because best starts out
        // empty, and no list is shorter than that.
        if (first || problems.size() < best.size()) best = std::move(problems);
        first = false;
      }
      out.insert(out.end(), best.begin(), best.end());
      return;
    }
    case Kind::Array:
      if (!value.is_array()) return wrong();
      for (std::size_t i = 0; i < value.size(); ++i)
        check(*shape.element, value[i], path + "[" + std::to_string(i) + "]", out);
      return;
    case Kind::Object: {
      if (!value.is_object()) return wrong();
      for (const auto& field : shape.fields) {
        auto it = value.find(field.name);
        // The client drops null values from every reply before it reads one, so null is as good as absent.
        const bool absent = it == value.end() || (it->is_null() && field.shape->kind != Kind::Null &&
                                                  field.shape->kind != Kind::Any);
        // An absent optional field is fine and an absent required one is a single departure.
        // Either way its shape is not checked, so a null in an optional text field raises no
        // complaint about its type.
        if (absent) {
          if (!field.optional) out.push_back(path + "." + field.name + ": missing");
          continue;
        }
        check(*field.shape, *it, path + "." + field.name, out);
      }
      // The second pass goes over the keys of the value to find those the shape has no field for.
      // Named ones were dealt with above and are skipped, or they would be reported twice.
      for (auto it = value.begin(); it != value.end(); ++it) {
        const bool named = std::any_of(shape.fields.begin(), shape.fields.end(),
                                       [&](const Shape::Field& f) { return f.name == it.key(); });
        if (named) continue;
        if (shape.rest) check(*shape.rest, it.value(), path + "." + it.key(), out);
        else out.push_back(path + "." + it.key() + ": a field the contract does not name");
      }
      return;
    }
  }
}

// Builds the value from the shape alone. Lists stay empty and optional fields are left out, so a
// type that holds a list of itself ends at once. The depth grows with each reference, choice and
// field.
Json minimal(const Shape& shape, int depth) {
  // Stops a type that requires itself directly, which would otherwise recurse without end; beyond
  // 32 steps the place is filled with null.
  if (depth > 32) return Json();
  switch (shape.kind) {
    case Kind::String: return "";
    case Kind::Int:
    case Kind::Number: return 0;
    case Kind::Bool: return false;
    case Kind::Null:
    case Kind::Any: return Json();
    case Kind::AnyObject: return Json::object();
    case Kind::AnyArray:
    case Kind::Array: return Json::array();
    case Kind::Ref: return minimal(*shape.target, depth + 1);
    // An enumeration has at least one value, because compile refuses an empty "$enum"; front()
    // relies on that.
    case Kind::Enum: return shape.values.front();
    case Kind::OneOf: return minimal(*shape.alternatives.front(), depth + 1);
    case Kind::Object: {
      Json out = Json::object();
      for (const auto& field : shape.fields)
        if (!field.optional) out[field.name] = minimal(*field.shape, depth + 1);
      return out;
    }
  }
  return Json();
}

bool isInteger(const std::string& text) {
  // The minus sign is skipped only when something follows it: "-5" is read from index 1, while a
  // lone "-" is read from index 0 and fails as a non-digit. Empty text fails on the next line. The
  // number of digits is not limited.
  std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool isNumber(const std::string& text) {
  // Needed on its own: strtod reads nothing from empty text and leaves end at the start, which is
  // also the end of the text, so the test below would accept it.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  std::strtod(text.c_str(), &end);
  // The whole text must have been used, so "12a" fails because end stops at the "a". errno is
  // cleared before the call, since strtod sets it on a range error, as for "1e999", but does not
  // reset it on success.
  return errno == 0 && end == text.c_str() + text.size();
}

const std::set<std::string>& requestKinds() {
  static const std::set<std::string> kinds = {"text", "int", "number", "bool", "ids", "json"};
  return kinds;
}

const std::set<std::string>& methods() {
  static const std::set<std::string> names = {"GET", "POST", "PUT", "DELETE"};
  return names;
}

}  // namespace

// Holds everything a loaded contract knows. The maps keyed by text use std::less<>, so that a
// string_view can be looked up without first making a string of it. Nothing here changes once
// parse has returned.
struct Contract::Impl {
  std::map<std::string, std::shared_ptr<Shape>, std::less<>> types;
  std::map<std::string, Operation, std::less<>> operations;
  std::map<std::string, std::string, std::less<>> pathToKey;
  std::map<int, Event> events;
  // The compiled query patterns of the operations that have one, by key.
  std::map<std::string, std::regex, std::less<>> queries;
  std::shared_ptr<Shape> errorShape;
  // Only the roots of the trees are listed; resolve reaches the nested shapes from them.
  std::vector<std::shared_ptr<Shape>> all;  // every compiled shape with references to resolve

  // Shapes that are to be kept must come through here and not straight from compile. One left out
  // of the list would never be resolved, and check would follow a null target at its first
  // reference.
  std::shared_ptr<Shape> take(const Json& spec, const std::string& where) {
    auto shape = compile(spec, where);
    all.push_back(shape);
    return shape;
  }

  // Links every reference in one tree to its type. It goes down into the shape's own parts but not
  // through target, so types that refer to each other cause no endless walk; each type is in the
  // list itself and gets its own turn.
  void resolve(Shape& shape, const std::string& where) {
    if (shape.kind == Kind::Ref && !shape.target) {
      auto it = types.find(shape.refName);
      if (it == types.end()) throw ContractError(where + ": unknown type " + shape.refName);
      shape.target = it->second.get();
    }
    for (auto& alt : shape.alternatives) resolve(*alt, where);
    if (shape.element) resolve(*shape.element, where);
    for (auto& field : shape.fields) resolve(*field.shape, where);
    if (shape.rest) resolve(*shape.rest, where);
  }

  // Reads one operation and stores it under its key and its path. The first fault throws, and the
  // half-filled contract is then dropped as a whole by parse, so nothing has to be undone here.
  void readOperation(const std::string& file, const std::string& key, const Json& spec) {
    const std::string where = file + ": " + key;
    if (!spec.is_object()) throw ContractError(where + ": an operation is an object");
    static const std::set<std::string> known = {"service", "client", "method", "session", "callers",
                                                "path",    "request", "reply",  "errors", "page",
                                                "picture", "query"};
    // Entries outside the known set are refused, so a misspelt optional entry such as "sesion"
    // stops the load instead of quietly leaving the default in force.
    for (auto it = spec.begin(); it != spec.end(); ++it)
      if (!isNote(it.key()) && !known.count(it.key())) throw ContractError(where + ": unknown entry " + it.key());
    if (operations.count(key)) throw ContractError(where + ": described twice");
    Operation op;
    op.key = key;
    op.method = spec.value("method", "");
    if (!methods().count(op.method)) throw ContractError(where + ": method must be GET, POST, PUT or DELETE");
    // Without a "path" entry the key gives it: "get_comments" is served at "/api/get_comments".
    op.path = spec.value("path", "/api/" + key);
    op.service = spec.value("service", "");
    op.client = spec.value("client", key);
    op.session = spec.value("session", true);
    if (spec.contains("callers")) {
      if (!spec["callers"].is_array()) throw ContractError(where + ": callers is a list of files");
      for (const auto& c : spec["callers"]) op.callers.push_back(c.get<std::string>());
    }
    const Json request = spec.value("request", Json::object());
    if (!request.is_object()) throw ContractError(where + ": request is an object of fields");
    for (auto it = request.begin(); it != request.end(); ++it) {
      if (isNote(it.key())) continue;
      RequestField field;
      // The same "?" rule as for the fields of a shape: the mark makes the field optional and is
      // not part of its name.
      field.optional = it.key().size() > 1 && it.key().back() == '?';
      field.name = field.optional ? it.key().substr(0, it.key().size() - 1) : it.key();
      if (it->is_object() && it->contains("$json")) {
        field.kind = "json";
        // The value arrives as text that holds JSON. Its shape is taken like any other, so it may
        // name types, and checkRequest decodes the text before checking it.
        field.json = take((*it)["$json"], where + " request." + field.name);
      } else if (it->is_string() && requestKinds().count(it->get<std::string>())) {
        field.kind = it->get<std::string>();
      } else {
        throw ContractError(where + " request." + field.name + ": a field is text, int, number, bool, ids, json "
                                                               "or {\"$json\": shape}");
      }
      op.request.push_back(std::move(field));
    }
    op.page = spec.value("page", false);
    op.picture = spec.value("picture", false);
    if (op.page && op.picture) throw ContractError(where + ": a page or a picture, not both");
    // Exactly one of the two must hold. The sides are equal, and so refused, both when a page or
    // picture also has a reply and when an ordinary operation has none. checkReply counts on this
    // when it follows op.reply.
    if ((op.page || op.picture) == spec.contains("reply"))
      throw ContractError(where + ": a reply shape, or page: true, or picture: true");
    if (!op.page && !op.picture) op.reply = take(spec["reply"], where + " reply");
    if (spec.contains("query")) {
      if (!spec["query"].is_string() || spec["query"].get<std::string>().empty() || !request.empty())
        throw ContractError(where + ": a query is a pattern text, in place of request fields");
      op.query = spec["query"].get<std::string>();
      try {
        // Compiled once while loading, so a bad pattern shows up at load time and checkRequest
        // only has to match against it.
        queries.emplace(key, std::regex(op.query));
      } catch (const std::regex_error&) {
        throw ContractError(where + ": the query is no pattern");
      }
    }
    if (spec.contains("errors")) {
      for (auto it = spec["errors"].begin(); it != spec["errors"].end(); ++it) {
        if (isNote(it.key())) continue;
        // The status is the key of the entry and so a text: "409" is stored as the number 409,
        // next to the shape of its body.
        op.errorReplies.emplace_back(std::stoi(it.key()), take(it.value(), where + " error " + it.key()));
      }
    }
    // Two operations may not share a path, because pathToKey holds one key for each. This compares
    // the paths as written; a pattern with a final "*" may still cover the exact path of another
    // operation.
    if (pathToKey.count(op.path)) throw ContractError(where + ": the path " + op.path + " is another operation's");
    pathToKey[op.path] = key;
    // Must come last, as it moves op away and the lines above still read op.path.
    operations.emplace(key, std::move(op));
  }
};

// These four are defined here because Impl is complete only in this file, and unique_ptr needs the
// complete type to destroy it. A move hands over the Impl without relocating it, so pointers to
// its operations and events stay good; the contract moved from has no Impl left and must not be
// asked anything.
Contract::Contract() : impl_(std::make_unique<Impl>()) {}
Contract::Contract(Contract&&) noexcept = default;
Contract& Contract::operator=(Contract&&) noexcept = default;
Contract::~Contract() = default;

Contract Contract::parse(const std::vector<std::pair<std::string, std::string>>& files) {
  Contract contract;
  Impl& impl = *contract.impl_;
  std::vector<std::pair<std::string, Json>> docs;
  for (const auto& [name, text] : files) {
    // With the last argument false, a syntax error gives a discarded value instead of an exception
    // of the JSON library, so that it can be reported as a ContractError with the file's name.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw ContractError(name + ": not a JSON object");
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (!isNote(it.key()) && it.key() != "types" && it.key() != "operations" && it.key() != "events")
        throw ContractError(name + ": unknown section " + it.key());
    docs.emplace_back(name, std::move(doc));
  }
  // Types first, from every file, so that any shape may name any type.
  for (const auto& [name, doc] : docs) {
    const Json types = doc.value("types", Json::object());
    for (auto it = types.begin(); it != types.end(); ++it) {
      if (isNote(it.key())) continue;
      if (impl.types.count(it.key()) || primitives().count(it.key()))
        throw ContractError(name + ": the type " + it.key() + " is described twice");
      impl.types[it.key()] = impl.take(it.value(), name + ": type " + it.key());
    }
  }
  for (const auto& [name, doc] : docs) {
    const Json operations = doc.value("operations", Json::object());
    for (auto it = operations.begin(); it != operations.end(); ++it)
      if (!isNote(it.key())) impl.readOperation(name, it.key(), it.value());
    const Json events = doc.value("events", Json::object());
    for (auto it = events.begin(); it != events.end(); ++it) {
      if (isNote(it.key())) continue;
      const std::string where = name + ": event " + it.key();
      Event event;
      try {
        // stoi throws one exception for text that is no number and another for a number too large
        // for int; the handler catches both through their common base.
        event.businessType = std::stoi(it.key());
      } catch (const std::exception&) {
        throw ContractError(where + ": events are keyed by their business type");
      }
      // Tested on the number and not on the key text, so "7" and "07" clash, as do equal keys from
      // two files.
      if (impl.events.count(event.businessType)) throw ContractError(where + ": described twice");
      event.name = it->value("name", "");
      if (!it->contains("body")) throw ContractError(where + ": no body shape");
      event.body = impl.take((*it)["body"], where);
      impl.events.emplace(event.businessType, std::move(event));
    }
  }
  impl.errorShape = impl.take(Json{{"error", "string"}}, "the common error");
  // A type named "error" in the files takes the place of the built-in {"error": text} as the
  // common error body.
  if (impl.types.count("error")) impl.errorShape = impl.types["error"];
  // Must come after everything has been taken: only now are all types known, and an unknown name
  // in any shape throws here.
  for (const auto& shape : impl.all) impl.resolve(*shape, "a shape");
  return contract;
}

const Contract& Contract::shared() {
  // The language makes this initialisation run once even when several threads arrive together. If
  // parse throws, the object does not count as built and the next call tries again.
  static const Contract contract = parse(embeddedFiles());
  return contract;
}

// The pointer leads into the contract's own map and stays good as long as the contract's data
// lives; an unknown key gives null.
const Operation* Contract::operation(std::string_view key) const {
  auto it = impl_->operations.find(key);
  return it == impl_->operations.end() ? nullptr : &it->second;
}

const Operation* Contract::operationAtPath(std::string_view path) const {
  if (auto it = impl_->pathToKey.find(path); it != impl_->pathToKey.end()) return operation(it->second);
  for (const auto& [pattern, key] : impl_->pathToKey) {
    if (!pattern.empty() && pattern.back() == '*' && path.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1))
      return operation(key);
  }
  return nullptr;
}

std::vector<std::string> Contract::operationKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, op] : impl_->operations) keys.push_back(key);
  return keys;
}

const Event* Contract::event(int businessType) const {
  auto it = impl_->events.find(businessType);
  return it == impl_->events.end() ? nullptr : &it->second;
}

std::vector<int> Contract::eventTypes() const {
  std::vector<int> types;
  for (const auto& [type, event] : impl_->events) types.push_back(type);
  return types;
}

bool Contract::hasType(std::string_view name) const { return impl_->types.count(name) > 0; }

std::vector<std::string> Contract::checkReply(const Operation& op, int status, const std::optional<Json>& body) const {
  std::vector<std::string> out;
  // These bodies are not checked at all, whatever they hold. A picture with another status goes
  // on, because its errors are JSON.
  if (op.page || (op.picture && status == 200)) return out;
  const std::string where = op.key + " (" + std::to_string(status) + ")";
  if (!body) {
    out.push_back(where + ": the body is not JSON");
    return out;
  }
  // The common error shape is the starting point; status 200 replaces it with the reply, and
  // another status does so only if the operation lists it.
  const Shape* shape = impl_->errorShape.get();
  if (status == 200) {
    shape = op.reply.get();
  } else {
    for (const auto& [code, errorShape] : op.errorReplies)
      if (code == status) shape = errorShape.get();
  }
  check(*shape, *body, where + " $", out);
  return out;
}

std::vector<std::string> Contract::checkRequest(const Operation& op, std::string_view method,
                                                const Pairs& params) const {
  std::vector<std::string> out;
  const std::string where = op.key + " request";
  if (method != op.method) out.push_back(where + ": sent as " + std::string(method) + ", served as " + op.method);
  if (auto pattern = impl_->queries.find(op.key); pattern != impl_->queries.end()) {
    // The query is one bare word: a text without "=" or "&" reads as one field without a value.
    std::vector<std::string> words;
    // Puts the word together again from the parsed pair: ("120x80", "") becomes "120x80", while
    // ("w", "120") becomes "w=120". The session id is left out, as it may come with any request.
    for (const auto& [name, value] : params)
      if (name != "session_id") words.push_back(value.empty() ? name : name + "=" + value);
    // No word at all is accepted, and two or more are refused unseen. A single word must match
    // from start to end, since regex_match does not settle for a part of it.
    if (words.size() > 1 || (words.size() == 1 && !std::regex_match(words[0], pattern->second)))
      out.push_back(where + ": the query is not of the form the contract gives");
    return out;
  }
  for (const auto& [name, value] : params) {
    if (name == "session_id") continue;
    // Compared through a copy: clang 14 cannot capture a structured binding.
    auto field = std::find_if(op.request.begin(), op.request.end(),
                              [&, sent = name](const RequestField& f) { return f.name == sent; });
    if (field == op.request.end()) {
      out.push_back(where + ": the field " + name + " is not in the contract");
      continue;
    }
    bool fits = true;
    // The kinds "text" and "ids" have no test here, so any value passes for them.
    if (field->kind == "int") fits = isInteger(value);
    else if (field->kind == "number") fits = isNumber(value);
    else if (field->kind == "bool") fits = value == "0" || value == "1" || value == "true" || value == "false";
    else if (field->kind == "json") {
      // Text that is not JSON counts as a misfit of the field. Text that decodes but has the wrong
      // shape is reported by check itself, with its place inside the value, and fits stays true so
      // it is not reported again.
      const Json decoded = Json::parse(value, nullptr, false);
      if (decoded.is_discarded()) fits = false;
      else check(*field->json, decoded, where + "." + name + " $", out);
    }
    if (!fits) out.push_back(where + "." + name + ": \"" + value + "\" is not " + field->kind);
  }
  return out;
}

std::vector<std::string> Contract::checkEvent(int businessType, const Json& body) const {
  std::vector<std::string> out;
  const Event* e = event(businessType);
  if (!e) {
    out.push_back("event " + std::to_string(businessType) + ": a business type the contract does not name");
    return out;
  }
  check(*e->body, body, "event " + std::to_string(businessType) + " $", out);
  return out;
}

Json Contract::minimalReply(const Operation& op) const {
  // Pages and pictures have no reply shape, so they get an empty object.
  return op.reply ? minimal(*op.reply, 0) : Json::object();
}

Json Contract::minimalOf(std::string_view type) const {
  auto it = impl_->types.find(type);
  // Throws, while checkType reports the same unknown name as a departure: here there is no list of
  // problems to put it in.
  if (it == impl_->types.end()) throw ContractError(std::string(type) + ": a type the contract does not name");
  return minimal(*it->second, 0);
}

std::vector<std::string> Contract::checkType(std::string_view type, const Json& value) const {
  std::vector<std::string> out;
  auto it = impl_->types.find(type);
  if (it == impl_->types.end()) {
    out.push_back(std::string(type) + ": a type the contract does not name");
    return out;
  }
  check(*it->second, value, std::string(type) + " $", out);
  return out;
}

}  // namespace contract
