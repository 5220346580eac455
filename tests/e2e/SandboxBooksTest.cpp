// The homework road in the real executable against the sandbox school service: a teacher on the class message
// screen asks for a homework with the write button, picks a book from the chooser's list, opens a chapter of its
// content, ticks a topic in the chapter's topic list, publishes it with a working time, previews it from the writer
// and sends the writer's homework message to the class. The card opens the homework it published: on the sender's
// screen, after the reloads, after a restart, and on the screen of a parent of the class. The chooser closed as it
// slides in leaves the class screen shown.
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

  // The write button opens the send-type panel; its homework choice presents the book chooser.
  static void chooseHomework(AppProcess& app) {
    app.tapAt(375 - 14 - 22, 667 - 14 - 22);
    ASSERT_TRUE(app.advanceUntilText("作业书"));
    ASSERT_TRUE(app.tapText("作业书"));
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

  // Taps the homework card with that text and waits for the homework viewer to show the topic.
  void openHomeworkFromCard(AppProcess& app, const std::string& card, const std::string& topic) {
    ASSERT_TRUE(app.advanceUntilText(card));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    // A card opens its homework once its message is sent: its header's spinner has gone.
    ASSERT_TRUE(app.advanceUntil([&] {
      for (const auto& spinner : nodesOfClass(app.tree(), "KLTMessageLoadingView"))
        if (!spinner.value("hidden", true)) return false;
      return true;
    }));
    ASSERT_TRUE(app.tapText(card));
    ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTHomeworkViewController"; }))
        << app.state().dump();
    EXPECT_TRUE(app.advanceUntilText(topic)) << app.tree().dump();
    EXPECT_FALSE(app.showsText("缺少参数 oid", false));
  }

  // Back to the class message screen.
  static void backToClass(AppProcess& app) {
    app.tapAt(20, 42);
    ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTMessageController"; }))
        << app.state().dump();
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

  chooseHomework(app);
  ASSERT_FALSE(HasFatalFailure());
  const std::string books = apiPath("KLTBooksService", "getBooks");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", books).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", books), "200");
  ASSERT_TRUE(app.advanceUntilText("五三练习册·三年级上"));
  EXPECT_TRUE(app.showsText("学科")) << "the filter bar";

  // The book's chapters from the service.
  app.advance(1);
  ASSERT_TRUE(app.tapText("五三练习册·三年级上"));
  const std::string content = apiPath("KLTBooksService", "booksContent");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", content).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", content), "200");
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
  const std::string card = "共1道题 · 建议用时5分钟";
  ASSERT_TRUE(app.advanceUntilText(card));
  EXPECT_TRUE(app.showsText("五三练习册·三年级上"));
  EXPECT_TRUE(app.showsText("青石出版社"));
  EXPECT_FALSE(app.showsText("第2单元 测量")) << "the chooser's stack is gone";

  // The writer's preview (a tap on the attachment's book) shows the homework as it will be published: the chosen
  // topic of the book.
  const std::string topic = "36 + 47 = ？";
  app.advance(1);
  ASSERT_TRUE(app.tapText("五三练习册·三年级上"));
  const std::string preview = apiPath("KLTHomeworkService", "get_homeworks_preview");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", preview).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", preview), "200");
  EXPECT_TRUE(app.advanceUntilText(topic)) << app.tree().dump();
  EXPECT_TRUE(app.showsText("第2单元 测量"));
  app.advance(1);
  app.tapAt(20, 42);
  ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("发送") && !app.showsText(topic); }));

  // A parent of the class watches the class message screen meanwhile.
  AppProcess& parent = newApp();
  openClassFromHome(parent, kDemoParent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  // Her screen is in place, at its newest message, before the homework comes.
  ASSERT_TRUE(parent.advanceUntil([&] { return parent.state().value("topController", "") == "KLTMessageController"; }));
  parent.advance(1);
  ASSERT_TRUE(parent.advanceUntilSettled());

  // The writer sends it to the class: the message carries the homework attachment, which now names the homework.
  app.advance(1);
  const std::string send = apiPath("KLTMessageService", "send_clazz_messages");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", send).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", send), "200");
  ASSERT_TRUE(app.advanceUntil([&] { return !app.showsText("发送"); })) << "the writer closes";
  EXPECT_TRUE(app.advanceUntilText(card)) << "the homework card on the class message screen";

  // The card opens the published homework.
  const std::string homeworks = apiPath("KLTHomeworkService", "get_homeworks");
  openHomeworkFromCard(app, card, topic);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", homeworks), "200");
  backToClass(app);
  ASSERT_FALSE(HasFatalFailure());

  // After the reloads, on a class screen opened again.
  advancePastReloads(app);
  app.tapAt(20, 42);
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(app); }));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.tapText("三年级二班"));
  openHomeworkFromCard(app, card, topic);
  ASSERT_FALSE(HasFatalFailure());

  // After a restart on the same data.
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("三年级二班"));
  openHomeworkFromCard(app, card, topic);
  ASSERT_FALSE(HasFatalFailure());

  // The parent's running app got the card. A list does not move under its reader, so the card came in below the
  // rows she was looking at: she scrolls down to it, and it opens the homework for the child.
  ASSERT_TRUE(parent.advanceUntil([&] {
    if (parent.showsText(card)) return true;
    parent.wheel(187, 350, 300);
    return false;
  }));
  openHomeworkFromCard(parent, card, topic);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", homeworks), "200");
  EXPECT_TRUE(parent.showsText("五三练习册·三年级上"));
}

// The chooser closed while it still slides in (a quick tap, or taps that waited behind a busy moment): the class
// screen shows again, with its texts, and a back swipe leads home; the screen never stays black.
TEST_F(SandboxBooksTest, TheChooserClosedAsItSlidesInLeavesTheClassScreenShown) {
  AppProcess& app = newApp();
  openClassScreen(app);
  ASSERT_FALSE(HasFatalFailure());
  chooseHomework(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntil(
      [&] { return app.state().value("topController", "") == "KLTExerciseBookFilterController"; }, 0.016));
  app.tapAt(20, 42);  // its close item, where it ends
  ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTMessageController"; }));
  app.advance(1);
  ASSERT_TRUE(app.advanceUntilSettled());
  EXPECT_TRUE(app.showsText("三年级二班", false)) << app.tree().dump();
  app.command({{"cmd", "swipeBack"}});
  EXPECT_TRUE(app.advanceUntil([&] { return atHome(app); })) << app.state().dump();
}

}  // namespace sandboxbookstest
}  // namespace e2e
