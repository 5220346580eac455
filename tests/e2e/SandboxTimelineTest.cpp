// The class message screen in the real executable against the sandbox school service: a teacher opens a class from
// the home list, pulls the earlier messages from the service, sees a colleague's new message arrive through the
// message service, writes a message of their own with the write button and the writer (which stays after the
// reloads, after a restart and reaches a parent's running app), and opens the class info; a parent confirms a
// class message for their child and finds its card confirmed on coming back, after the reloads and after a
// restart.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxtimelinetest {

class SandboxTimelineTest : public SandboxTest {
 protected:
  void openClass(AppProcess& app) { openDemoTeacherClass(app); }
  // Whether a node of the tree or one below it satisfies `match`.
  static bool holds(const Json& node, const std::function<bool(const Json&)>& match) {
    if (match(node)) return true;
    for (const auto& child : node.value("children", Json::array()))
      if (holds(child, match)) return true;
    return false;
  }
  // The smallest node of what the app shows that holds both the text and a message card header: the card of
  // the message with that text.
  static std::optional<Json> sentCardOf(AppProcess& app, const std::string& text) {
    std::optional<Json> found;
    std::function<void(const Json&)> walk = [&](const Json& node) {
      if (!holds(node, [&](const Json& n) { return n.value("text", "") == text; })) return;
      if (holds(node, [](const Json& n) { return n.value("class", "") == "KLTMessageHeaderCard"; })) found = node;
      for (const auto& child : node.value("children", Json::array())) walk(child);
    };
    walk(app.tree());
    return found;
  }
  // Back from the class screen to the home and into the class again.
};

TEST_F(SandboxTimelineTest, TeacherPullsEarlierMessagesAndSeesAColleaguesNewMessageArrive) {
  AppProcess& app = newApp();
  openClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // The class's latest messages came with the first sign-in. Pulled down past the top, the list asks the service
  // for the messages before the oldest one it holds.
  const std::string classId = sandbox.classIdOf(kClassNumber);
  const auto stored = [&] {
    return queryStore(app.storePath(), "SELECT oid FROM KLTMessageEntity WHERE clazz_id = '" + classId + "'").size();
  };
  const auto held = stored();
  const auto newest = queryStore(app.storePath(), "SELECT content FROM KLTMessageEntity WHERE clazz_id = '" + classId +
                                                      "' ORDER BY created_at DESC LIMIT 1");
  ASSERT_EQ(newest.size(), 1u);
  const std::string earlier = apiPath("KLTMessageService", "get_clazz_messages");
  const auto asked = sandbox.outcomesOf("GET", earlier).size();
  app.advance(1);
  ASSERT_TRUE(app.wheel(187, 350, -20000));
  ASSERT_TRUE(app.advanceUntilSettled());
  app.pan({{187, 150}, {187, 450}}, 1);
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.outcomesOf("GET", earlier).size() > asked; }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", earlier), "200");
  // The page of the 20 messages before them is stored and the list rebuilt; the newest is still at its end.
  ASSERT_TRUE(app.advanceUntil([&] { return stored() == held + 20; })) << held << " held, " << stored() << " now";
  EXPECT_TRUE(scrollUntilText(app, newest[0].at("content").value_or("")));

  const std::string text = "周五下午大扫除，请带一块抹布";
  ASSERT_FALSE(sandbox.postAs("13800000002", kClassNumber, text).empty());
  ASSERT_TRUE(app.advanceUntil([&] {
    return queryStore(app.storePath(), "SELECT oid FROM KLTMessageEntity WHERE content = '" + text + "'").size() == 1;
  }));
  EXPECT_TRUE(scrollUntilText(app, text));
}

TEST_F(SandboxTimelineTest, TeacherWritesAMessageWithTheWriteButtonAndSeesItSent) {
  AppProcess& app = newApp();
  openClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // The first-use hint points at the write button (44 × 44, 14 from the bottom right corner); a tap on it puts
  // it away for good. The button then opens the send-type panel.
  ASSERT_TRUE(app.showsText("点这里给家长发消息"));
  ASSERT_TRUE(app.tapText("点这里给家长发消息"));
  app.advance(1);
  EXPECT_FALSE(app.showsText("点这里给家长发消息"));
  // The sender pool posts it; the writer closes and the card is on the class message screen, its stored row sent.
  const std::string text = "下周一升旗仪式，请穿校服";
  writeMessage(app, text);
  ASSERT_FALSE(HasFatalFailure());
  const std::string send = apiPath("KLTMessageService", "send_clazz_messages");
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", send), "200");
  EXPECT_TRUE(app.advanceUntilText(text));
  EXPECT_EQ(app.state().value("topController", ""), "KLTMessageController");
  // Sent: the card's header no longer shows the sending spinner nor a retry mark (the state area is hidden, so it
  // is not in the tree of what can be seen).
  app.advance(1);
  auto card = sentCardOf(app, text);
  ASSERT_TRUE(card) << "no card with a header holds the text";
  EXPECT_FALSE(holds(*card, [](const Json& n) { return n.value("class", "") == "KLTMessageLoadingView"; }))
      << "the card still shows its send state";
  EXPECT_FALSE(holds(*card, [](const Json& n) { return n.value("text", "") == "重试"; }));

  // A parent of the class, on a running app, finds it on the home and in the class.
  AppProcess& parent = newApp();
  openClassFromHome(parent, kDemoParent, "三年级二班", text);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.advanceUntilText(text));
  // The writer's own app after the reloads (the polls bring nothing twice) and after a restart: one card, sent.
  advancePastReloads(app);
  reopenClass(app, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollUntilText(app, text));
  EXPECT_EQ(nodesWhere(app.tree(), [&](const Json& n) { return n.value("text", "") == text; }).size(), 1u);
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  // The row's read record comes from the store queue after the list shows; wait for the preview.
  EXPECT_TRUE(app.advanceUntil([&] { return app.showsText(text, false); })) << "the home row previews the message";
  openClassRow(app, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollUntilText(app, text));
  card = sentCardOf(app, text);
  ASSERT_TRUE(card);
  EXPECT_FALSE(holds(*card, [](const Json& n) { return n.value("text", "") == "重试"; }));
  EXPECT_EQ(sandbox.outcomesOf("POST", send).size(), 1u);
}

TEST_F(SandboxTimelineTest, TheClassInfoButtonShowsTheClassFromTheService) {
  AppProcess& app = newApp();
  openClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // The bar's class info button (tag 26480) opens the class info screen, which asks the service for the class.
  ASSERT_TRUE(app.request({{"cmd", "tap"}, {"tag", 26480}}).value("ok", false));
  ASSERT_TRUE(app.advanceUntilText("青石路实验小学"));
  EXPECT_TRUE(app.showsText(kClassNumber, false));
  EXPECT_TRUE(app.showsText("林晓雯", false));  // the creator
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTClassService", "getClassInfo")), "200");
}

TEST_F(SandboxTimelineTest, AParentConfirmsAClassMessageForTheirChild) {
  AppProcess& app = newApp();
  openClassFromHome(app, kDemoParent, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("下拉可以查看更早的班级消息"));
  app.advance(1);
  app.pan({{187, 150}, {187, 450}}, 1);
  // A request to confirm that 王安琪's parent has not answered: its blue button.
  ASSERT_TRUE(scrollUntilText(app, "确认收到"));
  // The texts of each visible message card, each with the centre of its blue button's visible part when it shows
  // one.
  struct Card {
    std::vector<std::string> texts;
    std::optional<std::pair<double, double>> button;
    bool holds(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
  };
  const auto cards = [&app] {
    std::vector<Card> out;
    std::function<void(const Json&, Card*)> walk = [&](const Json& node, Card* card) {
      const std::string cls = node.value("class", "");
      if (!card && (cls == "KLTBaseMessageFromCell" || cls == "KLTBaseMessageToCell")) card = &out.emplace_back();
      if (card && node.contains("text") && node["text"].is_string()) {
        card->texts.push_back(node["text"]);
        const auto& f = node.value("frame", Json::array());
        // The centre of the part of the button below the bar and above the screen's bottom (667).
        if (node["text"] == "确认收到" && f.size() == 4) {
          const double top = std::max(f[1].get<double>(), 64.0);
          const double bottom = std::min(f[1].get<double>() + f[3].get<double>(), 667.0);
          card->button = std::make_pair(f[0].get<double>() + f[2].get<double>() / 2, (top + bottom) / 2);
        }
      }
      for (const auto& child : node.value("children", Json::array())) walk(child, card);
    };
    walk(app.tree(), nullptr);
    return out;
  };
  // The first card with the blue button, known by its message's content.
  std::string content;
  std::pair<double, double> button;
  for (const auto& card : cards()) {
    if (!content.empty() || !card.button) continue;
    for (const auto& text : card.texts)
      if (text.find("请家长确认") != std::string::npos) content = text;
    button = *card.button;
  }
  ASSERT_FALSE(content.empty());
  app.tapAt(button.first, button.second);
  ASSERT_TRUE(app.advanceUntilText("替王安琪确认"));
  app.advance(1);
  const std::string confirm = apiPath("KLTMessageService", "confirm_clazz_messages");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("PUT", confirm).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", confirm), "200");
  // The confirm pager opens on its detail page.
  ASSERT_TRUE(app.advanceUntilText("确认情况"));
  app.advance(1);
  // Back (past the confirm screen) to the class message screen: the card's block is the confirmed line now.
  app.tapAt(20, 42);
  ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTMessageController"; }))
      << app.state().dump();
  const auto confirmedShown = [&] {
    for (const auto& card : cards())
      if (card.holds(content) && card.holds("已确认") && !card.button) return true;
    return false;
  };
  bool shown = app.advanceUntil(confirmedShown, 0.1, 5s);
  // A rebuild of the list (a reply of the message poll) can move the card out of sight: look both ways.
  const std::vector<std::pair<double, double>> towardOlder{{187, 200}, {187, 550}}, towardNewer{{187, 550}, {187, 200}};
  for (int flick = 0; !shown && flick < 20; ++flick) {
    app.pan(flick < 10 ? towardOlder : towardNewer, 0.1);
    shown = app.advanceUntil(confirmedShown, 0.1, 2s);
  }
  EXPECT_TRUE(shown) << app.tree().dump();

  // After the reloads and after a restart the card stays confirmed, with no blue button.
  const auto confirmedAfter = [&] {
    for (int step = 0; step < 80; ++step) {
      if (!app.advanceUntilSettled()) return false;
      if (confirmedShown()) return true;
      app.wheel(187, 350, -200);
    }
    return false;
  };
  advancePastReloads(app);
  reopenClass(app, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(confirmedAfter()) << app.tree().dump();
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  openClassRow(app, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(confirmedAfter()) << app.tree().dump();
  EXPECT_EQ(sandbox.outcomesOf("PUT", confirm).size(), 1u);
}

}  // namespace sandboxtimelinetest
}  // namespace e2e
