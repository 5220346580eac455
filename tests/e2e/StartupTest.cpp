// Start-up of the real executable: the splash, the guide once per version, the sign-in start screen, and the
// version check of the pre-sign-in configuration (a forced update ends the process, an optional one is offered
// once per version).
#include "platform/foundation/Strings.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace startuptest {

constexpr char kSplashLine[] = "老师和家长的班级沟通";

// The guide is a page view of full-screen pictures; the splash and the sign-in screens have none.
bool showsGuide(AppProcess& app) {
  std::function<bool(const Json&)> find = [&](const Json& node) {
    if (node.value("class", "") == "PageView") {
      const auto& f = node.value("frame", Json::array());
      if (f.size() == 4 && f[2] == 375 && f[3] == 667) return true;
    }
    for (const auto& child : node.value("children", Json::array()))
      if (find(child)) return true;
    return false;
  };
  return find(app.tree());
}

Json updateInfo(const std::string& force, const std::string& current) {
  return {{"force_version", force},
          {"current_version", current},
          {"update_log", "修复了一些问题"},
          {"dl_url", "https://example.com/kolumta"}};
}

class StartupTest : public E2eTest {
 protected:
  // The configuration before sign-in, offering an update.
  Json offering(const std::string& force, const std::string& current) {
    return {{"common", {{"web_url", server.url("/")}}}, {"ios", updateInfo(force, current)}};
  }
};

TEST_F(StartupTest, SplashForTwoSecondsThenTheGuideOnceThenTheStartScreen) {
  ASSERT_TRUE(startApp());
  // The splash fades in over 0.5 s and stays 2 s.
  app.advance(0.5);
  EXPECT_TRUE(app.showsText(kSplashLine));
  app.advance(1.9);
  EXPECT_TRUE(app.showsText(kSplashLine));
  EXPECT_FALSE(showsGuide(app));
  app.advance(0.2);
  app.advance(0.5);  // the guide fades in
  EXPECT_FALSE(app.showsText(kSplashLine));
  EXPECT_TRUE(showsGuide(app));
  // The first page's finish button does nothing; the second page's closes the guide.
  app.tapAt(187.5, 667 - 50 - 22);
  app.advance(1);
  EXPECT_TRUE(showsGuide(app));
  app.pan({{330, 300}, {200, 300}, {40, 300}}, 0.3);
  app.advance(1);
  app.tapAt(187.5, 667 - 50 - 22);
  app.advance(1);
  EXPECT_FALSE(showsGuide(app));
  EXPECT_TRUE(app.waitFor([&] { return atStartScreen(); }));
  EXPECT_EQ(app.state().value("signedIn", true), false);

  // The next start of the same version shows the splash and then the start screen, without the guide.
  app.stop();
  ASSERT_TRUE(startApp());
  app.advance(2.4);
  EXPECT_TRUE(app.showsText(kSplashLine));
  app.advance(0.6);
  app.advance(1);
  EXPECT_FALSE(app.showsText(kSplashLine));
  EXPECT_FALSE(showsGuide(app));
  EXPECT_TRUE(app.waitFor([&] { return atStartScreen(); }));
  // Each start asked for the pre-sign-in configuration once.
  EXPECT_EQ(requestsTo("KLTConfigService", "api_v2_config").size(), 2u);
}

// The screen is drawn at the density of its display (the offscreen one: a pixel per point) unless --scale asks
// for another: the picture of the 375 × 667 point screen is that many pixels wide and high.
TEST_F(StartupTest, TheScreenIsDrawnAtTheDisplaysDensityOrTheOneAsked) {
  const auto pictureSize = [&] {
    const Json shot = app.command({{"cmd", "screenshot"}});
    const auto png = foundation::str::base64Decode(shot.value("png", ""));
    if (!png || png->size() < 24) return std::make_pair(0u, 0u);
    const auto at = [&](std::size_t i) {
      return (unsigned((*png)[i]) << 24) | (unsigned((*png)[i + 1]) << 16) | (unsigned((*png)[i + 2]) << 8) |
             unsigned((*png)[i + 3]);
    };
    return std::make_pair(at(16), at(20));  // the width and height of the PNG's header chunk
  };
  ASSERT_TRUE(startApp());
  EXPECT_EQ(pictureSize(), std::make_pair(375u, 667u));
  app.stop();
  ASSERT_TRUE(startApp(true, {"--scale", "2"}));
  EXPECT_EQ(pictureSize(), std::make_pair(750u, 1334u));
}

TEST_F(StartupTest, AdvanceIsRefusedWithoutTheVirtualClock) {
  ASSERT_TRUE(startApp(/*virtualTime=*/false));
  const Json answer = app.request({{"cmd", "advance"}, {"seconds", 600}});
  EXPECT_EQ(answer.value("ok", true), false);
  EXPECT_EQ(answer.value("error", ""), "advance needs --virtual-time");
  EXPECT_TRUE(app.running());
}

TEST_F(StartupTest, ForcedUpdateEndsTheProcess) {
  answer("GET", "KLTConfigService", "api_v2_config", fixture::Reply::json(offering("9.0.0", "9.1.0")));
  ASSERT_TRUE(startApp());
  ASSERT_TRUE(app.advanceUntilText("发现新版本 9.1.0"));
  EXPECT_TRUE(app.showsText("修复了一些问题"));
  EXPECT_TRUE(app.showsText("立即更新"));
  // The process ends while it handles the tap, so the tap gets no answer.
  app.request({{"cmd", "tap"}, {"text", "取消"}});
  EXPECT_EQ(app.waitForExit(), 0);
  ASSERT_FALSE(app.events().empty());
  EXPECT_EQ(app.events().back(), (Json{{"event", "exit"}, {"status", 0}}));
}

TEST_F(StartupTest, OptionalUpdateIsOfferedOncePerVersion) {
  answer("GET", "KLTConfigService", "api_v2_config", fixture::Reply::json(offering("0.9.0", "9.1.0")));
  ASSERT_TRUE(startApp());
  ASSERT_TRUE(app.advanceUntilText("发现新版本 9.1.0"));
  ASSERT_TRUE(app.tapText("取消"));
  app.advance(1);
  EXPECT_FALSE(app.showsText("发现新版本 9.1.0"));
  EXPECT_TRUE(app.running());
  EXPECT_TRUE(app.events().empty());
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow());
  EXPECT_TRUE(app.waitFor([&] { return atStartScreen(); }));

  // The same version again: nothing is offered. The configuration has been answered before the person goes on to
  // the phone screen, so an alert would be up by then.
  app.stop();
  ASSERT_TRUE(startApp());
  ASSERT_TRUE(waitUntil([&] { return requestsTo("KLTConfigService", "api_v2_config").size() == 2; }));
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  ASSERT_TRUE(app.waitFor([&] { return atStartScreen(); }));
  ASSERT_NO_FATAL_FAILURE(openPhoneScreen());
  EXPECT_FALSE(app.showsText("发现新版本 9.1.0"));

  // A newer version is offered again.
  app.stop();
  answer("GET", "KLTConfigService", "api_v2_config", fixture::Reply::json(offering("0.9.0", "9.2.0")));
  ASSERT_TRUE(startApp());
  EXPECT_TRUE(app.advanceUntilText("发现新版本 9.2.0"));
}

}  // namespace startuptest
}  // namespace e2e
