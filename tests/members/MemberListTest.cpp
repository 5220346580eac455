// The class member screen: the sections of a full list (teachers with the creator first, students under their
// letters, the add row), the counts written back into the class record, the same-name head, what a parent viewer
// gets, the search, the letters of the index bar, taps and folding, removal by the creator, the creator's tip and
// the member changes announced by other screens.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "account/KLTAppHelperController.h"
#include "members/KLTClassMemberCell.h"
#include "members/KLTClassMemberControllerV3.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTMemberListViews.h"
#include "members/KLTMemberNavigationViewModel.h"
#include "members/KLTParentsContactDetailController.h"
#include "members/KLTStudentContactDetailController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "ui/KLTPopoverView.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"

namespace memberlisttest {

using namespace memberstest;

// The default number is the one TheCreatorsTileCarriesTheTagAndNoArrow expects on a teacher's
// phone line; change the two together.
Json teacher(const std::string& id, const std::string& name, const std::string& phone = "13700000002") {
  return bookTeacher(id, name, phone);
}
Json parent(const std::string& id, const std::string& relation, const std::string& phone) {
  return bookParent(id, relation, phone, "家长" + id);
}
// A pupil whose class name is `name` (none: the empty text) and whose own name is "原" and the id.
Json student(const std::string& id, const Json& name, const Json& parents = Json::array()) {
  // get<std::string>() throws on null, hence the branch. The own name tells the entries apart: s1
  // with the class name 安娜 is drawn as 安娜同学<原s1>, and with an empty class name the own name stands
  // alone, as in 原s3同学.
  return bookStudent(id, name.is_null() ? "" : name.get<std::string>(), "原" + id, parents);
}
Json book(const Json& teachers, const Json& students) { return wholeBook(teachers, students); }
std::string localized(const std::string& key) { return foundation::Bundle::main().localizedString(key); }

class MemberListTest : public MembersTest {
 protected:
  // Three is the count at which the tip stops. With a lower one, the first tap in the creator's
  // view would close the tip instead of reaching the tile.
  void SetUp() override {
    MembersTest::SetUp();
    // The creator's tip is tested on its own; elsewhere it is used up.
    foundation::UserDefaults::standard().setInteger(KLTClassMemberControllerV3::openTimesKey(), 3);
  }

  // Opens the screen with a prepared reply and returns once the list is drawn. The answer is set
  // before the push because the load starts with it, and the wait needs a loaded entity, so a
  // failing load cannot be opened this way. A test that wants to watch the class record passes its
  // own entity in.
  std::shared_ptr<KLTClassMemberControllerV3> open(const Json& reply, KLTClassEntityPtr entity = classOf()) {
    answerBook("getPhoneBook", reply);
    auto screen = std::make_shared<KLTClassMemberControllerV3>();
    screen->setClassEntity(std::move(entity));
    push(screen);
    EXPECT_TRUE(waitAdvancing([&] { return drawn(*screen); }));
    return screen;
  }
  // Three things have to hold together: an entity has arrived, its change mark is down, and no
  // request is open. A request that a test leaves held therefore keeps the next open() waiting.
  static bool drawn(const KLTClassMemberControllerV3& screen) {
    const auto& entity = screen.listViewModel->memberEntity();
    return entity && !entity->isChanged.get() && net::requestsInFlight() == 0;
  }
  // "header: row, row, …" per section; a row is the tile's name, "+" for the add row.
  static std::vector<std::string> layout(const KLTClassMemberViewModel& list) {
    std::vector<std::string> out;
    for (const auto& section : list.tableManager->sections()) {
      // A section without a header gives an empty text, so search results read as ": 王芳老师" and a
      // search that finds nothing as ":".
      std::string line = section->headerTitle().value_or("") + ":";
      for (const auto& item : section->items()) {
        auto row = std::dynamic_pointer_cast<KLTClassMemberItem>(item);
        line += " " + (row ? KLTMemberItemView::displayName(row->member()) : std::string("+"));
      }
      out.push_back(line);
    }
    return out;
  }
  std::shared_ptr<KLTClassMemberCell> cellAt(const KLTClassMemberViewModel& list, std::int64_t section,
                                             std::int64_t row) {
    // Cells are looked up after a layout pass, so that rows changed by a redraw are in place. The
    // result is null if the row has no cell or one of another class. Callers fetch the cell again
    // after folding or unfolding a row and do not hold on to an earlier one.
    list.table->layoutIfNeeded();
    return std::dynamic_pointer_cast<KLTClassMemberCell>(list.table->cellForRow({section, row}));
  }
  std::shared_ptr<KLTWhiteAlert> shownAlert() const {
    // With no pop view up, an alert found among the views does not count as shown.
    auto pop = KPPromptUtil::prompt()->popView();
    if (!pop) return nullptr;
    for (const auto& v : driver->findAll<KLTWhiteAlert>()) return v;
    return nullptr;
  }
};

TEST_F(MemberListTest, SectionsFollowTheLettersAndTheCreatorComesFirst) {
  struct Case {
    const char* name;
    Json reply;
    std::vector<std::string> sections;
  };
  // The creator u1 comes second in the first reply and first on the screen. The letter is taken
  // from the class name: s3 has none and goes under #, although its own name 原s3 is what gets
  // displayed. The add row closes the last section, or gets a members section of its own when
  // there are no students.
  const Case cases[] = {
      {"letters sorted with # first",
       book(Json::array({teacher("t2", "李华"), teacher("u1", "王芳")}),
            Json::array({student("s1", "安娜"), student("s2", "Bob"), student("s3", nullptr)})),
       {localized("TEXT_INDEX_CREATEOR") + ": 王芳老师 李华老师", "#: 原s3同学", "A: 安娜同学<原s1>",
        "B: Bob同学<原s2> +"}},
      {"no students: the empty members section holds the add row",
       book(Json::array({teacher("u1", "王芳")}), Json::array()),
       {localized("TEXT_INDEX_CREATEOR") + ": 王芳老师", localized("TEXT_CLASS_MEMBER") + ": +"}},
      {"no teachers", book(Json::array(), Json::array({student("s1", "安娜"), student("s2", "艾米")})),
       {"A: 安娜同学<原s1> 艾米同学<原s2> +"}},
  };
  signInAs(75);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = open(c.reply);
    EXPECT_EQ(layout(*screen->listViewModel), c.sections);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// The sections are made off the main thread; a newer list, or the search opened meanwhile, wins over them.
TEST_F(MemberListTest, SectionsStillBeingMadeGiveWayToANewerListOrTheSearch) {
  signInAs(75);
  const Json teachers = Json::array({teacher("u1", "王芳")});
  auto screen = open(book(teachers, Json::array({student("s1", "安娜")})));
  auto& list = *screen->listViewModel;
  // Hands the list a new entity without going through the server, so two redraws can follow each
  // other with no waiting between.
  auto redrawWith = [&](const Json& students) {
    auto entity = std::make_shared<KLTMemberEntity>();
    entity->setValuesForKeysWithDictionary(book(teachers, students));
    list.setMemberEntity(entity);
    list.redraw();
  };
  // Bob's sections are still being made when the second redraw starts. If they landed late, B
  // would replace or join C; the list and its keys must show the second entity alone.
  redrawWith(Json::array({student("s2", "Bob")}));
  redrawWith(Json::array({student("s3", "Cat"), student("s4", "曾小明")}));
  driver->settle();
  EXPECT_EQ(layout(list), (std::vector<std::string>{localized("TEXT_INDEX_CREATEOR") + ": 王芳老师",
                                                     "C: Cat同学<原s3> 曾小明同学<原s4> +"}));
  EXPECT_EQ(list.keys, std::vector<std::string>{"C"});

  // Here the search opens while Dan's sections are pending. An open search begins with an empty
  // list, and the late sections must not fill it.
  redrawWith(Json::array({student("s5", "Dan")}));
  screen->navigationViewModel->search();
  driver->advance(0.5);
  EXPECT_EQ(layout(list), std::vector<std::string>{});
}

TEST_F(MemberListTest, TheCreatorsTileCarriesTheTagAndNoArrow) {
  signInAs(75);
  auto screen = open(book(Json::array({teacher("t2", "李华"), teacher("u1", "王芳")}),
                          Json::array({student("s1", "安娜")})));
  auto& list = *screen->listViewModel;
  auto creator = cellAt(list, 0, 0);
  ASSERT_TRUE(creator);
  EXPECT_EQ(creator->studentView->labTag->text(), localized("TEXT_MEMBER_CREATEOR"));
  EXPECT_FALSE(creator->studentView->labTag->isHidden());
  EXPECT_TRUE(creator->studentView->btnAction->isHidden());
  auto other = cellAt(list, 0, 1);
  EXPECT_TRUE(other->studentView->labTag->isHidden());
  auto pupil = cellAt(list, 1, 0);
  EXPECT_FALSE(pupil->studentView->btnAction->isHidden());
  // Teachers see the phone lines.
  EXPECT_EQ(other->studentView->phoneLabel->text(), "13700000002");
}

TEST_F(MemberListTest, CountsAreWrittenBackIntoTheClassRecord) {
  signInAs(75);
  auto entity = classOf();
  std::vector<std::string> announced;
  rx::Lifetime lifetime;
  // Subscribed before the screen opens, so that a write during the load is recorded. The single
  // "4" at the end means that the count is written once and that subscribing itself reports
  // nothing.
  lifetime += entity->signalForKey("clazz_user_count").subscribe([&](const std::optional<Json>& v) {
    announced.push_back(v ? v->dump() : "-");
  });
  // Two parents share a phone and one has none: two distinct numbers.
  open(book(Json::array({teacher("u1", "王芳"), teacher("t2", "李华")}),
            Json::array({student("s1", "安娜", Json::array({parent("p1", "妈妈", "13900000001"),
                                                          parent("p2", "爸爸", "13900000002")})),
                         student("s2", "Bob", Json::array({parent("p3", "妈妈", "13900000001")})),
                         student("s3", "Cat", Json::array({parent("p4", "爸爸", "")}))})),
       entity);
  driver->advance(0.5);
  // The four parents have the phones 13900000001, 13900000002, 13900000001 again and none, which
  // makes 2. The user count of 4 is those 2 plus the 2 teachers; the 3 students are counted apart
  // in clazz_student_count.
  EXPECT_EQ(entity->parent_count(), Json(2));
  EXPECT_EQ(entity->clazz_user_count(), Json(4));
  EXPECT_EQ(entity->clazz_student_count(), Json(3));
  EXPECT_EQ(announced, std::vector<std::string>{"4"});
}

TEST_F(MemberListTest, TheSameNameHeadCountsStudentsWhoShareANameForTeachersOnly) {
  struct Case {
    const char* name;
    std::int64_t viewer;
    Json students;
    bool shown;
    std::string notice;
  };
  // 王芳 three times and 李雷 twice give 5. 韩梅 is alone, the two pupils without a class name do not
  // count as sharing one (that would make 7), and the teacher 王芳 is not added to the pupils of
  // that name either (that would make 6).
  const Json fiveSharing = Json::array({student("s1", "王芳"), student("s2", "王芳"), student("s3", "王芳"),
                                        student("s4", "李雷"), student("s5", "李雷"), student("s6", "韩梅"),
                                        student("s7", nullptr), student("s8", nullptr)});
  const Case cases[] = {
      {"3 × 王芳 and 2 × 李雷", 75, fiveSharing, true, "通讯录中有5位同名联系人，你可以修改其昵称。"},
      {"distinct names", 75, Json::array({student("s1", "王芳"), student("s2", "李雷")}), false, ""},
      {"a parent viewer", 25, fiveSharing, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signInAs(c.viewer);
    auto screen = open(book(Json::array({teacher("u1", "王芳")}), c.students));
    auto& list = *screen->listViewModel;
    ASSERT_TRUE(list.head);
    EXPECT_EQ(!list.head->isHidden(), c.shown);
    if (c.shown) {
      EXPECT_EQ(list.head->noticeLabel->text(), c.notice);
      screenshot("member-list-same-name");
    }
    // The head pushes the table down by its own height and the index bar follows; while it is
    // hidden both start at 0, leaving no gap.
    EXPECT_EQ(list.table->frame().origin.y, c.shown ? KLTClassMemberViewModel::kHeadHeight : 0);
    EXPECT_EQ(list.indexView->frame().origin.y, list.table->frame().origin.y);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(MemberListTest, TheHeadsHelpButtonOpensTheMemberListHelpPage) {
  signInAs(75);
  auto screen = open(book(Json::array(), Json::array({student("s1", "王芳"), student("s2", "王芳")})));
  ASSERT_TRUE(driver->tap(screen->listViewModel->head->helperButton));
  driver->advance(1);
  auto help = topAs<KLTAppHelperController>();
  ASSERT_TRUE(help);
  EXPECT_EQ(help->type, KLTHelpPageTypeClassMembers);
}

TEST_F(MemberListTest, AParentViewerGetsNoTipAddRowRemovalOrPhoneLines) {
  // With zero openings a creator would still get the tip. A parent viewer neither sees it nor uses
  // one up, so the counter is still 0 afterwards.
  foundation::UserDefaults::standard().setInteger(KLTClassMemberControllerV3::openTimesKey(), 0);
  signInAs(25);
  auto screen = open(book(Json::array({teacher("t1", "王芳")}),
                          Json::array({student("s1", "安娜", Json::array({parent("p1", "妈妈", "13900000001")}))})),
                     classOf("t1"));
  auto& list = *screen->listViewModel;
  EXPECT_FALSE(screen->popover());
  EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(KLTClassMemberControllerV3::openTimesKey()), 0);
  EXPECT_FALSE(list.loginUserIsCreator);
  for (const auto& section : list.tableManager->sections())
    for (const auto& item : section->items()) {
      auto row = std::dynamic_pointer_cast<KLTClassMemberItem>(item);
      ASSERT_TRUE(row) << "an add row";
      EXPECT_FALSE(row->isTeacherScan);
      EXPECT_FALSE(row->deletionHandler);
    }
  auto cell = cellAt(list, 0, 0);
  // The teacher has a number in the reply, so the empty label comes from the viewer being a parent
  // and not from missing data.
  EXPECT_EQ(cell->studentView->phoneLabel->text(), "");
  // A long press reports nothing: no alert, and the row's member stays untouched.
  ASSERT_TRUE(driver->longPress(cell->studentView));
  driver->advance(1);
  EXPECT_FALSE(shownAlert());
  EXPECT_TRUE(std::dynamic_pointer_cast<KLTClassMemberItem>(cell->item())->currMember.is_null());
  screenshot("member-list-parent");
}

TEST_F(MemberListTest, SearchMatchesTeachersAndStudentsByTheirOwnNames) {
  signInAs(75);
  Json nicknamed = teacher("t2", "李华");
  nicknamed["teacher_nick_name"] = "华哥";
  auto screen = open(book(Json::array({teacher("u1", "王芳"), nicknamed}),
                          Json::array({student("s1", "安娜"), student("s2", "华华"), student("s3", "Bob")})));
  auto& list = *screen->listViewModel;
  auto& navModel = *screen->navigationViewModel;
  // search() is a switch: this call opens the search and the one near the end closes it again.
  navModel.search();
  driver->advance(0.5);
  EXPECT_TRUE(list.indexView->isHidden());
  EXPECT_EQ(layout(list), std::vector<std::string>{});
  ASSERT_TRUE(navModel.searchBar());
  struct Case {
    const char* text;
    std::vector<std::string> rows;
  };
  // Pupils are found by either name: 华 hits the class name 华华, and 原s3 the own name of Bob. Letter
  // case matters, so bob finds nothing. No hits and an empty text both leave one section without
  // rows.
  const Case cases[] = {
      {"华", {": 华哥老师<李华> 华华同学<原s2>"}},
      {"原s3", {": Bob同学<原s3>"}},
      {"王", {": 王芳老师"}},
      {"bob", {":"}},
      {"", {":"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = navModel.searchBar()->field();
    field->setText("");
    driver->type(c.text);
    // Typing an empty text enters nothing, so the handler is called directly to give it the empty
    // search.
    if (std::string(c.text).empty()) navModel.onSearchHandler("");
    driver->advance(0.2);
    EXPECT_EQ(layout(list), c.rows);
  }
  // The creator is marked among the results too.
  navModel.onSearchHandler("王芳");
  EXPECT_EQ(cellAt(list, 0, 0)->studentView->labTag->text(), localized("TEXT_MEMBER_CREATEOR"));
  navModel.search();
  driver->advance(0.5);
  EXPECT_FALSE(navModel.isSearch.get());
  EXPECT_FALSE(navModel.searchBar());
  EXPECT_FALSE(list.indexView->isHidden());
  // Closing brings the full list back: the teachers' section and the letters A, B and H.
  EXPECT_EQ(list.tableManager->sections().size(), 4u);
}

TEST_F(MemberListTest, ALetterScrollsItsSectionToTheTop) {
  signInAs(75);
  Json students = Json::array();
  // Twelve pupils under each letter make the list long enough for B to reach the top of the table.
  for (int i = 0; i < 12; ++i) students.push_back(student("a" + std::to_string(i), "安" + std::to_string(i)));
  for (int i = 0; i < 12; ++i) students.push_back(student("b" + std::to_string(i), "Bob" + std::to_string(i)));
  auto screen = open(book(Json::array({teacher("u1", "王芳")}), students));
  auto& list = *screen->listViewModel;
  EXPECT_EQ(list.keys, (std::vector<std::string>{"A", "B"}));
  list.indexView->layoutIfNeeded();
  // "B" is the second letter button of the bar.
  ASSERT_TRUE(driver->tap(list.indexView->buttons()[1]));
  driver->advance(0.3);
  // Section 0 holds the teachers and section 1 the A pupils, so B, second in keys, is section 2.
  // With teachers listed, a letter's place in keys is one less than its section.
  const double top = list.table->rectForRow({2, 0}).origin.y;
  EXPECT_NEAR(list.table->contentOffset().y, top, 0.5);
  // A letter without a section leaves the list where it is.
  ASSERT_TRUE(driver->tap(list.indexView->buttons()[25]));
  driver->advance(0.3);
  EXPECT_NEAR(list.table->contentOffset().y, top, 0.5);
}

TEST_F(MemberListTest, NoStudentsMeansNoLetterToScrollTo) {
  signInAs(75);
  auto screen = open(book(Json::array({teacher("u1", "王芳")}), Json::array()));
  auto& list = *screen->listViewModel;
  EXPECT_TRUE(list.keys.empty());
  for (const char* letter : {"A", "#"}) {
    // With keys empty there is no section to look up, for a letter or for #, and the offset has to
    // stay at its minimum, the very top.
    list.locationKey(letter);
    EXPECT_EQ(list.table->contentOffset().y, list.table->minimumContentOffset().y);
  }
}

TEST_F(MemberListTest, TilesFoldParentsAndOpenTheRightDetail) {
  signInAs(75);
  auto screen = open(book(Json::array({teacher("u1", "王芳"), teacher("t2", "李华")}),
                          Json::array({student("s1", "安娜", Json::array({parent("p1", "妈妈", "13900000001"),
                                                                        parent("p2", "爸爸", "13900000002")})),
                                       student("s2", "Bob")})));
  auto& list = *screen->listViewModel;
  // The detail screens find their member.
  Json father = parent("p2", "爸爸", "13900000002");
  father["parent_id"] = "p2";
  answerBook("getParentPhoneBookWithStudent", father);
  answerBook("getStudentPhoneBook", {{"students", Json::array({student("s2", "Bob")})}});
  answerBook("getStudentReviewInfo", {{"review_book_number", 0}});
  auto cell = cellAt(list, 1, 0);
  ASSERT_TRUE(cell);
  // A tile is 52 high, and a row is the student's tile plus one for each parent shown: folded 52,
  // unfolded with two parents 52 + 2 * 52 = 156.
  EXPECT_EQ(list.table->rectForRow({1, 0}).size.height, 52);
  // The student's tile unfolds its parents, and again folds them.
  ASSERT_TRUE(driver->tap(cell->studentView));
  driver->advance(0.5);
  EXPECT_EQ(list.table->rectForRow({1, 0}).size.height, 52 + 2 * 52);
  // Unfolding changes the row, so the cell is looked up again before its parent tiles are used.
  // They stand in the order of the reply, which makes index 1 the father p2.
  cell = cellAt(list, 1, 0);
  ASSERT_EQ(cell->subItemView->subviews().size(), 2u);
  EXPECT_EQ(std::static_pointer_cast<KLTMemberItemView>(cell->subItemView->subviews()[1])->labName->text(), "家长 爸爸");
  // A parent's tile opens that parent with the row's student.
  ASSERT_TRUE(driver->tap(cell->subItemView->subviews()[1]));
  driver->advance(1);
  // Its load is answered before going back: its indicator would otherwise stay over the list until then.
  ASSERT_TRUE(settleRequests());
  auto parentDetail = topAs<KLTParentsContactDetailController>();
  ASSERT_TRUE(parentDetail);
  EXPECT_EQ(parentDetail->oid, "p2");
  EXPECT_EQ(parentDetail->studentId, "s1");
  EXPECT_EQ(parentDetail->parentCount, 2);
  nav->popViewController(false);
  driver->advance(1);
  ASSERT_TRUE(driver->tap(cellAt(list, 1, 0)->studentView));
  driver->advance(0.5);
  EXPECT_EQ(list.table->rectForRow({1, 0}).size.height, 52);
  // A student without parents and a teacher open their details; so does the head picture.
  ASSERT_TRUE(driver->tap(cellAt(list, 2, 0)->studentView));
  driver->advance(1);
  ASSERT_TRUE(settleRequests());
  ASSERT_TRUE(topAs<KLTStudentContactDetailController>());
  EXPECT_EQ(topAs<KLTStudentContactDetailController>()->oid, "s2");
  nav->popViewController(false);
  driver->advance(1);
  ASSERT_TRUE(driver->tap(cellAt(list, 0, 1)->studentView->ivHeader));
  driver->advance(1);
  ASSERT_TRUE(topAs<KLTContactDetailController>());
  EXPECT_EQ(topAs<KLTContactDetailController>()->userId, "t2");
}

TEST_F(MemberListTest, TheCreatorsTipShowsOnTheFirstThreeOpeningsAndTheFirstTapOnlyClosesIt) {
  foundation::UserDefaults::standard().setInteger(KLTClassMemberControllerV3::openTimesKey(), 0);
  signInAs(75);
  const auto reply = book(Json::array({teacher("u1", "王芳"), teacher("t2", "李华")}),
                          Json::array({student("s1", "安娜", Json::array({parent("p1", "妈妈", "13900000001")}))}));
  // The first three openings each try another first tap while the tip is up: a teacher, the add
  // button, a student with parents. The fourth opening gets no tip and does not raise the counter,
  // which ends at 3.
  for (int opening = 1; opening <= 4; ++opening) {
    SCOPED_TRACE(opening);
    auto screen = open(reply);
    EXPECT_EQ(screen->popover() != nullptr, opening <= 3);
    if (opening == 1) {
      EXPECT_EQ(screen->popover()->popMessage(), KLTClassMemberControllerV3::kTipMessage);
      screenshot("member-list-teacher");
      // The first tap on a member only takes the tip away.
      ASSERT_TRUE(driver->tap(cellAt(*screen->listViewModel, 0, 1)->studentView));
      driver->advance(1);
      EXPECT_FALSE(screen->popover());
      // Without the tip this tap would have pushed the teacher's details; the list still being on
      // top shows that the tip used it up.
      EXPECT_EQ(nav->topViewController(), screen);
    }
    if (opening == 2) {
      // So does the first tap on the add button.
      ASSERT_TRUE(driver->tap(screen->navigationViewModel->addButton()));
      driver->advance(1);
      EXPECT_FALSE(screen->popover());
      EXPECT_FALSE(screen->navigationViewModel->editPanel);
    }
    if (opening == 3) {
      // And the first tap on a student with parents: the tip goes before any row unfolds under it.
      auto& list = *screen->listViewModel;
      ASSERT_TRUE(driver->tap(cellAt(list, 1, 0)->studentView));
      driver->advance(1);
      EXPECT_FALSE(screen->popover());
      EXPECT_EQ(list.table->rectForRow({1, 0}).size.height, 52);
      // The second tap is an ordinary one and unfolds the single parent, from 52 to 104. The tip
      // must not come back with it.
      ASSERT_TRUE(driver->tap(cellAt(list, 1, 0)->studentView));
      driver->advance(1);
      EXPECT_EQ(list.table->rectForRow({1, 0}).size.height, 2 * 52);
      EXPECT_FALSE(screen->popover());
      screenshot("member-list-unfolded-without-tip");
    }
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(KLTClassMemberControllerV3::openTimesKey()), 3);
}

TEST_F(MemberListTest, RemovalAsksWithTheRightTextsAndSendsTheRightIds) {
  struct Case {
    const char* name;
    std::int64_t section, row;
    int parentTile;  // -1: the row's own tile
    std::string title;
    std::string content;
    std::vector<std::pair<const char*, const char*>> fields;
    std::vector<std::string> after;
  };
  // s1 has two parents and s2 one, which is what separates the cases. Removing s1 warns about its
  // 2 parents; removing p3, the last parent of s2, takes the child along, and both student_id and
  // parent_id are sent.
  const Json students = Json::array(
      {student("s1", "王乐", Json::array({parent("p1", "妈妈", "13900000001"), parent("p2", "爸爸", "13900000002")})),
       student("s2", "王明", Json::array({parent("p3", "妈妈", "13900000003")}))});
  const Case cases[] = {
      {"a teacher", 0, 1, -1, "李华老师", "你确定要将李华老师从本班移除?",
       {{"teacher_id", "t2"}, {"student_id", "-"}, {"parent_id", "-"}},
       {localized("TEXT_INDEX_CREATEOR") + ": 王芳老师", "W: 王乐同学<原s1> 王明同学<原s2> +"}},
      {"a student with two parents", 1, 0, -1, "王乐同学", "你确定要王乐同学从本班移除？\n王乐的2位家长也将一起被移除。",
       {{"student_id", "s1"}, {"teacher_id", "-"}, {"parent_id", "-"}},
       {localized("TEXT_INDEX_CREATEOR") + ": 王芳老师 李华老师", "W: 王明同学<原s2> +"}},
      {"the only parent of a child", 1, 1, 0, "王明的家长",
       "你确定要将王明的家长从本班移除?\n王明同学也将一起被移除。",
       {{"student_id", "s2"}, {"parent_id", "p3"}, {"teacher_id", "-"}},
       {localized("TEXT_INDEX_CREATEOR") + ": 王芳老师 李华老师", "W: 王乐同学<原s1> +"}},
  };
  signInAs(75);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerBook("removeMemberPhoneBook", Json::object());
    auto screen = open(book(Json::array({teacher("u1", "王芳"), teacher("t2", "李华")}), students));
    auto& list = *screen->listViewModel;
    auto cell = cellAt(list, c.section, c.row);
    ASSERT_TRUE(cell);
    std::shared_ptr<views::View> pressed = cell->studentView;
    // A parent's tile is reached by unfolding the row, so that is done first and the cell looked
    // up again.
    if (c.parentTile >= 0) {
      ASSERT_TRUE(driver->tap(cell->studentView));
      driver->advance(0.5);
      cell = cellAt(list, c.section, c.row);
      pressed = cell->subItemView->subviews()[static_cast<std::size_t>(c.parentTile)];
    }
    ASSERT_TRUE(driver->longPress(pressed));
    driver->advance(0.5);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->type(), KLTWhiteAlertTypeList);
    EXPECT_EQ(alert->title(), c.title);
    EXPECT_EQ(alert->titleColor, views::Color::rgb(107, 190, 50));
    // The first alert is a list of actions; choosing this one opens a second alert that asks for
    // confirmation, hence the new lookup below.
    ASSERT_TRUE(driver->tapText("从本班移除"));
    driver->advance(0.5);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->content(), c.content);
    EXPECT_EQ(alert->buttonTitleColors,
              (std::vector<views::Color>{views::Color::rgb(47, 171, 247), views::Color::rgb(228, 84, 66)}));
    // Clearing here makes the later count of one refer to the reload and not to the load at
    // opening.
    server.clearRequests();
    // The reload is held, and its reply would be an empty class. The layout compared below can
    // therefore come just from the local removal.
    server.route("*", bookPath("getPhoneBook"), fixture::Reply::json(book(Json::array(), Json::array())).held());
    ASSERT_TRUE(driver->tapText("移除"));
    ASSERT_TRUE(waitAdvancing([&] { return server.heldCount() == 1; }));
    // The row went at once; the reload is on its way.
    EXPECT_EQ(layout(list), c.after);
    const auto* removal = lastRequestTo("removeMemberPhoneBook", "KLTPhoneBookService");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->method, "DELETE");
    for (const auto& [key, value] : c.fields) {
      // An id may travel in the query or as a field; "-" stands for one found in neither.
      auto v = removal->queryItem(key);
      if (!v) v = removal->field(key);
      EXPECT_EQ(v.value_or("-"), value) << key;
    }
    EXPECT_EQ(requestsTo("getPhoneBook", "KLTPhoneBookService"), 1u);
    // The held reload has to finish before the next case, because drawn() waits for a moment with
    // no open request.
    server.releaseHeld();
    settleRequests();
    driver->advance(0.5);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(MemberListTest, AFailedRemovalShowsTheServersTextAndKeepsTheList) {
  signInAs(75);
  auto screen = open(book(Json::array({teacher("u1", "王芳"), teacher("t2", "李华")}), Json::array()));
  auto& list = *screen->listViewModel;
  const auto before = layout(list);
  answerBook("removeMemberPhoneBook", {{"error", "不能移除这位老师"}}, 400);
  int announced = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification&) { ++announced; });
  server.clearRequests();
  Json removed = teacher("t2", "李华");
  removed["user_type"] = 75;
  // deleteUser is called directly, past the two alerts. A rejected removal must leave things as
  // they were: no row taken out, no notification posted and no reload.
  list.deleteUser(removed, removed);
  ASSERT_TRUE(waitAdvancing([&] { return showsText("不能移除这位老师"); }));
  EXPECT_EQ(layout(list), before);
  EXPECT_EQ(announced, 0);
  EXPECT_EQ(requestsTo("getPhoneBook", "KLTPhoneBookService"), 0u);
}

TEST_F(MemberListTest, GoingBackBeforeTheReplyTakesTheIndicatorDownWhenTheReplyComes) {
  struct Case {
    const char* name;
    bool removal;  // else the list's first load
  };
  const Case cases[] = {{"the first load", false}, {"a removal", true}};
  signInAs(75);
  const Json reply = book(Json::array({teacher("u1", "王芳"), teacher("t2", "李华")}), Json::array());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<KLTClassMemberControllerV3> screen;
    // The two cases differ in when the reply is held: a removal needs a drawn list first, while
    // the first load must be held before the push. open() cannot serve there, as it waits until no
    // request is open.
    if (c.removal) {
      screen = open(reply);
      hold("removeMemberPhoneBook", Json::object(), "KLTPhoneBookService");
      Json removed = teacher("t2", "李华");
      removed["user_type"] = 75;
      screen->listViewModel->deleteUser(removed, removed);
    } else {
      hold("getPhoneBook", reply, "KLTPhoneBookService");
      screen = std::make_shared<KLTClassMemberControllerV3>();
      screen->setClassEntity(classOf());
      push(screen);
    }
    // The pop and the reset let go of the screen while its request is still open. Taking the
    // indicator down must therefore not depend on the test or the navigation keeping the screen
    // alive.
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
      nav->popToRootViewController(false);
      screen.reset();
      driver->advance(1);
    }));
    settleRequests();
  }
}

TEST_F(MemberListTest, ALongPressOnTheCreatorDoesNothing) {
  signInAs(75);
  auto screen = open(book(Json::array({teacher("t2", "李华"), teacher("u1", "王芳")}), Json::array()));
  // Row 0 is the creator u1, sorted to the front; its tile offers no removal, even to the creator
  // viewing the list.
  ASSERT_TRUE(driver->longPress(cellAt(*screen->listViewModel, 0, 0)->studentView));
  driver->advance(1);
  EXPECT_FALSE(shownAlert());
}

TEST_F(MemberListTest, AdditionsAndRemovalsApplyAtOnceAndAChangeReloadsOnTheNextAppearance) {
  signInAs(75);
  auto screen = open(book(Json::array({teacher("u1", "王芳")}),
                          Json::array({student("s1", "安娜", Json::array({parent("p1", "妈妈", "13900000001")}))})));
  auto& list = *screen->listViewModel;
  // From here the phone-book requests are counted from 0, so a reload caused by a notification
  // would show.
  server.clearRequests();
  Json added = {{"oid", "t3"}, {"name", "赵老师"}, {"user_type", 75}};
  KLTMemberEntity::postMemberUpdateNotification(added, KLTMemberUpdateTypeAdd);
  driver->advance(0.2);
  // The name already ends in 老师 and the suffix is added regardless, giving 赵老师老师.
  EXPECT_EQ(layout(list)[0], localized("TEXT_INDEX_CREATEOR") + ": 王芳老师 赵老师老师");
  // A parent announced with the student it belongs to takes the student along when it was the last one.
  KLTMemberEntity::postMemberUpdateNotification(Json{{"oid", "p1"}, {"user_id", "p1"}, {"user_type", 25}},
                                                KLTMemberUpdateTypeRemove, Json{{"oid", "s1"}, {"user_type", 10}});
  driver->advance(0.2);
  // The notification names the student by id and type alone, yet with p1 gone the whole entry of
  // s1 disappears, and the list falls back to the members section with the add row.
  EXPECT_EQ(layout(list).back(), localized("TEXT_CLASS_MEMBER") + ": +");
  EXPECT_EQ(requestsTo("getPhoneBook", "KLTPhoneBookService"), 0u);
  // A change made while another screen covers the list reloads it once when it shows again.
  auto cover = std::make_shared<KLTBaseViewController>();
  push(cover);
  KLTMemberEntity::postMemberUpdateNotification(added, KLTMemberUpdateTypeChange);
  KLTMemberEntity::postMemberUpdateNotification(added, KLTMemberUpdateTypeChange);
  driver->advance(0.5);
  EXPECT_EQ(requestsTo("getPhoneBook", "KLTPhoneBookService"), 0u);
  nav->popViewController(false);
  ASSERT_TRUE(waitAdvancing([&] { return requestsTo("getPhoneBook", "KLTPhoneBookService") == 1; }));
  settleRequests();
  driver->advance(1);
  // A second cover and return with no change in between: the earlier changes have been used up by
  // the one reload, so the count stays at 1.
  push(std::make_shared<KLTBaseViewController>());
  nav->popViewController(false);
  driver->advance(1);
  settleRequests();
  EXPECT_EQ(requestsTo("getPhoneBook", "KLTPhoneBookService"), 1u);
}

TEST_F(MemberListTest, AFailedLoadShowsTheServersText) {
  signInAs(75);
  answerBook("getPhoneBook", {{"error", "班级不存在"}}, 400);
  auto screen = std::make_shared<KLTClassMemberControllerV3>();
  screen->setClassEntity(classOf());
  // open() would wait for an entity that a failed load does not bring, so the screen is pushed
  // directly.
  pushAwaitingReplies(screen);
  ASSERT_TRUE(waitAdvancing([&] { return showsText("班级不存在"); }));
  // No entity is stored and not even the add row appears, although the viewer is a teacher.
  EXPECT_FALSE(screen->listViewModel->memberEntity());
  EXPECT_TRUE(screen->listViewModel->tableManager->sections().empty());
}

}  // namespace memberlisttest
