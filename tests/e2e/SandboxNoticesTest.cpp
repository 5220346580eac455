// The home's notice list in the real executable against the sandbox school service, as the demo teacher: join
// requests the background poll stores are listed at once, without a restart; two quick taps on 同意 answer only the
// request under the first, whether the second comes while the answer is on its way or once the answered row has
// left and the next one slid under the finger; a pushed request says how long ago it came, in minutes, once the
// home's reload lists it again. Answers stay after a reload and a restart, at the school and for the applicants.
// The demo teacher's first home lists only the seed's few requests.
#include <algorithm>
#include <optional>
#include <regex>
#include <utility>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxnoticestest {

class SandboxNoticesTest : public SandboxTest {
 protected:
  static constexpr char kAnswer[] = "acceptOrRefuseJoinClass";

  // The "同意" buttons the app shows, top first.
  static std::vector<Json> acceptButtons(AppProcess& app) {
    auto buttons = nodesWhere(app.tree(), [](const Json& node) {
      if (node.value("class", "") != "Button" || node.value("hidden", false)) return false;
      for (const auto& child : node.value("children", Json::array()))
        if (child.value("text", "") == "同意") return true;
      return false;
    });
    std::sort(buttons.begin(), buttons.end(), [](const Json& a, const Json& b) { return topOf(a) < topOf(b); });
    return buttons;
  }
  std::size_t answersSent() const {
    return sandbox.outcomesOf("PUT", apiPath("KLTClassService", kAnswer)).size();
  }
};

TEST_F(SandboxNoticesTest, PolledJoinRequestsAreListedAtOnceAndAnsweredFromTheList) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  // The seeded requests reach the app by the notice poll alone (no push was sent for them); the home lists them as
  // soon as they are stored.
  const std::string newest = "李建军申请让孩子李欣怡加入三年级二班";
  ASSERT_TRUE(app.advanceUntilText(newest)) << app.tree().dump();
  EXPECT_TRUE(app.showsText("入班申请"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  app.advance(1);
  const auto before = acceptButtons(app);
  ASSERT_FALSE(before.empty());

  // The top 同意 answers the newest request.
  const auto top = centreOf(before.front());
  ASSERT_TRUE(top);
  app.tapAt(top->first, top->second);
  ASSERT_TRUE(app.advanceUntil([&] { return answersSent() == 1; }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", apiPath("KLTClassService", kAnswer)), "200");
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(newest); }));
  EXPECT_EQ(acceptButtons(app).size(), before.size() - 1);

  // The answered request stays answered; the others stay listed.
  expectSteady(app, {}, {newest});
  EXPECT_EQ(acceptButtons(app).size(), before.size() - 1);
}

TEST_F(SandboxNoticesTest, TwoQuickTapsOnAcceptAnswerOnlyTheRequestUnderTheFirst) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  // Three parents ask for their children to join 四年级一班; the newest request is listed on top.
  struct Applicant {
    const char* phone;
    const char* child;
    std::string request;
  };
  std::vector<Applicant> applicants{{"13900000001", "王子涵", "王丽华申请让孩子王子涵加入四年级一班"},
                                    {"13900000003", "张浩然", "张海燕申请让孩子张浩然加入四年级一班"},
                                    {"13900000005", "陈宇轩", "陈秀英申请让孩子陈宇轩加入四年级一班"}};
  const std::string classId = sandbox.classIdOf("400101");
  for (const auto& applicant : applicants) {
    const auto asked = sandbox.apiPost("joinClass", {{"session_id", sandbox.sessionOf(applicant.phone)},
                                                     {"clazz_id", classId},
                                                     {"user_type", "25"},
                                                     {"student_ids", sandbox.studentIdOf(applicant.child)}});
    ASSERT_EQ(asked.status, 200) << asked.body;
    ASSERT_TRUE(app.advanceUntilText(applicant.request));
    // The next request comes a second later, so that the list's order is the order of asking.
    sandbox.advanceClock(1);
  }
  // What the applicant's app hears of the child's request: 6 waiting, 4 joined.
  const auto statusOf = [&](const Applicant& applicant) -> std::int64_t {
    const std::string student = sandbox.studentIdOf(applicant.child);
    const auto reply = sandbox.apiSend("GET", "get_class_student_status", {{"session_id", sandbox.sessionOf(applicant.phone)},
                                                                           {"oid", classId},
                                                                           {"student_ids", student}}).json();
    for (const auto& entry : reply.value("students", Json::array()))
      if (entry.value("student_id", "") == student) return entry.value("student_status", std::int64_t{0});
    return 0;
  };
  const auto doubleTapTop = [&](bool waitForTheRowToLeave) {
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
    const auto buttons = acceptButtons(app);
    ASSERT_FALSE(buttons.empty());
    const auto top = centreOf(buttons.front());
    ASSERT_TRUE(top);
    const auto answers = answersSent();
    app.tapAt(top->first, top->second);
    // The school may answer before the finger comes down again, and the next request slide under it.
    if (waitForTheRowToLeave) {
      ASSERT_TRUE(app.waitFor([&] { return answersSent() > answers && acceptButtons(app).size() < buttons.size(); }));
    }
    app.advance(0.1);
    app.tapAt(top->first, top->second);
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(2);
    ASSERT_TRUE(app.advanceUntilNoRequests());
    EXPECT_EQ(answersSent(), answers + 1);
    EXPECT_EQ(acceptButtons(app).size(), buttons.size() - 1);
  };

  {
    SCOPED_TRACE("the second tap while the answer is on its way");
    doubleTapTop(false);
  }
  {
    SCOPED_TRACE("the second tap once the answered row has left");
    doubleTapTop(true);
  }
  // The two newest requests were accepted, the oldest waits: so the school and the applicants' apps say.
  EXPECT_EQ(sandbox.outcomesOf("PUT", apiPath("KLTClassService", kAnswer)), (std::vector<std::string>{"200", "200"}));
  EXPECT_EQ(statusOf(applicants[2]), 4);
  EXPECT_EQ(statusOf(applicants[1]), 4);
  EXPECT_EQ(statusOf(applicants[0]), 6);
  // The teacher's list keeps the waiting request after the reloads and a restart.
  expectSteady(app, {applicants[0].request}, {applicants[1].request, applicants[2].request});
}

TEST_F(SandboxNoticesTest, APushedJoinRequestSaysHowManyMinutesAgoItCame) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());

  // The school stamps the request at the app's moment.
  levelClocks(app);
  ASSERT_FALSE(HasFatalFailure());
  const auto asked = sandbox.apiPost("joinClass", {{"session_id", sandbox.sessionOf(kDemoParent)},
                                                   {"clazz_id", sandbox.classIdOf("400101")},
                                                   {"user_type", "25"},
                                                   {"student_ids", sandbox.studentIdOf("王子涵")}});
  ASSERT_EQ(asked.status, 200) << asked.body;
  const std::string request = "王丽华申请让孩子王子涵加入四年级一班";
  // The push comes in real time and the app lists it without its clock moving: the clock stands at the stamp's
  // moment until the request shows, however long the push takes (moving it meanwhile, a tenth of a second a step,
  // would age the request by a minute in a few seconds of a busy machine).
  ASSERT_TRUE(app.waitFor([&] { return app.showsText(request); })) << app.tree().dump();
  EXPECT_TRUE(app.showsText("刚刚"));

  // Ten minutes on, the home's reload lists it again with the time that has passed.
  advancePastReloads(app);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  // The home's poll runs every ten minutes from the sign-in, a little before the request came: the reload ten
  // minutes on shows the minutes between the request and that poll, just under ten (or ten, when the flow was quick).
  static const std::regex minutesAgo("^(8|9|10)分钟前$");
  EXPECT_TRUE(app.advanceUntil([&] {
    const auto texts = app.texts();
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& text) { return std::regex_match(text, minutesAgo); });
  })) << app.tree().dump();
  EXPECT_TRUE(app.showsText(request));
  EXPECT_FALSE(app.showsText("1小时前"));
}

TEST_F(SandboxNoticesTest, TheDemoTeachersFirstHomeListsOnlyAFewRequests) {
  // A new phone of the demo teacher, as `make run` starts it: the seed's waiting requests are listed, one or two of
  // them, so that the list takes the upper part of the screen and not all of it.
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("李建军申请让孩子李欣怡加入三年级二班"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  app.advance(1);
  const auto requests = acceptButtons(app);
  ASSERT_GE(requests.size(), 1u);
  EXPECT_LE(requests.size(), 2u);
  const double lastRequest = topOf(requests.back()) + requests.back()["frame"][3].get<double>();
  EXPECT_LT(lastRequest, 667.0 / 2);
}

}  // namespace sandboxnoticestest
}  // namespace e2e
