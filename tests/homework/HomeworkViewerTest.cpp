// The homework viewer: loading, the tree walk and its row plan, row heights, taps by role, the topic row's badge
// and marks, and the error page.
#include <cmath>

#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTTopicNotUserController.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "tests/homework/HomeworkFixture.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPCoverView.h"
#include "ui/KPSeperatorView.h"

namespace homeworktest {
namespace homeworkviewertest {

using views::TableFormItem;

// One table row reduced to comparable values, so that a whole list can be checked against a
// literal table. A field that doesn't apply to a row's kind keeps its 0, false or empty value.
struct Row {
  std::string kind;
  double margin;  // chapter and topic rows: marginTop; spacer: its height
  bool first;     // topic rows
  std::string title;
};

// Reads the items of the viewer's section, not its cells, so rows that are off screen are in the
// plan too, in table order.
std::vector<Row> plan(const KLTHomeworkViewerViewModel& viewer) {
  std::vector<Row> rows;
  for (const auto& item : viewer.section()->items()) {
    // The title is read as text with an empty fallback, because the header and spacer rows have no
    // title in their data.
    Row row{item->className(), 0, false,
            foundation::json::textValue(item->datasource().valueForKeyPath("title")).value_or("")};
    // The casts sort the items by kind: a chapter item of whatever level gives its marginTop,
    // while a spacer has no margin and reports its whole height in the same field.
    if (auto c = std::dynamic_pointer_cast<KLTHomeworkCharpterItem>(item)) row.margin = c->marginTop;
    if (auto t = std::dynamic_pointer_cast<KLTHomeworkTopicItem>(item)) row.first = t->isFirst;
    if (std::dynamic_pointer_cast<KLTTableEmptyItem>(item)) row.margin = item->cellHeight();
    rows.push_back(row);
  }
  return rows;
}

class HomeworkViewerTest : public HomeworkTest {};

// The book with 30 more topics in chapter 2, so the list scrolls.
Json longBookReply() {
  // Chapter 2 is entry 1 of the chapter list. Chapter 1 stays as it was, so t1, t2 and t3 keep the
  // topic indexes 0 to 2 and the added topics start at 3.
  Json many = bookReply();
  Json topics = Json::array();
  for (int i = 0; i < 30; ++i) topics.push_back(topic("m" + std::to_string(i), "第" + std::to_string(i) + "题"));
  many["content_children"][1]["topics"] = topics;
  return many;
}

TEST_F(HomeworkViewerTest, RowPlanFollowsThePreOrderWalkOfTheBook) {
  auto c = open(75);
  auto& viewer = *c->viewerViewModel;
  const auto rows = plan(viewer);
  // A chapter row gets 56 after the header or a topic and 14 after another chapter row: chapter 1
  // follows the header, 1.1 follows chapter 1, chapter 2 follows t3. The spacer comes once, before
  // the first topic of a run. t3 belongs to chapter 1 itself but is walked after the topics of
  // 1.1, so it continues their run: no spacer, and first is false.
  const std::vector<Row> expected{
      {"KLTHomeworkCharpterLevel0Item", 0, false, ""},
      {"KLTHomeworkCharpterLevel1Item", 56, false, "第一章 分数"},
      {"KLTHomeworkCharpterLevel2Item", 14, false, "1.1 分数的意义"},
      {"KLTTableEmptyItem", 56, false, ""},
      {"KLTHomeworkTopicItem", 0, true, "把一个蛋糕平均分成4份，每份是它的几分之几？"},
      {"KLTHomeworkTopicItem", 0, false, "3/4 和 6/8 哪个大？"},
      {"KLTHomeworkTopicItem", 0, false, "小明吃了半个苹果，还剩几分之几？"},
      {"KLTHomeworkCharpterLevel1Item", 56, false, "第二章 小数"},
  };
  // This must stop the test on a mismatch, since the loop below indexes both lists with the one
  // counter.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].kind, expected[i].kind);
    EXPECT_EQ(rows[i].margin, expected[i].margin);
    EXPECT_EQ(rows[i].first, expected[i].first);
    EXPECT_EQ(rows[i].title, expected[i].title);
  }
  auto header = std::dynamic_pointer_cast<KLTHomeworkCharpterLevel0Item>(viewer.section()->items().front());
  EXPECT_EQ(header->topic_count, 3u);
  EXPECT_EQ(viewer.subject_label, std::optional<std::string>("数学"));
  // The footer leaves room for the panel under the last row.
  EXPECT_EQ(viewer.table->tableFooterView()->frame().height(), 172);
  // The header shows the counts, the topic rows the added keys; the filed topic carries its entry.
  EXPECT_TRUE(screen->driver->viewWithText("共3道题 · 建议用时30分钟"));
  // The records stand in row order: t1, t2, t3. The reply's in_review_book_topic_ids names t2
  // alone, so only records[1] counts as filed, and the entry found on it is the one with rt2.
  const auto records = viewer.topicRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(KLTTopic::pid(*records[0]), Json("t1"));
  EXPECT_EQ(records[0]->valueForKey("pid"), Json("t1"));
  EXPECT_EQ(records[0]->valueForKey("isTopic"), Json(true));
  EXPECT_FALSE(KLTTopic::review_status(*records[0]));
  EXPECT_TRUE(KLTTopic::review_status(*records[1]));
  EXPECT_EQ(KLTTopic::review_book(*records[1])->value("review_book_topic_id", ""), "rt2");
  // A teacher's request names the homework and sends no child.
  const auto* request = lastRequestTo("get_homeworks");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->queryItem("oid"), std::optional<std::string>("h1"));
  EXPECT_FALSE(request->queryItem("student_id"));
}

TEST_F(HomeworkViewerTest, EmptyAndDeepBooksAndTheParentsQuery) {
  struct Case {
    const char* name;
    Json reply;
    std::vector<std::string> kinds;
    std::uint64_t topics;
    bool broken = false;  // a null and an empty topic, which the walk skips
  };
  // A holds B, B holds C, C holds D. The null stands beside topic X in D, and the empty object is
  // the only topic of B itself. Neither gives a row or adds to the count, so B's own topics bring
  // no second spacer and the total stays 1. The fourth level, D, uses the same row kind as the
  // third.
  Json deep{{"book_name", "深"},
            {"use_time", 10},
            {"content_children",
             {{{"oid", "a"},
               {"title", "A"},
               {"content_children",
                {{{"oid", "b"},
                  {"title", "B"},
                  {"content_children",
                   {{{"oid", "c"},
                     {"title", "C"},
                     {"content_children", {{{"oid", "d"}, {"title", "D"}, {"topics", {topic("x", "X"), nullptr}}}}}}}},
                  {"topics", Json::array({Json::object()})}}}}}}}};
  const std::vector<Case> cases{
      {"no chapters", Json{{"book_name", "空"}, {"use_time", 10}, {"content_children", Json::array()}},
       {"KLTHomeworkCharpterLevel0Item"}, 0},
      {"without a chapter list", Json{{"book_name", "空"}, {"use_time", 10}}, {"KLTHomeworkCharpterLevel0Item"}, 0},
      {"four deep", deep,
       {"KLTHomeworkCharpterLevel0Item", "KLTHomeworkCharpterLevel1Item", "KLTHomeworkCharpterLevel2Item",
        "KLTHomeworkCharpterLevel3Item", "KLTHomeworkCharpterLevel3Item", "KLTTableEmptyItem", "KLTHomeworkTopicItem"},
       1, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto reply = fixture::Reply::json(k.reply);
    if (k.broken) reply.breaksContract();
    // The route has to be in place before open, which pushes the screen and waits until its
    // request is answered.
    server.route("*", pathOf("get_homeworks", "KLTHomeworkService"), reply);
    auto c = open(25);
    std::vector<std::string> kinds;
    for (const auto& item : c->viewerViewModel->section()->items()) kinds.push_back(item->className());
    EXPECT_EQ(kinds, k.kinds);
    EXPECT_EQ(c->viewerViewModel->topic_count, k.topics);
    // The server's record of requests isn't cleared between rounds, so the check takes the latest
    // request, the one this round's screen sent.
    EXPECT_EQ(lastRequestTo("get_homeworks")->queryItem("student_id"), std::optional<std::string>("s1"));
    // Back to the opener without animation, so that the next round again pushes from the root and
    // not on top of this screen.
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

TEST_F(HomeworkViewerTest, PreviewPostsTheAttachmentAsJsonText) {
  const Json attachment{{"type", "homework"},
                        {"data",
                         {{"book_id", "bk1"},
                          {"book_name", "五年级数学练习"},
                          {"use_time", 20},
                          {"press", "东湖出版社"},
                          {"topic_count", 3},
                          {"content_children", Json::array()}}}};
  // The preview flag and the attachment are set through the callback because open runs it before
  // the push, and the push is what starts the load.
  auto c = open(75, [&](KLTHomeworkViewController& v) {
    v.isPreview = true;
    v.homeworkattachment = attachment;
  });
  // The preview takes the place of the ordinary load: no get_homeworks request may go out beside
  // it.
  EXPECT_EQ(requestsTo("get_homeworks"), 0u);
  const auto* request = lastRequestTo("get_homeworks_preview");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  const auto field = request->field("homework_attachment");
  ASSERT_TRUE(field);
  EXPECT_NE(field->find('\n'), std::string::npos) << "indented text";
  // Comparing the parsed values checks the content without tying the test to the exact
  // indentation. Only the presence of a line break is checked on the raw text.
  EXPECT_EQ(Json::parse(*field), attachment);
  EXPECT_EQ(c->viewerViewModel->topic_count, 3u);
}

// A load that fails covers the screen with the error page: its picture and the reason, over an empty list.
TEST_F(HomeworkViewerTest, AFailedLoadShowsTheErrorPageWithTheReason) {
  struct Case {
    const char* name;
    fixture::Reply reply;
    const char* reason;
  };
  // The two reasons come from different places: in the first case the server's own error text is
  // shown as it came, in the second the reply has status 200 but its chapter list is a string, so
  // the app's general wording is shown.
  const Case cases[] = {
      {"server error", fixture::Reply::json(Json{{"error", "作业不见了"}}, 400), "作业不见了"},
      {"chapters of another kind",
       fixture::Reply::json(Json{{"book_name", "书"}, {"use_time", 10}, {"content_children", "x"}}).breaksContract(),
       "服务器返回的数据有误，请稍后再试"},
  };
  // Declared outside the loop because the last round's screen is still needed after it, for the
  // screenshot and for the cover without a text.
  std::shared_ptr<KLTHomeworkViewController> c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Popping at the start of a round, not at its end, leaves the last error page on screen when
    // the loop is over. In the first round there is nothing to pop.
    nav->popToRootViewController(false);
    screen->advance(1);
    server.route("*", pathOf("get_homeworks", "KLTHomeworkService"), k.reply);
    c = open(25);
    EXPECT_TRUE(screen->driver->viewWithText(k.reason));
    auto picture = c->view()->viewWithTag(KLTErrorPage::kImageTag);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(screen->driver->isVisible(*picture));
    // This screen has an error page of its own, so the failed view that other homework screens put
    // up must not appear as well.
    EXPECT_TRUE(screen->driver->findAll<KLTLoadFailedView>().empty());
    EXPECT_TRUE(c->viewerViewModel->section()->items().empty());
  }
  saveScreenshot("homework-error-page");
  // Without a text of its own the page says so in our words.
  c->viewerViewModel->showCoverView(std::string());
  EXPECT_TRUE(screen->driver->viewWithText("出错啦哈哈哈"));
}

TEST_F(HomeworkViewerTest, LeavingBeforeTheHomeworkComesTakesTheIndicatorDownWhenItComes) {
  // The screen is pushed by hand here because open waits for idle, and idle is false for as long
  // as the server holds a reply.
  hold("get_homeworks", bookReply(), "KLTHomeworkService");
  auto c = std::make_shared<KLTHomeworkViewController>();
  c->userType = KLTUserTypeTeacher;
  c->clazz_id = "c1";
  c->homework_id = "h1";
  nav->pushViewController(c, true);
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    // The pop drops the navigation stack's reference and the reset drops the test's own, so
    // neither of them keeps the controller alive when the reply arrives.
    nav->popViewController(false);
    c.reset();
    screen->advance(1);
  }));
  settle();
}

TEST_F(HomeworkViewerTest, RowHeights) {
  auto c = open(75);
  auto& viewer = *c->viewerViewModel;
  const auto& manager = *viewer.tableManager;
  const double width = views::Screen::main().bounds().width();
  // Asks for a height by way of the manager's cell class for the item, so no cell has to be on
  // screen and items that were never added to the table can be measured.
  const auto heightOf = [&](const std::shared_ptr<TableFormItem>& item) {
    return views::TableCellClasses::height(manager.cellClassForItem(*item), item, manager);
  };
  // Header: the book name's height + 150, the same with or without a publisher.
  for (const Json& press : {Json("东湖出版社"), Json(nullptr)}) {
    // The second round passes a null publisher. Both must give the same height, so the expected
    // value is made from the book name alone.
    auto header = std::make_shared<KLTHomeworkCharpterLevel0Item>();
    header->setDatasource(Json{{"book_name", "五年级数学练习"}, {"press", press}});
    EXPECT_EQ(heightOf(header),
              std::floor(views::measureText("五年级数学练习", views::Font::system(16), width - 94).height) + 150);
  }
  // A chapter with an empty title still takes one line; the margin after a header or topic is 42 points more.
  auto chapter = [&](const Json& title, double margin) {
    auto item = std::make_shared<KLTHomeworkCharpterLevel1Item>();
    item->setDatasource(Json{{"title", title}});
    item->marginTop = margin;
    return heightOf(item);
  };
  // The expected line is measured with a one-character text, rounded down and raised by 1. The
  // empty and the null title must both come to exactly this height plus the margin.
  const double oneLine = std::floor(views::measureText("1", views::Font::system(20), width - 94).height) + 1;
  EXPECT_EQ(chapter("", 14), oneLine + 14);
  EXPECT_EQ(chapter(nullptr, 14), oneLine + 14);
  EXPECT_EQ(chapter("第一章", 56) - chapter("第一章", 14), 42);
  auto level2 = std::make_shared<KLTHomeworkCharpterLevel2Item>();
  // No datasource is set on the level 2 and level 3 items, so these checks cover rows without a
  // title: one line of the level's font, rounded down, plus 1 and the margin.
  level2->marginTop = 14;
  EXPECT_EQ(heightOf(level2), std::floor(views::Font::system(16).lineHeight()) + 1 + 14);
  auto level3 = std::make_shared<KLTHomeworkCharpterLevel3Item>();
  level3->marginTop = 56;
  EXPECT_EQ(heightOf(level3), std::floor(views::Font::system(12).lineHeight()) + 1 + 56);
  // The topic row has a fixed base of 44 and its margin is added on top: 44 with none set, 44 + 10
  // = 54 below.
  auto topicItem = std::make_shared<KLTHomeworkTopicItem>();
  EXPECT_EQ(heightOf(topicItem), 44);
  topicItem->marginTop = 10;
  EXPECT_EQ(heightOf(topicItem), 54);
  auto spacer = std::make_shared<KLTTableEmptyItem>();
  spacer->setCellHeight(56);
  EXPECT_EQ(heightOf(spacer), 56);
  // Level-4 sign rows: 86 for one line, grown by the extra lines of a long title; "p" + page only above 0.
  KLTExerciseSignCharpterLevel4 sign;
  // (Our 12-point line is taller than 14 points, so even one line lies above the 15-point threshold.)
  const auto signHeight = [&](const std::string& title) {
    const double h = views::measureText(title, views::Font::system(12), width - 28).height;
    return h + 1 < 15 ? 86 : h + 1 - 15 + 86;
  };
  EXPECT_EQ(sign.cellHeightForDatasource(Json{{"title", "一行"}}), signHeight("一行"));
  EXPECT_GE(sign.cellHeightForDatasource(Json{{"title", "一行"}}), 86);
  std::string longTitle;
  for (int i = 0; i < 60; ++i) longTitle += "长题 ";
  const double lines3 = views::measureText(longTitle, views::Font::system(12), width - 28).height;
  const double line1 = views::measureText("一行", views::Font::system(12), width - 28).height;
  // Makes sure that the long title really wraps at this width. Without that the difference checked
  // next would say nothing about extra lines.
  ASSERT_GT(lines3, 2 * line1);
  // Both titles lie above the threshold, so the constants 1, 15 and 86 cancel out and only the
  // difference of the two text heights is left.
  EXPECT_EQ(sign.cellHeightForDatasource(Json{{"title", longTitle}}) - sign.cellHeightForDatasource(Json{{"title", "一行"}}),
            lines3 - line1);
  // This cell stands alone, outside a table, so the test loads it by hand before reading its
  // label. The heights above were asked for without loading it.
  sign.cellDidLoad();
  // A page given as text counts like a number: "7" shows p7, as 12 shows p12. Zero, a negative
  // number and null leave the label empty, and since one cell is reused, each round must also
  // clear what the one before it showed.
  for (const auto& [page, shown] : std::vector<std::pair<Json, std::string>>{
           {Json(0), ""}, {Json(-3), ""}, {Json(nullptr), ""}, {Json(12), "p12"}, {Json("7"), "p7"}}) {
    SCOPED_TRACE(page.dump());
    sign.setDatasource(Json{{"title", "章"}, {"page", page}});
    EXPECT_EQ(sign.labPage->text(), shown);
  }
}

TEST_F(HomeworkViewerTest, TeacherTapOpensThePagerAtTheTappedRowEvenAmongEqualTopics) {
  // Two topics with equal dictionaries: the pager opens at the one tapped, not at the first equal one.
  Json twins = bookReply();
  // Chapter 1 gives the indexes 0 to 2, so the twins are 3 and 4. Tapping 4 tells the two apart: a
  // search by equal content would stop at 3.
  twins["content_children"][1]["topics"] = Json::array({topic("t9", "同一道题"), topic("t9", "同一道题")});
  answerHw("get_homeworks", twins);
  auto c = open(75);
  auto& viewer = *c->viewerViewModel;
  ASSERT_EQ(viewer.topicRecords().size(), 5u);
  // Clears what start-up and opening the screen may have recorded, because the events are compared
  // below as a complete, ordered list.
  device::Analytics::shared().reset();
  ASSERT_TRUE(tapTopic(viewer, 4));
  auto pager = top<KLTHomeworkTopicDetailController>();
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->index, 4u);
  EXPECT_EQ(pager->mode, KLTTopicDetailModeHomework);
  EXPECT_EQ(pager->topics.size(), 5u);
  // Compares the objects themselves, not their content. The pager must hold the very record of the
  // list, and the twins' content is equal anyway.
  EXPECT_EQ(pager->topics[4].object<KLTTopicRecord>(), viewer.topicRecords()[4]);
  EXPECT_FALSE(pager->topicData) << "a teacher's pager gets no record of its own";
  EXPECT_EQ(events(), (std::vector<std::string>{"titlelist-lookanswer", "Tclickanswer"}));
  // Back on the list, nothing is selected.
  nav->popViewController(false);
  screen->advance(1);
  EXPECT_FALSE(viewer.table->indexPathForSelectedRow());
}

TEST_F(HomeworkViewerTest, CountButtonOpensTheCannotDoList) {
  auto c = open(25);
  auto& viewer = *c->viewerViewModel;
  // Topic 0 is t1, reported by s2 and s3, so its row has a visible count to tap. The tap goes to
  // the button, not to the title that tapTopic uses.
  auto cell = cellOf(viewer, 0);
  ASSERT_TRUE(cell);
  ASSERT_TRUE(screen->driver->tap(cell->btnProblem));
  // Lets the push finish and the new screen's statistic request be answered, so that the top
  // controller and the request count below are final.
  settle();
  auto list = top<KLTTopicNotUserController>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->topicId, std::optional<std::string>("t1"));
  EXPECT_EQ(list->homeworkId, std::optional<std::string>("h1"));
  EXPECT_EQ(list->classId, std::optional<std::string>("c1"));
  EXPECT_EQ(list->userType, 25);
  EXPECT_TRUE(hasEvent("classundone"));
  EXPECT_EQ(requestsTo("get_topic_statistic"), 1u);
}

TEST_F(HomeworkViewerTest, ParentTapScrollsTheTopicAboveThePanelOnlyWhenTheOffsetIsPositive) {
  // Many topics so the list can scroll.
  answerHw("get_homeworks", longBookReply());
  auto c = open(25);
  auto& viewer = *c->viewerViewModel;
  // Near the top: the offset is not positive, nothing moves.
  ASSERT_TRUE(tapTopic(viewer, 0));
  EXPECT_EQ(viewer.table->contentOffset().y, 0);
  // Further down: the row's bottom lands on the panel's top.
  const std::size_t index = 8;
  const auto path = *viewer.topicItems()[index]->indexPath();
  const auto rect = viewer.table->rectForRow(path);
  // The rectangle is in content coordinates, so the result doesn't depend on where tapTopic
  // scrolls the list beforehand. For example, with a table height of 600 and a 44-point row at
  // 700, the offset is 700 - (600 - 172 - 44) = 316. The row's bottom, 744, then stands 428 below
  // the table's top, which is 600 - 172.
  const double expected =
      rect.y() - (std::ceil(viewer.table->bounds().height()) - 172 - std::ceil(rect.height()));
  // Guards the premise: with an offset of zero or less the list would stay put and this half of
  // the test would check nothing.
  ASSERT_GT(expected, 0);
  ASSERT_TRUE(tapTopic(viewer, index));
  screen->advance(1);
  EXPECT_DOUBLE_EQ(viewer.table->contentOffset().y, expected);
}

TEST_F(HomeworkViewerTest, TopicRowBadgeAndMarks) {
  auto c = open(25);
  auto& viewer = *c->viewerViewModel;
  auto records = viewer.topicRecords();
  struct Case {
    const char* name;
    Json notUser;
    bool filed;
    double problemWidth, markWidth, markInset, reviewWidth, reviewInset;
  };
  // The expected badge for a two-digit count: the text width rounded down, plus 1, plus 14. The
  // one-digit cases expect a fixed 18.
  const double two = std::floor(views::measureText("12", views::Font::system(12)).width) + 1 + 14;
  // The child is s1, as open sets it for role 25. The review mark's inset is 33 with no badge and
  // 67 with one, and it grows by 28 to 95 when the child's own 20-point mark is shown too. The
  // mark's inset is 67 whenever there is a badge, even while the mark itself has no width.
  const std::vector<Case> cases{
      {"nobody", Json(), false, 0, 0, 0, 0, 33},
      {"others only", Json{"s2"}, false, 18, 0, 67, 0, 67},
      {"the child only, filed", Json{"s1"}, true, 18, 20, 67, 20, 95},
      {"filed, others reported", Json{"s2", "s3"}, true, 18, 0, 67, 20, 67},
      {"filed, nobody reported", Json(), true, 0, 0, 0, 20, 33},
      {"twelve reporters", [] {
         Json ids = Json::array();
         for (int i = 0; i < 12; ++i) ids.push_back("x" + std::to_string(i));
         return ids;
       }(), false, two, 0, 67, 0, 67},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // All rounds work on the same record, so each one sets or erases not_user and files or unfiles
    // the topic. Leaving out either step would carry the previous round's state into this one.
    auto& dict = records[0]->dictionary();
    if (k.notUser.is_null())
      dict.erase("not_user");
    else
      dict["not_user"] = k.notUser;
    KLTTopic::setInReviewBook(*records[0], k.filed ? std::optional<Json>(Json{{"review_book_id", "b1"}, {"review_book_topic_id", "r"}}) : std::nullopt, k.filed);
    screen->advance(0.1);
    auto cell = cellOf(viewer, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->problemWidth(), k.problemWidth);
    EXPECT_EQ(cell->labProblem->isHidden(), k.problemWidth == 0);
    EXPECT_EQ(cell->markWidth(), k.markWidth);
    EXPECT_EQ(cell->markInset(), k.markInset);
    EXPECT_EQ(cell->reviewWidth(), k.reviewWidth);
    EXPECT_EQ(cell->reviewInset(), k.reviewInset);
  }
  // Only the first topic of a run draws its top line.
  EXPECT_FALSE(cellOf(viewer, 0)->vSpTop->isHidden());
  EXPECT_TRUE(cellOf(viewer, 1)->vSpTop->isHidden());
  // t3 belongs to chapter 1 itself, yet it follows the topics of 1.1 with no other row between
  // them, so it isn't the start of a run.
  EXPECT_TRUE(cellOf(viewer, 2)->vSpTop->isHidden());
}

TEST_F(HomeworkViewerTest, ARowRedrawsAfterAMarkWhileShownAndWhenItComesBack) {
  answerHw("get_homeworks", longBookReply());
  auto c = open(25);
  auto& viewer = *c->viewerViewModel;
  // Kept as the shared record, not as a copy: the marks set on it below must reach the row that
  // shows it.
  auto first = viewer.topicRecords()[0];
  // Shown: the child's mark appears at once, the badge counts one more.
  KLTTopic::setCannot(*first, std::string("s1"), true);
  screen->advance(0.1);
  // t1 starts with s2 and s3, so adding s1 makes three. Taking s1 off again further down brings
  // the badge back to 2.
  EXPECT_EQ(cellOf(viewer, 0)->labProblem->text(), "3");
  EXPECT_EQ(cellOf(viewer, 0)->markWidth(), 20);
  // Scrolled away: the row stops watching; the change shows when it comes back.
  viewer.table->setContentOffset(views::Point{0, viewer.table->contentSize().height - viewer.table->bounds().height()});
  screen->advance(0.1);
  // With its cell gone, the row must also have stopped observing. The next change is made in that
  // state, so nothing can redraw until the row is shown again.
  EXPECT_FALSE(cellOf(viewer, 0));
  EXPECT_FALSE(viewer.topicItems()[0]->isObserving());
  KLTTopic::setCannot(*first, std::string("s1"), false);
  viewer.table->setContentOffset(views::Point{0, 0});
  screen->advance(0.1);
  ASSERT_TRUE(cellOf(viewer, 0));
  EXPECT_EQ(cellOf(viewer, 0)->labProblem->text(), "2");
  EXPECT_EQ(cellOf(viewer, 0)->markWidth(), 0);
  // Coming back must start the observing again, or later marks on a visible row would no longer
  // show.
  EXPECT_TRUE(viewer.topicItems()[0]->isObserving());
}

TEST_F(HomeworkViewerTest, BackTitleByRoleAndScreenshotsOfBothRoles) {
  // The teacher's screen is given a child's name on purpose: the title must still be the book's,
  // so it is the role that decides and not whether a name is there.
  auto teacher = open(75, [](KLTHomeworkViewController& v) {
    v.student_id = "s1";
    v.student_name = "小明";
  });
  EXPECT_EQ(teacher->backTitle(), std::optional<std::string>("五年级数学练习"));
  saveScreenshot("homework-viewer-teacher");
  nav->popToRootViewController(false);
  screen->advance(1);
  // For role 25 open fills in the child's name itself, and the title is made from that name.
  auto parent = open(25);
  EXPECT_EQ(parent->backTitle(), std::optional<std::string>("小明的作业"));
}

}  // namespace homeworkviewertest
}  // namespace homeworktest
