#pragma once
// Helpers over Json values that keep absent, null and empty apart: an absent value is a missing key (or
// std::nullopt), null is a JSON null, empty is "" / [] / {}. Key paths are in KeyValueCoding.h.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace foundation::json {

// A JSON null (absent values are not null).
inline bool isNull(const Json& v) { return v.is_null(); }
inline bool isNull(const std::optional<Json>& v) { return v && v->is_null(); }
// "", [] or {} (null and absent are not empty).
bool isEmptyValue(const Json& v);
// Absent, null or empty.
bool isNullOrEmpty(const std::optional<Json>& v);

// The value under `key` of a dictionary; std::nullopt when `dict` is no dictionary, the key is missing or the
// value is null.
std::optional<Json> nonNullValue(const Json& dict, std::string_view key);

// What a dictionary holds where a list or a dictionary belongs. Replies lose their null values before a reader sees
// them, so a server says "none" by leaving such a value out. Each reading is one of three:
// - absent(): the key is missing or its value is null: the reply's "none", which the reader takes as its screen's
//   "none" (an empty page, a count of 0, a cleared list);
// - ok(): a value of the asked kind;
// - wrong(): anything else (a text where a list belongs, a list with an entry that is no dictionary where
//   dictionaries belong, or a `dict` that is itself no dictionary): a bad reply, on which the reader fails and
//   changes nothing it stores.
// value() is the value read when ok(), and an empty list or dictionary of the asked kind otherwise; it points into
// `dict`, so it is valid while `dict` lives unchanged. Nothing is copied.
class Field {
 public:
  enum class State { Absent, Ok, Wrong };
  Field(State state, const Json* value) : state_(state), value_(value) {}
  State state() const { return state_; }
  bool absent() const { return state_ == State::Absent; }
  bool ok() const { return state_ == State::Ok; }
  bool wrong() const { return state_ == State::Wrong; }
  const Json& value() const { return *value_; }

 private:
  State state_;
  const Json* value_;
};
// A list: ok() for any array.
Field listAt(const Json& dict, std::string_view key);
// A list of dictionaries: ok() for an array whose every entry is a dictionary.
Field objectsAt(const Json& dict, std::string_view key);
// A dictionary: ok() for a dictionary.
Field objectAt(const Json& dict, std::string_view key);

// A copy of a dictionary without null values, recursively through dictionaries held in dictionaries. Arrays are
// kept as they are (nulls and dictionaries inside arrays are left alone). A non-dictionary is returned unchanged.
Json removingNulls(const Json& dict);
void removeNulls(Json& dict);
// An independent copy (Json values are values; this names the intent where the app edits a copy).
inline Json deepCopy(const Json& v) { return v; }

// Each typed reader below reads a value, a dictionary's key, or a value that may be absent (as valueForKeyPath and
// valueForKey answer it; absent gives std::nullopt).
// Text of a value: strings as they are; numbers as text (integers exactly, reals in their shortest form);
// booleans as "1" / "0". Null, arrays, dictionaries and absent values give std::nullopt.
std::optional<std::string> stringValue(const Json& v);
std::optional<std::string> stringValue(const Json& dict, std::string_view key);
std::optional<std::string> stringValue(const std::optional<Json>& v);
// A text as the reply wrote it: strings only ("" too). Numbers, booleans, null, lists, dictionaries and absent values
// give std::nullopt, so that a field of texts never shows a number the server did not send as one.
std::optional<std::string> textValue(const Json& v);
std::optional<std::string> textValue(const Json& dict, std::string_view key);
std::optional<std::string> textValue(const std::optional<Json>& v);
// A value that names something (a session, an id, a key) as the text it is: a non-empty string only. A number, a
// boolean or "" gives std::nullopt, so that a malformed reply is never stored as "7" or "1" in place of a name.
// (stringValue stays for ids the server sends as numbers or texts alike.)
std::optional<std::string> identityValue(const Json& v);
std::optional<std::string> identityValue(const Json& dict, std::string_view key);
std::optional<std::string> identityValue(const std::optional<Json>& v);
// Integer of a value: integers; reals cut toward zero (saturating); booleans 0/1; texts read like a C-style
// long-long parse: leading white space, an optional sign, then digits up to the first other character ("12ab"
// is 12, "abc" is 0), saturating on overflow. Null, arrays, dictionaries and absent values give std::nullopt.
std::optional<std::int64_t> int64Value(const Json& v);
std::optional<std::int64_t> int64Value(const Json& dict, std::string_view key);
std::optional<std::int64_t> int64Value(const std::optional<Json>& v);
// Real of a value: numbers; booleans 0/1; texts by their leading number ("1.5x" is 1.5, "x" is 0).
std::optional<double> doubleValue(const Json& v);
std::optional<double> doubleValue(const Json& dict, std::string_view key);
std::optional<double> doubleValue(const std::optional<Json>& v);
// Truth of a value: booleans; numbers other than 0; texts whose first non-blank character (after an optional
// sign and leading zeros) is Y, y, T, t or a digit 1–9 ("YES", "true", "1"). Others give std::nullopt.
std::optional<bool> boolValue(const Json& v);
std::optional<bool> boolValue(const Json& dict, std::string_view key);
std::optional<bool> boolValue(const std::optional<Json>& v);

// Parses JSON text; std::nullopt on a syntax error (never throws).
std::optional<Json> parse(std::string_view text);
// Compact JSON text; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string toString(const Json& v, int indent = -1);

// Leading-integer parse of text as described for int64Value.
std::int64_t parseLongLong(std::string_view text);

}  // namespace foundation::json

namespace foundation::json {

// A reply object whose one long list is read at once and its entries later, one by one, as they are needed.
// parseDeferringList reads a JSON object whose array under `listKey` holds the entries: it checks the whole text (as
// strictly as parse), parses everything but that array, and keeps each entry of the array that is an object as its
// own text, a binary value that isDeferredObject recognises; the array's other entries are parsed. Checking the text
// costs a fraction of parsing it, so a list of thousands of entries is ready in far less time than its parse.
// std::nullopt when the text is anything else (another top level, no such array, a key written twice or with an
// escape, a number out of a double's range, invalid JSON...): the caller then parses the text whole as before.
std::optional<Json> parseDeferringList(std::string_view text, std::string_view listKey);
// An entry that parseDeferringList kept as its text.
bool isDeferredObject(const Json& v);
// The value parseDeferringList keeps of one entry's checked text: an object as its text, any other value parsed.
Json deferredEntry(std::string_view text);

// The one reading of such a list, over a text that comes in pieces (a reply as it arrives, a body as it inflates):
// each entry of the list is handed on as soon as its text is complete, checked as parse would check it, and the rest
// of the object is kept for the end; what is held is the rest of the object, the piece and one entry's text. Once the
// text is found to be anything else (see parseDeferringList), it fails and hands on nothing more (what was handed on
// before is then not the list of any reply: the caller drops it). Containers nest at most `maxDepth` deep, counting
// the top-level object. One thread at a time.
class ListSplitter {
 public:
  // Called with the text of each entry, in order; the text is valid during the call.
  using Entry = std::function<void(std::string_view text)>;
  static constexpr int kDefaultMaxDepth = 512;
  explicit ListSplitter(std::string listKey, int maxDepth = kDefaultMaxDepth);
  ~ListSplitter();
  ListSplitter(const ListSplitter&) = delete;
  ListSplitter& operator=(const ListSplitter&) = delete;

  // Reads the next piece of the text. False once the text is known not to be such an object.
  bool feed(std::string_view piece, const Entry& entry);
  // Called with each entry as deferredEntry keeps it: an object as its text, any other value parsed.
  using Kept = std::function<void(Json&& entry)>;
  // feed() that hands each entry on as deferredEntry keeps it. An object entry whose text runs over several pieces
  // is held as those pieces until its end comes, then made once in room of its exact size and handed over as it is:
  // a long entry costs at most twice its text while it is read, and its text alone once read.
  bool feedKept(std::string_view piece, const Kept& entry);
  // The text has ended: the object with an empty list in its list's place; nothing when the whole text is not such
  // an object.
  std::optional<Json> finish();
  bool failed() const;
  // The entries handed on so far.
  std::size_t entryCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The object of such an entry (its text was checked when kept); any other value as it is.
Json parseDeferred(Json&& v);
// The object of an entry kept as its text, parsed now; std::nullopt for any other value, which is read as it is.
std::optional<Json> deferredObject(const Json& v);

// parseDeferringList of a text read from a stream, such as a body inflated as it is read, a piece at a time through
// ListSplitter: the text is never held whole beside the entries. std::nullopt for the same texts as the whole-text
// form (the caller then parses the text whole), and when the stream fails.
std::optional<Json> parseDeferringList(std::istream& text, std::string_view listKey,
                                       int maxDepth = ListSplitter::kDefaultMaxDepth);
// parse() of a text read from a stream, refusing containers nested deeper than `maxDepth`; arrays take no more room
// than their elements. std::nullopt for text that parse() refuses.
std::optional<Json> parse(std::istream& text, int maxDepth);

}  // namespace foundation::json
