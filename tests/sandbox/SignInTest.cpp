// Sign-in and the account operations, through HTTP against an in-process sandbox.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace signintest {

using SignInTest = SandboxFixture;

// Runs in two stages on one data directory: a table of requests first, then a restart with a limit
// of two codes a day. Counts from the first stage carry into the second, so one more accepted row
// for kTeacher in the table would move the point where the limit strikes.
TEST_F(SignInTest, CodeRequestsAreRefusedForBadNumbersOrClientsAndCountedPerDay) {
  struct Case {
    const char* name;
    Params params;
    int status;
  } cases[] = {
      {"roster number", {{"phone", kTeacher}, {"code", kClientCode}}, 200},
      {"unknown number", {{"phone", "13700000000"}, {"code", kClientCode}}, 200},
      {"no number", {{"code", kClientCode}}, 400},
      {"short number", {{"phone", "1380000"}, {"code", kClientCode}}, 400},
      {"letters", {{"phone", "1380000000a"}, {"code", kClientCode}}, 400},
      {"wrong client code", {{"phone", kTeacher}, {"code", "x"}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = api("POST", "getVerifyCode", c.params);
    EXPECT_EQ(answer.status, c.status) << answer.raw;
    if (c.status == 200) {
      EXPECT_FALSE(answer.body.value("value", "").empty());
    } else {
      EXPECT_FALSE(answer.body.value("error", "").empty());
    }
  }
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "code for " + kTeacher + ": " + sandbox::kSignInCode), lines.end());

  // kTeacher's count stands at one here: the 403 for the wrong client code was not counted. The
  // next request is the second and passes, the third gets 601.
  startServer(/*codeLimit=*/2);
  // The roster number asked once above (same data directory): one more, then the limit.
  EXPECT_EQ(api("POST", "getVerifyCode", {{"phone", kTeacher}, {"code", kClientCode}}).status, 200);
  auto limited = api("POST", "getVerifyCode", {{"phone", kTeacher}, {"code", kClientCode}});
  EXPECT_EQ(limited.status, 601);
  EXPECT_NE(limited.body.value("error", "").find("验证码"), std::string::npos);
  // The limit holds for each number by itself: kTeacher2 has not asked yet, so it still gets a
  // code while kTeacher is refused.
  EXPECT_EQ(api("POST", "getVerifyCode", {{"phone", kTeacher2}, {"code", kClientCode}}).status, 200);
}

// A school started on a chosen moment keeps its clock from there: the seed is dated back from it, what it writes
// is stamped with it, and the code limit counts the days of its own calendar.
TEST_F(SignInTest, ASchoolStartedOnAChosenMomentDatesEverythingFromIt) {
  // The start moment is for a new school, so an empty directory takes the place of the fixture's
  // before the server starts again.
  QTemporaryDir fresh;
  dir.swap(fresh);
  std::tm local{};
  local.tm_year = 2026 - 1900;
  // tm_mon counts from zero, so 10 is November. The time of 23:59 leaves one minute to midnight,
  // which the end of the test steps over.
  local.tm_mon = 10;
  local.tm_mday = 18;
  local.tm_hour = 23;
  local.tm_min = 59;
  // A negative value lets mktime work out whether daylight saving time applies.
  local.tm_isdst = -1;
  // mktime gives seconds, while the sandbox's times are in milliseconds.
  const std::int64_t start = static_cast<std::int64_t>(std::mktime(&local)) * 1000;
  startServer(/*codeLimit=*/1, start);
  // The clock runs on while the test works, so a time may be up to a minute late, but not a
  // millisecond early.
  const auto near = [](std::int64_t ms, std::int64_t expected) { return ms >= expected && ms < expected + 60'000; };

  // Advancing by zero seconds reads the clock without moving it.
  const auto clock = request("POST", "control/advance-clock", {{"seconds", "0"}});
  EXPECT_TRUE(near(clock.body.value("now", std::int64_t{0}), start)) << clock.raw;
  const auto seeded = inSandbox([&] { return server->store().get("messages", "5e0000000000000000000001"); });
  ASSERT_TRUE(seeded);
  // Adding the 81269 minutes (56 days, 10 hours and 29 minutes) back to the seeded time must give
  // the start.
  EXPECT_TRUE(near(seeded->value("created_at", std::int64_t{0}) + 81269LL * 60'000, start))  // its "minutes_ago"
      << seeded->dump();
  const auto sent = sendMessage(sessionOf(kTeacher), kClassA, "明天上午九点开家长会");
  EXPECT_TRUE(near(sent.value("created_at", std::int64_t{0}), start)) << sent.dump();

  // The teacher's one code of that day went to the sign-in above; a minute on it is the next day.
  EXPECT_EQ(api("POST", "getVerifyCode", {{"phone", kTeacher}, {"code", kClientCode}}).status, 601);
  request("POST", "control/advance-clock", {{"seconds", "60"}});
  EXPECT_EQ(api("POST", "getVerifyCode", {{"phone", kTeacher}, {"code", kClientCode}}).status, 200);
}

TEST_F(SignInTest, RosterNumberSignsInWithTheFixedCodeOnly) {
  auto code = api("POST", "getVerifyCode", {{"phone", kTeacher}, {"code", kClientCode}});
  const std::string value = code.body.value("value", "");
  // Each refused row spoils one part of the right combination: the code, the value or the number.
  // The right row comes last, so it also shows that a wrong code or a wrong number sent with a
  // value does not use that value up.
  struct Case {
    const char* name;
    std::string phone, code, value;
    int status;
  } cases[] = {
      {"wrong code", kTeacher, "9999", value, 400},
      {"value of no request", kTeacher, sandbox::kSignInCode, "nothing", 400},
      {"value of another number", kTeacher2, sandbox::kSignInCode, value, 400},
      {"right code", kTeacher, sandbox::kSignInCode, value, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = api("POST", "verifyAccount", {{"phone", c.phone}, {"rand_chars", c.code}, {"value", c.value}});
    EXPECT_EQ(answer.status, c.status) << answer.raw;
  }
  auto signedIn = signIn(kTeacher);
  EXPECT_EQ(signedIn["user_type"], 75);
  EXPECT_EQ(signedIn["user_status"], 1);
  EXPECT_EQ(signedIn["name"], "林晓雯");
  EXPECT_EQ(signedIn["phone"], kTeacher);
  EXPECT_TRUE(wire::isHexId(signedIn.value("oid", "")));
  EXPECT_EQ(signIn(kParent)["user_type"], 25);
}

// The calls follow the order of a real sign-up, all on the session of the first sign-in: status 41
// without a role, activation, the choice of a role, then the name.
TEST_F(SignInTest, UnknownNumberSignsUpThroughActivationAndRoleChoice) {
  auto signedIn = signIn("13700000099");
  EXPECT_EQ(signedIn["user_status"], 41);
  EXPECT_EQ(signedIn["user_type"], 0);
  const std::string session = signedIn["session_id"];

  auto activated = api("PUT", "activationAccount", {}, session);
  ASSERT_EQ(activated.status, 200) << activated.raw;
  EXPECT_EQ(activated.body["user"]["phone"], "13700000099");
  EXPECT_EQ(activated.body["user"]["user_type"], 0);

  // 10 is a number but no role that can be chosen, and "parent" is not a number. Neither refusal
  // may keep the valid choice after them from working.
  EXPECT_EQ(api("PUT", "chooseRole", {{"user_type", "10"}}, session).status, 400);
  EXPECT_EQ(api("PUT", "chooseRole", {{"user_type", "parent"}}, session).status, 400);
  EXPECT_EQ(api("PUT", "chooseRole", {{"user_type", "25"}}, session).status, 200);
  EXPECT_EQ(api("PUT", "editInfo", {{"name", "新家长"}}, session).body["name"], "新家长");

  // A second sign-in reads the account as it was stored, so the role, status and name are not just
  // echoes of the calls that set them.
  auto again = signIn("13700000099");
  EXPECT_EQ(again["user_type"], 25);
  EXPECT_EQ(again["user_status"], 1);
  EXPECT_EQ(again["name"], "新家长");
  // The first session still works after the second sign-in, and a parent without children gets an
  // empty array, not null or a missing key.
  EXPECT_EQ(api("GET", "getStudentNum", {{"user_type", "25"}}, session).body["students"], Json::array());
}

TEST_F(SignInTest, AutomaticSignInKeepsTheSessionUntilItIsRevoked) {
  const std::string session = sessionOf(kParent);
  auto again = api("PUT", "autoLogin", {{"session_id", session}});
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["session_id"], session);
  EXPECT_EQ(again.body["user_type"], 25);

  // Exactly one session is revoked, because autoLogin gave back the existing one and did not add a
  // second.
  EXPECT_EQ(inSandbox([&] { return server->service().revokeSessionsOf(kParent); }), 1);
  // A revoked session must be refused alike, with the same status and message, by the automatic
  // sign-in and by ordinary calls.
  for (const auto& [method, name] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", "autoLogin"}, {"GET", "getStudentNum"}, {"GET", "api_v2_config_after_login_config"}}) {
    SCOPED_TRACE(name);
    auto refused = api(method, name, {{"user_type", "25"}}, session);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body["error"], "登录已失效，请重新登录");
  }
  // A session nobody holds is a failed sign-in (401); no session at all is a malformed request
  // (400).
  EXPECT_EQ(api("PUT", "autoLogin", {{"session_id", "0123"}}).status, 401);
  EXPECT_EQ(api("PUT", "autoLogin", {}).status, 400);
  // A new code sign-in gives a new live session.
  EXPECT_EQ(api("GET", "getStudentNum", {{"user_type", "25"}}, sessionOf(kParent)).status, 200);
}

TEST_F(SignInTest, RenamingRefusesAnEmptyName) {
  const std::string session = sessionOf(kTeacher);
  EXPECT_EQ(api("PUT", "editInfo", {{"name", ""}}, session).status, 400);
  EXPECT_EQ(api("PUT", "editInfo", {{"name", "林老师"}}, session).status, 200);
  // Checked through a new sign-in, so it is the stored name that counts, not the answer to the
  // edit.
  EXPECT_EQ(signIn(kTeacher)["name"], "林老师");
}

}  // namespace signintest
}  // namespace sandboxtest
