// The older copy and revoke menu that any base cell offers: entries by the actions given (shown even with none),
// the actions given the cell's row item, the 120-second rule read from the item's "datasource.created_at", the copy
// half a second after the choice, and a message cell keeping its own menu.
#include <gtest/gtest.h>

#include "CardsFixture.h"
#include "platform/device/Pasteboard.h"
#include "timeline/KLTMessageCellOption.h"

namespace celloptiontest {

using namespace cardstest;

// A plain row and its cell, as an older screen would show them.
class OptionItem : public views::TableFormItem {
 public:
  std::string className() const override { return "OptionItem"; }
};
class OptionCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "OptionCell"; }
};

class CellOptionTest : public CardsTest {
 protected:
  using Items = std::vector<std::shared_ptr<views::TableFormItem>>;

  void SetUp() override {
    CardsTest::SetUp();
    views::TableCellClasses::registerClass<OptionCell>("OptionCell");
    manager->mapItemClass("OptionItem", "OptionCell");
    signIn();
    device::Pasteboard::general().reset();
  }
  void TearDown() override {
    device::Pasteboard::general().reset();
    CardsTest::TearDown();
    views::TableCellClasses::unregisterClass("OptionCell");
  }

  // Shows a plain row with the record and opens the older menu on its cell with the actions that are asked for;
  // the actions record the items they get.
  std::shared_ptr<OptionItem> openMenu(const views::DataRecord& record, bool withRevoke = true,
                                       bool withCopy = true) {
    section->removeAllItems();
    auto item = std::make_shared<OptionItem>();
    item->setDatasource(record);
    section->addItem(item);
    show();
    auto cell = std::dynamic_pointer_cast<KPBaseTableViewCell>(table->cellForRow(*item->indexPath()));
    EXPECT_TRUE(cell);
    if (!cell) return item;
    KLTMessageCellOption::ItemAction revoke, copy;
    if (withRevoke) revoke = [this](const std::shared_ptr<views::TableFormItem>& i) { revoked.push_back(i); };
    if (withCopy)
      copy = [this](const std::shared_ptr<views::TableFormItem>& i) {
        copied.push_back(i);
        pasteboardAtCopy = device::Pasteboard::general().string();
      };
    KLTMessageCellOption::messageOnRevoke(*cell, revoke, copy);
    screen->advance(0.5);
    return item;
  }
  // The alert the prompt service shows as its pop-up, even one without entries (which has no height of its own:
  // only the darkened cover shows).
  std::shared_ptr<KLTWhiteAlert> popUpAlert() const {
    auto pop = KPPromptUtil::prompt()->popView();
    if (!pop || !pop->isShow() || !screen->driver->isVisible(*pop)) return nullptr;
    return std::dynamic_pointer_cast<KLTWhiteAlert>(pop->contentView());
  }
  void closeAlerts() {
    screen->prompt->hidePopView();
    screen->advance(0.5);
  }

  Items revoked, copied;
  std::optional<std::string> pasteboardAtCopy;
};

TEST_F(CellOptionTest, EntriesFollowTheActionsGivenAndTheMenuShowsEvenWithoutOne) {
  struct Case {
    const char* name;
    bool revoke, copy;
    std::vector<std::string> entries;
  } cases[] = {
      {"both", true, true, {"复制", "撤回"}},
      {"copy only", false, true, {"复制"}},
      {"revoke only", true, false, {"撤回"}},
      {"neither", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record says nothing of sender or text: only the actions choose the entries.
    openMenu(Json{{"content", ""}}, c.revoke, c.copy);
    auto alert = popUpAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->type(), KLTWhiteAlertTypeList);
    EXPECT_EQ(alert->buttonTitles(), c.entries);
    closeAlerts();
  }
}

TEST_F(CellOptionTest, RevokeReadsTheItemsCreationTimeAndGivesTheActionTheItem) {
  for (const std::int64_t ageMs : {120'000, 120'001}) {
    SCOPED_TRACE(ageMs);
    revoked.clear();
    auto item = openMenu(Json{{"content", "明天春游"}});
    // The menu reads the row's record when the choice is made, 0.05 s after the finger goes down.
    item->setDatasource(Json{{"created_at", foundation::Clock::nowMs() + 50 - ageMs}, {"content", "明天春游"}});
    ASSERT_TRUE(choose("撤回"));
    screen->advance(0.5);
    auto dialog = shownAlert();
    if (ageMs <= 120'000) {
      EXPECT_EQ(revoked, Items{item});
      EXPECT_FALSE(dialog);
      continue;
    }
    EXPECT_TRUE(revoked.empty());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->type(), KLTWhiteAlertTypeDialog);
    EXPECT_EQ(dialog->content(), "消息发出已超过2分钟，不能再撤回了");
    EXPECT_EQ(dialog->buttonTitles(), std::vector<std::string>{"知道了"});
    ASSERT_TRUE(screen->driver->tap(dialog->buttons()[0]));
    screen->advance(0.5);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(revoked.empty());
  }
}

TEST_F(CellOptionTest, CopyGivesTheActionTheItemAtOnceAndFillsThePasteboardHalfASecondLater) {
  struct Case {
    const char* name;
    views::DataRecord record;
    std::optional<std::string> pasted;
    bool toast;
  };
  const std::vector<Case> cases = {
      {"a dictionary with a title tag", Json{{"content", "#春游#  带好水  "}}, "带好水", false},
      {"a stored message", views::DataRecord(storeMessage({{"content", "明天带水彩笔"}})), "明天带水彩笔", false},
      // The placeholder text and spaces leave nothing to copy.
      {"pictures only", Json{{"content", "[图片]  "}}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    copied.clear();
    device::Pasteboard::general().reset();
    auto item = openMenu(c.record);
    ASSERT_TRUE(choose("复制"));
    // The action comes first, with the pasteboard still empty.
    EXPECT_EQ(copied, Items{item});
    EXPECT_EQ(pasteboardAtCopy, std::nullopt);
    screen->advance(0.4);
    EXPECT_FALSE(device::Pasteboard::general().string());
    EXPECT_FALSE(showsText("没有可以复制的文字"));
    screen->advance(0.15);
    EXPECT_EQ(device::Pasteboard::general().string(), c.pasted);
    EXPECT_EQ(showsText("没有可以复制的文字"), c.toast);
    screen->advance(2);
  }
}

TEST_F(CellOptionTest, AMessageCellKeepsItsOwnMenuAndTheActionsGetItsRow) {
  // A received text message: the message cell offers copy only, though both actions are given.
  auto row = addRow(storeMessage({{"content", "明天春游"}}));
  show();
  auto cell = cellOf(row);
  ASSERT_TRUE(cell);
  KLTMessageCellOption::messageOnRevoke(
      *cell, [this](const std::shared_ptr<views::TableFormItem>& i) { revoked.push_back(i); },
      [this](const std::shared_ptr<views::TableFormItem>& i) { copied.push_back(i); });
  screen->advance(0.5);
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"复制"});
  ASSERT_TRUE(choose("复制"));
  EXPECT_EQ(copied, Items{row});
  screen->advance(0.6);
  EXPECT_EQ(device::Pasteboard::general().string(), "明天春游");
}

}  // namespace celloptiontest
