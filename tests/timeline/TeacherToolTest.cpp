// The teacher's tool bar view: the member count, the two buttons' handlers and the slides up and down.
#include <gtest/gtest.h>

#include "cards/KLTTeacherMsgTool.h"
#include "platform/views/Storyboard.h"
#include "tests/support/AppFixture.h"
#include "tests/ui/UiFixture.h"

namespace teachertooltest {

// The fixture loads a fresh bar from its nib for each test and puts it in a live screen, so taps
// and slides take the same route as in use.
class TeacherToolTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    tool = views::Nib::load<KLTTeacherMsgTool>("KLTTeacherMsgTool");
    ASSERT_TRUE(tool);
    tool->setFrame(views::Rect(0, 0, 375, 59));
    screen.root->addSubview(tool);
    screen.advance(0.1);
  }
  // The bar leaves its parent before the base fixture shuts the application down.
  void TearDown() override {
    tool->removeFromSuperview();
    tool.reset();
    AppFixture::TearDown();
  }

  UiScreen screen;
  std::shared_ptr<KLTTeacherMsgTool> tool;
};

TEST_F(TeacherToolTest, ShowsTheMemberCount) {
  for (std::int64_t count : {0, 25}) {
    tool->setMemberCount(count);
    EXPECT_EQ(tool->memberCount(), count);
    EXPECT_EQ(tool->labCount()->text(), std::to_string(count));
  }
}

TEST_F(TeacherToolTest, ButtonsReportThroughTheirHandlersOnly) {
  // Without handlers a tap does nothing.
  EXPECT_TRUE(screen.driver->tap(tool->btnMember()));
  EXPECT_TRUE(screen.driver->tap(tool->btnInvite()));
  std::vector<std::string> taps;
  // Each handler compares the address of the bar it receives with the fixture's own, so a handler
  // given another bar would record "?".
  tool->onMemberClickHandler = [&](KLTTeacherMsgTool& bar) { taps.push_back(&bar == tool.get() ? "member" : "?"); };
  tool->onInviteClickHandler = [&](KLTTeacherMsgTool& bar) { taps.push_back(&bar == tool.get() ? "invite" : "?"); };
  EXPECT_TRUE(screen.driver->tap(tool->btnMember()));
  EXPECT_TRUE(screen.driver->tap(tool->btnInvite()));
  EXPECT_EQ(taps, (std::vector<std::string>{"member", "invite"}));
}

// The slide sets ty to -56 when hidden and 56 when shown, hence 112 between them. The second
// show() proves the slide is absolute: a relative one would reach 168.
TEST_F(TeacherToolTest, ShowAndHideAreAbsoluteSlides112Apart) {
  tool->hide();
  screen.advance(0.5);
  const double hidden = tool->transform().ty;
  tool->show();
  screen.advance(0.5);
  EXPECT_EQ(hidden, -56);
  EXPECT_EQ(tool->transform().ty - hidden, 112);
  tool->show();
  screen.advance(0.5);
  EXPECT_EQ(tool->transform().ty, 56);
}

}  // namespace teachertooltest
