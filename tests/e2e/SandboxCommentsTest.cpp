// Comments in the real executable against the sandbox school service: a parent comments on a class message from
// its card through the input bar and the card shows the comment; the teacher opens the comment history from the
// class screen's bar button, finds the parent's comment with a preview of its message, and a tap on the row opens
// that message.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxcommentstest {

class SandboxCommentsTest : public SandboxTest {
 protected:
  // Opens the class 三年级二班 from the member's home once it shows `atHome` (a parent's row previews the newest
  // message once its event has arrived, which rebuilds the list); the class screen is there when it shows
  // `inClass`.
  void openClass(AppProcess& app, const std::string& phone, const std::string& atHome, const std::string& inClass) {
    openClassFromHome(app, phone, "三年级二班", atHome);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(app.advanceUntilText(inClass, false));
    app.advance(1);
  }
  // The centre of the comment button (44 × 38) in the footer of the lowest message card wholly on the screen.
  static std::optional<std::pair<double, double>> lowestCommentButton(AppProcess& app) {
    std::optional<std::pair<double, double>> found;
    double lowest = -1;
    std::function<void(const Json&, bool)> walk = [&](const Json& node, bool inFooter) {
      if (node.value("hidden", false)) return;
      const auto& f = node.value("frame", Json::array());
      const std::string cls = node.value("class", "");
      if (inFooter && cls == "Button" && f.size() == 4) {
        const double x = f[0], y = f[1], w = f[2], h = f[3];
        if (w == 44 && h == 38 && y + h <= 667 && y > lowest) {
          lowest = y;
          found = std::make_pair(x + w / 2, y + h / 2);
        }
      }
      for (const auto& child : node.value("children", Json::array())) walk(child, inFooter || cls == "KLTMessageFooterCard");
    };
    walk(app.tree(), false);
    return found;
  }
};

TEST_F(SandboxCommentsTest, AParentsCommentShowsOnTheCardAndInTheTeachersHistoryWhichOpensItsMessage) {
  // The newest message of the class, written by the demo teacher.
  const std::string text = "下周三下午开家长会，请准时参加";
  const std::string messageId = sandbox.postAs(kDemoTeacher, kClassNumber, text);
  ASSERT_FALSE(messageId.empty());

  AppProcess& parent = newApp();
  openClass(parent, kDemoParent, text, text);
  ASSERT_FALSE(HasFatalFailure());
  // The card's comment button puts the bar into comment mode above the keyboard.
  auto button = lowestCommentButton(parent);
  ASSERT_TRUE(button);
  parent.tapAt(button->first, button->second);
  ASSERT_TRUE(parent.advanceUntilText("发送"));
  parent.advance(0.5);
  const std::string comment = "收到，我们会准时到";
  parent.type(comment);
  parent.advance(0.5);
  ASSERT_TRUE(parent.tapText("发送"));
  const std::string add = apiPath("KLTMsgCommentService", "add_comments");
  ASSERT_TRUE(parent.advanceUntil([&] { return !sandbox.outcomesOf("POST", add).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("POST", add).back(), "200");
  // The answer is stored as the comment by its id, and the card shows it as a plain comment of its author.
  EXPECT_TRUE(parent.advanceUntil([&] {
    return queryStore(parent.storePath(), "SELECT oid FROM KLTCommentEntity WHERE content = '" + comment +
                                              "' AND message_id = '" + messageId + "' AND oid IS NOT NULL")
               .size() == 1;
  }));
  EXPECT_TRUE(parent.advanceUntilText("王丽华：" + comment));

  AppProcess& teacher = newApp();
  // The teacher's class screen starts with its welcome tip, which names the class number.
  openClass(teacher, kDemoTeacher, "三年级二班", kClassNumber);
  ASSERT_FALSE(HasFatalFailure());
  // The bar's comment button (tag 26481) opens the history, which asks the service for its first page.
  const std::string history = apiPath("KLTMsgCommentService", "get_user_comments");
  const auto asked = sandbox.outcomesOf("GET", history).size();
  ASSERT_TRUE(teacher.request({{"cmd", "tap"}, {"tag", 26481}}).value("ok", false));
  ASSERT_TRUE(teacher.advanceUntil([&] { return sandbox.outcomesOf("GET", history).size() > asked; }));
  EXPECT_EQ(sandbox.outcomesOf("GET", history).back(), "200");
  // The newest row: the parent's name, the comment and its message's preview (the first ten characters).
  ASSERT_TRUE(teacher.advanceUntilText(comment));
  EXPECT_TRUE(teacher.showsText("王丽华"));
  EXPECT_TRUE(teacher.showsText("林晓雯\n下周三下午开家长会，...", false));
  EXPECT_FALSE(teacher.showsText(text, false));

  // A tap on the row opens the message alone.
  ASSERT_TRUE(teacher.tapText(comment));
  EXPECT_TRUE(teacher.advanceUntilText(text));
}

}  // namespace sandboxcommentstest
}  // namespace e2e
