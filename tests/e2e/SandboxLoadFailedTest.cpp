// Screens whose first load fails, in the real executable against the sandbox school service switched to a fault:
// the book chooser says what failed and its button loads the books once the service answers again; the confirm
// report opened while the start-up configuration has not loaded says so, and shows the report once the
// configuration's own retry succeeds, or at once on its button, which asks for the configuration; a report page
// that fails says why in the app's words.
#include <optional>
#include <utility>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxloadfailedtest {

// 周建国, who sent 四年级一班 its newest confirm request.
inline constexpr char kConfirmSender[] = "13800000002";

class SandboxLoadFailedTest : public SandboxTest {
 protected:
  // Wheels the class screen toward older messages until a view whose text starts with `prefix` is wholly in sight
  // and at rest, and taps it.
  static bool tapNewestWith(AppProcess& app, const std::string& prefix) {
    app.advance(1);
    for (int step = 0; step < 12; ++step) {
      if (!app.advanceUntilSettled()) return false;
      const auto found = nodesWhere(app.tree(), [&](const Json& node) {
        return node.contains("text") && node["text"].is_string() &&
               node["text"].get<std::string>().rfind(prefix, 0) == 0 && topOf(node) >= 64 && topOf(node) + 20 <= 667;
      });
      if (!found.empty()) {
        const auto centre = centreOf(found.back());
        if (!centre) return false;
        app.tapAt(centre->first, centre->second);
        return true;
      }
      app.wheel(187, 350, -250);
    }
    return false;
  }
};

TEST_F(SandboxLoadFailedTest, TheBookChooserSaysItsListFailedAndItsButtonLoadsTheBooks) {
  AppProcess& app = newApp();
  openDemoTeacherClass(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("点这里给家长发消息"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("点这里给家长发消息"));
  app.advance(1);

  const std::string books = apiPath("KLTBooksService", "getBooks");
  sandbox.fault(books, "500");
  app.tapAt(375 - 14 - 22, 667 - 14 - 22);
  ASSERT_TRUE(app.advanceUntilText("作业书"));
  ASSERT_TRUE(app.tapText("作业书"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", books).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", books), "500");
  // Told on the chooser itself, long after its toast has gone.
  ASSERT_TRUE(app.advanceUntilText("加载失败"));
  app.advance(3);
  EXPECT_TRUE(app.showsText("加载失败"));
  EXPECT_TRUE(app.showsText("重新加载"));
  EXPECT_FALSE(app.showsText("五三练习册·三年级上"));

  sandbox.fault(books, "off");
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.advanceUntilText("五三练习册·三年级上"));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", books), "200");
  EXPECT_FALSE(app.showsText("加载失败"));
  EXPECT_FALSE(app.showsText("重新加载"));
  EXPECT_EQ(sandbox.outcomesOf("GET", books).size(), 2u);
}

TEST_F(SandboxLoadFailedTest, TheConfirmReportWaitsForTheStartUpConfigurationAndThenShows) {
  // The start-up configuration fails from the first launch on: the app asks again every 10 s.
  const std::string config = apiPath("KLTConfigService", "api_v2_config");
  sandbox.fault(config, "500");
  AppProcess& app = newApp();
  openClassFromHome(app, kConfirmSender, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(sandbox.outcomesOf("GET", config).empty());
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", config), "500");

  ASSERT_TRUE(tapNewestWith(app, "完成率")) << app.tree().dump();
  ASSERT_TRUE(app.advanceUntilText("确认情况"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("统计报告"));
  ASSERT_TRUE(app.advanceUntilText("加载失败"));
  EXPECT_TRUE(app.showsText("网络连接失败，请稍后再试"));
  EXPECT_TRUE(app.showsText("重新加载"));

  // The configuration's next try succeeds: the report asks again by itself and shows its page.
  sandbox.fault(config, "off");
  const auto reports = [&] {
    std::size_t n = 0;
    for (const auto& line : sandbox.logLines()) n += line.rfind("GET /web/", 0) == 0 && line.find("message_report") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.lastOutcomeOf("GET", config) == "200"; }, 0.5));
  ASSERT_TRUE(app.advanceUntil([&] { return reports() > 0; }));
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("加载失败"); }));
  EXPECT_FALSE(app.showsText("重新加载"));
}

// The report's button asks for a configuration that failed at start-up itself, without waiting for the app's next
// try; a report page that fails then says why in the app's own words.
TEST_F(SandboxLoadFailedTest, TheReportsButtonAsksForTheConfigurationAndAFailedPageSaysWhy) {
  const std::string config = apiPath("KLTConfigService", "api_v2_config");
  sandbox.fault(config, "500");
  AppProcess& app = newApp();
  openClassFromHome(app, kConfirmSender, "四年级一班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(tapNewestWith(app, "完成率")) << app.tree().dump();
  ASSERT_TRUE(app.advanceUntilText("确认情况"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("统计报告"));
  ASSERT_TRUE(app.advanceUntilText("加载失败"));
  ASSERT_TRUE(app.advanceUntilNoRequests());

  // The configuration answers again, the report page fails: the button asks for the configuration at once, with
  // the app's clock standing (its own next try is up to 10 s away), and then for the page.
  sandbox.fault(config, "off");
  const std::string page = "/web/message_report";
  sandbox.fault(page, "500");
  const auto configs = sandbox.outcomesOf("GET", config).size();
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.waitFor([&] { return sandbox.outcomesOf("GET", config).size() > configs; }))
      << "the button did not ask for the configuration";
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", config), "200");
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.lastOutcomeOf("GET", page) == "500"; }));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.showsText("加载失败"));
  EXPECT_TRUE(app.showsText("服务器出错了，请稍后再试")) << app.tree().dump();
  EXPECT_FALSE(app.showsText("Request failed", false));

  sandbox.fault(page, "off");
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.lastOutcomeOf("GET", page) == "200"; }));
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("加载失败"); }));
  EXPECT_FALSE(app.showsText("重新加载"));
}

}  // namespace sandboxloadfailedtest
}  // namespace e2e
