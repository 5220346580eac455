// The class message screen in the real executable against the sandbox school service: after earlier pages were
// pulled, the teacher sends a message from the end of the list while the cards in view take in their parents' new
// comments, and the list ends at the sent card; so it does after a long jump toward the oldest messages.
#include <string>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxsentcardtest {

class SandboxSentCardTest : public SandboxTest {
 protected:
  // The newest messages of the class in the sandbox's state, newest first.
  std::vector<std::string> newestMessageIds(std::size_t count) {
    std::vector<std::string> ids;
    for (const auto& row : queryStore(sandbox.statePath(),
                                      "SELECT id FROM docs WHERE kind = 'messages' AND json_extract(body, '$.clazz_id') "
                                      "= '" + sandbox.classIdOf(kClassNumber) +
                                          "' ORDER BY json_extract(body, '$.created_at') DESC LIMIT " +
                                          std::to_string(count)))
      ids.push_back(row.at("id").value_or(""));
    return ids;
  }
  // The demo teacher's class screen, its first-use hint put away, with `pages` earlier pages pulled.
  void openClassWithEarlierPages(AppProcess& app, int pages) {
    openDemoTeacherClass(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(app.tapText("点这里给家长发消息"));
    app.advance(1);
    for (int pull = 0; pull < pages; ++pull) {
      pullEarlierPage(app);
      ASSERT_FALSE(HasFatalFailure());
    }
  }
  // Pulls the list down at its top for the service's next earlier page, and waits for it to be stored.
  void pullEarlierPage(AppProcess& app) {
    const std::string earlier = apiPath("KLTMessageService", "get_clazz_messages");
    const auto asked = sandbox.outcomesOf("GET", earlier).size();
    // At the top once the older rows the list reads on the way are in.
    for (int i = 0; i < 3; ++i) {
      app.wheel(187, 350, -100000);
      ASSERT_TRUE(app.advanceUntilSettled());
    }
    app.pan({{187, 150}, {187, 450}}, 1);
    ASSERT_TRUE(app.advanceUntil([&] { return sandbox.outcomesOf("GET", earlier).size() > asked; }));
    EXPECT_EQ(sandbox.lastOutcomeOf("GET", earlier), "200");
    ASSERT_TRUE(app.advanceUntilSettled());
  }
  // The sent card (the teacher's card showing `text`) is the list's last row, its bottom at the bottom of the list's
  // view.
  static void expectTheListEndsAtTheSentCard(AppProcess& app, const std::string& text) {
    const Json tree = app.tree();
    const auto tables = nodesOfClass(tree, "TableView");
    ASSERT_EQ(tables.size(), 1u);
    const auto& list = tables.front()["frame"];
    std::optional<Json> sent;
    for (const auto& cell : nodesOfClass(tree, "KLTBaseMessageToCell"))
      if (!nodesWhere(cell, [&](const Json& n) { return n.value("text", "") == text; }).empty()) sent = cell;
    ASSERT_TRUE(sent) << tree.dump();
    EXPECT_NEAR(topOf(*sent) + (*sent)["frame"][3].get<double>(), list[1].get<double>() + list[3].get<double>(), 1)
        << tree.dump();
  }
};

TEST_F(SandboxSentCardTest, AfterEarlierPagesTheListEndsAtTheSentCardWhileTheCardsInViewGrow) {
  AppProcess& app = newApp();
  openClassWithEarlierPages(app, 2);
  ASSERT_FALSE(HasFatalFailure());
  // Back at the end of the list, a parent comments on the newest cards; their comments show when the cards ask for
  // them again, two minutes after they last did: when the list shows them anew for the sent message.
  for (int i = 0; i < 2; ++i) {
    app.wheel(187, 350, 100000);
    ASSERT_TRUE(app.advanceUntilSettled());
  }
  const auto newest = newestMessageIds(2);
  ASSERT_EQ(newest.size(), 2u);
  for (const auto& id : newest) {
    const auto added = sandbox.apiPost("add_comments", {{"session_id", sandbox.sessionOf(kDemoParent)},
                                                        {"message_id", id},
                                                        {"content", "收到，谢谢老师，我们会按时完成的"}});
    ASSERT_EQ(added.status, 200) << added.body;
  }
  app.advance(121);
  ASSERT_TRUE(app.advanceUntilSettled());

  const std::string send = apiPath("KLTMessageService", "send_clazz_messages");
  const std::string comments = apiPath("KLTMsgCommentService", "get_comments");
  const auto commentLoads = sandbox.outcomesOf("GET", comments).size();
  const std::string text = "下周一升旗仪式，请穿校服";
  tapSendOnNewMessage(app, text);
  ASSERT_FALSE(HasFatalFailure());
  // The cards ask for their comments as the list shows them anew with the new card below them, and the answers
  // come in before the app's clock moves on: while the list scrolls to the new card.
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.outcomesOf("GET", comments).size() > commentLoads; }, 0.016));
  ASSERT_TRUE(app.waitFor([&] { return app.state().value("requestsInFlight", 1) == 0; }));
  ASSERT_TRUE(app.advanceUntil([&] {
    const auto rows = queryStore(app.storePath(), "SELECT state FROM KLTMessageEntity WHERE content = '" + text + "'");
    return rows.size() == 1 && rows[0].at("state") == std::optional<std::string>("1");
  }));
  ASSERT_TRUE(app.advanceUntilSettled());
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", send), "200");
  EXPECT_TRUE(app.showsText("王丽华：收到，谢谢老师，我们会按时完成的", false));

  expectTheListEndsAtTheSentCard(app, text);
}

// After four earlier pages and a long jump toward the oldest messages, the message the teacher sends still ends the
// list: the scroll to it crosses thousands of points of rows it has not measured yet.
TEST_F(SandboxSentCardTest, AfterEarlierPagesAndALongJumpUpTheListEndsAtTheSentCard) {
  AppProcess& app = newApp();
  openClassWithEarlierPages(app, 4);
  ASSERT_FALSE(HasFatalFailure());
  for (int i = 0; i < 2; ++i) app.wheel(187, 350, -10000);
  ASSERT_TRUE(app.advanceUntilSettled());

  const std::string text = "明天的春游改到下周三";
  writeMessage(app, text);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilSettled());
  expectTheListEndsAtTheSentCard(app, text);
  // And it stays so once every reply of the cards shown is in.
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.advanceUntilSettled());
  expectTheListEndsAtTheSentCard(app, text);
}

}  // namespace sandboxsentcardtest
}  // namespace e2e
