// Line editing in the writer table: Return and the delete key in an events list, which rows may be edited, row
// growth, and where the keyboard starts.
#include "ComposerFixture.h"

namespace lineeditingtest {

using namespace composertest;

// Drives the writer with key presses and taps and checks the outcome in the row texts, the stored
// indexes, the row being edited and the row heights. Row 0 of an events list is the title and the
// items follow from row 1, while a plain message has a single row. The helpers read the writer of
// the latest openWriter call, so a writer must be open before they are used. Expected texts tell
// an untouched row, "<nil>", from one holding an empty string.
class LineEditingTest : public ComposerTest {
 protected:
  std::int64_t editingRow() const {
    // Only a row whose cell is shown can be found, so -1 means that no shown row has the keyboard.
    for (std::int64_t r = 0; r < static_cast<std::int64_t>(writer->contents()->size()); ++r)
      if (auto cell = row(r); cell && cell->textView()->isFirstResponder()) return r;
    return -1;
  }
  std::vector<std::int64_t> indexes() const {
    std::vector<std::int64_t> out;
    for (const auto& m : *writer->contents()) out.push_back(m->index);
    return out;
  }
};

// Each case runs in a writer of its own, and its steps build on one another: the expected rows and
// editing row are the state after that step, not after the whole case.
TEST_F(LineEditingTest, KeyPressesInAnEventsList) {
  struct Step {
    const char* keys;  // text to type, "⏎" for Return, "⌫" for delete, "@N" to tap row N
    std::vector<std::string> rows;
    std::int64_t editing;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"Return moves to the next item and appends one",
       {{"a", {"", "a", "<nil>"}, 1}, {"⏎", {"", "a", "<nil>", "<nil>"}, 2}}},
      {"Return on an empty item does nothing", {{"⏎", {"", "<nil>", "<nil>"}, 1}}},
      {"Return on the empty title moves to item 1", {{"@0", {"", "<nil>", "<nil>"}, 0}, {"⏎", {"", "<nil>", "<nil>"}, 1}}},
      {"'ab' needs three deletes",
       {{"x⏎ab", {"", "x", "ab", "<nil>"}, 2},
        {"⌫", {"", "x", "a", "<nil>"}, 2},
        {"⌫", {"", "x", "", "<nil>"}, 2},
        {"⌫", {"", "x", "<nil>"}, 1}}},
      {"a typed-then-cleared row goes with one delete",
       {{"x⏎y", {"", "x", "y", "<nil>"}, 2}, {"⌫", {"", "x", "<nil>"}, 1}}},
      {"the title never goes", {{"@0", {"", "<nil>", "<nil>"}, 0}, {"⌫", {"", "<nil>", "<nil>"}, 0},
                                {"⌫", {"", "<nil>", "<nil>"}, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openWriter(2);
    ASSERT_EQ(editingRow(), 1);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.keys);
      const std::string keys = step.keys;
      if (keys.rfind("@", 0) == 0) {
        // "@0" becomes tapRow(0).
        tapRow(std::stoll(keys.substr(1)));
      } else {
        std::string text;
        for (std::size_t i = 0; i < keys.size();) {
          // Both key signs take three bytes in UTF-8, hence the comparison and the skip of 3;
          // other bytes are gathered as text.
          if (keys.compare(i, 3, "⏎") == 0) {
            // Text gathered so far has to be typed before the key is pressed, or the order is
            // lost: "x⏎ab" types x, presses Return, and types ab after the loop.
            if (!text.empty()) type(text), text.clear();
            pressReturn();
            i += 3;
          } else if (keys.compare(i, 3, "⌫") == 0) {
            if (!text.empty()) type(text), text.clear();
            pressDelete();
            i += 3;
          } else {
            text += keys[i++];
          }
        }
        if (!text.empty()) type(text);
      }
      EXPECT_EQ(rowTexts(), step.rows);
      EXPECT_EQ(editingRow(), step.editing);
      // The stored indexes must run 0, 1, 2 and so on without gaps after every step, also when a
      // row was appended or removed.
      std::vector<std::int64_t> expected;
      for (std::size_t i = 0; i < step.rows.size(); ++i) expected.push_back(static_cast<std::int64_t>(i));
      EXPECT_EQ(indexes(), expected);
    }
    views::Keyboard::shared().dismiss();
    screen->advance(1);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

// Removes a row from the middle, so that a filled row below it has to move up: "c" goes from row 3
// to row 2.
TEST_F(LineEditingTest, RemovingARowRenumbersTheRowsBelow) {
  openWriter(2);
  type("a");
  pressReturn();
  type("bb");
  pressReturn();
  type("c");
  tapRow(2);
  pressDelete();
  pressDelete();  // 'bb' emptied by two presses…
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"", "a", "", "c", "<nil>"}));
  pressDelete();  // …and removed by the third
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"", "a", "c", "<nil>"}));
  EXPECT_EQ(editingRow(), 1);
  ASSERT_TRUE(row(2));
  // The tag shown equals the row number because the title takes row 0.
  EXPECT_EQ(row(2)->listTag()->text(), "2");
  EXPECT_EQ(row(3)->listTag()->text(), "3");
}

TEST_F(LineEditingTest, TheLastRowIsLockedWhileTheRowAboveIsEmpty) {
  openWriter(2);
  views::Keyboard::shared().dismiss();
  screen->advance(1);
  // Rows: title, item 1 (empty), item 2 (empty, appended when item 1 began).
  ASSERT_EQ(writer->contents()->size(), 3u);
  // Item 1 is still empty, so this tap must not start editing; once it holds "a", the same tap
  // does.
  tapRow(2);
  EXPECT_EQ(editingRow(), -1);
  tapRow(1);
  EXPECT_EQ(editingRow(), 1);
  type("a");
  tapRow(2);
  EXPECT_EQ(editingRow(), 2);
}

TEST_F(LineEditingTest, PlainMessagesBreakLinesAndNeverGainRows) {
  openWriter(1);
  type("a");
  pressReturn();
  type("b");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"a\nb"}));
  // "a\nb" is three characters long, so the fourth press meets an empty text and must still leave
  // the one row.
  pressDelete();
  pressDelete();
  pressDelete();
  pressDelete();
  EXPECT_EQ(writer->contents()->size(), 1u);
}

TEST_F(LineEditingTest, ARowGrowsWithItsTextAndKeepsTheCaret) {
  openWriter(2);
  auto heightOf = [&](std::int64_t r) { return writer->table()->rectForRow({0, r}).height(); };
  EXPECT_EQ(heightOf(1), 51);
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "很长的事项 ";
  type(longText);
  // One more character after the row has grown shows that typing goes on in the same row.
  type("x");
  EXPECT_GT(heightOf(1), 51);
  // The table takes the row's height from the value kept with its content, so the two must agree.
  EXPECT_EQ(heightOf(1), writer->contents()->at(1)->contentHeight);
  EXPECT_EQ(editingRow(), 1);
}

TEST_F(LineEditingTest, ClosingTheHeadNoticeShrinksItAndEndsEditing) {
  openWriter(1);
  ASSERT_EQ(editingRow(), 0);
  auto head = writer->writerViewModel()->head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->frame().height(), 81);
  EXPECT_EQ(head->sendUserContentLabel()->text(), "本班共有12位家长将收到此消息");
  ASSERT_TRUE(screen->driver->tap(head->closeButton()));
  screen->advance(0.5);
  EXPECT_EQ(head->frame().height(), 45);
  EXPECT_TRUE(head->noticeView()->isHidden());
  // With the notice hidden, the line about the parents moves up to the top of the head.
  EXPECT_EQ(head->sendUserContentView()->frame().y(), 0);
  EXPECT_EQ(writer->table()->tableHeaderView(), head);
  EXPECT_EQ(editingRow(), -1);
}

TEST_F(LineEditingTest, TheHeadLineCountsTheParentsOfTheClassAndZeroWhenUnknown) {
  struct Case {
    const char* name;
    Json parents;  // null: the class has no count
    const char* line;
  } cases[] = {
      {"twelve", 12, "本班共有12位家长将收到此消息"},
      {"none", 0, "本班共有0位家长将收到此消息"},
      {"not known", nullptr, "本班共有0位家长将收到此消息"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new oid for each case keeps it from naming the class of an earlier case and its parent
    // count.
    Json dictionary = {{"oid", "head-" + std::to_string(++n)}, {"clazz_name", "二班"}};
    // A count of 0 is still written; only null leaves the key out.
    if (!c.parents.is_null()) dictionary["parent_count"] = c.parents;
    // The class is replaced before openWriter, which hands it to the new writer.
    clazz = KLTClassEntity::entityWithDictionary(dictionary);
    openWriter(1);
    auto head = writer->writerViewModel()->head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->sendUserContentLabel()->text(), c.line);
    views::Keyboard::shared().dismiss();
    screen->advance(0.5);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

}  // namespace lineeditingtest
