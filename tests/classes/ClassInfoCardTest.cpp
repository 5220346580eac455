// The class info card: the info asked with the record's id, the labels (creator's month, plain decimal counts), a
// teacher's join without children ids ending with the row waiting, the create flow's return to the root, a failed
// load that closes the card without ever showing the info, and a failed join that keeps the card.
#include <gtest/gtest.h>

#include "classes/KLTClassCreateInfoController.h"
#include "classes/KLTClassListCell.h"
#include "tests/classes/ClassesFixture.h"

namespace classinfocardtest {

using namespace classestest;

// A signed-in teacher opens the card either from a search result row in step 3 or by a bare class
// id, and the tests follow the load, the join and what is left behind once the card closes. The
// getClassInfo reply must be prepared before the card opens, because the card asks for it straight
// away; the joinClass reply can wait until just before the button is tapped.
class ClassInfoCardTest : public ClassesTest {
 protected:
  void SetUp() override {
    ClassesTest::SetUp();
    signIn("王芳", 75);
  }
  static Json info() {
    // The values are picked for the labels: 12345 would reveal digit grouping or shortening, and
    // 1421000000000 ms falls on 11 January 2015, far enough from either end of the month that no
    // time zone changes it.
    return fixture::Reply::record("class", {{"oid", "c2"},
                                            {"clazz_name", "三年级二班"},
                                            {"user", {{"oid", "t1"}, {"name", "李老师"}}},
                                            {"teacher_count", 3},
                                            {"parent_count", 12345},
                                            {"student_count", 40},
                                            {"created_at", 1421000000000},
                                            {"create_time", 1421000000000}});
  }
  std::shared_ptr<KLTClassCreateInfoController> card() const {
    auto presented = nav->presentedViewController();
    // Gives null both when nothing is presented and when something other than the card is, so it
    // serves to wait for the card and to check that it has gone.
    return std::dynamic_pointer_cast<KLTClassCreateInfoController>(presented);
  }
  // Step 3 with one class the teacher may join; the card opened by a tap on its row.
  std::shared_ptr<KLTClassJoinController> openCardFromStep3() {
    auto step3 = openStep(3, [](KLTClassJoinController& c) {
      c.searchResut = Json::array({clazz("c2", "三年级二班", 2)});
      c.searchKey = "123456";
    });
    // EXPECT is used because gtest's ASSERT macros need a function returning void, and this one
    // returns the step.
    EXPECT_TRUE(driver->tap(onScreen<KLTClassListCell>().at(0)));
    // The polling starts before the card exists, so the card and its view model are tested for
    // null before the info view is looked at.
    EXPECT_TRUE(waitUntil([&] { return card() && card()->infoViewModel && !card()->infoViewModel->vClassInfo->isHidden(); }));
    driver->advance(1);
    return step3;
  }
};

TEST_F(ClassInfoCardTest, TheCardShowsTheClassAndATeachersJoinLeavesTheRowWaiting) {
  answerClass("getClassInfo", info());
  auto step3 = openCardFromStep3();
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->modalPresentationStyle(), views::ModalPresentationStyle::OverCurrentContext);
  EXPECT_EQ(card()->modalTransitionStyle(), views::ModalTransitionStyle::CrossDissolve);
  const auto* request = lastClassRequest("getClassInfo");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->queryItem("oid"), "c2");
  EXPECT_EQ(request->queryItem("is_all"), "1");
  auto view = card()->infoViewModel->vClassInfo;
  EXPECT_TRUE(driver->isVisible(*view));
  EXPECT_EQ(view->labClassName->text(), "三年级二班");
  // The label puts \"老师\" after the creator's name. This name already ends in it, hence the
  // doubled word.
  EXPECT_EQ(view->labCreator->text(), "李老师老师创建于2015年01月");
  EXPECT_EQ(view->labTeacherCount->text(), "3");
  EXPECT_EQ(view->labParentCount->text(), "12345");
  EXPECT_EQ(view->labStudentCount->text(), "40");
  shot("class-info-card");

  answerClass("joinClass", Json::object());
  ASSERT_TRUE(driver->tap(view->btnJoin));
  ASSERT_TRUE(waitUntil([&] { return !dialogText().empty(); }));
  EXPECT_EQ(dialogText(), "已发出加入申请，请等待班级创建者验证。");
  // The dialog must not come up with the loading indicator still turning.
  EXPECT_TRUE(indicators().empty());
  const auto* join = lastClassRequest("joinClass");
  ASSERT_TRUE(join);
  EXPECT_EQ(join->field("clazz_id"), "c2");
  EXPECT_EQ(join->field("user_type"), "75");
  // A teacher joins without children, so the field is absent, not sent empty.
  EXPECT_FALSE(join->field("student_ids"));
  ASSERT_TRUE(tapDialogButton("知道了"));
  driver->advance(1);
  EXPECT_FALSE(card());
  EXPECT_EQ(top(), step3);
  // The row was opened as joinable; after the join it shows the waiting look without the step
  // being left.
  EXPECT_EQ(onScreen<KLTClassListCell>().at(0)->look(), KLTClassListCell::Look::Waiting);
}

TEST_F(ClassInfoCardTest, ACardOpenedWithAnIdReturnsTheOpenersStackToItsRootAfterJoining) {
  answerClass("getClassInfo", info());
  answerClass("joinClass", Json::object());
  // A screen above the root gives the return to the root something to remove.
  auto opener = push(std::make_shared<KLTBaseViewController>());
  // The class is named by its id alone, with no record passed. Opened this way, a join ends at the
  // root instead of on the screen below the card.
  KLTClassCreateInfoController::present(opener, nullptr, std::string("c2"));
  ASSERT_TRUE(waitUntil([&] { return card() && !card()->infoViewModel->vClassInfo->isHidden(); }));
  driver->advance(1);
  EXPECT_EQ(lastClassRequest("getClassInfo")->queryItem("oid"), "c2");
  ASSERT_TRUE(driver->tap(card()->infoViewModel->vClassInfo->btnJoin));
  ASSERT_TRUE(waitUntil([&] { return !dialogText().empty(); }));
  ASSERT_TRUE(tapDialogButton("知道了"));
  driver->advance(2);
  EXPECT_FALSE(card());
  EXPECT_EQ(top(), mainStandIn);
}

TEST_F(ClassInfoCardTest, AFailedLoadClosesTheCardWithoutShowingTheInfo) {
  answerClass("getClassInfo", Json{{"error", "班级不存在"}}, 404);
  // openCardFromStep3 is no use here: it waits for the info view to show, which a failed load
  // never brings about.
  openStep(3, [](KLTClassJoinController& c) { c.searchResut = Json::array({clazz("c2", "三年级二班", 2)}); });
  ASSERT_TRUE(driver->tap(onScreen<KLTClassListCell>().at(0)));
  ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
  // Keeps the card alive after it has been dismissed, so its views can still be examined below.
  auto opened = card();
  ASSERT_TRUE(waitUntil([&] { return showsText("班级不存在"); }));
  driver->advance(1);
  EXPECT_FALSE(card());
  EXPECT_FALSE(opened->infoViewModel->vLoading);
  EXPECT_TRUE(opened->infoViewModel->vClassInfo->isHidden());
  EXPECT_TRUE(opened->infoViewModel->vClassInfo->classInfo().empty());
}

TEST_F(ClassInfoCardTest, AFailedJoinKeepsTheCardOpen) {
  answerClass("getClassInfo", info());
  openCardFromStep3();
  // Prepared after the card has loaded, so that the join alone fails.
  answerClass("joinClass", Json{{"error", "你不能加入这个班级"}}, 400);
  ASSERT_TRUE(driver->tap(card()->infoViewModel->vClassInfo->btnJoin));
  ASSERT_TRUE(waitUntil([&] { return !dialogText().empty(); }));
  EXPECT_EQ(dialogText(), "你不能加入这个班级");
  ASSERT_TRUE(tapDialogButton("知道了"));
  driver->advance(1);
  ASSERT_TRUE(card());
  EXPECT_TRUE(driver->isVisible(*card()->infoViewModel->vClassInfo));
  // The refusal leaves the row as it was, so the teacher can try the class again.
  EXPECT_EQ(onScreen<KLTClassListCell>().at(0)->look(), KLTClassListCell::Look::NotJoined);
}

}  // namespace classinfocardtest
