// The confirm screens in the real executable against the sandbox school service. The teacher who sent a class
// message that asks to be confirmed finds it among the class's newest messages on a first device (no page of the
// history is pulled), opens its confirm pager from the card's percentage bar and reminds the families that have
// not confirmed yet; the sandbox records the reminder, and the used-up reminders stay used up after the reloads and
// a restart. The pager's detail page shows each confirmation with its time, the adult who confirmed and their
// words: the seeded ones, and one a parent sends from their own running app. After her confirmation a swipe back from
// the pager skips her confirm screen, as its back item does.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxconfirmtest {

// 周建国, who sent the class 四年级一班 its newest confirm request (seeded with children still to confirm; the
// father of 刘梓萱 confirmed it with words).
inline constexpr char kItsSender[] = "13800000002";
inline constexpr char kSeededWords[] = "收到，会按时参加。";

class SandboxConfirmTest : public SandboxTest {
 protected:
  // The centre of the lowest visible view whose text starts with `prefix`.
  static std::optional<std::pair<double, double>> lowestWithPrefix(AppProcess& app, const std::string& prefix) {
    const double top = listTopOf(app);
    const auto found = nodesWhere(app.tree(), [&](const Json& node) {
      return node.contains("text") && node["text"].is_string() && node["text"].get<std::string>().rfind(prefix, 0) == 0 &&
             topOf(node) >= top && topOf(node) + 20 <= 667;
    });
    if (found.empty()) return std::nullopt;
    return centreOf(*std::max_element(found.begin(), found.end(),
                                      [](const Json& a, const Json& b) { return topOf(a) < topOf(b); }));
  }
  // Requests for a page of a class's earlier messages (a pull on the class screen) the sandbox has answered.
  std::size_t earlierPages() {
    std::size_t n = 0;
    for (const auto& line : sandbox.logLines())
      n += line.rfind("GET /api/get_clazz_messages -> ", 0) == 0 && line.find("\"end_message_time\"") != std::string::npos;
    return n;
  }
  // The class screen opens on its newest messages; the lowest view starting with `prefix` (a percentage bar, a
  // blue confirm button) belongs to the newest message that shows one. The list is wheeled toward older messages a
  // part of a screen at a time until one is wholly in sight, at rest with every reply in, where a tap finds it.
  static std::optional<std::pair<double, double>> newestWith(AppProcess& app, const std::string& prefix) {
    app.advance(1);  // the screen's push ends and the list shows its end
    for (int step = 0; step < 12; ++step) {
      if (!app.advanceUntilSettled()) return std::nullopt;
      if (auto found = lowestWithPrefix(app, prefix)) return found;
      app.wheel(187, 350, -250);
    }
    return std::nullopt;
  }
  // From the class screen: the newest confirm request's pager, on its detail page.
  void openNewestPager(AppProcess& app) {
    auto bar = newestWith(app, "完成率");
    ASSERT_TRUE(bar) << app.tree().dump();
    app.tapAt(bar->first, bar->second);
    ASSERT_TRUE(app.advanceUntilText("确认情况"));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  }
  // 王丽华's confirm screen for 王安琪 of the newest confirm request of 四年级一班, from her own app.
  void openParentsConfirmScreen(AppProcess& parent) {
    openClassFromHome(parent, kDemoParent, "四年级一班");
    ASSERT_FALSE(HasFatalFailure());
    auto button = newestWith(parent, "确认收到");
    ASSERT_TRUE(button) << parent.tree().dump();
    parent.tapAt(button->first, button->second);
    ASSERT_TRUE(parent.advanceUntilText("替王安琪确认")) << parent.tree().dump();
    parent.advance(1);
  }
  // Back to the class screen from a screen pushed over it.
  static void backToClass(AppProcess& app) {
    app.tapAt(20, 42);
    ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTMessageController"; }))
        << app.state().dump();
    app.advance(1);
  }
  // The remind button of the pager's detail page, and whether it can be used; nothing when it is not offered.
  static std::optional<bool> remindEnabled(AppProcess& app) {
    const auto found = nodesWhere(app.tree(), [](const Json& node) {
      return node.value("class", "") == "Button" && node.contains("enabled") &&
             !nodesWhere(node, [](const Json& n) { return n.value("text", "") == "提醒"; }).empty();
    });
    if (found.empty()) return std::nullopt;
    return found.front().value("enabled", false);
  }
  // A confirmation card of the detail page: its title names the time and the adult ("… 确认<妈妈>"), never the
  // start of 1970, and its box holds the words.
  static bool showsConfirmation(AppProcess& app, const std::string& identity, const std::string& words) {
    return app.showsText("确认<" + identity + ">", false) && app.showsText(words) && !app.showsText("1970", false);
  }
};

TEST_F(SandboxConfirmTest, TheSenderRemindsTheFamiliesThatHaveNotConfirmed) {
  AppProcess& app = newApp();
  openClassFromHome(app, kItsSender, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  openNewestPager(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(earlierPages(), 0u) << "the class's history was paged";
  // The first time, the pager shows its remind help.
  ASSERT_TRUE(app.advanceUntilText("还没确认的家长，可以点这里提醒他们"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("还没确认的家长，可以点这里提醒他们"));
  app.advance(0.5);
  ASSERT_EQ(remindEnabled(app), std::optional<bool>(true));
  ASSERT_TRUE(app.tapText("提醒"));
  // The reminder screen shows the text the service will send; the message was reminded once before.
  ASSERT_TRUE(app.advanceUntilText("提醒还没确认消息的家长"));
  ASSERT_TRUE(app.advanceUntilText("周建国老师提醒您确认班级消息", false));
  ASSERT_TRUE(app.advanceUntilText("每条消息最多提醒两次，还可以提醒1次。"));
  ASSERT_TRUE(app.tapText("继续"));
  app.advance(0.5);
  const std::string send = apiPath("KLTMessageService", "send_clazz_message_remind");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", send).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", send), "200");
  // The reminder was counted and the screen went back to the pager, which offers no more reminders now.
  EXPECT_TRUE(app.advanceUntilText("提醒已发出"));
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("提醒还没确认消息的家长"); }));
  EXPECT_TRUE(app.showsText("确认情况"));
  EXPECT_NE(remindEnabled(app), std::optional<bool>(true));

  // After the reloads, the pager opened again from the card.
  ASSERT_TRUE(app.advanceUntil([&] { return !app.showsText("提醒已发出"); }));
  backToClass(app);
  ASSERT_FALSE(HasFatalFailure());
  advancePastReloads(app);
  openNewestPager(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(remindEnabled(app), std::optional<bool>(true));
  // After a restart on the same data.
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  openClassRow(app, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  openNewestPager(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(remindEnabled(app), std::optional<bool>(true));
  EXPECT_EQ(sandbox.outcomesOf("POST", send).size(), 1u);
  EXPECT_EQ(earlierPages(), 0u);
}

TEST_F(SandboxConfirmTest, TheTeachersPagerShowsEachConfirmationWithItsTimeAdultAndWords) {
  AppProcess& teacher = newApp();
  openClassFromHome(teacher, kItsSender, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  openNewestPager(teacher);
  ASSERT_FALSE(HasFatalFailure());
  // The seeded confirmation of 刘梓萱's father, with his words.
  EXPECT_TRUE(teacher.advanceUntil([&] { return showsConfirmation(teacher, "爸爸", kSeededWords); }))
      << teacher.tree().dump();
  backToClass(teacher);
  ASSERT_FALSE(HasFatalFailure());

  // 王丽华 confirms the same request for 王安琪 from her own app, with words.
  AppProcess& parent = newApp();
  openParentsConfirmScreen(parent);
  ASSERT_FALSE(HasFatalFailure());
  // The field starts with a default text: she writes her own words in its place.
  ASSERT_TRUE(parent.tapText("已收到，会按要求做好。"));
  parent.advance(0.5);
  for (int i = 0; i < 12; ++i) parent.request({{"cmd", "key"}, {"key", "right"}});
  for (int i = 0; i < 12; ++i) parent.request({{"cmd", "key"}, {"key", "delete"}});
  const std::string words = "收到，王安琪会带好运动鞋";
  parent.type(words);
  parent.advance(0.5);
  ASSERT_TRUE(parent.showsText(words)) << parent.tree().dump();
  const std::string confirm = apiPath("KLTMessageService", "confirm_clazz_messages");
  ASSERT_TRUE(parent.tapText("发送"));
  ASSERT_TRUE(parent.advanceUntil([&] { return !sandbox.outcomesOf("PUT", confirm).empty(); }));
  ASSERT_EQ(sandbox.lastOutcomeOf("PUT", confirm), "200");
  ASSERT_TRUE(parent.advanceUntilText("确认情况"));

  // The teacher's running app: the pager opened again asks for the confirmations and shows hers.
  openNewestPager(teacher);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(teacher.advanceUntil([&] { return showsConfirmation(teacher, "妈妈", words); })) << teacher.tree().dump();
  EXPECT_TRUE(showsConfirmation(teacher, "爸爸", kSeededWords));
  backToClass(teacher);
  ASSERT_FALSE(HasFatalFailure());
  // After the reloads.
  advancePastReloads(teacher);
  openNewestPager(teacher);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(teacher.advanceUntil([&] { return showsConfirmation(teacher, "妈妈", words); }));
  // After a restart on the same data.
  restartApp(teacher);
  ASSERT_FALSE(HasFatalFailure());
  openClassRow(teacher, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  openNewestPager(teacher);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(teacher.advanceUntil([&] { return showsConfirmation(teacher, "妈妈", words); }));
}

// After her confirmation, a swipe back from the pager leads to the class screen as its back item does, past the
// filled confirm screen, which would confirm a second time.
TEST_F(SandboxConfirmTest, ASwipeBackFromThePagerAfterConfirmingSkipsTheConfirmScreen) {
  AppProcess& parent = newApp();
  openParentsConfirmScreen(parent);
  ASSERT_FALSE(HasFatalFailure());
  const std::string confirm = apiPath("KLTMessageService", "confirm_clazz_messages");
  ASSERT_TRUE(parent.tapText("发送"));
  ASSERT_TRUE(parent.advanceUntil([&] { return !sandbox.outcomesOf("PUT", confirm).empty(); }));
  ASSERT_EQ(sandbox.lastOutcomeOf("PUT", confirm), "200");
  ASSERT_TRUE(parent.advanceUntilText("确认情况"));
  ASSERT_TRUE(parent.advanceUntilNoRequests());
  parent.advance(1);

  parent.command({{"cmd", "swipeBack"}});
  ASSERT_TRUE(parent.advanceUntil([&] { return !parent.showsText("确认情况"); }));
  parent.advance(1);
  EXPECT_EQ(parent.state().value("topController", ""), "KLTMessageController") << parent.tree().dump();
  EXPECT_FALSE(parent.showsText("替王安琪确认"));
  // The class screen lies right on the home: the confirm screen has gone.
  parent.tapAt(20, 42);
  EXPECT_TRUE(parent.advanceUntil([&] { return atHome(parent); })) << parent.state().dump();
  EXPECT_EQ(sandbox.outcomesOf("PUT", confirm).size(), 1u);
}

}  // namespace sandboxconfirmtest
}  // namespace e2e
