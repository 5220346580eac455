/*
 * Tests the text field, the placeholder text view and the label through simulated typing,
 * input-method composition, taps and presses. Text goes to whichever control is first responder,
 * so each test focuses its control before it types. The length limit is the common theme: the
 * controls treat typed text, running compositions and committed ones differently. Keyboard state,
 * input language and system version are shared by the whole process, so the fixture resets them
 * around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/views/Keyboard.h"
#include "platform/views/TestDriver.h"
#include "tests/ui/KitWindowTest.h"
#include "ui/KPLabel.h"
#include "ui/KPPlaceholderTextView.h"
#include "ui/KPTextField.h"

namespace textcontrolstest {

using namespace views;

class TextControlsTest : public KitWindowTest {
 protected:
  // Resets the keyboard and selects Chinese input before the window is built. The composition
  // tests depend on that language, because it decides whether running compositions are cut.
  void SetUp() override {
    Keyboard::shared().reset();
    TextInput::setInputLanguage("zh-Hans");
    KitWindowTest::SetUp();
  }
  // One test switches to English input and another overrides the system version; both would
  // otherwise carry over into the next test.
  void TearDown() override {
    TextInput::setInputLanguage("zh-Hans");
    device::DeviceInfo::overrideSystemVersion(std::nullopt);
    Keyboard::shared().reset();
  }

  // Returns a field that is in the window and focused, so the driver's typing lands in it. The
  // start text is set after the limit.
  std::shared_ptr<KPTextField> makeField(std::int32_t maxLength, const std::string& text = "") {
    auto field = std::make_shared<KPTextField>(Rect{10, 10, 200, 30});
    field->setMaxLength(maxLength);
    field->setText(text);
    window->addSubview(field);
    field->becomeFirstResponder();
    return field;
  }

};

// Each case: a limit, the text already there, then either typed text or a composition that is committed.
struct LimitCase {
  const char* name;
  std::int32_t maxLength;
  std::string start;
  std::string typed;     // typed (or pasted) in one go
  std::string composed;  // composed with the input method, then committed
  std::string expected;
};

TEST_F(TextControlsTest, MaxLengthCountsUtf16UnitsAndCutsCommittedCompositions) {
  // Typed text that does not fit is refused whole: six letters into an empty field with limit 5
  // leave it empty. A committed composition is cut instead. The emoji takes two UTF-16 units, so
  // after "abcd" it needs a limit of 6; at 5 a plain cut would split its surrogate pair, so the
  // cut falls before it.
  const std::vector<LimitCase> cases = {
      {"sixth character refused", 5, "abcde", "f", "", "abcde"},
      {"six pasted into empty refused whole", 5, "", "abcdef", "", ""},
      {"fits exactly", 5, "abc", "de", "", "abcde"},
      {"no limit at 0", 0, "abcde", "fghij", "", "abcdefghij"},
      {"no limit when negative", -3, "abcde", "f", "", "abcdef"},
      {"emoji past the limit refused", 5, "abcd", "😀", "", "abcd"},
      {"emoji exactly at the limit", 6, "abcd", "😀", "", "abcd😀"},
      {"commit cut to the limit", 5, "abcd", "", "你好", "abcd你"},
      {"commit within the limit", 5, "ab", "", "你好", "ab你好"},
      {"commit cut before half an emoji", 5, "abcd", "", "😀", "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = makeField(c.maxLength, c.start);
    // Each case fills either typed or composed; an empty string skips that step.
    if (!c.typed.empty()) driver->type(c.typed);
    if (!c.composed.empty()) {
      ASSERT_TRUE(driver->composeText(c.composed));
      ASSERT_TRUE(driver->commitComposition());
    }
    EXPECT_EQ(field->text(), c.expected);
    field->removeFromSuperview();
  }
}

TEST_F(TextControlsTest, ChineseCompositionIsNotCutUntilCommitted) {
  auto field = makeField(5, "abcd");
  std::vector<std::string> seen;
  field->setDidChangeBlock([&](TextField& f) { seen.push_back(f.text()); });

  ASSERT_TRUE(driver->composeText("ni"));
  ASSERT_TRUE(driver->composeText("nihao"));
  // Nine units with a limit of 5: while a Chinese composition is running the limit is not applied,
  // since cutting it would disturb the input. The commit then leaves the first five.
  EXPECT_EQ(field->text(), "abcdnihao");
  ASSERT_TRUE(driver->commitComposition());
  EXPECT_EQ(field->text(), "abcdn");
  // Once per change, after the limit was applied.
  EXPECT_EQ(seen, (std::vector<std::string>{"abcdni", "abcdnihao", "abcdn"}));

  // Another input method's composition is cut at once.
  TextInput::setInputLanguage("en-US");
  // With English input the seven units of "abcd" and "xyz" are cut to five while the composition
  // is still open.
  auto other = makeField(5, "abcd");
  ASSERT_TRUE(driver->composeText("xyz"));
  EXPECT_EQ(other->text(), "abcdx");
}

TEST_F(TextControlsTest, BlocksAndInsets) {
  auto field = makeField(0);
  std::vector<std::string> calls;
  // makeField() has already focused the field, so that first focus is not recorded and the list
  // starts with "end".
  field->setShouldReturnBlock([&](TextField&) { calls.push_back("return"); });
  field->setShoudEndBlock([&](TextField&) { calls.push_back("end"); });
  field->setDidBeginBlock([&](TextField&) { calls.push_back("begin"); });
  field->resignFirstResponder();
  field->becomeFirstResponder();
  driver->pressReturn();
  EXPECT_EQ(calls, (std::vector<std::string>{"end", "begin", "return"}));

  field->removeBlocks();
  EXPECT_FALSE(field->didBeginBlock());
  EXPECT_FALSE(field->shouldReturnBlock());

  field->setEdgeInsets({0, 10, 0, 10});
  // The width is 200 - 10 - 10 = 180. Both rectangles agree, so the text does not jump when
  // editing begins.
  EXPECT_EQ(field->textRectForBounds({0, 0, 200, 30}), (Rect{10, 0, 180, 30}));
  EXPECT_EQ(field->editingRectForBounds({0, 0, 200, 30}), (Rect{10, 0, 180, 30}));
}

TEST_F(TextControlsTest, EmptyDeleteRepairComparesVersionsNumerically) {
  // The repair applies to 8.0 up to every 8.2.x. A missing minor number counts as 0, so "8"
  // qualifies, while "8.10" is minor version 10 and not 1. An empty version gets no repair.
  struct Case {
    const char* version;
    bool repairs;
  } cases[] = {{"8.0", true},  {"8.1", true},   {"8.2.1", true}, {"8", true},    {"8.3", false},
               {"8.10", false}, {"9.0", false}, {"10.0", false}, {"7.1", false}, {"", false}, {"12", false}};
  for (const auto& c : cases)
    EXPECT_EQ(KPTextRules::keyboardSkipsEmptyDelete(c.version), c.repairs) << c.version;

  // The repair reaches deleteBackward (and so the delegate) only on such a version and only when empty.
  class Counter : public TextFieldDelegate {
   public:
    int deletes = 0;
    // Counts the question and then allows the deletion; the comma expression returns true.
    bool textFieldShouldDeleteBackward(TextField&) override { return ++deletes, true; }
  };
  auto counter = std::make_shared<Counter>();
  auto field = std::make_shared<BackwardTopTextField>(Rect{0, 0, 100, 30});
  field->setDelegate(counter);
  window->addSubview(field);
  field->becomeFirstResponder();
  device::DeviceInfo::overrideSystemVersion("8.1");
  // The field is still empty and 8.1 needs the repair, so the delegate is asked once. The result
  // is true with or without the repair, so only the counter tells the cases apart.
  EXPECT_TRUE(field->keyboardInputShouldDelete());
  EXPECT_EQ(counter->deletes, 1);
  device::DeviceInfo::overrideSystemVersion("8.10");
  EXPECT_TRUE(field->keyboardInputShouldDelete());
  EXPECT_EQ(counter->deletes, 1);
  device::DeviceInfo::overrideSystemVersion("8.2");
  // The version qualifies again, but the field now has text, so the delegate must not be asked
  // here.
  field->setText("a");
  EXPECT_TRUE(field->keyboardInputShouldDelete());
  EXPECT_EQ(counter->deletes, 1);
}

// ---- placeholder text view ----

TEST_F(TextControlsTest, PlaceholderFollowsTheTextAndTheLimit) {
  auto view = std::make_shared<KPPlaceholderTextView>(Rect{0, 0, 200, 100});
  window->addSubview(view);
  int changes = 0;
  view->setDidChangeText([&](KPPlaceholderTextView&) { ++changes; });
  view->setPlaceholder("写点什么");
  auto& label = *view->placeholderLabel();
  EXPECT_FALSE(label.isHidden());

  view->becomeFirstResponder();
  // Beginning to edit already reports a change, so the later totals are one higher than the number
  // of edits.
  EXPECT_EQ(changes, 1);  // editing began
  driver->type("a");
  EXPECT_TRUE(label.isHidden());
  driver->pressDelete();
  EXPECT_FALSE(label.isHidden());
  EXPECT_EQ(changes, 3);

  view->setMaxLength(10);
  // Unlike the text field, this view keeps the part of a paste that fits: 15 characters become the
  // first 10.
  driver->type("0123456789abcde");
  EXPECT_EQ(view->text(), "0123456789");
  ASSERT_TRUE(driver->composeText("ni"));
  // The composition may go past the limit, to 12 units here, and is cut back to 10 on commit.
  EXPECT_EQ(view->text(), "0123456789ni");
  ASSERT_TRUE(driver->commitComposition());
  EXPECT_EQ(view->text(), "0123456789");
  view->resignFirstResponder();
  EXPECT_EQ(changes, 7);  // began, a, delete, paste, compose, commit, ended

  // An empty placeholder never shows.
  view->setText("");
  // The text is empty, so the label would show if emptiness of the text alone decided.
  view->setPlaceholder(std::string());
  EXPECT_TRUE(label.isHidden());
}

TEST_F(TextControlsTest, PlaceholderViewsHearOnlyTheirOwnNotifications) {
  auto limited = std::make_shared<KPPlaceholderTextView>(Rect{0, 0, 200, 100});
  auto free = std::make_shared<KPPlaceholderTextView>(Rect{0, 120, 200, 100});
  window->addSubview(limited);
  window->addSubview(free);
  limited->setMaxLength(10);
  int limitedCalls = 0;
  limited->setDidChangeText([&](KPPlaceholderTextView&) { ++limitedCalls; });
  free->becomeFirstResponder();
  // Twenty characters, twice the other view's limit. If the limited view reacted to this view's
  // notification, its callback would run and the count would not stay 0.
  driver->type("abcdefghijklmnopqrst");
  EXPECT_EQ(free->text(), "abcdefghijklmnopqrst");
  EXPECT_EQ(limitedCalls, 0);
}

TEST_F(TextControlsTest, PlaceholderViewMeasuresItsLines) {
  auto view = std::make_shared<KPPlaceholderTextView>(Rect{0, 0, 120, 300});
  window->addSubview(view);
  view->setFont(Font(14));
  view->setText("one");
  EXPECT_EQ(view->numberOfLines(), 1u);
  view->setText("one\ntwo\nthree");
  EXPECT_EQ(view->numberOfLines(), 3u);
  // Three lines of text make the container three line heights tall; the half point allows for
  // rounding.
  EXPECT_NEAR(view->textContainerSize().height, 3 * Font(14).lineHeight(), 0.5);

  // The placeholder sits 4 points in and below the top inset, as high as its wrapped lines.
  view->setText("");
  view->setPlaceholder("a placeholder long enough to wrap onto more lines");
  // The label gets its frame during layout, so reading it earlier would give the old one.
  view->layoutIfNeeded();
  const Rect f = view->placeholderLabel()->frame();
  EXPECT_EQ(f.x(), 4);
  EXPECT_EQ(f.y(), view->textContainerInset().top);
  // More than one and a half line heights can only mean that the text wrapped.
  EXPECT_GT(f.height(), Font(14).lineHeight() * 1.5);
}

// ---- label ----

TEST_F(TextControlsTest, LabelAlignsItsTextVertically) {
  auto label = std::make_shared<KPLabel>(Rect{0, 0, 200, 100});
  label->setFont(Font(14));
  label->setText("line");
  // The text's height does not depend on the alignment, so one measurement serves all the cases
  // below.
  const double h = label->textRectForBounds(label->bounds(), 1).height();
  ASSERT_GT(h, 0);
  // Alignment 0 puts the text at the top, 1 in the middle and 2 at the bottom; an unknown value
  // such as 7 is treated as middle. The spare space is 100 - h, so the middle starts at half of
  // it.
  struct Case {
    std::uint64_t alignment;
    double y;
  } cases[] = {{0, 0}, {1, (100 - h) / 2}, {2, 100 - h}, {7, (100 - h) / 2}};
  for (const auto& c : cases) {
    label->setVerticalAlignment(c.alignment);
    EXPECT_NEAR(label->textRectForBounds(label->bounds(), 1).y(), c.y, 1e-9) << c.alignment;
  }

  // With 0 the number of lines is not limited, and at 60 points wide each of the three words gets
  // a line of its own.
  label->setNumberOfLines(0);
  label->setFrame({0, 0, 60, 100});
  label->setText("aaaa bbbb cccc");
  EXPECT_EQ(label->lines(), 3);
}

// A tap on a name hits at every vertical alignment: the hit-test uses the text where it is drawn.
TEST_F(TextControlsTest, SubstringTapsFollowTheDrawnText) {
  dispatch::ScopedVirtualTime clock;
  auto label = std::make_shared<KPLabel>(Rect{10, 50, 300, 120});
  label->setFont(Font(14));
  label->setText("Ann and Bob and Bob");
  window->addSubview(label);
  std::vector<std::optional<std::string>> taps;
  label->addClickableStrings(std::vector<std::string>{"Ann", "Bob"},
                             [&](KPLabel&, const std::optional<std::string>& s) { taps.push_back(s); });

  // Where the names are drawn: on the text's one line, after the words before them.
  const Font font(14);
  // The middle of the first "Bob": the width of the words before it plus half its own. This holds
  // because the text starts at the label's left edge.
  const double bobX = font.widthOf("Ann and ") + font.widthOf("Bob") / 2;
  const double secondBobX = font.widthOf("Ann and Bob and ") + font.widthOf("Bob") / 2;
  for (std::uint64_t alignment : {0u, 1u, 2u}) {
    SCOPED_TRACE(alignment);
    taps.clear();
    label->setVerticalAlignment(alignment);
    const Rect text = label->textRectForBounds(label->bounds(), 1);
    // The range {8, 3} is the first "Bob", which follows the eight characters of "Ann and ". Its
    // box must lie on the drawn line at each alignment.
    EXPECT_NEAR(label->boundingRectForCharacterRange({8, 3}).midY(), text.midY(), 1.0);
    // The third point is level with "Bob" but far from the line: near the bottom, at 110, when the
    // text is at the top, and otherwise near the top, at 5.
    for (Point p : {Point{bobX, text.midY()}, Point{secondBobX, text.midY()},
                    Point{bobX, alignment == 0 ? 110.0 : 5.0}}) {
      // The points are in the label's coordinates and the driver taps in the window's, so the
      // label's origin of (10, 50) has to be added.
      driver->tap(label->convertPoint(p, nullptr));
      driver->advance(1);
    }
    // Only the first occurrence of a name counts; a tap beside the text gives nothing.
    EXPECT_EQ(taps, (std::vector<std::optional<std::string>>{"Bob", std::nullopt, std::nullopt}));
  }
}

TEST_F(TextControlsTest, LabelLongPressFiresOnceWhenRecognised) {
  dispatch::ScopedVirtualTime clock;
  auto label = std::make_shared<KPLabel>(Rect{10, 50, 200, 40});
  label->setText("press me");
  window->addSubview(label);
  int presses = 0;
  label->addLongPressHandler([&](KPLabel&) { ++presses; });
  driver->longPress(label, 1.0);
  // Exactly one call for the whole press; the handler does not run again when the finger lifts,
  // unlike the long-press handler of KPButton.
  EXPECT_EQ(presses, 1);
}

}  // namespace textcontrolstest
