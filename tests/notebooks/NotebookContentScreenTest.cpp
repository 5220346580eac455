// The content screen of a notebook: its back title, pages with the load-more footer and month sections, the empty
// text, the tag picker and filter (a late reply of an old filter is dropped), opening entries, the notebook menu
// for a parent, and the rename that the screen follows.
#include <gtest/gtest.h>

#include "NotebookScreensFixture.h"
#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTHomeworkViewController.h"
#include "ui/KLTWhiteAlert.h"

namespace notebookcontentscreentest {

using namespace notebookstest;

// Drives a notebook's content screen from the outside. A test sets the server's answers first,
// because opening the screen sends requests at once, then opens it, taps through the driver and
// advances the screen's time. Results are read from two sides: the requests the server recorded,
// and the rows, texts and controllers the screen holds. Waits combine a request count with idle(),
// as idle() alone can be true before a new request has started. The static helpers read the table
// through the view model, so they work for any instance of the screen.
class NotebookContentScreenTest : public NotebookScreensTest {
 protected:
  // Sums over all sections, because the entries are split by month: a page of 15 that reaches into
  // two months has no single section with 15 rows.
  static std::int64_t rowCount(const KLTSelectedNoteController& c) {
    std::int64_t n = 0;
    auto table = c.seletedNoteViewModel->table();
    for (std::int64_t s = 0; s < table->numberOfSections(); ++s) n += table->numberOfRows(s);
    return n;
  }
  // Gives nullopt for a missing item, for an item that holds no entry and for an entry without an
  // oid, so a comparison with an expected oid fails instead of dereferencing null.
  static std::optional<std::string> oidAt(const KLTSelectedNoteController& c, std::int64_t section, std::int64_t row) {
    auto item = c.seletedNoteViewModel->itemAt({section, row});
    return item && item->entry() ? item->entry()->oid : std::nullopt;
  }
  // Takes the last alert the driver finds, or null when there is none. Check the result before
  // using its buttons.
  std::shared_ptr<KLTWhiteAlert> alert() const {
    auto all = screen->driver->findAll<KLTWhiteAlert>();
    return all.empty() ? nullptr : all.back();
  }
  // An ASSERT in here leaves only this helper, not the calling test, so callers still assert on
  // the menu row they tap next. It needs a screen that has an action button, which the teacher's
  // screen lacks.
  void openMenu(const KLTSelectedNoteController& c) {
    ASSERT_TRUE(c.seletedNoteViewNavModel->actionButton());
    ASSERT_TRUE(screen->driver->tap(c.seletedNoteViewNavModel->actionButton()));
    screen->advance(1);
  }
};

TEST_F(NotebookContentScreenTest, BackTitleCutsBothNamesOnCharacterBoundaries) {
  struct Case {
    const char* book;
    const char* child;
    const char* title;
  };
  // The limits are five for the notebook and three for the child, counted in UTF-16 units. "小😀明"
  // is three characters but four units, so it is cut after the emoji, at exactly three. In
  // "一二三四😀六" the fifth unit is the first half of the emoji, so the cut moves back to four
  // characters.
  const Case cases[] = {
      {"一二三四五六七", "小明同学", "一二三四五…<小明同…>"},
      {"一二三四五", "小明明", "一二三四五<小明明>"},
      {"一二三四😀六", "小😀明", "一二三四…<小😀…>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.book);
    // Takes a copy of the fixture's first child and renames it and its first notebook; with no
    // other choice made, that notebook supplies the title.
    Json child = twoChildrenReply()["student_review_books"][0];
    child["name"] = c.child;
    child["review_books"][0]["name"] = c.book;
    auto model = KPBaseModel::make<KLTChildNotebookModel>(child);
    KLTSelectedNoteController screenOf;
    screenOf.setData(model);
    EXPECT_EQ(screenOf.normalBackTitle(), c.title);
    // The bar shows the title whole: it is not cut again, and keeps its closing ">".
    screenOf.setBackTitle(screenOf.normalBackTitle());
    EXPECT_EQ(screenOf.backTitle(), c.title);
  }
}

TEST_F(NotebookContentScreenTest, PagesOfFifteenWithTheFooterAndMonthSections) {
  // 15 entries from July 20 backwards: July and June.
  const Json first = pageOf(15, localMs(2026, 7, 10));
  // Set before openContent(), which already asks for the first page.
  answerReview("get_review_books_content", contentReply(first));
  auto content = openContent();
  const auto* r = lastRequestTo("get_review_books_content");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->queryItem("review_book_id"), "b1");
  EXPECT_EQ(r->queryItem("student_id"), "s1");
  // An unfiltered first page sends neither parameter. A cursor here would make the server skip the
  // newest entries.
  EXPECT_FALSE(r->queryItem("tag_id"));
  EXPECT_FALSE(r->queryItem("last_created_at"));
  auto& model = *content->seletedNoteViewModel;
  // Exactly 15 entries count as a full page, so more are expected and the footer shows. The second
  // page below has 3, which ends the paging.
  EXPECT_TRUE(model.hasLoadMore());
  auto table = model.table();
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(rowCount(*content), 15);
  const auto& sections = model.tableManager()->sections();
  // Each header shows its group's month, in the content model's order of groups.
  const auto& groups = content->notebookModel->groups();
  ASSERT_EQ(groups.size(), 2u);
  // Compares the group objects themselves and not just their month texts, so the header must
  // belong to the very group at the same index.
  for (std::size_t i = 0; i < 2; ++i) {
    auto header = std::dynamic_pointer_cast<KLTSelectedNotebookSectionView>(sections[i]->headerView());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->group(), groups[i]);
  }
  // The groups run from the oldest month to the newest, although the server sends the newest
  // entries first. The first header is therefore the earlier of the two months.
  EXPECT_EQ(textsIn(sections[0]->headerView()), (std::vector<std::string>{*groups[0]->month}));
  EXPECT_DOUBLE_EQ(*sections[0]->headerHeight(), 98.5);
  screen->screenshot("notebooks-content-month-sections");

  // The "p" prefix gives this page oids of its own. The content model skips entries it already
  // has, so repeated oids would not bring the count to 18.
  answerReview("get_review_books_content", contentReply(pageOf(3, localMs(2026, 6, 20), "p")));
  KPRefresh::beginRefreshMore(*table);
  // Waits for the second request as well as for idle(), which may still be true just after the
  // refresh begins.
  waitUntil([&] { return requestsTo("get_review_books_content") == 2 && idle(); });
  r = lastRequestTo("get_review_books_content");
  // The cursor is the updated_at of the last entry in reply order, despite its name. The table's
  // last row would be wrong here: it lies in the newest month, and paging from it would fetch the
  // older entries again.
  EXPECT_EQ(r->queryItem("last_created_at"), std::to_string(first.back()["updated_at"].get<std::int64_t>()));
  EXPECT_EQ(rowCount(*content), 18);
  EXPECT_FALSE(model.hasLoadMore());
}

TEST_F(NotebookContentScreenTest, AnEmptyNotebookShowsItsTextAndHidesTheBar) {
  // Keeps the senders as plain addresses, which are only compared and never dereferenced.
  std::vector<const void*> noData;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      kKLTReviewNotebookHasNoDataNotification,
      [&](const foundation::Notification& n) { noData.push_back(n.sender); });
  answerReview("get_review_books_content", contentReply(Json::array()));
  auto content = openContent();
  auto& model = *content->seletedNoteViewModel;
  EXPECT_TRUE(showsText("该复习本还没有添加习题。"));
  EXPECT_TRUE(model.table()->isHidden());
  EXPECT_TRUE(model.topManagerBar()->isHidden());
  // Checks two things at once: the notification came exactly once, and its sender is this screen's
  // own view model.
  EXPECT_EQ(noData, (std::vector<const void*>{&model}));
}

TEST_F(NotebookContentScreenTest, TheTagPickerFiltersAndAnEmptyFilterKeepsTheBar) {
  // The tags fail at first: a tap on the bar asks again and opens the picker on the reply.
  answerReview("get_review_books_review_book_tags", Json{{"error", "忙"}}, 400);
  // The failed tag request does not stop the entries from loading; it only leaves the tag array
  // empty, and that makes the tap below ask again.
  auto content = openContent();
  auto& model = *content->seletedNoteViewModel;
  EXPECT_TRUE(model.filterTagsArray.empty());
  answerReview("get_review_books_review_book_tags",
               Json{{"review_book_tags", {{{"oid", "g1"}, {"value", "易错"}}, {{"oid", "g2"}, {"value", "计算"}}}}});
  ASSERT_TRUE(screen->driver->tap(model.topManagerBar()));
  waitUntil([&] { return requestsTo("get_review_books_review_book_tags") == 2 && idle(); });
  screen->advance(1);
  // Two tags from the server plus "全部习题", which the screen puts in front. So picker index 0 means
  // no filter, and the server's first tag is index 1.
  ASSERT_EQ(model.filterTagsArray.size(), 3u);
  EXPECT_EQ(model.filterTagsArray[0]->value, "全部习题");
  // The missing key is what leaves tag_id out of the request when this choice is taken.
  EXPECT_FALSE(model.filterTagsArray[0]->key);
  EXPECT_EQ(model.filterTagsArray[1]->key, "g1");
  EXPECT_TRUE(model.hasShowTagPanel());
  ASSERT_TRUE(model.popShowView);
  screen->screenshot("notebooks-content-tag-picker");

  // "全部习题" as the first choice does not reload.
  const auto before = requestsTo("get_review_books_content");
  // Index 0 is already the current filter, so choosing it just closes the picker.
  model.selectedTopBarIndex(0);
  screen->advance(1);
  EXPECT_EQ(requestsTo("get_review_books_content"), before);
  EXPECT_FALSE(model.hasShowTagPanel());

  // A tag whose result is empty: the empty text, and the bar stays to change the filter again.
  answerReview("get_review_books_content", contentReply(Json::array()));
  ASSERT_TRUE(screen->driver->tap(model.topManagerBar()));
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tapText("易错"));
  // Counts are relative to the number taken before any filter was chosen: the tag adds one
  // request, and going back to all entries adds the second.
  waitUntil([&] { return requestsTo("get_review_books_content") == before + 1 && idle(); });
  screen->advance(1);
  EXPECT_EQ(lastRequestTo("get_review_books_content")->queryItem("tag_id"), "g1");
  // A new filter starts again at its first page. The old list's cursor would cut off the newest
  // entries of the tag.
  EXPECT_FALSE(lastRequestTo("get_review_books_content")->queryItem("last_created_at"));
  // The notebook has entries: the text speaks of the tag.
  EXPECT_TRUE(showsText("没有标签为“易错”的习题。"));
  EXPECT_FALSE(showsText("该复习本还没有添加习题。"));
  screen->screenshot("notebooks-content-empty-tag");
  // Differs from an empty notebook without a filter, where the bar is hidden. Hiding it here would
  // leave no way back to the other entries.
  EXPECT_FALSE(model.topManagerBar()->isHidden());
  EXPECT_EQ(model.topManagerBar()->tagName.get(), "易错");

  // "全部习题" after another tag reloads without a tag.
  answerReview("get_review_books_content", contentReply(pageOf(3, localMs(2026, 7, 20))));
  ASSERT_TRUE(screen->driver->tap(model.topManagerBar()));
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tapText("全部习题"));
  waitUntil([&] { return requestsTo("get_review_books_content") == before + 2 && idle(); });
  EXPECT_FALSE(lastRequestTo("get_review_books_content")->queryItem("tag_id"));
  EXPECT_EQ(rowCount(*content), 3);
  EXPECT_FALSE(model.topManagerBar()->isHidden());
}

TEST_F(NotebookContentScreenTest, ALateReplyOfTheOldFilterIsDropped) {
  answerReview("get_review_books_content", contentReply(pageOf(15, localMs(2026, 7, 20))));
  auto content = openContent();
  auto& model = *content->seletedNoteViewModel;
  // Both are preconditions: a further page must be there to ask for, and index 1 must be a real
  // tag.
  ASSERT_TRUE(model.hasLoadMore());
  ASSERT_EQ(model.filterTagsArray.size(), 3u);
  // From now on every page waits; the tag's page holds "f…" entries, an unfiltered page "p…".
  server.route("*", pathOf("get_review_books_content", "KLTReviewService"), [](const fixture::RecordedRequest& r) {
    // The reply is chosen by the request's own tag_id, so the oids in the table later tell which
    // request they came from.
    auto reply = fixture::Reply::json(
        contentReply(r.queryItem("tag_id") ? pageOf(2, localMs(2026, 5, 20), "f") : pageOf(15, localMs(2026, 6, 20), "p")));
    reply.hold = true;
    return reply;
  });
  // The order matters. The unfiltered next page is asked for first and gets half a second to go
  // out; only then does the filter change, so the old request is already under way.
  KPRefresh::beginRefreshMore(*model.table());
  screen->advance(0.5);
  model.filterNoteBookList(1);
  // Two held replies prove that both requests are open at the same time. Without this the old page
  // might finish before the filter changes, and nothing late would arrive.
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 2; }));
  server.releaseHeld();
  waitUntil([&] { return idle(); });
  screen->advance(1);
  // Had the old page been accepted, its 15 "p" entries would show up in the count or in the oids.
  ASSERT_EQ(rowCount(*content), 2);
  EXPECT_EQ(oidAt(*content, 0, 0), "f0");
  EXPECT_EQ(oidAt(*content, 0, 1), "f1");
}

TEST_F(NotebookContentScreenTest, ARowOpensTheTopicAndATileTheHomework) {
  auto content = openContent();
  auto table = content->seletedNoteViewModel->table();
  ASSERT_TRUE(screen->driver->tap(table->cellForRow({0, 1})));
  screen->advance(1);
  auto detail = topAs<KLTHomeworkTopicDetailController>();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->mode, 0);
  // The detail screen gets just the tapped entry, so its index is 0 although the row tapped was 1.
  // Only the title and the topic id are passed on.
  ASSERT_EQ(detail->topics.size(), 1u);
  ASSERT_TRUE(detail->topics[0].json());
  EXPECT_EQ(*detail->topics[0].json(), (Json{{"title", "一个长方形的周长是24厘米，长是8厘米，宽是多少？"}, {"pid", "t-e1"}}));
  EXPECT_EQ(detail->index, 0u);
  EXPECT_EQ(detail->userType, KLTUserTypeParent);
  nav->popViewController(false);
  screen->advance(1);

  auto cell = std::dynamic_pointer_cast<KLTSelectedNotebookItemCell>(table->cellForRow({0, 2}));
  ASSERT_TRUE(cell);
  // Taps the tile inside the cell and not the cell, which would open the topic as above. Row 2
  // holds entry e2, as the homework and message ids below show.
  ASSERT_TRUE(screen->driver->tap(cell->bookTile));
  screen->advance(1);
  auto homework = topAs<KLTHomeworkViewController>();
  ASSERT_TRUE(homework);
  EXPECT_EQ(homework->clazz_id, "c1");
  EXPECT_EQ(homework->student_id, "s1");
  EXPECT_EQ(homework->student_name, "小明");
  EXPECT_EQ(homework->userType, KLTUserTypeParent);
  EXPECT_EQ(homework->homework_id, "h-e2");
  EXPECT_EQ(homework->book_name, "五年级数学练习");
  EXPECT_EQ(homework->message_id, "m-e2");
}

TEST_F(NotebookContentScreenTest, TheMenuRenamesAndDeletesTheNotebook) {
  auto content = openContent();
  openMenu(*content);
  EXPECT_TRUE(showsText("管理习题"));
  // The button stays selected while its menu is open.
  EXPECT_TRUE(content->seletedNoteViewNavModel->actionButton()->isSelected());
  screen->screenshot("notebooks-content-menu");
  ASSERT_TRUE(screen->driver->tapText("重命名复习本"));
  screen->advance(1);
  auto rename = topAs<KLTCreateNoteController>();
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->editNoteType(), KLTEditNoteTypeRename);
  // The form gets the ids for its request as well as both names.
  EXPECT_EQ(rename->entity()->notebookId, "b1");
  EXPECT_EQ(rename->entity()->childId, "s1");
  EXPECT_EQ(rename->entity()->childName(), "小明");
  EXPECT_EQ(rename->entity()->notebookName(), "数学错题");
  nav->popViewController(false);
  screen->advance(1);

  // A rename of this notebook is followed; one of another notebook is not.
  KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeRename, Json{{"name", "别的"}, {"oid", "b2"}});
  // The update is matched by oid: b2 is ignored and b1 is taken over.
  EXPECT_EQ(content->current_review_book()->name(), "数学错题");
  EXPECT_EQ(content->backTitle(), "数学错题<小明>");
  KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeRename, Json{{"name", "新名字"}, {"oid", "b1"}});
  // Read without advancing the screen, so the record must change while the update is being posted.
  EXPECT_EQ(content->current_review_book()->name(), "新名字");
  // The bar follows the new name at once.
  screen->advance(0.5);
  EXPECT_EQ(content->backTitle(), "新名字<小明>");
  EXPECT_TRUE(showsText("新名字<小明>"));
  EXPECT_FALSE(showsText("数学错题<小明>"));
  screen->screenshot("notebooks-content-renamed");

  nav->popToRootViewController(false);
  screen->advance(1);

  // Drops the renames posted above, so that the single update expected at the end can only come
  // from the deletion.
  updates.clear();
  content = openContent();
  openMenu(*content);
  ASSERT_TRUE(screen->driver->tapText("删除复习本"));
  screen->advance(1);
  ASSERT_TRUE(alert());
  // The first button cancels: the alert goes and no request is sent. The second, pressed further
  // down, confirms.
  ASSERT_TRUE(screen->driver->tap(alert()->buttons()[0]));
  screen->advance(1);
  EXPECT_EQ(requestsTo("delete_review_books"), 0u);
  // The menu has to be opened again, since choosing a row closed it.
  openMenu(*content);
  ASSERT_TRUE(screen->driver->tapText("删除复习本"));
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tap(alert()->buttons()[1]));
  waitUntil([&] { return requestsTo("delete_review_books") == 1 && idle(); });
  const auto* r = lastRequestTo("delete_review_books");
  EXPECT_EQ(r->method, "DELETE");
  EXPECT_EQ(param(r, "review_book_id"), "b1");
  EXPECT_EQ(param(r, "student_id"), "s1");
  EXPECT_TRUE(showsText("复习本已删除"));
  ASSERT_EQ(updates.size(), 1u);
  // The update carries its type alone, without the notebook's name or oid.
  EXPECT_EQ(updates[0], (Json{{kKLTReviewUpdateDataTypeKey, 2}}));
  // The event is recorded when the menu row is chosen, not when the alert is confirmed. So there
  // are two "choosedelete" events, but one delete request.
  EXPECT_EQ(events(), (std::vector<std::string>{"chooserename", "choosedelete", "choosedelete"}));
  EXPECT_EQ(requestsTo("delete_review_books"), 1u);
  screen->advance(1);
  // After the deletion the screen closes by itself and returns to the controller it was opened
  // from.
  EXPECT_EQ(nav->topViewController(), opener);
}

TEST_F(NotebookContentScreenTest, MenuRowsFollowTheEntriesAndOnlyAParentHasTheMenu) {
  std::vector<std::int64_t> actions;
  auto content = std::shared_ptr<KLTSelectedNoteController>();
  answerReview("get_review_books_content", contentReply(Json::array()));
  content = openContent();
  // The subscription is added to lifetime, which keeps it going through both menu choices below.
  lifetime += content->seletedNoteViewNavModel->managerTypeChangeSignal().subscribe(
      [&](std::int64_t a) { actions.push_back(a); });
  openMenu(*content);
  // Without entries there is nothing to manage, so that row is left out. Rename and delete remain.
  EXPECT_FALSE(showsText("管理习题"));
  ASSERT_TRUE(screen->driver->tapText("重命名复习本"));
  screen->advance(1);
  nav->popViewController(false);
  screen->advance(1);
  openMenu(*content);
  ASSERT_TRUE(screen->driver->tapText("删除复习本"));
  screen->advance(1);
  // Closes the delete alert without pressing either button. The action was already sent when the
  // row was chosen, so the 2 is still expected.
  screen->prompt->hidePopView();
  screen->advance(1);
  EXPECT_EQ(actions, (std::vector<std::int64_t>{1, 2}));

  // With the tag picker open, the menu button only closes the picker.
  answerReview("get_review_books_content", contentReply(pageOf(3, localMs(2026, 7, 20))));
  // A second screen is pushed over the first one; popToRootViewController below removes both.
  auto second = openContent();
  ASSERT_TRUE(screen->driver->tap(second->seletedNoteViewModel->topManagerBar()));
  screen->advance(1);
  ASSERT_TRUE(second->hasShowTagPanel());
  ASSERT_TRUE(screen->driver->tap(second->seletedNoteViewNavModel->actionButton()));
  screen->advance(1);
  EXPECT_FALSE(second->hasShowTagPanel());
  // The same tap would otherwise open the menu. Here it has used itself up on closing the picker.
  EXPECT_FALSE(showsText("重命名复习本"));
  nav->popToRootViewController(false);
  screen->advance(1);

  // The role changes before the screen is opened, so the navigation bar is built for the teacher
  // from the start.
  signIn(75);
  auto teacher = openContent();
  EXPECT_TRUE(teacher->navigationRightCustomerItems().empty());
  // The button does not exist at all, rather than being hidden or disabled.
  EXPECT_FALSE(teacher->seletedNoteViewNavModel->actionButton());
}

}  // namespace notebookcontentscreentest
