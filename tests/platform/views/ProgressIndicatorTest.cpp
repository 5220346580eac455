#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/ProgressIndicator.h"

namespace progressindicatortest {

using namespace views;
using namespace std::chrono_literals;

class ProgressIndicatorTest : public ::testing::Test {
 protected:
  dispatch::ScopedVirtualTime clock;
  std::shared_ptr<View> host = std::make_shared<View>(Rect(0, 0, 320, 480));
};

TEST_F(ProgressIndicatorTest, ShowHideStateMachineOnTheClock) {
  auto p = ProgressIndicator::make(host);
  p->setRemoveFromSuperviewOnHide(true);
  int hidden = 0;
  p->onHidden = [&] { ++hidden; };
  EXPECT_EQ(p->state(), ProgressIndicator::State::Hidden);
  EXPECT_TRUE(p->isHidden());
  EXPECT_EQ(p->frame(), host->bounds());

  p->show();
  EXPECT_EQ(p->state(), ProgressIndicator::State::Shown);
  EXPECT_FALSE(p->isHidden());
  EXPECT_EQ(p->alpha(), 1);
  EXPECT_EQ(host->hitTest({10, 10}), p);  // modal: the host's touches land on the indicator

  p->hide();
  EXPECT_EQ(p->state(), ProgressIndicator::State::Hiding);
  dispatch::VirtualTime::advance(250ms);
  EXPECT_EQ(p->state(), ProgressIndicator::State::Hiding);
  EXPECT_EQ(p->superview(), host);
  dispatch::VirtualTime::advance(100ms);
  EXPECT_EQ(p->state(), ProgressIndicator::State::Hidden);
  EXPECT_EQ(p->superview(), nullptr);
  EXPECT_EQ(hidden, 1);
  p->hide();  // hiding a hidden indicator does nothing
  dispatch::VirtualTime::advance(1s);
  EXPECT_EQ(hidden, 1);
}

TEST_F(ProgressIndicatorTest, ShowAndHideInterruptEachOther) {
  auto p = ProgressIndicator::showIn(host);
  int hidden = 0;
  p->onHidden = [&] { ++hidden; };
  p->hide();  // while the show fade runs
  dispatch::VirtualTime::advance(100ms);
  p->show();  // while the hide fade runs: back up, and the old fade's end changes nothing
  dispatch::VirtualTime::advance(1s);
  EXPECT_EQ(p->state(), ProgressIndicator::State::Shown);
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(p->superview(), host);  // not removed unless asked

  p->hide(false);  // at once
  EXPECT_EQ(p->state(), ProgressIndicator::State::Hidden);
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(host->hitTest({10, 10}), host);
}

TEST_F(ProgressIndicatorTest, HideAfterADelayUnlessShownOrHiddenAgain) {
  auto p = ProgressIndicator::showIn(host, false);
  p->hide(true, 2.0);
  dispatch::VirtualTime::advance(1900ms);
  EXPECT_EQ(p->state(), ProgressIndicator::State::Shown);
  dispatch::VirtualTime::advance(100ms);
  EXPECT_EQ(p->state(), ProgressIndicator::State::Hiding);
  dispatch::VirtualTime::advance(300ms);
  EXPECT_EQ(p->state(), ProgressIndicator::State::Hidden);

  p->show(false);
  p->hide(true, 1.0);
  dispatch::VirtualTime::advance(500ms);
  p->show(false);  // cancels the pending hide
  dispatch::VirtualTime::advance(2s);
  EXPECT_EQ(p->state(), ProgressIndicator::State::Shown);
}

TEST_F(ProgressIndicatorTest, ShownWhileABlockRunsInTheBackgroundThenRemovedBeforeTheCompletion) {
  std::weak_ptr<ProgressIndicator> weak;
  std::thread::id blockThread;
  bool completed = false, removedFirst = false, completionOnMain = false;
  {
    auto p = ProgressIndicator::make(host);
    p->setMode(ProgressIndicator::Mode::Text);
    p->setDetailText("已保存");
    p->setRemoveFromSuperviewOnHide(true);
    weak = p;
    p->showWhileExecuting([&] { blockThread = std::this_thread::get_id(); },
                          [&, raw = p.get()] {
                            completed = true;
                            removedFirst = raw->superview() == nullptr;
                            completionOnMain = dispatch::isMainThread();
                          });
    EXPECT_EQ(p->state(), ProgressIndicator::State::Shown);
  }
  // Nothing but the host and the running work hold the indicator now.
  dispatch::VirtualTime::advance(1s);
  EXPECT_NE(blockThread, std::this_thread::get_id());
  EXPECT_TRUE(completed);
  EXPECT_TRUE(removedFirst);
  EXPECT_TRUE(completionOnMain);
  EXPECT_TRUE(host->subviews().empty());
  EXPECT_TRUE(weak.expired());

  // A block that throws still takes the indicator down.
  auto q = ProgressIndicator::make(host);
  bool done = false;
  q->showWhileExecuting([] { throw std::runtime_error("boom"); }, [&] { done = true; }, false);
  dispatch::VirtualTime::advance(1s);
  EXPECT_TRUE(done);
  EXPECT_EQ(q->state(), ProgressIndicator::State::Hidden);
}

TEST_F(ProgressIndicatorTest, BoxHugsItsContentAroundTheOffsetCentre) {
  auto p = ProgressIndicator::make(host);
  p->show(false);
  p->layoutIfNeeded();
  // Spinner only: 37 + 2 × 20 margin, centred.
  EXPECT_EQ(p->boxFrame(), Rect(122, 202, 77, 77));

  p->setMode(ProgressIndicator::Mode::Text);
  p->setDetailText("一段很长的提示文字，一行放不下，需要换行显示在指示器的方框里面，直到全部显示出来为止");
  p->setOffset({0, 100});
  p->layoutIfNeeded();
  const Rect box = p->boxFrame();
  EXPECT_NEAR(box.midX(), 160, 1);
  EXPECT_NEAR(box.midY(), 340, 1);
  EXPECT_LE(box.width(), 320 - 2 * 20);  // the text wraps inside the host
  EXPECT_GT(box.height(), 2 * 20 + 2 * 12);  // several lines
  EXPECT_EQ(p->labelText(), "");
  // A long label with a short detail: the box is as wide as the widest line.
  p->setLabelText("加载中");
  p->setDetailText("");
  p->layoutIfNeeded();
  EXPECT_LT(p->boxFrame().width(), 120);
}

}  // namespace progressindicatortest
