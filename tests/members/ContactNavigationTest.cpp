// The edit side of the contact detail screens: who gets the edit button, the one-time tip, the edit panel, the
// removal texts and the ids sent, what a removal announces, the back title, and member changes merged from the
// contact editor's announcements.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTContactDetailEditorController.h"
#include "members/KLTContactDetailNavModels.h"
#include "members/KLTContactDetailRows.h"
#include "members/KLTContactDetailViewModels.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTStudentContactDetailController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KLTPopoverView.h"
#include "ui/KLTWhiteAlert.h"

namespace contactnavigationtest {

using namespace memberstest;

// The default id t2 differs from u1, the id the tests treat as the signed-in user, so this teacher
// is someone else unless a test asks for u1.
Json teacher(const std::string& id = "t2") {
  return {{"oid", id}, {"name", "李华"}, {"phone", "13700000002"}, {"user_type", 75}};
}
// A parent has its own id under two keys and the child's name, but no id of the child; a screen
// that needs that id must get it from elsewhere.
Json parent(const std::string& id = "p1") {
  return {{"user_id", id},           {"oid", id},
          {"name", "张丽"},          {"phone", "13900000001"},
          {"identity_name", "妈妈"}, {"student_primitive_name", "王小明"},
          {"user_type", 25}};
}
Json student() {
  return {{"student_id", "s1"},
          {"oid", "s1"},
          {"student_name", "小明"},
          {"student_primitive_name", "王小明"},
          {"parents", Json::array({parent("p1"), parent("p2")})},
          {"user_type", 10}};
}

// The general screen is opened with its member already set, while the student screen loads its
// member from the prepared server answers. That is why the two helpers differ in what they wait
// for.
class ContactNavigationTest : public MembersTest {
 protected:
  // The callback fills in the member before the push, because the screen builds its bar button and
  // rows from it. Pass a null entity for a contact without a class.
  std::shared_ptr<KLTContactDetailController> openGeneral(const std::function<void(KLTContactDetailController&)>& s,
                                                          KLTClassEntityPtr entity = classOf()) {
    auto detail = std::make_shared<KLTContactDetailController>();
    detail->classEntity = entity;
    detail->classId = "c1";
    s(*detail);
    push(detail);
    return detail;
  }
  std::shared_ptr<KLTStudentContactDetailController> openStudent() {
    // The answers have to be in place before the push sends the requests. Both parents have the
    // same relation, phone and name, so p1 and p2 differ by id alone.
    answerBook("getStudentPhoneBook",
               {{"students", Json::array({bookStudent("s1", "小明", "王小明",
                                                      Json::array({bookParent("p1", "妈妈", "13900000001", "张丽"),
                                                                   bookParent("p2", "妈妈", "13900000001", "张丽")}))})}});
    answerBook("getStudentReviewInfo", {{"review_book_number", 0}});
    auto child = std::make_shared<KLTStudentContactDetailController>();
    child->classEntity = classOf();
    child->oid = "s1";
    push(child);
    // The extra second after the member arrives lets the screen settle before a test taps it.
    EXPECT_TRUE(waitUntil([&] { return child->contactNavModel->userData.get().has_value(); }));
    driver->advance(1);
    return child;
  }
  static bool hasEditButton(const views::ViewController& c) {
    // The const_cast is there just to reach navigationItem(); nothing is changed. Bar items
    // without a custom view do not count as the edit button.
    for (const auto& item : const_cast<views::ViewController&>(c).navigationItem().rightBarButtonItems())
      if (item->view()) return true;
    return false;
  }
  // The result says whether the tap reached the button, not whether a panel opened; the first tap
  // on a screen with a tip also gives true.
  bool tapEdit(const KLTContactDetailNavBaseModel& model) {
    const bool ok = driver->tap(model.editButton);
    driver->advance(0.5);
    return ok;
  }
  // An id may travel in the query or in the body, so both are searched, the query first. A key
  // found in neither gives "-", which the tables use for an id that must not be sent.
  static std::string queryOrField(const fixture::RecordedRequest& r, const char* key) {
    if (auto v = r.queryItem(key)) return *v;
    return r.field(key).value_or("-");
  }
};

TEST_F(ContactNavigationTest, OnlyTheClassCreatorGetsTheEditButtonAndNeverOnTheirOwnContact) {
  struct Case {
    const char* name;
    std::int64_t viewer;
    Json member;
    KLTClassEntityPtr entity;
    bool button;
  };
  // The button needs a viewer of type 75, a class whose creator is the viewer, and a member who is
  // someone else. The false rows each break one of these conditions.
  const Case cases[] = {
      {"creator on a teacher", 75, teacher(), classOf("u1"), true},
      {"creator on a parent", 75, parent(), classOf("u1"), true},
      {"another teacher's class", 75, teacher(), classOf("t9"), false},
      {"the creator's own contact", 75, teacher("u1"), classOf("u1"), false},
      {"no class", 75, teacher(), nullptr, false},
      {"a parent viewer", 25, teacher(), classOf("u1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sign-in comes before the screen is made, as the viewer's type and id decide about the
    // button.
    signInAs(c.viewer);
    auto detail = openGeneral(
        [&](KLTContactDetailController& s) {
          (MemberKeys::userType(c.member) == 75 ? s.teacherData : s.parentData) = c.member;
        },
        c.entity);
    // The bar and the model are checked separately: a button made but not installed, or the other
    // way round, would fail one of the two.
    EXPECT_EQ(hasEditButton(*detail), c.button);
    EXPECT_EQ(detail->contactNavModel->editButton != nullptr, c.button);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(ContactNavigationTest, TheTipShowsUntilTheEditButtonIsFirstTapped) {
  signInAs(75);
  auto detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
  // This reference points into the first screen's model. It must not be used after detail is
  // assigned anew further down.
  auto& model = *detail->contactNavModel;
  ASSERT_TRUE(model.popoverView);
  EXPECT_EQ(model.popoverView->popMessage(), "点这里可以编辑或移除联系人");
  // The first tap only takes the tip away and sets the flag for good.
  ASSERT_TRUE(tapEdit(model));
  // The tap that removes the tip does not open the panel as well; that takes the second tap below.
  EXPECT_FALSE(model.popoverView);
  EXPECT_FALSE(model.editPanel);
  EXPECT_TRUE(KLTAppData::appData().isShownTipsMemberDetailEditor());
  driver->advance(0.1);
  // The property is checked at once, the stored default after a short advance. The stored value is
  // what makes the choice outlast this screen.
  EXPECT_TRUE(KLTAppData::appData().userDefaults().boolForKey("isShownTipsMemberDetailEditor"));
  ASSERT_TRUE(tapEdit(model));
  EXPECT_TRUE(model.editPanel && model.editPanel->superview());
  // No later screen shows the tip.
  nav->popToRootViewController(false);
  driver->advance(1);
  // This is the same kind of member on a new screen, so the stored flag is what keeps the tip
  // away.
  detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
  EXPECT_FALSE(detail->contactNavModel->popoverView);
}

TEST_F(ContactNavigationTest, TappingTheTipRemovesItWithoutSettingTheFlag) {
  signInAs(75);
  auto detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
  ASSERT_TRUE(detail->contactNavModel->popoverView);
  ASSERT_TRUE(driver->tap(detail->contactNavModel->popoverView));
  driver->advance(0.5);
  EXPECT_FALSE(detail->contactNavModel->popoverView);
  // Dismissing the tip by touching it is not remembered, unlike using the edit button.
  EXPECT_FALSE(KLTAppData::appData().isShownTipsMemberDetailEditor());
  nav->popToRootViewController(false);
  driver->advance(1);
  // The next student screen shows it again; once it is tapped away, the edit button opens the panel at once.
  auto child = openStudent();
  ASSERT_TRUE(child->contactNavModel->popoverView);
  ASSERT_TRUE(driver->tap(child->contactNavModel->popoverView));
  driver->advance(0.5);
  ASSERT_TRUE(tapEdit(*child->contactNavModel));
  // The flag is still unset here, yet the panel opens on the first tap. So a tip that is on show
  // is what uses up a tap on the button, not the flag.
  EXPECT_TRUE(child->contactNavModel->editPanel);
  // A parent on the general screen never gets the tip.
  nav->popToRootViewController(false);
  driver->advance(1);
  auto parentDetail = openGeneral([](KLTContactDetailController& s) { s.parentData = parent(); });
  EXPECT_TRUE(parentDetail->contactNavModel->editButton);
  // The flag is still unset at this point as well, so the missing tip is due to the member being a
  // parent.
  EXPECT_FALSE(parentDetail->contactNavModel->popoverView);
}

TEST_F(ContactNavigationTest, TheEditButtonTogglesThePanelAndItsRowsOpenTheEditorOrTheRemoval) {
  signInAs(75);
  // With the flag set no tip appears, and the first tap below goes straight to the panel.
  KLTAppData::appData().setIsShownTipsMemberDetailEditor(true);
  auto detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
  auto& model = *detail->contactNavModel;
  ASSERT_TRUE(tapEdit(model));
  ASSERT_TRUE(model.editPanel);
  EXPECT_TRUE(model.editButton->isSelected());
  EXPECT_TRUE(showsText("编辑联系人"));
  EXPECT_TRUE(showsText("从本班移除"));
  ASSERT_TRUE(tapEdit(model));
  // Closing takes the panel out of its superview but keeps the object, so the test asks for the
  // superview and not for the pointer.
  EXPECT_FALSE(model.editPanel->superview());
  EXPECT_FALSE(model.editButton->isSelected());
  // A tap beside the list closes it too.
  ASSERT_TRUE(tapEdit(model));
  driver->tap(views::Point{40, 500});
  driver->advance(0.5);
  EXPECT_FALSE(model.editPanel->superview());
  EXPECT_FALSE(model.editButton->isSelected());

  ASSERT_TRUE(tapEdit(model));
  ASSERT_TRUE(driver->tapText("编辑联系人"));
  driver->advance(1);
  auto editor = std::dynamic_pointer_cast<KLTContactDetailEditorController>(nav->topViewController());
  ASSERT_TRUE(editor);
  // The editor gets the complete member as it was given to the detail screen, not a selection of
  // its fields.
  EXPECT_EQ(editor->userDictionary, teacher());
  // Choosing a row lets go of the panel altogether, in contrast to closing it with the button. The
  // next tap on the button therefore has to build a new one.
  EXPECT_FALSE(model.editPanel);
  nav->popViewController(false);
  driver->advance(1);

  ASSERT_TRUE(tapEdit(model));
  ASSERT_TRUE(driver->tapText("从本班移除"));
  driver->advance(0.5);
  EXPECT_TRUE(showsText("你确定要将李华老师从本班移除?"));
  ASSERT_TRUE(driver->tapText("取消"));
  driver->advance(0.5);
  // The member was handed over directly, and the removal was cancelled at the question. The count
  // covers the whole test, so opening the editor asked the server nothing either.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ContactNavigationTest, RemovalTexts) {
  struct Case {
    const char* name;
    // The common base type lets one table run all three models through the same call.
    std::shared_ptr<KLTContactDetailNavBaseModel> model;
    Json member;
    std::int64_t parentCount;
    const char* text;
  };
  auto general = [](const char* child) {
    auto m = KLTViewModel::viewModel<KLTContactDetailNavModel>(classOf());
    // The general model is told the child's name. The parent and student models are not, and take
    // 王小明 from the member's student_primitive_name.
    m->studentName = child;
    return std::static_pointer_cast<KLTContactDetailNavBaseModel>(m);
  };
  // Without the parents key the text must still come out, counting 0 parents.
  Json noParents = student();
  noParents.erase("parents");
  Json other = teacher();
  // Type 5 is none of the three kinds the texts cover, and the expected text is empty.
  other["user_type"] = 5;
  const Case cases[] = {
      {"general teacher", general("小明"), teacher(), 0, "你确定要将李华老师从本班移除?"},
      {"general parent, two parents", general("小明"), parent(), 2, "你确定要将小明的家长从本班移除?"},
      {"general parent, the only parent", general("小明"), parent(), 1,
       "你确定要将小明的家长从本班移除?\n小明同学也将一起被移除。"},
      {"general student", general("小明"), student(), 2, "你确定要小明同学从本班移除？\n小明的2位家长也将一起被移除。"},
      {"general, other type", general("小明"), other, 1, ""},
      {"parent model", KLTViewModel::viewModel<KLTParentsContactDetailNavModel>(classOf()), parent(), 1,
       "你确定要将王小明的家长从本班移除?\n王小明同学也将一起被移除。"},
      {"student model", KLTViewModel::viewModel<KLTStudentContactDetailNavModel>(classOf()), student(), 0,
       "你确定要王小明同学从本班移除？\n王小明的2位家长也将一起被移除。"},
      {"student model without parents", KLTViewModel::viewModel<KLTStudentContactDetailNavModel>(classOf()), noParents,
       0, "你确定要王小明同学从本班移除？\n王小明的0位家长也将一起被移除。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For a parent this count chooses the text: with 2 just the parent goes, with 1 the second
    // line says that the child goes too. The student model ignores it: its row sets 0 and still
    // reads 2, counted from the member's own list.
    c.model->parentCount = c.parentCount;
    c.model->userData.set(c.member);
    // The match is exact, including punctuation: the teacher and parent texts end their question
    // with a half-width mark, the student texts with a full-width one.
    EXPECT_EQ(c.model->deleteUserAlertString(), c.text);
  }
}

TEST_F(ContactNavigationTest, RemovalSendsTheIdsAnnouncesAndCloses) {
  signInAs(75);
  KLTAppData::appData().setIsShownTipsMemberDetailEditor(true);
  Json other = parent();
  other["user_type"] = 5;
  struct Case {
    const char* name;
    Json member;
    const char* teacherId;
    const char* studentId;
    const char* parentId;
  };
  // A teacher or student is sent under one id, a parent together with the child. The parent's data
  // holds no child id, so s1 comes from extParams. Type 5 is handled like a parent.
  const Case cases[] = {
      {"teacher", teacher(), "t2", "-", "-"},
      {"student", student(), "-", "s1", "-"},
      {"parent", parent(), "-", "s1", "p1"},
      {"other type", other, "-", "s1", "p1"},
  };
  std::vector<Json> announced;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification& n) { announced.push_back(n.userInfo); });
  answerBook("removeMemberPhoneBook", Json::object());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests and announcements are emptied in each round, so the last request and the count of
    // one belong to this case alone.
    server.clearRequests();
    announced.clear();
    auto detail = openGeneral([&](KLTContactDetailController& s) {
      // The conditional yields a reference to one of three members, and the assignment fills just
      // that one; the others stay unset, as when the screen is opened for a single kind.
      const auto type = MemberKeys::userType(c.member);
      (type == 75 ? s.teacherData : type == 10 ? s.studentData : s.parentData) = c.member;
      // The same child is set for all the cases, because the announcement must hand it back
      // unchanged under its third key.
      s.extParams = student();
      s.studentName = "小明";
    });
    // Calling the model directly skips the confirmation, which other tests cover.
    detail->contactNavModel->deleteMember();
    ASSERT_TRUE(waitAdvancing([&] { return nav->topViewController() == home; }));
    const auto& r = server.lastRequest();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(queryOrField(r, "clazz_id"), "c1");
    EXPECT_EQ(queryOrField(r, "teacher_id"), c.teacherId);
    EXPECT_EQ(queryOrField(r, "student_id"), c.studentId);
    EXPECT_EQ(queryOrField(r, "parent_id"), c.parentId);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0]["MemberEntityUpdateType"], 1);
    // Listeners get the full member as it was before the removal, not merely its id.
    EXPECT_EQ(announced[0]["MemberEntityUpdateData"], c.member);
    EXPECT_EQ(announced[0]["KLTMemberEntityUpdateExt"], student());
  }
  // The student screen announces without the third key.
  announced.clear();
  // This model is not given extParams, and the check below wants the key to be absent, not present
  // with a null value.
  auto child = openStudent();
  child->contactNavModel->deleteMember();
  ASSERT_TRUE(waitAdvancing([&] { return nav->topViewController() == home; }));
  EXPECT_EQ(queryOrField(server.lastRequest(), "student_id"), "s1");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_FALSE(announced[0].contains("KLTMemberEntityUpdateExt"));
}

TEST_F(ContactNavigationTest, AFailedRemovalToastsAndStays) {
  signInAs(75);
  KLTAppData::appData().setIsShownTipsMemberDetailEditor(true);
  int announced = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification&) { ++announced; });
  // Status 400 makes the request fail, and the toast must show the server's own error text.
  answerBook("removeMemberPhoneBook", {{"error", "不能移除班主任"}}, 400);
  auto detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
  ASSERT_TRUE(tapEdit(*detail->contactNavModel));
  ASSERT_TRUE(driver->tapText("从本班移除"));
  driver->advance(0.5);
  ASSERT_TRUE(driver->tapText("移除"));
  ASSERT_TRUE(waitAdvancing([&] { return showsText("不能移除班主任"); }));
  // The screen gets two more seconds, so a close or an announcement that came late would still be
  // caught by the checks below.
  driver->advance(2);
  EXPECT_EQ(nav->topViewController(), detail);
  EXPECT_EQ(announced, 0);
}

TEST_F(ContactNavigationTest, ARemovalShowsItsProgressAndASecondRemovalWaitsForIt) {
  signInAs(75);
  KLTAppData::appData().setIsShownTipsMemberDetailEditor(true);
  int announced = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification&) { ++announced; });
  // The held reply keeps the removal under way until releaseHeld, which gives the test time to
  // look at the state in between.
  server.route("*", bookPath("removeMemberPhoneBook"), fixture::Reply::json(Json::object()).held());
  auto detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
  auto model = detail->contactNavModel;
  ASSERT_TRUE(tapEdit(*model));
  ASSERT_TRUE(driver->tapText("从本班移除"));
  driver->advance(0.5);
  ASSERT_TRUE(driver->tapText("移除"));
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
  // While the server answers, the indicator is up and takes the taps; a second removal asks nothing.
  EXPECT_EQ(indicators().size(), 1u);
  // The tap's result is not asserted: the indicator lies over the button, so what matters is that
  // no panel text appears.
  driver->tap(model->editButton);
  driver->advance(0.5);
  EXPECT_FALSE(showsText("从本班移除"));
  // This call goes round the indicator, so the model itself has to notice that a removal is
  // already running.
  model->deleteMember();
  driver->advance(0.5);
  EXPECT_EQ(requestsTo("removeMemberPhoneBook", "KLTPhoneBookService"), 1u);
  // One released reply also shows that no second request was waiting at the server.
  EXPECT_EQ(server.releaseHeld(), 1u);
  ASSERT_TRUE(waitAdvancing([&] { return nav->topViewController() == home; }));
  EXPECT_TRUE(indicators().empty());
  EXPECT_EQ(announced, 1);
  // Counted again after the screen has closed, so a second removal that was merely put off until
  // the first had finished would show here.
  EXPECT_EQ(requestsTo("removeMemberPhoneBook", "KLTPhoneBookService"), 1u);
}

TEST_F(ContactNavigationTest, TheBackTitleFollowsRegistration) {
  signInAs(75);
  struct Case {
    const char* name;
    // The status is a Json so that a null can mark the case in which the member has no such key.
    Json status;
    const char* title;
  };
  const Case cases[] = {
      {"not registered", 41, "联系人<未注册>"}, {"registered", 40, "联系人"}, {"none", nullptr, "联系人"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json member = teacher();
    // For the null case the key is left out altogether; a missing status must read like a
    // registered one, without the suffix.
    if (!c.status.is_null()) member["user_status"] = c.status;
    auto detail = openGeneral([&](KLTContactDetailController& s) { s.teacherData = member; });
    EXPECT_EQ(detail->backTitle(), c.title);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(ContactNavigationTest, EditsAnnouncedByTheEditorReplaceTheMemberShown) {
  signInAs(75);
  auto detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
  // Row 0 is taken to be the info cell and the cast is not checked, so use this only for screens
  // whose first row shows the name.
  auto header = [&](const KLTContactDetailBaseViewModel& m) {
    return std::dynamic_pointer_cast<KLTContactInfoCell>(m.table->cellForRow({0, 0}))->labName->text();
  };
  Json changed = teacher();
  changed["teacher_nick_name"] = "华华";
  KLTMemberEntity::postMemberUpdateNotification(changed, KLTMemberUpdateTypeChange);
  // The nickname takes the place of the name 李华 in the header, which shows that the row was
  // redrawn from the new data.
  EXPECT_EQ(header(*detail->contactViewModel), "华华老师");
  // The navigation model must follow as well, since the editor and the removal work from its copy
  // of the member.
  EXPECT_EQ(detail->contactNavModel->userData.get(), changed);
  // Another teacher, or a member of another kind, changes nothing; nor do additions and removals.
  Json otherTeacher = teacher("t3");
  // Each of the three announcements below fails one condition: another id, another kind of member,
  // and the right id with a type other than a change.
  otherTeacher["teacher_nick_name"] = "别人";
  KLTMemberEntity::postMemberUpdateNotification(otherTeacher, KLTMemberUpdateTypeChange);
  KLTMemberEntity::postMemberUpdateNotification(parent(), KLTMemberUpdateTypeChange);
  Json removed = teacher();
  removed["teacher_nick_name"] = "删掉";
  KLTMemberEntity::postMemberUpdateNotification(removed, KLTMemberUpdateTypeRemove);
  EXPECT_EQ(header(*detail->contactViewModel), "华华老师");
  nav->popToRootViewController(false);
  driver->advance(1);

  // A parent edited while the child's screen is open shows the new relation in the child's rows.
  auto child = openStudent();
  // The edit is addressed to p2. As the two parents are alike apart from their ids, the unchanged
  // first entry proves that the match is made by id.
  Json edited = parent("p2");
  edited["identity_name"] = "爸爸";
  KLTMemberEntity::postMemberUpdateNotification(edited, KLTMemberUpdateTypeChange);
  // The plain const auto copies the list out of the temporary that value_or returns; a reference
  // would dangle after this line.
  const auto parents = child->contactViewModel->contactDetailData.get().value_or(Json())["parents"];
  ASSERT_EQ(parents.size(), 2u);
  EXPECT_EQ(parents[0]["identity_name"], "妈妈");
  EXPECT_EQ(parents[1]["identity_name"], "爸爸");
  // Row 4 is the row of the second parent. Reading the label in the cell shows that the table was
  // refreshed and not just the data behind it.
  auto row = std::dynamic_pointer_cast<KLTContactPhoneCell>(child->contactViewModel->table->cellForRow({0, 4}));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->labIdentify->text(), "家长 爸爸");
}

}  // namespace contactnavigationtest
