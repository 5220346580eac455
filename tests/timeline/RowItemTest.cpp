// The message row item and the part contract: which parts a message gets and their margins, the height sum, the
// re-measured part, `active` and `visible`, the signals of a system message, the order of the part and card hooks,
// cards moved between cells, a refresh off screen and a part whose card class is unknown.
#include <gtest/gtest.h>

#include "CardsFixture.h"
#include "cards/KLTBaseMessageSubItem.h"
#include "cards/KLTMessageConfirmItem.h"

namespace rowitemtest {

using namespace cardstest;

class RowItemTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    signIn();
  }
};

TEST_F(RowItemTest, PartsAndMarginsFollowTheMessage) {
  // One attachment of each kind is enough, since the cases only combine them: img gives the
  // picture part, homework the homework part and number_list the KLTMessageFormateCard.
  const Json img{{"type", "img"}, {"data", {{"width", 100}, {"height", 100}, {"url", server.url("/p/1")}}}};
  const Json homework{{"type", "homework"}, {"data", {{"book_name", "口算"}, {"topic_count", 3}, {"use_time", 9}}}};
  const Json list{{"type", "number_list"}, {"data", {{"contents", Json::array({Json{{"1", "带水"}}})}}}};
  using Part = std::tuple<std::string, double, double>;
  // Each part is written as card class, top margin, bottom margin. The top margin depends on what
  // stands above: homework gets 0 right after the header, 14 after content and 8 after pictures.
  // The footer gets 14 in the cases with a title part and 0 in the others. A system message has
  // neither footer nor comments, so its last part carries 14 at the bottom.
  struct Case {
    const char* name;
    Json fields;
    std::vector<Part> parts;
  } cases[] = {
      {"title only",
       {{"content", "#春游#"}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageTitleCard", 0, 0}, {"KLTMessageFooterCard", 14, 0},
        {"KLTMessageCommentCard", 0, 0}}},
      {"content and pictures",
       {{"content", "看照片"}, {"attachment", Json::array({img})}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageContentCard", 0, 0}, {"KLTMessageImageCard", 14, 0},
        {"KLTMessageFooterCard", 0, 0}, {"KLTMessageCommentCard", 0, 0}}},
      {"pictures and homework",
       {{"content", ""}, {"attachment", Json::array({img, homework})}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageImageCard", 0, 0}, {"KLTMessageHomeworkCard", 8, 0},
        {"KLTMessageFooterCard", 0, 0}, {"KLTMessageCommentCard", 0, 0}}},
      {"homework and content",
       {{"content", "今天的作业"}, {"attachment", Json::array({homework})}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageContentCard", 0, 0}, {"KLTMessageHomeworkCard", 14, 0},
        {"KLTMessageFooterCard", 0, 0}, {"KLTMessageCommentCard", 0, 0}}},
      {"title and confirm",
       {{"content", "#家长会#"}, {"confirm_status", 1}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageTitleCard", 0, 0}, {"KLTMessageConfirmCard", 0, 0},
        {"KLTMessageFooterCard", 14, 0}, {"KLTMessageCommentCard", 0, 0}}},
      {"list and confirm",
       {{"content", ""}, {"confirm_status", 1}, {"attachment", Json::array({list})}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageFormateCard", 0, 0}, {"KLTMessageConfirmCard", 14, 0},
        {"KLTMessageFooterCard", 0, 0}, {"KLTMessageCommentCard", 0, 0}}},
      {"system message with pictures",
       {{"content", ""}, {"send_user_id", "SYSTEMADMIN_USER_ID"}, {"attachment", Json::array({img})}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageImageCard", 0, 14}}},
      {"every part: each takes the first margin whose groups stand earlier",
       {{"content", "#春游#带上水"}, {"confirm_status", 1}, {"attachment", Json::array({img, homework, list})}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageTitleCard", 0, 0}, {"KLTMessageContentCard", 0, 0},
        {"KLTMessageFormateCard", 0, 0}, {"KLTMessageImageCard", 14, 0}, {"KLTMessageHomeworkCard", 8, 0},
        {"KLTMessageConfirmCard", 14, 0}, {"KLTMessageFooterCard", 14, 0}, {"KLTMessageCommentCard", 0, 0}}},
      {"system message ending on its confirm part",
       {{"content", "#通知#"},
        {"send_user_id", "SYSTEMADMIN_USER_ID"},
        {"confirm_status", 1},
        {"attachment", Json::array({homework})}},
       {{"KLTMessageHeaderCard", 0, 0}, {"KLTMessageTitleCard", 0, 0}, {"KLTMessageHomeworkCard", 0, 0},
        {"KLTMessageConfirmCard", 14, 14}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is never shown: its parts and margins are settled as soon as it is made from the
    // message.
    auto row = addRow(storeMessage(c.fields));
    std::vector<Part> parts;
    for (const auto& part : row->subItems())
      parts.emplace_back(part->subCardClassName(), part->marginTop(), part->marginBottom());
    // Comparing whole lists checks the order of the parts and that there are no extra ones,
    // besides the margins.
    EXPECT_EQ(parts, c.parts);
  }
}

TEST_F(RowItemTest, HeightSumIsCutAtEveryStepAndANegativeHeightIsMeasuredAgain) {
  auto message = storeMessage({});
  // Parts with an unknown card class have no card that could measure itself, so the heights set
  // here are the ones summed.
  auto row = customRow(message, {{"NoSuchCard"}, {"NoSuchCard"}});
  row->subItems()[0]->setSubCardHeight(20.6);
  row->subItems()[1]->setSubCardHeight(10.6);
  // The sum loses its fraction after each addition: 20.6 becomes 20, then 20 + 10.6 = 30.6 becomes
  // 30. Cutting only at the end would give 31.2 and so 31.
  EXPECT_EQ(row->heightWithSubItems(), 30);
  EXPECT_EQ(row->cellHeight(), 30);

  auto measured = customRow(message, {{"RecordingCard", 2, 3}});
  auto part = measured->subItems()[0];
  EXPECT_EQ(part->subCardHeight(), 10);
  // Top margin 2, card 10 and bottom margin 3.
  EXPECT_EQ(measured->heightWithSubItems(), 15);
  hookLog().clear();
  RecordingCard::nextHeight = 40.5;
  // A negative height marks the part as not measured. The next sum asks the card for its height
  // and stores the answer.
  part->setSubCardHeight(-1);
  // 2 + 40.5 = 42.5 is cut to 42, and the bottom margin makes it 45. Only the sum is cut; the part
  // keeps 40.5.
  EXPECT_EQ(measured->heightWithSubItems(), 45);
  EXPECT_EQ(part->subCardHeight(), 40.5);
  EXPECT_EQ(measured->heightWithSubItems(), 45);
  // Two sums, one measurement: the second sum uses the stored height.
  EXPECT_EQ(std::count(hookLog().begin(), hookLog().end(), "height"), 1);
}

// The row is shown once while the message is being sent and again after it was sent; the
// subscriber collects each value, so a needless repeat would show as an extra entry.
TEST_F(RowItemTest, ActiveOnlyOnceTheMessageIsSent) {
  auto message = storeMessage({}, KLTMessageSendStateSending);
  auto row = addRow(message);
  std::vector<bool> values;
  auto subscription = row->activeSignal().subscribe([&](bool v) { values.push_back(v); });
  show();
  EXPECT_FALSE(row->active());
  // The stored message is changed inside updateSync, and the row is then shown again before active
  // is read.
  message->updateSync([&] { message->setState(KLTMessageSendStateSent); });
  show();
  EXPECT_TRUE(row->active());
  EXPECT_EQ(values, (std::vector<bool>{false, true}));
  // Once active, showing the row again sets nothing.
  show();
  EXPECT_EQ(values.size(), 2u);
  subscription.dispose();
}

// The signals are optional, and for a system message they are empty. Whoever subscribes has to
// test a signal before using it.
TEST_F(RowItemTest, ASystemMessageOffersNoSignalButActive) {
  auto system = addRow(storeMessage({{"send_user_id", "SYSTEMADMIN_USER_ID"}, {"send_user_name", "系统消息"}}));
  EXPECT_FALSE(system->showSenderInfoSignal());
  EXPECT_FALSE(system->commentAtMessageSignal());
  EXPECT_FALSE(system->commentAtCommentSignal());
  EXPECT_FALSE(system->commentLongPressSignal());
  EXPECT_FALSE(system->showConfirmDetailSignal());
  EXPECT_FALSE(system->confirmMessageSignal());
  EXPECT_FALSE(system->showHomeworkDetailSignal());
  EXPECT_FALSE(system->copyedMessageSignal());
  EXPECT_FALSE(system->revokeMessageSignal());
  EXPECT_FALSE(system->messageShowTypeChangedSignal());
  EXPECT_FALSE(system->showMessageViewerSignal());
  EXPECT_FALSE(system->showConfirmReportSignal());

  // The same calls on an ordinary message that asks for confirmation show that the signals are
  // empty because of the sender. Even here a signal whose part is absent stays empty.
  auto normal = addRow(storeMessage({{"confirm_status", 1}}), std::string("s9"));
  EXPECT_TRUE(normal->showSenderInfoSignal());
  EXPECT_TRUE(normal->commentAtMessageSignal());
  EXPECT_TRUE(normal->confirmMessageSignal());
  EXPECT_FALSE(normal->showHomeworkDetailSignal());  // no homework part
  EXPECT_TRUE(normal->showConfirmReportSignal());
  // The confirm part got the row's child.
  std::shared_ptr<KLTMessageConfirmItem> confirm;
  for (const auto& part : normal->subItems())
    if (auto c = std::dynamic_pointer_cast<KLTMessageConfirmItem>(part)) confirm = c;
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->studentId(), "s9");

  // The show type follows the stored message.
  std::vector<std::int64_t> types;
  auto sub = normal->messageShowTypeChangedSignal()->subscribe([&](std::int64_t t) { types.push_back(t); });
  auto message = normal->datasource().object<KLTMessageEntity>();
  message->updateSync([&] { message->setMessage_show_type(KLTMessageShowTypeRevoked); });
  // The change reaches the subscriber with a delay, so the value has to be waited for.
  EXPECT_TRUE(waitUntil([&] { return !types.empty(); }));
  // Exactly one value, the new type 20: subscribing does not first deliver the type the message
  // already had.
  EXPECT_EQ(types, std::vector<std::int64_t>{20});
  sub.dispose();
}

TEST_F(RowItemTest, VisibleIsDecidedWhenAScrollEnds) {
  std::vector<std::shared_ptr<KLTBaseMessageItem>> rows;
  for (int i = 0; i < 30; ++i) {
    rows.push_back(addRow(storeMessage({})));
    // A row learns about scrolling only through this observer; it is added by hand for each row
    // here.
    rows.back()->addScrollObserver(*manager);
  }
  show();
  EXPECT_FALSE(rows.front()->visible());  // nothing has scrolled yet
  // The scroll is animated so that it has an end at which the rows decide. Advancing by one second
  // lets it get there.
  table->setContentOffset({0, table->contentSize().height - table->bounds().height()}, true);
  screen->advance(1);
  EXPECT_FALSE(rows.front()->visible());
  EXPECT_TRUE(rows.back()->visible());
  // Scrolling back swaps the two results, so visible is decided anew at each end and not just set
  // once.
  table->setContentOffset({0, 0}, true);
  screen->advance(1);
  EXPECT_TRUE(rows.front()->visible());
  EXPECT_FALSE(rows.back()->visible());
}

TEST_F(RowItemTest, HooksRunInTheContractsOrder) {
  auto message = storeMessage({});
  auto row = customRow(message, {{"RecordingCard"}});
  auto part = row->subItems()[0];
  // Making the part already measures, prepares and loads its card, in this order and before any
  // table is involved.
  EXPECT_EQ(hookLog(), (std::vector<std::string>{"height", "pretreatData", "cardDidLoad"}));

  // The signals write into the same log as the hooks, which makes their order relative to each
  // other visible.
  auto adds = part->addSignal().subscribe([](const rx::Unit&) { hookLog().push_back("addSignal"); });
  auto removes = part->removeSignal().subscribe([](const rx::Unit&) { hookLog().push_back("removeSignal"); });
  hookLog().clear();
  section->addItem(row);
  show();
  // Placing a card first runs the whole leaving half, even though it was in no cell yet, so those
  // hooks must bear having nothing to undo. The signals come right after the observer hooks, and
  // the extra information is loaded last.
  EXPECT_EQ(hookLog(), (std::vector<std::string>{"cardDidDisappear", "removeObserver", "removeSignal",
                                                 "cardWillAppear", "addObserver", "addSignal", "loadExtraInfo"}));
  hookLog().clear();
  part->reloadData();
  // A reload runs the same leaving and appearing halves but does not load the extra information
  // again.
  EXPECT_EQ(hookLog(), (std::vector<std::string>{"cardDidDisappear", "removeObserver", "removeSignal",
                                                 "cardWillAppear", "addObserver", "addSignal"}));
  hookLog().clear();
  section->removeAllItems();
  show();
  // Leaving the table runs only the leaving half, so each observer added on appearing has its
  // removal.
  EXPECT_EQ(hookLog(), (std::vector<std::string>{"cardDidDisappear", "removeObserver", "removeSignal"}));
  adds.dispose();
  removes.dispose();
}

TEST_F(RowItemTest, ARefreshOffScreenPlacesNothingAndAMovedCardLeavesTheFirstCell) {
  auto message = storeMessage({});
  auto row = customRow(message, {{"RecordingCard"}});
  auto card = row->subItems()[0]->subCard();
  hookLog().clear();
  row->reloadData();
  // The card hooks run although the row has no cell; what must not happen is that the card is put
  // into some view.
  EXPECT_EQ(hookLog(), (std::vector<std::string>{"cardDidDisappear", "removeObserver", "cardWillAppear",
                                                 "addObserver"}));
  EXPECT_FALSE(card->superview());

  section->addItem(row);
  show();
  auto first = cellOf(row);
  ASSERT_TRUE(first);
  // Cards are placed in the cell's vGesture view, so that is the superview to compare with.
  EXPECT_EQ(card->superview(), first->vGesture());

  // A second table shows the same row: its cell takes the card.
  auto otherTable = std::make_shared<views::TableView>(views::Rect{0, 0, 375, 300});
  screen->root->addSubview(otherTable);
  auto otherManager = views::TableFormManager::make(otherTable);
  // The second manager knows nothing of the first one's mapping and needs its own to find the cell
  // class for the row.
  otherManager->mapItemClass("KLTBaseMessageFromItem", "KLTBaseMessageFromCell");
  auto otherSection = views::TableFormSection::make();
  otherManager->addSection(otherSection);
  otherSection->addItem(row);
  otherTable->reloadData();
  screen->advance(0.1);
  auto second = std::dynamic_pointer_cast<KLTBaseMessageCell>(otherTable->cellForRow({0, 0}));
  ASSERT_TRUE(second);
  // A view has one superview at a time, so joining the second cell takes the card out of the
  // first.
  EXPECT_EQ(card->superview(), second->vGesture());
  EXPECT_TRUE(first->vGesture()->subviews().empty());
  hookLog().clear();
  // The first cell goes away after its card has moved on. It must not run the leaving hooks or
  // remove the card, which by now belongs to the second cell.
  first->cellDidDisappear();
  EXPECT_TRUE(hookLog().empty());
  EXPECT_EQ(card->superview(), second->vGesture());

  // The row leaves the second table before that table leaves the screen, so the card is not left
  // in a cell of it.
  otherSection->removeAllItems();
  otherTable->reloadData();
  otherTable->removeFromSuperview();
}

TEST_F(RowItemTest, APartWithoutACardClassKeepsItsMargins) {
  auto message = storeMessage({});
  auto row = customRow(message, {{"RecordingCard"}, {"NoSuchCard", 5, 7}, {"RecordingCard"}});
  EXPECT_FALSE(row->subItems()[1]->subCard());
  EXPECT_EQ(row->subItems()[1]->subCardHeight(), 0);
  // 10 for the first card, 5 + 0 + 7 for the part without one and 10 for the last card make 32.
  // The last card therefore starts at 10 + 12 = 22, not directly below the first.
  EXPECT_EQ(row->heightWithSubItems(), 32);
  section->addItem(row);
  show();
  EXPECT_EQ(row->subItems()[0]->subCard()->frame().y(), 0);
  EXPECT_EQ(row->subItems()[2]->subCard()->frame().y(), 22);
  EXPECT_EQ(row->subItems()[1]->useSubCard(), nullptr);
}

TEST_F(RowItemTest, APartLetsGoOfItsCardOnlyOutsideACellAndMakesItAgainWithTheSameCalls) {
  auto message = storeMessage({});
  auto row = customRow(message, {{"RecordingCard"}, {"NoSuchCard", 5, 7}});
  auto part = row->subItems()[0];
  // Taken while the card exists, to compare with the height after it is gone.
  const double height = row->heightWithSubItems();
  std::vector<std::string> signals;
  auto adds = part->addSignal().subscribe([&](const rx::Unit&) { signals.push_back("add"); });
  auto removes = part->removeSignal().subscribe([&](const rx::Unit&) { signals.push_back("remove"); });
  section->addItem(row);
  show();
  // This copy keeps the old card alive after the row drops it. That allows a look at its item
  // later, and it means the new card cannot sit at the same address and pass for the old one.
  const auto first = part->subCard();
  ASSERT_TRUE(first && first->superview());
  // Shown in a cell, the row keeps every card.
  EXPECT_FALSE(row->releaseSubCards());
  EXPECT_EQ(part->subCard(), first);

  section->removeAllItems();
  show();
  EXPECT_TRUE(row->releaseSubCards());
  EXPECT_FALSE(row->holdsSubCards());
  EXPECT_FALSE(first->item());  // the dropped card no longer speaks for the part
  // The height survives the card because the part stores it, so a table can lay the row out
  // without making cards again.
  EXPECT_EQ(row->heightWithSubItems(), height);

  // Shown again, a new card gets the calls of a first one, and the part's signals carry on.
  hookLog().clear();
  signals.clear();
  section->addItem(row);
  show();
  // (The part without a card class only loads its extra information.)
  EXPECT_EQ(hookLog(), (std::vector<std::string>{"cardDidLoad", "cardDidDisappear", "removeObserver",
                                                 "cardWillAppear", "addObserver", "loadExtraInfo", "loadExtraInfo"}));
  // The subscriptions were made before the old card was dropped and still receive values, because
  // the signals belong to the part and not to its card.
  EXPECT_EQ(signals, (std::vector<std::string>{"remove", "add"}));
  ASSERT_TRUE(part->subCard());
  EXPECT_NE(part->subCard(), first);
  EXPECT_EQ(part->subCard()->superview(), cellOf(row)->vGesture());
  adds.dispose();
  removes.dispose();
}

}  // namespace rowitemtest
