// The header (send state, retry, name width, name events), the title and content cards, the numbered list and the
// homework blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "CardsFixture.h"
#include "app/AppStartup.h"
#include "cards/KLTBaseMessageSubItem.h"
#include "cards/KLTMessageCardParts.h"
#include "cards/KLTMessageCardLayout.h"
#include "cards/KLTMessageCellUtil.h"
#include "cards/KLTMessageFormateCard.h"
#include "cards/KLTMessageHeaderCard.h"
#include "cards/KLTMessageHomeworkCard.h"
#include "cards/KLTMessageTextCards.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/KLTColor.h"

namespace cardpartstest {

using namespace cardstest;
namespace layout = KLTMessageCardLayout;

// Goes through the row's sub-items in order and returns the first one whose dynamic type is Part
// or derives from it. A row without such a part gives null, which cardOf passes on.
template <class Part>
std::shared_ptr<Part> partOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
  for (const auto& part : row->subItems())
    if (auto found = std::dynamic_pointer_cast<Part>(part)) return found;
  return nullptr;
}
// Gets from a row to the card of one part: partOf finds the part, and its subCard() is cast to
// Card. The result is null when the part is missing, has no card or has a card of another class,
// so the tests assert on it before using it. They call this after show().
template <class Card, class Part>
std::shared_ptr<Card> cardOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
  auto part = partOf<Part>(row);
  return part ? std::dynamic_pointer_cast<Card>(part->subCard()) : nullptr;
}

// Adds nothing to CardsTest; it gives the tests below a suite name of their own. The card table
// test needs no fixture and is a plain TEST.
class CardPartsTest : public CardsTest {};

// Each part of the card table finds its card class under the name the table gives once the folders are registered
// (the confirm and comment cards come with status/), and that class makes the card of that name: a part whose name
// is missing or points at another card would show no card, or the wrong one, with only its margins measured.
TEST(CardTableTest, EveryPartsCardIsRegisteredUnderItsTablesName) {
  AppStartup::registerFolders();
  for (const auto& part : KLTMessageCardParts()) {
    SCOPED_TRACE(part.cardClass);
    const KLTSubCardClass* cardClass = KLTSubCardClasses::find(part.cardClass);
    // The lookup and make are asserted because the lines after them dereference or call the
    // result. A failed ASSERT leaves the whole test, so later parts go unchecked, while the EXPECT
    // on the height function lets the loop go on.
    ASSERT_TRUE(cardClass);
    ASSERT_TRUE(cardClass->make);
    EXPECT_TRUE(cardClass->heightWithSubItem);
    auto card = cardClass->make();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->className(), part.cardClass);
  }
}

TEST_F(CardPartsTest, HeaderShowsTheSendState) {
  signIn();
  for (auto state : {KLTMessageSendStateCreated, KLTMessageSendStateSending, KLTMessageSendStateSent,
                     KLTMessageSendStateFailed}) {
    SCOPED_TRACE(state);
    // The section is emptied on each pass, so the header looked up belongs to a row built for this
    // state and not to one updated from the state before.
    section->removeAllItems();
    auto row = addRow(storeMessage({}, state));
    show();
    auto header = cardOf<KLTMessageHeaderCard, KLTMessageHeaderItem>(row);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().height(), 42);
    auto area = header->vState();
    EXPECT_EQ(area->isHidden(), state == KLTMessageSendStateSent);
    const bool loading = state == KLTMessageSendStateCreated || state == KLTMessageSendStateSending;
    EXPECT_EQ(area->vLoading()->isAnimating(), loading);
    // This is an implication: while loading, the spinner must not be hidden. In the other states
    // both sides are false, and only isAnimating above tells them apart.
    EXPECT_EQ(!area->vLoading()->isHidden() && loading, loading);
    const bool failed = state == KLTMessageSendStateFailed;
    // A subview keeps its own hidden flag when its parent is hidden, so both flags are combined.
    // For a sent message the area is hidden, and the label counts as not shown whatever its own
    // flag says.
    EXPECT_EQ(!area->isHidden() && !area->labTitle()->isHidden(), failed);
    EXPECT_EQ(!area->isHidden() && !area->ivReload()->isHidden(), failed);
    EXPECT_EQ(area->labTitle()->text(), "重试");
    EXPECT_EQ(area->labTitle()->textColor(), KLTColor::redColor01());
    EXPECT_EQ(header->labTime()->text(), KLTMessageCellUtil::messageSenderTime(row->datasource()));
  }
}

TEST_F(CardPartsTest, RetryPutsTheMessageBackIntoTheSenderPool) {
  signIn();
  auto message = storeMessage({{"send_user_id", "u1"}}, KLTMessageSendStateFailed);
  auto row = addRow<KLTBaseMessageToItem>(message);
  show();
  int willSend = 0;
  // The observer and the state subscription are both in place before the tap, so nothing the retry
  // sends out is missed.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTWillSendMessageNotification, [&](const foundation::Notification&) { ++willSend; });
  std::vector<std::int64_t> states;
  auto sub = message->didChangeSendState().subscribe([&](const std::optional<Json>& v) {
    if (v) states.push_back(v->get<std::int64_t>());
  });
  auto header = cardOf<KLTMessageHeaderCard, KLTMessageHeaderItem>(row);
  ASSERT_TRUE(screen->driver->tap(header->vState()->btnReload()));
  screen->advance(0.3);
  // The notification may come after the tap has been handled, so the test waits for it instead of
  // reading the counter at once.
  EXPECT_TRUE(waitUntil([&] { return willSend > 0; }));
  ASSERT_FALSE(states.empty());
  // Only the first state reported is compared, since others may follow once the message is being
  // sent.
  EXPECT_EQ(states.front(), KLTMessageSendStateSending);
  EXPECT_TRUE(events().empty());  // no usage event for a retry
  sub.dispose();
}

TEST_F(CardPartsTest, NameWidthIsCappedAndTheNameTapIsRecordedPerRole) {
  struct Case {
    std::int64_t role;
    std::vector<std::string> events;
  } cases[] = {{kTeacher, {"Tcard-clickname"}}, {kParent, {"Pcard-clickname"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    signIn(c.role);
    section->removeAllItems();
    auto longName = addRow(storeMessage({{"send_user_name", "欧阳长长长长长长长长长长长长长长长名字"}}));
    auto shortName = addRow(storeMessage({{"send_user_name", "李"}}));
    show();
    // Half of the text column is the limit for a name. On a screen 375 wide it is (375 - 95) / 2 =
    // 140, so the long name must be wider than 130 and at most 141.
    const double half = (layout::screenWidth() - 95) / 2;
    auto longHeader = cardOf<KLTMessageHeaderCard, KLTMessageHeaderItem>(longName);
    // A name wider than half the column is measured within it: at most half + 1, short of it by less than the
    // character that wrapped.
    EXPECT_LE(longHeader->btnName()->frame().width(), half + 1);
    EXPECT_GT(longHeader->btnName()->frame().width(), half + 1 - 11);
    auto shortHeader = cardOf<KLTMessageHeaderCard, KLTMessageHeaderItem>(shortName);
    // A short name takes its own measured width plus 1. The measured text is the displayed one,
    // with 老师 added to the stored name, not the bare send_user_name.
    EXPECT_EQ(shortHeader->btnName()->frame().width(),
              layout::textWidth("李老师", views::Font::system(11), half) + 1);
    EXPECT_EQ(shortHeader->btnName()->titleLabel()->text(), "李老师");

    std::vector<views::DataRecord> values;
    auto sub = shortName->showSenderInfoSignal()->subscribe([&](const views::DataRecord& m) { values.push_back(m); });
    ASSERT_TRUE(screen->driver->tap(shortHeader->btnName()));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].isSame(shortName->datasource()));
    // The whole event list is compared, so the second pass also requires that the teacher's event
    // from the first is no longer in it.
    EXPECT_EQ(events(), c.events);
    sub.dispose();
  }
}

TEST_F(CardPartsTest, TitleAndContentAreMeasuredInTheTextColumn) {
  signIn();
  const std::string longText(200, 'a');
  // The text between the two # marks becomes the title, and the rest, without the space after the
  // second mark, becomes the content.
  auto row = addRow(storeMessage({{"content", "#期中考试安排# " + longText}}));
  show();
  auto title = cardOf<KLTMessageTitleCard, KLTMessageTitleItem>(row);
  auto content = cardOf<KLTMessageContentCard, KLTMessageContentItem>(row);
  ASSERT_TRUE(title && content);
  const double column = layout::screenWidth() - 95;
  // The card is 15 higher than the title's text and the label 14 lower than the card, which leaves
  // the label the text height plus 1. A text 20 high gives a card of 35 and a label of 21.
  const double titleHeight = layout::textHeight("期中考试安排", views::Font::system(16), column) + 15;
  EXPECT_EQ(title->frame().height(), titleHeight);
  EXPECT_EQ(title->labTitle()->frame(), views::Rect(14, 0, column, titleHeight - 14));
  EXPECT_EQ(title->labTitle()->text(), "期中考试安排");
  EXPECT_EQ(title->labTitle()->textAlignment(), views::TextAlignment::Center);
  const double contentHeight = layout::textHeight(longText, views::Font::system(14), column) + 1;
  EXPECT_GT(contentHeight, 40);  // several lines
  EXPECT_EQ(content->frame().height(), contentHeight);
  EXPECT_EQ(content->labContent()->frame(), views::Rect(14, 0, column, contentHeight));
  EXPECT_EQ(content->labContent()->text(), longText);
}

TEST_F(CardPartsTest, NumberedListUnitsAndMarkAlignment) {
  signIn();
  const std::string longText(150, 'b');
  // Each point is an object with a single pair: the key is the mark shown beside the point and the
  // value its text. The third has an empty text and must still get a unit.
  const Json points = Json::array({Json{{"1", "带水"}}, Json{{"2", longText}}, Json{{"3", ""}}});
  auto row = addRow(storeMessage({{"content", ""}, {"attachment", {{{"type", "number_list"},
                                                                     {"data", {{"contents", points}}}}}}}));
  auto empty = addRow(storeMessage({{"content", ""}, {"attachment", {{{"type", "number_list"},
                                                                       {"data", {{"contents", Json::array()}}}}}}}));
  show();
  auto card = cardOf<KLTMessageFormateCard, KLTMessageFormateItem>(row);
  ASSERT_TRUE(card);
  const auto& units = card->formateCells();
  ASSERT_EQ(units.size(), 3u);
  const double textWidth = layout::screenWidth() - 129;
  const double oneLine = layout::textHeight("带水", views::Font::system(14), textWidth) + 29;
  const double threeLines = layout::textHeight(longText, views::Font::system(14), textWidth) + 29;
  // A unit is its text height plus 29, but not less than 36. A text 17 high gives 46, while the
  // empty third point stays at the minimum.
  EXPECT_EQ(units[0]->frame().height(), std::max(oneLine, 36.0));
  EXPECT_EQ(units[1]->frame().height(), threeLines);
  EXPECT_EQ(units[2]->frame().height(), 36);
  // Positions are rounded up but the card's height adds the unrounded heights. With a first unit
  // of 45.5 the second starts at 46, while the sum below still counts 45.5.
  EXPECT_EQ(units[1]->frame().y(), std::ceil(units[0]->frame().height()));
  EXPECT_EQ(card->frame().height(), units[0]->frame().height() + threeLines + 36);
  // A one-line point has its mark centred; a longer one level with its first line.
  EXPECT_EQ(units[0]->labTag()->text(), "1");
  EXPECT_EQ(units[0]->labTag()->verticalAlignment(), 1u);
  EXPECT_GE(units[1]->labContent()->lines(), 3);
  EXPECT_EQ(units[1]->labTag()->verticalAlignment(), 0u);
  EXPECT_EQ(units[1]->labTag()->frame().y(), 14);
  EXPECT_EQ(units[2]->labContent()->text(), "");

  auto emptyCard = cardOf<KLTMessageFormateCard, KLTMessageFormateItem>(empty);
  ASSERT_TRUE(emptyCard);
  EXPECT_EQ(emptyCard->frame().height(), 0);
  EXPECT_TRUE(emptyCard->formateCells().empty());
  EXPECT_EQ(emptyCard->subviews().size(), 1u);  // the top line
}

TEST_F(CardPartsTest, HomeworkBlocksAreFourApartAndATapIsOneEvent) {
  signIn(kParent);
  const Json first{{"type", "homework"}, {"data", {{"book_name", "口算天天练"}, {"press", "人民出版社"},
                                                     {"topic_count", 3}, {"use_time", 9}}}};
  const Json second{{"type", "homework"},
                    {"data", {{"book_name", std::string(120, 'c')}, {"topic_count", 12}, {"use_time", 30}}}};
  auto row = addRow(storeMessage({{"content", "作业"}, {"attachment", {first, second}}}));
  show();
  auto card = cardOf<KLTMessageHomeworkCard, KLTMessageHomeworkItem>(row);
  ASSERT_TRUE(card);
  const auto& blocks = card->homeworkCells();
  ASSERT_EQ(blocks.size(), 2u);
  const views::Font font = views::Font::system(13);
  const double column = layout::screenWidth() - 95;
  const double oneLine = layout::textHeight("口算天天练", font, column - 86) + 1 + 54;
  // The book name is limited to two lines. If a line is 16 high and the full name needs 80, the
  // block counts 32 + 1 + 54 = 87.
  const double twoLines = std::min(layout::textHeight(std::string(120, 'c'), font, column - 86),
                                   2 * font.lineHeight()) + 1 + 54;
  EXPECT_EQ(blocks[0]->frame(), views::Rect(14, 0, column, oneLine));
  // The gap of 4 starts from the first block's height rounded up: 70.5 puts the second block at
  // 75. The card's height uses the unrounded heights and a single gap, with none after the last
  // block.
  EXPECT_EQ(blocks[1]->frame().y(), std::ceil(oneLine) + 4);
  EXPECT_EQ(blocks[1]->frame().height(), twoLines);
  EXPECT_EQ(card->frame().height(), oneLine + twoLines + 4);
  EXPECT_EQ(blocks[0]->labContent()->text(), "共3道题 · 建议用时9分钟");
  EXPECT_EQ(blocks[0]->labPress()->text(), "人民出版社");
  // The second homework has no press, and the label is then empty.
  EXPECT_EQ(blocks[1]->labPress()->text(), "");

  // Shown three times, tapped once: one event.
  row->reloadData();
  show();
  std::vector<Json> taps;
  auto sub = row->showHomeworkDetailSignal()->subscribe([&](const Json& h) { taps.push_back(h); });
  ASSERT_TRUE(screen->driver->tap(blocks[1]));
  // The signal carries the tapped block's own homework. A tap handler added again at each show
  // would put the same homework in this list more than once.
  EXPECT_EQ(taps, std::vector<Json>{second});
  EXPECT_EQ(events(), std::vector<std::string>{"Pcard-clickbook"});
  sub.dispose();
}

TEST_F(CardPartsTest, HomeworkBlockInTheWritersConstraintLayout) {
  const Json homework{{"type", "homework"}, {"data", {{"book_name", "口算"}, {"press", "出版社"},
                                                        {"topic_count", 1}, {"use_time", 2}}}};
  auto block = KLTMessageHomeworkCardUnit::initWithAutolayout();
  const double width = layout::screenWidth() - 28;
  // The height is computed for the same width the frame gets, because the wrapping of the book
  // name depends on it. Here the block stands alone in the root view, without a row or card to
  // size it.
  block->setFrame({0, 0, width, KLTMessageHomeworkCardUnit::heightWithHomework(homework, width)});
  screen->root->addSubview(block);
  block->setDatasource(homework);
  block->showData();
  // Lays the constraints out at once, after the data is set, so that the frames below can be read.
  block->layoutIfNeeded();
  const double h = block->frame().height();
  EXPECT_EQ(block->ivIcon()->frame(), views::Rect(0, 0, 64, h));
  // The two lower labels are placed from the bottom edge up and the book name fills what is left.
  // With a height of 90, the content line starts at 67, the press at 51, and the book name runs
  // from 11 to 47. The left edge of 72 is the icon's 64 plus 8.
  EXPECT_EQ(block->labContent()->frame(), views::Rect(72, h - 11 - 12, width - 14 - 72, 12));
  EXPECT_EQ(block->labPress()->frame(), views::Rect(72, h - 11 - 12 - 4 - 12, width - 14 - 72, 12));
  EXPECT_EQ(block->labBookInfo()->frame().y(), 11);
  EXPECT_EQ(block->labBookInfo()->frame().maxY(), block->labPress()->frame().y() - 4);
  block->removeFromSuperview();
}

}  // namespace cardpartstest
