// The API base: session parameter, null removal, signal and block forms, error texts and web-page addresses.
#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "api/KLTSystemNoticeService.h"
#include "tests/support/BadReplies.h"
#include "api/ErrorMessages.h"
#include "api/HttpServerSource.h"
#include "api/KLTClassService.h"
#include "api/KLTConfigService.h"
#include "api/KLTHomeworkService.h"
#include "api/KLTMessageService.h"
#include "api/KLTUserService.h"
#include "frame/KLTInjectionModule.h"
#include "frame/StringHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/net/Http.h"
#include "platform/net/Reachability.h"

namespace baseservicetest {

using apitest::ApiTest;
using apitest::fromBlocks;
using apitest::Json;
using apitest::sorted;
using foundation::Error;

using BaseServiceTest = ApiTest;

// Follows session_id through three cases: added from the provider, replaced by the caller's
// argument, and absent when signed out. Comparing the full set of fields also catches a parameter
// sent twice or sent empty.
TEST_F(BaseServiceTest, SessionIdGoesWithEveryRequestWhileSignedInAndTheCallersOwnWins) {
  auto user = service<KLTUserService>();
  server.route("*", pathOf("getVerifyCode", "KLTUserService"), fixture::Reply::minimalFor("getVerifyCode"));
  server.route("*", pathOf("autoLogin", "KLTUserService"), fixture::Reply::minimalFor("autoLogin"));

  // The phone is nullopt and is left out of the request altogether, not sent as an empty field.
  ASSERT_TRUE(run(user->getVerifyCode(std::nullopt, "K")).completed);
  EXPECT_EQ(lastFields(), sorted({{"code", "K"}, {"session_id", "S1"}}));

  ASSERT_TRUE(run(user->autoLogin(std::string("STORED"))).completed);
  EXPECT_EQ(lastFields(), sorted({{"session_id", "STORED"}}));
  // An explicit nullopt counts as the caller's own value too: the provider still offers "S1", yet
  // no session_id is sent.
  ASSERT_TRUE(run(user->autoLogin(std::nullopt)).completed);
  EXPECT_EQ(lastFields(), apitest::Pairs{});

  // The provider returns this member at the time it is called, so resetting it signs the test out
  // without rebuilding the service.
  sessionId.reset();
  ASSERT_TRUE(run(user->getVerifyCode(std::string("138"), "K")).completed);
  EXPECT_EQ(lastFields(), sorted({{"code", "K"}, {"phone", "138"}}));
}

// Both signals are made while signed out and run after a session appears, so the session each one
// sends shows when it was read. A caller that keeps a GET signal across a sign-in therefore sends
// the old state.
TEST_F(BaseServiceTest, GetSignalsTakeTheSessionWhenMadeAndPostSignalsWhenSubscribed) {
  auto classes = service<KLTClassService>();
  server.route("*", pathOf("findClass", "KLTClassService"), fixture::Reply::minimalFor("findClass"));
  server.route("*", pathOf("joinClass", "KLTClassService"), fixture::Reply::minimalFor("joinClass"));
  sessionId.reset();
  auto get = classes->findClass(std::nullopt);
  auto post = classes->joinClass(std::string("C1"), KLTUserTypeParent, std::nullopt);
  sessionId = "LATER";

  ASSERT_TRUE(run(get).completed);
  // The target includes the query string, so equality with the bare path proves that no session_id
  // was attached, although "LATER" was set before the subscription.
  EXPECT_EQ(server.lastRequest().target, pathOf("findClass", "KLTClassService"));
  ASSERT_TRUE(run(post).completed);
  // The POST was made at the same moment as the GET but reads the session on subscription and so
  // carries "LATER". The parent type goes out as "25".
  EXPECT_EQ(lastFields(), sorted({{"clazz_id", "C1"}, {"session_id", "LATER"}, {"user_type", "25"}}));

  // Cold: each subscription sends again.
  ASSERT_TRUE(run(get).completed);
  // Two runs of the GET signal and one of the POST make three requests.
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(BaseServiceTest, RequestsStartedOnAnyThreadAnswerOnTheMainThread) {
  auto notices = service<KLTSystemNoticeService>();
  server.route("*", pathOf("get_system_notices", "KLTSystemNoticeService"),
               fixture::Reply::minimalFor("get_system_notices"));
  std::vector<bool> onMain;
  auto outcome = run(rx::Signal<Json>::create([&](const rx::Subscriber<Json>& s) {
    // The subscriber is captured by value because this block outlives the function that receives
    // it. The locals can be captured by reference, since `run` waits for the outcome before they
    // go out of scope.
    dispatch::globalQueue()->async([&, s] {
      notices->get_system_notices(
          [&, s](const Json& reply) {
            onMain.push_back(dispatch::isMainThread());
            s.sendNext(reply);
            s.sendCompleted();
          },
          [s](const Error& e) { s.sendError(e); });
    });
  }));
  ASSERT_TRUE(outcome.completed);
  // Comparing the whole vector also checks that the success block ran exactly once.
  EXPECT_EQ(onMain, std::vector<bool>{true});
}

TEST_F(BaseServiceTest, RepliesLoseTheirNullsExceptInTheDeleteBlockForm) {
  // The removal walks through nested objects but does not enter arrays. "a", "n.x" and "n.d.q"
  // disappear, leaving "d" as an empty object, while the null element of "arr" and the null inside
  // its object both stay.
  const Json reply = Json::parse(
      R"({"a": null, "n": {"x": null, "y": 1, "d": {"q": null}}, "arr": [null, {"z": null}], "s": "t"})");
  const Json cleaned = Json::parse(R"({"n": {"y": 1, "d": {}}, "arr": [null, {"z": null}], "s": "t"})");
  auto classes = service<KLTClassService>();
  // The operations are only the vehicles of the null removal: the reply is the test's own.
  for (const char* key : {"dismissClass", "getClassInfo", "createClass", "getCurrentUserClassList"})
    server.route("*", pathOf(key, "KLTClassService"), fixture::Reply::json(reply).breaksContract());

  // The DELETE block form expects the untouched reply while the DELETE signal expects the cleaned
  // one, so code that moves from one form to the other must be ready for nulls.
  struct Case {
    const char* name;
    rx::Signal<Json> signal;
    Json expected;
  } cases[] = {
      {"DELETE signal", classes->dismissClass(std::string("C1")), cleaned},
      {"DELETE block", fromBlocks([&](auto s, auto f) { classes->dismissClass(std::string("C1"), s, f); }), reply},
      {"GET block", fromBlocks([&](auto s, auto f) { classes->getClassInfo(std::string("C1"), true, s, f); }),
       cleaned},
      {"POST block", fromBlocks([&](auto s, auto f) {
         classes->createClass(std::string("一班"), KLTUserTypeTeacher, std::nullopt, false, std::nullopt, std::nullopt, s, f);
       }),
       cleaned},
      // Decoded and cleaned off the main thread, handed over on it.
      {"GET block by move", fromBlocks([&](auto s, auto f) {
         // This overload hands the reply over as an rvalue. The wrapper checks the thread and then
         // passes it on as an lvalue, so the result can be compared like those of the other forms.
         classes->getCurrentUserClassList(
             KLTUserTypeTeacher,
             [s](Json&& moved) {
               EXPECT_TRUE(dispatch::isMainThread());
               s(moved);
             },
             f);
       }),
       cleaned},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = run(c.signal);
    ASSERT_TRUE(outcome.completed);
    // Comparing with a one-element list also fails if a form sends the reply twice.
    EXPECT_EQ(outcome.values, apitest::one(c.expected));
  }
}

// The class list by move, kept entry by entry: on the main thread, its class entries as their text, which read as
// the signal form's cleaned reply; the rest of the reply parsed and cleaned as before.
TEST_F(BaseServiceTest, TheClassListByEntryKeepsItsClassesAsTextThatReadsAsTheWholeReply) {
  // Two entries with different fields, so that a lost, repeated or swapped entry would show in the
  // comparison with the signal form.
  const Json reply{{"clazzs", Json::array({fixture::Reply::record("class", {{"oid", "c1"}, {"clazz_name", "一班"}}),
                                           fixture::Reply::record("class", {{"oid", "c2"}})})}};
  server.route("*", pathOf("getCurrentUserClassList", "KLTClassService"), fixture::Reply::json(reply));
  auto classes = service<KLTClassService>();
  // The signal form serves as the reference: its entries arrive parsed, and the deferred ones must
  // read the same.
  auto whole = run(classes->getCurrentUserClassList(KLTUserTypeTeacher));
  std::vector<bool> kept;
  auto byEntry = run(fromBlocks([&](auto s, auto f) {
    classes->getCurrentUserClassList(
        KLTUserTypeTeacher,
        [s, &kept](Json&& moved) {
          EXPECT_TRUE(dispatch::isMainThread());
          for (auto& entry : moved["clazzs"]) {
            // The check comes before the parsing, which replaces the entry in place. Afterwards
            // nothing would show that it had arrived as text.
            kept.push_back(foundation::json::isDeferredObject(entry));
            // Each entry must be parsed before its fields are read. Writing the result back into
            // the array makes `moved` an ordinary tree that can be compared as a whole.
            entry = foundation::json::parseDeferred(std::move(entry));
          }
          s(moved);
        },
        f);
  }));
  ASSERT_TRUE(whole.completed && byEntry.completed);
  // Two values are expected, so the test also fails if the loop met no entries at all.
  EXPECT_EQ(kept, (std::vector<bool>{true, true}));
  EXPECT_EQ(byEntry.values, whole.values);
}

// The raw block gets the cleaned reply together with the body text, and the ordinary success block
// gets the cleaned reply as well.
TEST_F(BaseServiceTest, RawFormsHandOverTheCleanedReplyAndTheBodyText) {
  auto user = service<KLTUserService>();
  answer(pathOf("login", "KLTUserService"), Json{{"a", nullptr}, {"b", 2}});
  Json cleanedSeen;
  std::string bodySeen;
  auto outcome = run(fromBlocks([&](auto s, auto f) {
    user->postToForumServer("login", nullptr, Json{{"account", "x"}}, Json{{"account", "x"}},
                            [&](const Json& reply, const std::string& body) {
                              cleanedSeen = reply;
                              bodySeen = body;
                            },
                            s, f);
  }));
  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.values, apitest::one(Json{{"b", 2}}));
  EXPECT_EQ(cleanedSeen, (Json{{"b", 2}}));
  // The null is still in the text, so the body is what the server sent and not the cleaned reply
  // written out again. Parsing it first keeps spacing and key order out of the comparison.
  EXPECT_EQ(Json::parse(bodySeen), (Json{{"a", nullptr}, {"b", 2}}));
}

TEST_F(BaseServiceTest, ErrorTextsAndTheSignOutOf401) {
  // Starts from fresh messages, so that texts left by an earlier test cannot decide the results
  // below.
  KPAddition::resetErrorMessagesForTesting();
  // `text` is nullopt where there is nothing to show, and `logouts` is how often asking for the
  // text signs out. In the "net" rows the description is the text, and an empty one gives nullopt.
  // A "BusinessError" ignores its description "x": code 601 has a fixed text, code 12345 takes
  // "message" from the attached JSON, and without that there is no text.
  struct Case {
    Error error;
    std::optional<std::string> text;
    int logouts;
  } cases[] = {
      {Error("net", 401, "会话失效"), "会话失效", 1},
      {Error("net", 601, "服务器维护"), "服务器维护", 0},
      {Error("net", 602, "班级拒绝"), "班级拒绝", 0},
      {Error("net", -1004, "连接失败"), "连接失败", 0},
      {Error("net", -1004, ""), std::nullopt, 0},
      {Error("BusinessError", 601, "x", Json{{"message", "m"}}), "服务器繁忙，请稍后再试", 0},
      {Error("BusinessError", 12345, "x", Json{{"message", "own text"}}), "own text", 0},
      {Error("BusinessError", 12345, "x"), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.error.code) + " " + c.error.domain);
    // The counter belongs to the fixture and would otherwise carry the sign-out of the 401 row
    // into the rows after it.
    logouts = 0;
    EXPECT_EQ(KPAddition::errorMessage(c.error), c.text);
    EXPECT_EQ(logouts, c.logouts);
  }
  // Every request for the text of a 401 signs out again; the other questions only ask.
  logouts = 0;
  Error expired("net", 401, "会话失效");
  KPAddition::errorMessage(expired);
  KPAddition::errorMessage(expired);
  EXPECT_EQ(logouts, 2);
  // A 401 is not among the global errors, so this gives nullopt, whereas customerError returns the
  // description of a 602.
  EXPECT_EQ(KPAddition::globalError(expired), std::nullopt);
  EXPECT_EQ(KPAddition::customerError(Error("net", 602, "d")), "d");

  // From a real reply: the server's text, and the sign-out only when the text is asked for.
  auto user = service<KLTUserService>();
  answer(pathOf("chooseRole", "KLTUserService"), Json{{"error", "请重新登录"}}, 401);
  logouts = 0;
  auto outcome = run(user->chooseRole(KLTUserTypeTeacher));
  ASSERT_TRUE(outcome.error.has_value());
  // Receiving the 401 does not sign out by itself. Code that drops the error without asking for
  // its text leaves the user signed in.
  EXPECT_EQ(logouts, 0);
  EXPECT_EQ(KPAddition::errorMessage(*outcome.error), "请重新登录");
  EXPECT_EQ(logouts, 1);
}

// Runs each operation against each malformed shape, so signal, block, move and raw forms must all
// end in the same error code and the same text.
TEST_F(BaseServiceTest, RepliesThatAreNotJsonObjectsFailEveryForm) {
  const std::string badReply = "服务器返回的数据有误，请稍后再试";
  const auto shapes = fixture::notJsonObjectReplies();
  auto user = service<KLTUserService>();
  auto classes = service<KLTClassService>();
  struct Operation {
    std::string name, key, serviceClass;
    // A function instead of a finished signal, so that every shape gets a newly made request.
    std::function<rx::Signal<Json>()> send;
  };
  const std::vector<Operation> operations = {
      {"getVerifyCode", "getVerifyCode", "KLTUserService",
       [&] { return user->getVerifyCode(std::string("138"), "code"); }},
      {"verifyAccount", "verifyAccount", "KLTUserService",
       [&] { return user->verifyAccount(std::string("138"), std::string("1234"), std::string("v"), std::string("e")); }},
      {"autoLogin", "autoLogin", "KLTUserService", [&] { return user->autoLogin(std::string("S0")); }},
      {"chooseRole", "chooseRole", "KLTUserService", [&] { return user->chooseRole(KLTUserTypeTeacher); }},
      {"GET signal", "getClassInfo", "KLTClassService", [&] { return classes->getClassInfo(std::string("C1"), true); }},
      {"DELETE signal", "dismissClass", "KLTClassService", [&] { return classes->dismissClass(std::string("C1")); }},
      {"GET block", "getClassInfo", "KLTClassService",
       [&] { return fromBlocks([&](auto s, auto f) { classes->getClassInfo(std::string("C1"), true, s, f); }); }},
      {"DELETE block", "dismissClass", "KLTClassService",
       [&] { return fromBlocks([&](auto s, auto f) { classes->dismissClass(std::string("C1"), s, f); }); }},
      {"GET block by move", "getCurrentUserClassList", "KLTClassService",
       [&] { return fromBlocks([&](auto s, auto f) { classes->getCurrentUserClassList(KLTUserTypeTeacher, s, f); }); }},
      {"POST block", "login", "KLTUserService",
       [&] { return fromBlocks([&](auto s, auto f) { user->login(std::string("a"), std::string("p"), s, f); }); }},
      {"POST raw form", "login", "KLTUserService", [&] {
         return fromBlocks([&](auto s, auto f) {
           // The raw block must stay silent too: it receives a parsed reply, and here there is
           // none to give.
           user->postToForumServer("login", nullptr, Json{{"account", "x"}}, Json{{"account", "x"}},
                                   [](const Json&, const std::string&) { ADD_FAILURE() << "raw block called"; }, s,
                                   f);
         });
       }},
  };
  for (const auto& op : operations) {
    for (const auto& [shape, reply] : shapes) {
      SCOPED_TRACE(op.name + ": " + shape);
      server.route("*", pathOf(op.key, op.serviceClass), reply);
      auto outcome = run(op.send());
      ASSERT_TRUE(outcome.error.has_value());
      // A form that handed something over before failing would pass the error check alone, so the
      // absence of values is checked separately.
      EXPECT_TRUE(outcome.values.empty());
      // The shared code lets callers recognise an unreadable reply without comparing texts.
      EXPECT_EQ(outcome.error->code, HttpServerSource::kCannotDecodeCode);
      EXPECT_EQ(KPAddition::errorMessage(*outcome.error), badReply);
    }
  }
}

TEST_F(BaseServiceTest, TransportFailuresReadInTheAppsOwnWords) {
  struct Case {
    net::ErrorCode code;
    std::string text;
  } cases[] = {
      {net::ErrorCode::TimedOut, "网络请求超时，请稍后再试"},
      {net::ErrorCode::CannotConnect, "无法连接服务器，请稍后再试"},
      {net::ErrorCode::ConnectionLost, "网络连接中断，请稍后再试"},
      {net::ErrorCode::HostNotFound, "找不到服务器，请检查网络设置"},
      {net::ErrorCode::NotConnected, "网络未连接，请检查网络设置"},
      {net::ErrorCode::SecureConnectionFailed, "无法建立安全连接，请稍后再试"},
      {net::ErrorCode::BadStatus, "服务器出错了，请稍后再试"},
      {net::ErrorCode::ProtocolError, "服务器返回的数据有误，请稍后再试"},
      {net::ErrorCode::Unknown, "网络连接失败，请稍后再试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::int64_t>(c.code));
    net::Response response;
    // Each code gets the same English description, so the differing texts can come only from the
    // code. "The request timed out." must not reach the user even for TimedOut.
    response.error = net::makeError(c.code, "The request timed out.");
    const Error error = HttpServerSource::handleErro(response);
    // The numeric code survives the conversion, which is what the choice of text depends on.
    EXPECT_EQ(error.code, static_cast<std::int64_t>(c.code));
    EXPECT_EQ(KPAddition::errorMessage(error), c.text);
  }
  // A failing status without the server's own text reads as a server failure.
  auto user = service<KLTUserService>();
  // The empty "error" counts as no text at all. With a non-empty one, as in the 401 reply of the
  // test above, the server's own words are shown.
  answer(pathOf("chooseRole", "KLTUserService"), Json{{"error", ""}}, 500);
  auto failed = run(user->chooseRole(KLTUserTypeTeacher));
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_EQ(KPAddition::errorMessage(*failed.error), "服务器出错了，请稍后再试");
  // A real refused connection and an unreachable network, through a service.
  server.close();
  // With the server closed, its port refuses the connection, so this takes the real transport path
  // and not a hand-made response.
  auto refused = run(user->chooseRole(KLTUserTypeTeacher));
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(KPAddition::errorMessage(*refused.error), "无法连接服务器，请稍后再试");
  // The server is still closed, yet the text changes from "cannot connect" to "not connected": the
  // reachability status takes precedence over a refused connection.
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::NotReachable);
  auto offline = run(user->chooseRole(KLTUserTypeTeacher));
  // Restored before the assertions, because a failing ASSERT returns at once and would leave later
  // tests in this process offline.
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
  ASSERT_TRUE(offline.error.has_value());
  EXPECT_EQ(KPAddition::errorMessage(*offline.error), "网络未连接，请检查网络设置");
}

TEST_F(BaseServiceTest, DatesSignaturesAndJsonText) {
  // Seconds become whole milliseconds by cutting, not rounding: 0.0015 s is 1.5 ms and gives 1.
  EXPECT_EQ(KLTBaseHttpService::dateToUnixTimestamp(0.0015), 1);
  // The result has thirteen digits and does not fit in 32 bits, so callers must keep it in a
  // 64-bit type.
  EXPECT_EQ(KLTBaseHttpService::dateToUnixTimestamp(1700000000.25), 1700000000250);
  EXPECT_EQ(KLTBaseHttpService::dateToUnixTimestamp(std::nullopt), std::nullopt);
  // Empty and null values are dropped, the rest are joined in order of name, and the number 1 is
  // written as text. The four fields given therefore sign as "a=1&b=2".
  EXPECT_EQ(KLTBaseHttpService::generateEncryptSign(Json{{"b", "2"}, {"a", 1}, {"e", ""}, {"n", nullptr}}),
            VDEnhance::vdMD5("a=1&b=2"));
  // When nothing is left to sign the result is nullopt, not the digest of an empty string, so
  // callers have to handle having no signature.
  EXPECT_EQ(KLTBaseHttpService::generateEncryptSign(Json{{"e", ""}}), std::nullopt);
  EXPECT_EQ(KLTBaseHttpService::generateEncryptSign(Json::object()), std::nullopt);
  EXPECT_EQ(KLTBaseHttpService::toJson(Json{{"k", "中"}}), R"({"k":"中"})");
}

TEST_F(BaseServiceTest, WebPageAddressesStayUnderTheWebBaseAndFailWithoutOne) {
  auto messages = service<KLTMessageService>();
  auto homework = service<KLTHomeworkService>();
  // The space in the id is deliberate: it has to arrive as %20 in the address.
  auto report = [&] { return messages->get_message_report(std::string("M 1")); };
  auto topic = [&] { return homework->get_topic(std::string("T1"), std::string("U1"), KLTUserTypeParent); };
  auto analysis = [&] {
    return fromBlocks([&](auto s, auto f) {
      // The two nullopt arguments leave no trace in the address, and the Chinese name is
      // percent-encoded as its UTF-8 bytes.
      homework->get_topic(std::string("T1"), 2, std::string("H1"), std::nullopt, std::string("小明"), std::nullopt, s, f);
    });
  };
  auto reportBlock = [&] {
    return fromBlocks([&](auto s, auto f) { messages->get_message_report(std::string("M 1"), s, f); });
  };

  // Before the configuration has arrived: the empty domain and code 8192.
  for (auto make : {std::function<rx::Signal<Json>()>(report), std::function<rx::Signal<Json>()>(topic),
                    std::function<rx::Signal<Json>()>(analysis), std::function<rx::Signal<Json>()>(reportBlock)}) {
    auto outcome = run(make());
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->domain, "");
    EXPECT_EQ(outcome.error->code, 8192);
  }

  // The bases end in one slash, none or two, and each address has exactly one slash before "web".
  // A path in the base, such as "/h5", is kept. The query lists its fields by name, with
  // session_id among them.
  struct Case {
    std::string base;
    std::function<rx::Signal<Json>()> make;
    std::string url;
  } cases[] = {
      {"http://web.example.com/h5/", report,
       "http://web.example.com/h5/web/message_report?message_id=M%201&session_id=S1"},
      {"http://web.example.com/h5/", reportBlock,
       "http://web.example.com/h5/web/message_report?message_id=M%201&session_id=S1"},
      {"https://web.example.com", topic, "https://web.example.com/web/topic?session_id=S1&topic_id=T1&user_id=U1&user_type=25"},
      {"http://web.example.com//", analysis,
       "http://web.example.com/web/topic?homework_id=H1&session_id=S1&status=2&student_name=%E5%B0%8F%E6%98%8E"
       "&topic_id=T1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Set before the signal is made, so the result does not depend on whether a form reads the
    // base when made or when subscribed.
    webBase = c.base;
    auto outcome = run(c.make());
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.values, apitest::one(Json{{"url", c.url}}));
  }
  // The addresses are put together locally; neither the successes nor the failures above touch the
  // server.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(BaseServiceTest, HelpPageAddressCutsTheConfiguredQueryAndAppendsThePage) {
  Json config = apitest::bundleConfiguration(server.url("/"));
  // A reference into `config`, so the second address below is changed in place and the same
  // configuration is loaded again.
  auto& section = config["HttpResources"]["KLTHttpAPIServer"]["Resources_KLTConfigService"];
  section["get_license_weburl"] = "https://help.example.com/page?lang=zh";
  // Changing the JSON alone has no effect on the services; this call hands it to the reader and
  // sets up the address table again.
  useConfiguration(config);
  auto configService = service<KLTConfigService>();
  // The query is cut at the question mark and the page follows directly: "page?lang=zh" with "3"
  // gives "page3". No slash is inserted, so the configured address must end in one if the page
  // needs it. No session_id is added, although "S1" is set.
  EXPECT_EQ(run(configService->get_license_weburl("3")).values,
            apitest::one(Json{{"url", "https://help.example.com/page3"}}));

  section["get_license_weburl"] = "https://help.example.com/page/";
  useConfiguration(config);
  // Signed out on purpose: the help page has to open without a session.
  sessionId.reset();
  // An empty page leaves the configured address unchanged, including its final slash.
  EXPECT_EQ(run(configService->get_license_weburl("")).values,
            apitest::one(Json{{"url", "https://help.example.com/page/"}}));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(BaseServiceTest, OnlyTheLastReachabilityHandlerHearsChanges) {
  auto util = service<KLTUtilService>();
  std::vector<int> first, second;
  util->checkNetworkStatus([&](int status) { first.push_back(status); });
  util->checkNetworkStatus([&](int status) { second.push_back(status); });
  // Registering also reports the current status. Waiting for that first report and clearing both
  // lists leaves just the changes made below.
  dispatch::runMainUntil([&] { return !second.empty(); }, std::chrono::seconds(5));
  first.clear();
  second.clear();
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::NotReachable);
  // Waits for the first change to arrive before making the next, so the two cannot merge into one
  // report.
  dispatch::runMainUntil([&] { return !second.empty(); }, std::chrono::seconds(5));
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
  // The wait gives up after five seconds without failing the test itself; the comparison of
  // `second` below then reports what did not arrive.
  dispatch::runMainUntil([&] { return second.size() >= 2; }, std::chrono::seconds(5));
  EXPECT_TRUE(first.empty());
  // NotReachable is reported as 0 and WiFi as 2, in the order they were set.
  EXPECT_EQ(second, (std::vector<int>{0, 2}));
  // The shared monitor outlives the test; its handler must not keep pointing at this test's lists.
  net::Reachability::shared()->setChangeHandler({});
}

TEST_F(BaseServiceTest, TheUserServiceIsCreatedWhileTheAppsContainerIsBuilt) {
  auto names = KLTInjectionModule::eagerSingletonNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "KLTUserService"), names.end());
  // A second container next to the fixture's, built from the app's own module, because the
  // fixture's plain module would not show what the app creates at start.
  KLTInjectionModule module;
  auto built = di::Container::build(module);
  // Waking, the user service configured the shared transport for its module.
  EXPECT_EQ(built->get<HttpServerSource>()->sessionManager().config().baseUrl, server.url("/"));
  // Asking twice gives the same pointer, so the service is shared within the container.
  EXPECT_EQ(built->get<KLTUserService>(), built->get<KLTUserService>());
}

}  // namespace baseservicetest
