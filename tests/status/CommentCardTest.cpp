// The comments under a message card: which comments show and how tall the card is (collapsed and expanded), the
// paragraph texts, the copy and delete menu reached by a long press on a comment, a failed delete, and the
// "%d条新回复..." footer.
#include <gtest/gtest.h>

#include <cmath>

#include "cards/KLTMessageCommentCard.h"
#include "cards/KLTMessageCommentItem.h"
#include "frame/StringHelpers.h"
#include "platform/device/Pasteboard.h"
#include "store/KLTComment.h"
#include "tests/timeline/CardsFixture.h"
#include "ui/KPLabel.h"

namespace commentcardtest {

using namespace cardstest;

// Fixture for the comment block of a message card. Comments go in as server records through
// didReceiveComment, are added to the stored message "m1" and shown in a row. Tests then find the
// comment part in the row and the card in the part, act on them by taps, long presses or direct
// calls, and move the screen's clock on before reading the result. A redraw can replace the
// comment view, so the card is looked up again after a change. The general pasteboard is reached
// through a global accessor, so it is emptied before and after each test.
class CommentCardTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    device::Pasteboard::general().reset();
  }
  void TearDown() override {
    device::Pasteboard::general().reset();
    CardsTest::TearDown();
  }
  KLTCommentEntityPtr comment(const std::string& oid, const std::string& from, const std::string& text,
                              const Json& extra = Json::object()) {
    // Any sender other than "u1" is named 李明. The counter rises before use, so the first comment
    // of a test has created_at 1 and each later one is newer.
    Json c{{"oid", oid}, {"from_user_id", from}, {"from_user_name", from == "u1" ? "王芳" : "李明"},
           {"content", text}, {"created_at", ++created_}};
    // Extra fields are written last, so they replace a default of the same key.
    for (const auto& [k, v] : extra.items()) c[k] = v;
    return KLTComment::didReceiveComment(c, std::string("m1"));
  }
  // A sent message "m1" with n comments from another user, shown in a row.
  std::shared_ptr<KLTBaseMessageItem> rowWith(std::vector<KLTCommentEntityPtr> comments) {
    message = storeMessage({{"oid", "m1"}});
    // The comments are added inside updateSync and before the row is made, so the first showing
    // already has them.
    message->updateSync([&] { message->addCommentSet(comments); });
    auto row = addRow(message);
    show();
    return row;
  }
  // Returns the first comment part among the row's sub items, or null when the row has none.
  std::shared_ptr<KLTMessageCommentItem> partOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
    for (const auto& part : row->subItems())
      if (auto found = std::dynamic_pointer_cast<KLTMessageCommentItem>(part)) return found;
    return nullptr;
  }
  // Null when the row has no comment part or its sub card is not a comment card. Tests assert the
  // result before they use it.
  std::shared_ptr<KLTMessageCommentCard> cardOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
    auto part = partOf(row);
    return part ? std::dynamic_pointer_cast<KLTMessageCommentCard>(part->subCard()) : nullptr;
  }
  // Texts in label order: front() is the oldest comment shown and back() the newest.
  std::vector<std::string> shownTexts(const KLTMessageCommentCard& card) const {
    std::vector<std::string> out;
    for (const auto& label : card.vComment->labels) out.push_back(label->attributedText()->text());
    return out;
  }
  // Makes n comments by "t2" with oids "k1" to "kn", oldest first. many(2) gives 第1条 and 第2条,
  // which the card shows as 李明：第1条 and 李明：第2条.
  std::vector<KLTCommentEntityPtr> many(int n) {
    std::vector<KLTCommentEntityPtr> out;
    for (int i = 1; i <= n; ++i) out.push_back(comment("k" + std::to_string(i), "t2", "第" + std::to_string(i) + "条"));
    return out;
  }

  // The message of the latest rowWith call, kept so that a test can read its comment list after a
  // change.
  KLTMessageEntityPtr message;

 private:
  // Starts at 0 in each test, because gtest builds a new fixture object per test. The load tests
  // count on this: their answers repeat the same created_at values, from 1 on.
  std::int64_t created_ = 0;
};

TEST_F(CommentCardTest, ShowsTheLatestFourBehindAnExpandRowAndGrowsWhenExpanded) {
  struct Case {
    const char* name;
    int count;
    bool expand;
    std::size_t shown;
    bool row;
  } cases[] = {{"four", 4, false, 4, false}, {"five collapsed", 5, false, 4, true}, {"five expanded", 5, true, 5, true}};
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the row of the case before. The oids start again at "k1" in each case while
    // created_at keeps rising, so the second case has the times 5 to 9.
    section->removeAllItems();
    auto comments = many(c.count);
    auto row = rowWith(comments);
    auto part = partOf(row);
    if (c.expand) {
      auto card = cardOf(row);
      ASSERT_TRUE(card);
      // The expand row is tapped as a user would do it; the short advance lets the card follow
      // before it is looked up again.
      ASSERT_TRUE(screen->driver->tap(card->vComment->btnMore));
      screen->advance(0.1);
    }
    auto card = cardOf(row);
    ASSERT_TRUE(card);
    EXPECT_EQ(part->isExpand(), c.expand);
    ASSERT_EQ(card->vComment->labels.size(), c.shown);
    // The newest comments are the ones shown.
    EXPECT_EQ(shownTexts(*card).back(), "李明：第" + std::to_string(c.count) + "条");
    // The oldest comment shown is count - shown + 1: collapsed with five it is 5 - 4 + 1 = 2, so
    // 第2条 comes first; expanded it is 5 - 5 + 1 = 1.
    EXPECT_EQ(shownTexts(*card).front(), "李明：第" + std::to_string(c.count - static_cast<int>(c.shown) + 1) + "条");
    EXPECT_EQ(screen->driver->isVisible(*card->vComment->vMore), c.row);
    if (c.row) {
      EXPECT_EQ(card->vComment->labTitle->text(), "共5条回复");
      // The arrow has the identity transform while collapsed and another one while expanded.
      EXPECT_EQ(card->vComment->ivArrow->transform() == views::AffineTransform(), !c.expand);
    }
    // The expected height is 36 for the expand row, if there is one, plus the height of each
    // comment shown. The view cuts the sum to a whole number and adds 1, and the card adds 23
    // more. A sum of 136.4 gives 137 for the view and 160 for the card; a sum of exactly 136 gives
    // the same.
    double sum = c.row ? 36 : 0;
    for (const auto& shown : KLTCommentView::showArray(comments, c.expand))
      sum += KLTCommentView::commentTextHeight(shown);
    EXPECT_DOUBLE_EQ(KLTCommentView::commentViewHeight(comments, c.expand), std::trunc(sum) + 1);
    EXPECT_DOUBLE_EQ(part->subCardHeight(), std::trunc(sum) + 1 + 23);
    EXPECT_DOUBLE_EQ(card->frame().height(), std::trunc(sum) + 1 + 23);
    screen->screenshot(std::string("comment-card-") + (c.expand ? "expanded" : c.row ? "collapsed" : "four"));
  }
}

// The ids, not the names, decide what a paragraph says. With an empty to_user_id the 回复 part is
// left out although a name is given, and with an empty from_user_id the text starts at the colon.
TEST_F(CommentCardTest, ParagraphsNameTheAuthorAndTheRepliedToUser) {
  struct Case {
    const char* name;
    Json fields;
    std::string text;
  } cases[] = {
      {"plain", Json{{"from_user_id", "t2"}, {"from_user_name", "李明"}, {"content", "收到"}}, "李明：收到"},
      {"reply", Json{{"from_user_id", "t2"}, {"from_user_name", "李明"}, {"to_user_id", "u1"}, {"to_user_name", "王芳"},
                     {"content", "好的"}},
       "李明回复王芳：好的"},
      {"reply without target", Json{{"from_user_id", "t2"}, {"from_user_name", "李明"}, {"to_user_id", ""},
                                    {"to_user_name", "王芳"}, {"content", "好的"}},
       "李明：好的"},
      {"no author", Json{{"from_user_id", ""}, {"from_user_name", "李明"}, {"content", "匿名"}}, "：匿名"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = c.fields;
    record["oid"] = "p" + std::to_string(++n);
    // The record goes in directly and not through comment(), which would fill in an author name of
    // its own and a time.
    auto entity = KLTComment::didReceiveComment(record, std::string("m1"));
    const auto text = KLTCommentView::showCommentText(entity);
    EXPECT_EQ(text.text(), c.text);
    // The height is that of the whole text in the 12 point system font, wrapped at the screen
    // width less 95, plus 9. On a screen 375 wide the text wraps at 280. The limit of 1e30 leaves
    // the height open, so a long comment is not cut.
    EXPECT_DOUBLE_EQ(KLTCommentView::commentTextHeight(entity),
                     Additional::sizeWithFont(c.text, views::Font::system(12),
                                              {views::Screen::main().bounds().width() - 95, 1e30})
                             .height +
                         9);
  }
}

TEST_F(CommentCardTest, ALongPressOffersCopyAndDeleteAndCopyFillsThePasteboardLater) {
  signIn();
  // Copy when the comment has text, delete when it is the user's own; neither: no menu.
  struct Case {
    const char* name;
    KLTCommentEntityPtr comment;
    std::vector<std::string> titles;
  } cases[] = {
      {"own with text", comment("k1", "u1", "我的评论"), {"复制", "删除"}},
      {"own without text", comment("k2", "u1", ""), {"删除"}},
      {"someone else's with text", comment("k3", "t2", "别人的评论"), {"复制"}},
      {"someone else's without text", comment("k4", "t2", ""), {}},
  };
  std::vector<KLTCommentEntityPtr> comments;
  // Four comments are the most a collapsed card shows in full, so label i belongs to case i. A
  // fifth would push the first one out and shift the pairs.
  for (const auto& c : cases) comments.push_back(c.comment);
  auto row = rowWith(comments);
  auto card = cardOf(row);
  ASSERT_TRUE(card);
  ASSERT_EQ(card->vComment->labels.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(screen->driver->longPress(card->vComment->labels[i]));
    screen->advance(0.5);
    // The titles are compared in order, and the copy step below relies on it by tapping the first
    // button. The last case expects no titles at all.
    EXPECT_EQ(alertTitles(), cases[i].titles);
    if (i == 0) screen->screenshot("comment-menu");
    // An open menu is closed and checked to be gone, so that the next case cannot read the titles
    // of this one.
    if (auto alert = shownAlert()) alert->hide();
    screen->advance(0.5);
    ASSERT_FALSE(shownAlert());
  }

  // Copy puts the text on the pasteboard half a second after the choice.
  ASSERT_TRUE(screen->driver->longPress(card->vComment->labels[0]));
  screen->advance(0.5);
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[0]));
  screen->advance(0.3);
  // 0.3 seconds after the tap the pasteboard is still empty, which only means something because
  // SetUp emptied it. At 0.6 seconds the text is there.
  EXPECT_FALSE(device::Pasteboard::general().string());
  screen->advance(0.3);
  EXPECT_EQ(device::Pasteboard::general().string(), "我的评论");
  screen->advance(2);

  // A comment without text cannot be copied.
  partOf(row)->copyComment(cases[1].comment);
  screen->advance(0.1);
  EXPECT_TRUE(showsText("没有可以复制的文字"));
}

TEST_F(CommentCardTest, DeletingRemovesTheCommentAndAFailedDeleteKeepsIt) {
  signIn();
  const std::string path = AppFixture::pathOf("delete_user_comments", "KLTMsgCommentService");
  auto first = comment("k1", "u1", "第一条");
  auto second = comment("k2", "u1", "第二条");
  auto row = rowWith({first, second});
  auto part = partOf(row);

  server.route("DELETE", path, fixture::Reply::json(Json{{"error", "删除失败"}}, 500));
  // The server answers 500 with an error text. That text must reach the screen, and both comments
  // must stay in the message's list.
  part->removeComment(first, {});
  settle();
  EXPECT_TRUE(showsText("删除失败"));
  EXPECT_EQ(message->commentList().size(), 2u);
  screen->advance(2);

  server.route("DELETE", path, fixture::Reply::json(Json{{"oid", "k1"}}));
  std::vector<KLTCommentEntityPtr> removed;
  part->removeComment(first, [&](const KLTCommentEntityPtr& c) { removed.push_back(c); });
  settle();
  // The failed attempt counts too, so two requests are expected, and back() is the one that
  // succeeded.
  ASSERT_EQ(requestsTo(path).size(), 2u);
  EXPECT_EQ(requestsTo(path).back().queryItem("oid"), "k1");
  // Compares pointers: the callback must run once and hand back the very entity that was passed
  // in.
  EXPECT_EQ(removed, std::vector<KLTCommentEntityPtr>{first});
  ASSERT_EQ(message->commentList().size(), 1u);
  EXPECT_EQ(message->commentList()[0]->oid(), "k2");
  // The row is shown again before the card is read; one label is then left, for "k2".
  show();
  ASSERT_TRUE(cardOf(row));
  EXPECT_EQ(cardOf(row)->vComment->labels.size(), 1u);
}

// A load answered with the comments the card shows leaves the row as it is (no measuring, no drawing); one that
// brings a new comment grows the row and shows it.
TEST_F(CommentCardTest, ALoadWithTheShownCommentsLeavesTheRowAndANewOneGrowsIt) {
  signIn();
  const std::string path = AppFixture::pathOf("get_comments", "KLTMsgCommentService");
  auto row = rowWith({comment("k1", "t2", "收到")});
  auto part = partOf(row);
  // Lets the requests started by showing the row finish, so that the count taken next is a firm
  // base for the loads below.
  settle();
  const auto asked = requestsTo(path).size();
  ASSERT_TRUE(cardOf(row));
  // Keeping the view itself makes a redraw visible: a new view has another address. As this
  // pointer keeps the old view alive, its address cannot be used again.
  const auto drawn = cardOf(row)->vComment;
  const double height = part->subCardHeight();
  // The same comment as the one in the row, down to created_at 1, which comment() gives to the
  // first comment of a test.
  Json comments = Json::array({Json{{"oid", "k1"}, {"message_id", "m1"}, {"from_user_id", "t2"},
                                    {"from_user_name", "李明"}, {"content", "收到"}, {"created_at", 1}}});
  // Captures the list by reference, so a comment pushed later is part of the next answer. The
  // clock moves 121 seconds before each load, and each call is expected to send exactly one
  // request.
  auto answer = [&] {
    server.route("GET", path, namingMessages(Json{{"messages", Json::array({Json{{"comments", comments}}})}}));
    screen->advance(121);
    part->loadComments();
    settle();
  };

  answer();
  // Proves that the load really asked the server. Without it, an unchanged row could just mean
  // that nothing was loaded.
  ASSERT_EQ(requestsTo(path).size(), asked + 1);
  ASSERT_TRUE(cardOf(row));
  EXPECT_EQ(cardOf(row)->vComment, drawn) << "the row was drawn again for the same comments";
  EXPECT_EQ(part->subCardHeight(), height);

  comments.push_back(Json{{"oid", "k2"}, {"message_id", "m1"}, {"from_user_id", "t2"}, {"from_user_name", "李明"},
                          {"content", "明天见"}, {"created_at", 2}});
  answer();
  ASSERT_EQ(requestsTo(path).size(), asked + 2);
  ASSERT_TRUE(cardOf(row));
  EXPECT_NE(cardOf(row)->vComment, drawn);
  EXPECT_EQ(shownTexts(*cardOf(row)), (std::vector<std::string>{"李明：收到", "李明：明天见"}));
  EXPECT_GT(part->subCardHeight(), height);
}

// A long list costs the card what it shows: the count and the newest four, no other comment held. Expanded, it lists
// every comment, read from the store; a load that brings one more moves the count and the four.
TEST_F(CommentCardTest, ALongListShowsItsCountAndNewestFourHoldsNoOtherAndTakesANewOne) {
  signIn();
  const std::string path = AppFixture::pathOf("get_comments", "KLTMsgCommentService");
  constexpr int kComments = 30;
  std::vector<std::weak_ptr<KLTCommentEntity>> made;
  std::shared_ptr<KLTBaseMessageItem> row;
  {
    // The strong pointers live in this block only. After it, an entity survives only if the row,
    // the message or something else still owns it.
    const auto comments = many(kComments);
    made.assign(comments.begin(), comments.end());
    row = rowWith(comments);
  }
  auto part = partOf(row);
  // Counts the first 30 entities that still have an owner anywhere. An expired weak pointer never
  // becomes valid again, so this number can only fall.
  auto held = [&] { return std::count_if(made.begin(), made.end(), [](const auto& c) { return !c.expired(); }); };
  auto newest = [](int last) {
    std::vector<std::string> texts;
    // The four texts that end at `last`: newest(30) runs from 第27条 to 第30条.
    for (int i = last - 3; i <= last; ++i) texts.push_back("李明：第" + std::to_string(i) + "条");
    return texts;
  };
  ASSERT_TRUE(cardOf(row));
  EXPECT_EQ(cardOf(row)->vComment->labTitle->text(), "共30条回复");
  EXPECT_EQ(shownTexts(*cardOf(row)), newest(kComments));
  EXPECT_EQ(held(), 4) << "the row holds comments its card does not show";

  ASSERT_TRUE(screen->driver->tap(cardOf(row)->vComment->btnMore));
  screen->advance(0.1);
  ASSERT_TRUE(cardOf(row));
  ASSERT_EQ(cardOf(row)->vComment->labels.size(), std::size_t(kComments));
  EXPECT_EQ(shownTexts(*cardOf(row)).front(), "李明：第1条");
  // The same button folds the list again, and the card must return to the newest four.
  ASSERT_TRUE(screen->driver->tap(cardOf(row)->vComment->btnMore));
  screen->advance(0.1);
  ASSERT_TRUE(cardOf(row));
  EXPECT_EQ(shownTexts(*cardOf(row)), newest(kComments));
  EXPECT_EQ(held(), 4) << "the collapsed card still holds the list it showed expanded";

  const double height = part->subCardHeight();
  Json comments = Json::array();
  // Repeats the 30 comments with the oids and times they already have, 1 to 30, and adds "k31" as
  // the newest.
  for (int i = 1; i <= kComments + 1; ++i)
    comments.push_back(Json{{"oid", "k" + std::to_string(i)}, {"message_id", "m1"}, {"from_user_id", "t2"},
                            {"from_user_name", "李明"}, {"content", "第" + std::to_string(i) + "条"},
                            {"created_at", i}});
  server.route("GET", path, namingMessages(Json{{"messages", Json::array({Json{{"comments", comments}}})}}));
  screen->advance(121);
  part->loadComments();
  settle();
  ASSERT_TRUE(cardOf(row));
  EXPECT_EQ(cardOf(row)->vComment->labTitle->text(), "共31条回复");
  EXPECT_EQ(shownTexts(*cardOf(row)), newest(kComments + 1));
  EXPECT_EQ(part->subCardHeight(), height) << "four paragraphs of the same height";
  // The card now shows 28 to 31. The entity of 27 is let go, and 31 was never among the first 30,
  // which leaves 28, 29 and 30.
  EXPECT_EQ(held(), 3);
}

TEST_F(CommentCardTest, TheFooterShowsAPositiveCountAndHandsItOnWhenTapped) {
  auto footer = std::make_shared<KLTMessageCommentFooter>(views::Rect(0, 100, 375, 60));
  // The footer is tested alone, put straight into the home view without a message or a row.
  home->view()->addSubview(footer);
  std::vector<std::int64_t> taps;
  footer->onSelectHandler = [&](std::int64_t n) { taps.push_back(n); };
  struct Case {
    std::int64_t count;
    bool shown;
  } cases[] = {{0, false}, {-1, false}, {3, true}};
  // One footer takes all counts in turn, so the order matters: 3 comes last and is the count that
  // the tap below hands on. 0 and -1 hide both the button and the label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    footer->setUnreadCount(c.count);
    screen->advance(0.1);
    EXPECT_EQ(screen->driver->isVisible(*footer->button), c.shown);
    EXPECT_EQ(screen->driver->isVisible(*footer->labCount), c.shown);
  }
  EXPECT_TRUE(showsText("3条新回复..."));
  ASSERT_TRUE(screen->driver->tap(footer->button));
  EXPECT_EQ(taps, std::vector<std::int64_t>{3});
  footer->removeFromSuperview();
}

}  // namespace commentcardtest
