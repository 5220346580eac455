// The add-contact screen: the empty form and its save button, what a save sends for a parent and for a teacher,
// the announcement and the success dialog, the same-name child choice after a 602, the relation quick choice and
// the room the form leaves for the keyboard.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTNewContactPersonController.h"
#include "members/KLTNewContactPersonEntity.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"
#include "ui/KLTContactChildConfirmView.h"
#include "ui/KLTContactEditorCell.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"

namespace newcontacttest {

using namespace memberstest;

// Opens the add-contact screen for the class "c1" and records what it announces. A test fills the
// form by typing or directly through the screen's entity, taps save, and then compares the request
// the fixture server recorded with the announcement. The reply arrives through the main loop, so
// tests wait for its effect, usually a first entry in the announced list, before they check
// anything.
class NewContactTest : public MembersTest {
 protected:
  std::shared_ptr<KLTNewContactPersonController> open() {
    auto screen =
        views::Storyboard::named("Contacts").instantiate<KLTNewContactPersonController>("KLTNewContactPersonController");
    // The class is set before the push, which is what loads and shows the screen. Its id is the
    // clazz_id that a save sends.
    screen->classEntity = classOf();
    push(screen);
    // The token is kept in a member so that the observer outlasts this method. A second open in
    // the same test assigns over it.
    announcements_ = foundation::NotificationCenter::defaultCenter().addObserver(
        MemberUpdateNotification, [this](const foundation::Notification& n) { announced.push_back(n.userInfo); });
    return screen;
  }
  // The table is laid out first so that its cells exist. The result is null when there is no cell
  // at that row or it is of another class.
  std::shared_ptr<KLTContactEditorCell> row(const KLTNewContactPersonController& screen, std::int64_t index) {
    screen.tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<KLTContactEditorCell>(screen.tableView->cellForRow({0, index}));
  }
  // Focuses the field of a row and types into it. An empty text only moves the focus, which some
  // tests use on purpose. A failed assertion here leaves this helper but not the calling test.
  void typeInto(const KLTNewContactPersonController& screen, std::int64_t index, const std::string& text) {
    auto cell = row(screen, index);
    ASSERT_TRUE(cell);
    cell->textField()->becomeFirstResponder();
    driver->advance(0.3);
    driver->type(text);
  }
  // The rows of the parent form are phone, name and relation. The default name and relation carry
  // blanks so that a test can see them trimmed in the request.
  void fillParent(const KLTNewContactPersonController& screen, const std::string& name = " 王乐 ",
                  const std::string& relation = "妈妈 ") {
    typeInto(screen, 0, "13812345678");
    typeInto(screen, 1, name);
    typeInto(screen, 2, relation);
  }
  // Live means both that the button takes touches and that its title is blue. A false result
  // therefore says only that at least one of the two is missing.
  bool saveLive(const KLTNewContactPersonController& screen) const {
    return screen.saveButton->isUserInteractionEnabled() &&
           screen.saveButton->titleColorForState(views::ControlState::Normal) == views::Color::rgb(47, 171, 247);
  }
  bool save(const KLTNewContactPersonController& screen) {
    // The button is in the navigation bar; a person taps it there.
    return driver->tap(screen.saveButton);
  }
  // Looks in the body first and then in the query. "-" stands for a field that was not sent, which
  // keeps it apart from one sent empty.
  static std::string valueOf(const fixture::RecordedRequest& r, const char* key) {
    if (auto v = r.field(key)) return *v;
    return r.queryItem(key).value_or("-");
  }
  std::vector<Json> announced;

 private:
  foundation::ObserverToken announcements_;
};

TEST_F(NewContactTest, TheEmptyFormIsAParentWithAGreySaveButton) {
  signInAs(75);
  auto screen = open();
  EXPECT_EQ(screen->tableView->numberOfRows(0), 3);
  EXPECT_EQ(screen->entity->roleName(), "家长");
  EXPECT_FALSE(saveLive(*screen));
  // The outcome of the tap is left unchecked, since what counts is that no request follows it.
  save(*screen);
  driver->advance(0.5);
  EXPECT_EQ(requestsTo("addPhoneBookUser", "KLTPhoneBookService"), 0u);
}

// The form opens with the keyboard on the phone field: the number can be typed at once.
TEST_F(NewContactTest, TheFormOpensWithTheKeyboardOnThePhoneField) {
  signInAs(75);
  auto screen = open();
  driver->advance(1);
  auto phone = row(*screen, 0);
  ASSERT_TRUE(phone);
  EXPECT_TRUE(phone->textField()->isFirstResponder());
  driver->type("13812345678");
  driver->advance(0.3);
  EXPECT_EQ(phone->textField()->text(), "13812345678");
  screenshot("new-contact-keyboard-on-phone");
  // Coming back to the screen leaves the keyboard where the person put it.
  row(*screen, 1)->textField()->becomeFirstResponder();
  driver->advance(0.3);
  // Called by hand in place of leaving and returning. A screen that focused the phone on every
  // appearance would take the focus away from the name here.
  screen->viewDidAppear(false);
  EXPECT_TRUE(row(*screen, 1)->textField()->isFirstResponder());
}

// The phone needs its eleven digits and the name something besides blanks. A parent's relation
// must not be empty, though blanks are enough, and a teacher needs none.
TEST_F(NewContactTest, SaveIsLiveOnlyForACompleteForm) {
  signInAs(75);
  struct Case {
    const char* name;
    std::int64_t role;
    const char* phone;
    const char* childName;
    const char* relation;
    bool valid;
  };
  const Case cases[] = {
      {"a complete parent", 25, "13812345678", "王乐", "妈妈", true},
      {"a parent without relation", 25, "13812345678", "王乐", "", false},
      {"a relation of blanks", 25, "13812345678", "王乐", "  ", true},
      {"a name of blanks", 25, "13812345678", "  ", "妈妈", false},
      {"ten digits", 25, "1381234567", "王乐", "妈妈", false},
      {"a teacher without relation", 75, "13912345678", "李华", "", true},
  };
  auto screen = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One screen serves all cases. The parent cases set no role of their own and rely on this
    // reset for it.
    screen->entity->resetData();
    if (c.role == 75) {
      screen->entity->setRoleType(KLTUserTypeTeacher);
      screen->entity->setRoleName("老师");
    }
    screen->entity->setPhone(c.phone);
    screen->entity->setName(c.childName);
    screen->entity->setRelationShip(c.relation);
    // Read without moving the clock: the button has to follow the entity's values at once, with no
    // typing involved.
    EXPECT_EQ(saveLive(*screen), c.valid);
  }
}

// The reply names the pupil by student_id and carries no role. The announcement must have oid "s9"
// and user_type 10 added, because its receivers read those keys.
TEST_F(NewContactTest, AParentIsSentTrimmedAndAnnouncedAsAStudent) {
  signInAs(75);
  answerBook("addPhoneBookUser",
             bookStudent("s9", "王乐", "王乐", Json::array({bookParent("p9", "妈妈", "13812345678")})));
  auto screen = open();
  fillParent(*screen);
  ASSERT_TRUE(saveLive(*screen));
  ASSERT_TRUE(save(*screen));
  ASSERT_TRUE(waitAdvancing([&] { return !announced.empty(); }));
  const auto* sent = lastRequestTo("addPhoneBookUser", "KLTPhoneBookService");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(valueOf(*sent, "clazz_id"), "c1");
  EXPECT_EQ(valueOf(*sent, "create_type"), "student");
  EXPECT_EQ(valueOf(*sent, "name"), "王乐");
  EXPECT_EQ(valueOf(*sent, "identity_name"), "妈妈");
  EXPECT_EQ(valueOf(*sent, "phone"), "13812345678");
  // A first attempt is sent with 0. The value 1 belongs to the repeat after the same-name choice.
  EXPECT_EQ(valueOf(*sent, "is_must_join"), "0");
  ASSERT_EQ(announced.size(), 1u);
  // Type 0 is the one that goes with a newly added member, whose record travels as the data.
  EXPECT_EQ(announced[0][kMemberEntityUpdateType], 0);
  EXPECT_EQ(announced[0][kMemberEntityUpdateData]["user_type"], 10);
  EXPECT_EQ(announced[0][kMemberEntityUpdateData]["oid"], "s9");
  EXPECT_EQ(events(), std::vector<std::string>{"addsingleP"});
  // The dialog offers the next contact: an empty parent form.
  driver->advance(0.5);
  EXPECT_TRUE(showsText("保存成功！继续添加新的联系人？"));
  ASSERT_TRUE(driver->tapText("继续添加"));
  driver->advance(0.5);
  EXPECT_EQ(screen->tableView->numberOfRows(0), 3);
  EXPECT_EQ(screen->entity->roleName(), "家长");
  EXPECT_EQ(row(*screen, 1)->textField()->text(), "");
  EXPECT_FALSE(saveLive(*screen));
  EXPECT_EQ(nav->topViewController(), screen);
}

// Here the reply holds a single object under "parent" and no "parents" list. The announced pupil
// must still give the list one parent, with the oid taken from the user_id "p9" and the role 25
// filled in.
TEST_F(NewContactTest, AnAddedPupilWhoseOneParentComesAloneJoinsTheListWithThatParent) {
  signInAs(75);
  Json pupil = bookStudent("s9", "王乐", "王乐", Json::array({bookParent("p9", "妈妈", "13812345678")}));
  // The parent is copied out before the list it comes from is erased.
  pupil["parent"] = pupil["parents"][0];
  pupil.erase("parents");
  answerBook("addPhoneBookUser", pupil);
  auto screen = open();
  fillParent(*screen);
  ASSERT_TRUE(save(*screen));
  ASSERT_TRUE(waitAdvancing([&] { return !announced.empty(); }));
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0][kMemberEntityUpdateType], 0);
  // The member list adds the announced pupil as it does one whose parents come listed.
  KLTMemberEntity list;
  list.addUser(announced[0][kMemberEntityUpdateData]);
  ASSERT_EQ(list.studentsCount(), 1u);
  const Json& added = list.students()[0];
  EXPECT_EQ(added["oid"], "s9");
  ASSERT_EQ(added["parents"].size(), 1u);
  EXPECT_EQ(added["parents"][0]["oid"], "p9");
  EXPECT_EQ(added["parents"][0]["user_type"], 25);
}

// The reply is held back until the person has left the screen, so the busy indicator has to be
// taken down by an answer whose screen is no longer on the stack.
TEST_F(NewContactTest, GoingBackBeforeTheSaveIsAnsweredTakesTheIndicatorDownWhenTheAnswerComes) {
  signInAs(75);
  hold("addPhoneBookUser", bookStudent("s9", "王乐", "王乐"), "KLTPhoneBookService");
  auto screen = open();
  fillParent(*screen);
  ASSERT_TRUE(save(*screen));
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popViewController(false);
    // Gives up the test's own reference as well, so that it does not keep the popped screen alive
    // until the reply.
    screen.reset();
    driver->advance(1);
  }));
  EXPECT_EQ(nav->topViewController(), home);
}

// The relation is typed while the form is still a parent's, and index 1 then switches the role to
// teacher. What was typed must not reach the server under the new role.
TEST_F(NewContactTest, ATeacherIsSentWithoutTheRelationTypedBefore) {
  signInAs(75);
  answerBook("addPhoneBookUser", bookTeacher("t9", "李华", "13812345678"));
  auto screen = open();
  fillParent(*screen, "李华", "妈妈");
  // The role becomes teacher after a relation was typed.
  screen->config->setRoleWithIndex(1);
  driver->advance(0.5);
  ASSERT_TRUE(saveLive(*screen));
  ASSERT_TRUE(save(*screen));
  ASSERT_TRUE(waitAdvancing([&] { return !announced.empty(); }));
  const auto* sent = lastRequestTo("addPhoneBookUser", "KLTPhoneBookService");
  ASSERT_TRUE(sent);
  EXPECT_EQ(valueOf(*sent, "create_type"), "teacher");
  // Empty and not "-": the field is still sent, only without the typed relation.
  EXPECT_EQ(valueOf(*sent, "identity_name"), "");
  EXPECT_EQ(announced[0][kMemberEntityUpdateData]["user_type"], 75);
  driver->advance(0.5);
  ASSERT_TRUE(driver->tapText("返回"));
  ASSERT_TRUE(waitAdvancing([&] { return nav->topViewController() == home; }));
}

// A 602 with a list of children opens a choice instead of failing. Picking a child links the typed
// parent to it through import_phone_book, while declining them all repeats the add with
// is_must_join 1.
TEST_F(NewContactTest, TheSameNameChoiceLinksAChildOrAddsANewOne) {
  signInAs(75);
  const Json children = Json::array({{{"student_id", "s1"}, {"student_name", "王乐"},
                                      {"student_primitive_name", "王乐"}, {"phone", "13812345678"}},
                                     {{"student_id", "s2"}, {"student_name", "王乐"},
                                      {"student_primitive_name", "王小乐"}, {"phone", "13900001111"}}});
  struct Case {
    const char* name;
    bool pick;
  };
  for (const auto& c : {Case{"a child picked", true}, Case{"none of them", false}}) {
    SCOPED_TRACE(c.name);
    // Both rounds count requests and wait for a first announcement, so nothing may be left from
    // the round before.
    server.clearRequests();
    announced.clear();
    answerBook("addPhoneBookUser", {{"error", "班级里已有同名的孩子"}, {"users", children}}, 602);
    answerBook("import_phone_book",
               bookStudent("s1", "王乐", "王乐", Json::array({bookParent("p9", "妈妈", "13812345678")})));
    auto screen = open();
    fillParent(*screen);
    ASSERT_TRUE(save(*screen));
    ASSERT_TRUE(waitAdvancing([&] { return screen->confirmView && screen->confirmView->window(); }));
    driver->advance(0.5);
    EXPECT_TRUE(showsText("以下有没有你输入的孩子？"));
    EXPECT_TRUE(showsText("请从2位孩子中选择一位:"));
    // The phone of the first child, 13812345678, is shown with its first three and last four
    // digits. The masked text also serves below to tap that child, since both are shown with the
    // same name.
    EXPECT_TRUE(showsText("138****5678"));
    if (c.pick) {
      screenshot("new-contact-same-name");
      ASSERT_TRUE(driver->tapText("138****5678", false));
      driver->advance(0.3);
      answerBook("addPhoneBookUser", Json::object());
      ASSERT_TRUE(driver->tapText("确定"));
      ASSERT_TRUE(waitAdvancing([&] { return !announced.empty(); }));
      const auto* linked = lastRequestTo("import_phone_book", "KLTPhoneBookService");
      // The student_id comes from the picked child, the phone and relation from the form. No
      // create_type goes along, hence the "-".
      ASSERT_TRUE(linked);
      EXPECT_EQ(linked->method, "PUT");
      EXPECT_EQ(valueOf(*linked, "student_id"), "s1");
      EXPECT_EQ(valueOf(*linked, "phone"), "13812345678");
      EXPECT_EQ(valueOf(*linked, "identity_name"), "妈妈");
      EXPECT_EQ(valueOf(*linked, "create_type"), "-");
      // The one add counted is the attempt that was answered with 602, so linking did not add the
      // pupil a second time.
      EXPECT_EQ(requestsTo("addPhoneBookUser", "KLTPhoneBookService"), 1u);
    } else {
      // The route is changed before the tap so that the repeated add succeeds instead of meeting
      // the 602 again.
      answerBook("addPhoneBookUser", bookStudent("s3", "王乐", "王乐"));
      ASSERT_TRUE(driver->tapText("以上孩子都不是"));
      ASSERT_TRUE(waitAdvancing([&] { return !announced.empty(); }));
      EXPECT_EQ(requestsTo("addPhoneBookUser", "KLTPhoneBookService"), 2u);
      EXPECT_EQ(valueOf(*lastRequestTo("addPhoneBookUser", "KLTPhoneBookService"), "is_must_join"), "1");
      EXPECT_EQ(requestsTo("import_phone_book", "KLTPhoneBookService"), 0u);
    }
    driver->advance(0.5);
    nav->popToRootViewController(false);
    // The prompt service is shared, so a dialog still up from this round would cover the next
    // round's screen.
    KPPromptUtil::prompt()->hidePopView();
    driver->advance(1);
  }
}

// Without children to offer, the server's error text is shown and no dialog opens. The form stays
// ready for another save, with its blanks intact: trimming touches what is sent, not what was
// entered.
TEST_F(NewContactTest, A602WithoutChildrenIsAnOrdinaryFailure) {
  signInAs(75);
  struct Case {
    const char* name;
    Json body;
    bool keepsContract;  // the first and the last leave the server's shape of a 602
  };
  const Case cases[] = {
      {"no users", {{"error", "有同名的孩子"}}, false},
      {"an empty list", {{"error", "有同名的孩子"}, {"users", Json::array()}}, true},
      {"users not a list", {{"error", "有同名的孩子"}, {"users", "王乐"}}, false},
  };
  auto screen = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = fixture::Reply::json(c.body, 602);
    if (!c.keepsContract) reply.breaksContract();
    server.route("*", bookPath("addPhoneBookUser"), reply);
    // The values are set anew for each case because all of them use the same screen.
    screen->entity->setPhone("13812345678");
    screen->entity->setName(" 王乐 ");
    screen->entity->setRelationShip("妈妈");
    server.clearRequests();
    ASSERT_TRUE(save(*screen));
    ASSERT_TRUE(waitAdvancing([&] { return showsText("有同名的孩子"); }));
    EXPECT_FALSE(KPPromptUtil::prompt()->isShow());
    EXPECT_TRUE(saveLive(*screen));
    EXPECT_EQ(screen->entity->name(), " 王乐 ");
    // All cases show the same text, so the message must be gone before the next round, whose wait
    // would otherwise end on the old one.
    driver->advance(3);
  }
}

// The choice is the table's footer and is there only while the relation is being edited. Picking
// 爸爸 must reach both the entity and the visible field, and it removes the footer.
TEST_F(NewContactTest, TheRelationQuickChoiceFollowsTheRelationField) {
  signInAs(75);
  auto screen = open();
  typeInto(*screen, 0, "13812345678");
  EXPECT_FALSE(screen->tableView->tableFooterView());
  // Only focuses the relation row, because the text is empty.
  typeInto(*screen, 2, "");
  driver->advance(0.3);
  ASSERT_TRUE(screen->tableView->tableFooterView());
  EXPECT_TRUE(showsText("妈妈"));
  EXPECT_TRUE(showsText("爸爸"));
  screenshot("new-contact-relation");
  ASSERT_TRUE(driver->tapText("爸爸"));
  driver->advance(0.3);
  EXPECT_EQ(screen->entity->relationShip(), "爸爸");
  EXPECT_EQ(row(*screen, 2)->textField()->text(), "爸爸");
  EXPECT_FALSE(screen->tableView->tableFooterView());
  // A teacher form never offers it.
  screen->config->setRoleWithIndex(1);
  driver->advance(0.3);
  typeInto(*screen, 1, "");
  // Sets the index that the relation has in the parent form by hand, so the footer stays away
  // because of the role and not because another row is edited.
  screen->setEditorItemIndex(2);
  driver->advance(0.1);
  EXPECT_FALSE(screen->tableView->tableFooterView());
}

// While the keyboard is up the table is shorter than the screen's view and has a bottom inset of
// 30. Once it is dismissed both must return, or the form would keep an empty strip at the bottom.
TEST_F(NewContactTest, TheFormLeavesRoomForTheKeyboard) {
  signInAs(75);
  auto screen = open();
  typeInto(*screen, 1, "王乐");
  driver->advance(0.5);
  ASSERT_TRUE(views::Keyboard::shared().isVisible());
  // Taken from the screen's view and not from the table, whose frame has already shrunk at this
  // point.
  const double height = screen->view()->bounds().size.height;
  EXPECT_EQ(screen->tableView->contentInset().bottom, 30);
  EXPECT_LT(screen->tableView->frame().size.height, height);
  views::Keyboard::shared().dismiss();
  driver->advance(0.5);
  EXPECT_EQ(screen->tableView->contentInset().bottom, 0);
  EXPECT_EQ(screen->tableView->frame().size.height, height);
}

}  // namespace newcontacttest
