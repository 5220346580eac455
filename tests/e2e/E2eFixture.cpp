/*
 * Scripts the replies of a working server, drives the app through its launch flow and a code
 * sign-in, and reads back what it did from the recorded requests, its store file and its WebSocket
 * frames. Routes and request lookups both go through apiPath, so a reply is scripted under the
 * same path its requests are later counted by. The sign-in steps build on each other: start
 * screen, phone screen, code request, then the digits, each expecting the screen the one before it
 * left. Steps that send a request count the earlier ones first and wait for the count to grow.
 */
#include "tests/e2e/E2eFixture.h"

#include <sqlite3.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"

namespace e2e {

std::string apiPath(const std::string& service, const std::string& key) {
  // Read once, on the first call, and kept for the whole process; the resource path has to be set
  // before the main bundle is asked for the list.
  static const Json config = [] {
    foundation::Bundle::setMainResourcePath(KOLUMTA_BUNDLE);
    return foundation::Bundle::main().propertyListResource("NetworkConfig").value_or(Json::object());
  }();
  // Points into the static configuration, so it outlives the loop. The search does not stop at a
  // match: if two modules hold the key, the later one wins.
  const Json* path = nullptr;
  const auto modules = config.find("HttpResources");
  if (modules != config.end() && modules->is_object()) {
    for (const auto& entries : *modules) {
      const auto section = entries.find("Resources_" + service);
      if (section != entries.end() && section->contains(key)) path = &(*section)[key];
    }
  }
  // ADD_FAILURE marks the test as failed without ending it, so a path still has to be returned.
  if (!path || !path->is_string()) {
    ADD_FAILURE() << "no resource key " << key << " of " << service << " in the bundle's network configuration";
    return "/?" + key;
  }
  return "/" + path->get<std::string>();
}

// A file that does not open and a statement that does not compile both give no rows, just like a
// query without matches, so a caller can poll before the app has written anything.
std::vector<Row> queryStore(const std::string& path, const std::string& sql) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
    sqlite3_close(db);
    return rows;
  }
  // The app may be writing to the same file; a locked database is retried for up to 2 s before the
  // step fails.
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        // NULL becomes nullopt and so stays distinct from an empty string.
        row[sqlite3_column_name(statement, i)] = text ? std::optional<std::string>(text) : std::nullopt;
      }
      rows.push_back(std::move(row));
    }
  }
  // The statement goes first: sqlite3_close refuses a connection that still has one open.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

void E2eTest::SetUp() {
  // What a working server answers to the requests every run makes; tests replace what they are about.
  answer("GET", "KLTConfigService", "api_v2_config", fixture::Reply::json({{"common", {{"web_url", server.url("/")}}}}));
  answer("GET", "KLTConfigService", "api_v2_config_after_login_config", fixture::Reply::json(msConfiguration()));
  answer("GET", "KLTSystemNoticeService", "get_system_notices", fixture::Reply::json({{"system_notices", Json::array()}}));
  answer("GET", "KLTMessageService", "get_clazz_messages", fixture::Reply::json({{"messages", Json::array()}}));
  answer("GET", "KLTMsgCommentService", "get_user_comments", fixture::Reply::json({{"comments", Json::array()}}));
  answer("POST", "KLTUserService", "getVerifyCode", fixture::Reply::json({{"value", "v-e2e"}, {"encryption", "e-e2e"}}));
}

void E2eTest::TearDown() {
  if (HasFailure()) {
    std::string tail = app.stderrText();
    // Keeps the last 4000 bytes, where the output nearest the failure is.
    if (tail.size() > 4000) tail = tail.substr(tail.size() - 4000);
    std::fprintf(stderr, "---- the app's stderr (end) ----\n%s\n", tail.c_str());
  }
  app.stop();
}

bool E2eTest::startApp(bool virtualTime, std::vector<std::string> extraArgs) {
  AppProcess::Options options;
  options.server = server.url("/");
  options.virtualTime = virtualTime;
  options.extraArgs = std::move(extraArgs);
  return app.start(options);
}

void E2eTest::answer(const std::string& method, const std::string& service, const std::string& key,
                     fixture::Reply reply) {
  server.route(method, apiPath(service, key), std::move(reply));
}

std::vector<fixture::RecordedRequest> E2eTest::requestsTo(const std::string& service, const std::string& key) const {
  const std::string path = apiPath(service, key);
  std::vector<fixture::RecordedRequest> out;
  for (const auto& r : server.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

Json E2eTest::userReply(std::int64_t userType, std::int64_t userStatus) {
  return {{"phone", kPhone},     {"oid", kTeacher},        {"session_id", kSession},
          {"name", "王老师"},    {"user_type", userType}, {"user_status", userStatus}};
}

Json E2eTest::msConfiguration() const {
  return {{"common",
           {{"ms_address", {{{"ip", "127.0.0.1:" + std::to_string(server.port()) + "/"}, {"recommonded", 1}}}},
            {"book_config", {{"version", Json::object()}, {"subject", Json::object()}, {"grade", Json::object()}}}}}};
}

// Polls because the app saves the record in its own time; nullopt means no row appeared before the
// wait ended.
std::optional<Row> E2eTest::storedUser(const std::string& phone) {
  std::optional<Row> found;
  app.waitFor([&] {
    auto rows = queryStore(app.storePath(), "SELECT phone, oid, session_id, user_type FROM KLTUserEntity WHERE phone = '" +
                                                phone + "'");
    if (rows.empty()) return false;
    found = rows.front();
    return true;
  });
  return found;
}

void E2eTest::passLaunchFlow(bool guideDue) {
  // The splash fades in over 0.5 s and stays 2 s; the guide (or the end of the flow) fades in over 0.5 s.
  app.advance(2.5);
  app.advance(0.5);
  if (guideDue) {
    // A swipe to the second page, then its finish button (an invisible button over the lower part of the page).
    app.pan({{330, 300}, {200, 300}, {40, 300}}, 0.3);
    app.advance(1);
    // The tap lands at y = 667 - 50 - 22 = 595.
    app.tapAt(187.5, 667 - 50 - 22);
  }
  // The flow is dismissed; the automatic sign-in's answer switches the root one second after the start.
  app.advance(1);
}

// A failed ASSERT leaves only this function, so callers have to check for a fatal failure before
// their next step.
void E2eTest::startAtSignIn() {
  ASSERT_TRUE(startApp());
  passLaunchFlow();
  ASSERT_TRUE(app.waitFor([&] { return atStartScreen(); }));
}

void E2eTest::openPhoneScreen() {
  ASSERT_TRUE(app.tapText("登录"));
  app.advance(1);  // the push ends
  ASSERT_TRUE(app.waitForText("发送验证码"));
}

void E2eTest::requestCode(const std::string& phone) {
  // The number field has the keyboard; a person types key by key.
  for (const char ch : phone) app.type(std::string(1, ch));
  // Counted just before the tap, so that a code request made earlier in the test does not end the
  // wait.
  const auto before = requestsTo("KLTUserService", "getVerifyCode").size();
  ASSERT_TRUE(app.tapText("发送验证码"));
  ASSERT_TRUE(waitUntil([&] { return requestsTo("KLTUserService", "getVerifyCode").size() > before; }));
  // Matched as part of a title, since the button's text also carries the countdown, as in
  // "重发验证码<57秒>".
  ASSERT_TRUE(app.advanceUntilText("重发验证码", false));
  app.advance(1);  // the push ends
}

// Does not wait for the sign-in request; a caller that does has to take its request count before
// calling this.
void E2eTest::typeCode(const std::string& digits) {
  for (const char ch : digits) app.type(std::string(1, ch));
}

void E2eTest::signInByCode(const Json& reply) {
  // Scripted before the app starts, so the reply is in place when the fourth digit sends the
  // request.
  answer("POST", "KLTUserService", "verifyAccount", fixture::Reply::json(reply));
  startAtSignIn();
  if (HasFatalFailure()) return;
  openPhoneScreen();
  if (HasFatalFailure()) return;
  requestCode();
  if (HasFatalFailure()) return;
  const auto before = requestsTo("KLTUserService", "verifyAccount").size();
  typeCode();
  // Ends when the server has the request; the app may not have handled the reply yet, so callers
  // wait for the screen they expect.
  ASSERT_TRUE(waitUntil([&] { return requestsTo("KLTUserService", "verifyAccount").size() > before; }));
}

// The home screen: the side bar's left item carries the app's name.
bool E2eTest::atHome() { return app.showsText("Kolumta 班级"); }

bool E2eTest::atStartScreen() { return app.showsText("登录") && app.showsText("注册"); }

// Goes through the connection's frames from the first one on each call. A frame that cannot be
// read fails the test and is left out, so positions in the result count readable packages only.
std::vector<wire::Package> E2eTest::framesOf(std::size_t connection) {
  std::vector<wire::Package> out;
  for (const auto& frame : server.wsConnection(connection).received) {
    auto plain = wire::decrypt(wire::Bytes(frame.data.begin(), frame.data.end()));
    EXPECT_TRUE(plain) << "a frame that does not decipher";
    if (!plain) continue;
    auto package = wire::decode(*plain);
    EXPECT_TRUE(package) << "a frame too short for a package";
    if (package) out.push_back(*package);
  }
  return out;
}

void E2eTest::pushFrame(std::size_t connection, const wire::Header& header, const std::string& body) {
  // Encoded first and then encrypted, the reverse of the order in framesOf.
  const auto frame = wire::encrypt(wire::encode(header, wire::bytesOf(body)));
  server.wsSendBinary(connection, std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
}

std::size_t E2eTest::frameBarrier(std::size_t connection) {
  // A new number for each barrier keeps the answer to an earlier one from matching: the first
  // sends "barrier-1" with 0x7001, the second "barrier-2" with 0x7002.
  const std::string token = "barrier-" + std::to_string(++barriers_);
  auto request = wire::addressed(1, 1, 0x7000 + barriers_, kTeacher);
  pushFrame(connection, request, token);
  std::optional<std::size_t> position;
  const bool answered = waitUntil([&] {
    const auto frames = framesOf(connection);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The answer is known by its two types and by carrying the token back as its body.
      if (frames[i].header.mainType == 1 && frames[i].header.serviceType == 1 &&
          frames[i].body == wire::bytesOf(token)) {
        // The index equals the number of packages before the answer: with two ahead of it, it is
        // 2.
        position = i;
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(answered) << "the app did not answer the acknowledgement request " << token;
  // Without an answer this gives 0, the same as an answer that came first; only the failed
  // expectation above tells them apart.
  return position.value_or(0);
}

}  // namespace e2e
