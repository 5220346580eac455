// The class member list in the real executable when the sandbox school service fails it: a reply of the wrong
// types or a server error says what failed over the list (never an empty class), the screen stays, and once the
// service answers again the retry button shows the class's members; the list opened again shows them as well.
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxmemberloadtest {

class SandboxMemberLoadTest : public SandboxTest {};

TEST_F(SandboxMemberLoadTest, AFailedMemberListSaysWhyAndTheRetryButtonShowsTheMembers) {
  const std::string path = apiPath("KLTPhoneBookService", "getPhoneBook");
  AppProcess& app = newApp();
  openDemoTeacherClass(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("位班级成员"));
  app.advance(1);

  sandbox.fault(path, "wrong-types");
  ASSERT_TRUE(app.tapText("位班级成员"));
  ASSERT_TRUE(app.advanceUntilText("班级成员加载失败"));
  app.advance(3);  // the toast has gone; the state stays
  EXPECT_TRUE(app.showsText("班级成员加载失败"));
  EXPECT_TRUE(app.showsText("服务器返回的数据有误，请稍后再试"));
  EXPECT_FALSE(app.showsText("林晓雯老师"));

  // Asked again while the service fails otherwise: the state tells the new reason.
  sandbox.fault(path, "500");
  const auto asked = sandbox.outcomesOf("GET", path).size();
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(waitUntil([&] { return sandbox.outcomesOf("GET", path).size() > asked; }));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  app.advance(3);
  EXPECT_TRUE(app.showsText("班级成员加载失败"));
  EXPECT_FALSE(app.showsText("服务器返回的数据有误，请稍后再试"));
  EXPECT_FALSE(app.showsText("林晓雯老师"));

  sandbox.fault(path, "off");
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.advanceUntilText("林晓雯老师"));
  EXPECT_TRUE(app.showsText("陈宇轩同学"));
  EXPECT_FALSE(app.showsText("班级成员加载失败"));
  EXPECT_FALSE(app.showsText("重新加载"));

  // Opened again, the list loads at once.
  app.command({{"cmd", "swipeBack"}});
  ASSERT_TRUE(app.advanceUntilText("位班级成员"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("位班级成员"));
  ASSERT_TRUE(app.advanceUntilText("林晓雯老师"));
  EXPECT_FALSE(app.showsText("班级成员加载失败"));
}

}  // namespace sandboxmemberloadtest
}  // namespace e2e
