/*
 * Checks the panel that offers a list of records to choose from, in its plain form for children
 * and in its custom form for an owner's own items. A test presents the panel in the fixture's
 * window, fills it, lays out the table so that row cells exist, and then taps rows and the submit
 * button. The plain form writes its own texts and answers through the submit button, while the
 * custom form keeps the owner's texts and reports a row as soon as it is tapped. The static text
 * helpers of the row cell are tested without a window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/TestDriver.h"
#include "tests/ui/KitWindowTest.h"
#include "ui/KLTContactChildConfirmView.h"

namespace choicepaneltest {

using foundation::Json;
using namespace views;

Json child(const std::string& name, const std::string& phone, const std::string& id) {
  return Json{{"student_name", name}, {"phone", phone}, {"student_id", id}};
}

class ChoicePanelTest : public KitWindowTest {
 protected:
  // The panel's layout gives the table its frame, and the table's own layout then creates the
  // cells, so the two passes run in this order.
  void present(const std::shared_ptr<KLTContactChildConfirmView>& panel, double height = 285) {
    panel->setFrame({14, 40, 292, height});
    window->addSubview(panel);
    panel->layoutIfNeeded();
    panel->table()->layoutIfNeeded();
  }

  // Gives null when the cell is missing or of another class, so tests assert on the result before
  // they use it.
  std::shared_ptr<KLTConfirmItemCell> row(const KLTContactChildConfirmView& panel, std::int64_t r) {
    return std::dynamic_pointer_cast<KLTConfirmItemCell>(panel.table()->cellForRow({0, r}));
  }

};

TEST(ChoiceRows, DisplayNamesAndMaskedPhones) {
  // The second name is added in angle brackets only when it is non-empty and differs from the
  // first. Without a first name the result is empty, even if the second is there.
  struct NameCase {
    Json record;
    std::string shown;
  } names[] = {
      {{{"student_name", "A"}, {"student_primitive_name", "A"}}, "A"},
      {{{"student_name", "A"}, {"student_primitive_name", ""}}, "A"},
      {{{"student_name", "A"}, {"student_primitive_name", nullptr}}, "A"},
      {{{"student_name", "A"}, {"student_primitive_name", "B"}}, "A<B>"},
      {{{"student_name", nullptr}, {"student_primitive_name", "B"}}, ""},
      {Json::object(), ""},
  };
  for (const auto& c : names) EXPECT_EQ(KLTConfirmItemCell::identifyName(c.record), c.shown) << c.record.dump();

  // The first three characters stay, the next four become "****", and the rest follows: "abcdefgh"
  // gives "abc****h". With seven characters or fewer, or null, nothing of the input is shown.
  struct PhoneCase {
    Json phone;
    std::string shown;
  } phones[] = {
      {"13812345678", "138****5678"}, {"abcdefgh", "abc****h"}, {"1234567", "****"},
      {"", "****"},                   {nullptr, "****"},        {Json(), "****"},
  };
  for (const auto& c : phones) EXPECT_EQ(KLTConfirmItemCell::phoneFormatString(c.phone), c.shown) << c.phone.dump();
}

TEST_F(ChoicePanelTest, PlainPanelAsksAboutChildrenAndFollowsTheChoice) {
  auto panel = std::make_shared<KLTContactChildConfirmView>();
  std::vector<std::pair<bool, std::optional<KLTConfirmRecord>>> answers;
  panel->setChoiceHandler([&](bool none, const std::optional<KLTConfirmRecord>& chosen) {
    answers.emplace_back(none, chosen);
  });
  // These texts must not survive: filling the plain panel replaces them with its own question and
  // the number of children.
  panel->topTitleView()->updateTitle("other", "texts");
  present(panel);
  panel->updateChildren(std::vector<Json>{child("Ann", "13812345678", "s1"), child("Bob", "1234567", "s2"),
                                          child("Cid", "13900001111", "s3")});
  panel->table()->layoutIfNeeded();

  EXPECT_EQ(panel->topTitleView()->majorLabel()->text(), "以下有没有你输入的孩子？");
  EXPECT_EQ(panel->topTitleView()->subLabel()->text(), "请从3位孩子中选择一位:");
  EXPECT_EQ(panel->submitButton()->currentTitle(), "以上孩子都不是");
  ASSERT_TRUE(row(*panel, 1));
  EXPECT_EQ(row(*panel, 0)->titleLabel()->text(), "Ann");
  EXPECT_EQ(row(*panel, 0)->subTitleLabel()->text(), "家长 : 138****5678");
  EXPECT_EQ(row(*panel, 1)->subTitleLabel()->text(), "家长 : ****");
  // 285 − 72 − 44 less one pixel leaves room for three rows of 56.
  EXPECT_EQ(panel->table()->visibleCells().size(), 3u);

  // Submitting with no row chosen is a valid answer: the flag is true and the record is empty.
  driver->tap(panel->submitButton());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].first);
  EXPECT_FALSE(answers[0].second);

  // The second tap must clear the first row's tick, since the panel holds one choice at a time.
  driver->tap(row(*panel, 1));
  driver->tap(row(*panel, 2));
  EXPECT_FALSE(row(*panel, 1)->selectedStatusButton()->isSelected());
  EXPECT_TRUE(row(*panel, 2)->selectedStatusButton()->isSelected());
  EXPECT_EQ(panel->submitButton()->currentTitle(), "确定");
  driver->tap(panel->submitButton());
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].first);
  ASSERT_TRUE(answers[1].second);
  // The record is a variant. A panel filled with children holds the JSON alternative, and std::get
  // throws if it is the other one.
  EXPECT_EQ(std::get<Json>(*answers[1].second)["student_id"], "s3");

  // Filling again clears the choice.
  panel->updateChildren(std::nullopt);
  // An empty optional counts as a list of 0 children and also drops the choice of "s3", so the
  // button returns to its first title.
  EXPECT_FALSE(panel->selectedItem());
  EXPECT_EQ(panel->submitButton()->currentTitle(), "以上孩子都不是");
  EXPECT_EQ(panel->topTitleView()->subLabel()->text(), "请从0位孩子中选择一位:");
}

TEST_F(ChoicePanelTest, CustomPanelKeepsTheOwnersTextsAndResizesAtOnce) {
  // The first title is shown while nothing is chosen, the second once a row is selected.
  auto panel = KLTContactChildConfirmView::initWithCustomBottomcancelTitle("取消", "确定");
  panel->setCellHeight(44);
  panel->setItemShowSubTitle(false);
  panel->topTitleView()->setIsShowSubtitle(false);
  panel->topTitleView()->updateTitle("移动到...", std::nullopt);
  std::vector<std::string> chosen;
  panel->setSelectedItemHandler([&](const KLTConfirmRecord& r) {
    // Items given through updateWithFormatItems come back as the shared-pointer alternative of the
    // record.
    chosen.push_back(std::get<std::shared_ptr<KLTConfirmItemFormatData>>(r)->oid);
  });
  // Title area, separator, button and four rows of 44 add up to this height, so both items fit
  // without scrolling.
  present(panel, 72 + panel->sepHeight() + 44 + 4 * 44);
  auto notebook = [](const std::string& id) {
    return std::make_shared<KLTConfirmItemFormatData>(KLTConfirmItemFormatData{id, "book " + id, "sub", "notebook_07"});
  };
  panel->updateWithFormatItems(std::vector{notebook("n1"), notebook("n2")});
  panel->table()->layoutIfNeeded();

  EXPECT_EQ(panel->dataType(), 1u);
  EXPECT_EQ(panel->topTitleView()->majorLabel()->text(), "移动到...");
  EXPECT_EQ(panel->submitButton()->currentTitle(), "取消");
  ASSERT_TRUE(row(*panel, 0));
  EXPECT_EQ(row(*panel, 0)->titleLabel()->text(), "book n1");
  EXPECT_TRUE(row(*panel, 0)->subTitleLabel()->isHidden());
  EXPECT_EQ(panel->table()->rectForRow({0, 0}).height(), 44);

  driver->tap(row(*panel, 1));
  // The handler has run from the row tap alone; the submit button has not been touched.
  EXPECT_EQ(chosen, std::vector<std::string>{"n2"});
  EXPECT_EQ(panel->submitButton()->currentTitle(), "确定");

  // The title area shrinks from 72 to 52 and the table gains those 20 points, with no layout call
  // in between. The plain panel behaves differently and waits for reloadHeight().
  const double tableHeight = panel->table()->frame().height();
  panel->setTopHeight(52);
  EXPECT_EQ(panel->topTitleView()->frame().height(), 52);
  EXPECT_EQ(panel->table()->frame().height(), tableHeight + 20);
}

TEST_F(ChoicePanelTest, RowsShowOneOrTwoLinesAndOnlyTheChoiceIsPainted) {
  auto panel = std::make_shared<KLTContactChildConfirmView>();
  present(panel);
  panel->updateChildren(std::vector<Json>{child("Ann", "13812345678", "s1")});
  panel->table()->layoutIfNeeded();
  auto cell = row(*panel, 0);
  ASSERT_TRUE(cell);
  cell->layoutIfNeeded();
  // Two lines: 12 points from the top and from the bottom of a 56-point row, between the avatar and the tick.
  EXPECT_EQ(cell->titleLabel()->frame().y(), 12);
  EXPECT_EQ(cell->subTitleLabel()->frame().maxY(), 56 - 12);
  EXPECT_EQ(cell->titleLabel()->frame().x(), 14 + 24 + 7);
  EXPECT_EQ(cell->titleLabel()->frame().maxX(), cell->selectedStatusButton()->frame().x() - 7);

  // A finger on the row paints nothing; the choice shows the selected tick and background.
  const Point centre = cell->convertPoint(cell->bounds().center(), nullptr);
  // Only the first half of a tap is sent, to look at the row while the finger is still down. The
  // point is in window coordinates, as sendTouch takes it.
  window->sendTouch(TouchPhase::Began, centre);
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_FALSE(cell->selectedStatusButton()->isSelected());
  EXPECT_EQ(cell->backgroundColor(), Color::white());
  window->sendTouch(TouchPhase::Ended, centre);
  EXPECT_TRUE(cell->isSelected());
  EXPECT_TRUE(cell->selectedStatusButton()->isSelected());
  EXPECT_EQ(cell->backgroundColor(), Color::rgb(234, 246, 254));

  // One line: the title is centred on the row and the second line is gone.
  panel->setItemShowSubTitle(false);
  // The rows are filled again after the switch to one line, and the cell is fetched anew because a
  // reload may hand out a different object.
  panel->updateChildren(std::vector<Json>{child("Ann", "13812345678", "s1")});
  panel->table()->layoutIfNeeded();
  cell = row(*panel, 0);
  cell->layoutIfNeeded();
  // 28 is the middle of the 56-point row.
  EXPECT_NEAR(cell->titleLabel()->frame().midY(), 28, 1e-9);
  EXPECT_TRUE(cell->subTitleLabel()->isHidden());

  // The title area on one line centres its title in the whole area.
  auto& title = *panel->topTitleView();
  title.setIsShowSubtitle(false);
  title.layoutIfNeeded();
  // The label's bounds are converted into the title area's coordinates first; its own frame would
  // be relative to its direct parent.
  EXPECT_EQ(title.majorLabel()->convertRect(title.majorLabel()->bounds(), &title), title.bounds());
  EXPECT_TRUE(title.subLabel()->isHidden());
}

// A new top height is only stored at first: even a layout pass leaves the area at 72, and
// reloadHeight() then applies 52. The bottom title cannot be set from outside on this form.
TEST_F(ChoicePanelTest, PlainPanelTakesNewHeightsOnReload) {
  auto panel = std::make_shared<KLTContactChildConfirmView>();
  present(panel);
  panel->updateBottomTitle("ignored");
  EXPECT_EQ(panel->submitButton()->currentTitle(), "以上孩子都不是");
  panel->setTopHeight(52);
  panel->layoutIfNeeded();
  EXPECT_EQ(panel->topTitleView()->frame().height(), 72);
  panel->reloadHeight();
  EXPECT_EQ(panel->topTitleView()->frame().height(), 52);
}

}  // namespace choicepaneltest
