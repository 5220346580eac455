// Members who did not apply, and applicants the school knows by number only, in the real executable against the
// sandbox: a teacher the class's creator adds by phone opens the class and finds its latest messages there without
// pulling (also after a reload and a restart); the demo teacher's notice list names an applicant whose account has
// no name yet by the masked phone number (also after a reload and a restart).
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxnewmemberstest {

using SandboxNewMembersTest = SandboxTest;

TEST_F(SandboxNewMembersTest, ATeacherAddedByPhoneOpensTheClassWithItsLatestMessages) {
  // 何静 teaches no class yet.
  const std::string phone = "13800000003";
  AppProcess& app = newApp();
  signInToHome(app, phone);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("何静，欢迎来到班级"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  const auto added = sandbox.apiPost("addPhoneBookUser", {{"session_id", sandbox.sessionOf(kDemoTeacher)},
                                                          {"clazz_id", sandbox.classIdOf(kClassNumber)},
                                                          {"create_type", "teacher"},
                                                          {"phone", phone},
                                                          {"name", "何静"}});
  ASSERT_EQ(added.status, 200) << added.body;
  const std::string notice = "林晓雯把你加入了班级三年级二班";
  ASSERT_TRUE(app.advanceUntilText(notice));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.tapText("知道了"));
  ASSERT_TRUE(app.advanceUntil([&] { return !app.showsText(notice) && app.showsText("三年级二班"); }));

  // The class's newest message, by 周建国, is there once the class opens: nobody pulls the list down.
  const std::string latest = "近期天气变化大，请注意给孩子增减衣物。";
  openClassRow(app, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.advanceUntilText(latest)) << app.tree().dump();
  EXPECT_TRUE(storesMessages(app, sandbox.userIdOf(phone), {"5e0000000000000000000096"}));

  advancePastReloads(app);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.showsText(latest));
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  openClassRow(app, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.advanceUntilText(latest)) << app.tree().dump();
}

TEST_F(SandboxNewMembersTest, ANamelessApplicantIsNamedByTheMaskedNumberInTheNoticeList) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());

  // A number new to the school signs up, chooses the parent's role without giving a name, and asks for a new
  // child to join 三年级二班.
  const std::string session = sandbox.sessionOf("13712341234");
  ASSERT_FALSE(session.empty());
  ASSERT_EQ(sandbox.apiSend("PUT", "chooseRole", {{"session_id", session}, {"user_type", "25"}}).status, 200);
  const auto created =
      sandbox.apiPost("createStudentV3", {{"session_id", session}, {"name", "钱小明"}, {"identity_name", "妈妈"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string child = created.json()["students"][0].value("oid", "");
  const auto asked = sandbox.apiPost("joinClass", {{"session_id", session},
                                                   {"clazz_id", sandbox.classIdOf(kClassNumber)},
                                                   {"user_type", "25"},
                                                   {"student_ids", child}});
  ASSERT_EQ(asked.status, 200) << asked.body;

  const std::string request = "137****1234申请让孩子钱小明加入三年级二班";
  ASSERT_TRUE(app.waitFor([&] { return app.showsText(request); })) << app.tree().dump();
  expectSteady(app, {request}, {"申请让孩子钱小明加入三年级二班"});
}

}  // namespace sandboxnewmemberstest
}  // namespace e2e
