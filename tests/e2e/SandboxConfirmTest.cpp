// The confirm screens in the real executable against the sandbox school service: the teacher who sent a class
// message that asks to be confirmed opens its confirm pager from the card's percentage bar and reminds the families
// that have not confirmed yet; the sandbox records the reminder.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxconfirmtest {

// 周建国, who sent the class 四年级一班 its newest confirm request (seeded with children still to confirm).
inline constexpr char kItsSender[] = "13800000002";

class SandboxConfirmTest : public SandboxTest {
 protected:
  // The centre of the lowest visible view whose text starts with `prefix`.
  static std::optional<std::pair<double, double>> lowestWithPrefix(AppProcess& app, const std::string& prefix) {
    const auto found = nodesWhere(app.tree(), [&](const Json& node) {
      return node.contains("text") && node["text"].is_string() && node["text"].get<std::string>().rfind(prefix, 0) == 0;
    });
    if (found.empty()) return std::nullopt;
    return centreOf(*std::max_element(found.begin(), found.end(),
                                      [](const Json& a, const Json& b) { return topOf(a) < topOf(b); }));
  }
};

TEST_F(SandboxConfirmTest, TheSenderRemindsTheFamiliesThatHaveNotConfirmed) {
  AppProcess& app = newApp();
  openClassFromHome(app, kItsSender, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  // The class opens on its newest messages; the lowest percentage bar is the newest confirm request's. The list is
  // dragged toward older messages (less than a screen at a time, so nothing passes by unseen; at its top the drag
  // asks for earlier ones) until one shows, at rest with every reply in, where a tap finds it.
  ASSERT_TRUE(app.advanceUntilSettled());
  auto bar = lowestWithPrefix(app, "完成率");
  for (int step = 0; !bar && step < 40; ++step) {
    app.pan({{187, 250}, {187, 400}}, 0.5);
    ASSERT_TRUE(app.advanceUntilSettled());
    bar = lowestWithPrefix(app, "完成率");
  }
  ASSERT_TRUE(bar) << app.tree().dump();
  app.tapAt(bar->first, bar->second);
  // The confirm pager opens on its detail page, with the remind button and, the first time, its help.
  ASSERT_TRUE(app.advanceUntilText("确认情况"));
  ASSERT_TRUE(app.advanceUntilText("还没确认的家长，可以点这里提醒他们"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("还没确认的家长，可以点这里提醒他们"));
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("提醒"));
  // The reminder screen shows the text the service will send.
  ASSERT_TRUE(app.advanceUntilText("提醒还没确认消息的家长"));
  ASSERT_TRUE(app.advanceUntilText("周建国老师提醒您确认班级消息", false));
  app.advance(0.5);
  const std::string send = apiPath("KLTMessageService", "send_clazz_message_remind");
  ASSERT_TRUE(app.tapText("发送"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", send).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("POST", send).back(), "200");
  // The reminder was counted and the screen went back to the pager.
  EXPECT_TRUE(app.advanceUntilText("提醒已发出"));
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("提醒还没确认消息的家长"); }));
  EXPECT_TRUE(app.showsText("确认情况"));
}

}  // namespace sandboxconfirmtest
}  // namespace e2e
