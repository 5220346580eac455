/*
 * Checks pull-to-refresh on a table and the covers laid over a page, both in offscreen windows
 * under virtual time. The refresh tests install a header and a footer through KPRefresh, start
 * them by touch or by call, let the clock run and count the blocks or target actions that arrive.
 * Each install replaces the one before, so tests reinstall on the same table to change what it
 * has. The cover tests compare frames and centres with values computed from the screen size and
 * the insets, then tap through the covers. Settings that outlast a test, such as the data
 * directory and the screen size, are put back in TearDown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "ui/KPCoverView.h"
#include "ui/KPRefresh.h"

namespace refreshandcovertest {

using namespace views;

// A screen that pages through its list with target-actions.
struct ListScreen {
  int news = 0, more = 0;
  void refreshNew() { ++news; }
  void refreshMore() { ++more; }
};

// A table in a window with a data directory of its own. Virtual time is a member, so it is in
// force before SetUp builds the views.
class RefreshWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's directory. The
    // directory is removed first in case an earlier process with the same id left one.
    dataDir = std::filesystem::temp_directory_path() / ("kolumta-ui-refresh-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir);
    foundation::Paths::setDataDirectory(dataDir.string());
    // The last update times must start without a record, as the pulling test expects, so no
    // defaults may remain from a test before.
    foundation::UserDefaults::resetStandardForTesting();
    foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
    window = Window::make(Size{375, 667}, 1, Window::Surface::Offscreen);
    table = std::make_shared<TableView>(Rect(0, 0, 375, 667));
    // Content of 2000 points in a table 667 high gives the list something to scroll.
    table->setContentSize({375, 2000});
    window->addSubview(table);
    driver = std::make_unique<TestDriver>(window);
  }
  // Puts the process-wide paths and defaults back for later tests, and deletes the directory last,
  // when nothing is set to use it.
  void TearDown() override {
    foundation::Bundle::setMainResourcePath("");
    foundation::UserDefaults::resetStandardForTesting();
    foundation::Paths::setDataDirectory("");
    std::filesystem::remove_all(dataDir);
  }

  // The blocks count into the fixture and do not end the refresh, so a component keeps refreshing
  // until the test calls endRefresh() or starts the other one.
  void installBoth() {
    KPRefresh::addRefreshNewBlock(*table, [this] { ++news; }, [this] { ++more; });
  }
  std::shared_ptr<RefreshHeader> header() const { return refreshHeader(*table); }
  std::shared_ptr<RefreshFooter> footer() const { return refreshFooter(*table); }
  // Two virtual seconds are enough for a started refresh to reach its block, which does not run
  // within the begin call itself.
  void settle() { driver->advance(2); }

  dispatch::ScopedVirtualTime vt;
  std::filesystem::path dataDir;
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
  std::unique_ptr<TestDriver> driver;
  int news = 0, more = 0;
};

TEST_F(RefreshWrapper, BlockFormInstallsAHeaderOnlyBesideAFooter) {
  struct Case {
    bool newBlock, moreBlock, header, footer;
  };
  for (const Case& c : {Case{true, true, true, true}, Case{false, true, false, true}, Case{true, false, false, false},
                        Case{false, false, false, false}}) {
    // Every case starts with both components in place, so a missing one proves that the second
    // install took it away.
    installBoth();  // what a list had before
    // An empty block stands for a component that is not wanted. A new block without a more block
    // gives neither component, as the third case expects.
    KPRefresh::addRefreshNewBlock(*table, c.newBlock ? KPRefresh::Block([] {}) : nullptr,
                                  c.moreBlock ? KPRefresh::Block([] {}) : nullptr);
    SCOPED_TRACE(testing::Message() << "new " << c.newBlock << " more " << c.moreBlock);
    EXPECT_EQ(header() != nullptr, c.header);
    EXPECT_EQ(footer() != nullptr, c.footer);
    if (c.footer) {
      EXPECT_EQ(footer()->stateLabel().text(), "点击加载更多");
      EXPECT_EQ(footer()->title(RefreshFooterState::Refreshing), "正在加载更多的数据...");
      EXPECT_EQ(footer()->title(RefreshFooterState::NoMoreData), "已经全部加载完毕");
    }
    // Nothing is left over from the earlier install: one footer's room at the bottom, no room at the top.
    EXPECT_DOUBLE_EQ(table->contentInset().bottom, c.footer ? RefreshFooter::kHeight : 0);
    EXPECT_DOUBLE_EQ(table->contentInset().top, 0);
  }
}

TEST_F(RefreshWrapper, PullingTheListShowsTheAppTextsAndCallsTheBlock) {
  installBoth();
  EXPECT_EQ(header()->stateLabel().text(), "下拉可以刷新");
  EXPECT_EQ(header()->lastUpdatedTimeLabel().text(), "最后更新：无记录");
  EXPECT_EQ(header()->lastUpdatedTimeKey(), RefreshHeader::kDefaultLastUpdatedTimeKey);

  // Drags the finger from 100 down to 400 in 15 moves of 20 points, 16 ms apart. The header must
  // change its text while the finger is still down, and start refreshing when it lifts.
  window->sendTouch(TouchPhase::Began, {180, 100});
  for (int y = 120; y <= 400; y += 20) {
    driver->advance(0.016);
    window->sendTouch(TouchPhase::Moved, {180, double(y)});
  }
  EXPECT_EQ(header()->stateLabel().text(), "松开立即刷新");
  EXPECT_NE(driver->viewWithText("松开立即刷新"), nullptr);
  // The finger rests before it lifts, so the release is not a flick.
  driver->advance(0.2);
  window->sendTouch(TouchPhase::Ended, {180, 400});
  EXPECT_EQ(header()->stateLabel().text(), "正在刷新数据中...");
  settle();
  EXPECT_EQ(news, 1);
  EXPECT_EQ(more, 0);

  // Ending the refresh is what records the time: the label had no record before and now names
  // today. The comparison stops after the prefix because the time of day differs from run to run.
  KPRefresh::endRefresh(*table);
  EXPECT_FALSE(header()->isRefreshing());
  EXPECT_EQ(header()->lastUpdatedTimeLabel().text().rfind("最后更新：今天 ", 0), 0u)
      << header()->lastUpdatedTimeLabel().text();

  // Each list keeps its own time under its date key.
  KPRefresh::addRefreshNewBlock(*table, [] {}, "OtherList", [] {});
  EXPECT_EQ(header()->lastUpdatedTimeKey(), "OtherList");
  EXPECT_EQ(header()->lastUpdatedTimeLabel().text(), "最后更新：无记录");
}

TEST_F(RefreshWrapper, TargetFormWithOnlyTheNewActionGivesAHeaderAlone) {
  auto screen = std::make_shared<ListScreen>();
  // Unlike the block form, the target form accepts a header without a footer; a null action leaves
  // its component out.
  KPRefresh::addRefreshTarget(*table, screen, &ListScreen::refreshNew, nullptr);
  ASSERT_NE(header(), nullptr);
  EXPECT_EQ(footer(), nullptr);
  KPRefresh::beginRefreshNew(*table);
  settle();
  EXPECT_EQ(screen->news, 1);
  KPRefresh::endRefresh(*table);

  // Installing with the other action swaps the header for a footer instead of adding to it.
  KPRefresh::addRefreshTarget(*table, screen, nullptr, &ListScreen::refreshMore);
  EXPECT_EQ(header(), nullptr);
  ASSERT_NE(footer(), nullptr);
  KPRefresh::beginRefreshMore(*table);
  settle();
  EXPECT_EQ(screen->more, 1);
  KPRefresh::endRefresh(*table);

  // A screen that is gone gets no action.
  std::weak_ptr<ListScreen> weak = screen;
  // This drops the last owner. The weak pointer expires, so the footer does not keep its target
  // alive, and the refresh that follows has nobody to end it.
  screen.reset();
  KPRefresh::beginRefreshMore(*table);
  settle();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(footer()->isRefreshing());
}

TEST_F(RefreshWrapper, BeginOperationsStopTheOtherAndStartOnce) {
  installBoth();
  KPRefresh::beginRefreshNew(*table);
  ASSERT_TRUE(header()->isRefreshing());

  KPRefresh::beginRefreshMore(*table);
  // The repeated call finds the footer already refreshing and must not queue a second block, so
  // the count is 1 after settling.
  KPRefresh::beginRefreshMore(*table);
  EXPECT_FALSE(header()->isRefreshing());
  EXPECT_TRUE(footer()->isRefreshing());
  settle();
  EXPECT_EQ(more, 1);
  EXPECT_EQ(news, 0);  // stopped before its turn came

  // The same exchange in the other direction: the header takes over from a footer whose block has
  // already run.
  KPRefresh::beginRefreshNew(*table);
  EXPECT_FALSE(footer()->isRefreshing());
  EXPECT_TRUE(header()->isRefreshing());
  settle();
  EXPECT_EQ(news, 1);

  KPRefresh::endRefresh(*table);
  EXPECT_FALSE(header()->isRefreshing());
  EXPECT_FALSE(footer()->isRefreshing());
  // A refreshing header holds room at the top of the list; ending must give it back.
  EXPECT_DOUBLE_EQ(table->contentInset().top, 0);

  // Without the component asked for, nothing happens (the other keeps refreshing).
  KPRefresh::addRefreshNewBlock(*table, nullptr, [this] { ++more; });
  KPRefresh::beginRefreshMore(*table);
  KPRefresh::beginRefreshNew(*table);
  EXPECT_TRUE(footer()->isRefreshing());
  KPRefresh::endRefresh(*table);
  // With neither component installed, beginning and ending must both do nothing, and the footer's
  // room at the bottom is gone.
  KPRefresh::addRefreshNewBlock(*table, nullptr, nullptr);
  KPRefresh::beginRefreshMore(*table);
  KPRefresh::endRefresh(*table);
  EXPECT_DOUBLE_EQ(table->contentInset().bottom, 0);
}

TEST_F(RefreshWrapper, FlagsAreReadWhenInstalling) {
  EXPECT_FALSE(KPRefresh::isHeaderTimeHidden(*table));
  std::vector<bool> seen;
  // Watches a single flag: the two other flags set below must not show up in seen, which holds one
  // true.
  auto watch = KPRefresh::flags(*table).isHeaderTimeHidden.changes().subscribe([&](bool v) { seen.push_back(v); });

  KPRefresh::setIsHeaderTimeHidden(*table, true);
  KPRefresh::setIsHeaderStateHidden(*table, true);
  KPRefresh::setIsFooterStateHidden(*table, true);
  EXPECT_EQ(seen, std::vector<bool>{true});
  installBoth();
  EXPECT_TRUE(header()->isLastUpdatedTimeLabelHidden());
  EXPECT_TRUE(header()->isStateLabelHidden());
  EXPECT_TRUE(footer()->isStateLabelHidden());

  // Set after installing: no effect until the next install.
  KPRefresh::setIsHeaderTimeHidden(*table, false);
  // The header still hides its time, since it took the flag at install; the reinstall below picks
  // up the new value.
  EXPECT_TRUE(header()->isLastUpdatedTimeLabelHidden());
  installBoth();
  EXPECT_FALSE(header()->isLastUpdatedTimeLabelHidden());
  // Ends the subscription, whose callback writes to the local vector.
  watch.dispose();

  // Another list has flags of its own.
  auto other = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
  // A scroll view that never had a flag set reads false, although the table's flag is true by now.
  EXPECT_FALSE(KPRefresh::isHeaderStateHidden(*other));
}

// ---- covers ----------------------------------------------------------------------------------------------------------

class Covers : public ::testing::Test {
 protected:
  // Sets the main screen as well as the window, because the cover's frame is computed from the
  // screen size. Call it before using page or driver, which are null until then.
  void useScreen(Size size) {
    Screen::main().configure(size, 2);
    window = Window::make(size, 1, Window::Surface::Offscreen);
    page = std::make_shared<View>(window->bounds());
    window->addSubview(page);
    driver = std::make_unique<TestDriver>(window);
  }
  // The main screen is shared by the whole process, so later tests get 375 by 667 back.
  void TearDown() override { Screen::main().configure({375, 667}, 2); }

  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<Window> window;
  std::shared_ptr<View> page;
  std::unique_ptr<TestDriver> driver;
};

TEST_F(Covers, FrameFollowsTheScreenAndTheInsetsAndTheContentIsPlacedFromTheCoverCentre) {
  for (Size screen : {Size{320, 568}, Size{375, 667}}) {
    useScreen(screen);
    for (EdgeInsets in : {EdgeInsets{}, EdgeInsets{10, 20, 30, 40}}) {
      SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height << " insets " << in.top);
      // On a 320 by 568 screen, insets of 10, 20, 30 and 40 give x 20, y 10, width 320 - 20 - 40 =
      // 260 and height 568 - 10 - 30 - 64 = 464.
      const Rect expected(in.left, in.top, screen.width - in.left - in.right,
                          screen.height - in.top - in.bottom - 64);
      // This centre is in the page's coordinates, yet the content is placed by it inside the
      // cover. In the example it is (150, 242), while the cover's own middle is (130, 232), so the
      // content sits off centre by the left and top insets.
      const Point centre = expected.center();

      KPCoverView::showCoverViewWithText(*page, "暂无数据", in);
      auto cover = KPCoverView::coverView(*page);
      ASSERT_NE(cover, nullptr);
      EXPECT_EQ(cover->tag(), KPCoverView::kCoverViewTag);
      EXPECT_EQ(cover->frame(), expected);
      EXPECT_EQ(cover->backgroundColor(), Color::white());
      ASSERT_EQ(cover->subviews().size(), 1u);
      auto label = std::dynamic_pointer_cast<Label>(cover->subviews()[0]);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), "暂无数据");
      EXPECT_EQ(label->textColor(), Color::rgb(201, 198, 195));
      EXPECT_DOUBLE_EQ(label->font().pointSize(), 14);
      EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
      // The label is as large as the cover but 64 points higher than other content: at y 178 in
      // the example.
      EXPECT_EQ(label->bounds().size, expected.size);
      EXPECT_EQ(label->center(), (Point{centre.x, centre.y - 64}));

      auto custom = std::make_shared<View>(Rect(0, 0, 100, 80));
      KPCoverView::showCoverViewWithCustomView(*page, custom, in);
      // Showing again makes a new cover, so the pointer has to be fetched again.
      cover = KPCoverView::coverView(*page);
      EXPECT_EQ(cover->frame(), expected);
      EXPECT_EQ(cover->backgroundColor(), Color::clear());
      EXPECT_EQ(custom->superview(), cover);
      EXPECT_EQ(custom->center(), centre);
      // With zero insets the content is in the middle of the cover.
      if (in == EdgeInsets{}) {
        // Without insets the cover starts at the page's origin, so both coordinate systems agree:
        // (160, 252) on the small screen.
        EXPECT_EQ(custom->center(), cover->bounds().center());
      }

      KPCoverView::showCoverViewWithImage(*page, Image::solid(Color::red(), {30, 20}), in);
      auto image = std::dynamic_pointer_cast<ImageView>(KPCoverView::coverView(*page)->subviews().at(0));
      ASSERT_NE(image, nullptr);
      // The image keeps its own size and is not stretched over the cover as the label is.
      EXPECT_EQ(image->bounds().size, (Size{30, 20}));
      EXPECT_EQ(image->center(), centre);
    }
  }
}

TEST_F(Covers, OneCoverPerViewAndHidingWithoutOneIsHarmless) {
  useScreen({375, 667});
  KPCoverView::hideCoverView(*page);
  EXPECT_EQ(KPCoverView::coverView(*page), nullptr);

  KPCoverView::showCoverViewWithText(*page, "first");
  KPCoverView::showCoverViewWithText(*page, "second");
  // Counted by tag over the whole window, so a first cover left under the second would be found.
  EXPECT_EQ(driver->findByTag(KPCoverView::kCoverViewTag).size(), 1u);
  EXPECT_EQ(driver->viewWithText("first"), nullptr);
  EXPECT_NE(driver->viewWithText("second"), nullptr);

  // A new cover made but not shown still takes the old one away.
  auto fresh = KPCoverView::createEmptyDataViewWithEdgetInsets(*page, {});
  EXPECT_EQ(KPCoverView::coverView(*page), nullptr);
  EXPECT_EQ(fresh->superview(), nullptr);

  KPCoverView::showCoverViewWithText(*page, "third");
  KPCoverView::hideCoverView(*page);
  EXPECT_EQ(KPCoverView::coverView(*page), nullptr);
  EXPECT_TRUE(driver->findByTag(KPCoverView::kCoverViewTag).empty());
}

TEST_F(Covers, TapsReachTheListUnderATextCoverButNotUnderAnImageCover) {
  useScreen({375, 667});
  auto button = std::make_shared<Button>(Rect(100, 200, 175, 60));
  int taps = 0;
  button->addTarget([&] { ++taps; }, ControlEvent::TouchUpInside);
  // The button goes in before any cover, so the covers lie above it. The tapped point is inside
  // the button and under the cover's area.
  page->addSubview(button);
  const Point inButton{187, 230};

  KPCoverView::showCoverViewWithText(*page, "暂无数据");
  driver->tap(inButton);
  EXPECT_EQ(taps, 1);

  KPCoverView::showCoverViewWithImage(*page, Image::solid(Color::red(), {30, 20}));
  driver->tap(inButton);
  // The count stays at 1 because the image cover takes the tap.
  EXPECT_EQ(taps, 1);

  // With the cover gone the same tap counts again, which shows that the cover, and not the button,
  // stopped the one before.
  KPCoverView::hideCoverView(*page);
  driver->tap(inButton);
  EXPECT_EQ(taps, 2);
}

}  // namespace refreshandcovertest
