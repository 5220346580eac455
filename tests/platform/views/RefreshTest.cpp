/*
 * Checks the pull-down header and the load-more footer of a scroll view by sending touches to an
 * offscreen window while virtual time is moved by hand. The fixture owns the window, the scroll
 * view and the driver, and its helpers attach a header or footer whose block counts refreshes. A
 * test then drags, taps or calls beginRefreshing, reads the state, lets animations and queued
 * callbacks run with settle, and checks counts, insets and offsets. State and insets change at
 * once, while the block runs on a later turn, so the order of checks around settle matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Label.h"
#include "platform/views/Refresh.h"
#include "platform/views/TableView.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"

namespace refreshtest {

using namespace views;

// Counts the calls of a target's action.
struct Target {
  int calls = 0;
  void refresh() { ++calls; }
};

class Refreshing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    // Whatever a run that never reached TearDown left under the same name is deleted before use.
    dataDir = std::filesystem::temp_directory_path() / ("kolumta-refresh-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir);
    foundation::Paths::setDataDirectory(dataDir.string());
    foundation::UserDefaults::resetStandardForTesting();
    window = Window::make(Size{320, 480}, 1, Window::Surface::Offscreen);
    scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    scroll->setContentSize({320, 1000});
    window->addSubview(scroll);
    driver = std::make_unique<TestDriver>(window);
  }
  // The clock source, time zone, data directory and standard defaults are set through static calls
  // and outlive the fixture, so they are put back here; otherwise a fixed "now" would carry over
  // into the next test.
  void TearDown() override {
    foundation::UserDefaults::resetStandardForTesting();
    foundation::Paths::setDataDirectory("");
    foundation::Clock::setNowSource({});
    foundation::Clock::setTimeZone(std::nullopt);
    std::filesystem::remove_all(dataDir);
  }

  std::shared_ptr<RefreshHeader> addHeader() {
    auto header = std::make_shared<RefreshHeader>();
    header->setRefreshingBlock([this] { ++headerCalls; });
    setRefreshHeader(*scroll, header);
    return header;
  }
  std::shared_ptr<RefreshFooter> addFooter() {
    auto footer = std::make_shared<RefreshFooter>();
    footer->setRefreshingBlock([this] { ++footerCalls; });
    setRefreshFooter(*scroll, footer);
    return footer;
  }

  // Puts a finger down at y = 100 and moves it down by `distance` (negative: up) without lifting.
  void pressAndMove(double distance) {
    // Twenty moves 16 ms apart make a steady drag: for a distance of 60 the finger passes y = 103,
    // 106 and so on up to 160. The touch stays open, so a test can look at the state in mid-drag
    // and must then call lift.
    window->sendTouch(TouchPhase::Began, {160, 100});
    for (int i = 1; i <= 20; ++i) {
      driver->advance(0.016);
      window->sendTouch(TouchPhase::Moved, {160, 100 + distance * i / 20});
    }
  }
  // Pass the distance at which the finger now rests, counted from y = 100; another value would
  // make the touch end with a jump.
  void lift(double distance) {
    driver->advance(0.2);  // rest before lifting: no flick
    window->sendTouch(TouchPhase::Ended, {160, 100 + distance});
    dispatch::drain();
  }
  void settle() { driver->advance(3); }
  // Scrolls to the far end of the content with drags.
  void dragToBottom() {
    // Each drag moves the finger up 350 points, 2100 in all, while content 1200 high in a 480 high
    // view has only 720 points to scroll, plus the footer's inset.
    for (int i = 0; i < 6; ++i) driver->pan({{160, 450}, {160, 100}}, 0.3);
  }

  // Declared first, so virtual time is in force before the other members are built and ends only
  // after they are destroyed.
  dispatch::ScopedVirtualTime vt;
  std::filesystem::path dataDir;
  std::shared_ptr<Window> window;
  std::unique_ptr<TestDriver> driver;
  std::shared_ptr<ScrollView> scroll;
  int headerCalls = 0, footerCalls = 0;
};

TEST_F(Refreshing, PullPastTheThresholdAndLetGoRefreshesWithTheHeaderInView) {
  auto header = addHeader();
  // The header sits just above the content's origin, at a negative y, so it is out of sight while
  // the offset is 0.
  EXPECT_EQ(header->frame(), Rect(0, -RefreshHeader::kHeight, 320, RefreshHeader::kHeight));

  // A short pull, let go: back to rest, nothing refreshed.
  pressAndMove(60);
  EXPECT_LT(scroll->contentOffset().y, 0);
  EXPECT_EQ(header->state(), RefreshHeaderState::Idle);
  lift(60);
  settle();
  EXPECT_EQ(header->state(), RefreshHeaderState::Idle);
  EXPECT_EQ(headerCalls, 0);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

  // Far enough: "let go" while the finger is down, back to idle when it moves back, pulling again further down.
  window->sendTouch(TouchPhase::Began, {160, 100});
  for (double y : {120.0, 200.0, 260.0, 300.0}) {
    driver->advance(0.016);
    window->sendTouch(TouchPhase::Moved, {160, y});
  }
  EXPECT_EQ(header->state(), RefreshHeaderState::Pulling);
  driver->advance(0.016);
  // Only 50 points below the start, less than the 60-point pull that was too short above, so the
  // header must drop out of Pulling although the finger never lifted.
  window->sendTouch(TouchPhase::Moved, {160, 150});
  EXPECT_EQ(header->state(), RefreshHeaderState::Idle);
  for (double y : {220.0, 300.0}) {
    driver->advance(0.016);
    window->sendTouch(TouchPhase::Moved, {160, y});
  }
  EXPECT_EQ(header->state(), RefreshHeaderState::Pulling);
  // The last move was at y = 300, which is 200 below the start.
  lift(200);

  EXPECT_EQ(header->state(), RefreshHeaderState::Refreshing);
  // The inset grows as soon as the finger lifts; the offset needs settle to come to rest against
  // it.
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, RefreshHeader::kHeight);
  settle();
  EXPECT_EQ(headerCalls, 1);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -RefreshHeader::kHeight);  // the header stays in view
  EXPECT_TRUE(driver->isVisible(*header));

  header->endRefreshing();
  EXPECT_EQ(header->state(), RefreshHeaderState::Idle);
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, 0);
  settle();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  EXPECT_FALSE(driver->isVisible(*header));
  EXPECT_EQ(headerCalls, 1);
}

TEST_F(Refreshing, BeginAndEndByCodeKeepOtherInsetsAndCallBackOnALaterTurnOnlyIfStillRefreshing) {
  scroll->setContentInset({64, 0, 0, 0});  // e.g. under a bar
  scroll->setContentOffset({0, -64});
  auto header = addHeader();
  auto target = std::make_shared<Target>();
  header->setRefreshingTarget(target, &Target::refresh);

  EXPECT_TRUE(header->beginRefreshing());
  EXPECT_TRUE(header->beginRefreshing());  // already refreshing: still true, no second call
  EXPECT_EQ(headerCalls, 0);               // not from inside the caller
  settle();
  EXPECT_EQ(headerCalls, 1);
  EXPECT_EQ(target->calls, 1);
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, 64 + RefreshHeader::kHeight);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -64 - RefreshHeader::kHeight);

  // Someone else changes the insets meanwhile: ending gives back only the header's height.
  scroll->setContentInset({scroll->contentInset().top, 0, 30, 0});
  // The top inset passed back above still contains the header's height. Ending must subtract that
  // height from the current insets: restoring a copy saved at the start would give the right top
  // of 64 but lose the new bottom of 30.
  header->endRefreshing();
  EXPECT_EQ(scroll->contentInset(), (EdgeInsets{64, 0, 30, 0}));
  settle();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -64);

  // Ended before its turn came: neither block nor action runs. A dead target is skipped.
  header->beginRefreshing();
  // The header is refreshing again by the time queued work runs. If the cancelled turn checked
  // only the state, it would call the block too and the count would reach 3 instead of 2.
  header->endRefreshing();
  target.reset();
  header->beginRefreshing();
  settle();
  EXPECT_EQ(headerCalls, 2);

  // Removing the header stops it and gives back its inset; a header off any scroll view cannot begin.
  setRefreshHeader(*scroll, nullptr);
  EXPECT_EQ(refreshHeader(*scroll), nullptr);
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, 64);
  EXPECT_EQ(header->state(), RefreshHeaderState::Idle);
  EXPECT_FALSE(header->beginRefreshing());
}

TEST_F(Refreshing, FooterFollowsTheContentEndLoadsWhenScrolledIntoViewAndStopsWithNoMoreData) {
  auto footer = addFooter();
  EXPECT_EQ(footer->frame(), Rect(0, 1000, 320, RefreshFooter::kHeight));
  // The added bottom inset lets the footer, which lies past the end of the content, be scrolled
  // into view.
  EXPECT_DOUBLE_EQ(scroll->contentInset().bottom, RefreshFooter::kHeight);
  scroll->setContentSize({320, 1200});
  EXPECT_DOUBLE_EQ(footer->frame().y(), 1200);

  // Part-way down: nothing.
  driver->pan({{160, 400}, {160, 200}}, 0.3);
  settle();
  EXPECT_EQ(footer->state(), RefreshFooterState::Idle);

  dragToBottom();
  EXPECT_EQ(footer->state(), RefreshFooterState::Refreshing);
  settle();
  // The remaining drags of dragToBottom go on while the footer is loading and must not start a
  // second load.
  EXPECT_EQ(footerCalls, 1);
  EXPECT_TRUE(driver->isVisible(*footer));
  footer->endRefreshing();
  EXPECT_EQ(footer->state(), RefreshFooterState::Idle);

  // No more data: neither scrolling, a tap nor code starts it, until reset.
  footer->endRefreshingWithNoMoreData();
  // Back to the top, so that the drags really bring the footer into view again.
  scroll->setContentOffset({0, 0});
  dragToBottom();
  // A true result shows that the tap reached the footer, so its unchanged state comes from
  // NoMoreData and not from a missed touch.
  EXPECT_TRUE(driver->tap(footer));
  EXPECT_FALSE(footer->beginRefreshing());
  settle();
  EXPECT_EQ(footer->state(), RefreshFooterState::NoMoreData);
  EXPECT_EQ(footerCalls, 1);

  footer->resetNoMoreData();
  EXPECT_EQ(footer->state(), RefreshFooterState::Idle);
  EXPECT_TRUE(driver->tap(footer));
  EXPECT_EQ(footer->state(), RefreshFooterState::Refreshing);
  settle();
  EXPECT_EQ(footerCalls, 2);

  setRefreshFooter(*scroll, nullptr);
  EXPECT_DOUBLE_EQ(scroll->contentInset().bottom, 0);
}

TEST_F(Refreshing, FooterUnderShortContentLoadsOnAnUpwardDrag) {
  // Content 200 high in a 480 high view leaves the footer in sight from the start. Being visible
  // must not start a load by itself; it takes an upward drag.
  scroll->setContentSize({320, 200});
  auto footer = addFooter();
  driver->pan({{160, 300}, {160, 350}}, 0.3);  // downwards: no
  settle();
  EXPECT_EQ(footer->state(), RefreshFooterState::Idle);
  driver->pan({{160, 300}, {160, 200}}, 0.3);
  EXPECT_EQ(footer->state(), RefreshFooterState::Refreshing);
  settle();
  EXPECT_EQ(footerCalls, 1);
}

TEST_F(Refreshing, OneRefreshAtATime) {
  auto header = addHeader();
  auto footer = addFooter();

  // An assertion that stops the test, since the refusals below mean nothing unless the header is
  // refreshing.
  ASSERT_TRUE(header->beginRefreshing());
  EXPECT_FALSE(footer->beginRefreshing());
  dragToBottom();
  EXPECT_TRUE(driver->tap(footer));
  EXPECT_EQ(footer->state(), RefreshFooterState::Idle);
  header->endRefreshing();
  settle();

  ASSERT_TRUE(footer->beginRefreshing());
  EXPECT_FALSE(header->beginRefreshing());
  // At the top again, so that the pull would reach the header's threshold if the footer were not
  // loading.
  scroll->setContentOffset({0, 0});
  pressAndMove(300);
  EXPECT_EQ(header->state(), RefreshHeaderState::Idle);  // no "let go" while the footer loads
  lift(300);
  settle();
  EXPECT_EQ(header->state(), RefreshHeaderState::Idle);
  EXPECT_EQ(headerCalls, 1);
  EXPECT_EQ(footerCalls, 1);
}

TEST_F(Refreshing, TextsFollowTheStateAndTheLastUpdatedTimeIsKeptPerKey) {
  // The zone is fixed so that the expected texts do not depend on the machine: 22:13 UTC on 14
  // November is 06:13 on the 15th in Shanghai.
  foundation::Clock::setTimeZone("Asia/Shanghai");
  foundation::Clock::setFixedNow(1700000000000);  // 2023-11-15 06:13 in Shanghai
  auto header = addHeader();
  header->setTitle("idle", RefreshHeaderState::Idle);
  header->setTitle("pulling", RefreshHeaderState::Pulling);
  header->setTitle("refreshing", RefreshHeaderState::Refreshing);
  EXPECT_EQ(header->stateLabel().text(), "idle");
  EXPECT_EQ(header->lastUpdatedTimeLabel().text(), "Last updated: No record");
  EXPECT_FALSE(header->lastUpdatedTime());

  pressAndMove(300);
  EXPECT_EQ(header->stateLabel().text(), "pulling");
  lift(300);
  EXPECT_EQ(header->stateLabel().text(), "refreshing");
  header->endRefreshing();
  EXPECT_EQ(header->stateLabel().text(), "idle");
  // The clock is set in milliseconds, but the header reports seconds.
  EXPECT_EQ(header->lastUpdatedTime(), 1700000000.0);
  EXPECT_EQ(header->lastUpdatedTimeLabel().text(), "Last updated: Today 06:13");
  // One day later the same stored time is no longer today's, so the label changes from "Today" to
  // month and day.
  foundation::Clock::setFixedNow(1700000000000 + 86400000LL);
  header->setLastUpdatedTimeKey("");  // the default key again: shown again with the new "now"
  EXPECT_EQ(header->lastUpdatedTimeLabel().text(), "Last updated: 11-15 06:13");

  // Another key has its own time; a formatter of one's own.
  header->setLastUpdatedTimeKey("OtherList");
  EXPECT_EQ(header->lastUpdatedTimeLabel().text(), "Last updated: No record");
  // The formatter receives an empty optional when the key has no record, hence "never".
  header->setLastUpdatedTimeText([](std::optional<double> t) { return t ? std::string("some time") : "never"; });
  EXPECT_EQ(header->lastUpdatedTimeLabel().text(), "never");

  // Hidden texts are not shown.
  header->setStateLabelHidden(true);
  header->setLastUpdatedTimeLabelHidden(true);
  // Brings the header into view, so that the texts are missing because their labels are hidden and
  // not because of the scroll position.
  scroll->setContentOffset({0, -RefreshHeader::kHeight});
  driver->settle();
  EXPECT_EQ(driver->viewWithText("idle"), nullptr);
  EXPECT_EQ(driver->viewWithText("never"), nullptr);

  auto footer = addFooter();
  footer->setTitle("more", RefreshFooterState::Idle);
  footer->setTitle("loading", RefreshFooterState::Refreshing);
  footer->setTitle("all", RefreshFooterState::NoMoreData);
  EXPECT_EQ(footer->stateLabel().text(), "more");
  // Reads the title of a state the footer is not in; the label still shows the Idle one.
  EXPECT_EQ(footer->title(RefreshFooterState::Refreshing), "loading");
  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->stateLabel().text(), "all");
}

TEST_F(Refreshing, RidesOnATableWithoutTakingItsDelegate) {
  auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
  // Added after the fixture's scroll view with the same frame, so the table lies on top and takes
  // the touches.
  window->addSubview(table);
  auto header = std::make_shared<RefreshHeader>();
  int calls = 0;
  header->setRefreshingBlock([&] { ++calls; });
  setRefreshHeader(*table, header);
  EXPECT_EQ(refreshHeader(*table), header);
  EXPECT_TRUE(table->alwaysBounceVertical());  // an empty table can still be pulled
  // A 300-point pull that also lifts the finger, so the refresh has begun when pan returns.
  driver->pan({{160, 100}, {160, 400}}, 0.5);
  EXPECT_TRUE(header->isRefreshing());
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, -RefreshHeader::kHeight);
}

}  // namespace refreshtest
