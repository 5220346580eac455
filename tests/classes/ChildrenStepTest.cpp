// Join step 4: the children in reverse order with the add row, the statuses asked on every appearance, children
// who cannot be ticked, the single child ticked once, the request with the ids in tick order, leaving for the home
// container, child creation opened once for a parent without children, and a tick that a later status reply makes
// unsendable is dropped; a status under a number id belongs to no child.
#include <gtest/gtest.h>

#include "classes/KLTChildCreateController.h"
#include "classes/KLTJoinStudentCell.h"
#include "tests/classes/ClassesFixture.h"

namespace childrensteptest {

using namespace classestest;

// Parents in these tests sign in with a given list of children, and the status reply is prepared
// before the step opens, because the step asks for the statuses as it appears. Rows are then
// tapped through the driver and the outcome is read from the view model's list of ticked ids, from
// the recorded requests and from the analytics events.
class ChildrenStepTest : public ClassesTest {
 protected:
  static Json child(const std::string& oid, const std::string& name) { return Json{{"oid", oid}, {"name", name}}; }
  // The ids go in as strings, the type the children's own oids have here. The last test builds its
  // reply by hand because it needs a number instead.
  static Json statuses(std::initializer_list<std::pair<const char*, int>> list) {
    Json students = Json::array();
    for (const auto& [id, status] : list) students.push_back(Json{{"student_id", id}, {"student_status", status}});
    return Json{{"students", students}};
  }
  // Waits for the status reply before returning, so rows and ticks are final when a test looks at
  // them. With a childless parent there is no request to wait for.
  std::shared_ptr<KLTClassJoinController> openChildren() {
    auto step = openStep(4, [](KLTClassJoinController& c) {
      c.classObj = KLTClassEntity::entityWithDictionary(clazz("c1", "一班", 2));
    });
    settleRequests();
    return step;
  }
  std::vector<std::shared_ptr<KLTJoinStudentCell>> childRows() const { return onScreen<KLTJoinStudentCell>(); }
  // Returns a copy, so a list read before a tap does not change with it.
  std::vector<std::string> selection() const { return *topJoin()->step4ViewModel->selectedDatasource; }
  // Leaves the step for another screen and comes back, as after child creation.
  void reappear() {
    // The pop is animated, so the clock moves on before the requests are settled; the status
    // request of the new appearance is then answered too.
    push(std::make_shared<KLTBaseViewController>());
    nav->popViewController(true);
    driver->advance(1);
    settleRequests();
  }
};

TEST_F(ChildrenStepTest, ChildrenAreListedLastFirstWithTheirStatusesAndOnlyThoseWhoMayJoinCanBeTicked) {
  signInParent(Json::array({child("s1", "小明"), child("s2", "小红"), child("s3", "小刚")}));
  answerClass("get_class_student_status", statuses({{"s1", 2}, {"s2", 4}, {"s3", 6}}));
  auto step = openChildren();
  const auto* request = lastClassRequest("get_class_student_status");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->queryItem("oid"), "c1");
  // The ids are asked in sign-in order, although the rows below run from s3 to s1.
  EXPECT_EQ(request->queryItem("student_ids"), "s1,s2,s3");
  EXPECT_EQ(step->step4ViewModel->stepView->labTitle->text(), "选择要加入班级的孩子\n\n加入班级：一班");

  auto rows = childRows();
  ASSERT_EQ(rows.size(), 3u);
  struct Case {
    const char* name;
    const char* status;
    views::Color colour;
  };
  const views::Color grey = views::Color::rgb(191, 188, 184);
  // Listed in screen order: rows[0] is s3 with status 6, rows[1] is s2 with 4 and rows[2] is s1
  // with 2. Just status 2 leaves the label empty, the name dark and the row open to a tick.
  const Case cases[] = {{"小刚", "<等待验证>", grey}, {"小红", "<已加入>", grey},
                        {"小明", "", views::Color::rgb(68, 68, 68)}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(rows[i]->labName->text(), cases[i].name);
    EXPECT_EQ(rows[i]->labStatus->text(), cases[i].status);
    EXPECT_EQ(rows[i]->labName->textColor(), cases[i].colour);
  }
  EXPECT_EQ(onScreen<KLTStudentAddCell>().size(), 1u);
  EXPECT_GT(driver->visibleRect(*onScreen<KLTStudentAddCell>()[0]).minY(), driver->visibleRect(*rows[0]).minY());

  // Children in the class or waiting stay unticked.
  ASSERT_TRUE(driver->tap(rows[0]));
  ASSERT_TRUE(driver->tap(rows[1]));
  EXPECT_TRUE(selection().empty());
  EXPECT_FALSE(rightButton()->isEnabled());
  ASSERT_TRUE(driver->tap(childRows()[2]));
  EXPECT_EQ(selection(), std::vector<std::string>{"s1"});
  EXPECT_TRUE(rightButton()->isEnabled());
  EXPECT_TRUE(driver->isVisible(*childRows()[2]->ivSelected));
  // One event for three taps: the two refused rows report nothing.
  EXPECT_EQ(events(), std::vector<std::string>{"choosechild"});
  shot("join-step4");

  reappear();
  // One request from opening and one from coming back. The tick survives because s1 is still
  // answered with status 2.
  EXPECT_EQ(classRequests("get_class_student_status"), 2u);
  EXPECT_EQ(selection(), std::vector<std::string>{"s1"});
}

TEST_F(ChildrenStepTest, ASingleChildWhoMayJoinIsTickedOnceAndTheRequestLeadsHome) {
  signInParent(Json::array({child("s1", "小明")}));
  answerClass("get_class_student_status", statuses({{"s1", 2}}));
  openChildren();
  // No row was tapped: the step ticked s1 itself.
  EXPECT_EQ(selection(), std::vector<std::string>{"s1"});
  reappear();
  reappear();
  // Compared as a whole list, so both a tick toggled off by a later appearance and an id added
  // twice would fail here.
  EXPECT_EQ(selection(), std::vector<std::string>{"s1"});
  EXPECT_TRUE(rightButton()->isEnabled());

  answerClass("joinClass", Json::object());
  ASSERT_TRUE(driver->tap(rightButton()));
  // The toast is looked for before the clock moves, since the second that follows takes the step
  // off the stack.
  ASSERT_TRUE(waitUntil([&] { return showsText("已发出申请，请等待班级验证"); }));
  driver->advance(1);
  const auto* request = lastClassRequest("joinClass");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field("clazz_id"), "c1");
  EXPECT_EQ(request->field("user_type"), "25");
  EXPECT_EQ(request->field("student_ids"), "s1");
  EXPECT_EQ(top(), mainStandIn);
  // There is no \"choosechild\" here, unlike after a tap: a tick set by the step is not reported
  // as a choice.
  EXPECT_EQ(events(), (std::vector<std::string>{"choosechild-done", "Pjionclass-wait"}));
}

TEST_F(ChildrenStepTest, NoTickIsRefusedAndTickedIdsAreSentInTickOrder) {
  signInParent(Json::array({child("s1", "小明"), child("s2", "小红")}));
  answerClass("get_class_student_status", statuses({{"s1", 2}, {"s2", 2}}));
  auto step = openChildren();
  // Without a tick the item is disabled, and the request it would make is refused.
  EXPECT_FALSE(rightButton()->isEnabled());
  // Called directly, because a tap on the disabled button would not reach the view model's own
  // check.
  step->step4ViewModel->gotoNext();
  EXPECT_TRUE(waitUntil([&] { return showsText("请选择要加入班级的孩子"); }));
  // Gives a request time to turn up, so that the zero below is not just an early count.
  driver->advance(2);
  EXPECT_EQ(classRequests("joinClass"), 0u);

  // Row 0 is s2 because the list is reversed. Ticking s2 and then s1 must send \"s2,s1\", which
  // differs from the sign-in order and so shows that tick order decides.
  ASSERT_TRUE(driver->tap(childRows()[0]));  // 小红
  ASSERT_TRUE(driver->tap(childRows()[1]));  // 小明
  answerClass("joinClass", Json{{"error", "班级已满"}}, 400);
  ASSERT_TRUE(driver->tap(rightButton()));
  EXPECT_TRUE(waitUntil([&] { return showsText("班级已满"); }));
  driver->advance(2);
  EXPECT_EQ(top(), step);
  EXPECT_EQ(lastClassRequest("joinClass")->field("student_ids"), "s2,s1");
  // A refused request keeps the ticks, so the parent can send again without choosing anew.
  EXPECT_EQ(selection(), (std::vector<std::string>{"s2", "s1"}));
}

TEST_F(ChildrenStepTest, AParentWithoutChildrenGetsChildCreationOnce) {
  signInParent(Json::array());
  auto step = openChildren();
  // Child creation comes inside its own navigation controller, so the screen to check is that
  // controller's top one.
  auto presented = std::dynamic_pointer_cast<views::NavigationController>(nav->presentedViewController());
  ASSERT_TRUE(presented);
  auto create = std::dynamic_pointer_cast<KLTChildCreateController>(presented->topViewController());
  ASSERT_TRUE(create);
  // The new child is meant for this class, so its id and name are handed over with createOnly off.
  EXPECT_FALSE(create->createOnly);
  EXPECT_EQ(create->classId, "c1");
  EXPECT_EQ(create->clazzName, "一班");
  EXPECT_EQ(events(), std::vector<std::string>{"addchild"});
  nav->dismissViewController(true);
  driver->advance(1);
  EXPECT_FALSE(nav->presentedViewController());
  // The step appears again with the list still empty, the very condition that opened child
  // creation before; this time it must stay closed.
  reappear();
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_TRUE(childRows().empty());
  EXPECT_EQ(onScreen<KLTStudentAddCell>().size(), 1u);
  // Without children there are no ids to ask about, on either appearance.
  EXPECT_EQ(classRequests("get_class_student_status"), 0u);
}

TEST_F(ChildrenStepTest, ATickThatALaterStatusReplyMakesUnsendableIsDropped) {
  signInParent(Json::array({child("s1", "小明"), child("s2", "小红")}));
  answerClass("get_class_student_status", statuses({{"s1", 2}, {"s2", 2}}));
  openChildren();
  ASSERT_TRUE(driver->tap(childRows()[1]));  // 小明
  EXPECT_EQ(selection(), std::vector<std::string>{"s1"});
  // Meanwhile 小明 joined the class: the next reply says so.
  answerClass("get_class_student_status", statuses({{"s1", 4}, {"s2", 2}}));
  reappear();
  // s1 went from status 2 to 4 between the two replies, so the tick that was valid at the first
  // must not outlive the second.
  EXPECT_TRUE(selection().empty());
  EXPECT_FALSE(rightButton()->isEnabled());
  EXPECT_FALSE(driver->isVisible(*childRows()[1]->ivSelected));
  // The tap is expected to be delivered even though the button is disabled; the proof is the
  // request count after it.
  ASSERT_TRUE(driver->tap(rightButton()));
  driver->advance(2);
  EXPECT_EQ(classRequests("joinClass"), 0u);
}

TEST_F(ChildrenStepTest, AStatusUnderANumberIdIsNoChildsStatus) {
  signInParent(Json::array({child("7", "小明")}));
  answerClass("get_class_student_status",
              Json{{"students", Json::array({Json{{"student_id", 7}, {"student_status", 4}}})}}, 200, true);
  openChildren();
  const auto rows = childRows();
  ASSERT_EQ(rows.size(), 1u);
  // Status 4 would show \"<已加入>\" if the number 7 were taken for the string \"7\".
  EXPECT_EQ(rows[0]->labStatus->text(), "");
}

}  // namespace childrensteptest
