// Steps 0 and 2 of the filing flow: the child's notebooks with their default choice, creating a notebook on the
// spot (chosen at once, no second creation during the success toast), and going on to step 1.
#include <gtest/gtest.h>

#include "ReviewAddFixture.h"
#include "platform/foundation/NotificationCenter.h"

namespace choosenotebooktest {

using namespace notebookstest;

// Walks the first and the modal create step of the flow with real taps and typing, against replies
// queued on the fixture server. Most tests queue a reply, open the flow from the fixture's opener,
// act on a row or button, then compare four sources: the step's view model, the server's request
// log, the event log and the text in the window. Both steps share the state of step 0, so
// references to its view model are kept across the create step and read again once that has
// closed. A reply has to be queued before the action that asks for it, and time must be advanced
// before animated changes are read.
class ChooseNotebookTest : public ReviewAddTest {
 protected:
  // Reads the rows from the table's data, not from its cells, so rows off the screen count too. A
  // row without a "name" is the create row and yields its title behind a "+", so it can't be
  // mistaken for a notebook called the same. The table must have a section by now, because front()
  // on an empty list is undefined.
  static std::vector<std::string> rowNames(const KLTReviewNoteAddStep1ViewModel& model) {
    std::vector<std::string> out;
    for (const auto& item : model.tableManager->sections().front()->items()) {
      const auto name = item->datasource().valueForKeyPath("name");
      out.push_back(name ? name->get<std::string>() : "+" + item->datasource().valueForKeyPath("title")->get<std::string>());
    }
    return out;
  }
  // Gives nullopt when nothing is chosen, but also when the chosen notebook has no name, so test
  // notebooks need names.
  static std::optional<std::string> chosen(const KLTReviewNoteAddStep1ViewModel& model) {
    const auto book = model.selectReivewBook.get();
    return book ? book->name() : std::nullopt;
  }
  // Rows count from 0 with the create row last, so its index equals the number of notebooks: 2
  // with two notebooks, 0 with none.
  std::shared_ptr<views::TableViewCell> row(const KLTReviewNoteAddStep1ViewModel& model, std::int64_t i) {
    return model.step1->table->cellForRow({0, i});
  }
  // The create step sits inside a navigation controller of its own, so the modal is unwrapped
  // first and its top screen returned. With no modal up the cast of null stays null, which lets
  // tests use the result as a check for presence.
  std::shared_ptr<KLTReviewNoteAddController> presented(const std::shared_ptr<KLTReviewNoteAddController>& step0) {
    (void)step0;
    auto nav = std::dynamic_pointer_cast<views::NavigationController>(this->nav->presentedViewController());
    return nav ? std::dynamic_pointer_cast<KLTReviewNoteAddController>(nav->topViewController()) : nullptr;
  }
};

TEST_F(ChooseNotebookTest, AsksForTheChildsNotebooksAndChoosesOneByDefault) {
  struct Case {
    const char* name;
    Json books;
    const char* subject;
    std::optional<std::string> expected;
  };
  // In the first case both 数学一 and 数学二 contain the subject 数学, so the later one wins, even though
  // 默认本 stands after them. With 英语 no name matches the subject, and the last name containing 默认 is
  // taken. If neither rule finds a name, nothing is chosen.
  const Case cases[] = {
      {"last subject match wins over the fallback",
       {notebook("a", "数学一"), notebook("b", "数学二"), notebook("c", "默认本")}, "数学", "数学二"},
      {"last fallback", {notebook("a", "默认一"), notebook("b", "默认二")}, "英语", "默认二"},
      {"nothing matches", {notebook("a", "甲"), notebook("b", "乙")}, "英语", std::nullopt},
      {"empty subject never matches", {notebook("a", "甲"), notebook("b", "默认")}, "", "默认"},
      {"no notebooks", Json::array(), "数学", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued before open(), since opening the flow is what sends the request.
    answerReview("get_review_books", notebooksReply(c.books));
    auto step0 = open(opener, c.subject);
    const auto& model = *step0->addStep1ViewModel;
    EXPECT_EQ(lastRequestTo("get_review_books")->method, "GET");
    EXPECT_EQ(lastRequestTo("get_review_books")->queryItem("student_ids"), "s1");
    EXPECT_TRUE(showsText("小明的复习本"));
    // One row more than there are notebooks, for the create row, also when the list is empty.
    ASSERT_EQ(rowNames(model).size(), c.books.size() + 1);
    EXPECT_EQ(rowNames(model).back(), "+新建复习本");
    EXPECT_EQ(chosen(model), c.expected);
    // The next button and the highlighted row must both follow the default choice, or the user
    // could go on without a notebook or see none marked.
    EXPECT_EQ(model.btnNext->isEnabled(), c.expected.has_value());
    EXPECT_EQ(model.step1->table->indexPathForSelectedRow().has_value(), c.expected.has_value());
    if (std::string(c.name) == "last subject match wins over the fallback") screen->screenshot("notebooks-step0");
    // Leaves the flow so that the next case opens a fresh step from the same opener; the second of
    // time lets the transition end.
    ASSERT_TRUE(tapBack());
    screen->advance(1);
  }
}

TEST_F(ChooseNotebookTest, ATappedNotebookIsChosenAndNextOpensStepOneWithIt) {
  answerReview("get_review_books", notebooksReply(Json{notebook("a", "甲"), notebook("b", "乙")}));
  auto step0 = open(opener, "英语");
  auto& model = *step0->addStep1ViewModel;
  // Neither name contains 英语 or 默认, so the test starts without a choice and the tap below is the
  // only thing that can make one.
  EXPECT_FALSE(model.btnNext->isEnabled());
  ASSERT_TRUE(screen->driver->tap(row(model, 1)));
  EXPECT_EQ(chosen(model), "乙");
  EXPECT_TRUE(model.btnNext->isEnabled());
  EXPECT_TRUE(row(model, 1)->isSelected());
  auto step1 = next(step0);
  ASSERT_TRUE(step1 && step1 != step0);
  EXPECT_EQ(step1->step, KLTReviewAddStepChooseTags);
  // The id of the tapped notebook travels on, not its row or its name.
  EXPECT_EQ(step1->review_book_id, "b");
  EXPECT_EQ(step1->topicData, opener->topic);
  EXPECT_FALSE(step1->subject_label);
  // The list is compared whole, so it also shows that tapping a row records no event of its own.
  EXPECT_EQ(events(), (std::vector<std::string>{"choosereview-next"}));
  // Back on step 0 the choice is kept.
  ASSERT_TRUE(tapBack());
  screen->advance(1);
  EXPECT_EQ(top(), step0);
  EXPECT_EQ(chosen(model), "乙");
}

TEST_F(ChooseNotebookTest, AFailedLoadToastsAndLeavesOnlyTheCreateRow) {
  // The text in the "error" field of the refused reply is what the toast shows.
  answerReview("get_review_books", Json{{"error", "服务器忙"}}, 400);
  auto step0 = open();
  EXPECT_TRUE(showsText("服务器忙"));
  EXPECT_EQ(rowNames(*step0->addStep1ViewModel), (std::vector<std::string>{"+新建复习本"}));
  EXPECT_FALSE(step0->addStep1ViewModel->btnNext->isEnabled());
}

TEST_F(ChooseNotebookTest, CreatingANotebookRefusesBlankNamesSendsTheNameUntrimmedAndChoosesIt) {
  answerReview("get_review_books", notebooksReply(Json{notebook("a", "数学一"), notebook("b", "甲")}));
  auto step0 = open(opener, "数学");
  auto& model0 = *step0->addStep1ViewModel;
  // Gets one empty entry for each notification, as only their number matters. It is declared
  // before the observer that refers to it and so outlives the token.
  std::vector<Json> posted;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTReviewNotebookUpdatedNotification, [&](const foundation::Notification&) { posted.push_back(Json()); });

  ASSERT_TRUE(screen->driver->tap(row(model0, 2)));
  screen->advance(1);
  // Tapping the create row drops the default choice 数学一 at once, before anything has been created.
  EXPECT_FALSE(chosen(model0));
  auto step2 = presented(step0);
  ASSERT_TRUE(step2);
  EXPECT_EQ(step2->step, KLTReviewAddStepCreateNotebook);
  auto& create = *step2->createViewModel;
  // The field takes the focus by itself, which is why the typing below needs no tap first.
  EXPECT_TRUE(create.createView->tfName->isFirstResponder());
  screen->screenshot("notebooks-step2");

  // Blank names: a toast, nothing sent. The button is on before any typing.
  const auto before = server.requestCount();
  for (const char* name : {"", "   "}) {
    SCOPED_TRACE(name);
    // Typing adds to what is there, so each round begins with an empty field.
    create.createView->tfName->setText("");
    screen->driver->type(name);
    ASSERT_TRUE(create.btnNext->isEnabled());
    ASSERT_TRUE(screen->driver->tap(create.btnNext));
    screen->advance(0.1);
    EXPECT_TRUE(showsText("请输入复习本名称"));
    // Gives the toast time to go, so that the second round doesn't find the text of the first.
    screen->advance(2);
  }
  // Compares the count of all requests, so a blank name sent to any path would be noticed.
  EXPECT_EQ(server.requestCount(), before);

  create.createView->tfName->setText("");
  screen->driver->type(" 错题本 ");
  ASSERT_TRUE(screen->driver->tap(create.btnNext));
  // The request is logged before its reply has been handled; waiting for the toast as well makes
  // sure the success path has run.
  waitUntil([&] { return requestsTo("add_review_books") == 1 && showsText("复习本已建好"); });
  const auto* request = lastRequestTo("add_review_books");
  EXPECT_EQ(request->method, "POST");
  // Spaces matter only to the blank check: a name of spaces alone is refused, while spaces around
  // text reach the server.
  EXPECT_EQ(request->field("name"), " 错题本 ");
  EXPECT_EQ(request->field("student_id"), "s1");
  // During the toast the button is off: a second tap creates nothing.
  EXPECT_FALSE(create.btnNext->isEnabled());
  screen->driver->tap(create.btnNext);
  screen->advance(0.5);
  // Lets a second request arrive if one was sent, since the count below would otherwise prove
  // little.
  settle();
  EXPECT_EQ(requestsTo("add_review_books"), 1u);
  EXPECT_TRUE(presented(step0));
  // With the half second above this makes two seconds since the toast, by which time the form has
  // closed itself.
  screen->advance(1.5);
  EXPECT_FALSE(nav->presentedViewController());

  // Step 0 lists the new notebook last and chooses it, over the subject match.
  EXPECT_EQ(rowNames(model0), (std::vector<std::string>{"数学一", "甲", "新建的本子", "+新建复习本"}));
  // The typed name was " 错题本 ", yet the row reads 新建的本子, the name in the fixture's reply: the list
  // shows what the server answers, not what was typed.
  EXPECT_EQ(chosen(model0), "新建的本子");
  EXPECT_TRUE(model0.btnNext->isEnabled());
  EXPECT_EQ(model0.reviewBooks.size(), 3u);
  // Creating a notebook inside the flow posts no update notification.
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(events(), (std::vector<std::string>{"choosereview-createnew", "choosereview-creatnew-save"}));
}

// Paints as a screen's frame clock does, a frame each sixtieth of a second for `seconds`; then what the window shows
// is what it shows when painted whole again.
::testing::AssertionResult paintsAsAFullRepaint(UiScreen& screen, double seconds) {
  // Advances in small steps and paints after each, so that every frame of an animation redraws
  // only what was marked as changed. One big step would skip the frames in between.
  for (double t = 0; t < seconds; t += 1.0 / 60) {
    screen.advance(1.0 / 60);
    screen.window->display();
  }
  // No time passes between the two snapshots. The first holds what the frames left behind, the
  // second a complete redraw, so a pixel that differs belongs to an area that changed without
  // being marked for painting.
  const auto shown = screen.window->snapshot();
  screen.window->invalidateAll();
  const auto whole = screen.window->snapshot();
  // The count goes up only for unequal pixels, because && stops before differ++ on equal ones.
  // Only the first of them finds the old value 0 and stores its position, in order of rows, then
  // columns.
  int differ = 0;
  std::string first;
  for (int y = 0; y < shown.pixelHeight(); ++y)
    for (int x = 0; x < shown.pixelWidth(); ++x)
      if (shown.pixel(x, y).argb() != whole.pixel(x, y).argb() && differ++ == 0)
        first = std::to_string(x) + ", " + std::to_string(y);
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " stale pixels, the first at " << first;
}

TEST_F(ChooseNotebookTest, SavingANewNotebookLeavesNoPartOfItsFormDrawn) {
  auto step0 = open(opener, "数学");
  auto& model0 = *step0->addStep1ViewModel;
  ASSERT_TRUE(screen->driver->tap(row(model0, 2)));
  // Also serves as the wait for the form to come up, without which there would be no field to type
  // into.
  ASSERT_TRUE(paintsAsAFullRepaint(*screen, 1));
  auto step2 = presented(step0);
  ASSERT_TRUE(step2);
  screen->driver->type("错题本");
  ASSERT_TRUE(screen->driver->tap(step2->createViewModel->btnNext));
  waitUntil([&] { return requestsTo("add_review_books") == 1 && showsText("复习本已建好"); });
  // The success toast, the form going down, and the list with the new notebook.
  EXPECT_TRUE(paintsAsAFullRepaint(*screen, 2.5));
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_TRUE(paintsAsAFullRepaint(*screen, 1));
  // On to step 1 and back: the popped screen leaves nothing either.
  ASSERT_TRUE(screen->driver->tap(model0.btnNext));
  EXPECT_TRUE(paintsAsAFullRepaint(*screen, 1));
  settle();
  // Confirms that step 1 really opened; otherwise the pop below would have no screen to take away.
  ASSERT_TRUE(nav->topViewController() != step0);
  // Popped with animation, so that the frames painted afterwards cover the transition.
  nav->popViewController(true);
  EXPECT_TRUE(paintsAsAFullRepaint(*screen, 1));
  EXPECT_EQ(nav->topViewController(), step0);
}

TEST_F(ChooseNotebookTest, ClosingTheCreateStepLeavesNothingChosenAndAFailureKeepsItOpen) {
  auto step0 = open();
  auto& model0 = *step0->addStep1ViewModel;
  // The fixture's own notebooks give a default choice here, which makes its loss further down
  // meaningful.
  ASSERT_TRUE(chosen(model0));
  ASSERT_TRUE(screen->driver->tap(row(model0, 2)));
  screen->advance(1);
  auto step2 = presented(step0);
  ASSERT_TRUE(step2);

  // Only the creation is refused; the list was loaded before this reply was set.
  answerReview("add_review_books", Json{{"error", "名称重复"}}, 400);
  screen->driver->type("数学错题");
  ASSERT_TRUE(screen->driver->tap(step2->createViewModel->btnNext));
  waitUntil([&] { return showsText("名称重复"); });
  screen->advance(2);
  // The same controller is still presented, with its text and its button, so the user can correct
  // the name and try again.
  EXPECT_EQ(presented(step0), step2);
  EXPECT_EQ(step2->createViewModel->createView->tfName->text(), "数学错题");
  EXPECT_TRUE(step2->createViewModel->btnNext->isEnabled());

  ASSERT_TRUE(tapBack());  // the close item
  screen->advance(1);
  EXPECT_FALSE(nav->presentedViewController());
  // Closing the form doesn't bring back the choice that the tap on the create row dropped, so the
  // user has to pick again.
  EXPECT_FALSE(chosen(model0));
  EXPECT_FALSE(model0.btnNext->isEnabled());
  EXPECT_EQ(model0.reviewBooks.size(), 2u);
}

TEST_F(ChooseNotebookTest, LeavingBeforeTheReplyTakesTheIndicatorDownWhenTheReplyComes) {
  struct Case {
    const char* name;
    bool create;  // a new notebook from the create step, else the flow's notebooks
  };
  const Case cases[] = {{"the notebooks", false}, {"a new notebook", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<KLTReviewNoteAddController> step0;
    if (c.create) {
      step0 = open();
      ASSERT_TRUE(screen->driver->tap(row(*step0->addStep1ViewModel, 2)));
      screen->advance(1);
      ASSERT_TRUE(presented(step0));
      screen->driver->type("数学错题");
      // Held before the tap, so the request is still unanswered when the screens go away.
      hold("add_review_books", notebook("b9", "数学错题"), "KLTReviewService");
      ASSERT_TRUE(screen->driver->tap(presented(step0)->createViewModel->btnNext));
    } else {
      hold("get_review_books", notebooksReply(Json::array({notebook("b1", "数学错题")})), "KLTReviewService");
      // The first reply of the flow is the held one here, so the flow is left while its list is
      // still loading.
      step0 = start();
    }
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
      // The modal goes first, then the stack below it. The test's own pointer is dropped last, as
      // it would keep the controller alive and hide what happens when the reply finds its screen
      // gone.
      if (nav->presentedViewController()) nav->dismissViewController(false);
      nav->popToRootViewController(false);
      step0.reset();
      screen->advance(1);
    }));
    settle();
    screen->advance(2);
    // Restores two notebooks for the round that follows, which expects the create row at index 2.
    answerReview("get_review_books", notebooksReply(Json{notebook("b1", "数学错题"), notebook("b2", "默认复习本")}));
  }
}

TEST_F(ChooseNotebookTest, AChildWithoutNotebooksGetsTheCreatedOneAsItsOnlyChoice) {
  answerReview("get_review_books", notebooksReply(Json::array()));
  auto step0 = open();
  auto& model0 = *step0->addStep1ViewModel;
  // With no notebooks the create row is the first row.
  ASSERT_TRUE(screen->driver->tap(row(model0, 0)));
  screen->advance(1);
  screen->driver->type("第一本");
  ASSERT_TRUE(screen->driver->tap(presented(step0)->createViewModel->btnNext));
  waitUntil([&] { return requestsTo("add_review_books") == 1 && idle(); });
  screen->advance(2);
  // The created notebook is chosen although there was no default rule to apply and no other row to
  // compete with.
  EXPECT_EQ(rowNames(model0), (std::vector<std::string>{"新建的本子", "+新建复习本"}));
  EXPECT_EQ(chosen(model0), "新建的本子");
}

TEST_F(ChooseNotebookTest, AStepOutsideTheThreeShowsAnEmptyScreenWithABackItemOnly) {
  auto odd = std::make_shared<KLTReviewNoteAddController>();
  // The flow's own steps are 0, 1 and 2, so this value matches none of them.
  odd->step = 7;
  nav->pushViewController(odd, false);
  screen->advance(1);
  EXPECT_FALSE(odd->addStep1ViewModel || odd->addStep2ViewModel || odd->createViewModel);
  EXPECT_EQ(odd->modelManager()->count(), 0u);
  EXPECT_TRUE(odd->navigationItem().rightBarButtonItems().empty());
  EXPECT_TRUE(odd->view()->subviews().empty());
  // An unknown step must not load anything either, since there is no view model to receive a
  // reply.
  EXPECT_EQ(server.requestCount(), 0u);
  ASSERT_TRUE(tapBack());
  screen->advance(1);
  EXPECT_EQ(nav->topViewController(), opener);
}

}  // namespace choosenotebooktest
