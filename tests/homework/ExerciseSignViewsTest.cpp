/*
 * Exercises the rows and panels of the sign screens and the topic models directly, without opening
 * the screens that use them. Cells are built by hand, fed JSON or chapter nodes and read back, and
 * height checks ask a cell for the height of a datasource. Panels are added to the fixture's
 * window where they have to take taps, and the clock is advanced by hand so that their animations
 * finish before the result is read.
 */
#include <gtest/gtest.h>

#include "homework/KLTExerciseSignViews.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "ui/KPSeperatorView.h"
#include "tests/homework/HomeworkFixture.h"

namespace exercisesignviewstest {

using foundation::Json;
using homeworktest::HomeworkTest;

class ExerciseSignViewsTest : public HomeworkTest {
 protected:
  // No table or nib makes these cells, so the helper gives the cell a frame and then calls
  // cellDidLoad() itself. Without that call the cell would miss its own set-up before a datasource
  // is given to it.
  template <class Cell>
  std::shared_ptr<Cell> cell() {
    auto c = std::make_shared<Cell>();
    c->setFrame(views::Rect(0, 0, 375, 56));
    c->cellDidLoad();
    return c;
  }
};

TEST_F(ExerciseSignViewsTest, TitleSizeRuleJudgesRealAsciiLettersAndDigits) {
  struct Case {
    const char* title;
    bool large;
    const char* shown;
  };
  // Up to three digits count as large, but a second or third character that is a letter does not:
  // "123" is large, "12a" is not. The cut is separate from the size: "abcd" is small yet shown
  // whole, while "abcdef" keeps its first four letters and gets dots.
  const Case cases[] = {
      {"", true, ""},          {"7", true, "7"},          {"12", true, "12"},       {"123", true, "123"},
      {"a", true, "a"},        {"Z", true, "Z"},          {"题", true, "题"},       {"12a", false, "12a"},
      {"1234", false, "1234"}, {"abcd", false, "abcd"},   {"abcdef", false, "abcd..."},
      // U+0141 ends in the byte of "A": it is no ASCII letter.
      {"\u0141", false, "\u0141"},
      // The fourth unit is half of a character outside the basic plane: the cut keeps it whole.
      {"abc\U0001F600d", false, "abc\U0001F600..."},
  };
  // One row serves all the cases, as a reused table cell would, so each datasource has to replace
  // both the text and the font size left by the one before.
  auto row = cell<KLTExerciseSignCellV2>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(KLTExerciseSignCellV2::isLargeTitle(c.title), c.large);
    row->setDatasource(Json{{"title", c.title}});
    EXPECT_EQ(row->labTitle->text(), c.shown);
    EXPECT_EQ(row->labTitle->font().pointSize(), c.large ? 28 : 14);
  }
}

TEST_F(ExerciseSignViewsTest, TopicRowsShowTheCountTheFlagAndTheirHeights) {
  auto row = cell<KLTExerciseSignCellV2>();
  // Set before the datasource, because the flag depends on whether this id is in the topic's
  // `not_user` list.
  row->studentId = "s1";
  std::vector<Json> clicked;
  row->onProblemClickHandler = [&](const views::DataRecord& topic) { clicked.push_back(topic.jsonOrNull()); };
  row->setDatasource(Json{{"title", "1"}, {"answer", "B"}});
  EXPECT_TRUE(row->labProblem->isHidden());
  EXPECT_TRUE(row->btnProblem->isHidden());
  EXPECT_TRUE(row->ivMineFlag->isHidden());
  // The badge shows the length of `not_user`, here 3, and the flag appears because "s1" is one of
  // the three. The topic above has no such list, which hides the badge, its button and the flag.
  const Json topic{{"title", "1"}, {"answer", "B"}, {"not_user", {"s1", "s2", "s3"}}};
  row->setDatasource(topic);
  EXPECT_EQ(row->labProblem->text(), "3");
  EXPECT_EQ(row->labProblem->frame().width(), 20) << "narrow texts keep the badge 20 wide";
  EXPECT_FALSE(row->ivMineFlag->isHidden());
  EXPECT_EQ(row->labRemark->text(), "B");
  Json many = topic;
  // The list grows to 20003 entries, so the count has five digits. The badge must widen past 20 to
  // fit it but stop at 36.
  for (int i = 0; i < 20000; ++i) many["not_user"].push_back("x" + std::to_string(i));
  row->setDatasource(many);
  EXPECT_LE(row->labProblem->frame().width(), 36);
  EXPECT_GT(row->labProblem->frame().width(), 20);
  // Called directly instead of tapped; the handler receives the row's current datasource.
  row->onProblemClick();
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked.front()["title"], "1");
  EXPECT_EQ(row->cellHeightForDatasource(topic), 56);

  auto v1 = cell<KLTExerciseSignCellV1>();
  // This row takes its state from two fields of the node instead of a list. They are independent:
  // a count of 0 hides the badge while a status of 1 still shows the flag.
  auto node = KLTBookCharpterModel::make(Json{{"title", "2"}, {"problemCount", 0}, {"problemStatus", 1}}, 3);
  v1->setDatasource(*node);
  EXPECT_TRUE(v1->labProblem->isHidden());
  EXPECT_FALSE(v1->ivMineFlag->isHidden());

  // Chapter rows of the sign screen.
  auto chapter = cell<KLTExerciseSignCharpterCell>();
  auto first = KLTBookCharpterModel::make(Json{{"title", "  第一章\n"}, {"page", "0"}}, 1);
  chapter->setDatasource(*first);
  EXPECT_EQ(chapter->labTitle->text(), "第一章");
  EXPECT_EQ(chapter->labPage->text(), "") << "a page of 0 shows nothing";
  EXPECT_EQ(KLTExerciseSignCharpterCell::heightFor(*first), 112);
  // The node as made gives 112 points; with index 2 the height halves to 56 and the top separator
  // goes. The row does not watch the node, so the datasource is set again before the separator is
  // checked.
  first->index = 2;
  EXPECT_EQ(KLTExerciseSignCharpterCell::heightFor(*first), 56);
  chapter->setDatasource(*first);
  EXPECT_TRUE(chapter->vSpTop->isHidden());
  auto level2 = cell<KLTExerciseSignCharpterLevel2>();
  EXPECT_EQ(level2->cellHeightForDatasource(Json{{"title", "短"}}), 77);
  auto level0 = cell<KLTExerciseSignCharpterLevel0>();
  level0->setDatasource(Json{{"book_name", "书"}, {"press", "社"}, {"use_time", 25}});
  EXPECT_EQ(level0->labFinishTime->text(), "约25分钟");
  EXPECT_EQ(level0->cellHeightForDatasource(Json{{"book_name", "书"}}), 212);
}

TEST_F(ExerciseSignViewsTest, ChapterTitleRowsGrowFromTheirBaseWithTheTitlesLines) {
  struct Case {
    const char* name;
    std::shared_ptr<KLTTableViewCell> row;
    double fontSize;
    double base;
  };
  const Case cases[] = {{"level 1", cell<KLTExerciseSignCharpterLevel1>(), 20, 81},
                        {"level 2", cell<KLTExerciseSignCharpterLevel2>(), 16, 77},
                        {"level 3", cell<KLTExerciseSignCharpterLevel3>(), 12, 72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.row->cellHeightForDatasource(Json{{"title", "第一章"}}), c.base) << "one line";
    // A missing title takes the same height as a single line, so the base already includes one
    // line of text.
    EXPECT_EQ(c.row->cellHeightForDatasource(Json::object()), c.base) << "no title";
    // A title that wraps once in the screen width less 28 points.
    const double width = KLTHomeworkText::screenWidth() - 28;
    std::string twoLines;
    // 1.8 times the font size lies above one line and below two, so the loop ends at the first
    // wrap. For 20 points the limit is 36.
    while (views::measureText(twoLines, views::Font::system(c.fontSize), width).height < c.fontSize * 1.8)
      twoLines += "章";
    const double grown = c.row->cellHeightForDatasource(Json{{"title", twoLines}});
    // The exact line height belongs to the font, so growth is checked as a range. Level 1 has to
    // land between 81 + 16 = 97 and 81 + 40 = 121, which means one extra line and not two.
    EXPECT_GT(grown, c.base + c.fontSize * 0.8);
    EXPECT_LT(grown, c.base + c.fontSize * 2);
  }
}

TEST_F(ExerciseSignViewsTest, TheSignViewsLoadByTheirNamesAndTheQuickButtonLightsUp) {
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCharpterLevel0>("KLTExerciseSignCharpterLevel0"));
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCharpterLevel1>("KLTExerciseSignCharpterLevel1"));
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCharpterLevel2>("KLTExerciseSignCharpterLevel2"));
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCharpterLevel3>("KLTExerciseSignCharpterLevel3"));
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCharpterCell>("KLTExerciseSignCharpterCell"));
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCell>("KLTExerciseSignCell"));
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCellV1>("KLTExerciseSignCellV1"));
  EXPECT_TRUE(views::Nib::load<KLTExerciseSignCellV2>("KLTExerciseSignCellV2"));
  // Loading from a nib and being registered as a table cell class are separate conditions, so each
  // name is checked for both.
  for (const char* name : {"KLTExerciseSignCharpterLevel0", "KLTExerciseSignCharpterLevel1",
                           "KLTExerciseSignCharpterLevel2", "KLTExerciseSignCharpterLevel3",
                           "KLTExerciseSignCharpterCell", "KLTExerciseSignCell", "KLTExerciseSignCellV1",
                           "KLTExerciseSignCellV2"})
    EXPECT_TRUE(views::TableCellClasses::isRegistered(name)) << name;

  // The panel comes from its nib ready: white quick button, light grey while pressed.
  auto panel = views::Nib::load<KLTExerciseSignPanel>("KLTExerciseSignPanel");
  // awakeFromNib() is not called here: loading by name has to leave the panel fully set up. The
  // next test builds the panel directly and makes that call itself.
  ASSERT_TRUE(panel);
  auto& quick = *panel->btnQuick;
  // Compared as text: a colour read back from an image carries 8-bit channels.
  EXPECT_EQ(quick.backgroundImageForState(views::ControlState::Normal).colorAt({0, 0}).toString(),
            views::Color::white().toString());
  EXPECT_EQ(quick.backgroundImageForState(views::ControlState::Highlighted).colorAt({0, 0}).toString(),
            views::Color::rgb(249, 248, 247).toString());
  EXPECT_EQ(panel->vSp->spColor(), views::Color::rgb(229, 229, 229));
}

// Counts the panel's callbacks. The panel holds its delegate weakly, so a test has to keep its own
// shared pointer to this object for as long as it expects calls.
struct RecordingDelegate : KLTExerciseSignPanelDelegate {
  int added = 0, process = 0;
  void panelDidAddCannotFlag(KLTExerciseSignPanel&, views::View&) override { ++added; }
  void panelDidShowProcess(KLTExerciseSignPanel&, views::View&) override { ++process; }
};

TEST_F(ExerciseSignViewsTest, ThePanelSlidesInWithTheRightFlagAndAnnouncesItself) {
  // The host is 600 points high and sits in the window, so the driver can tap the panel's buttons
  // and the resting positions below are easy to work out.
  auto host = std::make_shared<views::View>(views::Rect(0, 0, 375, 600));
  screen->window->addSubview(host);
  auto panel = std::make_shared<KLTExerciseSignPanel>();
  panel->awakeFromNib();
  auto delegate = std::make_shared<RecordingDelegate>();
  panel->delegate = delegate;
  panel->studentId = "s1";
  // The list names another child and not "s1", so the panel has to offer the button that adds a
  // flag, at index 0.
  panel->userinfo = Json{{"not_user", {"s2"}}};
  std::vector<std::string> posted;
  std::vector<foundation::ObserverToken> tokens;
  for (const char* name : {KLTExerciseSignPanelWillShowNotification, KLTExerciseSignPanelDidShowNotification,
                           KLTExerciseSignPanelWillHideNotification, KLTExerciseSignPanelDidHideNotification})
    tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        name, [&posted, name](const foundation::Notification& n) {
          posted.push_back(name);
          // The duration has to be 0.3 in all four notifications, including those of the first
          // show, which is called with false and is in place at once.
          EXPECT_EQ(n.userInfo[KLTExerciseSignPanelAnimationDurationUserInfoKey], 0.3);
        }));
  panel->addObserver();
  panel->showInView(host, false);
  EXPECT_TRUE(panel->isShow());
  // The panel is 100 points high. Shown, its top is at 600 - 100 = 500; hidden, it is at 600, just
  // below the host's lower edge.
  EXPECT_EQ(panel->frame().y(), 600 - 100);
  EXPECT_FALSE(panel->vBtnFlags[0]->isHidden()) << "another child's flag: add";
  ASSERT_TRUE(screen->driver->tap(panel->vBtnFlags[0]));
  EXPECT_EQ(delegate->added, 1);
  // Adding the flag swaps the buttons while the panel stays up. Tapping the one at index 1 then
  // makes the panel slide out.
  EXPECT_FALSE(panel->vBtnFlags[1]->isHidden());
  ASSERT_TRUE(screen->driver->tap(panel->vBtnFlags[1]));
  // Half a second outlasts the 0.3 second animation, so the final position and the last
  // notification can be checked.
  screen->advance(0.5);
  EXPECT_FALSE(panel->isShow());
  EXPECT_EQ(panel->frame().y(), 600);
  EXPECT_EQ(posted, (std::vector<std::string>{KLTExerciseSignPanelWillShowNotification,
                                              KLTExerciseSignPanelDidShowNotification,
                                              KLTExerciseSignPanelWillHideNotification,
                                              KLTExerciseSignPanelDidHideNotification}));
  // The data is replaced while the panel is hidden, and the next show has to choose its button
  // from the new list.
  panel->userinfo = Json{{"not_user", {"s1"}}};
  panel->showInView(host, true);
  screen->advance(0.5);
  EXPECT_FALSE(panel->vBtnFlags[1]->isHidden()) << "the child's own flag: cancel";
  panel->remove();
  EXPECT_FALSE(panel->superview());
  // The test still holds the delegate, so an expired pointer means that remove() cleared the
  // panel's reference and not that the object died.
  EXPECT_TRUE(panel->delegate.expired());
}

TEST_F(ExerciseSignViewsTest, SignPanelLayoutsFollowTheStatus) {
  auto panel = std::make_shared<KLTHomeworkSignPanel>(views::Rect(0, 0, 200, 200));
  // The size passed in is ignored: the panel is 300 × 350 whatever the caller asks for.
  EXPECT_EQ(panel->frame().size, (views::Size{300, 350}));
  screen->window->addSubview(panel);
  panel->noticeOneLabel->setText("请确认");
  panel->layoutIfNeeded();
  EXPECT_TRUE(panel->markView->isHidden());
  EXPECT_EQ(panel->leftButton->titleForState(views::ControlState::Normal), "取消");
  // The line lies 45 points above the lower edge, at 305.
  EXPECT_EQ(panel->horizontalLine->frame().y(), 350 - 45);
  panel->setStatus(2);
  EXPECT_FALSE(panel->markView->isHidden());
  // Status 2 overwrites the notice set by the test above, so a caller's own text does not survive
  // this change.
  EXPECT_EQ(panel->noticeOneLabel->text(), "已签字");
  EXPECT_EQ(panel->leftButton->titleForState(views::ControlState::Normal), "返回");
  EXPECT_EQ(panel->rightButton->titleForState(views::ControlState::Normal), "继续");
  EXPECT_LT(panel->markView->frame().maxY() + 8, panel->noticeOneLabel->frame().maxY());
  panel->setStatus(3);
  // Status 3 keeps the labels that status 2 left, so the outcome of an unknown status depends on
  // the one before it.
  EXPECT_EQ(panel->rightButton->titleForState(views::ControlState::Normal), "继续") << "unknown status: unchanged";
  panel->setStatus(0);
  EXPECT_TRUE(panel->markView->isHidden());
  EXPECT_EQ(panel->rightButton->titleForState(views::ControlState::Normal), "签字");
  screen->driver->tap(panel->rightButton);  // no callback: nothing
  std::vector<std::int64_t> taps;
  panel->selectedIndex = [&](std::int64_t index, KLTHomeworkSignPanel&) { taps.push_back(index); };
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tap(panel->rightButton));
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tap(panel->leftButton));
  // The left button reports 0 and the right one 1; the right was tapped first, hence the order.
  EXPECT_EQ(taps, (std::vector<std::int64_t>{1, 0}));
}

TEST_F(ExerciseSignViewsTest, TopicAnswersAndTheHomeworkRecord) {
  // The values go by position. As the cases show, they are the text for no answer, the image
  // marker, the text shown for an image, the no-answer marker and the prefix to remove.
  const KLTTopicModel::Markers markers{"暂无答案", "[图片]", "答案见图", "[无答案]", "答案："};
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string shown;
  };
  // The image marker is judged before the no-answer marker, so a text holding both shows the image
  // text. The no-answer marker counts even behind other text, and the prefix is removed wherever
  // it occurs, not just at the start.
  const Case cases[] = {
      {"none", std::nullopt, "暂无答案"},
      {"empty", "", "暂无答案"},
      {"image first", "[图片][无答案]", "答案见图"},
      {"no answer", "x[无答案]", "暂无答案"},
      {"markers removed", "答案：B 答案：C", "B C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KLTTopicModel::answerText(c.stored, markers), c.shown);
  }
  // Empty markers (a string table without them) are never searched for: the text comes back as it is.
  EXPECT_EQ(KLTTopicModel::answerText("B", KLTTopicModel::Markers{"无", "", "", "", ""}), "B");

  // Building the homework also turns each entry of "topics" into a topic model, with "id" stored
  // as `topicId`. answer() takes no markers, yet it has to strip the prefix: "答案：A" comes back as
  // "A".
  auto homework = KPBaseModel::make<KLTHomeworkModel>(
      Json{{"bookName", "书"}, {"finishTime", 20}, {"topics", {{{"id", "t1"}, {"title", "1"}, {"answer", "答案：A"}}}}});
  EXPECT_EQ(homework->bookName, "书");
  ASSERT_EQ(homework->topics.size(), 1u);
  EXPECT_EQ(homework->topics[0]->topicId, "t1");
  EXPECT_EQ(homework->topics[0]->answer(), "A");
}

}  // namespace exercisesignviewstest
