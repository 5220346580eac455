// The confirm detail lists and the viewer list: sections and counts, the order of names and cards by role, the
// name pills' widths and lines, row and header heights, the headers' scroll rule, one request and one rebuild, the
// viewer's remind rule and bar items, and the taps on names.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "StatusFixture.h"
#include "frame/DateHelpers.h"
#include "members/KLTContactDetailController.h"
#include "platform/foundation/Clock.h"
#include "status/KLTConfirmDetail.h"
#include "status/KLTConfirmDetailController.h"
#include "status/KLTMessageViewerController.h"
#include "status/KLTUserAlertController.h"

namespace confirmliststest {

using namespace statustest;

// Records are stored on a message, a real screen is pushed on the fixture's navigation stack, and
// the results are read back from the screen's table sections, its cells, the requests the server
// received and the recorded events. Because one test often runs a table of cases, a case signs in,
// stores its own message, opens the screen and then calls closeAll before the next one starts. The
// small readers names and title turn table rows and headers into plain strings, so expectations
// can be written as lists of names. Tests of pure layout skip the screens and call the static
// sizing functions directly.
class ConfirmListsTest : public StatusTest {
 protected:
  // The message and the child are set before the push, so the screen already has them when it
  // loads. Without a child studentObj stays unset, which is how the teacher cases and the parent
  // without a child are made.
  std::shared_ptr<KLTConfirmDetailController> openDetail(const KLTMessageEntityPtr& message, bool withChild) {
    auto detail = std::make_shared<KLTConfirmDetailController>();
    detail->messageObj = message;
    if (withChild) detail->studentObj = child;
    push(detail);
    settle();
    return detail;
  }
  std::shared_ptr<KLTMessageViewerController> openViewer(const KLTMessageEntityPtr& message) {
    auto viewer = std::make_shared<KLTMessageViewerController>();
    viewer->messageObj = message;
    push(viewer);
    settle();
    return viewer;
  }
  void closeAll() {
    // The whole stack is replaced by the home screen without animation, so the next case does not
    // open on top of the last one's screen; time then advances and pending work settles before
    // anything else is stored.
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    settle();
  }
  // Names of a grid row's records, or the name of a card row.
  static std::vector<std::string> names(const std::shared_ptr<views::TableFormItem>& item) {
    // A row without JSON data gives an empty list. An array gives one name per record in its
    // order, and a single object gives a list of one, so card rows and grid rows compare the same
    // way.
    std::vector<std::string> out;
    const Json* data = item->datasource().json();
    if (!data) return out;
    if (data->is_array())
      for (const auto& r : *data) out.push_back(KLTConfirmDetail::nameOf(r));
    else
      out.push_back(KLTConfirmDetail::nameOf(*data));
    return out;
  }
  static std::string title(const views::TableFormSection& section) {
    // A missing header, or one of another class, reads as an empty string, so a wrong header shows
    // up as a failed comparison and not as a null access.
    auto header = std::dynamic_pointer_cast<KLTConfirmDetailSectionView>(section.headerView());
    return header ? header->title() : std::string();
  }
  std::string localizedCount(const char* key, std::int64_t n) const {
    // The expected title is built from the same localized format the bundle holds, so the header
    // checks depend on the count and the key and not on one language's wording.
    return foundation::str::format(foundation::Bundle::main().localizedString(key), {n});
  }
  Json confirmed() const {
    // The five records cover the statuses 0, 1, 2 and -1. Those with 1 or 2 are expected among the
    // confirmed, with times 3000, 5000 and 4000 in an order that differs from both the stored
    // order and the order by name; 赵六 with -1 must stay out of the confirmed rows.
    return Json::array({student("k1", "王五", 0), student("k2", "李四", 1, true, 3000, "收到", "妈妈"),
                        student("s1", "小明", 2, true, 5000, "好的"), student("k4", "张三", 1, true, 4000),
                        student("k5", "赵六", -1)});
  }
};

TEST_F(ConfirmListsTest, SectionsAndRowsByRole) {
  // The reply holds no messages, so the request that opening the screen may send leaves the stored
  // records in place and the rows below come from them alone.
  answerMessage("get_message_confirm_data", Json{{"messages", Json::array()}});
  // A teacher gets one card per confirmed child, by falling time: 5000, 4000, 3000. A parent gets
  // a card for the own child only and one grid for the others, ordered by initial: L, then Z.
  // Without a child all three share the grid as L, X, Z. If the own child is the only one
  // confirmed there is no grid, and if it has not confirmed there is no card.
  struct Case {
    const char* name;
    std::int64_t role;
    bool withChild;
    Json students;
    std::vector<std::vector<std::string>> rows;  // confirmed section
    std::vector<std::string> kinds;              // "card" / "grid"
  } cases[] = {
      {"teacher: newest first", kTeacher, false, Json(), {{"小明"}, {"张三"}, {"李四"}}, {"card", "card", "card"}},
      {"parent: own child first", kParent, true, Json(), {{"小明"}, {"李四", "张三"}}, {"card", "grid"}},
      {"parent without a child", kParent, false, Json(), {{"李四", "小明", "张三"}}, {"grid"}},
      {"parent whose child is alone", kParent, true, Json::array({student("s1", "小明", 1, true, 1000)}), {{"小明"}},
       {"card"}},
      {"parent whose child has not confirmed", kParent, true,
       Json::array({student("s1", "小明", 0), student("k2", "李四", 1)}), {{"李四"}}, {"grid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    // A case whose students are null uses the five default records; the others bring their own
    // list.
    auto message = storeMessage({{"confirm_status", 1}, {"confirm_students", c.students.is_null() ? confirmed() : c.students}}, 1);
    auto detail = openDetail(message, c.withChild);
    const auto& sections = detail->confirmViewModel->tableManager->sections();
    ASSERT_EQ(sections.size(), 2u);
    const auto waiting = message->messageInConfirmStudents().size();
    const auto done = message->messageConfirmedStudents().size();
    EXPECT_EQ(title(*sections[0]), localizedCount("TEXT_INCONFIRM_SECTION_TITLE", static_cast<std::int64_t>(waiting)));
    EXPECT_EQ(title(*sections[1]), localizedCount("TEXT_CONFIRMED_SECTION_TITLE", static_cast<std::int64_t>(done)));
    // The waiting section keeps exactly one grid row even when nobody waits, as in the case whose
    // only child has confirmed. Code that indexes its first item relies on this.
    ASSERT_EQ(sections[0]->items().size(), 1u);
    const auto& rows = sections[1]->items();
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(names(rows[i]), c.rows[i]);
      EXPECT_EQ(std::dynamic_pointer_cast<KLTConfirmDetailCompleteItem>(rows[i]) ? "card" : "grid", c.kinds[i]);
    }
    if (c.role == kTeacher) screen->screenshot("confirm-detail-teacher");
    if (c.withChild && rows.size() == 2) screen->screenshot("confirm-detail-parent");
    closeAll();
  }
}

TEST_F(ConfirmListsTest, AMessageWithoutRecordsShowsBothHeadersWithZero) {
  signIn(kTeacher);
  // The message has no confirm_students field at all, which must behave like an empty list: both
  // sections exist and both counts are 0.
  auto detail = openDetail(storeMessage({{"confirm_status", 1}}, 1), false);
  const auto& sections = detail->confirmViewModel->tableManager->sections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(title(*sections[0]), localizedCount("TEXT_INCONFIRM_SECTION_TITLE", 0));
  EXPECT_EQ(title(*sections[1]), localizedCount("TEXT_CONFIRMED_SECTION_TITLE", 0));
  ASSERT_EQ(sections[0]->items().size(), 1u);
  // The waiting section's grid row is still there without children, so it has to take no height or
  // a gap would show under the header. The confirmed section has no row at all in this state.
  EXPECT_EQ(KLTConfirmDetailInCompleteCell::heightWithItem(sections[0]->items()[0],
                                                           *detail->confirmViewModel->tableManager),
            0);
  EXPECT_TRUE(sections[1]->items().empty());
}

TEST_F(ConfirmListsTest, ACardWithoutItsConfirmTimeShowsNoDate) {
  answerMessage("get_message_confirm_data", Json{{"messages", Json::array()}});
  signIn(kTeacher);
  // The time is in milliseconds, one hour before now. The display helper below takes seconds,
  // hence the division by 1000 in the expected title.
  const auto at = foundation::Clock::nowMs() - 3600 * 1000;
  Json records = Json::array({student("k2", "李四", 1, true, at, "收到", "妈妈"), student("k3", "王五", 1, true, 0, "好的", "爸爸"),
                              student("k4", "张三", 2, true, 0, "好")});
  // This record's time becomes null while 王五's stays 0. Both count as no time and must lead to a
  // title without a date, not to one showing the start of the epoch.
  records[2]["confirm_created_at"] = nullptr;
  openDetail(storeMessage({{"confirm_status", 1}, {"confirm_students", records}}, 1), false);
  // Titles are keyed by the child's name on the card's button, so the check does not depend on the
  // order in which the cells are found.
  std::map<std::string, std::string> titles;
  for (const auto& cell : screen->driver->findAll<KLTConfirmDetailCompleteCell>())
    titles[cell->btnName->titleForState(views::ControlState::Normal).value_or("")] = cell->labTitle->text();
  const std::string dated = foundation::str::format(
      foundation::Bundle::main().localizedString("TEXT_CONFIRM_USER_TITLE"),
      {KLTTimeDisplay::displayTimeOrDate(static_cast<double>(at / 1000)), std::string("<妈妈>")});
  // The time and the name in angle brackets drop out independently: 李四 has both, 王五 only the
  // bracketed name, and 张三 neither, which leaves the bare word.
  EXPECT_EQ(titles, (std::map<std::string, std::string>{{"李四", dated}, {"王五", "确认<爸爸>"}, {"张三", "确认"}}));
}

TEST_F(ConfirmListsTest, NamesAreOrderedByTheirPinyinInitial) {
  // A name of 1 MB is ordered by its first letter as quickly as a short one.
  std::string longName = "安";
  while (longName.size() < (1 << 20)) longName += "王芳李娜";
  // The initials are Z for a, W for b, L for c and A for the long name f, while d is three spaces
  // and e is empty. Sorted, this gives e, d, f, c, b, a: the empty text comes before the spaces,
  // and both come before A, L, W and Z.
  const Json records = Json::array({student("a", "张伟", 0), student("b", "王芳", 0), student("c", "李娜", 0),
                                    student("d", "   ", 0), student("e", "", 0), student("f", longName, 0)});
  std::vector<std::string> order;
  // A steady clock is used so that a change of the system time cannot alter the measured span. The
  // limit of one second covers the whole sort, including the long name.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& r : KLTConfirmDetail::sortedByNameInitial(records)) order.push_back(r["student_id"]);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Blank names keep their own text as the key, which sorts before the letters.
  EXPECT_EQ(order, (std::vector<std::string>{"e", "d", "f", "c", "b", "a"}));
}

TEST_F(ConfirmListsTest, PillsAreAtLeast28WideAndWrapOnlyAfterAPill) {
  struct Size {
    double width;
  } sizes[] = {{320}, {375}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.width);
    // The layout reads the main screen's width, so it is set before any pill is measured. The
    // usable line is 28 narrower than the screen: 292 at 320 and 347 at 375.
    views::Screen::main().configure({s.width, 667}, 2);
    const double line = s.width - 28;
    // A short name is 28 wide; a name is its text width + 17.
    const double one = KLTConfirmDetailInCompleteCell::boundWithStudentName(student("a", "王", 0)).width();
    EXPECT_GE(one, 28);
    const double textWidth =
        Additional::sizeWithFont("王小明", views::Font::system(13), {line, 1e9}).width;
    EXPECT_DOUBLE_EQ(KLTConfirmDetailInCompleteCell::boundWithStudentName(student("a", "王小明", 0)).width(),
                     std::max(textWidth + 17, 28.0));
    // Pills fill a line while their right edges stay within it, 2 apart, lines 30 apart.
    const auto frames = KLTNamePills::layout(std::vector<double>(12, 60));
    // The last pill on a line needs no gap after it, so 2 is added before dividing by 60 + 2. At
    // 320 this is 294 / 62, four pills ending at 246; at 375 it is 349 / 62, five pills ending at
    // 308. One more would end at 308 or 370, past the line, so the pill with index perLine opens
    // the second line at x 0.
    const int perLine = static_cast<int>((line + 2) / 62);
    ASSERT_GT(perLine, 0);
    EXPECT_EQ(frames[static_cast<std::size_t>(perLine) - 1].y(), 0);
    EXPECT_EQ(frames[static_cast<std::size_t>(perLine)].y(), 30);
    EXPECT_EQ(frames[static_cast<std::size_t>(perLine)].x(), 0);
    for (const auto& f : frames) EXPECT_LE(f.maxX(), line);
    // A first pill wider than the line stays on the first line; the next starts the second.
    const auto wide = KLTNamePills::layout({line + 40, 60});
    EXPECT_EQ(wide[0].y(), 0);
    EXPECT_EQ(wide[1].y(), 30);
    // Two lines come to 58: the second starts at 30 and a pill is 28 high. No pills give 0, which
    // lets an empty grid row collapse.
    EXPECT_EQ(KLTNamePills::height(wide), 58);
    EXPECT_EQ(KLTNamePills::height({}), 0);
  }
  // The main screen is shared by the tests, so its width goes back to 375, the width the card and
  // header heights are computed with.
  views::Screen::main().configure({375, 667}, 2);
}

TEST_F(ConfirmListsTest, CardAndHeaderHeights) {
  const Json record = student("k", "李四", 1, true, 1000, "收到，谢谢老师");
  // The reply's text wraps at 319, the screen's 375 less 56, and its height is rounded down before
  // the fixed parts are added. A measured height of 15.6 would count as 15 and give a row of 28 +
  // 44 + 32 = 104.
  const double h = std::floor(
      Additional::sizeWithFont("收到，谢谢老师", views::Font::system(13), {375 - 56, 1e9}).height);
  auto item = std::make_shared<KLTConfirmDetailCompleteItem>();
  item->setDatasource(record);
  auto manager = views::TableFormManager::make(std::make_shared<views::TableView>());
  EXPECT_DOUBLE_EQ(KLTConfirmDetailCompleteCell::heightWithItem(item, *manager), 28 + (h + 29) + 32);
  const double title =
      std::floor(Additional::sizeWithFont("已确认（3人）", views::Font::system(12), {375 - 28, 1e9}).height);
  EXPECT_DOUBLE_EQ(KLTConfirmDetailSectionView::sectionHeightWithTitle("已确认（3人）"), title + 29);
}

TEST_F(ConfirmListsTest, HeadersScrollAwayUpTo44) {
  // The top inset is the negated offset, held at -44: 30 gives -30, while 44 and 100 both give
  // -44. The cases share one scroll view, so the last one also shows that an inset of -44 returns
  // to 0 at the top.
  struct Case {
    double y, inset;
  } cases[] = {{30, -30}, {100, -44}, {44, -44}, {0, 0}};
  views::ScrollView scroll(views::Rect(0, 0, 375, 300));
  scroll.setContentSize({375, 2000});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    scroll.setContentOffset({0, c.y});
    KLTConfirmDetail::adjustSectionScroll(scroll);
    EXPECT_EQ(scroll.contentInset().top, c.inset);
  }
  // When the list is pulled down below its top, here to -10, the inset must stay as it was. The
  // starting value -20 is one the rule would not produce for this offset, so any write would be
  // noticed.
  scroll.setContentInset({-20, 0, 0, 0});
  scroll.setContentOffset({0, -10});
  KLTConfirmDetail::adjustSectionScroll(scroll);
  EXPECT_EQ(scroll.contentInset().top, -20);
}

TEST_F(ConfirmListsTest, OneRequestUnlessFullyConfirmedAndOneRebuild) {
  signIn(kTeacher);
  answerMessage("get_message_confirm_data",
                Json{{"messages", Json::array({{{"confirm_students", Json::array({student("k1", "王五", 1)})}}})}});
  auto message = storeMessage({{"confirm_status", 1}, {"confirm_students", confirmed()}}, 1);
  auto detail = openDetail(message, false);
  EXPECT_EQ(requestsTo(path("get_message_confirm_data")).size(), 1u);
  // The first build shows the stored records and the second the server's reply, which names one
  // confirmed child, so the confirmed section shrinks to one row.
  EXPECT_EQ(detail->confirmViewModel->builds(), 2);
  EXPECT_EQ(detail->confirmViewModel->tableManager->sections()[1]->items().size(), 1u);
  // A later change to the same message must not build the lists a third time, even though it
  // brings back the longer list.
  message->updateSync([&] { message->setConfirm_students(confirmed()); });
  screen->advance(0.5);
  EXPECT_EQ(detail->confirmViewModel->builds(), 2);
  closeAll();

  server.clearRequests();
  // With nobody left to confirm there is nothing to ask the server, so no request goes out and the
  // single build from the stored records stands.
  auto full = storeMessage({{"confirm_status", 1}, {"confirm_students", Json::array({student("k1", "王五", 1)})}}, 1);
  detail = openDetail(full, false);
  EXPECT_TRUE(requestsTo(path("get_message_confirm_data")).empty());
  EXPECT_EQ(detail->confirmViewModel->builds(), 1);
}

TEST_F(ConfirmListsTest, ANameOpensTheContactDetails) {
  signIn(kTeacher);
  answerMessage("get_message_confirm_data", Json{{"messages", Json::array()}});
  struct Case {
    const char* name;
    bool viewer;  // the viewer list's grid, else the confirm detail's card
    const char* event;
  } cases[] = {{"confirm detail", false, "feedbackdetail-name"}, {"viewer list", true, "lookdetail-name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = storeMessage({{"confirm_status", 1}, {"confirm_students", confirmed()}}, 1);
    std::shared_ptr<views::Button> name;
    std::string id;
    if (c.viewer) {
      openViewer(message);
      // A grid's first pill is its first child's name.
      auto cells = screen->driver->findAll<KLTConfirmDetailInCompleteCell>();
      ASSERT_FALSE(cells.empty());
      // The expected id comes from the data behind the tapped cell, so the test holds whatever
      // order the role gives the rows.
      const Json* records = cells[0]->item()->datasource().json();
      ASSERT_TRUE(records && records->is_array() && !records->empty());
      ASSERT_FALSE(cells[0]->vContainer->subviews().empty());
      name = std::dynamic_pointer_cast<views::Button>(cells[0]->vContainer->subviews()[0]);
      id = (*records)[0]["student_id"];
    } else {
      openDetail(message, false);
      auto cells = screen->driver->findAll<KLTConfirmDetailCompleteCell>();
      ASSERT_FALSE(cells.empty());
      const Json* tapped = cells[0]->item()->datasource().json();
      ASSERT_TRUE(tapped);
      id = (*tapped)["student_id"];
      name = cells[0]->btnName;
    }
    ASSERT_TRUE(name);
    // The reply names no list: its toast, which takes the touches while it shows, goes first.
    screen->advance(2);
    // Opening the screens may record events of its own; only those after this position are
    // compared, so the tap must add exactly one.
    const auto before = events().size();
    ASSERT_TRUE(screen->driver->tap(name));
    // The contact screen finds no phone book at the fixture server and leaves again; it was pushed all the same.
    screen->advance(2);
    settle();
    screen->advance(2);
    auto contact = screens->last<KLTContactDetailController>();
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->classId, "c1");
    EXPECT_EQ(contact->studentId, id);
    const auto all = events();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              std::vector<std::string>{c.event});
    closeAll();
    // The record of shown screens outlives the navigation stack. It is emptied so the second case
    // cannot be satisfied by the contact screen of the first.
    screens->shown.clear();
  }
}

TEST_F(ConfirmListsTest, TheViewerListsTheViewedAndTheOthersWithTheRemindRule) {
  answerMessage("get_message_confirm_data", Json{{"messages", Json::array()}});
  const Json looks = Json::array({student("k1", "张三", 0, true), student("k2", "王五", 0, false),
                                  student("k3", "李四", 0, true), student("k4", "", 0, false)});
  // The bar items exist only for the sender, whatever the count. For the sender the button works
  // with 0 or 1 reminders, stops at 2, and is also off when all have viewed, even with only 1
  // reminder used.
  struct Case {
    const char* name;
    std::int64_t role;
    const char* sender;
    std::int64_t remind;
    bool everyoneViewed;
    bool items;
    bool enabled;
  } cases[] = {
      {"sender, 0 reminders", kTeacher, "u1", 0, false, true, true},
      {"sender, 1 reminder", kTeacher, "u1", 1, false, true, true},
      {"sender, 2 reminders", kTeacher, "u1", 2, false, true, false},
      {"sender, all viewed", kTeacher, "u1", 1, true, true, false},
      {"other teacher", kTeacher, "t2", 0, false, false, false},
      {"parent", kParent, "t2", 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    Json list = looks;
    if (c.everyoneViewed)
      for (auto& s : list) s["look_status"] = true;
    auto message = storeMessage({{"confirm_status", 1}, {"send_user_id", c.sender}, {"remind_number", c.remind},
                                 {"confirm_students", list}}, 1);
    auto viewer = openViewer(message);
    EXPECT_EQ(!rightItems(*viewer).empty(), c.items);
    if (c.items) {
      EXPECT_EQ(viewer->viewerModel->btnAlert->isEnabled(), c.enabled);
    }
    const auto& sections = viewer->viewerModel->tableManager->sections();
    ASSERT_EQ(sections.size(), 2u);
    if (!c.everyoneViewed) {
      // Viewed children come first and both grids are sorted by initial, so 李四 precedes 张三. The
      // child with an empty name is kept, sorts first among the others and is included in their
      // count of 2.
      EXPECT_EQ(names(sections[0]->items()[0]), (std::vector<std::string>{"李四", "张三"}));
      EXPECT_EQ(names(sections[1]->items()[0]), (std::vector<std::string>{"", "王五"}));
      EXPECT_EQ(title(*sections[1]), localizedCount("TEXT_UNVIEW_SECTION_TITLE", 2));
    }
    if (c.remind == 0 && c.items) screen->screenshot("viewer-list");
    closeAll();
  }
}

TEST_F(ConfirmListsTest, TheViewerRebuildsOnceAndItsButtonsOpenTheirScreens) {
  signIn(kTeacher);
  answerMessage("get_message_confirm_data",
                Json{{"messages", Json::array({{{"confirm_students", Json::array({student("k1", "王五", 0)})}}})}});
  answerMessage("get_clazz_message_remind", Json{{"sms_message_template", "请查看班级消息"}});
  auto message = storeMessage({{"confirm_status", 1}, {"send_user_id", "u1"},
                               {"confirm_students", Json::array({student("k1", "王五", 0), student("k2", "李四", 0)})}},
                              1);
  auto viewer = openViewer(message);
  EXPECT_EQ(viewer->viewerModel->builds(), 2);
  // As in the detail lists, only the reply causes a second build; emptying the message's records
  // afterwards leaves the shown lists alone.
  message->updateSync([&] { message->setConfirm_students(Json::array()); });
  screen->advance(0.5);
  EXPECT_EQ(viewer->viewerModel->builds(), 2);
  ASSERT_TRUE(screen->driver->tap(viewer->viewerModel->btnAlert));
  settle();
  auto alert = top<KLTUserAlertController>();
  ASSERT_TRUE(alert);
  // The viewer opens the alert screen with type 1, while the confirm pager opens the same screen
  // with type 2.
  EXPECT_EQ(alert->alertType, 1);
  EXPECT_EQ(events(), std::vector<std::string>{"lookdetail-remind"});
}

}  // namespace confirmliststest
