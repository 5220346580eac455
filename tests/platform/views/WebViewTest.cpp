/*
 * Loads pages into a web view in an offscreen window and checks its delegate calls, link taps,
 * scrolling and scaling. The fixture joins a local HTTP server, the web view, a delegate that logs
 * what it hears and a driver that plays touches. Loads over HTTP end later, so those tests run the
 * main queue until the last logged event is a finish or a failure, and must clear an old ending
 * before loading again. Loads from an HTML string are checked straight after the call.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/TestDriver.h"
#include "platform/views/WebView.h"
#include "platform/views/Window.h"
#include "tests/support/FixtureServer.h"

namespace webviewtest {

using namespace views;
using namespace std::chrono_literals;

// The event list gives the order of the calls, while the request and type lists grow together, so
// the same index in both describes one question to the delegate.
struct Recorder : WebViewDelegate {
  std::vector<std::string> events;
  std::vector<WebRequest> asked;
  std::vector<WebNavigationType> types;
  std::optional<foundation::Error> error;
  // Requests with this scheme are refused. A test can set it to a scheme it does not use, which
  // lets every request through.
  std::string refusedScheme = "kolumta";
  bool shouldStartLoad(WebView&, const WebRequest& r, WebNavigationType t) override {
    asked.push_back(r);
    types.push_back(t);
    // The request is recorded before this decision, so refused ones are counted in the list of
    // asked requests too.
    if (r.scheme == refusedScheme) {
      events.push_back("refused " + r.url);
      return false;
    }
    return true;
  }
  void didStartLoad(WebView&) override { events.push_back("start"); }
  void didFinishLoad(WebView&) override { events.push_back("finish"); }
  void didFailLoad(WebView&, const foundation::Error& e) override {
    events.push_back("fail");
    error = e;
  }
  // Only the last entry counts: a start or a refusal at the end means the load is still awaited,
  // but a finish left over from an earlier load satisfies this at once.
  bool ended() const {
    return !events.empty() && (events.back() == "finish" || events.back() == "fail");
  }
};

// One link is absolute with an app scheme and the other is relative, so a single page serves both
// the refusal and the resolving of links. The plain paragraph between them is the text the tests
// search for.
const char kPage[] =
    "<html><body><p><a href=\"kolumta://class/7?tab=1\">打开班级打开班级打开班级</a></p>"
    "<p>通知内容</p><p><a href=\"next\">下一页下一页下一页下一页</a></p></body></html>";

struct Web : ::testing::Test {
  fixture::FixtureServer server;
  std::shared_ptr<Window> w = Window::make(Size{320, 480}, 1, Window::Surface::Offscreen);
  std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect(0, 0, 320, 480));
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  // Members are initialised in the order they are declared, so the driver has to stay below the
  // window it is built from.
  TestDriver driver{w};

  void SetUp() override {
    w->setRootView(web);
    w->makeKeyAndVisible();
    web->setDelegate(rec);
    server.route("GET", "/page", fixture::Reply::text(kPage, 200, "text/html; charset=utf-8"));
    server.route("GET", "/next", fixture::Reply::text("<p>第二页</p>", 200, "text/html"));
  }
  // Gives up after ten seconds and returns false, so callers assert the result before they read
  // the events.
  bool waitForEnd() {
    return dispatch::runMainUntil([&] { return rec->ended(); }, 10s);
  }
  // A window point on the link whose URL contains `part`, found by probing down the left of the page.
  Point linkPoint(const std::string& part) const {
    // Steps down two points at a time and returns a point four below the first hit, so that a tap
    // lands inside the line and not on its edge: a first hit at 18 gives 22.
    for (double y = 2; y < 200; y += 2)
      if (auto l = web->linkAt({20, y}); l && l->find(part) != std::string::npos) return {20, y + 4};
    // Negative coordinates mean that no link was found; the tests that tap check for this first.
    return {-1, -1};
  }
};

TEST_F(Web, LoadsAPageAndReportsStartAndFinish) {
  web->loadRequest(server.url("/page"));
  // The call returns with the load still under way; the finish arrives only once the main queue
  // runs.
  EXPECT_TRUE(web->isLoading());
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "finish"}));
  ASSERT_EQ(rec->asked.size(), 1u);
  EXPECT_EQ(rec->asked[0].scheme, "http");
  EXPECT_EQ(rec->asked[0].path, "/page");
  // The resource specifier is what follows the scheme and its colon, with the port taken from the
  // running server.
  EXPECT_EQ(rec->asked[0].resourceSpecifier, "//127.0.0.1:" + std::to_string(server.port()) + "/page");
  EXPECT_EQ(rec->types[0], WebNavigationType::Other);
  EXPECT_FALSE(web->isLoading());
  EXPECT_NE(web->plainText().find("通知内容"), std::string::npos);
  EXPECT_NE(driver.viewWithText("通知内容", false), nullptr);
  EXPECT_EQ(web->pageScale(), 1);
  // The page is painted: dark text on the white view.
  const Image shot = driver.snapshot();
  // Looks at 120 rows and every second column, 19200 pixels in all. Asking for just over 20 dark
  // ones proves that text was drawn without depending on the exact font.
  int dark = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 320; x += 2) dark += shot.pixel(x, y).r() < 0.5;
  EXPECT_GT(dark, 20);
}

TEST_F(Web, FailsForANotFoundPageAndAClosedPort) {
  server.route("GET", "/missing", fixture::Reply::text("gone", 404));
  web->loadRequest(server.url("/missing"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "fail"}));
  EXPECT_EQ(rec->error->code, static_cast<std::int64_t>(net::ErrorCode::BadStatus));
  EXPECT_EQ(web->plainText(), "");

  // The address is taken while the server is still open, then used after it has closed to get a
  // refused connection.
  const std::string url = server.url("/page");
  server.close();
  // Without this the old failure would still be the last event, and the wait below would return at
  // once.
  rec->events.clear();
  web->loadRequest(url);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "fail"}));
  EXPECT_EQ(rec->error->code, static_cast<std::int64_t>(net::ErrorCode::CannotConnect));

  // A scheme that cannot be loaded fails once the delegate lets it through.
  rec->events.clear();
  rec->refusedScheme = "none";
  web->loadRequest("kolumta://class/1");
  // There is no wait here: a URL that cannot be loaded has to report its failure before the call
  // returns.
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "fail"}));
  EXPECT_EQ(rec->error->code, static_cast<std::int64_t>(net::ErrorCode::BadURL));
}

TEST_F(Web, TappedLinksAskTheDelegateWhichMayRefuseAnAppScheme) {
  web->loadRequest(server.url("/page"));
  ASSERT_TRUE(waitForEnd());
  // Only the events are cleared. The page's own request stays in the asked list, so the tapped
  // link is found at index 1.
  rec->events.clear();

  const Point appLink = linkPoint("kolumta");
  ASSERT_GE(appLink.x, 0);
  driver.tap(appLink);
  ASSERT_EQ(rec->asked.size(), 2u);
  EXPECT_EQ(rec->asked[1].scheme, "kolumta");
  EXPECT_EQ(rec->asked[1].resourceSpecifier, "//class/7?tab=1");
  EXPECT_EQ(rec->types[1], WebNavigationType::LinkClicked);
  EXPECT_EQ(rec->events, (std::vector<std::string>{"refused kolumta://class/7?tab=1"}));
  // The count still stands at the one page load, so the refused link never reached the server.
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_NE(web->plainText().find("通知内容"), std::string::npos);  // the page stays

  // A relative link is resolved against the page and loaded.
  const Point next = linkPoint("next");
  ASSERT_GE(next.x, 0);
  driver.tap(next);
  // The last event before this tap was the refusal, which does not count as an end, so the list
  // needs no clearing.
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(rec->asked.back().url, server.url("/next"));
  EXPECT_EQ(server.lastRequest().path, "/next");
  EXPECT_NE(web->plainText().find("第二页"), std::string::npos);
  EXPECT_TRUE(web->canGoBack());
}

TEST_F(Web, HTMLStringsScrollAndWidePagesScaleToFit) {
  std::string html;
  for (int i = 0; i < 80; ++i) html += "<p>第" + std::to_string(i) + "行</p>";
  web->loadHTMLString(html, "http://example.invalid/dir/");
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "finish"}));
  // The furthest scroll offset is the content height less the 480 points of the view.
  const double maxY = web->contentSize().height - 480;
  ASSERT_GT(maxY, 0);
  // The finger moves up from 400 to 100, so the content has to follow by 300 points.
  driver.pan({{160, 400}, {160, 100}}, 0.3);
  EXPECT_NEAR(web->contentOffset().y, 300, 1);
  // A wheel step far beyond the page must stop at the last offset, as the negative offset set
  // below must stop at 0.
  EXPECT_TRUE(w->sendWheel({160, 200}, {0, 1e6}));
  EXPECT_EQ(web->contentOffset().y, maxY);
  web->setContentOffset({0, -50});
  EXPECT_EQ(web->contentOffset().y, 0);

  web->loadHTMLString("<p><a href=\"x.html\">链接链接链接链接</a></p>", "http://example.invalid/dir/");
  EXPECT_EQ(web->linkAt(linkPoint("x.html")), "http://example.invalid/dir/x.html");

  web->loadHTMLString("<table width=\"960\"><tr><td>宽</td></tr></table>");
  // A table 960 wide in a view 320 wide needs a scale of about one third; the tolerance leaves
  // room for space around the table.
  EXPECT_NEAR(web->pageScale(), 1.0 / 3, 0.05);
  web->setScalesPageToFit(false);
  EXPECT_EQ(web->pageScale(), 1);
}

}  // namespace webviewtest
