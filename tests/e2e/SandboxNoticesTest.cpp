// The home's notice list in the real executable against the sandbox school service, as the demo teacher: join
// requests the background poll stores are listed at once, without a restart; a quick second tap on 同意, made while
// the answered row leaves and the next one slides under the finger, answers nothing more; a pushed request says how
// long ago it came, in minutes, once the home's reload lists it again. Answers stay after a reload and a restart.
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

TEST_F(SandboxNoticesTest, PolledJoinRequestsAreListedAtOnceAndAQuickSecondTapAnswersNothingMore) {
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
  ASSERT_GE(before.size(), 2u);

  // Two taps on the top 同意 in quick succession: the first answers the newest request, the second lands on the row
  // that slid up in its place and is not taken.
  const auto top = centreOf(before.front());
  ASSERT_TRUE(top);
  app.tapAt(top->first, top->second);
  app.advance(0.1);
  app.tapAt(top->first, top->second);
  ASSERT_TRUE(app.advanceUntil([&] { return answersSent() >= 1; }));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(newest); }));
  app.advance(2);
  EXPECT_EQ(answersSent(), 1u);
  EXPECT_EQ(acceptButtons(app).size(), before.size() - 1);

  // At a finger's pace the next request is answered as usual.
  const auto next = acceptButtons(app);
  ASSERT_FALSE(next.empty());
  const auto nextTop = centreOf(next.front());
  ASSERT_TRUE(nextTop);
  app.tapAt(nextTop->first, nextTop->second);
  ASSERT_TRUE(app.advanceUntil([&] { return answersSent() == 2; }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", apiPath("KLTClassService", kAnswer)), "200");
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.advanceUntil([&] { return acceptButtons(app).size() == before.size() - 2; }));

  // The answered requests stay answered.
  expectSteady(app, {"三年级二班"}, {newest, "郑晓燕申请让孩子郑一鸣加入三年级二班"});
  EXPECT_EQ(acceptButtons(app).size(), before.size() - 2);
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
  ASSERT_TRUE(app.advanceUntilText(request));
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

}  // namespace sandboxnoticestest
}  // namespace e2e
