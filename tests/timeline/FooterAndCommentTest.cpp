// The footer's taps (the message, with the usage event of the role) and the comment part: its tap and long-press
// values, the comment menu only while its card is on screen and only for a sent message, and a re-measured row
// after a comment is deleted and after comments arrive while the card is off screen.
#include <gtest/gtest.h>

#include "CardsFixture.h"
#include "cards/KLTMessageCommentItem.h"
#include "cards/KLTMessageFooterCard.h"
#include "store/KLTComment.h"

namespace footerandcommenttest {

using namespace cardstest;

class FooterAndCommentTest : public CardsTest {
 protected:
  // The comment card comes with the comment screens; a recording card stands in for it here, so the part's card
  // appears and disappears as the real one will.
  void SetUp() override {
    CardsTest::SetUp();
    KLTSubCardClasses::registerClass<RecordingCard>("KLTMessageCommentCard");
  }
  void TearDown() override {
    KLTSubCardClasses::unregisterClass("KLTMessageCommentCard");
    CardsTest::TearDown();
  }
  template <class Part>
  std::shared_ptr<Part> partOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
    for (const auto& part : row->subItems())
      if (auto found = std::dynamic_pointer_cast<Part>(part)) return found;
    return nullptr;
  }
  KLTCommentEntityPtr comment(const std::string& oid, const std::string& from, const std::string& text) {
    return KLTComment::didReceiveComment(
        Json{{"oid", oid}, {"from_user_id", from}, {"content", text}, {"created_at", 1}}, std::string("m1"));
  }
};

TEST_F(FooterAndCommentTest, FooterTapsDeliverTheMessageWithTheRolesEvent) {
  struct Case {
    std::int64_t role;
    bool viewsTap;
    std::string event;
  } cases[] = {{kParent, true, "Pcard-clickhavelook"}, {kTeacher, false, "Tcard-clickcomment"},
               {kTeacher, true, "Tcard-clickhavelook"}, {kParent, false, "Pcard-clickcomment"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    signIn(c.role);
    section->removeAllItems();
    auto row = addRow(storeMessage({}));
    show();
    auto footer = std::dynamic_pointer_cast<KLTMessageFooterCard>(partOf<KLTMessageFooterItem>(row)->subCard());
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->frame().height(), 38);
    std::vector<views::DataRecord> values;
    auto signal = c.viewsTap ? row->showMessageViewerSignal() : row->commentAtMessageSignal();
    auto sub = signal->subscribe([&](const views::DataRecord& m) { values.push_back(m); });
    ASSERT_TRUE(screen->driver->tap(c.viewsTap ? footer->btnView() : footer->btnComment()));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].isSame(row->datasource()));
    EXPECT_EQ(events(), std::vector<std::string>{c.event});
    sub.dispose();
  }
}

TEST_F(FooterAndCommentTest, CommentTapsAndPressesCarryTheMessage) {
  signIn();
  auto row = addRow(storeMessage({{"oid", "m1"}}));
  show();
  auto part = partOf<KLTMessageCommentItem>(row);
  auto mine = comment("k1", "u1", "好的");
  std::vector<KLTCommentClick> clicks;
  std::vector<KLTCommentPress> presses;
  auto a = row->commentAtCommentSignal()->subscribe([&](const KLTCommentClick& c) { clicks.push_back(c); });
  auto b = row->commentLongPressSignal()->subscribe([&](const KLTCommentPress& p) { presses.push_back(p); });
  auto view = std::make_shared<views::View>();
  part->onCommentClick(mine, view);
  part->onCommentLongPress(mine);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_TRUE(std::get<0>(clicks[0]).isSame(row->datasource()));
  EXPECT_EQ(std::get<1>(clicks[0]), mine);
  EXPECT_EQ(std::get<2>(clicks[0]), view);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(std::get<1>(presses[0]), mine);
  a.dispose();
  b.dispose();
}

TEST_F(FooterAndCommentTest, TheCommentMenuOnlyWhileShownAndDeletingReMeasuresTheRow) {
  signIn();
  server.route("*", "/api/delete_user_comments", fixture::Reply::json(Json{{"oid", "k1"}}));
  auto message = storeMessage({{"oid", "m1"}});
  auto mine = comment("k1", "u1", "好的");
  auto theirs = comment("k2", "u9", "收到");
  auto silent = comment("k3", "u9", "");
  message->updateSync([&] { message->addCommentSet({mine, theirs, silent}); });
  auto row = addRow(message);
  show();
  auto part = partOf<KLTMessageCommentItem>(row);

  struct Case {
    KLTCommentEntityPtr comment;
    std::vector<std::string> entries;
  } cases[] = {{mine, {"复制", "删除"}}, {theirs, {"复制"}}, {silent, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.comment->oid());
    part->onCommentLongPress(c.comment);
    screen->advance(0.5);
    EXPECT_EQ(alertTitles(), c.entries);
    screen->prompt->hidePopView();
    screen->advance(0.5);
  }

  // Deleting one's own comment: the server, the message's comments, then the row is measured again.
  RecordingCard::nextHeight = 25;
  part->onCommentLongPress(mine);
  screen->advance(0.5);
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[1]));
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("/api/delete_user_comments").empty(); }));
  settle();
  EXPECT_EQ(requestsTo("/api/delete_user_comments").front().queryItem("oid"), "k1");
  EXPECT_EQ(message->commentList().size(), 2u);
  show();
  EXPECT_EQ(part->subCardHeight(), 25);  // measured again and cached

  // Off screen, a long press opens nothing.
  section->removeAllItems();
  show();
  part->onCommentLongPress(theirs);
  screen->advance(0.5);
  EXPECT_FALSE(shownAlert());
}

TEST_F(FooterAndCommentTest, CommentsStoredWhileTheCardIsOffScreenShowWhenItComesBack) {
  signIn();
  // The list shows the message's card, then moves on to newer messages before its comments arrive.
  auto message = storeMessage({{"oid", "m1"}});
  auto row = addRow(message);
  for (int i = 0; i < 8; ++i) addRow(storeMessage({}));
  show();
  auto part = partOf<KLTMessageCommentItem>(row);
  ASSERT_TRUE(cellOf(row));
  ASSERT_EQ(part->subCardHeight(), 10);
  ASSERT_TRUE(row->indexPath());
  const double shownHeight = table->rectForRow(*row->indexPath()).height();
  table->setContentOffset({0, table->contentSize().height - table->bounds().height()}, false);
  screen->advance(0.1);
  ASSERT_FALSE(cellOf(row));
  RecordingCard::nextHeight = 30;
  message->updateSync([&] { message->addCommentSet({comment("k1", "u9", "收到")}); });
  settle();

  // Back on screen, the row is measured again with them.
  table->setContentOffset({0, 0}, false);
  screen->advance(0.1);
  settle();
  EXPECT_EQ(part->subCardHeight(), 30);
  EXPECT_EQ(table->rectForRow(*row->indexPath()).height(), shownHeight + 20);
}

TEST_F(FooterAndCommentTest, AnUnsentMessagesCommentsNeitherRedrawNorOpenTheMenu) {
  signIn();
  auto message = storeMessage({{"oid", "m1"}}, KLTMessageSendStateSending);
  auto row = addRow(message);
  show();
  auto part = partOf<KLTMessageCommentItem>(row);
  part->setSubCardHeight(5);
  message->updateSync([&] { message->addCommentSet({comment("k1", "u1", "好的")}); });
  settle();
  EXPECT_EQ(part->subCardHeight(), 5);
  part->onCommentLongPress(comment("k1", "u1", "好的"));
  screen->advance(0.5);
  EXPECT_FALSE(shownAlert());
}

}  // namespace footerandcommenttest
