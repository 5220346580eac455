// The member detail screen (configuration-driven table) and the member questionnaire, both opened directly: rows
// for a student and a teacher, masking for parent viewers, when the removal button is offered, the removal, calls
// of digits-only numbers, and the questionnaire's ticks, events and result page.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTMemberDetailController.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTQAInvestResultController.h"
#include "members/KLTQAInvestigationController.h"
#include "platform/device/MessageComposer.h"
#include "platform/device/URLOpener.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"

namespace memberdetailtest {

using namespace memberstest;

Json studentWithParents() {
  // The second parent has the id u1, the one of the signed-in user, so the tables can show what
  // viewers see of their own number.
  return bookStudent("s1", "王乐", "王小乐",
                     Json::array({bookParent("p1", "妈妈", "13912345678"), bookParent("u1", "爸爸", "13800000000")}));
}
Json teacherEntry(const std::string& id = "t2", const std::string& phone = "13712345678") {
  return bookTeacher(id, "李华", phone);
}
// The book of the members named: the teachers, then the pupils.
Json named(const Json& teachers, const Json& students = Json::array()) {
  return someMembers(teachers, students, Json::array());
}

class MemberDetailTest : public MembersTest {
 protected:
  std::shared_ptr<KLTMemberDetailController> open(const std::function<void(KLTMemberDetailController&)>& setUp,
                                                  bool awaitReplies = false) {
    auto screen = std::make_shared<KLTMemberDetailController>();
    screen->classId = "c1";
    // The callback runs before the push, as the screen decides while loading whether it already
    // has a person or must ask for one by userId.
    setUp(*screen);
    if (awaitReplies) {
      // Meant for screens that may be gone once their reply has come.
      pushAwaitingReplies(screen);
    } else {
      push(screen);
    }
    return screen;
  }
  // Each row becomes one string so that a whole table compares in one check: a name,
  // "label|number" for a phone row, the number alone when the cell shows just a phone, and "-" for
  // a cell of another class, which keeps the positions right.
  static std::vector<std::string> rows(const KLTMemberDetailController& screen) {
    std::vector<std::string> out;
    // Layout is forced first so that the table has made its cells before they are asked for.
    screen.table->layoutIfNeeded();
    for (std::int64_t i = 0; i < screen.table->numberOfRows(0); ++i) {
      auto cell = screen.table->cellForRow({0, i});
      if (cell) cell->layoutIfNeeded();
      if (auto info = std::dynamic_pointer_cast<KLTMemberInfoCell>(cell)) {
        out.push_back(info->nameLabel->text());
      } else if (auto phone = std::dynamic_pointer_cast<KLTPhoneInfoCell>(cell)) {
        // A phone row without attributed text gives an empty name instead of a null access.
        const auto name = phone->nameLabel->attributedText() ? phone->nameLabel->attributedText()->text() : "";
        out.push_back((phone->isJustShowPhone ? std::string() : name + "|") + phone->phoneLabel->text());
      } else {
        out.push_back("-");
      }
    }
    return out;
  }
  void loaded(const Json& reply) { answerBook("getPhoneBook", reply); }
};

TEST_F(MemberDetailTest, RowsAndMaskingByMemberAndViewer) {
  struct Case {
    const char* name;
    std::int64_t viewer;
    Json reply;
    std::vector<std::string> rows;
  };
  // Masking depends on the viewer and on the kind of member: a parent viewer sees parents' numbers
  // as 139****5678 but a teacher's in full. A student whose name is empty is shown by the other
  // one, 赵四.
  const Case cases[] = {
      {"a student seen by a teacher", 75, named(Json::array(), Json::array({studentWithParents()})),
       {"王乐同学", "家长 妈妈|13912345678", "家长 爸爸|13800000000"}},
      // A parent viewer sees every parent masked, their own number included.
      {"a student seen by a parent", 25, named(Json::array(), Json::array({studentWithParents()})),
       {"王乐同学", "家长 妈妈|139****5678", "家长 爸爸|138****0000"}},
      {"a teacher seen by a parent", 25, named(Json::array({teacherEntry()})), {"李华老师", "13712345678"}},
      {"a student without parents", 75, named(Json::array(), Json::array({bookStudent("s2", "", "赵四")})),
       {"赵四同学"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signInAs(c.viewer);
    loaded(c.reply);
    // No member has the id x, so the screen takes whoever the reply contains and does not look the
    // id up in it.
    auto screen = open([](KLTMemberDetailController& s) { s.userId = "x"; });
    ASSERT_TRUE(waitAdvancing([&] { return screen->person.has_value(); }));
    driver->advance(0.3);
    EXPECT_EQ(rows(*screen), c.rows);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(MemberDetailTest, AReplyWithoutMembersClosesTheScreen) {
  signInAs(75);
  loaded(named(Json::array()));
  // The screen closes itself here, so it is opened with the helper that waits for replies, and the
  // pointer returned is not kept.
  open([](KLTMemberDetailController& s) { s.userId = "x"; }, true);
  ASSERT_TRUE(waitAdvancing([&] { return showsText("没有找到该用户！"); }));
  ASSERT_TRUE(waitAdvancing([&] { return nav->topViewController() == home; }));
}

TEST_F(MemberDetailTest, GoingBackBeforeTheMemberComesTakesTheIndicatorDownWhenItComes) {
  signInAs(75);
  // The reply is held so that the screen can be left while its request is still open.
  hold("getPhoneBook", named(Json::array({teacherEntry()})), "KLTPhoneBookService");
  auto screen = open([](KLTMemberDetailController& s) { s.userId = "t2"; });
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popViewController(false);
    // Dropping the test's own pointer lets the screen be destroyed before the reply comes; taking
    // the indicator down must not depend on the screen being alive.
    screen.reset();
    driver->advance(1);
  }));
  EXPECT_EQ(nav->topViewController(), home);
}

TEST_F(MemberDetailTest, TheRemovalButtonWaitsForTheMemberAndSkipsTheViewersOwnEntry) {
  signInAs(75);
  struct Case {
    const char* name;
    Json entry;
    bool button;
  };
  const Case cases[] = {{"another teacher", teacherEntry("t2"), true}, {"the viewer", teacherEntry("u1"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loaded(named(Json::array({c.entry})));
    // The held route is set after the plain one for the same path, and it is the one that answers,
    // as the wait for heldCount shows.
    server.route("*", bookPath("getPhoneBook"), fixture::Reply::json(named(Json::array({c.entry}))).held());
    auto screen = open([](KLTMemberDetailController& s) {
      // The creator flag is set in both cases, so the viewer's own entry is the sole reason for
      // the missing button.
      s.isCreator = true;
      s.userId = "x";
    });
    ASSERT_TRUE(waitAdvancing([&] { return server.heldCount() == 1; }));
    // Nothing is offered before the member is known.
    EXPECT_FALSE(screen->deleteUserButton);
    // Once released, the reply fills in the person, and from then on the button depends on whose
    // entry it is.
    server.releaseHeld();
    ASSERT_TRUE(waitAdvancing([&] { return screen->person.has_value(); }));
    EXPECT_EQ(screen->deleteUserButton != nullptr, c.button);
    // The table keeps the button's room either way.
    EXPECT_EQ(screen->table->frame().size.height, screen->view()->bounds().size.height - 44);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(MemberDetailTest, RemovingAStudentNamesItAndAnnouncesIt) {
  signInAs(75);
  answerBook("removeMemberPhoneBook", Json::object());
  Json student = studentWithParents();
  student["user_type"] = 10;
  // A member set directly does not pass through the loading of the screen, so the test gives it
  // the type 10 and the formatting that the rows and the question rely on.
  KLTMemberEntity::formatStudentUser(student);
  std::vector<Json> announced;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification& n) { announced.push_back(n.userInfo); });
  auto screen = open([&](KLTMemberDetailController& s) {
    s.isCreator = true;
    // With the person known from the start the button is there right after the push, without a
    // request.
    s.person = student;
  });
  ASSERT_TRUE(screen->deleteUserButton);
  ASSERT_TRUE(driver->tap(screen->deleteUserButton));
  driver->advance(0.5);
  EXPECT_TRUE(showsText("你确定要将王乐同学及其家长从本班移除?"));
  // The held reply replaces the immediate one before the removal is confirmed, so the request
  // stays open for the checks below.
  server.route("*", bookPath("removeMemberPhoneBook"), fixture::Reply::json(Json::object()).held());
  ASSERT_TRUE(driver->tapText("移除"));
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
  // While the server answers, the indicator is up and takes the taps; a second removal asks nothing.
  EXPECT_EQ(indicators().size(), 1u);
  // The result is not asserted because the indicator covers the button; the question must not come
  // up again.
  driver->tap(screen->deleteUserButton);
  driver->advance(0.5);
  EXPECT_FALSE(showsText("你确定要将王乐同学及其家长从本班移除?"));
  // The direct call gets past the indicator, so the screen's own guard has to stop the second
  // request.
  screen->deleteUser();
  driver->advance(0.5);
  EXPECT_EQ(server.releaseHeld(), 1u);
  ASSERT_TRUE(waitAdvancing([&] { return nav->topViewController() == home; }));
  EXPECT_TRUE(indicators().empty());
  EXPECT_EQ(requestsTo("removeMemberPhoneBook", "KLTPhoneBookService"), 1u);
  const auto* removal = lastRequestTo("removeMemberPhoneBook", "KLTPhoneBookService");
  ASSERT_TRUE(removal);
  // The id may be in the query or in the body; "-" would mean that it was not sent at all.
  EXPECT_EQ(removal->queryItem("student_id").value_or(removal->field("student_id").value_or("-")), "s1");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0][kMemberEntityUpdateType], 1);
  EXPECT_EQ(announced[0][kMemberEntityUpdateData]["oid"], "s1");
}

TEST_F(MemberDetailTest, CallsDialOnlyDigitsAndTextsGoToTheSender) {
  signInAs(25);
  auto& opener = device::URLOpener::shared();
  struct Case {
    const char* phone;
    bool dialled;
  };
  const Case cases[] = {{"13712345678", true}, {"137 1234 5678", false}, {"137;call", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    // The opener is shared by the whole process. The reset drops the calls recorded for the
    // previous number, so the count below is for this one.
    opener.reset();
    opener.setDesktopHandoff(false);
    // The device is made able to call, so a refusal can come just from the text of the number: one
    // with blanks or other characters is turned down, not cleaned up, and so is an empty one.
    opener.setCanOpenScheme("tel", true);
    auto screen = open([&](KLTMemberDetailController& s) {
      Json t = teacherEntry("t2", c.phone);
      t["user_type"] = 75;
      s.person = t;
    });
    screen->table->layoutIfNeeded();
    // Row 0 is the name, row 1 the phone. It exists for an empty number too, so there is a button
    // to tap in each case.
    auto phone = std::dynamic_pointer_cast<KLTPhoneInfoCell>(screen->table->cellForRow({0, 1}));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(driver->tap(phone->phoneButton));
    driver->advance(0.3);
    const auto calls = opener.recorder().calls("openURL");
    ASSERT_EQ(calls.size(), c.dialled ? 1u : 0u);
    if (c.dialled) {
      EXPECT_EQ(calls[0].args["url"], std::string("tel://") + c.phone);
    }
    if (!c.dialled) {
      EXPECT_TRUE(showsText("此设备不支持电话功能"));
    }
    // Three seconds give the toast time to go, as its text could otherwise satisfy the check of
    // the next refused number.
    driver->advance(3);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  // A masked row texts the full number.
  device::MessageComposer::shared().reset();
  device::MessageComposer::shared().setCanSendText(true);
  Json student = studentWithParents();
  student["user_type"] = 10;
  KLTMemberEntity::formatStudentUser(student);
  // The viewer is still the parent signed in at the top, so the row is masked on screen; the
  // recipient checked below has to be 13912345678 without the mask.
  auto screen = open([&](KLTMemberDetailController& s) { s.person = student; });
  screen->table->layoutIfNeeded();
  auto parentRow = std::dynamic_pointer_cast<KLTPhoneInfoCell>(screen->table->cellForRow({0, 1}));
  ASSERT_TRUE(parentRow);
  ASSERT_TRUE(driver->tap(parentRow->smsButton));
  auto composition = device::MessageComposer::shared().current();
  ASSERT_TRUE(composition);
  EXPECT_EQ(composition->recipients, std::vector<std::string>{"13912345678"});
  // The composer is shared too. The message is ended and the state reset so that nothing stays
  // open for later tests.
  device::MessageComposer::shared().finish(device::ComposeResult::Cancelled);
  driver->advance(0.5);
  device::MessageComposer::shared().reset();
}

TEST_F(MemberDetailTest, TheQuestionnaireSubmitsTheTickedWishesInRowOrder) {
  signInAs(75);
  auto questionnaire =
      views::Storyboard::named("Contacts").instantiate<KLTQAInvestigationController>("KLTQAInvestigationController");
  questionnaire->setMemberObj({{"name", "李华"}});
  push(questionnaire);
  EXPECT_FALSE(questionnaire->btnSubmit->isEnabled());
  EXPECT_NE(questionnaire->labTitle->text().find("李华"), std::string::npos);
  // An ASSERT inside a lambda leaves just the lambda. After a failed tap the test goes on, so
  // later failures may follow from the first one.
  auto tap = [&](std::int64_t row) {
    questionnaire->table->layoutIfNeeded();
    ASSERT_TRUE(driver->tap(questionnaire->table->cellForRow({0, row})));
    driver->advance(0.3);
  };
  // Three taps on row 3 tick it, untick it and tick it again, and the submit button follows. Row 0
  // is ticked last, so the order of ticking is 3, 0 while the events must come in row order.
  tap(3);
  EXPECT_TRUE(questionnaire->btnSubmit->isEnabled());
  tap(3);
  EXPECT_FALSE(questionnaire->btnSubmit->isEnabled());
  tap(3);
  tap(0);
  // The result page comes from its scene of the "Contacts" storyboard: a stand-in factory keeps what it made.
  std::weak_ptr<KLTQAInvestResultController> made;
  // The pointer is weak so that the test does not keep the page alive, and the factory stores
  // through a reference to this local variable.
  views::Storyboard::registerFactory("Contacts", "KLTQAInvestResultController", [&made] {
    auto page = std::make_shared<KLTQAInvestResultController>();
    made = page;
    return page;
  });
  const bool submitted = driver->tap(questionnaire->btnSubmit);
  // The ordinary factory is put back before the assertion on the tap. A failed ASSERT returns at
  // once and would otherwise leave a factory registered that refers to a variable that is gone.
  views::Storyboard::registerFactory("Contacts", "KLTQAInvestResultController",
                                     [] { return std::make_shared<KLTQAInvestResultController>(); });
  ASSERT_TRUE(submitted);
  driver->advance(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"feedback_phone", "feedback_growup"}));
  auto result = topAs<KLTQAInvestResultController>();
  ASSERT_TRUE(result);
  // The page on top is the very object the factory made, which a page constructed directly by the
  // questionnaire would not be.
  EXPECT_EQ(result, made.lock());
  EXPECT_EQ(result->memberName, "李华");
  EXPECT_EQ(result->backTitle(), "李华");
}

TEST_F(MemberDetailTest, AQuestionnaireAboutNobodyNamesNobody) {
  signInAs(75);
  // Made without the storyboard and without a member, so the title has no name to fill in. It must
  // close up around the gap and not print a placeholder.
  auto questionnaire = std::make_shared<KLTQAInvestigationController>();
  push(questionnaire);
  EXPECT_EQ(questionnaire->labTitle->text().find("(null)"), std::string::npos);
  EXPECT_EQ(questionnaire->labTitle->text(), "你希望对做些什么？");
}

}  // namespace memberdetailtest
