#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"

namespace foundation {
namespace jsontest {

TEST(JsonUtil, NullRemovalCleansNestedDictionariesButNotArrays) {
  Json reply = Json::parse(R"({
    "a": null, "b": 1, "c": {"d": null, "e": {"f": null, "g": "x"}},
    "list": [null, {"h": null}], "empty": {}
  })");
  Json cleaned = json::removingNulls(reply);
  EXPECT_EQ(cleaned, Json::parse(R"({"b": 1, "c": {"e": {"g": "x"}}, "list": [null, {"h": null}], "empty": {}})"));
  EXPECT_TRUE(reply.contains("a"));  // the source is untouched
  EXPECT_EQ(json::removingNulls(Json::array({nullptr})), Json::array({nullptr}));
  EXPECT_EQ(json::removingNulls(nullptr), nullptr);
}

TEST(JsonUtil, DeepCopyIsIndependent) {
  Json original = {{"members", {{{"name", "A"}}}}};
  Json copy = json::deepCopy(original);
  copy["members"][0]["name"] = "B";
  EXPECT_EQ(original["members"][0]["name"], "A");
}

TEST(JsonUtil, AbsentNullAndEmptyStayApart) {
  Json d = {{"null", nullptr}, {"empty", ""}, {"list", Json::array()}, {"zero", 0}};
  EXPECT_EQ(json::nonNullValue(d, "null"), std::nullopt);
  EXPECT_EQ(json::nonNullValue(d, "absent"), std::nullopt);
  EXPECT_EQ(json::nonNullValue(d, "empty"), Json(""));
  EXPECT_EQ(json::nonNullValue(Json::array(), "x"), std::nullopt);
  EXPECT_TRUE(json::isNull(d["null"]));
  EXPECT_FALSE(json::isNull(std::optional<Json>()));
  EXPECT_TRUE(json::isEmptyValue(d["empty"]));
  EXPECT_TRUE(json::isEmptyValue(d["list"]));
  EXPECT_TRUE(json::isEmptyValue(Json::object()));
  EXPECT_FALSE(json::isEmptyValue(d["null"]));
  EXPECT_FALSE(json::isEmptyValue(d["zero"]));
  EXPECT_TRUE(json::isNullOrEmpty(std::nullopt));
  EXPECT_TRUE(json::isNullOrEmpty(Json(nullptr)));
  EXPECT_FALSE(json::isNullOrEmpty(Json(" ")));
}

// A list or dictionary of a reply reads as absent (missing or null: the server's "none"), ok (of the asked kind,
// read in place) or wrong (anything else, a bad reply); absent and wrong read as an empty value of the asked kind.
TEST(JsonUtil, ListsAndDictionariesReadAsAbsentOkOrWrong) {
  using State = json::Field::State;
  const Json reply = Json::parse(R"({
    "none": null, "list": [1, "a"], "empty": [], "records": [{"a": 1}, {}], "mixed": [{"a": 1}, 2],
    "text": "x", "number": 3, "object": {"b": 2}
  })");
  using Reader = json::Field (*)(const Json&, std::string_view);
  struct Case {
    const char* reader;
    Reader read;
    const char* key;
    State state;
  };
  const Case cases[] = {
      {"list", json::listAt, "missing", State::Absent},   {"list", json::listAt, "none", State::Absent},
      {"list", json::listAt, "list", State::Ok},          {"list", json::listAt, "empty", State::Ok},
      {"list", json::listAt, "mixed", State::Ok},         {"list", json::listAt, "text", State::Wrong},
      {"list", json::listAt, "object", State::Wrong},     {"objects", json::objectsAt, "records", State::Ok},
      {"objects", json::objectsAt, "empty", State::Ok},   {"objects", json::objectsAt, "none", State::Absent},
      {"objects", json::objectsAt, "mixed", State::Wrong}, {"objects", json::objectsAt, "list", State::Wrong},
      {"objects", json::objectsAt, "number", State::Wrong}, {"object", json::objectAt, "object", State::Ok},
      {"object", json::objectAt, "missing", State::Absent}, {"object", json::objectAt, "records", State::Wrong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " at " + c.key);
    const auto field = c.read(reply, c.key);
    EXPECT_EQ(field.state(), c.state);
    EXPECT_EQ(field.absent(), c.state == State::Absent);
    EXPECT_EQ(field.ok(), c.state == State::Ok);
    EXPECT_EQ(field.wrong(), c.state == State::Wrong);
    if (c.state == State::Ok) {
      EXPECT_EQ(&field.value(), &reply[c.key]) << "read in place";
    } else {
      EXPECT_EQ(field.value(), c.read == json::objectAt ? Json::object() : Json::array());
    }
  }
  // What is no dictionary holds nothing of the asked kind: a bad reply.
  for (const Json& notADictionary : {Json(nullptr), Json::array({1}), Json("x")}) {
    SCOPED_TRACE(notADictionary.dump());
    EXPECT_TRUE(json::listAt(notADictionary, "list").wrong());
    EXPECT_TRUE(json::objectAt(notADictionary, "object").wrong());
  }
}

TEST(JsonUtil, TypedReadsConvertLikeTheServerNeeds) {
  Json d = Json::parse(R"({"id": 12345678901, "sid": "12345678901", "neg": " -7x", "word": "abc", "real": 2.9,
                           "big": "99999999999999999999", "t": true, "yes": "YES", "no": "no", "n": null,
                           "obj": {}, "half": "1.5"})");
  EXPECT_EQ(json::int64Value(d, "id"), 12345678901);
  EXPECT_EQ(json::int64Value(d, "sid"), 12345678901);
  EXPECT_EQ(json::int64Value(d, "neg"), -7);
  EXPECT_EQ(json::int64Value(d, "word"), 0);
  EXPECT_EQ(json::int64Value(d, "real"), 2);
  EXPECT_EQ(json::int64Value(d, "big"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(json::int64Value(d, "t"), 1);
  EXPECT_EQ(json::int64Value(d, "n"), std::nullopt);
  EXPECT_EQ(json::int64Value(d, "obj"), std::nullopt);
  EXPECT_EQ(json::int64Value(d, "missing"), std::nullopt);
  EXPECT_EQ(json::int64Value(std::optional<Json>(d["sid"])), 12345678901);
  EXPECT_EQ(json::int64Value(std::optional<Json>()), std::nullopt);

  EXPECT_EQ(json::stringValue(d, "id"), "12345678901");
  EXPECT_EQ(json::stringValue(d, "real"), "2.9");
  EXPECT_EQ(json::stringValue(d, "word"), "abc");
  EXPECT_EQ(json::stringValue(d, "n"), std::nullopt);
  EXPECT_EQ(json::stringValue(d, "obj"), std::nullopt);
  EXPECT_EQ(json::stringValue(std::optional<Json>(d["id"])), "12345678901");
  EXPECT_EQ(json::stringValue(std::optional<Json>()), std::nullopt);

  // A text is a string as sent, the empty one too; nothing else is turned into one.
  EXPECT_EQ(json::textValue(d, "sid"), "12345678901");
  EXPECT_EQ(json::textValue(Json{{"k", ""}}, "k"), "");
  for (const char* other : {"id", "real", "t", "n", "obj", "missing"})
    EXPECT_EQ(json::textValue(d, other), std::nullopt) << other;
  EXPECT_EQ(json::textValue(Json::array(), "k"), std::nullopt);
  // A value that may be absent (a key path's) reads the same, absent as nothing.
  EXPECT_EQ(json::textValue(std::optional<Json>(d["sid"])), "12345678901");
  EXPECT_EQ(json::textValue(std::optional<Json>(d["id"])), std::nullopt);
  EXPECT_EQ(json::textValue(std::optional<Json>()), std::nullopt);

  // An identity is a non-empty text and nothing else: no number or boolean is turned into one.
  EXPECT_EQ(json::identityValue(Json{{"k", "S1"}}, "k"), "S1");
  for (const Json& other :
       {Json(7), Json(7.5), Json(true), Json(""), Json(nullptr), Json::array({"S1"}), Json{{"k", "S1"}}}) {
    SCOPED_TRACE(other.dump());
    EXPECT_EQ(json::identityValue(other), std::nullopt);
    EXPECT_EQ(json::identityValue(Json{{"k", other}}, "k"), std::nullopt);
  }
  EXPECT_EQ(json::identityValue(d, "missing"), std::nullopt);
  EXPECT_EQ(json::identityValue(Json::array(), "k"), std::nullopt);
  EXPECT_EQ(json::identityValue(std::optional<Json>(Json("S1"))), "S1");
  EXPECT_EQ(json::identityValue(std::optional<Json>(Json(7))), std::nullopt);
  EXPECT_EQ(json::identityValue(std::optional<Json>()), std::nullopt);

  EXPECT_EQ(json::doubleValue(d, "half"), 1.5);
  EXPECT_EQ(json::doubleValue(std::optional<Json>(d["half"])), 1.5);
  EXPECT_EQ(json::doubleValue(std::optional<Json>()), std::nullopt);
  EXPECT_EQ(json::boolValue(d, "yes"), true);
  EXPECT_EQ(json::boolValue(d, "no"), false);
  EXPECT_EQ(json::boolValue(d, "id"), true);
  EXPECT_EQ(json::boolValue(d, "n"), std::nullopt);
  EXPECT_EQ(json::boolValue(std::optional<Json>(d["yes"])), true);
  EXPECT_EQ(json::boolValue(std::optional<Json>()), std::nullopt);
  EXPECT_EQ(json::parseLongLong("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(json::parseLongLong("-99999999999999999999"), std::numeric_limits<std::int64_t>::min());
}

TEST(JsonUtil, ParseAndPrintNeverThrow) {
  EXPECT_EQ(json::parse("{\"a\":[1,2]}"), (Json{{"a", {1, 2}}}));
  EXPECT_EQ(json::parse("{bad"), std::nullopt);
  EXPECT_EQ(json::parse(""), std::nullopt);
  EXPECT_EQ(json::toString(Json{{"k", "v"}}), "{\"k\":\"v\"}");
  EXPECT_NO_THROW(json::toString(Json("\xff")));
}

// A list kept entry by entry reads as the whole parse would: the same reply once its entries are parsed. A text
// the whole parse refuses, or reads otherwise, is never accepted: it is left to the whole parse.
TEST(JsonUtil, AListKeptEntryByEntryReadsAsTheWholeParseOrIsLeftToIt) {
  // Expands the kept entries, for comparison with the whole parse.
  auto expanded = [](Json reply) {
    for (auto& entry : reply["clazzs"]) entry = json::parseDeferred(std::move(entry));
    return reply;
  };
  const std::vector<std::string> accepted{
      R"({"clazzs":[{"oid":"c1","clazz_name":"三年级1班","n":null,"t":[1,{"a":true}]},{"oid":"c2"}],"more":1})",
      " \r\n{ \"x\" : {\"clazzs\":[]} , \"clazzs\" : [ {} , 7 , \"text\" , [1] , null ] }\t\n",
      R"({"clazzs":[]})",
      R"({"clazzs":[{"s":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00 é 😀"}]})",
      R"({"clazzs":[{"n":[0,-0,-12,3.25,-1.5e-3,2E+8,123456789012345678901234567890]}]})",
      R"({"a":1,"a":2,"clazzs":[{"b":1,"b":2}]})",
  };
  for (const auto& text : accepted) {
    SCOPED_TRACE(text);
    const auto kept = json::parseDeferringList(text, "clazzs");
    ASSERT_TRUE(kept);
    for (const auto& entry : kept->at("clazzs")) EXPECT_EQ(json::isDeferredObject(entry), entry.is_binary());
    EXPECT_EQ(expanded(*kept), Json::parse(text));
  }
  EXPECT_TRUE(json::isDeferredObject(json::parseDeferringList(R"({"clazzs":[{"a":1}]})", "clazzs")->at("clazzs")[0]));
  const std::vector<std::string> refused{
      "",
      "[]",
      R"({"students":[]})",
      R"({"clazzs":{}})",
      R"({"clazzs":[],"clazzs":[]})",
      R"({"cla\u007azzs":[{"a":1}]})",
      R"({"clazzs":[{"a":1},]})",
      R"({"clazzs":[{"a":1}]} x)",
      R"({"clazzs":[{"a":1}])",
      R"({"clazzs":[{"a":01}]})",
      R"({"clazzs":[{"a":1.}]})",
      R"({"clazzs":[{"a":1e400}]})",
      R"({"clazzs":[{"a":-}]})",
      R"({"clazzs":[{"a":tru}]})",
      R"({"clazzs":[{"a":'x'}]})",
      R"({"clazzs":[{"a":"\x"}]})",
      R"({"clazzs":[{"a":"\uD800"}]})",
      R"({"clazzs":[{"a":"\uDC00\uD800"}]})",
      R"({"clazzs":[{"a":"\u12G4"}]})",
      "{\"clazzs\":[{\"a\":\"tab\tin text\"}]}",
      "{\"clazzs\":[{\"a\":\"\xff\"}]}",
      "{\"clazzs\":[{\"a\":\"\xc0\xaf\"}]}",
      "{\"clazzs\":[{\"a\":\"\xed\xa0\x80\"}]}",
      "{\"clazzs\":[{\"a\":\"\xf4\x90\x80\x80\"}]}",
      "{\"clazzs\":[{\"a\":\"\xe4\xb8\"}]}",
      "\xef\xbb\xbf{\"clazzs\":[]}",
      "{\"clazzs\":[" + std::string(600, '[') + std::string(600, ']') + "]}",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::parseDeferringList(text, "clazzs"));
  }
  // Any other value goes through parseDeferred as it is.
  EXPECT_EQ(json::parseDeferred(Json{{"a", 1}}), (Json{{"a", 1}}));
  EXPECT_FALSE(json::isDeferredObject(Json::binary({1, 2})));
}

// The same rule over texts broken at random (a fixed seed): a byte changed to one that matters to JSON, a byte
// dropped or doubled, the text cut. Whatever the check keeps reads exactly as the whole parse reads the text.
TEST(JsonUtil, ABrokenListIsKeptOnlyWhenItReadsAsTheWholeParse) {
  const std::string good =
      R"({"clazzs":[{"oid":"c1","clazz_name":"三年级1班","n":-12.5e1,"t":[true,false,null,{"a":"\u00e9\""}]},)"
      R"({"oid":"c2","m":0}],"total":2})";
  const std::string bytes = "{}[]\",:-+.0123456789eEtfnu \t\xff\xc3\x80";
  std::mt19937 random(7);
  auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  int kept = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = good;
    for (int change = 1 + int(pick(3)); change > 0; --change) {
      const std::size_t at = pick(text.size());
      switch (pick(4)) {
        case 0: text[at] = bytes[pick(bytes.size())]; break;
        case 1: text.erase(at, 1); break;
        case 2: text.insert(at, 1, text[at]); break;
        default: text.resize(at); break;
      }
      if (text.empty()) break;
    }
    SCOPED_TRACE(text);
    const auto list = json::parseDeferringList(text, "clazzs");
    if (!list) continue;
    ++kept;
    const auto whole = json::parse(text);
    ASSERT_TRUE(whole);
    Json expanded = *list;
    for (auto& entry : expanded["clazzs"]) entry = json::parseDeferred(std::move(entry));
    ASSERT_EQ(expanded, *whole);
  }
  EXPECT_GT(kept, 0);  // some changes leave valid JSON (a digit for a digit, a doubled space)
}

// A list read as its text arrives: cut at every byte, the text gives the same entries, in order, and the same rest as
// the whole text; a text that goes bad gives nothing from the fault on (the entries before it came, as they were
// whole and checked), and no rest.
TEST(JsonUtil, AListSplitAsItsTextArrivesGivesTheWholeTextsEntriesAndNothingPastAFault) {
  using Entries = std::vector<std::string>;
  // The entries handed on and the rest, for the text fed in two pieces cut at `cut`.
  auto split = [](const std::string& text, std::size_t cut, Entries& entries) {
    json::ListSplitter splitter("clazzs");
    const auto take = [&entries](std::string_view entry) { entries.emplace_back(entry); };
    if (!splitter.feed(std::string_view(text).substr(0, cut), take) ||
        !splitter.feed(std::string_view(text).substr(cut), take))
      return std::optional<Json>();
    return splitter.finish();
  };
  const std::vector<std::string> good{
      R"({"total":2,"clazzs":[{"oid":"c1","clazz_name":"三年级1班","t":[1,{"a":"]},\"}"}]} , {"oid":"c2"} ],"x":{"y":[]}})",
      " {\"clazzs\" : [ 12 , -0.5e3,true ,null,\"t\\\"x\",[[]],{} ] }\n",
      R"({"clazzs":[]})",
  };
  for (const auto& text : good) {
    Entries whole;
    const auto reference = split(text, text.size(), whole);
    ASSERT_TRUE(reference) << text;
    Json expanded = *reference;
    for (const auto& entry : whole) expanded["clazzs"].push_back(json::parseDeferred(json::deferredEntry(entry)));
    EXPECT_EQ(expanded, Json::parse(text));
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(text + " cut at " + std::to_string(cut));
      Entries entries;
      const auto rest = split(text, cut, entries);
      ASSERT_TRUE(rest);
      EXPECT_EQ(*rest, *reference);
      EXPECT_EQ(entries, whole);
    }
  }
  struct Bad {
    const char* name;
    std::string text;
    Entries before;  // the entries whole and checked before the fault
  } bads[] = {
      {"start: no object", R"([{"oid":"c1"}])", {}},
      {"start: a byte before it", "\xef\xbb\xbf{\"clazzs\":[{\"oid\":\"c1\"}]}", {}},
      {"middle: bad UTF-8 in the second entry",
       "{\"clazzs\":[{\"oid\":\"c1\"},{\"oid\":\"\xff\"},{\"oid\":\"c3\"}]}", {R"({"oid":"c1"})"}},
      {"middle: a number cut short", R"({"clazzs":[{"oid":"c1"},{"n":1.},{"oid":"c3"}]})", {R"({"oid":"c1"})"}},
      {"middle: a comma too many", R"({"clazzs":[{"oid":"c1"},,{"oid":"c3"}]})", {R"({"oid":"c1"})"}},
      {"end: the list twice", R"({"clazzs":[{"oid":"c1"}],"clazzs":[{"oid":"c2"}]})", {R"({"oid":"c1"})"}},
      {"end: cut", R"({"clazzs":[{"oid":"c1"},{"oid":"c2"}])", {R"({"oid":"c1"})", R"({"oid":"c2"})"}},
      {"end: more after the object", R"({"clazzs":[{"oid":"c1"}]} {})", {R"({"oid":"c1"})"}},
      {"end: no list", R"({"students":[{"oid":"c1"}]})", {}},
  };
  for (const auto& bad : bads) {
    for (std::size_t cut = 0; cut <= bad.text.size(); ++cut) {
      SCOPED_TRACE(std::string(bad.name) + " cut at " + std::to_string(cut));
      Entries entries;
      EXPECT_FALSE(split(bad.text, cut, entries));
      EXPECT_EQ(entries, bad.before);
    }
  }
}

// Fed in pieces of any size, feedKept hands on the values the whole text keeps: an object entry running over many
// pieces comes whole as its text, an array entry over many pieces parsed, a short entry as ever; an entry that goes
// bad in a later piece, or never ends, fails the text.
TEST(JsonUtil, AListFedInSmallPiecesKeepsTheValuesOfTheWholeText) {
  std::string comments;
  for (int n = 0; n < 200; ++n)
    comments += (n ? "," : "") + std::string(R"({"oid":"m)") + std::to_string(n) + R"(","s":"\"]}{[ 三年级"})";
  const std::string text = R"({"total":4,"clazzs":[{"oid":"c1","comments":[)" + comments + "]} , [" + comments +
                           R"(],7,{"oid":"c2"}],"x":1})";
  const auto whole = json::parseDeferringList(text, "clazzs");
  ASSERT_TRUE(whole);
  ASSERT_TRUE(json::isDeferredObject(whole->at("clazzs")[0]));
  Json expanded = *whole;
  for (auto& entry : expanded["clazzs"]) entry = json::parseDeferred(std::move(entry));
  EXPECT_EQ(expanded, Json::parse(text));
  auto fed = [](std::string_view input, std::size_t size) {
    json::ListSplitter splitter("clazzs");
    Json list = Json::array();
    const json::ListSplitter::Kept keep = [&list](Json&& entry) { list.push_back(std::move(entry)); };
    for (std::size_t at = 0; at < input.size(); at += size)
      if (!splitter.feedKept(input.substr(at, size), keep)) return std::optional<Json>();
    auto reply = splitter.finish();
    if (reply) (*reply)["clazzs"] = std::move(list);
    return reply;
  };
  std::string badByte = text;
  badByte[text.find("m150")] = '\xff';
  const std::string unended = text.substr(0, text.find("]} , ["));
  for (const std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(4096), text.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    EXPECT_EQ(fed(text, size), whole);
    EXPECT_FALSE(fed(badByte, size));
    EXPECT_FALSE(fed(unended, size));
  }
}

// ---- key paths ---------------------------------------------------------------------------------------------------

TEST(KeyPath, WalksNestedDictionaries) {
  Json root = Json::parse(R"({"userInfo": {"oid": 7, "profile": {"name": "王老师", "tags": null}}, "list": [1, 2]})");
  EXPECT_EQ(valueForKeyPath(root, "userInfo.oid"), Json(7));
  EXPECT_EQ(valueForKeyPath(root, "userInfo.profile.name"), Json("王老师"));
  EXPECT_EQ(valueForKeyPath(root, "userInfo.profile.tags"), Json(nullptr));  // null is a value, not absent
  EXPECT_EQ(valueForKeyPath(root, "userInfo.profile"), root["userInfo"]["profile"]);
  for (const char* absent : {"", "missing", "userInfo.missing", "userInfo.oid.deeper", "list.0", "userInfo..oid"})
    EXPECT_EQ(valueForKeyPath(root, absent), std::nullopt) << absent;
}

TEST(KeyPath, CollectionOperators) {
  Json root = Json::parse(R"({"counts": [1, 2, 3], "mixed": [1, 2.5, null, "4", {}],
                              "records": [{"unread": 2}, {"unread": 5}, {}], "none": []})");
  EXPECT_EQ(valueForKeyPath(root, "counts.@sum.self"), Json(6));
  EXPECT_TRUE(valueForKeyPath(root, "counts.@sum.self")->is_number_integer());
  EXPECT_EQ(valueForKeyPath(root, "mixed.@sum.self"), Json(7.5));
  EXPECT_EQ(valueForKeyPath(root, "records.@sum.unread"), Json(7));
  EXPECT_EQ(valueForKeyPath(root, "none.@sum.self"), Json(0));
  EXPECT_EQ(valueForKeyPath(root, "counts.@count"), Json(3));
  EXPECT_EQ(valueForKeyPath(root["counts"], "@sum.self"), Json(6));
  EXPECT_EQ(valueForKeyPath(root, "counts.@avg.self"), std::nullopt);
  EXPECT_EQ(valueForKeyPath(root, "records.@count.more"), std::nullopt);
  EXPECT_EQ(valueForKeyPath(root, "missing.@count"), std::nullopt);
}

// A small model object: plain keys, one nested object, and undefined keys that read as absent.
class Person : public KeyValueCoding {
 public:
  std::map<std::string, Json> values;
  std::shared_ptr<Person> friendObject;

  std::optional<Json> valueForKey(const std::string& key) const override {
    if (key == "friend") return friendObject ? std::optional<Json>(Json{{"name", friendObject->values.at("name")}}) : std::nullopt;
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setValueForKey(const std::string& key, const Json& value) override {
    if (key == "name" || key == "info" || key == "scores") values[key] = value;
  }
  std::shared_ptr<const KeyValueCoding> objectForKey(const std::string& key) const override {
    return key == "friend" ? friendObject : nullptr;
  }
};

TEST(KeyPath, WalksThroughObjectsThenDictionaries) {
  Person p;
  p.setValuesForKeys({{"name", "小明"}, {"info", {{"class", {{"id", 3}}}}}, {"scores", {90, 85}}, {"undefined", 1}});
  p.setValuesForKeys(Json::array({1}));  // not a dictionary: ignored
  EXPECT_EQ(p.values.count("undefined"), 0u);
  auto f = std::make_shared<Person>();
  f->setValueForKey("name", "小红");
  f->setValueForKey("info", {{"age", 8}});
  p.friendObject = f;

  EXPECT_EQ(valueForKeyPath(p, "name"), Json("小明"));
  EXPECT_EQ(valueForKeyPath(p, "info.class.id"), Json(3));
  EXPECT_EQ(valueForKeyPath(p, "friend.info.age"), Json(8));     // object, then dictionary
  EXPECT_EQ(valueForKeyPath(p, "friend.name"), Json("小红"));
  EXPECT_EQ(valueForKeyPath(p, "friend"), (Json{{"name", "小红"}}));  // last step reads the plain value
  EXPECT_EQ(valueForKeyPath(p, "scores.@sum.self"), Json(175));
  EXPECT_EQ(valueForKeyPath(p, "scores.@count"), Json(2));
  for (const char* absent : {"", "undefined", "undefined.x", "friend.undefined", "info.class.missing"})
    EXPECT_EQ(valueForKeyPath(p, absent), std::nullopt) << absent;
  // The default objectForKey has no objects.
  class Plain : public KeyValueCoding {
    std::optional<Json> valueForKey(const std::string&) const override { return Json{{"x", 1}}; }
    void setValueForKey(const std::string&, const Json&) override {}
  } plain;
  EXPECT_EQ(plain.objectForKey("any"), nullptr);
  EXPECT_EQ(valueForKeyPath(plain, "anything.x"), Json(1));
}

}  // namespace jsontest
}  // namespace foundation
