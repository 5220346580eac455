// A teacher revokes a class message she has just written, in the real executable against the sandbox school
// service, while a parent of the class looks at the home: the class row of both homes previews the revoke text in
// place of the message's text, on the teacher's home when she comes back, on the parent's running app without
// opening the class, and on both after the reloads and after a restart on the same data.
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxrevoketest {

class SandboxRevokeTest : public SandboxTest {};

TEST_F(SandboxRevokeTest, ARevokedMessageIsNoLongerPreviewedOnEitherHome) {
  AppProcess& parent = newApp();
  sandbox.dealNotices(kDemoParent);
  signInToHome(parent, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  AppProcess& teacher = newApp();
  openDemoTeacherClass(teacher);
  ASSERT_FALSE(HasFatalFailure());
  if (teacher.showsText("点这里给家长发消息")) {
    ASSERT_TRUE(teacher.tapText("点这里给家长发消息"));
    teacher.advance(1);
  }
  // The school stamps the message at the app's moment, so that the revoke comes well within its two minutes.
  levelClocks(teacher);
  ASSERT_FALSE(HasFatalFailure());
  const std::string text = "周三的家长会改到周四下午三点";
  writeMessage(teacher, text);
  ASSERT_FALSE(HasFatalFailure());
  // Home rows preview a message as "<sender>老师：<text>".
  const std::string preview = "林晓雯老师：" + text;
  ASSERT_TRUE(parent.advanceUntilText(preview)) << parent.tree().dump();

  // The teacher revokes it from the card's menu; the card becomes the revoke tip.
  const std::string revokeText = "林晓雯撤回了一条消息";
  const std::string revokedPreview = "林晓雯老师：" + revokeText;
  ASSERT_TRUE(scrollUntilText(teacher, text));
  teacher.command({{"cmd", "longPress"}, {"text", text}, {"seconds", 0.8}});
  ASSERT_TRUE(teacher.advanceUntilText("撤回"));
  ASSERT_TRUE(teacher.tapText("撤回"));
  // The menu shrinks away over 0.2 s and takes every touch until it has gone; the revoke's reply can come sooner, and
  // the tap back to the home below would then only close the menu.
  ASSERT_TRUE(teacher.advanceUntil([&] { return nodesOfClass(teacher.tree(), "KPPopView").empty(); }));
  const std::string revoke = apiPath("KLTMessageService", "delete_clazz_message");
  ASSERT_TRUE(teacher.advanceUntil([&] { return sandbox.lastOutcomeOf("DELETE", revoke) != "no request"; }));
  EXPECT_EQ(sandbox.lastOutcomeOf("DELETE", revoke), "200");
  EXPECT_TRUE(teacher.advanceUntil([&] { return teacher.showsText(revokeText) && !teacher.showsText(text); }));

  // Back at the teacher's home the class row previews the revoke, not the text.
  ASSERT_TRUE(teacher.advanceUntilNoRequests());
  teacher.tapAt(20, 42);
  ASSERT_TRUE(teacher.advanceUntil([&] { return atHome(teacher); }));
  EXPECT_TRUE(teacher.advanceUntil([&] { return teacher.showsText(revokedPreview); })) << teacher.tree().dump();
  EXPECT_FALSE(teacher.showsText(preview));

  // The parent's running app hears of the revoke from the message service and previews it on the home, without
  // the class being opened.
  EXPECT_TRUE(parent.advanceUntil([&] { return parent.showsText(revokedPreview) && !parent.showsText(preview); }))
      << parent.tree().dump();
  EXPECT_TRUE(atHome(parent));

  // And so it stays on both, after the reloads and after a restart.
  expectSteady(teacher, {revokedPreview}, {preview});
  expectSteady(parent, {revokedPreview}, {preview});
}

}  // namespace sandboxrevoketest
}  // namespace e2e
