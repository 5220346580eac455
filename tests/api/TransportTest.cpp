// The transport as the server sees it: headers, placeholders, query and form encodings, and error mapping.
#include <gtest/gtest.h>

#include <fstream>

#include "ApiTestSupport.h"
#include "api/ApiException.h"
#include "api/HttpServerSource.h"
#include "api/KLTBooksService.h"
#include "api/KLTClassService.h"
#include "api/KLTConfigService.h"
#include "api/KLTFeedbacksService.h"
#include "api/KLTMessageService.h"
#include "api/KLTSchoolService.h"
#include "api/KLTSmsService.h"
#include "api/KLTStudentService.h"
#include "api/KLTSystemNoticeService.h"
#include "platform/device/DeviceInfo.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/net/Http.h"
#include "bench/BenchRecords.h"
#include "sandbox/wire/WireCodec.h"

namespace transporttest {

using apitest::ApiTest;
using apitest::Json;
using apitest::Pairs;
using apitest::sorted;

// The device name and version the first test overrides are static state shared by the whole
// process, so the fixture resets them after each test, before the base class tears down its own
// part.
class TransportTest : public ApiTest {
 protected:
  void TearDown() override {
    device::DeviceInfo::reset();
    ApiTest::TearDown();
  }
};

TEST_F(TransportTest, SendsAcceptAndUserAgentWithExactlyFourSeparators) {
  // Both values hold a slash on purpose, because the slash is what separates the fields of the
  // User-Agent. The name is expected to arrive as "GNU Linux" and the version as "6.1 rt", with a
  // space in its place.
  device::DeviceInfo::overrideSystemName("GNU/Linux");
  device::DeviceInfo::overrideSystemVersion("6.1/rt");
  auto config = service<KLTConfigService>();
  server.route("*", pathOf("api_v2_config", "KLTConfigService"), fixture::Reply::minimalFor("api_v2_config"));
  ASSERT_TRUE(run(config->api_v2_config()).completed);

  const auto& request = server.lastRequest();
  EXPECT_EQ(request.header("Accept"), "application/json");
  const std::string agent = request.header("User-Agent").value_or("");
  // Four separators make five fields. If the two slashes from the overrides got through, the count
  // would be six and a reader splitting on "/" would take the wrong fields.
  EXPECT_EQ(std::count(agent.begin(), agent.end(), '/'), 4) << agent;
  // Searching backwards from position 0 can match only at the start of the text, so this is a
  // prefix test.
  EXPECT_EQ(agent.rfind("GNU Linux/6.1 rt/", 0), 0u) << agent;
  EXPECT_TRUE(agent.ends_with("/Wifi")) << agent;
}

TEST_F(TransportTest, PlaceholdersFillThePathFromTheParameters) {
  // The paths are changed in a copy of the bundle configuration whose base points at the test
  // server. It is installed before the service is made and the first request goes out.
  Json config = apitest::bundleConfiguration(server.url("/"));
  Json& section = config["HttpResources"]["KLTHttpAPIServer"]["Resources_KLTStudentService"];
  section["getStudentsIdentify"] = "api/students/:oid/identify";
  section["modifyStudentsIdentify"] = "api/students/:oid";
  // None of the parameters of deleteStudent is called "missing", so this path exercises a
  // placeholder that cannot be filled.
  section["deleteStudent"] = "api/students/:missing/x";
  useConfiguration(config);
  auto students = service<KLTStudentService>();
  server.route("*", "/api/students/5/identify", fixture::Reply::json({{"ok", 1}}));
  server.route("*", "/api/students/a%2Fb", fixture::Reply::json({{"ok", 1}}));
  server.route("*", "/api/students/:missing/x", fixture::Reply::json({{"ok", 1}}));

  // GET: the placeholder is filled and the query still holds every pair.
  ASSERT_TRUE(run(students->getStudentsIdentify(std::string("5"))).completed);
  // The call passes only the oid; the session id is added on the way. Sorting both sides leaves
  // the order of the pairs out of the comparison.
  EXPECT_EQ(lastFields(), sorted({{"oid", "5"}, {"session_id", "S1"}}));

  // PUT: the used name leaves the body; a value holding "/" stays inside its path segment.
  auto modified = run(students->modifyStudentsIdentify(std::string("a/b"), std::string("妈妈"), std::nullopt));
  ASSERT_TRUE(modified.completed) << server.lastRequest().target;
  // With a bare slash the path would be /api/students/a/b, one segment longer, and would miss the
  // route. The absent last argument leaves no field behind in the body.
  EXPECT_EQ(server.lastRequest().path, "/api/students/a%2Fb");
  EXPECT_EQ(lastFields(), sorted({{"identity_name", "妈妈"}, {"session_id", "S1"}}));

  // A placeholder without a parameter stays as it is.
  ASSERT_TRUE(run(students->deleteStudent(std::string("7"))).completed);
  EXPECT_EQ(server.lastRequest().path, "/api/students/:missing/x");
}

TEST_F(TransportTest, QueryValuesTravelUnchangedWhateverTheyHold) {
  auto schools = service<KLTSchoolService>();
  auto classes = service<KLTClassService>();
  server.route("*", pathOf("getSchools", "KLTSchoolService"), fixture::Reply::minimalFor("getSchools"));
  server.route("*", pathOf("exitClass", "KLTClassService"), fixture::Reply::minimalFor("exitClass"));
  // Each value would break if it were sent without escaping: "&" and "=" would split it into
  // further pairs, "+" could be read as a space, "#" would end the query, and a typed "%20" or
  // "%2F" would be decoded into a character the user did not type.
  const std::string typed[] = {"A&B=C+D", "#5 %20 100%", "中文 学校", "a%2Fb&x"};
  for (const std::string& value : typed) {
    SCOPED_TRACE(value);
    // The absent arguments must leave no pair at all, not an empty one, while the number 2 arrives
    // as the text "2".
    ASSERT_TRUE(run(schools->getSchools(value, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2)).completed);
    EXPECT_EQ(lastFields(), sorted({{"page", "2"}, {"school_name", value}, {"session_id", "S1"}}));
    // The same values go through a DELETE as well, so the escaping is checked for a second method
    // and not just for the GET form.
    ASSERT_TRUE(run(classes->exitClass(value, std::nullopt, std::nullopt)).completed);
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(lastFields(), sorted({{"oid", value}, {"session_id", "S1"}}));
  }
}

TEST_F(TransportTest, GetWithoutParametersHasNoQuestionMark) {
  // The session id is the one pair that would be added without the call asking for it. Clearing it
  // leaves the request with no parameters.
  sessionId.reset();
  auto notices = service<KLTSystemNoticeService>();
  const std::string path = pathOf("get_system_notices", "KLTSystemNoticeService");
  server.route("*", path, fixture::Reply::minimalFor("get_system_notices"));
  ASSERT_TRUE(run(notices->get_system_notices()).completed);
  // The target is the path together with the query, so even a lone trailing "?" would make this
  // comparison fail.
  EXPECT_EQ(server.lastRequest().target, path);
}

TEST_F(TransportTest, FormBodiesNestDictionariesAndArraysWithSortedStrictlyEncodedPairs) {
  auto sms = service<KLTSmsService>();
  const std::string path = pathOf("sendSms", "KLTSmsService");
  // The operation is only the vehicle of the encoding: its fields are the test's own.
  server.route("*", path, fixture::Reply::json({{"ok", 1}}).acceptsAnyRequest());
  // The keys are written out of order, and the values cover text, a boolean, a mixed array, nested
  // objects and a null both at the top and inside "a", so one request shows the rules together.
  Json params = {{"name", "中文 & more"},
                 {"path", "a/b?c"},
                 {"flag", false},
                 {"list", {1, "二", true}},
                 {"a", {{"c", {{"d", "x"}}}, {"b", 1}, {"n", nullptr}}},
                 {"skip", nullptr}};
  ASSERT_TRUE(run(sms->postToForumServer("sendSms", nullptr, params, params)).completed);
  const auto& request = server.lastRequest();
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  // Traced through: a[b] and a[c][d] carry their brackets as %5B and %5D, the list repeats the key
  // list[] in its own order, false becomes 0 and true becomes 1, and the nulls "n" and "skip"
  // vanish. A space becomes %20, not "+", and "&" becomes %26, yet "/" and "?" stay bare in a
  // value. The session id is sorted in among the parameters.
  EXPECT_EQ(request.body,
            "a%5Bb%5D=1&a%5Bc%5D%5Bd%5D=x&flag=0&list%5B%5D=1&list%5B%5D=%E4%BA%8C&list%5B%5D=1"
            "&name=%E4%B8%AD%E6%96%87%20%26%20more&path=a/b?c&session_id=S1");
}

TEST_F(TransportTest, FailedRepliesBecomeErrorsWithStatusServerTextAndBody) {
  auto students = service<KLTStudentService>();
  const std::string path = pathOf("createStudentV3", "KLTStudentService");
  // The code 602 lies outside the status classes HTTP defines, yet it has to reach the caller
  // unchanged like the others. Its body also holds a nested list, which must survive in the error
  // beside the text.
  struct Case {
    int status;
    Json body;
    std::string description;
  } cases[] = {
      {401, {{"error", "登录已过期"}}, "登录已过期"},
      {602,
       {{"error", "孩子已存在"},
        {"users",
         {{{"student_id", "9"}, {"student_name", "小明"}, {"student_primitive_name", "小明"}, {"phone", "13800000009"},
           {"identity_name", "爸爸"}}}}},
       "孩子已存在"},
      {500, {{"error", ""}}, ""},  // no text: the client's description stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The same path is routed again in each round, so the newest reply has to replace the one
    // before it; otherwise the second round would still see 401.
    server.route("*", path, fixture::Reply::json(c.body, c.status));
    auto outcome = run(students->createStudent(std::string("小明"), std::string("妈妈"), false, std::string("C1")));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->domain, net::kErrorDomain);
    EXPECT_EQ(outcome.error->code, c.status);
    // An empty expected description means that the reply held no usable text. The exact wording is
    // then left open, but the error must still have something to show the user.
    if (!c.description.empty()) EXPECT_EQ(outcome.error->description, c.description);
    else EXPECT_FALSE(outcome.error->description.empty());
    // The error keeps the body twice, as a parsed value and as the text received. The text is
    // parsed again for the comparison, so spacing and key order do not matter.
    EXPECT_EQ(outcome.error->userInfo[HttpServerSource::kResponseObjectKey], c.body);
    EXPECT_EQ(apitest::Json::parse(outcome.error->userInfo[HttpServerSource::kResponseBodyKey].get<std::string>()),
              c.body);
  }
  // This looks at the request of the last round: the boolean false must travel as "0" and not be
  // dropped as if it were absent.
  EXPECT_EQ(server.lastRequest().field("is_must_create"), "0");
}

TEST_F(TransportTest, TransportFailuresAndUndecodableRepliesKeepTheClientsCode) {
  auto books = service<KLTBooksService>();
  const std::string path = pathOf("booksContent", "KLTBooksService");
  // The status is 200, so success here depends on the body: a reply that cannot be decoded is a
  // failure whatever its status says.
  server.route("*", path, fixture::Reply::text("<html>not json</html>", 200, "text/html").breaksContract());
  auto undecodable = run(books->booksContent(std::string("B1")));
  ASSERT_TRUE(undecodable.error.has_value());
  EXPECT_EQ(undecodable.error->code, HttpServerSource::kCannotDecodeCode);

  EXPECT_EQ(undecodable.error->description, "服务器返回的数据有误，请稍后再试");

  // A POST body that is no JSON fails the same way.
  auto feedbacks = service<KLTFeedbacksService>();
  server.route("*", pathOf("send_feedbacks", "KLTFeedbacksService"), fixture::Reply::text("OK").breaksContract());
  auto sent = run(feedbacks->send_feedbacks(std::string("hi"), 1));
  ASSERT_TRUE(sent.error.has_value());
  EXPECT_EQ(sent.error->code, HttpServerSource::kCannotDecodeCode);

  // A reply past the body limit came from a server that answered: it is a bad reply, not a lost connection.
  container->get<HttpServerSource>()->configWithModuleName(
      KLTBaseHttpService::kModuleName, [](net::SessionConfig& configuration) { configuration.maxBodyBytes = 1000; });
  // The limit was just lowered to 1000 bytes, and the 5000 letters exceed it even before the JSON
  // around them is counted. The same booksContent call is used again, so the limit is what
  // differs.
  server.route("*", path, fixture::Reply::json(Json{{"content", std::string(5000, 'x')}}).breaksContract());
  auto tooLarge = run(books->booksContent(std::string("B1")));
  ASSERT_TRUE(tooLarge.error.has_value());
  // The code tells an oversized reply from an undecodable one, while the user reads the same
  // sentence for both.
  EXPECT_EQ(tooLarge.error->code, static_cast<std::int64_t>(net::ErrorCode::TooLarge));
  EXPECT_EQ(tooLarge.error->description, "服务器返回的数据有误，请稍后再试");

  // Closing has to come last, since no later request could be answered. The connection is then
  // refused, which gives another code and another sentence than a bad reply does.
  server.close();
  auto refused = run(books->booksContent(std::string("B1")));
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(refused.error->code, static_cast<std::int64_t>(net::ErrorCode::CannotConnect));
  EXPECT_EQ(refused.error->description, "无法连接服务器，请稍后再试");
}

// A page whose messages came as their text, read back; every message must have come so.
Json readPage(Json reply) {
  // The page is taken by value, so it is the copy whose messages are turned back into objects. A
  // reply without messages is returned as it came.
  if (!reply.contains("messages")) return reply;
  for (auto& message : reply["messages"]) {
    // This has to be EXPECT: the fatal ASSERT form returns without a value, which a function
    // returning Json does not allow.
    EXPECT_TRUE(foundation::json::isDeferredObject(message)) << "a message parsed whole";
    // The text is moved out of the element and the parsed object put in its place, so afterwards
    // the page can be compared with one built as plain JSON.
    message = foundation::json::parseDeferred(std::move(message));
  }
  return reply;
}

TEST_F(TransportTest, ACompressedReplyIsReadAsItsTextAndABadOneFailsWithItsText) {
  auto messages = service<KLTMessageService>();
  const std::string path = pathOf("get_clazz_messages", "KLTMessageService");
  bench::RecordMaker maker(7);
  Json page = {{"messages", Json::array()}};
  for (std::uint64_t n = 0; n < 30; ++n) {
    // Each message is one minute older than the one before it, so the page runs from newest to
    // oldest: message 0 is at 1767225000000 ms and message 29 is 1740000 ms earlier. Casting n
    // first keeps the arithmetic signed.
    const std::int64_t createdAt = 1'767'225'000'000 - std::int64_t(n) * 60'000;
    page["messages"].push_back(maker.message(n, "5b0000000000000000000001", createdAt, 1 + int(n % 4)));
  }
  const std::string text = page.dump();
  // Dropping the last character removes the closing brace of the page. All thirty messages before
  // it are intact, so the fault shows only at the very end of the text.
  const std::string cut = text.substr(0, text.size() - 1);
  // One message broken in the middle of the page: the page is a bad reply, none of its messages a value.
  std::string damaged = text;
  // The search starts at half the length, so it hits a message well inside the page. The five
  // characters of "oid" with its quotes are replaced by the same with a colon, which gives a
  // double colon. The field must occur there, because replace throws when given the position of a
  // failed search.
  damaged.replace(damaged.find(R"("oid")", text.size() / 2), 5, R"("oid":)");
  // A page short enough to come uncompressed.
  const Json shortPage = {{"messages", Json::array({page["messages"][0]})}};
  auto identity = fixture::Reply::json(shortPage);
  // The length is that of the plain bytes, so it is right only while the body is sent
  // uncompressed.
  identity.withHeader("Content-Length", std::to_string(identity.body.size()));
  // The field arrives is compared only in cases with code 0. For failures, an empty bodyText means
  // that the kept text is not checked.
  struct Case {
    const char* name;
    fixture::Reply reply;
    std::int64_t code;  // 0: the reply arrives
    std::string bodyText;  // the body the error keeps
    Json arrives = nullptr;
  } cases[] = {
      {"messages", fixture::Reply::json(page), 0, "", page},
      {"messages uncompressed", identity, 0, "", shortPage},
      {"JSON cut short", fixture::Reply::text(cut, 200, "application/json").breaksContract(),
       HttpServerSource::kCannotDecodeCode, cut},
      {"a damaged message", fixture::Reply::text(damaged, 200, "application/json").breaksContract(),
       HttpServerSource::kCannotDecodeCode, damaged},
      {"a damaged gzip stream",
       fixture::Reply::text(wire::gzip(text).substr(0, 40) + std::string(60, 'x'), 200, "application/json")
           .withHeader("Content-Encoding", "gzip")
           .breaksContract(),
       static_cast<std::int64_t>(net::ErrorCode::CannotDecodeContent), ""},
  };
  const std::string clazz = "5b0000000000000000000001";
  // Two of the forms take callbacks and are wrapped into signals, so the loop below can run the
  // three alike. The lambdas hold references to the locals above and must not outlive this
  // function.
  const std::vector<std::pair<std::string, std::function<rx::Signal<Json>()>>> forms = {
      {"block", [&] {
         return apitest::fromBlocks([&](auto ok, auto fail) {
           messages->get_clazz_messages(clazz, KLTUserTypeTeacher, std::nullopt, std::nullopt, 1.0e9, ok, fail);
         });
       }},
      {"decoded off the main thread", [&] {
         return apitest::fromBlocks([&](auto ok, auto fail) {
           // The tag as first argument picks the overload that decodes elsewhere. Its success
           // block receives the reply as an rvalue, hence the small lambda that hands it on to ok.
           messages->get_clazz_messages(KLTMessageService::decodedOffMain, clazz, KLTUserTypeTeacher, std::nullopt, std::nullopt, 1.0e9,
                                        [ok](Json&& reply) { ok(reply); }, fail);
         });
       }},
      {"signal", [&] { return messages->get_clazz_messages(clazz, KLTUserTypeTeacher, std::nullopt, std::nullopt, 1.0e9); }},
  };
  // Five replies times three forms make fifteen runs, so a difference between the forms shows up
  // under the name given in the trace.
  for (const Case& c : cases) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(c.name) + ", " + form.first);
      server.route("*", path, c.reply);
      auto outcome = run(form.second());
      // The client offers gzip on each run, also when the server then answers with plain bytes, so
      // it has to cope with both.
      EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "gzip");
      if (!c.code) {
        ASSERT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description : "no answer");
        // Exactly one value must arrive; a second delivery of the same page would fail here.
        ASSERT_EQ(outcome.values.size(), 1u);
        EXPECT_EQ(readPage(outcome.values[0]), c.arrives);
        continue;
      }
      // Nothing of a bad reply reaches the success block; the error says it is a bad reply and keeps its text.
      EXPECT_TRUE(outcome.values.empty());
      ASSERT_TRUE(outcome.error.has_value());
      EXPECT_EQ(outcome.error->code, c.code);
      EXPECT_EQ(outcome.error->description, "服务器返回的数据有误，请稍后再试");
      // The gzip case has no text to compare: it keeps the first 40 bytes of a real stream
      // followed by 60 letters, so it starts out valid and breaks while being unpacked.
      if (!c.bodyText.empty()) {
        EXPECT_EQ(outcome.error->userInfo[HttpServerSource::kResponseBodyKey].get<std::string>(), c.bodyText);
      }
    }
  }
}

TEST_F(TransportTest, UploadsAndDownloadsReachTheServerWithTheAppsHeaders) {
  auto sms = service<KLTSmsService>();
  // The list upload and the download are called on the source directly, and taking it from the
  // service makes them run on the same one as the first upload.
  auto source = sms->serverSource;
  const std::string path = pathOf("sendSms", "KLTSmsService");
  answer(path, Json{{"stored", true}});

  // The three bytes are no real image. The part's type and file name must therefore come from the
  // arguments, not from looking at the data.
  auto memory = run(apitest::fromBlocks([&](auto ok, auto fail) {
    sms->uploadFileWithoutEncrypt(foundation::Bytes{'p', 'n', 'g'}, "file", "a.png", "image/png", "sendSms",
                                  Json{{"clazz_id", "C1"}}, nullptr, nullptr, ok, fail);
  }));
  ASSERT_TRUE(memory.completed);
  EXPECT_EQ(memory.values, apitest::one(Json{{"stored", true}}));
  {
    const auto& request = server.lastRequest();
    EXPECT_TRUE(request.header("User-Agent").has_value());
    EXPECT_EQ(request.header("Accept"), "application/json");
    const auto* file = request.part("file");
    // This is fatal because the next lines read through the pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileName, "a.png");
    EXPECT_EQ(file->contentType, "image/png");
    EXPECT_EQ(file->data, "png");
    ASSERT_NE(request.part("clazz_id"), nullptr);
    EXPECT_EQ(request.part("clazz_id")->data, "C1");
  }

  const std::string dir = foundation::Paths::temporaryDirectory();
  std::vector<std::string> files = {dir + "/one.png", dir + "/two.png"};
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // on disk before the upload reads them.
  for (const auto& f : files) std::ofstream(f) << "image " << f;
  // The success block delivers raw bytes, not JSON, so the signal passes on completion alone and
  // carries no value.
  auto list = run(rx::Signal<Json>::create([&](const rx::Subscriber<Json>& s) {
    source->asyncUploadFileList(
        files, Json::object(), "sendSms", nullptr, "KLTSmsService", nullptr,
        [s](const foundation::Bytes&) { s.sendCompleted(); }, [s](const foundation::Error& e) { s.sendError(e); });
  }));
  ASSERT_TRUE(list.completed);
  int fileParts = 0;
  // Each matching part adds one. The files hold plain text and the call names no content type, so
  // image/png cannot stem from their bytes.
  for (const auto& part : server.lastRequest().parts) fileParts += part.name == "files" && part.contentType == "image/png";
  EXPECT_EQ(fileParts, 2);

  server.route("GET", "/downloads/notes.txt", fixture::Reply::text("下载的内容"));
  const std::string target = dir + "/notes.txt";
  std::string received;
  auto download = run(rx::Signal<Json>::create([&](const rx::Subscriber<Json>& s) {
    source->asyncDownloadFileFromURL(
        server.url("/downloads/notes.txt"), Json{{"a", "1 & 2"}}, target, nullptr,
        [s, &received](const std::string& text) {
          // The text is stored before completion is signalled, so it is there once the run has
          // returned.
          received = text;
          s.sendCompleted();
        },
        [s](const foundation::Error& e) { s.sendError(e); });
  }));
  ASSERT_TRUE(download.completed);
  EXPECT_EQ(received, "下载的内容");
  // The value comes back as one item, so its "&" did not split the query in two.
  EXPECT_EQ(server.lastRequest().queryItem("a"), "1 & 2");
  std::ifstream in(target);
  // The iterators read the file byte by byte without skipping white space, which formatted input
  // would do. The same content must be in the file and in the callback.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "下载的内容");
}

TEST_F(TransportTest, AServiceWithoutModuleStopsWhenItWakes) {
  // The serviceType is overridden because the message starts with it, while moduleName is left to
  // the base class, whose version throws.
  struct Nameless : HttpService {
    std::string serviceType() const override { return "Nameless"; }
  } nameless;
  try {
    (void)nameless.moduleName();
    // Reached only if moduleName returned normally; without this line a missing exception would
    // let the test pass.
    ADD_FAILURE() << "no exception";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.name(), "Fatal Error !");
    EXPECT_EQ(e.reason(), "Nameless: Must override -[HttpService moduleName] !!!");
  }
}

}  // namespace transporttest
