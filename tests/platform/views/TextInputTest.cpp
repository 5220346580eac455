/*
 * Drives text fields and text views through a test driver in an offscreen window, then checks the
 * text, selection, control events and delegate questions that result. A fixture builds a new
 * window, field and recording delegate before every test. Input from the driver goes to whichever
 * view is first responder, so the tests tap a view or make it first responder before typing. The
 * delegate keeps its answers in plain members that a test changes midway to refuse a change, a
 * return or the end of editing. Ranges are a start and a length in UTF-16 units, while the text
 * itself is compared as UTF-8 strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/AutomationServer.h"
#include "platform/views/Button.h"
#include "platform/views/Keyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/TextField.h"
#include "platform/views/TextView.h"

namespace textinputtest {

using namespace views;
using namespace std::chrono_literals;

// Records every delegate question; `limit` > 0 refuses changes that would make the text longer (UTF-16 units).
class RecordingDelegate : public TextFieldDelegate {
 public:
  // Begin, end and return questions in the order they arrive. Changes and deletes are recorded
  // apart, so typing between two callbacks does not disturb this sequence.
  std::vector<std::string> calls;
  std::vector<std::pair<TextRange, std::string>> changes;
  int limit = 0;
  bool allowReturn = true;
  bool allowEnd = true;
  int deletes = 0;

  // The comma operator logs first and then yields the right-hand value as the answer.
  bool textFieldShouldBeginEditing(TextField&) override { return log("shouldBegin"), true; }
  void textFieldDidBeginEditing(TextField&) override { log("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override { return log("shouldEnd"), allowEnd; }
  void textFieldDidEndEditing(TextField&) override { log("didEnd"); }
  bool textFieldShouldReturn(TextField&) override { return log("shouldReturn"), allowReturn; }
  bool textFieldShouldDeleteBackward(TextField&) override { return ++deletes, true; }
  bool textFieldShouldChangeCharacters(TextField& f, TextRange range, const std::string& replacement) override {
    // Recorded before the limit is applied, so refused changes appear here too. A test can
    // therefore tell a refused change from one that was never asked.
    changes.push_back({range, replacement});
    if (limit <= 0) return true;
    // Length after the change: current length minus the replaced range plus the replacement. With
    // "abc" and a limit of 3, typing "d" gives 3 - 0 + 1 = 4 and is refused, while replacing two
    // units by "Z" gives 3 - 2 + 1 = 2 and passes. The casts keep the subtraction signed.
    const auto n = static_cast<std::int64_t>(f.utf16Text().size()) - range.length +
                   static_cast<std::int64_t>(std::u16string(replacement.begin(), replacement.end()).size());
    // ASCII replacements in these tests; the count is exact for them.
    return n <= limit;
  }

 private:
  void log(const char* s) { calls.emplace_back(s); }
};

class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyboard is shared by the whole process, so it is reset both before and after a test to
    // keep state from leaking into the next one.
    Keyboard::shared().reset();
    window = Window::make({320, 480}, 1, Window::Surface::Offscreen);
    window->makeKeyAndVisible();
    field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    delegate = std::make_shared<RecordingDelegate>();
    field->setDelegate(delegate);
    window->addSubview(field);
    driver = std::make_unique<TestDriver>(window);
  }
  void TearDown() override { Keyboard::shared().reset(); }

  // Members are destroyed in reverse order, so being declared first keeps this alive until the
  // driver, delegate, field and window are gone.
  dispatch::ScopedVirtualTime time;
  std::shared_ptr<Window> window;
  std::shared_ptr<TextField> field;
  std::shared_ptr<RecordingDelegate> delegate;
  std::unique_ptr<TestDriver> driver;
};

TEST_F(TextInputTest, TapBeginsEditingAndTypingAsksTheDelegateWithUtf16Ranges) {
  int changed = 0;
  field->addTarget([&] { ++changed; }, ControlEvent::EditingChanged);
  ASSERT_TRUE(driver->tap(field));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin"}));

  // One call to type is one change, however many characters it holds: the two calls here give two
  // delegate questions.
  driver->type("a😀");
  driver->type("中");
  EXPECT_EQ(field->text(), "a😀中");
  // The caret counts UTF-16 units: 1 for "a", 2 for the emoji and 1 for the last character make 4.
  EXPECT_EQ(field->selectedRange(), (TextRange{4, 0}));
  ASSERT_EQ(delegate->changes.size(), 2u);
  EXPECT_EQ(delegate->changes[1].first, (TextRange{3, 0}));  // after "a" and the two units of the emoji

  // Delete removes the whole emoji (two units) once "中" is gone.
  driver->pressDelete();
  driver->pressDelete();
  EXPECT_EQ(field->text(), "a");
  EXPECT_EQ(delegate->changes.back().first, (TextRange{1, 2}));
  EXPECT_EQ(delegate->changes.back().second, "");
  // Two typed strings and two deletes, with one event for each.
  EXPECT_EQ(changed, 4);
}

TEST_F(TextInputTest, RefusedChangeLeavesTheTextAndSendsNoEvent) {
  delegate->limit = 3;
  int changed = 0;
  field->addTarget([&] { ++changed; }, ControlEvent::EditingChanged);
  field->becomeFirstResponder();
  // Exactly at the limit, 0 - 0 + 3 = 3, so it is accepted and sends the single event counted
  // below.
  driver->type("abc");
  driver->type("d");
  driver->type("xyz");  // a paste that would overflow is refused as a whole
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(changed, 1);
  // Replacing a selection is a change of that range.
  field->setSelectedRange({1, 2});
  driver->type("Z");
  EXPECT_EQ(field->text(), "aZ");
  EXPECT_EQ(delegate->changes.back().first, (TextRange{1, 2}));
}

TEST_F(TextInputTest, CompositionReachesTheDelegateOnlyWhenCommitted) {
  int changed = 0;
  field->addTarget([&] { ++changed; }, ControlEvent::EditingChanged);
  field->becomeFirstResponder();
  driver->type("x");
  // Drops what typing "x" recorded, so that the counts and indexes below cover the composition
  // alone.
  delegate->changes.clear();
  changed = 0;

  ASSERT_TRUE(driver->composeText("ni"));
  // A second compose replaces the marked text instead of adding to it, which is why the text
  // becomes "xnihao" and not "xninihao".
  ASSERT_TRUE(driver->composeText("nihao"));
  EXPECT_TRUE(delegate->changes.empty());
  EXPECT_EQ(field->text(), "xnihao");  // the text includes the marked text while composing
  EXPECT_EQ(field->markedTextRange(), (TextRange{1, 5}));
  EXPECT_EQ(changed, 2);  // editing-changed follows the composition (owners can see the marked text)

  driver->type("你好");  // the input method commits its candidate
  EXPECT_FALSE(field->hasMarkedText());
  EXPECT_EQ(field->text(), "x你好");
  ASSERT_EQ(delegate->changes.size(), 1u);
  // The commit is asked as a replacement of the marked range, five units from index 1, and not as
  // an insertion at the caret.
  EXPECT_EQ(delegate->changes[0].first, (TextRange{1, 5}));
  EXPECT_EQ(delegate->changes[0].second, "你好");

  // A refused commit drops the composition and keeps the text before it.
  delegate->limit = 3;
  // The marked text counts when the commit is asked: "x你好abcd" is 7 units, and 7 - 4 + 4 = 7
  // exceeds 3.
  driver->composeText("abcd");
  // True means there was a composition to finish, even though the delegate refuses its text.
  EXPECT_TRUE(driver->commitComposition());
  EXPECT_EQ(field->text(), "x你好");
  EXPECT_FALSE(field->hasMarkedText());

  // Cancelling drops it without asking.
  const auto asked = delegate->changes.size();
  driver->composeText("q");
  EXPECT_TRUE(driver->cancelComposition());
  EXPECT_EQ(field->text(), "x你好");
  EXPECT_EQ(delegate->changes.size(), asked);
  EXPECT_FALSE(driver->commitComposition());  // nothing composed

  // A composition typed over a selection gives the selection back when cancelled or refused.
  delegate->limit = 0;
  field->setText("abcd");
  field->setSelectedRange({1, 2});
  // The marked text takes the place of the selected "bc" while composing, so the field has to
  // remember those two characters to be able to restore them.
  driver->composeText("xy");
  EXPECT_EQ(field->text(), "axyd");
  driver->cancelComposition();
  EXPECT_EQ(field->text(), "abcd");
  EXPECT_EQ(field->selectedRange(), (TextRange{1, 2}));
  delegate->limit = 3;
  // Depends on the cancel above having restored the selection {1, 2}. The commit would leave
  // "axyzd", 5 units against a limit of 3, so it is refused and "bc" comes back.
  driver->composeText("xyz");
  driver->commitComposition();
  EXPECT_EQ(field->text(), "abcd");
}

TEST_F(TextInputTest, DeleteInAnEmptyFieldReachesTheDelegateAndTheHook) {
  // Counts calls to the overridable delete hook and then forwards to the base, which is what puts
  // the question to the delegate.
  struct Field : TextField {
    using TextField::TextField;
    int deletes = 0;
    void deleteBackward() override {
      ++deletes;
      TextField::deleteBackward();
    }
  };
  auto f = std::make_shared<Field>(Rect{10, 50, 200, 30});
  // The fixture's delegate is shared with this second field. The first field never begins editing
  // here, so the counts come from this one.
  f->setDelegate(delegate);
  window->addSubview(f);
  f->becomeFirstResponder();
  // The key counts as handled even though there is nothing to delete.
  EXPECT_TRUE(driver->pressDelete());
  EXPECT_TRUE(driver->pressDelete());
  EXPECT_EQ(f->deletes, 2);
  EXPECT_EQ(delegate->deletes, 2);
  EXPECT_TRUE(delegate->changes.empty());  // nothing to change, so no change is asked
  EXPECT_EQ(f->text(), "");
}

TEST_F(TextInputTest, ReturnAsksShouldReturnAndEndsOnExitOnlyWithATarget) {
  field->becomeFirstResponder();
  delegate->allowReturn = false;
  int exits = 0;
  // The return key is reported as handled although the delegate refuses it.
  EXPECT_TRUE(driver->pressReturn());
  EXPECT_EQ(delegate->calls.back(), "shouldReturn");
  EXPECT_TRUE(field->isEditing());

  delegate->allowReturn = true;
  driver->pressReturn();
  EXPECT_TRUE(field->isEditing());  // no end-on-exit target: stays

  // The same key press now ends editing, because a target for the exit event exists. The target
  // runs once, and the end callback is the last thing the delegate hears.
  field->addTarget([&] { ++exits; }, ControlEvent::EditingDidEndOnExit);
  driver->pressReturn();
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(delegate->calls.back(), "didEnd");
}

TEST_F(TextInputTest, ShouldEndCanKeepEditingAndEndingCommitsAComposition) {
  field->becomeFirstResponder();
  delegate->allowEnd = false;
  // A refusal makes resigning return false and leaves the field as first responder.
  EXPECT_FALSE(field->resignFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  delegate->allowEnd = true;
  driver->composeText("ab");
  // Ending through the window commits the marked text, and the delegate is asked about it as for
  // any other commit.
  EXPECT_TRUE(window->endEditing());
  EXPECT_EQ(field->text(), "ab");
  EXPECT_FALSE(field->hasMarkedText());
  EXPECT_EQ(delegate->changes.back().second, "ab");
  // Taken out of the window, an editing field stops editing.
  field->becomeFirstResponder();
  // The fixture still owns the field, so it outlives its removal from the window and can be
  // inspected afterwards.
  field->removeFromSuperview();
  EXPECT_FALSE(field->isEditing());
}

// A should-end check that itself ends the editing (a common way to close the keyboard) is asked once.
TEST_F(TextInputTest, EndingEditingFromTheShouldEndCheckAsksOnce) {
  struct Closing : TextFieldDelegate {
    int asked = 0;
    bool textFieldShouldEndEditing(TextField& f) override {
      ++asked;
      // Re-enters resignation while the outer call is still waiting for this answer. If the nested
      // call asked again, the two would recurse without end.
      f.resignFirstResponder();
      return true;
    }
  };
  auto closing = std::make_shared<Closing>();
  field->setDelegate(closing);
  field->becomeFirstResponder();
  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_EQ(closing->asked, 1);
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(field->isEditing());
}

TEST_F(TextInputTest, ClearButtonPlaceholderAndSecureEntry) {
  field->setPlaceholder("Phone");
  EXPECT_EQ(field->accessibilityText(), "Phone");
  field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field->setText("secret");
  field->setSecureTextEntry(true);
  // One bullet for each of the six characters of "secret", so the accessibility text gives away
  // the length but not the content.
  EXPECT_EQ(field->accessibilityText(), "\u2022\u2022\u2022\u2022\u2022\u2022");
  // The button's visibility is read after a layout pass. It is hidden here despite the text,
  // because the mode shows it while editing and editing has not begun.
  window->layoutIfNeeded();
  EXPECT_TRUE(field->clearButton()->isHidden());
  field->becomeFirstResponder();
  window->layoutIfNeeded();
  ASSERT_FALSE(field->clearButton()->isHidden());
  int changed = 0;
  field->addTarget([&] { ++changed; }, ControlEvent::EditingChanged);
  // Clearing by the button counts as a user edit and sends the changed event. The field goes on
  // editing, which the typing below relies on.
  ASSERT_TRUE(driver->tap(field->clearButton()));
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(changed, 1);
  // The caret stays in the text rectangle as the text grows past the width.
  field->setSecureTextEntry(false);
  // Sixty wide letters cannot fit in a field 200 wide, so the text has to scroll sideways.
  driver->type(std::string(60, 'w'));
  window->layoutIfNeeded();
  EXPECT_GT(field->horizontalScrollOffset(), 0);
  EXPECT_LE(field->caretRectInView().maxX(), field->bounds().maxX());
}

TEST_F(TextInputTest, DisabledFieldDoesNotBeginEditing) {
  field->setEnabled(false);
  driver->tap(field);
  EXPECT_FALSE(field->isEditing());
  EXPECT_FALSE(field->becomeFirstResponder());
}

// ---- text view -------------------------------------------------------------------------------------------------

TEST_F(TextInputTest, TextViewNotificationsCanBeFilteredByObject) {
  auto a = std::make_shared<TextView>(Rect{0, 100, 200, 100});
  auto b = std::make_shared<TextView>(Rect{0, 220, 200, 100});
  window->addSubview(a);
  window->addSubview(b);
  std::vector<std::string> seen;
  auto& center = foundation::NotificationCenter::defaultCenter();
  // The observers filter on this address, so what happens in b must leave no trace in the list.
  const View* onlyA = a.get();
  auto t1 = center.addObserver(TextViewTextDidBeginEditingNotification, onlyA,
                               [&](const foundation::Notification&) { seen.push_back("begin"); });
  auto t2 = center.addObserver(TextViewTextDidChangeNotification, onlyA,
                               [&](const foundation::Notification& n) {
                                 // any_cast needs the exact stored type, so the notification has
                                 // to carry a TextView pointer and not a pointer to its base. A
                                 // mismatch would throw.
                                 EXPECT_EQ(std::any_cast<TextView*>(n.object), a.get());
                                 seen.push_back("change:" + a->text());
                               });
  auto t3 = center.addObserver(TextViewTextDidEndEditingNotification, onlyA,
                               [&](const foundation::Notification&) { seen.push_back("end"); });
  b->becomeFirstResponder();
  driver->type("other");
  a->becomeFirstResponder();  // b ends, a begins
  driver->type("hi");
  driver->pressReturn();
  driver->pressDelete();
  a->resignFirstResponder();
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "change:hi", "change:hi\n", "change:hi", "end"}));
  EXPECT_EQ(b->text(), "other");
}

TEST_F(TextInputTest, TextViewContentGrowsWithLinesAndScrollsToTheCaret) {
  auto tv = std::make_shared<TextView>(Rect{0, 100, 200, 60});
  tv->setFont(Font(16));
  tv->setTextContainerInset({8, 0, 8, 0});
  window->addSubview(tv);
  const double line = Font(16).lineHeight();
  // An empty view still measures one line.
  EXPECT_NEAR(tv->usedRect().height(), line, 0.01);
  // The top and bottom insets of 8 add 16 to the line height, and the sum is rounded up to a whole
  // number.
  EXPECT_NEAR(tv->contentSize().height, std::ceil(line + 16), 0.01);
  EXPECT_NEAR(tv->textContainerWidth(), 200 - 10, 1e-9);

  tv->becomeFirstResponder();
  std::vector<double> heights;
  // Every round starts with a line break, so the first line stays empty and four rounds make five
  // lines.
  for (int i = 0; i < 4; ++i) {
    driver->pressReturn();
    driver->type("line");
    heights.push_back(tv->contentSize().height);
  }
  // Content heights are rounded up, so the step between two of them can differ from the line
  // height by almost 1.
  for (std::size_t i = 1; i < heights.size(); ++i) EXPECT_NEAR(heights[i] - heights[i - 1], line, 1.0);
  EXPECT_NEAR(tv->usedRect().height(), 5 * line, 0.5);
  // The fitting height matches the full content height, although the height passed in is 0.
  EXPECT_NEAR(tv->sizeThatFits({200, 0}).height, tv->contentSize().height, 0.01);
  // Past the height, the content scrolls so the caret (on the last line) is in view.
  EXPECT_GT(tv->contentOffset().y, 0);
  const Rect caret = tv->caretRectInView();
  EXPECT_GE(caret.minY(), -0.01);
  EXPECT_LE(caret.maxY(), tv->bounds().height() + 0.01);
  // A trailing line break puts the caret on a new line, and long text wraps within the container.
  driver->pressReturn();
  EXPECT_NEAR(tv->usedRect().height(), 6 * line, 0.5);
  tv->setText(std::string(200, 'x'));
  // The text has no spaces, so wrapping has to break inside the word.
  EXPECT_GT(tv->usedRect().height(), 2 * line);
  EXPECT_LE(tv->usedRect().maxX(), tv->textContainerWidth() + tv->lineFragmentPadding() + 0.5);
}

TEST_F(TextInputTest, TextViewDeleteInEmptyViewReachesTheDelegate) {
  struct Delegate : TextViewDelegate {
    int deletes = 0, changes = 0;
    bool textViewShouldDeleteBackward(TextView&) override { return ++deletes, true; }
    bool textViewShouldChangeText(TextView&, TextRange, const std::string& r) override {
      ++changes;
      // Refuses just the "!" typed below. The delete in the empty view must not reach this
      // question, so the count stays at 1.
      return r != "!";
    }
  };
  auto d = std::make_shared<Delegate>();
  auto tv = std::make_shared<TextView>(Rect{0, 100, 200, 60});
  tv->setDelegate(d);
  window->addSubview(tv);
  tv->becomeFirstResponder();
  driver->pressDelete();
  driver->type("!");
  EXPECT_EQ(d->deletes, 1);
  EXPECT_EQ(d->changes, 1);
  EXPECT_EQ(tv->text(), "");
}

TEST_F(TextInputTest, CaretMovesByGraphemeAndTapPlacesIt) {
  field->becomeFirstResponder();
  driver->type("ab👍🏽c");  // the thumbs-up with a skin tone is one grapheme of four units
  // The caret starts at 7 units (1 + 1 + 4 + 1). The first step left passes "c" to reach 6, and
  // the second jumps the whole emoji to reach 2.
  driver->pressKey(Key::Left);
  driver->pressKey(Key::Left);
  EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
  // Removes the "b" before the caret and leaves the emoji after it untouched.
  driver->pressDelete();
  EXPECT_EQ(field->text(), "a👍🏽c");
  // A tap at the field's left edge puts the caret at the start.
  driver->tap(field->convertPoint({1, 15}, nullptr));
  EXPECT_EQ(field->selectedRange(), (TextRange{0, 0}));
}

TEST_F(TextInputTest, EditingCommandsCopyCutAndPasteButNotOutOfSecureEntry) {
  field->becomeFirstResponder();
  driver->type("hello world");
  EXPECT_TRUE(field->performEditingCommand(EditingCommand::MoveToStart));
  // Extends the selection from the start by one character per step, covering "hello".
  for (int i = 0; i < 5; ++i) field->performEditingCommand(EditingCommand::SelectRight);
  EXPECT_EQ(field->selectedRange(), (TextRange{0, 5}));
  EXPECT_TRUE(field->performEditingCommand(EditingCommand::Cut));
  EXPECT_EQ(field->text(), " world");
  // Cutting goes through the same delegate question as typing, as a replacement of the selection
  // by an empty string.
  EXPECT_EQ(delegate->changes.back(), (std::pair<TextRange, std::string>{{0, 5}, ""}));
  field->performEditingCommand(EditingCommand::MoveToEnd);
  EXPECT_TRUE(field->performEditingCommand(EditingCommand::Paste));
  EXPECT_EQ(field->text(), " worldhello");

  field->setSecureTextEntry(true);
  field->performEditingCommand(EditingCommand::SelectAll);
  // With secure entry on, copy and cut both report failure even with everything selected, and the
  // text stays as it was.
  EXPECT_FALSE(field->performEditingCommand(EditingCommand::Copy));
  EXPECT_FALSE(field->performEditingCommand(EditingCommand::Cut));
  EXPECT_EQ(field->text(), " worldhello");
  // Collapses the selection first, as pasting over the selected text would replace it instead of
  // appending.
  field->performEditingCommand(EditingCommand::MoveToEnd);
  field->performEditingCommand(EditingCommand::Paste);
  EXPECT_EQ(field->text(), " worldhellohello");  // the clipboard still holds the earlier cut
}

TEST_F(TextInputTest, AutomationComposesCommitsAndMovesTheCaret) {
  AutomationServer server(window);
  field->becomeFirstResponder();
  EXPECT_EQ(server.handle({{"cmd", "type"}, {"text", "ab"}})["ok"], true);
  // Puts the caret between "a" and "b", so the composition is inserted in the middle.
  EXPECT_EQ(server.handle({{"cmd", "key"}, {"key", "left"}})["handled"], true);
  EXPECT_EQ(server.handle({{"cmd", "compose"}, {"text", "zhong"}})["handled"], true);
  EXPECT_EQ(field->text(), "azhongb");
  EXPECT_EQ(server.handle({{"cmd", "commit"}})["handled"], true);
  // The commit has already ended the composition, so there is nothing left to cancel and the
  // command reports that it was not handled.
  EXPECT_EQ(server.handle({{"cmd", "cancelComposition"}})["handled"], false);
  EXPECT_EQ(field->text(), "azhongb");
  EXPECT_FALSE(field->hasMarkedText());
  // The caret follows the committed text: index 1 plus five units is 6, just before "b".
  EXPECT_EQ(field->selectedRange(), (TextRange{6, 0}));
}

}  // namespace textinputtest
