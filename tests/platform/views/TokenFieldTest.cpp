/*
 * Exercises a field that turns typed text into tokens shown as chips: what commits an entry, how
 * delete and taps select and remove tokens, how the owner filters entries, and how the field's
 * height follows its lines. Input goes through a test driver to the focused text field, and the
 * tests read back the tokens, the text still being typed and the selection. The fixture's two
 * handlers record changes and heights.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/TestDriver.h"
#include "platform/views/TokenField.h"
#include "platform/views/Window.h"

namespace tokenfieldtest {

using namespace views;

using Tokens = std::vector<std::string>;

// Plays the owner's part: it counts token changes and applies each height the field asks for, so
// the field's frame follows its content.
class TokenFields : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Size{320, 480}, 1, Window::Surface::Offscreen);
    driver = std::make_unique<TestDriver>(window);
    field = std::make_shared<TokenField>(Rect(0, 100, 320, 40));
    field->onTokensChangedHandler = [this](TokenField&) { ++changes; };
    field->onHeightChangedHandler = [this](TokenField& f, double h) {
      heights.push_back(h);
      Rect r = f.frame();
      r.size.height = h;
      f.setFrame(r);
    };
    window->addSubview(field);
    window->layoutIfNeeded();
    // The driver's typing calls name no view, so the tests depend on the field having the focus
    // from the start.
    ASSERT_TRUE(field->textField().becomeFirstResponder());
  }

  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<Window> window;
  std::unique_ptr<TestDriver> driver;
  std::shared_ptr<TokenField> field;
  int changes = 0;
  std::vector<double> heights;
};

TEST_F(TokenFields, SeparatorsReturnAndEndOfEditingCommitEntries) {
  driver->type("13900001111");
  EXPECT_TRUE(field->tokens().empty());
  driver->type(",");
  EXPECT_EQ(field->tokens(), Tokens{"13900001111"});
  EXPECT_EQ(field->text(), "");

  // Several entries at once (a paste): the text after the last separator is the next entry, still typed.
  driver->type(" 王老师 ；李老师，,张");
  // Blanks around an entry are trimmed, the full-width separators work like the comma, and the
  // empty piece between the two adjacent commas adds no token.
  EXPECT_EQ(field->tokens(), (Tokens{"13900001111", "王老师", "李老师"}));
  EXPECT_EQ(field->text(), "张");

  EXPECT_TRUE(driver->pressReturn());
  EXPECT_EQ(field->tokens().back(), "张");
  EXPECT_TRUE(field->textField().isEditing());  // return commits and keeps editing

  driver->type("last");
  field->textField().resignFirstResponder();
  EXPECT_EQ(field->tokens().back(), "last");
  // Five tokens but four changes: the paste added two tokens and reported once.
  EXPECT_EQ(changes, 4);
  // The chips show the tokens.
  auto texts = driver->visibleTexts();
  for (const auto& t : field->tokens()) EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
}

TEST_F(TokenFields, TextUnderCompositionIsNotSplitUntilItIsCommitted) {
  driver->composeText("wang,li");
  EXPECT_TRUE(field->tokens().empty());
  EXPECT_TRUE(driver->commitComposition());
  EXPECT_EQ(field->tokens(), Tokens{"wang"});
  // The commit splits the whole composed text at its comma, and the part after it stays in the
  // input as an unfinished entry.
  EXPECT_EQ(field->text(), "li");
}

TEST_F(TokenFields, DeleteSelectsThenRemovesTheLastTokenOnceTheInputIsEmpty) {
  field->setTokens({"a", "b"});
  driver->type("x");
  driver->pressDelete();  // an ordinary delete first
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(field->selectedTokenIndex());

  driver->pressDelete();
  // The first delete on an empty input marks the last token without removing it; it takes a second
  // one to remove it.
  EXPECT_EQ(field->selectedTokenIndex(), 1u);
  EXPECT_EQ(field->tokens().size(), 2u);
  driver->pressDelete();
  EXPECT_EQ(field->tokens(), Tokens{"a"});
  EXPECT_FALSE(field->selectedTokenIndex());
  // Just the removal counts: neither setTokens nor selecting a token called the change handler.
  EXPECT_EQ(changes, 1);

  // Typing drops a selection instead of removing the token.
  driver->pressDelete();
  EXPECT_EQ(field->selectedTokenIndex(), 0u);
  driver->type("c");
  EXPECT_FALSE(field->selectedTokenIndex());
  EXPECT_EQ(field->tokens(), Tokens{"a"});
  EXPECT_EQ(field->text(), "c");
}

TEST_F(TokenFields, ATappedTokenIsSelectedAndDeleteRemovesIt) {
  field->setTokens({"first", "second", "third"});
  // Giving up the focus first lets the test show that tapping a chip brings editing back.
  field->textField().resignFirstResponder();
  // The tap needs chips that are already laid out.
  window->layoutIfNeeded();
  ASSERT_TRUE(driver->tapText("second"));
  EXPECT_EQ(field->selectedTokenIndex(), 1u);
  EXPECT_TRUE(field->textField().isEditing());
  // One delete is enough here, since the tap has already selected the token, and it removes the
  // selected one rather than the last.
  driver->pressDelete();
  EXPECT_EQ(field->tokens(), (Tokens{"first", "third"}));
}

TEST_F(TokenFields, TheOwnerChecksAndRewritesEntriesAndDuplicatesAreDropped) {
  // Phone numbers only, without blanks inside.
  field->shouldAddTokenHandler = [](const std::string& entry) -> std::optional<std::string> {
    std::string digits;
    for (char c : entry)
      if (c != ' ') digits += c;
    // Returning nullopt refuses the entry, while a returned string replaces it: "139 0000 1111"
    // becomes 11 digits and passes, "12345" has five and is refused.
    if (digits.size() != 11 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return digits;
  };
  driver->type("139 0000 1111,12345,");
  EXPECT_EQ(field->tokens(), Tokens{"13900001111"});
  EXPECT_EQ(field->text(), "12345");  // refused: left to be corrected

  // Clears the refused entry, which the next typing would otherwise extend.
  field->textField().setText("");
  driver->type("13900001111,");
  EXPECT_EQ(field->tokens(), Tokens{"13900001111"});
  // Unlike a refused entry, a duplicate is cleared from the input.
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(field->addToken("13900001111"));
  EXPECT_TRUE(field->addToken(" 13800001111 "));
  EXPECT_EQ(field->tokens().back(), "13800001111");

  field->setAllowsDuplicates(true);
  EXPECT_TRUE(field->addToken("13800001111"));
}

TEST_F(TokenFields, TokensFlowIntoLinesAndTheFieldAsksForItsHeight) {
  field->setPlaceholder("添加联系人");
  EXPECT_EQ(field->textField().placeholder(), "添加联系人");
  const double oneLine = field->sizeThatFits({320, 0}).height;
  EXPECT_DOUBLE_EQ(field->frame().height(), oneLine);

  field->setTokens({"一个很长的名字甲", "一个很长的名字乙", "一个很长的名字丙", "一个很长的名字丁"});
  EXPECT_FALSE(field->textField().placeholder());  // no placeholder beside tokens
  // The frame has already grown without a layout call, because the height handler runs within
  // setTokens.
  const double grown = field->frame().height();
  EXPECT_GT(grown, oneLine);
  ASSERT_FALSE(heights.empty());
  EXPECT_DOUBLE_EQ(heights.back(), grown);

  // Chips stay inside the field and do not overlap; the input follows the last chip.
  const auto& chips = field->tokenViews();
  ASSERT_EQ(chips.size(), 4u);
  for (std::size_t i = 0; i < chips.size(); ++i) {
    EXPECT_LE(chips[i]->frame().maxX(), field->bounds().width());
    for (std::size_t j = i + 1; j < chips.size(); ++j)
      EXPECT_FALSE(chips[i]->frame().intersects(chips[j]->frame())) << i << " " << j;
  }
  // A lower last chip proves that the four names really wrapped.
  EXPECT_GT(chips.back()->frame().y(), chips.front()->frame().y());
  EXPECT_GE(field->textField().frame().y(), chips.back()->frame().y());

  field->setTokens({});
  EXPECT_DOUBLE_EQ(field->frame().height(), oneLine);
  EXPECT_EQ(field->textField().placeholder(), "添加联系人");
}

}  // namespace tokenfieldtest
