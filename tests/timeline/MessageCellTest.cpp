// The message cell at two screen widths: the From and To frames, the row height rule, the stacking of the cards
// (heights rounded up, margins between them), and no menu or report for a card that is not sent. Then the copy
// and revoke menu: its entries by role and content, the 120-second limit, and the copy order.
#include <gtest/gtest.h>

#include "CardsFixture.h"
#include "platform/device/Pasteboard.h"

namespace messagecelltest {

using namespace cardstest;
using views::Rect;

// Runs each layout test once per screen size: the size parameter reaches the base fixture through
// screenSize(), and the expected frames are worked out from its width. The tests put rows into the
// fixture's section, call show() to lay them out, and then read frames from the cell and the
// cards.
class MessageCellTest : public CardsTest, public testing::WithParamInterface<views::Size> {
 protected:
  views::Size screenSize() const override { return GetParam(); }
  void SetUp() override {
    CardsTest::SetUp();
    signIn();
  }
  // Expected frames are offsets from this width, so one formula serves both sizes: a card of W() -
  // 67 is 308 wide at 375 and 253 at 320.
  double W() const { return GetParam().width; }
};

TEST_P(MessageCellTest, FromAndToCellsPlaceTheirViews) {
  auto from = addRow(storeMessage({}));
  auto to = addRow<KLTBaseMessageToItem>(storeMessage({{"send_user_id", "u1"}}));
  show();
  auto fromCell = cellOf(from), toCell = cellOf(to);
  ASSERT_TRUE(fromCell && toCell);
  const double H = from->cellHeight();
  // Header, content and footer (the comment part has no card yet).
  EXPECT_EQ(H, 42 + from->subItems()[1]->subCardHeight() + 38);
  EXPECT_EQ(fromCell->btnHeader()->frame(), Rect(7, 10, 34, 34));
  // The gesture and shadow views differ by half a point in width, and the To cell has the two
  // widths swapped: 308.5 and 308 here at width 375, 308 and 308.5 there. The shadow is one point
  // taller than the row height in both.
  EXPECT_EQ(fromCell->vGesture()->frame(), Rect(48, 4, W() - 66.5, H));
  EXPECT_EQ(fromCell->vShadow()->frame(), Rect(48, 4, W() - 67, H + 1));
  EXPECT_EQ(toCell->btnHeader()->frame(), Rect(W() - 41, 10, 34, 34));
  EXPECT_EQ(toCell->vGesture()->frame(), Rect(19, 4, W() - 67, to->cellHeight()));
  EXPECT_EQ(toCell->vShadow()->frame(), Rect(19, 4, W() - 66.5, to->cellHeight() + 1));
  // Every card spans the card width.
  for (const auto& part : from->subItems()) {
    // A part without a card takes no space, so it has no width to check.
    if (!part->subCard()) continue;
    EXPECT_EQ(part->subCard()->frame().width(), W() - 67);
  }
}

TEST_P(MessageCellTest, RowHeightAndCardStacking) {
  auto message = storeMessage({});
  struct Case {
    const char* name;
    std::vector<double> heights;
    std::vector<PartSpec> parts;
    // Heights and margins plus 9, with 34 as the lower limit: 20 + 9 = 29 becomes 34, 60 + 40 + 9
    // = 109, and 10 + 14 + 8 + 10 + 9 = 51. The sum takes the heights unrounded, 20.2 + 30 + 9 =
    // 59.2 shown as 59, while the second card's top uses the rounded 21.
    double rowHeight;
    std::vector<double> tops;
  } cases[] = {
      {"sum 20", {20}, {{"RecordingCard"}}, 34, {0}},
      {"sum 100", {60, 40}, {{"RecordingCard"}, {"RecordingCard"}}, 109, {0, 60}},
      {"20.2 and 30", {20.2, 30}, {{"RecordingCard"}, {"RecordingCard"}}, 59, {0, 21}},
      {"bottom 14 then top 8", {10, 10}, {{"RecordingCard", 0, 14}, {"RecordingCard", 8, 0}}, 51, {0, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = customRow(message, c.parts);
    // The heights are set before the row joins the section, so they are in place when show() asks
    // for the row's height.
    for (std::size_t i = 0; i < c.heights.size(); ++i) row->subItems()[i]->setSubCardHeight(c.heights[i]);
    section->removeAllItems();
    section->addItem(row);
    show();
    auto cell = cellOf(row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frame().height(), c.rowHeight);
    for (std::size_t i = 0; i < c.tops.size(); ++i)
      EXPECT_EQ(row->subItems()[i]->subCard()->frame().y(), c.tops[i]) << i;
  }
}

TEST_P(MessageCellTest, AnUnsentCardOpensNoMenuAndNoReport) {
  for (auto state : {KLTMessageSendStateSending, KLTMessageSendStateFailed, KLTMessageSendStateSent}) {
    SCOPED_TRACE(state);
    section->removeAllItems();
    auto row = addRow(storeMessage({{"send_user_id", "u1"}}, state));
    int reports = 0;
    auto sub = row->showConfirmReportSignal()->subscribe([&](const rx::Unit&) { ++reports; });
    show();
    auto cell = cellOf(row);
    ASSERT_TRUE(cell);
    // The press lands on the gesture view in every state; what differs is whether a menu follows.
    ASSERT_TRUE(screen->driver->longPress(cell->vGesture()));
    screen->advance(0.5);
    EXPECT_EQ(shownAlert() != nullptr, state == KLTMessageSendStateSent);
    // Closes the menu of the sent card, which would otherwise lie over the cell when the tap
    // comes.
    screen->prompt->hidePopView();
    screen->advance(0.5);
    ASSERT_TRUE(screen->driver->tap(cell->vGesture()));
    screen->advance(0.5);
    EXPECT_EQ(reports, state == KLTMessageSendStateSent ? 1 : 0);
    sub.dispose();
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, MessageCellTest, testing::Values(views::Size{375, 667}, views::Size{320, 568}),
                         [](const testing::TestParamInfo<views::Size>& info) {
                           // Gives the suites the names W375 and W320; gtest accepts only letters,
                           // digits and underscores here, and the names must differ.
                           return "W" + std::to_string(static_cast<int>(info.param.width));
                         });

// The pasteboard is shared by the whole process, so it is emptied before and after each test; the
// copy tests rely on finding no string in it at the start.
class MessageMenuTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    signIn();
    device::Pasteboard::general().reset();
  }
  void TearDown() override {
    device::Pasteboard::general().reset();
    CardsTest::TearDown();
  }
  // Shows the message's row and long-presses its card.
  std::shared_ptr<KLTBaseMessageItem> pressCard(const Json& fields) {
    section->removeAllItems();
    auto row = addRow(storeMessage(fields));
    show();
    auto cell = cellOf(row);
    // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns the row.
    EXPECT_TRUE(cell && screen->driver->longPress(cell->vGesture()));
    screen->advance(0.5);
    return row;
  }
};

TEST_F(MessageMenuTest, EntriesFollowTheSenderAndTheText) {
  const Json img{{"type", "img"}, {"data", {{"width", 10}, {"height", 10}, {"url", server.url("/p/1")}}}};
  struct Case {
    const char* name;
    Json fields;
    std::vector<std::string> entries;
  } cases[] = {
      {"sender, text", {{"send_user_id", "u1"}, {"content", "明天春游"}}, {"撤回", "复制"}},
      {"receiver, text", {{"content", "明天春游"}}, {"复制"}},
      {"sender, pictures only", {{"send_user_id", "u1"}, {"content", ""}, {"attachment", {img}}}, {"撤回"}},
      {"receiver, pictures only", {{"content", ""}, {"attachment", {img}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pressCard(c.fields);
    EXPECT_EQ(alertTitles(), c.entries);
    screen->prompt->hidePopView();
    screen->advance(0.5);
  }
}

TEST_F(MessageMenuTest, RevokeWithinOneHundredTwentySecondsElseTheDialog) {
  for (const std::int64_t ageMs : {120'000, 120'001}) {
    SCOPED_TRACE(ageMs);
    auto row = pressCard({{"send_user_id", "u1"}});
    int revokes = 0;
    auto sub = row->revokeMessageSignal()->subscribe([&](const rx::Unit&) { ++revokes; });
    // The choice lands 0.05 s after the finger goes down.
    auto message = row->datasource().object<KLTMessageEntity>();
    // The 50 ms make the age exact at the moment of the choice: created = now + 50 - 120000 is
    // 120000 ms old 50 ms from now, which still revokes, and one millisecond more brings the
    // dialog. The time changes while the menu is already open, so the age must be judged at the
    // choice, not when the menu opens.
    const std::int64_t created = foundation::Clock::nowMs() + 50 - ageMs;
    message->updateSync([&] { message->setCreated_at(created); });
    ASSERT_TRUE(choose("撤回"));
    screen->advance(0.5);
    EXPECT_EQ(revokes, ageMs <= 120'000 ? 1 : 0);
    auto dialog = shownAlert();
    EXPECT_EQ(dialog != nullptr, ageMs > 120'000);
    if (dialog) {
      EXPECT_EQ(dialog->content(), "消息发出已超过2分钟，不能再撤回了");
      EXPECT_EQ(dialog->buttonTitles(), std::vector<std::string>{"知道了"});
      screen->driver->tap(dialog->buttons()[0]);
      screen->advance(0.5);
      EXPECT_FALSE(shownAlert());
    }
    sub.dispose();
  }
}

TEST_F(MessageMenuTest, CopyCallsTheActionFirstAndFillsThePasteboardHalfASecondLater) {
  auto row = pressCard({{"content", "#春游#  带好水  "}});
  int copies = 0;
  auto sub = row->copyedMessageSignal()->subscribe([&](const rx::Unit&) { ++copies; });
  ASSERT_TRUE(choose("复制"));
  // The signal has fired before any time passes, while the pasteboard is still empty at 0.3 s and
  // filled at 0.6 s. The text then arrives without its #春游# tag and the spaces around it.
  EXPECT_EQ(copies, 1);
  EXPECT_FALSE(device::Pasteboard::general().string());
  screen->advance(0.3);
  EXPECT_FALSE(device::Pasteboard::general().string());
  screen->advance(0.3);
  EXPECT_EQ(device::Pasteboard::general().string(), "带好水");
  sub.dispose();
}

TEST_F(MessageMenuTest, APlaceholderOnlyTextOffersCopyAndSaysThereIsNothing) {
  auto row = pressCard({{"content", "[图片]  "}});
  // The entry depends on the raw content, which is not empty here; that nothing remains once the
  // placeholder and spaces are removed shows up after the choice.
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"复制"});
  ASSERT_TRUE(choose("复制"));
  screen->advance(0.6);
  EXPECT_TRUE(showsText("没有可以复制的文字"));
  EXPECT_FALSE(device::Pasteboard::general().string());
}

}  // namespace messagecelltest
