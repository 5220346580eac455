// Comments in the real executable against the sandbox school service: a parent comments on a class message from
// its card through the input bar and the card shows the comment, also after the card reloads its comments, after a
// restart and on the teacher's running app; the teacher opens the comment history from the class screen's bar
// button, finds the parent's comment with a preview of its message, and a tap on the row opens that message. A
// seeded comment shows under its card on its author's and the teacher's first devices, and the teacher answers it
// from a tap on it: the reply names the parent, also after the reloads and after a restart, and shows on the
// author's running app. A card of many comments shows their count and the newest four, every one when expanded,
// and a new one at its next load. A comments reply in a broken shape leaves the stored comments alone; the
// new-replies list of a class shows that class's new comments only, without one deleted meanwhile.
#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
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
  // How often the sandbox has answered a card's request for the comments of that message.
  std::size_t commentLoads(const std::string& messageId) {
    std::size_t n = 0;
    for (const auto& line : sandbox.logLines())
      n += line.rfind("GET /api/get_comments -> 200", 0) == 0 &&
           line.find("\"message_ids\":\"" + messageId + "\"") != std::string::npos;
    return n;
  }
  static std::vector<Json> labelsOf(AppProcess& app, const std::string& text) {
    return nodesWhere(app.tree(), [&](const Json& n) { return n.value("text", "") == text; });
  }
  // Wholly between the navigation bar and the input bar.
  static bool inSight(AppProcess& app, const std::string& text) {
    for (const auto& n : labelsOf(app, text))
      if (topOf(n) >= listTopOf(app) && topOf(n) + n["frame"][3].get<double>() <= 619) return true;
    return false;
  }
  // Wheels the class list toward older messages a part of a screen at a time until the comment `text` of the
  // message shows wholly in sight, at rest with every reply in and its store step done (a card grows as the
  // comments it asked for are stored); whether the message's card asked for its comments since `before`
  // (commentLoads before the screen opened), so what shows came from the service then. A comment that shows in
  // part is wheeled into the middle.
  bool scrollBackUntilComment(AppProcess& app, const std::string& text, const std::string& messageId,
                              std::size_t before) {
    for (int step = 0; step < 30; ++step) {
      if (!app.advanceUntilSettled()) return false;
      app.advance(0.1);  // runs what the last reply left queued
      if (inSight(app, text)) return app.advanceUntil([&] { return commentLoads(messageId) > before; });
      if (const auto shown = labelsOf(app, text); !shown.empty())
        app.wheel(187, 350, topOf(shown.front()) - 300);
      else
        app.wheel(187, 350, -200);
    }
    return false;
  }
  static void restartIntoClass(SandboxCommentsTest& test, AppProcess& app, const std::string& row) {
    test.restartApp(app);
    ASSERT_FALSE(test.HasFatalFailure());
    openClassRow(app, row);
  }
};

// A seeded comment of a parent on one of the messages of 三年级二班 a first device holds.
struct SeededComment {
  std::string messageId, content, authorName;
  std::string shown() const { return authorName + "：" + content; }  // as its card shows it
};

// The newest such comment that answers nobody, on the newest message that has one; by the parent with that phone
// when one is given. Read from the sandbox's store.
std::optional<SeededComment> newestSeededParentComment(SandboxProcess& sandbox, const std::string& phone = "") {
  const auto rows = queryStore(
      sandbox.statePath(),
      "SELECT json_extract(c.body, '$.message_id') AS message, json_extract(c.body, '$.content') AS content, "
      "json_extract(u.body, '$.name') AS name FROM docs c "
      "JOIN docs m ON m.kind = 'messages' AND m.id = json_extract(c.body, '$.message_id') "
      "JOIN docs u ON u.kind = 'users' AND u.id = json_extract(c.body, '$.from_user_id') "
      "WHERE c.kind = 'comments' AND json_extract(m.body, '$.clazz_id') = '" + sandbox.classIdOf(kClassNumber) +
          "' AND json_extract(u.body, '$.user_type') = 25 AND json_extract(c.body, '$.to_user_id') IS NULL " +
          (phone.empty() ? std::string() : "AND json_extract(u.body, '$.phone') = '" + phone + "' ") +
          "ORDER BY json_extract(m.body, '$.created_at') DESC, json_extract(c.body, '$.created_at') DESC LIMIT 1");
  if (rows.size() != 1) return std::nullopt;
  return SeededComment{rows[0].at("message").value_or(""), rows[0].at("content").value_or(""),
                       rows[0].at("name").value_or("")};
}

TEST_F(SandboxCommentsTest, AParentsCommentShowsOnTheCardAndInTheTeachersHistoryWhichOpensItsMessage) {
  // The newest message of the class, written by 周建国, the class's other teacher (its event waits for the demo
  // teacher, whose first device is signed in later).
  const std::string text = "下周三下午开家长会，请准时参加";
  const std::string messageId = sandbox.postAs("13800000002", kClassNumber, text);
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
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", add), "200");
  // The answer is stored as the comment by its id, and the card shows it as a plain comment of its author.
  EXPECT_TRUE(parent.advanceUntil([&] {
    return queryStore(parent.storePath(), "SELECT oid FROM KLTCommentEntity WHERE content = '" + comment +
                                              "' AND message_id = '" + messageId + "' AND oid IS NOT NULL")
               .size() == 1;
  }));
  EXPECT_TRUE(parent.advanceUntilText("王丽华：" + comment));
  // The card reloads its comments from the service after two minutes: the comment stays, once only.
  advancePastReloads(parent);
  std::size_t loads = commentLoads(messageId);
  reopenClass(parent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollBackUntilComment(parent, "王丽华：" + comment, messageId, loads));
  EXPECT_EQ(nodesWhere(parent.tree(), [&](const Json& n) { return n.value("text", "") == "王丽华：" + comment; }).size(), 1u);
  // And after a restart on the same data.
  loads = commentLoads(messageId);
  restartIntoClass(*this, parent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollBackUntilComment(parent, "王丽华：" + comment, messageId, loads));
  EXPECT_EQ(sandbox.outcomesOf("POST", add).size(), 1u);

  AppProcess& teacher = newApp();
  // The teacher's class screen starts with its welcome tip, which names the class number; the message's card
  // shows the parent's comment.
  loads = commentLoads(messageId);
  openClass(teacher, kDemoTeacher, "三年级二班", kClassNumber);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollBackUntilComment(teacher, "王丽华：" + comment, messageId, loads));
  // The bar's comment button (tag 26481) opens the history, which asks the service for its first page.
  const std::string history = apiPath("KLTMsgCommentService", "get_user_comments");
  const auto asked = sandbox.outcomesOf("GET", history).size();
  ASSERT_TRUE(teacher.request({{"cmd", "tap"}, {"tag", 26481}}).value("ok", false));
  ASSERT_TRUE(teacher.advanceUntil([&] { return sandbox.outcomesOf("GET", history).size() > asked; }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", history), "200");
  // The newest row: the parent's name, the comment and its message's preview (the first ten characters).
  ASSERT_TRUE(teacher.advanceUntilText(comment));
  teacher.advance(1);  // the push ends: the class screen is out of sight
  EXPECT_TRUE(teacher.showsText("王丽华"));
  EXPECT_TRUE(teacher.showsText("周建国\n下周三下午开家长会，...", false));
  EXPECT_FALSE(teacher.showsText(text, false));

  // A tap on the row opens the message alone.
  ASSERT_TRUE(teacher.tapText(comment));
  EXPECT_TRUE(teacher.advanceUntilText(text));
}

TEST_F(SandboxCommentsTest, ASeededCommentShowsOnTheTeachersFirstDeviceAndTheTeacherAnswersIt) {
  // The newest message of the class that the demo parent commented on, and that comment. It is on one of the
  // oldest messages a first device holds, whose cards show (and ask for their comments) as the class screen opens
  // at its top, before it moves to the newest message.
  const auto found = newestSeededParentComment(sandbox, kDemoParent);
  ASSERT_TRUE(found);
  const SeededComment seeded = *found;
  const std::string shown = seeded.authorName + "：" + seeded.content;

  // Its author's first device shows it under its card.
  AppProcess& parent = newApp();
  std::size_t loads = commentLoads(seeded.messageId);
  openClass(parent, kDemoParent, "三年级二班", "下拉可以查看更早的班级消息");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(scrollBackUntilComment(parent, shown, seeded.messageId, loads));

  // The teacher's first device shows it under its card, and a tap on it answers its author.
  AppProcess& teacher = newApp();
  loads = commentLoads(seeded.messageId);
  openClass(teacher, kDemoTeacher, "三年级二班", kClassNumber);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(scrollBackUntilComment(teacher, shown, seeded.messageId, loads));
  ASSERT_TRUE(teacher.tapText(shown));
  ASSERT_TRUE(teacher.advanceUntilText("回复" + seeded.authorName + ":", false));
  teacher.advance(0.5);
  const std::string answer = "好的，明天见";
  teacher.type(answer);
  teacher.advance(0.5);
  const std::string add = apiPath("KLTMsgCommentService", "add_comments");
  ASSERT_TRUE(teacher.tapText("发送"));
  ASSERT_TRUE(teacher.advanceUntil([&] { return !sandbox.outcomesOf("POST", add).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", add), "200");
  // The reply names the parent it answers.
  const std::string reply = "林晓雯回复" + seeded.authorName + "：" + answer;
  EXPECT_TRUE(teacher.advanceUntilText(reply));
  // After the card reloads its comments, and after a restart.
  advancePastReloads(teacher);
  loads = commentLoads(seeded.messageId);
  reopenClass(teacher, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollBackUntilComment(teacher, reply, seeded.messageId, loads));
  EXPECT_TRUE(inSight(teacher, shown) || scrollBackUntilComment(teacher, shown, seeded.messageId, loads));
  loads = commentLoads(seeded.messageId);
  restartIntoClass(*this, teacher, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollBackUntilComment(teacher, reply, seeded.messageId, loads));

  // The author's running app shows the reply under the card once the card reloads its comments, and so it stays
  // after the next reloads and after a restart.
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "the author's app after a restart" : "the author's running app");
    advancePastReloads(parent);
    loads = commentLoads(seeded.messageId);
    if (restarted)
      restartIntoClass(*this, parent, "三年级二班");
    else
      reopenClass(parent, "三年级二班");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(scrollBackUntilComment(parent, reply, seeded.messageId, loads));
    EXPECT_TRUE(inSight(parent, shown) || scrollBackUntilComment(parent, shown, seeded.messageId, loads));
  }
}

TEST_F(SandboxCommentsTest, ABrokenCommentsReplyLeavesTheCardsStoredCommentsAlone) {
  const auto seeded = newestSeededParentComment(sandbox);
  ASSERT_TRUE(seeded);
  AppProcess& teacher = newApp();
  std::size_t loads = commentLoads(seeded->messageId);
  openClass(teacher, kDemoTeacher, "三年级二班", kClassNumber);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(scrollBackUntilComment(teacher, seeded->shown(), seeded->messageId, loads)) << teacher.tree().dump();

  // From now on the service answers the comments in a broken shape. The card's next load says nothing about its
  // comments, so they stay, on screen and in the store.
  sandbox.fault(apiPath("KLTMsgCommentService", "get_comments"), "wrong-types");
  advancePastReloads(teacher);
  loads = commentLoads(seeded->messageId);
  reopenClass(teacher, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollBackUntilComment(teacher, seeded->shown(), seeded->messageId, loads));
  ASSERT_TRUE(teacher.advanceUntil([&] { return commentLoads(seeded->messageId) > loads; }));
  ASSERT_TRUE(teacher.advanceUntilSettled());
  EXPECT_FALSE(labelsOf(teacher, seeded->shown()).empty()) << teacher.tree().dump();
  const auto stored = [&] {
    return queryStore(teacher.storePath(), "SELECT oid FROM KLTCommentEntity WHERE message_id = '" +
                                               seeded->messageId + "' AND content = '" + seeded->content + "'")
        .size();
  };
  EXPECT_EQ(stored(), 1u);

  // After a restart the card shows them from the store, the broken replies notwithstanding.
  loads = commentLoads(seeded->messageId);
  restartIntoClass(*this, teacher, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(scrollBackUntilComment(teacher, seeded->shown(), seeded->messageId, loads));
  EXPECT_EQ(stored(), 1u);
}

// A message of many comments: its card shows their count and the newest four, and all of them once the count row
// is tapped; a comment another member adds meanwhile shows with the new count at the card's next load, and after a
// restart.
TEST_F(SandboxCommentsTest, ALongCommentListShowsItsCountAndNewestFourAndEveryOneWhenExpanded) {
  const std::string text = "本周五举行班级读书会，请家长帮孩子准备一本书";
  const std::string messageId = sandbox.postAs("13800000002", kClassNumber, text);
  ASSERT_FALSE(messageId.empty());
  const std::string session = sandbox.sessionOf("13800000002");
  const auto comment = [&](int n) {
    sandbox.advanceClock(60);  // each comment a minute after the one before
    const auto added = sandbox.apiPost("add_comments", {{"session_id", session},
                                                        {"message_id", messageId},
                                                        {"content", "第" + std::to_string(n) + "条留言"}});
    EXPECT_EQ(added.status, 200) << added.body;
  };
  const auto shown = [](int n) { return "周建国：第" + std::to_string(n) + "条留言"; };
  // The card lists exactly the comments from `first` to `last`, seen with the list at its end (a card that grew
  // as its comments came in reaches below the input bar until then).
  const auto lists = [&](AppProcess& app, int first, int last) {
    app.wheel(187, 350, 2000);
    if (!app.advanceUntilSettled()) return false;
    for (int n = 1; n <= last + 1; ++n)
      if (labelsOf(app, shown(n)).size() != (n >= first && n <= last ? 1u : 0u)) return false;
    return true;
  };
  for (int n = 1; n <= 6; ++n) comment(n);
  ASSERT_FALSE(HasFailure());

  AppProcess& parent = newApp();
  openClass(parent, kDemoParent, text, text);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(parent.advanceUntilText("共6条回复"));
  ASSERT_TRUE(parent.advanceUntilSettled());
  EXPECT_TRUE(lists(parent, 3, 6)) << parent.tree().dump();
  ASSERT_TRUE(parent.tapText("共6条回复"));
  EXPECT_TRUE(parent.advanceUntil([&] { return lists(parent, 1, 6); })) << parent.tree().dump();

  // One more, from the writer's phone: the card's next load brings it.
  comment(7);
  advancePastReloads(parent);
  reopenClass(parent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(parent.advanceUntilText("共7条回复"));
  EXPECT_TRUE(parent.advanceUntil([&] { return lists(parent, 4, 7); })) << parent.tree().dump();
  restartIntoClass(*this, parent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.advanceUntilText("共7条回复"));
  EXPECT_TRUE(parent.advanceUntil([&] { return lists(parent, 4, 7); })) << parent.tree().dump();
}

TEST_F(SandboxCommentsTest, TheNewRepliesListShowsTheClassOnScreenOnlyAndLeavesADeletedCommentOut) {
  static const std::regex newReplies("^[0-9]+条新回复\\.\\.\\.$");
  const auto footer = [](AppProcess& app) -> std::optional<std::string> {
    for (const auto& shown : app.texts())
      if (std::regex_match(shown, newReplies)) return shown;
    return std::nullopt;
  };
  // A member of the class who has commented there, and the message of that comment.
  const auto commenter = [&](const std::string& classNumber) -> std::pair<std::string, std::string> {
    const auto rows = queryStore(
        sandbox.statePath(),
        "SELECT json_extract(u.body, '$.phone') AS phone, json_extract(c.body, '$.message_id') AS message FROM docs c "
        "JOIN docs u ON u.kind = 'users' AND u.id = json_extract(c.body, '$.from_user_id') WHERE c.kind = 'comments' "
        "AND json_extract(c.body, '$.clazz_id') = '" + sandbox.classIdOf(classNumber) + "' AND u.id != '" +
            sandbox.userIdOf(kDemoTeacher) + "' ORDER BY json_extract(c.body, '$.created_at') DESC LIMIT 1");
    if (rows.empty()) return {};
    return {rows[0].at("phone").value_or(""), rows[0].at("message").value_or("")};
  };
  // Comments made from the members' own phones once the teacher's app runs: a first device counts what comes after
  // its first sign-in, so the school's clock is moved level with the app's first (how far the app's runs ahead
  // depends on how fast the machine ran the flow so far).
  const auto comment = [&](const std::pair<std::string, std::string>& by, const std::string& content) {
    const auto added = sandbox.apiPost("add_comments", {{"session_id", sandbox.sessionOf(by.first)},
                                                        {"message_id", by.second},
                                                        {"content", content}});
    EXPECT_EQ(added.status, 200) << added.body;
    return added.json().value("oid", std::string());
  };
  const auto inShownClass = commenter(kClassNumber), inOtherClass = commenter("400101");
  ASSERT_FALSE(inShownClass.first.empty());
  ASSERT_FALSE(inOtherClass.first.empty());

  AppProcess& teacher = newApp();
  openClass(teacher, kDemoTeacher, "三年级二班", kClassNumber);
  ASSERT_FALSE(HasFatalFailure());
  const std::string kept = "请问明天几点到校？", deleted = "发错了，请忽略", other = "四年级的作业收到了";
  levelClocks(teacher);
  ASSERT_FALSE(HasFatalFailure());
  comment(inShownClass, kept);
  const std::string deletedId = comment(inShownClass, deleted);
  comment(inOtherClass, other);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(teacher.advanceUntil([&] { return footer(teacher) == "2条新回复..."; })) << teacher.tree().dump();

  // Meanwhile the author deletes one of them.
  const auto gone = sandbox.apiSend("DELETE", "delete_user_comments",
                                    {{"session_id", sandbox.sessionOf(inShownClass.first)}, {"oid", deletedId}});
  ASSERT_EQ(gone.status, 200) << gone.body;

  ASSERT_TRUE(teacher.advanceUntilNoRequests());
  ASSERT_TRUE(teacher.tapText(*footer(teacher)));
  ASSERT_TRUE(teacher.advanceUntil(
      [&] { return teacher.state().value("topController", "") == "KLTClassCommentController"; }));
  ASSERT_TRUE(teacher.advanceUntilNoRequests());
  ASSERT_TRUE(teacher.advanceUntil([&] { return teacher.showsText(kept, false); })) << teacher.tree().dump();
  // The list asks the service for the comments of their messages, and drops the one it no longer lists.
  EXPECT_TRUE(teacher.advanceUntil([&] { return !teacher.showsText(deleted, false); })) << teacher.tree().dump();
  EXPECT_FALSE(teacher.showsText(other, false));

  // The other class's comments are still new there; this class's are read, also after a restart.
  teacher.tapAt(20, 42);
  ASSERT_TRUE(teacher.advanceUntil(
      [&] { return teacher.state().value("topController", "") == "KLTMessageController"; }));
  ASSERT_TRUE(teacher.advanceUntilSettled());
  EXPECT_FALSE(footer(teacher).has_value());
  teacher.tapAt(20, 42);
  ASSERT_TRUE(teacher.advanceUntil([&] { return atHome(teacher); }));
  ASSERT_TRUE(teacher.advanceUntilNoRequests());
  ASSERT_TRUE(teacher.tapText("四年级一班"));
  EXPECT_TRUE(teacher.advanceUntil([&] { return footer(teacher).has_value(); })) << teacher.tree().dump();
  restartIntoClass(*this, teacher, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(teacher.advanceUntilNoRequests());
  ASSERT_TRUE(teacher.advanceUntilSettled());
  EXPECT_FALSE(footer(teacher).has_value());
}

}  // namespace sandboxcommentstest
}  // namespace e2e
