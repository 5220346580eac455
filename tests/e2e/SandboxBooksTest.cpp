// The homework road in the real executable against the sandbox school service: a teacher on the class message
// screen asks for a homework with the write button, picks a book from the chooser's list, opens a chapter of its
// content, ticks a topic in the chapter's topic list, publishes it with a working time and sends the writer's
// homework message to the class.
#include <functional>
#include <optional>
#include <utility>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxbookstest {

using Point = std::pair<double, double>;

class SandboxBooksTest : public SandboxTest {
 protected:
  // The teacher's class message screen of 三年级二班, with the first-use hint put away.
  void openClassScreen(AppProcess& app) {
    openDemoTeacherClass(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(app.advanceUntilText("点这里给家长发消息"));
    app.advance(1);
    ASSERT_TRUE(app.tapText("点这里给家长发消息"));
    app.advance(1);
  }

  // The selection button of the topmost topic row of the topic list.
  static std::optional<Point> firstTopicButton(AppProcess& app) {
    const auto rows = nodesOfClass(app.tree(), "KLTBookCharpterLevelTopic");
    const Json* top = nullptr;
    for (const auto& row : rows)
      if (!top || topOf(row) < topOf(*top)) top = &row;
    if (!top) return std::nullopt;
    const auto buttons = nodesOfClass(*top, "Button");
    if (buttons.empty()) return std::nullopt;
    return centreOf(buttons.front());
  }

  // The enabled publish button: 44 × 44, 14 points inside the bottom right corner of the window.
  static bool publishEnabled(AppProcess& app) {
    for (const auto& button : nodesOfClass(app.tree(), "Button")) {
      const auto& f = button.value("frame", Json::array());
      if (f.size() == 4 && f[0] == 375 - 14 - 44 && f[1] == 667 - 14 - 44 && f[2] == 44 && f[3] == 44)
        return button.value("enabled", false);
    }
    return false;
  }
};

TEST_F(SandboxBooksTest, TeacherPublishesATopicOfAnExerciseBookAndSendsTheHomework) {
  AppProcess& app = newApp();
  openClassScreen(app);
  ASSERT_FALSE(HasFatalFailure());

  // The write button opens the send-type panel; its homework choice presents the book chooser.
  app.tapAt(375 - 14 - 22, 667 - 14 - 22);
  ASSERT_TRUE(app.advanceUntilText("作业书"));
  ASSERT_TRUE(app.tapText("作业书"));
  const std::string books = apiPath("KLTBooksService", "getBooks");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", books).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("GET", books).back(), "200");
  ASSERT_TRUE(app.advanceUntilText("五三练习册·三年级上"));
  EXPECT_TRUE(app.showsText("学科")) << "the filter bar";

  // The book's chapters from the service.
  app.advance(1);
  ASSERT_TRUE(app.tapText("五三练习册·三年级上"));
  const std::string content = apiPath("KLTBooksService", "booksContent");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", content).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("GET", content).back(), "200");
  ASSERT_TRUE(app.advanceUntilText("第2单元 测量"));
  EXPECT_TRUE(app.showsText("第1单元 万以内的加法和减法"));
  EXPECT_TRUE(app.showsText("第3单元 复习"));
  EXPECT_FALSE(publishEnabled(app)) << "nothing ticked yet";

  // A chapter with topics opens its topic list; ticking the first topic enables publishing.
  app.advance(1);
  ASSERT_TRUE(app.tapText("第2单元 测量"));
  ASSERT_TRUE(app.advanceUntil([&] { return firstTopicButton(app).has_value(); }));
  app.advance(1);
  EXPECT_TRUE(app.showsText("一支铅笔长约18（ ），填上合适的单位。"));
  const auto tick = firstTopicButton(app);
  ASSERT_TRUE(tick);
  app.tapAt(tick->first, tick->second);
  ASSERT_TRUE(app.advanceUntil([&] { return publishEnabled(app); }));

  // Publishing asks for the working time; "发布作业" hands the homework to a new writer.
  app.tapAt(375 - 14 - 22, 667 - 14 - 22);
  ASSERT_TRUE(app.advanceUntilText("发布作业"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("发布作业"));
  ASSERT_TRUE(app.advanceUntilText("共1道题 · 建议用时5分钟"));
  EXPECT_TRUE(app.showsText("五三练习册·三年级上"));
  EXPECT_TRUE(app.showsText("青石出版社"));
  EXPECT_FALSE(app.showsText("第2单元 测量")) << "the chooser's stack is gone";

  // The writer sends it to the class: the message carries the homework attachment.
  app.advance(1);
  const std::string send = apiPath("KLTMessageService", "send_clazz_messages");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", send).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("POST", send).back(), "200");
  ASSERT_TRUE(app.advanceUntil([&] { return !app.showsText("发送"); })) << "the writer closes";
  EXPECT_TRUE(app.advanceUntilText("共1道题 · 建议用时5分钟")) << "the homework card on the class message screen";
}

}  // namespace sandboxbookstest
}  // namespace e2e
