// The quick message panel: sliding up from a host's bottom edge and down again with its notices, the tip bubble and
// the quick actions, and its self-observation ending with the panel.
#include <gtest/gtest.h>

#include "composer/KLTMessagePanel.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "tests/support/AppFixture.h"
#include "tests/ui/UiFixture.h"

namespace messagepaneltest {

using foundation::Json;

// Each callback appends the same short word that the test tables use as a case name, so one
// comparison with a one-element list checks both which callback came and that it came once.
class RecordingDelegate : public KLTMessagePanelDelegate {
 public:
  void panelDidSelectedQuickHomework(KLTMessagePanel&, views::Button&) override { calls.push_back("quick"); }
  void panelDidSelectedImage(KLTMessagePanel&, views::Button&) override { calls.push_back("image"); }
  void panelDidSelectedHomework(KLTMessagePanel&, views::Button&) override { calls.push_back("homework"); }
  void panelDidSelectedNotice(KLTMessagePanel&, views::Button&) override { calls.push_back("notice"); }
  std::vector<std::string> calls;
};

// The host is 568 high and the panel 216, so the panel's top is at 568 when it is down and at 568
// - 216 = 352 when it is up.
class MessagePanelTest : public AppFixture {
 protected:
  void SetUp() override {
    screen = std::make_unique<UiScreen>(views::Size{320, 568});
    AppFixture::SetUp();
    host = screen->root;
    driver = screen->driver.get();
    panel = views::Nib::load<KLTMessagePanel>("KLTMessagePanel");
    ASSERT_TRUE(panel);
    panel->setFrame(views::Rect(0, 0, 320, 216));
    auto& center = foundation::NotificationCenter::defaultCenter();
    // All four names feed one list, so the order of posting can be checked too. The name is
    // captured by value because the loop variable changes, and a panel already released is
    // recorded as -1 instead of being dereferenced.
    for (const char* name : {KLTMessagePanelWillShowNotification, KLTMessagePanelWillHideNotification,
                             KLTMessagePanelDidShowNotification, KLTMessagePanelDidHideNotification}) {
      tokens.push_back(center.addObserver(name, [this, name](const foundation::Notification& n) {
        posted.push_back({name, n.userInfo, panel ? panel->frame().y() : -1});
      }));
    }
  }
  // The tokens go first, because their blocks use the panel and the list of this fixture.
  void TearDown() override {
    tokens.clear();
    panel.reset();
    host.reset();
    AppFixture::TearDown();
    screen.reset();
  }
  // The y is the panel's top at the moment of posting, not after it, which is how a test can tell
  // that a notice came before the slide.
  struct Posted {
    std::string name;
    Json userInfo;
    double y;
  };

  std::unique_ptr<UiScreen> screen;
  std::shared_ptr<views::View> host;
  // Borrowed from the screen, so it is valid only while the screen lives.
  views::TestDriver* driver = nullptr;
  std::shared_ptr<KLTMessagePanel> panel;
  std::vector<foundation::ObserverToken> tokens;
  std::vector<Posted> posted;
};

TEST_F(MessagePanelTest, SlidesUpFromTheHostsBottomEdgeAndDownAgain) {
  panel->addObserver();
  panel->showInView(host, false, true);
  // Only the first notice is certain before the clock moves; the one for the finished slide is
  // looked for after the 0.3 seconds have run.
  ASSERT_GE(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, KLTMessagePanelWillShowNotification);
  EXPECT_DOUBLE_EQ(posted[0].y, 568);
  const auto frame = views::Keyboard::frameFromUserInfo(posted[0].userInfo, KLTMessagePanelFrameEndUserInfoKey);
  EXPECT_DOUBLE_EQ(frame.height(), 216);
  EXPECT_DOUBLE_EQ(posted[0].userInfo[KLTMessagePanelAnimationDurationUserInfoKey].get<double>(), 0.3);
  // Advancing by exactly the duration given in the user info must complete the slide, from 568 to
  // 352.
  driver->advance(0.3);
  EXPECT_DOUBLE_EQ(panel->frame().y(), 352);
  EXPECT_TRUE(panel->isShow());
  EXPECT_EQ(posted.back().name, KLTMessagePanelDidShowNotification);
  screen->screenshot("composer-quick-panel");

  posted.clear();
  // Without animation both notices and the final frame are there at once, so the clock isn't
  // advanced. Hiding leaves the panel in its host; it takes remove() to detach it.
  panel->hide(false);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, KLTMessagePanelWillHideNotification);
  EXPECT_DOUBLE_EQ(posted[0].y, 352);
  EXPECT_EQ(posted[1].name, KLTMessagePanelDidHideNotification);
  EXPECT_DOUBLE_EQ(panel->frame().y(), 568);
  EXPECT_FALSE(panel->isShow());
  EXPECT_EQ(panel->superview().get(), host.get());
  panel->remove();
  EXPECT_FALSE(panel->superview());
}

TEST_F(MessagePanelTest, TheTipTakesTheFirstTapOfPictureExerciseAndNoticeButNotOfQuickHomework) {
  auto delegate = std::make_shared<RecordingDelegate>();
  panel->setDelegate(delegate);
  std::vector<std::string> handled;
  panel->onImageClickHandler = [&](KLTMessagePanel&) { handled.push_back("image"); };
  panel->onExerciseClickHandler = [&](KLTMessagePanel&) { handled.push_back("homework"); };
  panel->onNoteClickHandler = [&](KLTMessagePanel&) { handled.push_back("notice"); };
  panel->onQuickExerciseClickHandler = [&](KLTMessagePanel&, const Json&) { handled.push_back("quick"); };
  struct Case {
    const char* name;
    // A pointer to member lets the table name a button without holding it; the button is read from
    // the panel at each tap. It needs the raw pointer, since shared_ptr has no such operator.
    std::shared_ptr<views::Button> KLTMessagePanel::*button;
    bool tipTakesFirstTap;
  } cases[] = {
      {"image", &KLTMessagePanel::btnImage, true},
      {"homework", &KLTMessagePanel::btnHomework, true},
      {"notice", &KLTMessagePanel::btnNotice, true},
      {"quick", &KLTMessagePanel::btnQuickHomework, false},
  };
  panel->showInView(host, true, false);
  driver->advance(0.1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate->calls.clear();
    handled.clear();
    // The tip is loaded anew for each case because the case before may have used it up.
    panel->loadPopover();
    driver->advance(0.1);
    ASSERT_TRUE(panel->hasPopover());
    ASSERT_TRUE(driver->tap(panel.get()->*c.button));
    // For "image" the first tap removes the tip and reports nothing, and the second tap reports
    // once. For "quick" the first tap already reports and the tip stays up.
    EXPECT_EQ(panel->hasPopover(), !c.tipTakesFirstTap);
    EXPECT_EQ(delegate->calls.size(), c.tipTakesFirstTap ? 0u : 1u);
    if (c.tipTakesFirstTap) {
      ASSERT_TRUE(driver->tap(panel.get()->*c.button));
    }
    EXPECT_EQ(delegate->calls, std::vector<std::string>{c.name});
    EXPECT_EQ(handled, std::vector<std::string>{c.name});
  }
  // A later show without the tip removes one that is up.
  panel->loadPopover();
  panel->hide(false);
  panel->showInView(host, false, false);
  EXPECT_FALSE(panel->hasPopover());
}

TEST_F(MessagePanelTest, NoObservationOutlivesThePanel) {
  panel->addObserver();
  panel->showInView(host, false, false);
  // The weak pointer doesn't keep the panel alive, so it expires only if nothing else, such as the
  // panel's own observation, still owns the panel.
  std::weak_ptr<KLTMessagePanel> weak = panel;
  panel->remove();
  panel.reset();
  EXPECT_TRUE(weak.expired());
  // The show and the removal may have posted already; clearing here means that only what the
  // queued work posts after the panel's end would count.
  posted.clear();
  dispatch::drain();
  EXPECT_TRUE(posted.empty());
}

}  // namespace messagepaneltest
