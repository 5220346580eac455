// Notices and members in the real executable against the sandbox school service: every join request the demo
// teacher has is listed on the home (at the next start when polled, at once when pushed) and can be answered there,
// and stays answered after the next reload and a restart; the applicant's running app hears of the answer (accepted:
// the child's new class shows once the notice is confirmed, with its latest messages; refused: nothing joins), and
// neither notice comes back;
// the class message screen's tool bar opens the class member list with the class's teachers and pupils.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxmemberstest {

class SandboxMembersTest : public SandboxTest {
 protected:
  static constexpr char kApplicant[] = "13900000013";  // 郑晓燕: her child 郑一鸣 is in no class yet
  static constexpr char kApplicantHome[] = "郑晓燕，欢迎来到班级";

  // The session the app keeps for its signed-in user (another sign-in of that user would end it).
  static std::string sessionIn(AppProcess& app) {
    const auto rows = storedSessions(app);
    return rows.empty() ? "" : rows[0].at("session_id").value_or("");
  }
  // The teacher's running app answers a request that 郑晓燕 sends for 郑一鸣 to join 四年级一班 while her own app
  // shows her home; her app hears of the answer, which she confirms. Both apps end at their homes.
  void answerARequestWhileTheApplicantLooksOn(AppProcess& teacher, AppProcess& applicant, bool accept,
                                              const std::string& answerText);
  // The centre of the "同意" button nearest the top of what the app shows: the newest join request's.
  static std::optional<std::pair<double, double>> topAcceptButton(AppProcess& app) {
    const auto buttons = nodesWhere(app.tree(), [](const Json& node) {
      if (node.value("class", "") != "Button") return false;
      for (const auto& child : node.value("children", Json::array()))
        if (child.value("text", "") == "同意") return true;
      return false;
    });
    if (buttons.empty()) return std::nullopt;
    return centreOf(*std::min_element(buttons.begin(), buttons.end(),
                                      [](const Json& a, const Json& b) { return topOf(a) < topOf(b); }));
  }

  // The content of a class's newest message, as the school keeps it.
  std::string latestMessageOf(const std::string& classNumber) const {
    const auto rows = queryStore(sandbox.statePath(),
                                 "SELECT json_extract(body, '$.content') AS content FROM docs WHERE kind = 'messages' "
                                 "AND json_extract(body, '$.clazz_id') = '" + sandbox.classIdOf(classNumber) +
                                     "' ORDER BY json_extract(body, '$.created_at') DESC LIMIT 1");
    return rows.empty() ? "" : rows[0].at("content").value_or("");
  }

  // The member list of 三年级二班 on the phone of its other teacher, 周建国.
  AppProcess& otherTeachersList() {
    AppProcess& other = newApp();
    openClassFromHome(other, "13800000002", "三年级二班");
    if (HasFatalFailure()) return other;
    EXPECT_TRUE(other.advanceUntilText("位班级成员"));
    other.advance(1);
    EXPECT_TRUE(other.tapText("位班级成员"));
    EXPECT_TRUE(other.advanceUntilText("林晓雯老师"));
    EXPECT_TRUE(other.advanceUntilNoRequests());
    return other;
  }
};

void SandboxMembersTest::answerARequestWhileTheApplicantLooksOn(AppProcess& teacher, AppProcess& applicant,
                                                                bool accept, const std::string& answerText) {
  signInDemoTeacherToClassList(teacher);
  ASSERT_FALSE(HasFatalFailure());
  signInToHome(applicant, kApplicant);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(applicant.advanceUntilText(kApplicantHome));
  ASSERT_TRUE(applicant.advanceUntilNoRequests());

  const std::string child = sandbox.studentIdOf("郑一鸣");
  const auto asked = sandbox.apiPost("joinClass", {{"session_id", sessionIn(applicant)},
                                                   {"clazz_id", sandbox.classIdOf("400101")},
                                                   {"user_type", "25"},
                                                   {"student_ids", child}});
  ASSERT_EQ(asked.status, 200) << asked.body;
  const std::string request = "郑晓燕申请让孩子郑一鸣加入四年级一班";
  ASSERT_TRUE(teacher.advanceUntilText(request));
  ASSERT_TRUE(teacher.advanceUntilNoRequests());
  const std::string answer = apiPath("KLTClassService", "acceptOrRefuseJoinClass");
  if (accept) {
    const auto button = topAcceptButton(teacher);
    ASSERT_TRUE(button);
    teacher.tapAt(button->first, button->second);
  } else {
    ASSERT_TRUE(teacher.tapText("拒绝"));
  }
  ASSERT_TRUE(teacher.advanceUntil([&] { return !sandbox.outcomesOf("PUT", answer).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", answer), "200");
  EXPECT_TRUE(teacher.advanceUntil([&] { return !teacher.showsText(request); }));

  // The answer is pushed to the applicant's running app, whose home lists it over her page until she confirms it.
  ASSERT_TRUE(applicant.advanceUntilText(answerText)) << applicant.tree().dump();
  EXPECT_TRUE(applicant.showsText(accept ? "申请已通过" : "申请未通过"));
  ASSERT_TRUE(applicant.advanceUntilNoRequests());
  ASSERT_TRUE(applicant.tapText("知道了"));
  ASSERT_TRUE(applicant.advanceUntil([&] { return !applicant.showsText(answerText); })) << applicant.tree().dump();
  ASSERT_TRUE(applicant.advanceUntilNoRequests());
}

TEST_F(SandboxMembersTest, AnAcceptedRequestReachesTheApplicantsRunningAppAndHerHomeShowsTheClass) {
  AppProcess& teacher = newApp();
  AppProcess& applicant = newApp();
  const std::string answerText = "林晓雯同意了郑一鸣加入四年级一班";
  answerARequestWhileTheApplicantLooksOn(teacher, applicant, true, answerText);
  ASSERT_FALSE(HasFatalFailure());
  // Confirmed, the notice reloads her classes: the child's row and its new class.
  EXPECT_TRUE(applicant.advanceUntil(
      [&] { return applicant.showsText("郑一鸣的班级") && applicant.showsText("四年级一班"); }));
  // The class had been talking before she joined: its latest messages came with the answer, as to a member's new
  // device. Her home shows the newest on the class's row, and the class opens with it, without a pull-down.
  const std::string latest = latestMessageOf("400101");
  ASSERT_FALSE(latest.empty());
  EXPECT_TRUE(applicant.advanceUntilText(latest, false)) << applicant.tree().dump();
  EXPECT_FALSE(applicant.showsText("还没有消息"));
  openClassRow(applicant, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(applicant.advanceUntilText(latest)) << applicant.tree().dump();
  applicant.tapAt(20, 42);
  ASSERT_TRUE(applicant.advanceUntil([&] { return atHome(applicant); }));

  // After the next reload, and after a restart of each app: the class stays with its messages, the answered request
  // and the answer do not come back.
  expectSteady(applicant, {"郑一鸣的班级", "四年级一班"}, {answerText, "还没有消息"});
  EXPECT_TRUE(applicant.showsText(latest, false));
  openClassRow(applicant, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(applicant.advanceUntilText(latest)) << applicant.tree().dump();
  expectSteady(teacher, {"三年级二班"}, {"郑晓燕申请让孩子郑一鸣加入四年级一班"});
}

TEST_F(SandboxMembersTest, ARefusedRequestReachesTheApplicantsRunningAppAndNothingJoins) {
  AppProcess& teacher = newApp();
  AppProcess& applicant = newApp();
  const std::string answerText = "林晓雯拒绝了郑一鸣加入四年级一班的申请";
  answerARequestWhileTheApplicantLooksOn(teacher, applicant, false, answerText);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(applicant.showsText(kApplicantHome));
  EXPECT_FALSE(applicant.showsText("四年级一班"));

  expectSteady(applicant, {kApplicantHome}, {answerText, "四年级一班"});
}

TEST_F(SandboxMembersTest, TeacherAcceptsAParentsJoinRequestFromTheHomeNotices) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  // Notices polled while the home shows reach the notice list at its next rebuild: here, the next start. The poll
  // runs on the app's clock.
  ASSERT_TRUE(app.advanceUntil(
      [&] { return !queryStore(app.storePath(), "SELECT oid FROM KLTSystemNoticeEntity WHERE n_type = 2010").empty(); },
      5));
  app.stop();
  ASSERT_TRUE(startApp(app));
  app.advance(3);  // the splash
  const std::string request = "李建军申请让孩子李欣怡加入三年级二班";
  ASSERT_TRUE(app.advanceUntilText(request)) << app.tree().dump();
  EXPECT_TRUE(app.showsText("入班申请"));
  const std::string answer = apiPath("KLTClassService", "acceptOrRefuseJoinClass");
  // The request is the newest notice, at the top of the list. The home's loads rebuild the list, which would take
  // the pressed button away mid-tap: they end first.
  ASSERT_TRUE(app.advanceUntilNoRequests());
  const auto accept = topAcceptButton(app);
  ASSERT_TRUE(accept);
  app.tapAt(accept->first, accept->second);
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("PUT", answer).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", answer), "200");
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(request); }));

  // Every other seeded request can be answered too: each accept reaches the service, and the list empties.
  for (std::size_t answered = 1; answered < 2; ++answered) {
    SCOPED_TRACE(answered);
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);  // a finger's pace: taps on rows that have just slid up are not taken
    const auto next = topAcceptButton(app);
    ASSERT_TRUE(next) << app.tree().dump();
    app.tapAt(next->first, next->second);
    ASSERT_TRUE(app.advanceUntil([&] { return sandbox.outcomesOf("PUT", answer).size() > answered; }));
    EXPECT_EQ(sandbox.lastOutcomeOf("PUT", answer), "200");
  }
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("入班申请"); }));
  // The requests' class has its new members: 郑一鸣 is a pupil of 三年级二班 now.
  EXPECT_EQ(queryStore(sandbox.statePath(), "SELECT id FROM docs WHERE kind = 'students' AND id = '" +
                                                sandbox.studentIdOf("郑一鸣") + "' AND body LIKE '%" +
                                                sandbox.classIdOf("300201") + "%'")
                .size(),
            1u);

  // Answered for good: not listed after the next reload, nor after a restart.
  expectSteady(app, {"三年级二班"}, {"入班申请"});
  // 李欣怡 is a pupil of the class now, on its other teacher's list too.
  AppProcess& other = otherTeachersList();
  ASSERT_FALSE(HasFatalFailure());
  // The sections of the list the reply brought are made off the main thread: they show a moment after it.
  EXPECT_TRUE(other.advanceUntilText("李欣怡同学"));
}

TEST_F(SandboxMembersTest, AJoinRequestMadeWhileTheHomeShowsArrivesByPushAndLeavesWhenAccepted) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(app.showsText("入班申请"));

  // From her own phone, 王丽华 asks for her son 王子涵 to join 四年级一班 too; the service pushes the request to
  // the class's teachers, and the teacher's home lists it at once.
  const std::string parent = sandbox.sessionOf(kDemoParent);
  ASSERT_FALSE(parent.empty());
  const std::string child = sandbox.studentIdOf("王子涵");
  const auto joined = sandbox.apiPost("joinClass", {{"session_id", parent},
                                                    {"clazz_id", sandbox.classIdOf("400101")},
                                                    {"user_type", "25"},
                                                    {"student_ids", child}});
  ASSERT_EQ(joined.status, 200) << joined.body;
  const std::string request = "王丽华申请让孩子王子涵加入四年级一班";
  ASSERT_TRUE(app.advanceUntilText(request));
  EXPECT_TRUE(app.showsText("入班申请"));

  ASSERT_TRUE(app.advanceUntilNoRequests());
  const auto accept = topAcceptButton(app);
  ASSERT_TRUE(accept);
  const std::string answer = apiPath("KLTClassService", "acceptOrRefuseJoinClass");
  app.tapAt(accept->first, accept->second);
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("PUT", answer).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", answer), "200");
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(request); }));
  EXPECT_FALSE(app.showsText("入班申请"));
  // The child is in the class at the service, and the request stays answered after a reload and a restart.
  EXPECT_EQ(queryStore(sandbox.statePath(), "SELECT id FROM docs WHERE kind = 'students' AND id = '" + child +
                                                "' AND body LIKE '%" + sandbox.classIdOf("400101") + "%'")
                .size(),
            1u);
  expectSteady(app, {"三年级二班"}, {request});
}

TEST_F(SandboxMembersTest, TheTeacherToolBarOpensTheClassMemberList) {
  AppProcess& app = newApp();
  openDemoTeacherClass(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("位班级成员"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("位班级成员"));
  // The list of the class from the service: its teachers, and its pupils under their letters.
  ASSERT_TRUE(app.advanceUntilText("林晓雯老师"));
  EXPECT_TRUE(app.showsText("建国老师<周建国>"));
  EXPECT_TRUE(app.showsText("陈宇轩同学"));
}

}  // namespace sandboxmemberstest
}  // namespace e2e
