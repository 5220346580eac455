// The class member list in the real executable against the sandbox school service: the class message screen's tool
// bar opens it with the class's teachers and pupils.
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace {

class SandboxMembersTest : public SandboxTest {};

TEST_F(SandboxMembersTest, TheTeacherToolBarOpensTheClassMemberList) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));
  ASSERT_TRUE(app.tapText("三年级二班"));
  ASSERT_TRUE(app.advanceUntilText("位班级成员"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("位班级成员"));
  // The list of the class from the service: its teachers, and its pupils under their letters.
  ASSERT_TRUE(app.advanceUntilText("林晓雯老师"));
  EXPECT_TRUE(app.showsText("建国老师<周建国>"));
  EXPECT_TRUE(app.showsText("陈宇轩同学"));
}

}  // namespace
}  // namespace e2e
