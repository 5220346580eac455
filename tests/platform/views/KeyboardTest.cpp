/*
 * Drives the on-screen keyboard by moving first responder between text fields in an offscreen
 * window, and checks the notifications, frames and typed text that result. The fixture's observers
 * append each of the five keyboard notifications to one log, so a test compares the exact sequence
 * since it last cleared that log. Time is virtual: the will-notifications arrive during the
 * responder change itself, the did-notifications only once a test advances the clock past the
 * animation. The keyboard is one shared object, so its state has to be put back between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Keyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/TextField.h"
#include "platform/views/TextView.h"

namespace keyboardtest {

using namespace views;
using namespace std::chrono_literals;

// One logged notification, with the frames and duration already unpacked from its user info.
struct Posted {
  std::string name;
  Rect begin, end;
  double duration;
};

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyboard outlives any single test, so leftovers from an earlier one are dropped before
    // this window appears.
    Keyboard::shared().reset();
    window = Window::make({320, 480}, 1, Window::Surface::Offscreen);
    window->makeKeyAndVisible();
    a = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    b = std::make_shared<TextField>(Rect{10, 50, 200, 30});
    window->addSubview(a);
    window->addSubview(b);
    for (const char* n : {KeyboardWillShowNotification, KeyboardDidShowNotification, KeyboardWillHideNotification,
                          KeyboardDidHideNotification, KeyboardWillChangeFrameNotification}) {
      tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          n, [this](const foundation::Notification& note) {
            posted.push_back({note.name, Keyboard::frameFromUserInfo(note.userInfo, KeyboardFrameBeginUserInfoKey),
                              Keyboard::frameFromUserInfo(note.userInfo, KeyboardFrameEndUserInfoKey),
                              note.userInfo.value(KeyboardAnimationDurationUserInfoKey, 0.0)});
          }));
    }
  }
  // Runs before the fixture's members are destroyed, so the window, fields and virtual clock still
  // exist while the keyboard resets.
  void TearDown() override { Keyboard::shared().reset(); }

  // Comparing the whole list catches an extra or misplaced notification as well as a missing one.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& p : posted) out.push_back(p.name);
    return out;
  }

  // Declared first, so it is destroyed last: virtual time outlasts the window, fields and
  // observers.
  dispatch::ScopedVirtualTime time;
  std::shared_ptr<Window> window;
  std::shared_ptr<TextField> a, b;
  std::vector<foundation::ObserverToken> tokens;
  std::vector<Posted> posted;
};

TEST_F(KeyboardTest, ShowAndHidePostFramesInOrderAndDidOnesAfterTheAnimation) {
  // Hidden means just below the 480-point window; shown is the same rectangle raised by its
  // height, 480 - 216 = 264.
  const Rect hidden{0, 480, 320, 216}, shown{0, 264, 320, 216};
  a->becomeFirstResponder();
  EXPECT_EQ(names(), (std::vector<std::string>{KeyboardWillChangeFrameNotification, KeyboardWillShowNotification}));
  EXPECT_TRUE(Keyboard::shared().isVisible());
  dispatch::VirtualTime::advance(200ms);
  EXPECT_EQ(posted.size(), 2u);  // did-show waits for the animation
  // 300 ms in total, past the 0.25 s animation.
  dispatch::VirtualTime::advance(100ms);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].name, KeyboardDidShowNotification);
  // The did-notification repeats the frames of the will-notifications: its begin is still the
  // hidden one.
  for (const auto& p : posted) {
    EXPECT_EQ(p.begin, hidden);
    EXPECT_EQ(p.end, shown);
    EXPECT_DOUBLE_EQ(p.duration, 0.25);
  }
  ASSERT_TRUE(Keyboard::shared().keyboardView());
  EXPECT_EQ(Keyboard::shared().keyboardView()->frame(), shown);

  posted.clear();
  a->resignFirstResponder();
  dispatch::VirtualTime::advance(300ms);
  EXPECT_EQ(names(), (std::vector<std::string>{KeyboardWillChangeFrameNotification, KeyboardWillHideNotification,
                                               KeyboardDidHideNotification}));
  EXPECT_EQ(posted.back().begin, shown);
  EXPECT_EQ(posted.back().end, hidden);
  EXPECT_FALSE(Keyboard::shared().isVisible());
  // The keyboard view still exists after hiding, but is out of the view tree.
  EXPECT_FALSE(Keyboard::shared().keyboardView()->superview());
}

TEST_F(KeyboardTest, MovingBetweenFieldsDoesNotHideAndTheAccessoryAddsToTheHeight) {
  a->becomeFirstResponder();
  dispatch::VirtualTime::advance(300ms);
  posted.clear();
  auto bar = std::make_shared<View>(Rect{0, 0, 320, 44});
  b->setInputAccessoryView(bar);
  b->becomeFirstResponder();
  dispatch::VirtualTime::advance(300ms);
  EXPECT_EQ(names(), (std::vector<std::string>{KeyboardWillChangeFrameNotification, KeyboardWillShowNotification,
                                               KeyboardDidShowNotification}));
  EXPECT_EQ(posted.back().begin, (Rect{0, 264, 320, 216}));
  // The 44-point bar raises the height to 216 + 44 = 260, so the top moves to 480 - 260 = 220.
  EXPECT_EQ(posted.back().end, (Rect{0, 220, 320, 260}));
  EXPECT_TRUE(bar->isDescendantOf(Keyboard::shared().keyboardView().get()));
  EXPECT_EQ(bar->convertRect(bar->bounds(), nullptr), (Rect{0, 220, 320, 44}));
  // Once hidden, the keyboard lets go of the accessory view.
  b->resignFirstResponder();
  dispatch::VirtualTime::advance(300ms);
  EXPECT_FALSE(bar->superview());
}

TEST_F(KeyboardTest, AWindowThatWentAwayDoesNotLeaveTheKeyboardUp) {
  a->becomeFirstResponder();
  dispatch::VirtualTime::advance(300ms);
  window.reset();
  a.reset();
  b.reset();
  // Cleared after the owners are gone, so only what the second window causes is examined.
  posted.clear();
  auto other = Window::make({320, 400}, 1, Window::Surface::Offscreen);
  auto field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
  other->addSubview(field);
  field->becomeFirstResponder();
  ASSERT_FALSE(posted.empty());
  // The begin frame lies below the new 400-point window, not at the old window's 264: the keyboard
  // starts afresh, ending at 400 - 216 = 184.
  EXPECT_EQ(posted.back().begin, (Rect{0, 400, 320, 216}));
  EXPECT_EQ(posted.back().end, (Rect{0, 184, 320, 216}));
  // A field destroyed while editing takes the keyboard down.
  posted.clear();
  field->removeFromSuperview();
  EXPECT_TRUE(field->isEditing() == false);
  field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
  other->addSubview(field);
  field->becomeFirstResponder();
  dispatch::VirtualTime::advance(300ms);
  posted.clear();
  other.reset();  // the window goes, and with it the field, still editing
  field.reset();
  dispatch::VirtualTime::advance(300ms);
  EXPECT_EQ(names(), (std::vector<std::string>{KeyboardWillChangeFrameNotification, KeyboardWillHideNotification,
                                               KeyboardDidHideNotification}));
}

TEST_F(KeyboardTest, DismissEndsEditingAndAHeightIsConfigurable) {
  Keyboard::shared().setHeight(258);
  a->becomeFirstResponder();
  // Read before the clock moves: the frame is already the final one, with its top at 222.
  EXPECT_EQ(Keyboard::shared().frame(), (Rect{0, 480 - 258, 320, 258}));
  EXPECT_EQ(Keyboard::shared().activeInput(), a.get());
  Keyboard::shared().dismiss();
  EXPECT_FALSE(a->isEditing());
  dispatch::VirtualTime::advance(300ms);
  EXPECT_EQ(posted.back().name, KeyboardDidHideNotification);
  // The height belongs to the shared keyboard; the other tests' frames and key positions count on
  // 216.
  Keyboard::shared().setHeight(216);
}

TEST_F(KeyboardTest, TappingKeysTypesIntoTheField) {
  TestDriver driver(window);
  a->becomeFirstResponder();
  dispatch::VirtualTime::advance(300ms);
  auto kv = Keyboard::shared().keyboardView();
  // The taps aim at four rows of 54 points, with centres at odd eighths of 216, and at ten
  // 32-point keys in the first row: q at x = 16, e at 80. The text goes "q", "qe", "q", "q ".
  const Rect f = kv->frame();
  // The first row holds q…p; the third row ends with delete.
  driver.tap(Point{f.x() + f.width() / 20, f.y() + 216.0 / 8});                  // q
  driver.tap(Point{f.x() + f.width() * 5 / 20, f.y() + 216.0 / 8});              // e
  driver.tap(Point{f.x() + f.width() * 0.85, f.y() + 216.0 * 5 / 8});            // delete
  driver.tap(Point{f.x() + f.width() * 0.3, f.y() + 216.0 * 7 / 8});             // space
  EXPECT_EQ(a->text(), "q ");
}

}  // namespace keyboardtest
