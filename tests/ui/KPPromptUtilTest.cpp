/*
 * Runs KPPromptUtil's toasts, its progress indicator and its pop-ups on a test screen whose clock
 * moves by advance(), so states can be checked just before and just after a duration ends. Toasts
 * and progress share one kind of indicator: indicators() finds those in the default place, while
 * allIn() on the root view finds those sent there. Showing a toast or a pop-up takes a running
 * progress away. Pop-ups are followed through isShow() and popView(), and they still count as
 * shown while they shrink.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/views/ProgressIndicator.h"
#include "tests/ui/UiFixture.h"
#include "ui/KPPromptUtil.h"

namespace kppromptutiltest {

using namespace views;

TEST(KPPromptUtil, IsOneSharedInstanceThatTakesTheKeyWindow) {
  UiScreen screen;
  EXPECT_EQ(KPPromptUtil::prompt(), KPPromptUtil::prompt());
  // An instance made directly, without prompt(), must report the key window too.
  auto fresh = std::make_shared<KPPromptUtil>();
  EXPECT_EQ(fresh->window(), screen.window);
}

TEST(KPPromptUtil, ToastLastsItsWholeSecondsThenGoesBeforeItsCompletion) {
  PromptScreen s;
  bool removedBeforeCompletion = false;
  int completions = 0;
  s.prompt->showToast("已保存", 2, [&] {
    ++completions;
    removedBeforeCompletion = s.indicators().empty();
  });
  ASSERT_EQ(s.indicators().size(), 1u);
  const auto toast = s.indicators().front();
  EXPECT_EQ(toast->mode(), ProgressIndicator::Mode::Text);
  EXPECT_EQ(toast->detailText(), "已保存");
  EXPECT_EQ(toast->labelText(), "");
  EXPECT_TRUE(s.driver->viewWithText("已保存"));
  // At 1.9 s the toast is just short of its 2 s. The next step adds the missing 0.1 s, then the
  // fade, then 0.05 s of margin.
  s.advance(1.9);
  EXPECT_TRUE(toast->isShown());
  EXPECT_EQ(completions, 0);
  s.advance(0.1 + ProgressIndicator::kFadeDuration + 0.05);
  EXPECT_TRUE(s.indicators().empty());
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(removedBeforeCompletion);
}

TEST(KPPromptUtil, ToastsOverlapAndTakeTheProgressAway) {
  PromptScreen s;
  s.prompt->startProgress("加载中");
  s.prompt->showToast("第一条");
  EXPECT_FALSE(s.prompt->progress());
  ASSERT_EQ(s.indicators().size(), 1u);  // the spinner went at once
  s.advance(0.5);
  s.prompt->showToast("第二条", s.root, {0, 100});
  EXPECT_EQ(ProgressIndicator::allIn(*s.root).front()->yOffset(), 100);
  // The clock now stands at 1.3 s plus the fade, and the second toast is 0.8 s plus the fade old.
  // The default duration must therefore lie above 0.8 s and not beyond 1.3 s.
  s.advance(0.8 + ProgressIndicator::kFadeDuration);  // the first is gone, the second still up
  EXPECT_TRUE(s.indicators().empty());
  EXPECT_EQ(ProgressIndicator::allIn(*s.root).size(), 1u);
  s.advance(1);
  EXPECT_TRUE(ProgressIndicator::allIn(*s.root).empty());

  s.prompt->showToast("马上消失", 0);
  // A duration of zero still leaves the fade to wait for.
  s.advance(ProgressIndicator::kFadeDuration + 0.05);
  EXPECT_TRUE(s.indicators().empty());
}

TEST(KPPromptUtil, ToastWhileABlockRunsOffTheMainThread) {
  PromptScreen s;
  std::thread::id blockThread;
  bool done = false;
  // The flag starts false, so the test fails both when the completion never runs and when it runs
  // with the toast still up.
  s.prompt->showToastWhileExecuting("同步中", [&] { blockThread = std::this_thread::get_id(); },
                                    [&] { done = s.indicators().empty(); });
  s.advance(1);
  EXPECT_NE(blockThread, std::this_thread::get_id());
  EXPECT_TRUE(done);
}

TEST(KPPromptUtil, ProgressIsOneIndicatorWhoseSecondStartOnlyChangesTheText) {
  PromptScreen s;
  s.prompt->startProgress(std::nullopt);
  ASSERT_TRUE(s.prompt->progress());
  EXPECT_EQ(s.prompt->progress()->mode(), ProgressIndicator::Mode::Spinner);
  EXPECT_EQ(s.prompt->progress()->detailText(), "");
  s.prompt->startProgress("上传中", s.root, {0, 50});  // view and offset ignored
  EXPECT_EQ(s.indicators().size(), 1u);
  EXPECT_TRUE(ProgressIndicator::allIn(*s.root).empty());
  EXPECT_EQ(s.prompt->progress()->detailText(), "上传中");
  EXPECT_EQ(s.prompt->progress()->yOffset(), 0);
  s.prompt->setProgressContent("");
  EXPECT_EQ(s.prompt->progress()->detailText(), "");
  s.prompt->stopProgress();
  EXPECT_TRUE(s.indicators().empty());
  s.prompt->stopProgress();  // harmless
  // Setting a text while no progress runs must not bring one up.
  s.prompt->setProgressContent("无");
  EXPECT_FALSE(s.prompt->progress());
}

TEST(KPPromptUtil, ANewPopUpSendsTheOldOneAwayAndIsHeld) {
  PromptScreen s;
  auto first = s.panel(200, 100), second = s.panel(240, 120);
  s.prompt->startProgress("加载中");
  s.prompt->showPopView(first, false);
  EXPECT_FALSE(s.prompt->progress());
  EXPECT_TRUE(s.prompt->isShow());
  // Kept here because popView() returns the new pop-up once the second is shown.
  auto firstPop = s.prompt->popView();
  s.advance(0.5);
  s.prompt->showPopView(second, true);
  EXPECT_TRUE(s.prompt->isShow());
  EXPECT_EQ(s.prompt->popView()->contentView(), second);
  s.prompt->hidePopViewByCustomerView(first.get());  // not the one shown: nothing
  s.advance(0.25);
  EXPECT_FALSE(firstPop->superview());  // shrunk away
  EXPECT_TRUE(s.prompt->isShow());
  EXPECT_EQ(s.prompt->popView()->contentView(), second);
  EXPECT_EQ(second->frame().center(), s.window->bounds().center());
  s.prompt->hidePopViewByCustomerView(second.get());
  EXPECT_TRUE(s.prompt->isShow());  // until the hide animation ended
  s.advance(0.25);
  EXPECT_FALSE(s.prompt->isShow());
}

TEST(KPPromptUtil, ATapOutsideClosesThePopUpOnlyWhenAllowed) {
  for (bool touchCancel : {false, true}) {
    PromptScreen s;
    auto content = s.panel(200, 100);
    s.prompt->showPopView(content, touchCancel);
    s.advance(0.5);
    s.driver->tap(Point{187, 333});  // on the content
    s.advance(0.5);
    EXPECT_TRUE(s.prompt->isShow());
    s.driver->tap(Point{20, 40});  // on the dimmed area
    EXPECT_TRUE(s.prompt->isShow());
    // At 0.19 s the hide is still running; at 0.24 s it is over.
    s.advance(0.19);
    EXPECT_TRUE(s.prompt->isShow());
    s.advance(0.05);
    EXPECT_EQ(s.prompt->isShow(), !touchCancel) << touchCancel;
  }
}

}  // namespace kppromptutiltest
