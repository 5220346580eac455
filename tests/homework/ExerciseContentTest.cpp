/*
 * Drives the book content screen by pushing it on the navigation controller of the books stage,
 * tapping rows, topic buttons and alerts, and reading rows, counts and colours back. The book is
 * the fixture's `content`, replaced here by a small tree whose topic counts give grids of three
 * and two lines. Opening a chapter changes the flat list in `displayDatasources`, so row numbers
 * shift, and each tap is followed by settle() before anything is read. What the screen hands out
 * is collected in `attachments`.
 */
#include <gtest/gtest.h>

#include "homework/KLTExerciseContentController.h"
#include "store/KLTLocalEntity.h"
#include "tests/homework/BooksFixture.h"
#include "ui/KLTAlertView.h"
#include "ui/KPButton.h"

namespace exercisecontenttest {

using bookstest::BooksTest;
using foundation::Json;

// Ids count from 1 while the array counts from 0, so with the prefix "b" the entry at index 4 is
// "b5".
Json numberedTopics(const std::string& prefix, int count) {
  Json list = Json::array();
  for (int i = 1; i <= count; ++i) list.push_back(Json{{"id", prefix + std::to_string(i)}, {"stem_txt", "题"}});
  return list;
}

class ExerciseContentTest : public BooksTest {
 protected:
  void SetUp() override {
    // The base registers the route that answers with `content`, and its handler reads the member
    // when a request comes in. Assigning it after the base set-up is therefore early enough, as
    // long as no screen has been opened.
    BooksTest::SetUp();
    // Chapter c1 has the sections s1 (11 topics) and s2 (no topics, no sections); chapter c2 has 10 topics.
    content = Json{{"bookId", "b1"},
                   {"contents",
                    {{{"id", "c1"},
                      {"stem_txt", "第一单元"},
                      {"contents",
                       {{{"id", "s1"}, {"stem_txt", "1.1"}, {"page", "4"}, {"topics", numberedTopics("a", 11)}},
                        {{"id", "s2"}, {"stem_txt", "1.2"}}}}},
                     {{"id", "c2"}, {"stem_txt", "第二单元"}, {"page", "0"}, {"topics", numberedTopics("b", 10)}}}}};
  }

  // The local `screen` hides the fixture's member of that name inside this method. The callback
  // only records the attachment, so unlike the chooser's callback in the fixture it dismisses
  // nothing.
  std::shared_ptr<KLTExerciseContentController> open() {
    auto screen = std::make_shared<KLTExerciseContentController>();
    screen->classObj = clazz;
    screen->bookModel = bookstest::book(1);
    screen->selectedHomeworkAttachements = [this](const Json& a) { attachments.push_back(a); };
    nav->pushViewController(screen, true);
    settle();
    return screen;
  }

  // Takes a position in the list as it is open now: c2 is row 1 while c1 is closed and row 3 once
  // c1 shows its two sections. Cells should be fetched again after a tap.
  std::shared_ptr<KLTCharpterCell> row(KLTExerciseContentController& s, std::int64_t r) {
    return std::dynamic_pointer_cast<KLTCharpterCell>(s.table->cellForRow({0, r}));
  }
  std::vector<std::string> rows(const KLTExerciseContentController& s) const {
    std::vector<std::string> out;
    for (const auto& n : s.displayDatasources) out.push_back(n->charpterId.value_or("?"));
    return out;
  }
};

TEST_F(ExerciseContentTest, RowsOpenInPlaceGridsCountAndPublishedMarks) {
  // History: a5 and a12 published before (a12 is not a topic here; "a1" must not match "a12").
  KLTLocalEntity::saveHistoryHomework(Json{{"oid", "b1"}, {"topic_ids", "a12,b5"}, {"name", "x"}}, "u1", "c1", "b1");
  settle();
  auto s = open();
  EXPECT_EQ(rows(*s), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(s->bookId, "b1");
  EXPECT_FALSE(s->btnSend->isEnabled());
  EXPECT_EQ(s->labExerciseCount->text(), "共0题");

  // Opening c1 lists its sections; s1 opens into its grid of 11 topics: three lines.
  ASSERT_TRUE(screen->driver->tap(row(*s, 0)->labName));
  settle();
  EXPECT_EQ(rows(*s), (std::vector<std::string>{"c1", "s1", "s2", "c2"}));
  ASSERT_TRUE(screen->driver->tap(row(*s, 1)->labName));
  settle();
  // 11 topics at five a line need three lines, so the row is 3 × 44 + 51 = 183 points high.
  EXPECT_EQ(s->table->rectForRow({0, 1}).height(), 3 * 44 + 51);
  auto grid = row(*s, 1);
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->vExercise->subviews().size(), 11u);
  // Tags count from zero, so + 5 is the sixth topic, the first one on the second line.
  auto sixth = std::dynamic_pointer_cast<views::Button>(grid->vExercise->viewWithTag(KLTCharpterCell::kTopicTag + 5));
  ASSERT_TRUE(sixth);
  EXPECT_EQ(sixth->frame().origin, (views::Point{0, 45})) << "five a line, 44-point steps";
  EXPECT_EQ(s->table->rectForRow({0, 0}).height(), 44);

  // A topic button flips its topic and the count follows.
  ASSERT_TRUE(screen->driver->tap(sixth));
  settle();
  EXPECT_EQ(s->selectedCount, 1);
  EXPECT_EQ(s->labExerciseCount->text(), "共1题");
  EXPECT_TRUE(s->btnSend->isEnabled());

  // c2's button selects all its topics and opens its grid of 10: two lines.
  auto c2 = row(*s, 3);
  ASSERT_TRUE(c2 && screen->driver->tap(c2->btnSelection));
  settle();
  // The ten topics of c2 join the one already chosen in s1. Ten fill exactly two lines, so the
  // height is 2 × 44 + 51 = 139 with no empty third line.
  EXPECT_EQ(s->selectedCount, 11);
  EXPECT_EQ(s->table->rectForRow({0, 3}).height(), 2 * 44 + 51);
  EXPECT_EQ(row(*s, 3)->labPage->text(), "") << "page 0 shows nothing";
  saveScreenshot("books-exercise-content");

  // Published marks: b5 is grey inside c2's grid, c2 itself is not all published; s2 (empty) counts as published.
  const auto& c2node = s->nodes[1];
  // Index 4 is b5, which the saved record lists; index 0 is b1, which it does not.
  EXPECT_TRUE((*c2node->topics)[4]->isPublished);
  EXPECT_FALSE((*c2node->topics)[0]->isPublished);
  EXPECT_FALSE(c2node->isPublished);
  EXPECT_TRUE((*s->nodes[0]->contentChilds)[1]->isPublished);

  // Rows are indented by level × 14; a published row is grey, the others dark.
  struct Shown {
    std::int64_t row;
    double indent;
    views::Color colour;
  };
  // Chapters are at level 1 and sections at level 2, giving 14 and 28. Row 2 is s2, grey because
  // an empty section counts as published.
  const Shown shown[] = {{0, 14, views::Color::rgb(68, 68, 68)},
                         {1, 28, views::Color::rgb(68, 68, 68)},
                         {2, 28, views::Color::rgb(191, 188, 179)},
                         {3, 14, views::Color::rgb(68, 68, 68)}};
  for (const auto& r : shown) {
    SCOPED_TRACE(r.row);
    // The open grids push later rows down, so each row is brought into sight before its cell is
    // asked for.
    s->table->scrollToRow({0, r.row}, views::TableViewScrollPosition::Middle, false);
    screen->advance(0.3);
    auto cell = row(*s, r.row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->layoutIndent, r.indent);
    EXPECT_EQ(cell->labName->textColor(), r.colour);
    EXPECT_EQ(cell->labPage->textColor(), r.colour);
  }

  // Leaving with a selection asks first; the first button only closes the alert.
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  auto alerts = screen->driver->findAll<KLTAlertView>();
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_EQ(alerts.back()->buttonViews().size(), 2u);
  EXPECT_EQ(alerts.back()->buttonViews()[0]->titleForState(views::ControlState::Normal), "继续选题");
  ASSERT_TRUE(screen->driver->tap(alerts.back()->buttonViews()[0]));
  settle();
  EXPECT_TRUE(screen->driver->findAll<KLTAlertView>().empty());
  EXPECT_EQ(top<KLTExerciseContentController>(), s);

  // Sending publishes the count of selected topics.
  ASSERT_TRUE(screen->driver->tap(s->btnSend));
  settle();
  auto choices = screen->driver->findAll<KLTTimeChoiceView>();
  ASSERT_FALSE(choices.empty());
  // The screen's send button only brings up the time choice; the button in that view publishes. No
  // time is picked, so the 5 checked below is what the view sends when left untouched.
  ASSERT_TRUE(screen->driver->tap(choices.back()->btnSend));
  settle();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0]["data"]["topic_count"], 11);
  EXPECT_EQ(attachments[0]["data"]["use_time"], 5);
  EXPECT_EQ(attachments[0]["data"]["content_children"].size(), 2u);
  EXPECT_EQ(top<KLTExerciseContentController>(), s) << "publishing does not leave the screen";

  // Its second button leaves the screen.
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  alerts = screen->driver->findAll<KLTAlertView>();
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_TRUE(screen->driver->tap(alerts.back()->buttonViews()[1]));
  settle();
  EXPECT_TRUE(screen->driver->findAll<KLTAlertView>().empty());
  EXPECT_NE(top<KLTExerciseContentController>(), s);
}

TEST_F(ExerciseContentTest, TopicButtonsCarryTheirTopic) {
  auto s = open();
  ASSERT_TRUE(screen->driver->tap(row(*s, 1)->labName));
  settle();
  auto grid = row(*s, 1);
  ASSERT_TRUE(grid);
  const auto& topics = *s->nodes[1]->topics;
  for (std::size_t i = 0; i < topics.size(); ++i) {
    auto button = std::dynamic_pointer_cast<views::Button>(
        grid->vExercise->viewWithTag(KLTCharpterCell::kTopicTag + static_cast<std::int64_t>(i)));
    ASSERT_TRUE(button);
    // Shared pointers compare by address, so a button has to carry the very node of the screen's
    // tree, not an equal copy.
    EXPECT_EQ(KPButton::userinfoRecord(*button).object<KLTBookCharpterModel>(), topics[i]) << i;
  }
  EXPECT_EQ(KPButton::userinfoRecord(*grid->btnSelection).object<KLTBookCharpterModel>(), s->nodes[1]);
}

TEST_F(ExerciseContentTest, LeavingWithoutASelectionAsksNothing) {
  auto s = open();
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  EXPECT_TRUE(screen->driver->findAll<KLTAlertView>().empty());
  EXPECT_NE(top<KLTExerciseContentController>(), s);
}

TEST_F(ExerciseContentTest, LeavingBeforeTheContentComesTakesTheIndicatorDownWhenItComes) {
  // Replaces the route with a reply that is held back. The screen is then pushed by hand, because
  // open() would settle while the content is still outstanding.
  server.route("GET", pathOf("booksContent", "KLTBooksService"), fixture::Reply::json(content).held());
  auto s = std::make_shared<KLTExerciseContentController>();
  s->classObj = clazz;
  s->bookModel = bookstest::book(1);
  nav->pushViewController(s, true);
  // The screen is popped and the test's own reference dropped while the request is still pending,
  // so the reply arrives after the screen has been left.
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popViewController(false);
    s.reset();
    screen->advance(1);
  }));
  settle();
}

}  // namespace exercisecontenttest
