// The class message screen's longest path in the real executable against the sandbox school service: a class with
// pictures is wheeled from its newest message to its oldest and back, and the cards it comes back to work as they
// did before. The class holds 40 messages of the other teacher and the seed's history under his picture message
// and request to confirm, so at the oldest message those cards are more than eight screens away from the view: the
// list has let go of their views and of their row items and stored messages too (it keeps those only within five
// screens), and makes them again from the store on the way back. On coming back the picture is drawn again (the screen's pixels at its tile are the picture's, not the empty grey
// tile); the teacher comments on the picture's card and resends a message that failed, and a parent confirms the
// request, each stored by the sandbox and steady after the reloads and after a restart.
#include <QByteArray>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Strings.h"
#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ScreenPixels.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxlonglisttest {

constexpr int kOlderMessages = 40;
constexpr char kOtherTeacher[] = "13800000002";  // 周建国, the class's other teacher
constexpr char kPictureKey[] = "seed-picture-05.png";
constexpr char kPictureText[] = "运动会合影，请家长查看";
constexpr char kConfirmText[] = "周五春游，请家长确认孩子参加";
constexpr double kListBottom = 619;  // the input bar's top
constexpr double kWheelStep = 600;   // a little less than the list's height in sight

class SandboxLongListTest : public SandboxTest {
 protected:
  // The class 三年级二班, newest last, a minute apart: the other teacher's 40 messages, then his picture message and
  // request to confirm (their events wait for every member's first device).
  void fillClass() {
    // A minute apart on the school's clock, so that the list's order is the order they were written in.
    for (int i = 1; i <= kOlderMessages; ++i) {
      sandbox.advanceClock(60);
      ASSERT_FALSE(sandbox.postAs(kOtherTeacher, kClassNumber, "第" + std::to_string(i) + "条：本周作业已布置").empty());
    }
    sandbox.advanceClock(60);
    const Json picture{{"type", "img"},
                       {"data", {{"format", "png"}, {"width", 160}, {"height", 120}, {"key", kPictureKey}}}};
    pictureId_ = send(Json{{"content", kPictureText}, {"confirm_status", 0}, {"message_key", "17000000000101"},
                           {"attachment", Json::array({picture})}});
    sandbox.advanceClock(60);
    confirmId_ = send(Json{{"content", kConfirmText}, {"confirm_status", 1}, {"message_key", "17000000000102"}});
  }
  std::string send(const Json& message) {
    const auto sent = sandbox.apiPost("send_clazz_messages", {{"session_id", sandbox.sessionOf(kOtherTeacher)},
                                                              {"clazz_id", sandbox.classIdOf(kClassNumber)},
                                                              {"message", message.dump()}});
    EXPECT_EQ(sent.status, 200) << sent.body;
    const Json record = sent.json();
    return record.is_object() ? record.value("oid", "") : "";
  }

  // The message card (its cell) that shows `text` in the app's view tree.
  static std::optional<Json> cardWith(const Json& tree, const std::string& text) {
    for (const auto& cell : nodesWhere(tree, [](const Json& n) {
           const std::string cls = n.value("class", "");
           return cls == "KLTBaseMessageFromCell" || cls == "KLTBaseMessageToCell";
         }))
      if (!nodesWhere(cell, [&](const Json& n) { return n.value("text", "") == text; }).empty()) return cell;
    return std::nullopt;
  }
  // Wholly between the navigation bar and the input bar of the view tree `node` was read from.
  static bool inSight(const Json& tree, const Json& node) {
    const auto& f = node["frame"];
    return f[1].get<double>() >= listTopOf(tree) && f[1].get<double>() + f[3].get<double>() <= kListBottom;
  }
  // The picture message's picture tiles wholly in sight, as the app draws them now.
  static std::vector<Json> pictureTilesInSight(AppProcess& app) {
    const Json tree = app.tree();
    std::vector<Json> tiles;
    if (const auto card = cardWith(tree, kPictureText))
      for (const auto& image : nodesOfClass(*card, "KLTMessageImageCard"))
        for (const auto& tile : nodesOfClass(image, "Button"))
          if (inSight(tree, tile)) tiles.push_back(tile);
    return tiles;
  }
  // The picture message's card shows the picture in its tile, the tile wholly in sight.
  static bool pictureDrawn(AppProcess& app, const QImage& picture) {
    const auto tiles = pictureTilesInSight(app);
    if (tiles.empty()) return false;
    const QImage screen = screenOf(app);
    for (const auto& tile : tiles)
      if (difference(screen, tile["frame"], picture) < kSamePicture) return true;
    return false;
  }
  // Wheels the list toward older messages a little at a time from where it is until the picture shows drawn, at
  // rest with every reply in. A step whose tile is in sight waits a little for it to load; one without it wheels on
  // at once, since no wait draws a tile the screen does not show.
  static bool findPictureDrawn(AppProcess& app, const QImage& picture) {
    for (int step = 0; step < 20; ++step) {
      if (!app.advanceUntilSettled()) return false;
      if (!pictureTilesInSight(app).empty() && app.advanceUntil([&] { return pictureDrawn(app, picture); }, 0.2, 3s))
        return true;
      app.wheel(187, 350, -150);
    }
    return false;
  }
  // The texts the screen shows, in order.
  static std::vector<std::string> shown(AppProcess& app) { return app.texts(); }
  // The list holds every stored message: no older window is left to read.
  static bool holdsAll(AppProcess& app) { return app.state().value("messageListHoldsAll", false); }
  // Wheels the list by `dy` a step at a time, at rest after each, until a step no longer changes what shows (the
  // list's end); the distance wheeled, or a negative one when the list did not come to rest. Toward older messages
  // the top the wheel reaches may be that of the rows read so far, the next older ones still being read from the
  // store on a thread of its own (a loaded machine makes it slow): the list's end is where it holds every stored
  // message and a step changes nothing.
  static double wheelToEnd(AppProcess& app, double dy) {
    double distance = 0;
    for (int step = 0; step < 200; ++step) {
      if (!app.advanceUntilSettled()) return -1;
      const auto before = shown(app);
      app.wheel(187, 350, dy);
      if (!app.advanceUntilSettled()) return -1;
      if (shown(app) == before) {
        if (dy > 0 || holdsAll(app)) return distance;
        // At the top of the rows read so far: wheeling there goes on until the next older rows are in.
        if (!app.advanceUntil(
                [&] {
                  app.wheel(187, 350, dy);
                  return shown(app) != before || holdsAll(app);
                },
                0.5))
          return -1;
        if (shown(app) == before) return distance;
      }
      distance += std::abs(dy);
    }
    return -1;
  }
  // From the newest message to the oldest and back with the wheel: at the oldest message the list's first row, the
  // tip to pull for earlier messages, shows, more than `screens` screens away from the newest (more than the five
  // screens plus the view's own beyond which the list's rows let go of their row items).
  static void wheelToOldestAndBack(AppProcess& app, double screens) {
    const double up = wheelToEnd(app, -kWheelStep);
    ASSERT_GE(up, 0) << "the list did not come to rest";
    EXPECT_GT(up, screens * 667) << "the oldest message is only " << up << " points away";
    EXPECT_TRUE(app.showsText("下拉可以查看更早的班级消息")) << app.tree().dump();
    ASSERT_GE(wheelToEnd(app, kWheelStep), up - 2 * kWheelStep) << "not back at the newest message";
  }
  // The centre of the comment button (44 × 38, in the card's footer) of the card that shows `text`, in sight.
  static std::optional<std::pair<double, double>> commentButtonOf(AppProcess& app, const std::string& text) {
    const Json tree = app.tree();
    const auto card = cardWith(tree, text);
    if (!card) return std::nullopt;
    for (const auto& footer : nodesOfClass(*card, "KLTMessageFooterCard"))
      for (const auto& button : nodesOfClass(footer, "Button")) {
        const auto& f = button["frame"];
        if (f[2].get<double>() == 44 && f[3].get<double>() == 38 && inSight(tree, button)) return centreOf(button);
      }
    return std::nullopt;
  }
  // Wheels the list until the card that shows `text` has its `what` in sight (found by `find`), at rest.
  template <class Find>
  static auto wheelUntil(AppProcess& app, Find find, double dy) -> decltype(find()) {
    for (int step = 0; step < 30; ++step) {
      if (!app.advanceUntilSettled()) return {};
      if (auto found = find()) return found;
      app.wheel(187, 350, dy);
    }
    return {};
  }

  std::string pictureId_, confirmId_;
};

TEST_F(SandboxLongListTest, TheTeachersRebuiltCardsDrawTheirPictureTakeACommentAndResendAFailedMessage) {
  fillClass();
  ASSERT_FALSE(HasFatalFailure());
  const QImage picture = QImage(QString::fromStdString(std::string(KOLUMTA_SANDBOX_SEED_DIR) + "/pictures/" +
                                                       kPictureKey)).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(picture.isNull());

  AppProcess& app = newApp();
  openDemoTeacherClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // A message of hers fails to send: the service answers 500 while she writes it, and its card offers to resend.
  const std::string send = apiPath("KLTMessageService", "send_clazz_messages");
  sandbox.fault(send, "500");
  ASSERT_TRUE(app.tapText("点这里给家长发消息"));
  app.advance(1);
  app.tapAt(375 - 14 - 22, 667 - 14 - 22);
  ASSERT_TRUE(app.advanceUntilText("发消息"));
  ASSERT_TRUE(app.tapText("发消息"));
  ASSERT_TRUE(app.advanceUntilText("发送"));
  app.advance(1);
  const std::string failed = "明天下午三点放学";
  app.type(failed);
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", send).empty(); }));
  ASSERT_TRUE(app.advanceUntilText("重试"));
  sandbox.fault(send, "off");
  const auto sendsBefore = sandbox.outcomesOf("POST", send).size();

  // The picture at the newest end, drawn; the oldest message far away; back at the newest end, drawn again.
  ASSERT_TRUE(findPictureDrawn(app, picture)) << app.tree().dump();
  ASSERT_GE(wheelToEnd(app, kWheelStep), 0);
  wheelToOldestAndBack(app, 8);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(findPictureDrawn(app, picture)) << "the picture is not drawn again";

  // The rebuilt picture card takes a comment: the bar opens for it, the service stores it and the card shows it.
  const auto button = wheelUntil(app, [&] { return commentButtonOf(app, kPictureText); }, -150);
  ASSERT_TRUE(button) << app.tree().dump();
  app.tapAt(button->first, button->second);
  ASSERT_TRUE(app.advanceUntilText("发送"));
  app.advance(0.5);
  const std::string comment = "照片拍得真好";
  app.type(comment);
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("发送"));
  const std::string add = apiPath("KLTMsgCommentService", "add_comments");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", add).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", add), "200");
  const std::string shownComment = std::string("林晓雯：") + comment;
  EXPECT_TRUE(app.advanceUntilText(shownComment));
  EXPECT_EQ(queryStore(sandbox.statePath(), "SELECT id FROM docs WHERE kind = 'comments' AND json_extract(body, "
                                            "'$.message_id') = '" + pictureId_ + "' AND json_extract(body, "
                                            "'$.content') = '" + comment + "'").size(),
            1u);

  // The rebuilt card of the failed message resends it.
  ASSERT_GE(wheelToEnd(app, kWheelStep), 0);
  const auto retry = wheelUntil(
      app,
      [&]() -> std::optional<std::pair<double, double>> {
        const Json tree = app.tree();
        const auto card = cardWith(tree, failed);
        if (!card) return std::nullopt;
        for (const auto& label : nodesWhere(*card, [](const Json& n) { return n.value("text", "") == "重试"; }))
          if (inSight(tree, label)) return centreOf(label);
        return std::nullopt;
      },
      -150);
  ASSERT_TRUE(retry) << app.tree().dump();
  app.tapAt(retry->first, retry->second);
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.outcomesOf("POST", send).size() > sendsBefore; }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", send), "200");
  EXPECT_TRUE(app.advanceUntil([&] {
    const auto rows = queryStore(app.storePath(), "SELECT state FROM KLTMessageEntity WHERE content = '" + failed + "'");
    return rows.size() == 1 && rows[0].at("state") == std::optional<std::string>("1");
  }));
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("重试"); }));

  // Steady: after the reloads and after a restart, the comment shows on the picture's card, the message is sent
  // (no resend offered), and the service holds one of each.
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "after the next reload");
    if (restarted) {
      restartApp(app);
      ASSERT_FALSE(HasFatalFailure());
      openClassRow(app, "三年级二班");
    } else {
      advancePastReloads(app);
      reopenClass(app, "三年级二班");
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(wheelUntil(app, [&] { return app.showsText(failed); }, -150));
    EXPECT_FALSE(app.showsText("重试"));
    EXPECT_TRUE(wheelUntil(app, [&] { return app.showsText(shownComment); }, -150));
    EXPECT_TRUE(findPictureDrawn(app, picture));
  }
  EXPECT_EQ(sandbox.outcomesOf("POST", add).size(), 1u);
  EXPECT_EQ(queryStore(sandbox.statePath(), "SELECT id FROM docs WHERE kind = 'messages' AND json_extract(body, "
                                            "'$.content') = '" + failed + "'").size(),
            1u);
}

TEST_F(SandboxLongListTest, AParentsRebuiltCardsDrawTheirPictureAndConfirmTheRequest) {
  fillClass();
  ASSERT_FALSE(HasFatalFailure());
  const QImage picture = QImage(QString::fromStdString(std::string(KOLUMTA_SANDBOX_SEED_DIR) + "/pictures/" +
                                                       kPictureKey)).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(picture.isNull());

  AppProcess& app = newApp();
  openClassFromHome(app, kDemoParent, "三年级二班", kConfirmText);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText(kConfirmText));
  app.advance(1);
  ASSERT_TRUE(findPictureDrawn(app, picture)) << app.tree().dump();
  ASSERT_GE(wheelToEnd(app, kWheelStep), 0);
  wheelToOldestAndBack(app, 8);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(findPictureDrawn(app, picture)) << "the picture is not drawn again";

  // The rebuilt request's confirm bar: its blue button opens the confirmation, which the service records for the
  // parent's child.
  ASSERT_GE(wheelToEnd(app, kWheelStep), 0);
  const auto confirmButton = [&]() -> std::optional<std::pair<double, double>> {
    const Json tree = app.tree();
    const auto card = cardWith(tree, kConfirmText);
    if (!card) return std::nullopt;
    for (const auto& label : nodesWhere(*card, [](const Json& n) { return n.value("text", "") == "确认收到"; }))
      if (inSight(tree, label)) return centreOf(label);
    return std::nullopt;
  };
  const auto button = wheelUntil(app, confirmButton, -150);
  ASSERT_TRUE(button) << app.tree().dump();
  app.tapAt(button->first, button->second);
  ASSERT_TRUE(app.advanceUntilText("发送"));
  app.advance(1);
  const std::string confirm = apiPath("KLTMessageService", "confirm_clazz_messages");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("PUT", confirm).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", confirm), "200");
  const auto confirms = queryStore(sandbox.statePath(), "SELECT json_extract(body, '$.confirms') AS confirms FROM docs "
                                                        "WHERE kind = 'messages' AND id = '" + confirmId_ + "'");
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_NE(confirms[0].at("confirms").value_or("{}"), "{}") << "the sandbox recorded no confirmation";
  // The confirm pager opens on its detail page; back from it, the class screen.
  ASSERT_TRUE(app.advanceUntilText("确认情况"));
  app.advance(1);
  app.tapAt(20, 42);
  ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTMessageController"; }));

  // Steady: after the reloads and after a restart the request's card says it is confirmed, with no blue button.
  const auto confirmedShown = [&] {
    const auto card = cardWith(app.tree(), kConfirmText);
    return card && !nodesWhere(*card, [](const Json& n) { return n.value("text", "") == "已确认"; }).empty() &&
           nodesWhere(*card, [](const Json& n) { return n.value("text", "") == "确认收到"; }).empty();
  };
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "after the next reload");
    if (restarted) {
      restartApp(app);
      ASSERT_FALSE(HasFatalFailure());
      openClassRow(app, "三年级二班");
    } else {
      advancePastReloads(app);
      reopenClass(app, "三年级二班");
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(wheelToEnd(app, kWheelStep), 0);
    EXPECT_TRUE(wheelUntil(app, confirmedShown, -150)) << app.tree().dump();
  }
  EXPECT_EQ(sandbox.outcomesOf("PUT", confirm).size(), 1u);
}

}  // namespace sandboxlonglisttest
}  // namespace e2e
