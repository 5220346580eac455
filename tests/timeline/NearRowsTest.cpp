// The class message screen over a long stored history keeps card views only for the rows within two screens of
// its view: rows beyond drop them (keeping their heights, so nothing moves), and a row scrolled back to builds its
// cards again, showing what it showed and answering taps as before: comments, the confirm bar, the resend button,
// revoking in place, and the extra information asked at most once in 120 s. Rows beyond five screens let go of
// their row items and stored messages too, and come back as the store holds their message then. A jump of any
// length lands on cards: every row in view is a card in its cell in the very frame the jump lays out. A message sent
// at the end of the long list ends the list at its card, even when the cards in view grow while the list scrolls.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cards/KLTMessageCellUtil.h"
#include "cards/KLTMessageCommentCard.h"
#include "cards/KLTMessageCommentItem.h"
#include "cards/KLTMessageConfirmCard.h"
#include "cards/KLTMessageConfirmItem.h"
#include "cards/KLTMessageFooterCard.h"
#include "cards/KLTMessageHeaderCard.h"
#include "frame/AppData.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/foundation/Bundle.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "status/KLTConfirmInfoController.h"
#include "status/KLTUserConfirmController.h"
#include "store/KLTComment.h"
#include "store/KLTStoredDeletion.h"
#include "store/KPManagedObject.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTBaseMessageCell.h"
#include "timeline/KLTMessageController.h"
#include "timeline/KLTMessageRowStub.h"
#include "timeline/KLTMessageTipCell.h"
#include "timeline/KLTMessageViewModel.h"
#include "ui/KPLabel.h"

namespace nearrowstest {

using cardstest::kHour;
using cardstest::kNow;
using cardstest::kParent;
using cardstest::kTeacher;
using foundation::Json;

constexpr int kHistory = 120;
const char kRevokedText[] = "王芳撤回了一条消息";

class NearRowsTest : public cardstest::CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
    foundation::Clock::setFixedNow(kNow);
    KLTAppData::appData().setIsHideAddContactHelp(true);
    KLTAppData::appData().setIsHideMessageSendHelp(true);
    clazz = KLTClassEntity::entityWithDictionary(
        Json{{"oid", "c1"}, {"clazz_name", "三年二班"}, {"clazz_number", 80123}, {"clazz_user_count", 2}});
    child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}});
    child->setClazzs({clazz});
  }
  void TearDown() override {
    close();
    foundation::Clock::setNowSource({});
    foundation::Clock::setTimeZone(std::nullopt);
    CardsTest::TearDown();
  }

  // kHistory messages ten minutes apart up to an hour ago, texts of one to three lines; the oldest ones are the
  // ones the cases act on: a message asking for confirmation (its child s1 not yet confirmed), one with the
  // teacher's and another teacher's comment, the teacher's failed one; and the teacher's own message of a minute
  // ago, the newest.
  void storeHistory() {
    const std::int64_t first = kNow - kHour - (kHistory - 1) * 10 * 60 * 1000;
    for (int i = 0; i < kHistory; ++i) {
      std::string oid = "m" + std::to_string(i);
      Json fields{{"oid", oid}, {"created_at", first + i * 10 * 60 * 1000},
                  {"content", std::string(static_cast<std::size_t>(1 + i % 3) * 30, 'x') + oid}};
      if (i == 1) fields = Json{{"oid", "confirm"}, {"created_at", first + i * 10 * 60 * 1000}, {"confirm_status", 1}};
      if (i == 2) fields["oid"] = "commented";
      if (i == 3) fields.merge_patch(Json{{"oid", "failed"}, {"send_user_id", "u1"}});
      storeMessage(fields, i == 3 ? std::optional<std::int64_t>(2) : std::nullopt);
    }
    auto confirm = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("confirm"));
    confirm->updateSync([&] { confirm->addMessageConfirmInfo("s1", 0); });
    auto commented = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), std::string("commented"));
    auto comment = [](const std::string& oid, const std::string& from, const std::string& name) {
      return KLTComment::didReceiveComment(Json{{"oid", oid}, {"from_user_id", from}, {"from_user_name", name},
                                                {"content", "收到"}, {"created_at", oid == "k1" ? 1 : 2}},
                                           std::string("commented"));
    };
    auto mine = comment("k1", "u1", "王芳");
    auto theirs = comment("k2", "t2", "李明");
    commented->updateSync([&] { commented->addCommentSet({mine, theirs}); });
    storeMessage({{"oid", "own"}, {"created_at", kNow - 60 * 1000}, {"send_user_id", "u1"}});
  }

  // The real screen, for the teacher's class or the parent's child in it, pushed and shown at its newest message.
  void open(std::int64_t role) {
    controller = views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
    ASSERT_TRUE(controller);
    controller->setClassEntity(clazz);
    if (role == kParent) controller->setStudentEntity(child);
    navigation = std::make_shared<views::NavigationController>(home);
    screen->window->setRootViewController(navigation);
    screen->advance(0.3);
    navigation->pushViewController(controller, false);
    screen->advance(0.5);
    ASSERT_TRUE(controller->messageViewModel);
    list = controller->messageViewModel;
  }
  void close() {
    list.reset();
    if (navigation) navigation->setViewControllers({}, false);
    screen->advance(0.5);
    navigation.reset();
    controller.reset();
  }
  std::shared_ptr<views::TableView> table() const { return list->table(); }

  // Scrolls to the list's top until it holds every stored message.
  void readEverything() {
    for (int i = 0; i < 100 && (list->windowStart() || list->isLoadingOlderWindow()); ++i) {
      table()->setContentOffset({0, table()->minimumContentOffset().y});
      KPManagedObject::storage()->storageQueue()->sync([] {});
      screen->advance(0.1);
    }
    ASSERT_FALSE(list->windowStart());
    settle();
  }
  // Moves the list half a screen at a time to the offset, as a scroll does.
  void scrollTo(double y) {
    const double step = table()->bounds().height() / 2;
    y = std::clamp(y, table()->minimumContentOffset().y, table()->maximumContentOffset().y);
    while (std::abs(table()->contentOffset().y - y) > 0.5) {
      const double now = table()->contentOffset().y;
      table()->setContentOffset({0, now < y ? std::min(y, now + step) : std::max(y, now - step)});
      screen->advance(0.02);
    }
    settle();
  }
  void scrollToTop() { scrollTo(table()->minimumContentOffset().y); }
  void scrollToBottom() { scrollTo(table()->maximumContentOffset().y); }
  // The row's top a third of a screen below the view's top.
  void scrollToRow(const std::string& oid) {
    const auto index = rowIndexOf(oid);
    ASSERT_TRUE(index) << oid;
    scrollTo(table()->rectForRow({0, *index}).y() - table()->bounds().height() / 3);
  }
  // Away from the row by more than the margin, and back.
  void roundTrip(const std::string& oid) {
    auto row = rowOf(oid);
    ASSERT_TRUE(row);
    const double y = table()->rectForRow(*row->indexPath()).y();
    if (y < table()->contentSize().height / 2) scrollToBottom();
    else scrollToTop();
    ASSERT_FALSE(row->holdsSubCards());
    scrollToRow(oid);
  }

  // The row of the message, a far one's place holder too.
  std::optional<std::int64_t> rowIndexOf(const std::string& oid) const {
    if (auto row = rowOf(oid)) return row->indexPath()->row;
    auto message = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), oid);
    if (!message) return std::nullopt;
    std::int64_t index = 0;
    for (const auto& item : list->tableManager()->sections().front()->items()) {
      auto stub = std::dynamic_pointer_cast<KLTMessageRowStub>(item);
      if (stub && stub->objectId() == message->managedObject()->objectId()) return index;
      ++index;
    }
    return std::nullopt;
  }
  std::shared_ptr<KLTBaseMessageItem> rowOf(const std::string& oid) const {
    for (const auto& item : list->tableManager()->sections().front()->items())
      if (auto row = std::dynamic_pointer_cast<KLTBaseMessageItem>(item))
        if (row->datasource().valueForKeyPath("oid") == Json(oid)) return row;
    return nullptr;
  }
  template <class Card>
  std::shared_ptr<Card> cardOf(const std::string& oid) const {
    auto row = rowOf(oid);
    if (!row) return nullptr;
    for (const auto& part : row->subItems())
      if (auto card = std::dynamic_pointer_cast<Card>(part->subCard())) return card;
    return nullptr;
  }
  std::vector<std::shared_ptr<KLTBaseMessageSubCard>> cardsOf(const std::string& oid) const {
    std::vector<std::shared_ptr<KLTBaseMessageSubCard>> cards;
    for (const auto& part : rowOf(oid)->subItems()) cards.push_back(part->subCard());
    return cards;
  }

  // Every message row holds its cards exactly when it lies within two screens of the view.
  void expectCardsOnlyNearTheView() const {
    const auto view = table()->bounds();
    const double margin = 2 * view.height();
    std::int64_t index = 0;
    std::size_t holding = 0, rows = 0;
    for (const auto& item : list->tableManager()->sections().front()->items()) {
      const auto rect = table()->rectForRow({0, index++});
      auto row = std::dynamic_pointer_cast<KLTBaseMessageItem>(item);
      if (!row) continue;
      ++rows;
      const bool near = rect.maxY() > view.minY() - margin && rect.minY() < view.maxY() + margin;
      EXPECT_EQ(row->holdsSubCards(), near) << "row " << index - 1 << " at " << rect.y() << ", view at "
                                            << view.y();
      if (near) {
        ++holding;
        for (const auto& part : row->subItems()) EXPECT_EQ(part->subCard() != nullptr, part->subCardClass() != nullptr);
      }
    }
    EXPECT_EQ(list->nearRows().heldRows(), holding);
    EXPECT_LE(holding, std::max<std::size_t>(rows / 3, 30));
  }
  // Every row's place in the list.
  std::vector<views::Rect> rowRects() const {
    std::vector<views::Rect> rects;
    for (std::int64_t i = 0; i < table()->numberOfRows(0); ++i) rects.push_back(table()->rectForRow({0, i}));
    return rects;
  }
  // Requests for the message's comments and its view count so far.
  std::size_t extraInfoRequests(const std::string& oid) const {
    std::size_t count = 0;
    for (const auto* op : {"get_comments", "get_clazz_message_view"}) {
      const auto path = pathOf(op, std::string(op) == "get_comments" ? "KLTMsgCommentService" : "KLTMessageService");
      for (const auto& request : requestsTo(path)) {
        const auto ids = request.queryItem("message_ids").value_or(request.field("message_ids").value_or(""));
        if (("," + ids + ",").find("," + oid + ",") != std::string::npos) ++count;
      }
    }
    return count;
  }

  // Every row in view shows as itself: a message row in a message cell that holds the row's cards, never a place
  // holder or a cell without cards.
  void expectRowsInViewShown(const std::string& when) const {
    SCOPED_TRACE(when);
    const auto paths = table()->indexPathsForRowsInRect(table()->bounds());
    ASSERT_FALSE(paths.empty());
    std::size_t messages = 0;
    for (const auto& path : paths) {
      auto item = list->tableManager()->itemAt(path);
      EXPECT_FALSE(std::dynamic_pointer_cast<KLTMessageRowStub>(item)) << "row " << path.row << " is a place holder";
      auto row = std::dynamic_pointer_cast<KLTBaseMessageItem>(item);
      if (!row) continue;
      ++messages;
      auto cell = std::dynamic_pointer_cast<KLTBaseMessageCell>(table()->cellForRow(path));
      EXPECT_TRUE(cell) << "row " << path.row << " has no message cell";
      if (!cell) continue;
      for (const auto& part : row->subItems()) {
        if (!part->subCardClass()) continue;
        EXPECT_TRUE(part->subCard() && part->subCard()->superview() == cell->vGesture())
            << "row " << path.row << ": its " << part->subCardClassName() << " is not in its cell";
      }
    }
    EXPECT_GT(messages, 0u);
  }

  KLTClassEntityPtr clazz;
  KLTStudentEntityPtr child;
  std::shared_ptr<KLTMessageController> controller;
  std::shared_ptr<views::NavigationController> navigation;
  std::shared_ptr<KLTMessageViewModel> list;
};

TEST_F(NearRowsTest, RowsBeyondTwoScreensHoldNoCardsAndNothingMoves) {
  signIn(kTeacher);
  storeHistory();
  open(kTeacher);
  expectCardsOnlyNearTheView();
  readEverything();
  // At the top, in the middle, back at the bottom: only the rows near the view hold cards, and every row keeps its
  // place (the heights stay with the rows), so the list's length and the rows in view do not move.
  const auto rects = rowRects();
  const auto length = table()->contentSize().height;
  ASSERT_GT(length, 12 * table()->bounds().height());
  for (const double y : {table()->minimumContentOffset().y, length / 2, table()->maximumContentOffset().y}) {
    SCOPED_TRACE(y);
    scrollTo(y);
    expectCardsOnlyNearTheView();
    EXPECT_EQ(rowRects(), rects);
    EXPECT_EQ(table()->contentSize().height, length);
  }
}

TEST_F(NearRowsTest, AFarRowLetsGoOfItsItemAndComesBackAsItsMessageIsStoredThen) {
  enum class Change { None, LongerText, Revoked, Deleted };
  struct Case {
    const char* name;
    std::string oid;
    Change change;
  };
  const std::vector<Case> cases = {
      {"an unchanged row comes back equal, its comments with it", "commented", Change::None},
      {"a text made longer while far shows in a taller row", "m5", Change::LongerText},
      {"a message revoked while far comes back as its tip", "m6", Change::Revoked},
      {"a message deleted while far leaves the list", "m7", Change::Deleted},
  };
  const std::string longer = std::string(200, 'y');
  signIn(kTeacher);
  storeHistory();
  open(kTeacher);
  readEverything();  // at the top, where the cases' rows are
  struct Before {
    std::weak_ptr<KLTBaseMessageItem> item;
    std::weak_ptr<KLTMessageEntity> message;
    std::int64_t index;
    double height;
    std::vector<std::pair<std::string, double>> parts;
  };
  std::map<std::string, Before> before;
  for (const auto& c : cases) {
    auto row = rowOf(c.oid);
    ASSERT_TRUE(row) << c.oid;
    Before b{row, row->datasource().object<KLTMessageEntity>(), row->indexPath()->row,
             table()->rectForRow(*row->indexPath()).height(), {}};
    for (const auto& part : row->subItems()) b.parts.emplace_back(part->subCardClassName(), part->subCardHeight());
    before[c.oid] = b;
  }

  // At the newest message the oldest rows hold place holders: their row items and messages are gone.
  scrollToBottom();
  std::size_t messageRows = 0, stubs = 0;
  for (const auto& item : list->tableManager()->sections().front()->items()) {
    if (std::dynamic_pointer_cast<KLTMessageRowStub>(item)) ++stubs;
    if (std::dynamic_pointer_cast<KLTMessageRowStub>(item) || std::dynamic_pointer_cast<KLTBaseMessageItem>(item))
      ++messageRows;
  }
  EXPECT_EQ(messageRows, std::size_t(kHistory + 1));
  EXPECT_EQ(list->itemRows() + stubs, messageRows);
  EXPECT_LT(list->itemRows(), messageRows / 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& b = before[c.oid];
    EXPECT_TRUE(b.item.expired());
    EXPECT_TRUE(b.message.expired());
    auto stub = std::dynamic_pointer_cast<KLTMessageRowStub>(list->tableManager()->itemAt({0, b.index}));
    ASSERT_TRUE(stub);
    EXPECT_EQ(table()->rectForRow({0, b.index}).height(), b.height);
  }

  // Meanwhile the messages change in the store.
  for (const auto& c : cases) {
    auto message = KLTMessageEntity::findByUserIdMessageId(std::string("u1"), c.oid);
    ASSERT_TRUE(message);
    if (c.change == Change::LongerText) message->updateSync([&] { message->setContent(longer); });
    if (c.change == Change::Revoked) KLTMessage::revokeMessage(c.oid, std::string(kRevokedText));
    if (c.change == Change::Deleted) KLTStoredDeletion::deleteSync(*message);
  }

  // Back to the top half a screen at a time: the rows in view never move, neither in the scroll's own turn nor when
  // the messages read meanwhile come in (a taller row, a tip, a row gone, all above the view).
  const double step = table()->bounds().height() / 2;
  auto inView = [&] {
    std::map<const views::TableFormItem*, double> at;
    for (const auto& path : table()->indexPathsForVisibleRows())
      at[list->tableManager()->itemAt(path).get()] = table()->rectForRow(path).y() - table()->contentOffset().y;
    return at;
  };
  auto expectInPlace = [&](const std::map<const views::TableFormItem*, double>& was, double by) {
    std::size_t compared = 0;
    for (const auto& path : table()->indexPathsForVisibleRows())
      if (auto found = was.find(list->tableManager()->itemAt(path).get()); found != was.end()) {
        ++compared;
        EXPECT_DOUBLE_EQ(table()->rectForRow(path).y() - table()->contentOffset().y, found->second + by);
      }
    EXPECT_GT(compared, 0u);
  };
  while (table()->contentOffset().y > table()->minimumContentOffset().y + 0.5) {
    const auto was = inView();
    const double y = std::max(table()->minimumContentOffset().y, table()->contentOffset().y - step);
    const double by = table()->contentOffset().y - y;
    table()->setContentOffset({0, y});
    expectInPlace(was, by);
    const auto moved = inView();
    KPManagedObject::storage()->storageQueue()->sync([] {});
    screen->advance(0.02);
    expectInPlace(moved, 0);
  }
  settle();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& b = before[c.oid];
    auto row = rowOf(c.oid);
    switch (c.change) {
      case Change::None: {
        ASSERT_TRUE(row);
        EXPECT_EQ(row->indexPath()->row, b.index);
        std::vector<std::pair<std::string, double>> parts;
        for (const auto& part : row->subItems()) parts.emplace_back(part->subCardClassName(), part->subCardHeight());
        EXPECT_EQ(parts, b.parts);
        EXPECT_EQ(table()->rectForRow(*row->indexPath()).height(), b.height);
        auto comments = cardOf<KLTMessageCommentCard>(c.oid);
        ASSERT_TRUE(comments);
        EXPECT_EQ(comments->vComment->labels.size(), 2u);
        break;
      }
      case Change::LongerText:
        ASSERT_TRUE(row);
        EXPECT_EQ(KLTMessageCellUtil::messageContentText(row->datasource()), longer);
        EXPECT_GT(table()->rectForRow(*row->indexPath()).height(), b.height);
        break;
      case Change::Revoked: {
        EXPECT_FALSE(row);
        std::size_t tips = 0;
        for (const auto& item : list->tableManager()->sections().front()->items())
          if (auto tip = std::dynamic_pointer_cast<KLTMessageTipItem>(item))
            tips += tip->datasource().json() && *tip->datasource().json() == Json(kRevokedText);
        EXPECT_EQ(tips, 1u);
        break;
      }
      case Change::Deleted:
        EXPECT_FALSE(row);
        EXPECT_FALSE(KLTMessageGroup::containMessageOrNotice(list->datasource(), Json{{"oid", c.oid}}));
        break;
    }
  }
  // Nothing is left of the far rows near the top: every row within the keeping margin has its row item again.
  for (const auto& path : table()->indexPathsForVisibleRows())
    EXPECT_FALSE(std::dynamic_pointer_cast<KLTMessageRowStub>(list->tableManager()->itemAt(path)));
}

TEST_F(NearRowsTest, ARowScrolledBackToShowsTheSameCardsAndTheyWork) {
  enum class Act { CommentTap, CommentLongPress, ConfirmBar, ConfirmButton, Resend, Revoke };
  struct Case {
    const char* name;
    std::int64_t role;
    std::string oid;
    Act act;
  };
  const std::vector<Case> cases = {
      {"a tap on another's comment answers it", kTeacher, "commented", Act::CommentTap},
      {"a long press on one's own comment offers its menu", kTeacher, "commented", Act::CommentLongPress},
      {"the teacher's confirm bar opens the detail", kTeacher, "confirm", Act::ConfirmBar},
      {"the parent's confirm button opens the confirm screen", kParent, "confirm", Act::ConfirmButton},
      {"the resend button sends the failed message again", kTeacher, "failed", Act::Resend},
      {"revoking puts a tip in the card's place", kTeacher, "own", Act::Revoke},
  };
  const auto revokePath = pathOf("delete_clazz_message", "KLTMessageService");
  server.route("*", revokePath, fixture::Reply::json(Json{{"oid", "own"}, {"content", kRevokedText}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    storeHistory();
    open(c.role);
    readEverything();
    scrollToRow(c.oid);
    const auto before = cardsOf(c.oid);
    const auto texts = screen->driver->visibleTexts();
    std::vector<views::Rect> frames;
    for (const auto& card : before)
      if (card) frames.push_back(card->frame());
    ASSERT_FALSE(frames.empty());

    roundTrip(c.oid);
    // New cards, in the same places, showing the same.
    const auto after = cardsOf(c.oid);
    ASSERT_EQ(after.size(), before.size());
    std::vector<views::Rect> framesAfter;
    for (std::size_t i = 0; i < after.size(); ++i) {
      ASSERT_EQ(after[i] != nullptr, before[i] != nullptr) << i;
      if (!after[i]) continue;
      EXPECT_NE(after[i], before[i]) << i;
      ASSERT_TRUE(after[i]->superview()) << i;
      framesAfter.push_back(after[i]->frame());
    }
    EXPECT_EQ(framesAfter, frames);
    EXPECT_EQ(screen->driver->visibleTexts(), texts);

    auto row = rowOf(c.oid);
    std::vector<std::string> log;
    list->onCommentAtClickHandler = [&](const views::DataRecord& m, const KLTCommentEntityPtr& comment) {
      log.push_back(m.valueForKeyPath("oid")->get<std::string>() + ":" + comment->oid().value_or(""));
    };
    switch (c.act) {
      case Act::CommentTap:
      case Act::CommentLongPress: {
        auto comments = cardOf<KLTMessageCommentCard>(c.oid);
        ASSERT_TRUE(comments);
        ASSERT_EQ(comments->vComment->labels.size(), 2u);
        if (c.act == Act::CommentTap) {
          ASSERT_TRUE(screen->driver->tap(comments->vComment->labels[1]));
          screen->advance(1);
          EXPECT_EQ(log, std::vector<std::string>{"commented:k2"});
        } else {
          ASSERT_TRUE(screen->driver->longPress(comments->vComment->labels[0]));
          screen->advance(0.5);
          EXPECT_EQ(alertTitles().size(), 2u);  // copy and delete
          screen->prompt->hidePopView();
        }
        break;
      }
      case Act::ConfirmBar:
      case Act::ConfirmButton: {
        auto confirm = cardOf<KLTMessageConfirmCard>(c.oid);
        ASSERT_TRUE(confirm);
        ASSERT_TRUE(screen->driver->tap(c.act == Act::ConfirmBar ? std::static_pointer_cast<views::View>(
                                                                       confirm->vNoticeProcess()->button())
                                                                 : confirm->confirmButton()));
        screen->advance(1);
        if (c.act == Act::ConfirmBar) {
          auto info = std::dynamic_pointer_cast<KLTConfirmInfoController>(navigation->topViewController());
          ASSERT_TRUE(info);
          EXPECT_EQ(info->index, 1);
          EXPECT_EQ(info->messageObj->oid(), "confirm");
        } else {
          auto confirmScreen = std::dynamic_pointer_cast<KLTUserConfirmController>(navigation->topViewController());
          ASSERT_TRUE(confirmScreen);
          EXPECT_EQ(confirmScreen->messageObj->oid(), "confirm");
        }
        break;
      }
      case Act::Resend: {
        auto header = cardOf<KLTMessageHeaderCard>(c.oid);
        ASSERT_TRUE(header);
        std::vector<std::int64_t> states;
        auto message = row->datasource().object<KLTMessageEntity>();
        auto sub = message->didChangeSendState().subscribe([&](const std::optional<Json>& v) {
          if (v) states.push_back(v->get<std::int64_t>());
        });
        ASSERT_TRUE(screen->driver->tap(header->vState()->btnReload()));
        screen->advance(0.3);  // the sender pool's turn
        EXPECT_TRUE(waitUntil([&] { return !states.empty(); }));
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), KLTMessageSendStateSending);
        sub.dispose();
        break;
      }
      case Act::Revoke: {
        const auto index = row->indexPath()->row;
        auto cell = std::dynamic_pointer_cast<KLTBaseMessageCell>(table()->cellForRow(*row->indexPath()));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(screen->driver->longPress(cell->vGesture()));
        screen->advance(0.5);
        ASSERT_TRUE(screen->driver->tapText(foundation::localized("ALERT_BUTTON_REVOKE")));
        settle();
        ASSERT_EQ(requestsTo(revokePath).size(), 1u);
        EXPECT_TRUE(waitUntil([&] {
          auto tip = list->tableManager()->itemAt({0, index});
          return tip && tip->datasource().json() && *tip->datasource().json() == Json(kRevokedText);
        }));
        EXPECT_FALSE(rowOf("own"));
        break;
      }
    }
    close();
    server.clearRequests();
  }
}

TEST_F(NearRowsTest, ACardBuiltAgainAsksForItsExtraInformationOnceIn120Seconds) {
  signIn(kTeacher);
  storeHistory();
  open(kTeacher);
  readEverything();
  scrollToRow("commented");
  // Its comments and its view count, once each.
  EXPECT_EQ(extraInfoRequests("commented"), 2u);
  screen->advance(60);
  roundTrip("commented");
  EXPECT_EQ(extraInfoRequests("commented"), 2u);
  screen->advance(61);
  roundTrip("commented");
  EXPECT_EQ(extraInfoRequests("commented"), 4u);
}

TEST_F(NearRowsTest, EveryRowInViewIsACardInTheFrameAJumpBringsItIn) {
  for (const auto role : {kTeacher, kParent}) {
    SCOPED_TRACE(role == kTeacher ? "teacher" : "parent");
    signIn(role);
    storeHistory();
    open(role);
    ASSERT_FALSE(HasFatalFailure());
    readEverything();
    ASSERT_GT(table()->contentSize().height, 12 * table()->bounds().height());
    scrollToBottom();
    // 4,000 points toward the oldest message at once, and back; then the whole list to its top and to its end.
    table()->setContentOffset({0, table()->contentOffset().y - 4000});
    expectRowsInViewShown("4,000 points up, in the same frame");
    screen->advance(3);
    expectRowsInViewShown("4,000 points up, 3 s later");
    table()->setContentOffset({0, table()->contentOffset().y + 4000});
    expectRowsInViewShown("4,000 points down");
    table()->setContentOffset(table()->minimumContentOffset());
    expectRowsInViewShown("to the top");
    table()->setContentOffset(table()->maximumContentOffset());
    expectRowsInViewShown("to the end");
    screen->advance(3);
    expectRowsInViewShown("at the end, 3 s later");
    close();
  }
}

TEST_F(NearRowsTest, AMessageSentWhileTheCardsInViewGrowEndsTheListAtItsCard) {
  signIn(kTeacher);
  storeHistory();
  open(kTeacher);
  readEverything();
  scrollToBottom();
  // Two minutes on, the cards shown again ask for their comments, and each has a new one.
  screen->advance(121);
  server.route("*", pathOf("get_comments", "KLTMsgCommentService"), [](const fixture::RecordedRequest& request) {
    auto ids = request.queryItem("message_ids").value_or(request.field("message_ids").value_or(""));
    const auto oid = ids.substr(0, ids.find(','));
    const Json comment{{"oid", oid + "-k"}, {"message_id", oid}, {"from_user_id", "p9"}, {"from_user_name", "王丽华"},
                       {"content", "收到，谢谢老师，我们会按时完成的"}, {"created_at", kNow}};
    return fixture::Reply::json(Json{{"messages", Json::array({Json{{"oid", oid}, {"comments", Json::array({comment})}}})}});
  });
  auto mine = storeMessage({{"oid", "sent"}, {"created_at", kNow}, {"send_user_id", "u1"}, {"content", "明天春游"}}, 0);
  foundation::NotificationCenter::defaultCenter().post(KLTWillSendMessageNotification, std::any(mine));
  // The comments come while the list scrolls to the new card.
  ASSERT_TRUE(waitUntil([&] { return !requestsTo(pathOf("get_comments", "KLTMsgCommentService")).empty(); }));
  settle();
  screen->advance(1);
  auto row = rowOf("sent");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->indexPath()->row, table()->numberOfRows(0) - 1);
  const auto last = table()->rectForRow(*row->indexPath());
  EXPECT_EQ(table()->contentOffset().y, last.maxY() - table()->bounds().height());
}

}  // namespace nearrowstest
