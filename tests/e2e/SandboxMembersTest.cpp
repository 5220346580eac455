// Notices and members in the real executable against the sandbox school service: a parent's request to join the
// class is listed on the teacher's home (at the next start when polled, at once when pushed), and accepting it
// settles it at the service; the class message screen's
// tool bar opens the class member list with the class's teachers and pupils.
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
};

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
  EXPECT_EQ(sandbox.outcomesOf("PUT", answer).back(), "200");
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(request); }));
}

TEST_F(SandboxMembersTest, AJoinRequestMadeWhileTheHomeShowsArrivesByPushAndLeavesWhenAccepted) {
  AppProcess& app = newApp();
  sandbox.dealNotices(kDemoTeacher);
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_FALSE(app.showsText("入班申请"));

  // From her own phone, 王丽华 asks for her son 王子涵 to join 四年级一班 too; the service pushes the request to
  // the class's teachers, and the teacher's home lists it at once.
  const std::string parent = sandbox.sessionOf(kDemoParent);
  ASSERT_FALSE(parent.empty());
  const std::string child = queryStore(sandbox.statePath(), "SELECT id FROM docs WHERE kind = 'students' AND "
                                                            "json_extract(body, '$.name') = '王子涵'")
                                .at(0)
                                .at("id")
                                .value_or("");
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
  EXPECT_EQ(sandbox.outcomesOf("PUT", answer).back(), "200");
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(request); }));
  EXPECT_FALSE(app.showsText("入班申请"));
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
