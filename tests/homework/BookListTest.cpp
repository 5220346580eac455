/*
 * Drives the book chooser and its search screen against a scripted server, then compares the
 * requests sent and the row texts shown. The tests share one rhythm: queue replies or set
 * bookCount, act by tap, typing or footer, let things settle, then read the result. Queued replies
 * come before the action that triggers the request, because the next matching request takes them.
 * Held replies put answers out of order, which is how both the filter and the search are shown to
 * drop an answer to an older question.
 */
#include <gtest/gtest.h>

#include "account/KLTFeedbackController.h"
#include "platform/views/Keyboard.h"
#include "ui/KPTextField.h"
#include "store/KLTLocalEntity.h"
#include "store/KLTSignedInUser.h"
#include "tests/homework/BooksFixture.h"
#include "ui/KPRefresh.h"

namespace booklisttest {

using bookstest::BooksTest;
using foundation::Json;

class BookListTest : public BooksTest {
 protected:
  std::shared_ptr<KLTBookListViewModel> list(const std::shared_ptr<KLTExerciseBookFilterController>& chooser) {
    return chooser->listViewModel();
  }
  // The footer is what loads further pages, so its presence stands for "more books to come".
  static bool hasFooter(views::TableView& table) { return views::refreshFooter(table) != nullptr; }
  // Saves from the highest number down to 1, so h1 is written last and counts as the most recent;
  // with seven saved, the list shows 1 to 5 and leaves out 6 and 7.
  void saveHistory(int books) {
    for (int n = books; n >= 1; --n) {
      KLTLocalEntity::saveHistoryHomework(
          Json{{"oid", "h" + std::to_string(n)}, {"name", "最近" + std::to_string(n)}, {"topic_ids", "t1"}}, "u1",
          "c1", "h" + std::to_string(n));
    }
    settle();
  }
};

// The province has three outcomes: 湖北省 is sent as 湖北, an address lacking a province sends an empty
// value, and no address at all sends no parameter. The optional in the table keeps the last two
// apart.
TEST_F(BookListTest, FirstPageAsksWithTheProvinceAndOnlyTheChosenFilters) {
  struct Case {
    const char* name;
    std::optional<Json> address;
    std::optional<std::string> province;
  };
  const Case cases[] = {
      {"province without its mark", Json{{"province", "湖北省"}, {"city", "武汉市"}}, "湖北"},
      {"address without a province", Json{{"city", "武汉市"}}, ""},
      {"no address", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.address) {
      location()->geoSuccess(*c.address);
    } else {
      location()->geoFail(foundation::Error{"geo", 1, "none", {}});
    }
    // Forgets the earlier traffic so that the count of one below covers this chooser's opening
    // alone.
    server.clearRequests();
    auto chooser = openChooser();
    ASSERT_EQ(bookRequests().size(), 1u);
    const auto* first = bookRequests().front();
    EXPECT_EQ(first->queryItem("page"), "1");
    EXPECT_EQ(first->queryItem("province"), c.province);
    for (const char* key : {"subject_id", "version_id", "grade_id", "search_text"}) EXPECT_FALSE(first->queryItem(key)) << key;
    // The chooser is closed before the next case, since each case has to open a fresh one to see
    // its own location.
    nav->dismissViewController(false);
    settle();
  }

  // Choosing the third publisher edition (key 2 after 1) asks page 1 again with only that key.
  auto chooser = openChooser();
  server.clearRequests();
  auto bar = chooser->filterViewModel()->filterView;
  // One catch-all entry and three editions. The catch-all has the number 0 as its key while the
  // others are texts; sorted as text, "10" would come before "2".
  EXPECT_EQ(bar->publishValues.size(), 4u);
  std::vector<std::string> keys;
  for (const auto& entry : bar->publishValues) keys.push_back(entry["key"].dump());
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "\"1\"", "\"2\"", "\"10\""})) << "numeric order after the catch-all";
  ASSERT_TRUE(screen->driver->tap(bar->btnPublish));
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_FALSE(alert->buttonSelectColor) << "nothing chosen yet";
  // Button positions match publishValues, so position 2 is the entry with key "2", behind the
  // catch-all at 0 and key "1" at 1.
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[2]));
  settle();
  EXPECT_EQ(bar->btnPublish->titleForState(views::ControlState::Normal), "人教版");
  // Still a single request since the list was cleared: opening the sheet asks the server nothing,
  // only the choice does.
  ASSERT_EQ(bookRequests().size(), 1u);
  EXPECT_EQ(bookRequests().front()->queryItem("version_id"), "2");
  EXPECT_FALSE(bookRequests().front()->queryItem("subject_id"));
  EXPECT_TRUE(hasEvent("book-choosesession"));
  ASSERT_TRUE(screen->driver->tap(bar->btnPublish));
  alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->selectIndex, 2) << "reopening marks the choice";
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[0]));
  settle();
  EXPECT_EQ(bar->btnPublish->titleForState(views::ControlState::Normal), "全部版本");
  EXPECT_FALSE(bookRequests().back()->queryItem("version_id")) << "the catch-all sends no key";
  saveScreenshot("books-chooser-filter");
}

// Follows 25 books through pages of ten. Seven rows stand before the books (two headers and five
// recent ones), giving 17 rows after page 1, 27 after page 2, and 7 + 25 + 1 = 33 once the
// feedback row closes the list.
TEST_F(BookListTest, RecentBooksPagesAndTheFeedbackRow) {
  saveHistory(7);
  auto chooser = openChooser();
  auto l = list(chooser);
  auto rows = rowTexts(*l);
  // Guards the range of eight rows copied below, which would run past the end of a shorter list.
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 8),
            (std::vector<std::string>{"# 最近使用", "最近1", "最近2", "最近3", "最近4", "最近5", "# 更多作业书",
                                      "数学练习册 第1册"}));
  EXPECT_EQ(rows.size(), 17u) << "header, five recent, header, ten books";
  ASSERT_TRUE(hasFooter(*chooser->table()));

  // Page 2 fails once: the next load-more asks for page 2 again.
  server.enqueue("GET", pathOf("getBooks", "KLTBooksService"), fixture::Reply::json(Json{{"error", "busy"}}, 500));
  // The queued 500 answers this load. The rows stay at 17 and the page number does not move on, so
  // the same books can be asked for again without a gap.
  KPRefresh::beginRefreshMore(*chooser->table());
  settle();
  EXPECT_EQ(bookRequests().back()->queryItem("page"), "2");
  EXPECT_EQ(rowTexts(*l).size(), 17u);
  KPRefresh::beginRefreshMore(*chooser->table());
  settle();
  EXPECT_EQ(bookRequests().back()->queryItem("page"), "2");
  EXPECT_EQ(rowTexts(*l).size(), 27u);
  // Page 3 brings the remaining five books, which reaches the total: the footer goes and the
  // feedback row takes its place.
  KPRefresh::beginRefreshMore(*chooser->table());
  settle();
  rows = rowTexts(*l);
  EXPECT_EQ(rows.size(), 33u) << "25 books, then the feedback row";
  EXPECT_EQ(rows.back(), "feedback");
  // Without a search text no page sends one, the pages loaded by the footer no more than the first.
  for (const auto* request : bookRequests()) {
    SCOPED_TRACE(request->queryItem("page").value_or("?"));
    EXPECT_FALSE(request->queryItem("search_text"));
  }
  EXPECT_FALSE(hasFooter(*chooser->table()));
  l->addFeedbackItem();
  EXPECT_EQ(rowTexts(*l).size(), 33u) << "never a second feedback row";

  // The feedback row opens the chat from the book list.
  auto foot = std::dynamic_pointer_cast<KLTExerciseFootItem>(l->manager()->sections().front()->items().back());
  ASSERT_TRUE(foot);
  // The row lies below the visible part, and a cell can be fetched and tapped only once it has
  // been scrolled onto the screen.
  chooser->table()->scrollToRow(*foot->indexPath(), views::TableViewScrollPosition::Bottom, false);
  screen->advance(0.3);
  auto cell = std::dynamic_pointer_cast<KLTExerciseFeedbackCell>(chooser->table()->cellForRow(*foot->indexPath()));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(screen->driver->tap(cell->btnFeedback));
  settle();
  auto feedback = chooserTopAs<KLTFeedbackController>();
  ASSERT_TRUE(feedback);
  EXPECT_EQ(feedback->from, 10);
  EXPECT_EQ(feedback->classId, "c1");
}

TEST_F(BookListTest, NoBooksGiveAHeaderAndTheFeedbackRowAtOnce) {
  // Set before opening, because the chooser asks for its first page as it opens.
  bookCount = 0;
  auto chooser = openChooser();
  EXPECT_EQ(rowTexts(*list(chooser)), (std::vector<std::string>{"# 更多作业书", "feedback"}));
  EXPECT_FALSE(hasFooter(*chooser->table()));
}

// Three requests are in play: the opening one, the first subject's, which is held, and the second
// subject's, which is answered at once. The held answer carries book 99, so that title in the rows
// would mean the old reply had been let in.
TEST_F(BookListTest, AFilterChangeDropsTheLateReplyOfThePreviousFilter) {
  auto chooser = openChooser();
  auto bar = chooser->filterViewModel()->filterView;
  // The first subject's page is held; the second subject, chosen meanwhile, answers first.
  server.enqueue("GET", pathOf("getBooks", "KLTBooksService"),
                 fixture::Reply::json(Json{{"books", {bookstest::book(99)}}, {"book_count", 1}}).held());
  // Sets the choice directly on the bar instead of going through the sheet; the list reacts to the
  // change of value.
  bar->selectedSubject.set(bar->subjectValues[1]);
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
  // Changed between the two choices so that the second subject's list has a size of its own, three
  // books, which the row count can recognise.
  bookCount = 3;
  bar->selectedSubject.set(bar->subjectValues[2]);
  // One request left in flight is the held one, so the second subject's reply has already arrived
  // when the rows are counted.
  ASSERT_TRUE(waitUntil([&] { return bookRequests().size() == 3 && net::requestsInFlight() == 1; }));
  EXPECT_EQ(rowTexts(*list(chooser)).size(), 5u) << "header, three books, feedback";
  server.releaseHeld();
  settle();
  const auto rows = rowTexts(*list(chooser));
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "数学练习册 第99册"), 0) << "the old filter's reply is dropped";
  EXPECT_EQ(bookRequests().back()->queryItem("subject_id"), "2");
}

class BookSearchTest : public BooksTest {
 protected:
  std::shared_ptr<KLTExerciseBooksContoroller> openSearch() {
    auto chooser = openChooser();
    auto button = chooser->navViewModel()->searchButton();
    EXPECT_TRUE(button);
    if (!button) return nullptr;
    EXPECT_TRUE(screen->driver->tap(button));
    settle();
    return chooserTopAs<KLTExerciseBooksContoroller>();
  }
};

// Checks the search from opening to leaving: keyboard focus, highlighting, late replies of older
// texts, clearing the text, and the return to an unchanged chooser.
TEST_F(BookSearchTest, OpensWithTheKeyboardHighlightsAndDropsRepliesOfOlderTexts) {
  auto chooser = openChooser();
  ASSERT_TRUE(chooser->navViewModel()->searchButton());
  EXPECT_EQ(chooser->navigationItem().rightBarButtonItems().size(), 2u) << "a space and the button";
  // The bar names the screen by its back title only: a title squeezed between it and the search button would shrink
  // to "…".
  EXPECT_EQ(chooser->backTitle(), "作业书");
  EXPECT_FALSE(chooser->navigationItem().title());
  ASSERT_TRUE(screen->driver->tap(chooser->navViewModel()->searchButton()));
  settle();
  auto search = chooserTopAs<KLTExerciseBooksContoroller>();
  ASSERT_TRUE(search);
  EXPECT_TRUE(hasEvent("book-search"));
  EXPECT_TRUE(search->searchViewModel()->searchBar->tfSearch->isFirstResponder());
  // The single request is the chooser's own first page, made before the search opened.
  EXPECT_TRUE(bookRequests().size() == 1) << "an empty text asks nothing";

  // "数" is held; "数学" answers first; the late reply of "数" is dropped.
  server.clearRequests();
  server.enqueue("GET", pathOf("getBooks", "KLTBooksService"),
                 fixture::Reply::json(Json{{"books", {bookstest::book(77)}}, {"book_count", 1}}).held());
  // Two separate entries give two requests: 数 takes the held reply with book 77, and the full text
  // 数学 册 gets the ordinary answer.
  screen->driver->type("数");
  screen->driver->type("学 册");
  ASSERT_TRUE(waitUntil([&] { return bookRequests().size() == 2 && server.heldCount() == 1; }));
  screen->advance(0.5);
  EXPECT_EQ(bookRequests()[1]->queryItem("search_text"), "数学 册");
  server.releaseHeld();
  settle();
  auto rows = rowTexts(*search->listViewModel());
  // One header and the first ten books; the header names the total of 25, not the number loaded so
  // far.
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows.front(), "# 共找到25本作业书");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "数学练习册 第77册"), 0);
  // Row 0 is the header, so the first book sits in row 1.
  auto firstBook = std::dynamic_pointer_cast<KLTExerciseBookCell>(search->table()->cellForRow({0, 1}));
  ASSERT_TRUE(firstBook);
  ASSERT_TRUE(firstBook->labName->attributedText());
  // The name begins 数学练习册, where 数学 and 册 are not adjacent. Colour at 0 and at 4 shows that the
  // parts of the text on either side of the space are matched separately.
  EXPECT_EQ(firstBook->labName->attributedText()->attributesAt(0).color, views::Color::rgb(47, 171, 246));
  EXPECT_EQ(firstBook->labName->attributedText()->attributesAt(4).color, views::Color::rgb(47, 171, 246)) << "册";
  saveScreenshot("books-search-highlight");

  // Clearing while a page is on its way: the list empties, the footer goes and the late reply is dropped.
  server.enqueue("GET", pathOf("getBooks", "KLTBooksService"),
                 fixture::Reply::json(Json{{"books", {bookstest::book(88)}}, {"book_count", 30}}).held());
  screen->driver->type("x");
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; })) << "the page is on its way";
  // The field holds five characters, 数学 册x with its space, so the sixth delete falls on an empty
  // field and must do no harm.
  for (int i = 0; i < 6; ++i) screen->driver->pressDelete();
  EXPECT_TRUE(search->searchViewModel()->text().empty());
  server.releaseHeld();
  settle();
  EXPECT_TRUE(rowTexts(*search->listViewModel()).empty());
  EXPECT_EQ(search->listViewModel()->searchKey(), "");
  EXPECT_FALSE(views::refreshFooter(*search->table()));
  // Page 0 means no page is loaded, the state a cleared search goes back to.
  EXPECT_EQ(search->listViewModel()->currentPage(), 0);

  // Back hides the keyboard and leaves the chooser as it was.
  screen->driver->type("数");
  // A text is typed again so that the return starts from a search in use, with the keyboard up.
  settle();
  ASSERT_TRUE(views::Keyboard::shared().isVisible());
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  EXPECT_FALSE(views::Keyboard::shared().isVisible());
  EXPECT_EQ(chooserTop(), chooser);
  // The chooser still has its header and ten books, untouched by what was searched above it.
  EXPECT_EQ(rowTexts(*chooser->listViewModel()).size(), 11u);
  EXPECT_EQ(chooser->navigationItem().rightBarButtonItems().size(), 2u) << "one button after the return";
}

}  // namespace booklisttest
