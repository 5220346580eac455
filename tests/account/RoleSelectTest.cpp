// The role switch overlay: its badge and labels for each role and unread count, the switch through the server, the
// current role and the background tap that only close it, and a failed switch that leaves it open.
#include <gtest/gtest.h>

#include "tests/account/AccountFixture.h"
#include "account/KLTRoleSelectController.h"
#include "platform/views/Storyboard.h"

namespace roleselecttest {

using namespace accounttest;

// Opens the role switch overlay over the home screen and follows each way it can end: a switch
// accepted by the server, a cancel, or a failure that leaves it open. present() wires the
// overlay's two handlers to `selected` and `cancels`, so a test can tell which outcome was
// reported and how often. The unread count comes from `messages` and is meant for the role the
// user is not in; it can be set before the overlay opens or changed while it is shown. Tests that
// need a stored role sign in first, because the server's reply is applied to the signed-in user.
class RoleSelectTest : public AccountTest {
 protected:
  // Presents the overlay as the side bar does, for a user of `type`, and counts its outcomes.
  std::shared_ptr<KLTRoleSelectController> present(std::int64_t type) {
    auto c = views::Storyboard::named("Home").instantiate<KLTRoleSelectController>("KLTRoleChangeController");
    c->userType = static_cast<KLTUserType>(type);
    c->onSelectHandler = [this](std::int64_t t) { selected.push_back(t); };
    c->onCancelHandler = [this] { ++cancels; };
    c->view()->setBackgroundColor(views::Color::black().withAlpha(0.4));
    c->setModalPresentationStyle(views::ModalPresentationStyle::OverCurrentContext);
    c->setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
    home->presentViewController(c, true);
    // Lets the cross-dissolve finish, so that taps and visibility checks meet the settled overlay.
    driver->advance(1);
    return c;
  }
  bool isOpen() const { return nav->presentedViewController() != nullptr; }
  // Both conditions count: a badge that has faded away is taken out of its holder, and one still
  // in its holder may not be visible.
  bool badgeShown(const std::shared_ptr<KPBadgeView>& badge) const {
    return badge->superview() && driver->isVisible(*badge);
  }

  std::vector<std::int64_t> selected;
  int cancels = 0;
};

TEST_F(RoleSelectTest, OtherRoleBadgeAndCurrentLabelFollowTheRoleAndTheUnreadCount) {
  struct Case {
    // The user's current role and the unread count of the other one. A 75 with 9 unread therefore
    // shows "9" on the parent side, and a 25 with 3 shows "3" on the teacher side.
    std::int64_t type, unread;
    const char* teacherBadge;  // nullptr: hidden
    const char* parentBadge;
    const char* teacherLabel;
    const char* parentLabel;
  };
  const Case cases[] = {
      {75, 0, nullptr, nullptr, "我是老师（当前）", "我是家长"},
      {75, 9, nullptr, "9", "我是老师（当前）", "我是家长"},
      {75, 10, nullptr, "N", "我是老师（当前）", "我是家长"},
      {25, 3, "3", nullptr, "我是老师", "我是家长（当前）"},
      {25, 120, "N", nullptr, "我是老师", "我是家长（当前）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.unread));
    // Set before the overlay is made, so this test covers the first display; later changes have
    // their own test below.
    messages->setOther_unread_message_count(c.unread);
    auto overlay = present(c.type);
    EXPECT_EQ(overlay->labTeacher->text(), c.teacherLabel);
    EXPECT_EQ(overlay->labParent->text(), c.parentLabel);
    for (auto [badge, want] : {std::pair{overlay->badgeTeacher, c.teacherBadge}, {overlay->badgeParent, c.parentBadge}}) {
      EXPECT_EQ(badgeShown(badge), want != nullptr);
      if (want) {
        // Up to 9 the number itself is shown and from 10 on the letter N, so 10 and 120 look the
        // same.
        EXPECT_EQ(badge->text(), want);
        EXPECT_EQ(badge->frame().size.height, 16);
        EXPECT_EQ(badge->center().x, 8);  // 16 points ÷ scale 2 in its holder
      }
    }
    // Closed without animation before the next case, which presents an overlay of its own.
    overlay->dismissViewController(false);
    driver->advance(1);
  }
}

TEST_F(RoleSelectTest, BadgeFollowsLaterChangesOfTheUnreadCount) {
  messages->setOther_unread_message_count(0);
  auto overlay = present(75);
  EXPECT_FALSE(badgeShown(overlay->badgeParent));
  messages->setOther_unread_message_count(4);
  // A tenth of a second is enough for the badge to appear, while its removal below is given a full
  // second to fade.
  driver->advance(0.1);
  ASSERT_TRUE(badgeShown(overlay->badgeParent));
  EXPECT_EQ(overlay->badgeParent->text(), "4");
  messages->setOther_unread_message_count(0);
  driver->advance(1);
  // Checks the holder and not just the visibility: after the fade the badge must be detached.
  EXPECT_FALSE(overlay->badgeParent->superview());
  // Shown again after it faded away.
  messages->setOther_unread_message_count(12);
  // The badge was detached above, so this proves that it is put back into its holder and takes the
  // new text, N for 12.
  driver->advance(1);
  ASSERT_TRUE(badgeShown(overlay->badgeParent));
  EXPECT_EQ(overlay->badgeParent->text(), "N");
}

TEST_F(RoleSelectTest, ChoosingTheOtherRoleStoresItAndClosesWithTheChosenType) {
  signIn("王芳", 75);
  std::vector<foundation::Json> roles;
  // Subscribed after the sign-in, so the exact list {25} below means one change and no repeat of
  // the earlier 75.
  auto sub = me->didChangeRole().subscribe([&](const foundation::Json& v) { roles.push_back(v); });
  answer("chooseRole", Json{{"user_type", 25}});
  auto overlay = present(75);
  ASSERT_TRUE(isOpen());
  // Drops what signing in and opening the overlay have sent, so that the count of chooseRole
  // covers the tap alone.
  server.clearRequests();

  ASSERT_TRUE(driver->tap(overlay->btnParent));
  ASSERT_TRUE(waitUntil([&] { return !selected.empty(); }));
  // The handler has run by now; the extra second lets the overlay finish closing before isOpen()
  // is asked.
  driver->advance(1);

  // The role change also fetches the newest feedback; the switch itself is one request.
  ASSERT_EQ(requestsTo("chooseRole"), 1u);
  EXPECT_EQ(lastRequestTo("chooseRole")->method, "PUT");
  EXPECT_EQ(lastRequestTo("chooseRole")->field("user_type"), "25");
  EXPECT_EQ(selected, std::vector<std::int64_t>{25});
  EXPECT_EQ(cancels, 0);
  EXPECT_FALSE(isOpen());
  EXPECT_EQ(me->currentUserType(), 25);
  EXPECT_EQ(roles, std::vector<foundation::Json>{25});
  // The record is compared as a whole, so the tap must be logged once and the sign-in must add
  // nothing.
  EXPECT_EQ(events(), std::vector<std::string>{"select-P"});
  EXPECT_TRUE(indicators().empty());
  // The handler writes to the local `roles`, so the subscription is ended before that list goes
  // away.
  sub.dispose();
}

TEST_F(RoleSelectTest, CurrentRoleOrATapBesideTheButtonsClosesOnceWithoutARequest) {
  signIn("王芳", 25);
  server.clearRequests();
  auto overlay = present(25);
  ASSERT_TRUE(isOpen());
  ASSERT_TRUE(driver->tap(overlay->btnParent));
  driver->advance(1);
  // The tap on the button is recorded although the role stays as it was; it is reported as a
  // cancel, not as a selection.
  EXPECT_EQ(events(), std::vector<std::string>{"select-P"});
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(isOpen());

  present(25);
  ASSERT_TRUE(isOpen());
  // A point over the dimmed background, away from both buttons.
  driver->tap(views::Point{20, 600});
  driver->advance(1);
  // One for each of the two closings; a handler called twice in either would give 3 or more.
  EXPECT_EQ(cancels, 2);
  EXPECT_FALSE(isOpen());
  EXPECT_TRUE(selected.empty());
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RoleSelectTest, FailedSwitchShowsTheErrorAndStaysOpen) {
  // Nobody signed in: the reply cannot be applied and the switch fails.
  answer("chooseRole", Json{{"user_type", 75}});
  auto overlay = present(25);
  ASSERT_TRUE(isOpen());
  ASSERT_TRUE(driver->tap(overlay->btnTeacher));
  // The server accepts the switch, but with no user to apply it to, the error comes from KLTMe and
  // is shown as text.
  ASSERT_TRUE(waitUntil([&] { return showsText(KLTMe::kNotSignedInErrorText); }));
  // The overlay stays and neither handler is called, so the user can try again and the caller is
  // not told of an outcome.
  EXPECT_TRUE(isOpen());
  EXPECT_TRUE(selected.empty());
  EXPECT_EQ(cancels, 0);
  // The tap is recorded even though the switch fails, so the event counts attempts and not changes
  // of role.
  EXPECT_EQ(events(), std::vector<std::string>{"select-T"});
}

}  // namespace roleselecttest
