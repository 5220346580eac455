// The help page's address per page type and its back title, the spinner while a page loads, no load without an
// address; the about page's texts; the alert help page's title.
#include <gtest/gtest.h>

#include "account/KLTAppAboutController.h"
#include "account/KLTAppHelperController.h"
#include "account/KLTUserAlertHelpController.h"
#include "tests/account/AccountFixture.h"
#include "api/ServiceURLManager.h"
#include "platform/views/Storyboard.h"

namespace helppagestest {

using namespace accounttest;

class HelpPagesTest : public AccountTest {
 protected:
  // Writing the value is not enough: setUp() has to run again after it for the service URLs to
  // take up the new address.
  void setHelpAddress(const std::string& address) {
    HttpSourceConfigReader::setValue(address,
                                     "HttpResources.KLTHttpAPIServer.Resources_KLTConfigService.get_license_weburl");
    ServiceURLManager::setUp();
  }
  // Lets the push animation end, so the page is on screen when this returns.
  void push(const std::shared_ptr<views::ViewController>& c) {
    nav->pushViewController(c, true);
    driver->advance(1);
  }
  // A missing label gives an empty string, so a page without a title fails the comparison and does
  // not crash.
  std::string backTitle(const KLTBaseViewController& c) const {
    return c.titleLabel() ? c.titleLabel()->text() : std::string();
  }
};

TEST_F(HelpPagesTest, EachTypeLoadsTheConfiguredAddressWithoutItsQueryAndTheTypeAppended) {
  // The query is dropped and the type number is appended to the path: "/web/help/?lang=zh" becomes
  // "/web/help/6" for the user licence, and "/web/help/" for the general type, which appends
  // nothing.
  setHelpAddress(server.url("/web/help/?lang=zh"));
  server.route("GET", "/web/help/", fixture::Reply::text("<p>使用帮助正文</p>", 200, "text/html; charset=utf-8"));
  server.route("GET", "/web/help/6", fixture::Reply::text("<p>用户协议正文</p>", 200, "text/html; charset=utf-8"));
  server.route("GET", "/web/help/4", fixture::Reply::text("<p>成员帮助</p>", 200, "text/html; charset=utf-8"));
  // openerTitle is the title the opening page sets. Both leaving it out and setting an empty one
  // end in "使用帮助"; another text is kept, as "用户协议" shows.
  struct Case {
    std::uint64_t type;
    std::optional<std::string> openerTitle;
    const char* path;
    const char* page;
    const char* title;
  };
  const Case cases[] = {
      {KLTHelpPageTypeGeneral, std::nullopt, "/web/help/", "使用帮助正文", "使用帮助"},
      {KLTHelpPageTypeClassMembers, std::string(), "/web/help/4", "成员帮助", "使用帮助"},
      {KLTHelpPageTypeUserLicense, std::string("用户协议"), "/web/help/6", "用户协议正文", "用户协议"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.clearRequests();
    auto help = std::make_shared<KLTAppHelperController>();
    help->type = c.type;
    if (c.openerTitle) help->setBackTitle(c.openerTitle);
    push(help);
    // Waits for the page's text and not for the request, since the spinner is checked next and
    // stops when the page has loaded.
    ASSERT_TRUE(waitUntil([&] { return help->webView()->plainText().find(c.page) != std::string::npos; }));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().path, c.path);
    EXPECT_TRUE(server.lastRequest().query.empty());
    EXPECT_EQ(backTitle(*help), c.title);
    EXPECT_FALSE(help->indicator->isAnimating());
    nav->popViewController(false);
    driver->advance(1);
  }
}

TEST_F(HelpPagesTest, TheSpinnerRunsWhileThePageLoadsAndStopsOnAFailure) {
  setHelpAddress(server.url("/web/help/"));
  // The held 500 serves both halves: the spinner runs until the reply is let go, and a failed load
  // stops it as a finished one does.
  server.route("GET", "/web/help/2", fixture::Reply::text("gone", 500).held());
  auto help = std::make_shared<KLTAppHelperController>();
  help->type = KLTHelpPageTypeMessageViewer;
  push(help);
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_TRUE(help->indicator->isAnimating());
  EXPECT_TRUE(driver->isVisible(*help->indicator));
  server.releaseHeld();
  ASSERT_TRUE(waitUntil([&] { return !help->indicator->isAnimating(); }));
  EXPECT_FALSE(driver->isVisible(*help->indicator));
}

TEST_F(HelpPagesTest, WithoutAnAddressNothingIsLoaded) {
  setHelpAddress("");
  auto help = std::make_shared<KLTAppHelperController>();
  push(help);
  // Leaves time for a load to start, so the zero count means none was attempted.
  driver->advance(1);
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(help->webView()->url().empty());
  EXPECT_EQ(backTitle(*help), "使用帮助");
}

TEST_F(HelpPagesTest, AboutPageShowsTheAppNameVersionAndTheAboutTexts) {
  auto about = views::Storyboard::named("Mine").instantiate<KLTAppAboutController>("KLTAppAboutController");
  push(about);
  EXPECT_EQ(about->labVersion->text(), "Kolumta1.0.0");
  // Compared with the controller's own data, so a change of wording needs no change here.
  EXPECT_EQ(about->labAppDescription->text(), about->data["appDesc"].get<std::string>());
  EXPECT_FALSE(about->labAppDescription->text().empty());
  EXPECT_EQ(about->labWechat->text(), about->data["wechat"]["displayName"].get<std::string>());
  EXPECT_EQ(about->labWebsite->text(), about->data["website"]["displayName"].get<std::string>());
  EXPECT_EQ(backTitle(*about), "关于Kolumta");

  // Taken before the taps, since the two labels are to lead nowhere: same top page, same texts.
  const auto before = driver->visibleTexts();
  ASSERT_TRUE(driver->tap(about->labWechat));
  ASSERT_TRUE(driver->tap(about->labWebsite));
  driver->advance(1);
  EXPECT_EQ(nav->topViewController(), about);
  EXPECT_EQ(driver->visibleTexts(), before);
}

TEST_F(HelpPagesTest, AlertHelpPageIsTitledFromTheStringTable) {
  auto page = views::Storyboard::named("Mine").instantiate<KLTUserAlertHelpController>("KLTUserAlertHelpController");
  push(page);
  EXPECT_EQ(backTitle(*page), "提醒帮助");
}

}  // namespace helppagestest
