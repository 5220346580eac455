// The server contract itself: its checker, and its agreement with the app's URL table, with the app's sources
// (which operations something in the app calls) and with the sandbox (which operations it serves).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "contract/Contract.h"
#include "sandbox/SchoolService.h"

namespace contracttest {

using contract::Contract;
using contract::Json;

// A path that cannot be opened gives an empty string, not an error, so a caller that depends on
// the file has to notice the missing text itself, as the URL table test does by refusing an empty
// table.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each line starts with a line break and two spaces, so the departures stand in a list below
// gtest's own failure message. No lines give an empty string.
std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}

// A contract of one file with one type "t" of the given shape.
Contract withType(const Json& shape) {
  // Besides "t" there is always "leaf", an object with one integer "n", so that a shape under test
  // can refer to another type by name. The JSON is dumped to text because parse takes the files as
  // name and text.
  return Contract::parse({{"test.json", Json{{"types", {{"t", shape}, {"leaf", {{"n", "int"}}}}}}.dump()}});
}

// Each case checks one value against one shape and compares the departures by number, order and a
// part of their text. A case without expected texts therefore demands that nothing at all is
// found.
TEST(ContractCheckerTest, ShapesAcceptWhatTheyDescribeAndNameEachDeparture) {
  struct Case {
    const char* name;
    Json shape;
    Json value;
    std::vector<std::string> departures;  // the texts expected, in order (each a part of one departure)
  };
  // Departures are located by path: "$" is the checked value, ".a" a field and "[1]" an index
  // counted from 0. In the list case the first leaf {"n": 1} fits and the second {"n": "x"} does
  // not, which gives "$.a[1].n". Null counts as absence: it is "missing" for the field "a" and
  // accepted for "a?".
  const Case cases[] = {
      {"a required field present", {{"a", "string"}}, {{"a", "x"}}, {}},
      {"a required field missing", {{"a", "string"}}, Json::object(), {"$.a: missing"}},
      {"a required field null", {{"a", "string"}}, {{"a", nullptr}}, {"$.a: missing"}},
      {"an optional field absent or null", {{"a?", "int"}}, {{"a", nullptr}}, {}},
      {"a field the shape does not name", {{"a", "int"}}, {{"a", 1}, {"b", 2}}, {"$.b: a field the contract"}},
      {"other keys of a map", {{"*", "string"}}, {{"1", "x"}, {"2", 3}}, {"$.2: an integer where"}},
      {"an integer is no text", {{"a", "string"}}, {{"a", 7}}, {"$.a: an integer where the contract has a text"}},
      {"a fraction is no integer", {{"a", "int"}}, {{"a", 1.5}}, {"$.a: a fraction"}},
      {"either of two kinds", {{"a", "string|int"}}, {{"a", 3}}, {}},
      {"a list of a named type", {{"a", Json::array({"leaf"})}}, {{"a", {{{"n", 1}}, {{"n", "x"}}}}},
       {"$.a[1].n: a text"}},
      {"a list is no object", {{"a", "leaf"}}, {{"a", Json::array()}}, {"$.a: a list where the contract has an object"}},
      {"an enumeration", {{"a", {{"$enum", {10, 20}}}}}, {{"a", 30}}, {"$.a: 30 where"}},
      {"one of two objects", {{"$oneOf", {{{"x", "int"}}, {{"y", "int"}}}}}, {{"y", 1}}, {}},
      {"notes are no fields", {{"//", "a note"}, {"a", "int"}}, {{"a", 1}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = withType(c.shape).checkType("t", c.value);
    // This must be an ASSERT, because the loop below indexes c.departures by the positions of
    // found. A wrong count leaves the test body, so the cases after it do not run.
    ASSERT_EQ(found.size(), c.departures.size()) << joinedLines(found);
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NE(found[i].find(c.departures[i]), std::string::npos) << found[i];
  }
}

TEST(ContractCheckerTest, RequestsRepliesAndEventsOfAnOperation) {
  // One operation of each sort: "op" has typed fields, a JSON parameter and an error body of its
  // own for 602, "page" answers without JSON, and "picture" is asked for with a bare query. Every
  // check below refers to these entries.
  const Contract contract = Contract::parse({{"test.json", R"({
    "operations": {
      "op": {"method": "GET", "request": {"id": "text", "n?": "int", "m?": {"$json": {"k": "int"}}},
             "reply": {"list": ["string"]}, "errors": {"602": {"error": "string", "more": "int"}}},
      "page": {"method": "GET", "page": true, "path": "/web/help/*", "request": {"id?": "text"}},
      "picture": {"method": "GET", "picture": true, "path": "/files/*", "query": "size/w/[0-9]+"}
    },
    "events": {"3001": {"name": "published", "body": {"n_type": {"$enum": [3001]}}}}
  })"}});
  const auto* op = contract.operation("op");
  ASSERT_TRUE(op);
  // The pointers are compared, so both lookups have to hand out the same stored object. "op" names
  // no path and is found under /api/ and its key, while "page" is found through the "*" of its own
  // path.
  EXPECT_EQ(contract.operationAtPath("/api/op"), op);
  EXPECT_EQ(contract.operationAtPath("/web/help/6")->key, "page");
  EXPECT_EQ(contract.operationAtPath("/api/other"), nullptr);

  // Parameters arrive as text, so "int" is judged by what the text says: "-3" fits. session_id is
  // accepted although the request shape does not name it, unlike "extra" below.
  EXPECT_TRUE(contract.checkRequest(*op, "GET", {{"id", "1"}, {"session_id", "S"}, {"n", "-3"}}).empty());
  EXPECT_EQ(contract.checkRequest(*op, "POST", {{"id", "1"}}).size(), 1u);
  EXPECT_EQ(contract.checkRequest(*op, "GET", {{"id", "1"}, {"extra", "x"}}).size(), 1u);
  // Neither this request nor the next one passes "id", and each still expects exactly one
  // departure, so a left-out "id" must not be counted on top of the bad value.
  EXPECT_EQ(contract.checkRequest(*op, "GET", {{"n", "1.5"}}).size(), 1u);
  // The value of "m" is itself JSON text, so the check has to parse it and go on inside: "k"
  // should be an integer there and is a text.
  EXPECT_EQ(contract.checkRequest(*op, "GET", {{"m", R"({"k":"x"})"}}).size(), 1u);

  EXPECT_TRUE(contract.checkReply(*op, 200, Json{{"list", {"a"}}}).empty());
  // No value stands for a reply without a JSON body. That is a departure for an operation with a
  // reply shape, but not for the page further down.
  EXPECT_EQ(contract.checkReply(*op, 200, std::nullopt).size(), 1u);
  EXPECT_TRUE(contract.checkReply(*op, 404, Json{{"error", "没有"}}).empty());
  // 404 has no entry under "errors", so the general error body applies, an object with the text
  // "error". This body departs from it twice: "error" is missing, and "message" is a field the
  // shape does not name.
  EXPECT_EQ(contract.checkReply(*op, 404, Json{{"message", "没有"}}).size(), 2u);
  EXPECT_TRUE(contract.checkReply(*op, 602, Json{{"error", "e"}, {"more", 1}}).empty());
  EXPECT_TRUE(contract.checkReply(*contract.operation("page"), 200, std::nullopt).empty());

  // A picture: its bytes are not checked, its errors are; its query is one bare word of the pattern, or none.
  const auto* picture = contract.operationAtPath("/files/a.jpg");
  ASSERT_TRUE(picture);
  EXPECT_TRUE(contract.checkReply(*picture, 200, std::nullopt).empty());
  EXPECT_TRUE(contract.checkReply(*picture, 400, Json{{"error", "x"}}).empty());
  EXPECT_EQ(contract.checkReply(*picture, 404, std::nullopt).size(), 1u);
  // A bare query word such as ?size/w/280 is a parameter whose name is the word and whose value is
  // empty. The pattern has to cover the whole name: "size/w/" lacks the digits and "size/w/280x"
  // has a letter too many. session_id does not count as a second word, but "size/w/1" does.
  const std::pair<contract::Pairs, bool> queries[] = {
      {{}, true},
      {{{"size/w/280", ""}}, true},
      {{{"size/w/280", ""}, {"session_id", "S"}}, true},
      {{{"size/w/", ""}}, false},
      {{{"size/w/280x", ""}}, false},
      {{{"size/w/280", "1"}}, false},
      {{{"size/w/280", ""}, {"size/w/1", ""}}, false},
      {{{"w", "280"}}, false},
  };
  for (const auto& [params, fits] : queries) {
    // The test for an empty list comes first because params[0] does not exist when there is no
    // query.
    SCOPED_TRACE(params.empty() ? "no query" : params[0].first + "=" + params[0].second);
    EXPECT_EQ(contract.checkRequest(*picture, "GET", params).empty(), fits);
  }

  EXPECT_TRUE(contract.checkEvent(3001, Json{{"n_type", 3001}}).empty());
  EXPECT_EQ(contract.checkEvent(3001, Json{{"n_type", 3002}}).size(), 1u);
  // 2099 has no entry under "events", and that alone is the one departure, whatever the body
  // holds.
  EXPECT_EQ(contract.checkEvent(2099, Json::object()).size(), 1u);
}

TEST(ContractCheckerTest, TheSmallestValueOfATypeKeepsIt) {
  const Contract contract = withType({{"a", "string"},
                                      {"b?", "int"},
                                      {"c", Json::array({"leaf"})},
                                      {"d", "leaf"},
                                      {"e", {{"$enum", {6, 4}}}},
                                      {"f", {{"$oneOf", {"leaf", "int"}}}}});
  // Optional "b" is left out, the list stays empty, and an enumeration or a choice gives its first
  // entry: "e" becomes 6, the first listed and not the lower 4, and "f" becomes a leaf, not an
  // integer.
  const Json value = contract.minimalOf("t");
  EXPECT_EQ(value, (Json{{"a", ""}, {"c", Json::array()}, {"d", {{"n", 0}}}, {"e", 6}, {"f", {{"n", 0}}}}));
  EXPECT_TRUE(contract.checkType("t", value).empty());
  // An unknown type name throws, so a misspelt name in a test cannot pass as a null value.
  EXPECT_THROW(contract.minimalOf("nothing"), contract::ContractError);
}

TEST(ContractCheckerTest, FaultsOfTheFilesAreRefusedWhenLoaded) {
  // Every fault has to surface as a ContractError. EXPECT_THROW fails on another exception type,
  // so the errors of the JSON parser (for "{") and of the regex library (for the unclosed group in
  // "a(") must not come through as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"not JSON", "{"},
      {"an unknown section", R"({"shapes": {}})"},
      {"an unknown type", R"({"types": {"a": {"b": "nothing"}}})"},
      {"an operation without a reply", R"({"operations": {"op": {"method": "GET"}}})"},
      {"an unknown method", R"({"operations": {"op": {"method": "PATCH", "reply": "any"}}})"},
      {"an unknown entry", R"({"operations": {"op": {"method": "GET", "reply": "any", "replies": 1}}})"},
      {"an unknown request kind", R"({"operations": {"op": {"method": "GET", "reply": "any", "request": {"a": "x"}}}})"},
      {"a picture with a reply shape", R"({"operations": {"op": {"method": "GET", "picture": true, "reply": "any"}}})"},
      {"a query that is no pattern", R"({"operations": {"op": {"method": "GET", "picture": true, "query": "a("}}})"},
      {"a query beside request fields",
       R"({"operations": {"op": {"method": "GET", "picture": true, "query": "a", "request": {"b": "text"}}}})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(Contract::parse({{"test.json", text}}), contract::ContractError);
  }
  // Type names are shared by all files of a contract. A second definition is refused even when, as
  // here, it is the same as the first.
  EXPECT_THROW(Contract::parse({{"a.json", R"({"types": {"t": "int"}})"}, {"b.json", R"({"types": {"t": "int"}})"}}),
               contract::ContractError);
}

// ---- the contract of this project

// The resource keys of the app's URL table, by service class.
std::map<std::string, std::map<std::string, std::string>> urlTable() {
  // The macro is joined to the path at compile time, so the build has to define it as a string
  // literal.
  const std::string plist = readFile(KOLUMTA_SOURCE_DIR "/resources/NetworkConfig.plist");
  std::map<std::string, std::map<std::string, std::string>> table;
  // Group 1 is the service and group 2 the section's content: "Resources_Super" gives "Super".
  // [\s\S] is used because "." does not match line breaks, and the lazy *? stops at the first
  // </dict>, so sections do not run together. A dict nested inside a section would cut it short.
  const std::regex section(R"(<key>Resources_(\w+)</key>\s*<dict>([\s\S]*?)</dict>)");
  const std::regex entry(R"(<key>(\w+)</key>\s*<string>([^<]*)</string>)");
  for (std::sregex_iterator s(plist.begin(), plist.end(), section), end; s != end; ++s) {
    // The inner iterator keeps pointing into the string it searches, so the section's text needs a
    // variable that outlives the loop below.
    const std::string body = (*s)[2];
    for (std::sregex_iterator e(body.begin(), body.end(), entry); e != end; ++e) table[(*s)[1]][(*e)[1]] = (*e)[2];
  }
  return table;
}

TEST(ServerContractTest, LoadsAndDescribesEveryOperationOfTheAppsURLTable) {
  const Contract& contract = Contract::shared();
  const auto table = urlTable();
  // With an empty table the loop below would check nothing, so an unreadable or differently laid
  // out plist has to stop the test here.
  ASSERT_FALSE(table.empty());
  std::set<std::string> inTable;
  for (const auto& [service, keys] : table) {
    for (const auto& [key, path] : keys) {
      // Keys of every service's common section: the contract names the service that owns them.
      if (service == "Super") {
        inTable.insert(key);
        EXPECT_TRUE(contract.operation(key)) << key;
        continue;
      }
      SCOPED_TRACE(service + " " + key);
      inTable.insert(key);
      const auto* op = contract.operation(key);
      // An ASSERT, since op is dereferenced on the next line. The branch for "Super" only looks
      // the key up and can go on after a failure.
      ASSERT_TRUE(op) << "the contract does not describe it";
      EXPECT_EQ(op->service, service);
    }
  }
  // The opposite direction: the loop above finds table keys the contract lacks, this one finds
  // contract entries the table lacks. It needs inTable complete, so it has to come second.
  for (const auto& key : contract.operationKeys()) {
    const auto* op = contract.operation(key);
    if (op->service.empty()) continue;  // the cloud store (upload, pictures), not a module of the URL table
    EXPECT_TRUE(inTable.count(key)) << key << " is in the contract but not in the app's URL table";
  }
}

// The app's own sources: every .cpp file of the app folders, by path relative to the source root.
std::map<std::string, std::string> appSources() {
  // Only these folders count as the app. A new source folder has to be added here, or the calls in
  // it go unseen. A folder that no longer exists makes directory_iterator throw.
  static const char* folders[] = {"app",      "store",  "msgservice", "ui",      "cards",   "timeline",
                                  "photos",   "composer", "status",   "account", "home",    "classes",
                                  "members",  "homework", "notebooks"};
  std::map<std::string, std::string> sources;
  for (const char* folder : folders) {
    // The iterator does not go down into subfolders, so only files directly in a folder are read.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KOLUMTA_SOURCE_DIR) + "/" + folder)) {
      if (entry.path().extension() != ".cpp") continue;
      // Keys have the form "ui/Name.cpp", and the callers listed in the contract must be written
      // the same way, as the two are compared as plain strings.
      sources[std::string(folder) + "/" + entry.path().filename().string()] = readFile(entry.path());
    }
  }
  return sources;
}

TEST(ServerContractTest, CallersAreTheAppsSourcesThatCallAndEveryCalledOperationIsServed) {
  const Contract& contract = Contract::shared();
  const auto sources = appSources();
  // Operations that share one client name (overloads of one service operation) are told apart by their callers
  // only together: the sources show the name, not which overload.
  std::map<std::pair<std::string, std::string>, std::vector<const contract::Operation*>> byClient;
  for (const auto& key : contract.operationKeys()) {
    const auto* op = contract.operation(key);
    if (!op->service.empty()) byClient[{op->service, op->client}].push_back(op);  // not the cloud store
  }
  for (const auto& [client, ops] : byClient) {
    SCOPED_TRACE(client.first + "::" + client.second);
    // A call, or a member pointer handed to a helper that calls it (&KLTConfigService::api_v2_config).
    const std::regex call("(->|\\.|::)" + client.second + "\\(|&\\w+::" + client.second + "\\b");
    // A file counts as a caller only if it contains both the service's class name and a match of
    // the pattern. The class name keeps apart services whose operations share a client name. The
    // search is over plain text, so a call written in a comment counts too.
    std::set<std::string> calling;
    for (const auto& [file, text] : sources)
      if (text.find(client.first) != std::string::npos && std::regex_search(text, call)) calling.insert(file);
    std::set<std::string> listed;
    // Overloads add their callers together, matching the search, which cannot tell them apart.
    for (const auto* op : ops) listed.insert(op->callers.begin(), op->callers.end());
    // The sets must be equal, so a file that stops calling has to leave the contract's list just
    // as a new caller has to join it.
    EXPECT_EQ(listed, calling) << "the contract's callers differ from the sources that call it";
    for (const auto* op : ops) {
      // Operations nobody calls, and pages, need not be served by the sandbox.
      if (op->callers.empty() || op->page) continue;
      EXPECT_TRUE(sandbox::SchoolService::serves(op->key)) << op->key << " is called by the app, not served";
    }
  }
}

// This asks only that an entry exists for each type. The numbers are written out by hand, so a
// type the app newly takes has to be added here.
TEST(ServerContractTest, EveryPushedBusinessTypeOfTheAppIsDescribed) {
  // The business types the app's receivers and notices take.
  for (int type : {2000, 2001, 2002, 2005, 2010, 2011, 2012, 2020, 3001, 3002, 5000})
    EXPECT_TRUE(Contract::shared().event(type)) << type;
}

// Where a server may send a value in either of two forms, both keep the contract, and neither a mix of the two nor
// a third form does.
TEST(ServerContractTest, EitherFormAServerMaySendKeepsTheContract) {
  const Contract& contract = Contract::shared();
  // Gives the departures of a body, none when it keeps the contract. The operation is dereferenced
  // without a check, so the key must be one the contract has.
  auto reply = [&](const char* key, const Json& body, int status = 200) {
    return contract.checkReply(*contract.operation(key), status, body);
  };

  // A pupil with its parents listed, or with its one parent alone.
  const Json parent = contract.minimalOf("phonebook_parent");
  // The three pupils differ only in how they carry parents: "listed" has the list, "alone" swaps
  // it for a single parent, "both" has the two. This relies on the smallest pupil including
  // "parents", as otherwise "both" would equal "alone".
  const Json listed = contract.minimalOf("phonebook_student");
  Json alone = listed;
  alone.erase("parents");
  alone["parent"] = parent;
  Json both = listed;
  both["parent"] = parent;
  auto book = [&](const Json& pupil) {
    // Starting from the smallest valid reply leaves the pupil as the only possible source of
    // departures.
    Json out = contract.minimalReply(*contract.operation("getPhoneBook"));
    out["students"] = Json::array({pupil});
    return out;
  };

  // A chapter with its sub-chapters under either name; the topics of a sub-chapter.
  const Json section = {{"id", "s1"}, {"stem_txt", "1.1"}, {"topics", {{{"id", "t1"}, {"stem_txt", "题"}}}}};
  auto chapters = [&](const std::vector<const char*>& keys) {
    Json chapter = {{"id", "c1"}, {"stem_txt", "第一章"}, {"page", "3"}};
    // The same section goes under every name given, so two names produce the mixed form that must
    // be refused.
    for (const char* key : keys) chapter[key] = Json::array({section});
    return Json{{"bookId", "b1"}, {"contents", Json::array({chapter})}};
  };

  auto picture = [](const Json& fields) {
    Json data = {{"width", 800}, {"height", 600}};
    data.update(fields);
    return Json{{"type", "img"}, {"data", data}};
  };

  // A pushed join request and the same notice as the poll lists it.
  auto joinRequest = [](int role, std::optional<int> dealt) {
    // role becomes n_utype. Without a value for dealt, is_deal is left out altogether, not sent as
    // null.
    Json notice = {{"oid", "n1"},
                   {"n_type", 2010},
                   {"n_text", "张三申请加入"},
                   {"n_data", {{"clazz_id", "c1"}, {"apply_id", "a1"}}},
                   {"n_utype", role},
                   {"created_at", 5}};
    if (dealt) notice["is_deal"] = *dealt;
    return notice;
  };
  auto pushed = [](Json notice) {
    // The notice is taken by value, so "version" is added to a copy and the caller can still check
    // its own notice in the polled form.
    notice["version"] = "1.0.0";
    return notice;
  };

  Json offered = contract.minimalOf("phonebook_same_name_child");
  offered["identity_name"] = "妈妈";
  // Only one field is removed from a child that is otherwise accepted, so a refusal can come from
  // nothing else.
  Json offeredWithoutSecondName = offered;
  offeredWithoutSecondName.erase("student_primitive_name");

  struct Case {
    const char* name;
    // The departures are worked out while the array below is being built, before the loop runs.
    // The case names in SCOPED_TRACE therefore cover the comparison, not the checks themselves.
    std::vector<std::string> found;
    bool keeps;
  };
  const Case cases[] = {
      {"the whole book, a pupil's parents listed", reply("getPhoneBook", book(listed)), true},
      {"the whole book, a pupil's one parent alone", reply("getPhoneBook", book(alone)), true},
      {"the whole book, a pupil with both", reply("getPhoneBook", book(both)), false},
      {"an added pupil with its one parent alone", reply("addPhoneBookUser", alone), true},
      {"one pupil's entry lists its parents only", reply("getStudentPhoneBook", Json{{"students", {alone}}}), false},

      {"sub-chapters under contents", reply("booksContent", chapters({"contents"})), true},
      {"sub-chapters under contentChilds", reply("booksContent", chapters({"contentChilds"})), true},
      {"sub-chapters under both names", reply("booksContent", chapters({"contents", "contentChilds"})), false},

      {"a picture by its key and its address", contract.checkType("attachment", picture({{"key", "k"}, {"url", "u"}})),
       true},
      {"a picture by its key alone", contract.checkType("attachment", picture({{"key", "k"}})), true},
      {"a picture by its address alone", contract.checkType("attachment", picture({{"url", "u"}})), true},
      {"a picture by neither", contract.checkType("attachment", picture({{"format", "jpg"}})), false},

      {"the code reply", reply("getVerifyCode", Json{{"value", "v"}, {"encryption", "e"}}), true},
      {"the code reply naming the code", reply("getVerifyCode", Json{{"value", "v"}, {"encryption", "e"}, {"rand_chars", "4821"}}),
       true},

      {"a pushed join request for teachers", contract.checkEvent(2010, pushed(joinRequest(75, std::nullopt))), true},
      {"a pushed join request for every role", contract.checkEvent(2010, pushed(joinRequest(0, std::nullopt))), true},
      {"a pushed join request for parents", contract.checkEvent(2010, pushed(joinRequest(25, std::nullopt))), false},
      {"a pushed join request still waiting", contract.checkEvent(2010, pushed(joinRequest(75, 0))), true},
      {"a polled join request for every role", contract.checkType("system_notice", joinRequest(0, 0)), true},

      {"a child of that name, by both its names", reply("createStudentV3", Json{{"error", "e"}, {"users", {offered}}}, 602),
       true},
      {"a child of that name without its registered name",
       reply("createStudentV3", Json{{"error", "e"}, {"users", {offeredWithoutSecondName}}}, 602), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A form that must be refused needs at least one departure, and the test does not say which.
    // The joined lines help in the other case, when a form that should fit does not.
    EXPECT_EQ(c.found.empty(), c.keeps) << joinedLines(c.found);
  }

  // Every pushed membership notice keeps the contract in each form the poll lists it: for every role, and waiting.
  for (int type : {2000, 2001, 2002, 2005, 2011, 2012, 2020, 5000}) {
    SCOPED_TRACE(type);
    // n_utype 0 and is_deal 0 are the forms for every role and for a notice still waiting. Type
    // 2010 is absent from this loop because its cases stand in the table above.
    Json notice = {{"oid", "n1"}, {"n_type", type},   {"n_text", "通知"},
                   {"n_data", {{"clazz_id", "c1"}}}, {"n_utype", 0}, {"created_at", 5}, {"is_deal", 0}};
    // Comparing with an empty list, not asking empty(), makes gtest print the departures when
    // there are some.
    EXPECT_EQ(contract.checkType("system_notice", notice), std::vector<std::string>());
    EXPECT_EQ(contract.checkEvent(type, pushed(notice)), std::vector<std::string>());
  }
}

}  // namespace contracttest
