// The parent home: the children request, child rows followed by their class rows (children without classes
// skipped), the child's badge summed over its classes, class rows without badges, the two taps, the welcome page,
// and a child without a name.
#include "tests/home/HomeFixture.h"

#include "classes/KLTClassJoinController.h"
#include "platform/views/NavigationController.h"
#include "timeline/KLTMessageController.h"

namespace hometest {
namespace parenthometest {

// Signs a parent in with prepared children and classes, then checks the home list through its
// items, the cells on screen and the screens its taps open. Several tests share twoChildren(): s1
// with classes c1 and c2, and s2 with none, so anything wrongly produced for s2 shows up as an
// extra row or request. Unread counts are written straight into the read records of user u1 by
// setRead, and badgeOf reads the result back from the cell.
class ParentHomeTest : public HomeTest {
 protected:
  std::shared_ptr<KLTParentHomeViewModel> parent() const { return content()->parentViewModel(); }
  // Writes only the keys given, so counts left out keep their earlier values. The short advance
  // lets the rows take up the change before they are read.
  void setRead(const std::string& clazzId, const Json& values) {
    auto read = KLTReadEntity::findOrInsertByUserId(std::string("u1"), clazzId);
    read->updateSync([&] { read->setValuesForKeysWithDictionary(values); });
    driver->advance(0.1);
  }
  std::shared_ptr<KLTHomeStudentCell> childRow() const { return onScreen<KLTHomeStudentCell>().at(0); }
  // Returns "" when no badge is attached, "dot" for the dot type, otherwise the badge's text.
  // centre is written only when there is a badge; without one the caller's point stays as it was.
  std::string badgeOf(const KLTHomeStudentCell& cell, views::Point* centre = nullptr) const {
    if (!cell.labBadge || !cell.labBadge->superview()) return "";
    const auto f = cell.labBadge->frame();
    if (centre) *centre = {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    return cell.labBadge->type() == KPBadgeTypeDot ? "dot" : cell.labBadge->text();
  }
  static Json twoChildren() {
    return Json::array({child("s1", "小明", Json::array({clazz("c1", "一班"), clazz("c2", "二班")})),
                        child("s2", "小红", Json::array())});
  }
};

TEST_F(ParentHomeTest, ChildRowsComeWithTheirClassesAndChildrenWithoutClassesAreSkipped) {
  signInParent(twoChildren());
  EXPECT_EQ(lastRequestTo("getStudentNum", "KLTStudentService")->queryItem("user_type"), "25");
  // Three items from two children: the row of s1, then c1 and c2, while s2 adds nothing. Of the
  // two class rows only the last has isFullSp set.
  const auto section = parent()->listView()->manager->sections().front()->items();
  ASSERT_EQ(section.size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KLTHomeStudentItem>(section[0]));
  auto first = std::dynamic_pointer_cast<KLTHomeClassItem>(section[1]);
  auto last = std::dynamic_pointer_cast<KLTHomeClassItem>(section[2]);
  ASSERT_TRUE(first && last);
  EXPECT_FALSE(first->isFullSp);
  EXPECT_TRUE(last->isFullSp);
  EXPECT_EQ(last->belongToStudent->oid(), "s1");
  EXPECT_TRUE(showsText("小明的班级"));
  EXPECT_FALSE(showsText("小红的班级"));
  shot("home-parent-list");
}

TEST_F(ParentHomeTest, TheChildRowSumsTheUnreadOfItsClassesAndClassRowsShowNone) {
  signInParent(twoChildren());
  struct Case {
    Json c1, c2;
    const char* badge;
    views::Point centre;
  };
  // The badge goes by the sum over both classes: 4 + 7 = 11 shows "N", 2 + 0 shows "2". With no
  // unread messages, one comment gives the dot. The order matters because later cases leave keys
  // out: the third relies on c2's message count being 0 from the second.
  const Case cases[] = {
      {Json{{"unread_message_count", 4}}, Json{{"unread_message_count", 7}}, "N", {50, 12}},
      {Json{{"unread_message_count", 2}}, Json{{"unread_message_count", 0}}, "2", {50, 12}},
      {Json{{"unread_message_count", 0}}, Json{{"unread_comment_count", 1}}, "dot", {51, 12}},
      {Json{{"unread_comment_count", 0}}, Json{{"unread_comment_count", 0}}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badge);
    setRead("c1", c.c1);
    setRead("c2", c.c2);
    views::Point centre;
    EXPECT_EQ(badgeOf(*childRow(), &centre), c.badge);
    if (*c.badge) {
      EXPECT_EQ(centre, c.centre);
    }
    for (const auto& row : onScreen<KLTHomeClassCell>())
      EXPECT_FALSE(row->labBadge && row->labBadge->superview());
  }
}

TEST_F(ParentHomeTest, AChildTapClearsAllItsClassesAndAClassTapOpensClassAndChild) {
  signInParent(twoChildren());
  setRead("c1", Json{{"unread_message_count", 3}});
  setRead("c2", Json{{"unread_message_count", 5}});
  ASSERT_TRUE(driver->tapText("小明的班级"));
  driver->advance(1);
  auto screen = topAs<KLTMessageController>();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->classEntity());
  EXPECT_EQ(screen->studentEntity()->oid(), "s1");
  // The child's row stands for all its classes, so one tap takes c1 from 3 and c2 from 5 to 0, and
  // the screen gets a student but no class.
  for (const char* id : {"c1", "c2"})
    EXPECT_EQ(KLTReadEntity::findOrInsertByUserId(std::string("u1"), std::string(id))->unread_message_count(), 0);
  nav->popToRootViewController(false);
  driver->advance(1);

  // The child tap has cleared c2, so it needs a new count for the class tap to have something to
  // clear.
  setRead("c2", Json{{"unread_message_count", 2}});
  ASSERT_TRUE(driver->tapText("二班"));
  driver->advance(1);
  screen = topAs<KLTMessageController>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->classEntity()->oid(), "c2");
  EXPECT_EQ(screen->studentEntity()->oid(), "s1");
  EXPECT_EQ(KLTReadEntity::findOrInsertByUserId(std::string("u1"), std::string("c2"))->unread_message_count(), 0);
}

TEST_F(ParentHomeTest, WelcomePageJoinsAtStepTwoWhateverTheName) {
  signInParent(Json::array({child("s2", "小红", Json::array())}), "");
  EXPECT_TRUE(showsText("13800000000，欢迎来到班级"));
  shot("home-parent-welcome");
  device::Analytics::shared().reset();
  ASSERT_TRUE(driver->tap(parent()->emptyView()->btnJoin));
  driver->advance(1);
  auto join = topAs<KLTClassJoinController>();
  ASSERT_TRUE(join);
  // Step 2 in spite of the empty name given to signInParent, which also makes the greeting above
  // use the phone number.
  EXPECT_EQ(join->step, 2);
  EXPECT_EQ(events(), std::vector<std::string>{"Pnew-joinclass"});
}

TEST_F(ParentHomeTest, AChildWithoutANameIsShownWithAnEmptyName) {
  // A child without its name is off the contract; the row survives it.
  signInParent(Json::array({child("s1", nullptr, Json::array({clazz("c1", "一班")}))}), "张妈妈", true);
  auto row = childRow();
  // With a null name only the fixed ending of the title is left, with no "null" put in front of
  // it.
  EXPECT_EQ(row->labName->text(), "的班级");
  EXPECT_EQ(row->labName->text().find("null"), std::string::npos);
}

TEST_F(ParentHomeTest, LoadMessageAsksForTheChildsClassesAndNothingWithoutClasses) {
  signInParent(twoChildren());
  answer("get_clazz_messages", Json{{"messages", Json::array()}}, 200, "KLTMessageService");
  auto children = container->get<KLTClass>()->parentClasses();
  // The rows that showed asked for their classes' messages already; the count starts here.
  const auto before = requestsTo("get_clazz_messages", "KLTMessageService");
  parent()->loadMessage(children->at(1));  // no class: nothing asked
  parent()->loadMessage(children->at(0));
  settleRequests();
  // Two calls but one more request: s2 asked for nothing, and both classes of s1 went into a
  // single request as "c1,c2".
  EXPECT_EQ(requestsTo("get_clazz_messages", "KLTMessageService"), before + 1);
  const auto* request = lastRequestTo("get_clazz_messages", "KLTMessageService");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->queryItem("clazz_ids"), "c1,c2");
  EXPECT_EQ(request->queryItem("student_id"), "s1");
}

}  // namespace parenthometest
}  // namespace hometest
