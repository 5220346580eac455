// The older road: the search table with its fixed texts, the name overlay for a teacher without a name, the class
// list under its title row, a teacher's join by add button and by a tap on the row (which acts on the tapped
// class), and the parent's child choice ending back at the home container.
#include <gtest/gtest.h>

#include "account/KLTFillUserNameController.h"
#include "classes/KLTChildSelectController.h"
#include "classes/KLTClassListCell.h"
#include "classes/KLTClassListViewController.h"
#include "classes/KLTClassSearchController.h"
#include "classes/KLTJoinStudentCell.h"
#include "tests/classes/ClassesFixture.h"

namespace classsearchtest {

using namespace classestest;

// Plays the older class search from the outside: a test signs a user in, pushes the search screen,
// lays down the server's answer, types a key and taps next, then looks at the top screen and at
// the requests the server recorded. The answer has to be in place before the tap that sends the
// request. A route keeps answering until it is replaced, so a test can swap it between two taps
// and see a refusal and then a success on the same screen.
class ClassSearchTest : public ClassesTest {
 protected:
  std::shared_ptr<KLTClassSearchController> openSearch() {
    return std::static_pointer_cast<KLTClassSearchController>(pushScene("ClassEdit", "KLTClassSearchController"));
  }
  // Clears the field first, so a key left from an earlier search does not run into this one. A
  // failed assertion in here ends only this helper; the calling test goes on.
  void searchFor(const std::shared_ptr<KLTClassSearchController>& search, const std::string& key, const Json& reply,
                 int status = 200, bool offContract = false) {
    answerClass("findClass", reply, status, offContract);
    search->tfNumber->setText("");
    // Typed characters go to the field that has the focus, so this comes before typeKeys.
    search->tfNumber->becomeFirstResponder();
    typeKeys(key);
    ASSERT_TRUE(driver->tap(search->btnNext));
    settleRequests();
  }
};

// The outcome depends on the kind of key as well as on role and status. Status 4 with the number
// 123456 opens the list for a parent but gives a teacher a message, while the same status found by
// an eleven-digit phone number opens the list for the teacher too.
TEST_F(ClassSearchTest, TheSearchShowsTheListOrItsFixedMessage) {
  enum Expect { List, Message, Nothing };
  struct Case {
    const char* name;
    const char* key;
    Json reply;
    std::int64_t role;
    Expect expect;
    const char* message;
    bool offContract = false;  // a reply the contract does not allow, which the search survives
  };
  const auto list = [](int status) { return Json{{"clazzs", Json::array({clazz("c1", "一班", status)})}}; };
  const Case cases[] = {
      {"number, nothing found", "1234567890", Json{{"clazzs", nullptr}}, 75, Message, "未找到任何班级", true},
      {"number, parent, joined", "123456", list(4), 25, List, nullptr},
      {"number, teacher, may join", "123456", list(2), 75, List, nullptr},
      {"number, teacher, waiting", "123456", list(6), 75, Message, "你已申请加入该班级，请等待验证。"},
      {"number, teacher, joined", "123456", list(4), 75, Message, "你已加入该班级。"},
      {"number, teacher, other", "123456", list(9), 75, Nothing, nullptr, true},
      {"phone, list", "13812345678", list(4), 75, List, nullptr},
      {"phone, nothing found", "13812345678", Json::object(), 25, Message, "未找到任何班级", true},
      {"phone, an empty list", "13812345678", Json{{"clazzs", Json::array()}}, 25, Message, "未找到任何班级"},
      {"server error", "123456", Json{{"error", "查询失败"}}, 75, Message, "查询失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn("王芳", c.role);
    auto search = openSearch();
    if (std::string(c.name) == "number, teacher, may join") shot("class-search");
    // The "server error" row alone is answered with 500; the text shown then comes from the
    // reply's error field.
    searchFor(search, c.key, c.reply, std::string(c.name) == "server error" ? 500 : 200, c.offContract);
    EXPECT_EQ(lastClassRequest("findClass")->queryItem("number"), c.key);
    EXPECT_EQ(topAs<KLTClassListViewController>() != nullptr, c.expect == List);
    EXPECT_EQ(!search->vSearchResult->isHidden(), c.expect == Message);
    if (c.message) {
      EXPECT_EQ(search->labError->text(), c.message);
    }
    // The next row needs a fresh stack: a list screen left on top would count as its own result.
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(ClassSearchTest, TheFieldTakesElevenCharactersAnEmptyFieldStartsNothingAndTheTipShows) {
  signIn("王芳", 75);
  auto search = openSearch();
  ASSERT_TRUE(search->tipsView);
  EXPECT_EQ(search->tipsView->textAlignment(), views::TextAlignment::Left);
  ASSERT_TRUE(driver->tap(search->btnNext));
  // Time passes before the count, so a request sent with a delay would be noticed as well.
  driver->advance(1);
  EXPECT_EQ(classRequests("findClass"), 0u);
  search->tfNumber->becomeFirstResponder();
  // Twelve characters go in one by one. The twelfth is refused and the eleven before it stay.
  typeKeys("138123456789");
  EXPECT_EQ(search->tfNumber->text(), "13812345678");
  EXPECT_FALSE(search->tipsView);
}

TEST_F(ClassSearchTest, ATeacherWithoutANameIsAskedForOne) {
  signIn(Json(nullptr), 75);
  auto search = openSearch();
  ASSERT_TRUE(search->fillUser);
  EXPECT_FALSE(driver->findAll<KLTAddUserNameView>().empty());
  // The test's own pointer keeps the search and its overlay reachable after the pop, so the
  // overlay can still be hidden below.
  nav->popToRootViewController(false);
  auto overlay = std::dynamic_pointer_cast<KLTFillUserNameController>(search->fillUser);
  ASSERT_TRUE(overlay);
  overlay->hidden();
  driver->advance(2);
}

TEST_F(ClassSearchTest, ATeacherJoinsByTheAddButtonOrByATapOnTheRowItself) {
  signIn("王芳", 75);
  auto search = openSearch();
  searchFor(search, "13812345678",
            Json{{"clazzs", Json::array({clazz("c1", "一班", 2), clazz("c2", "二班", 2), clazz("c3", "三班", 2)})}});
  ASSERT_TRUE(topAs<KLTClassListViewController>());
  EXPECT_TRUE(showsText("查找班级"));
  auto rows = onScreen<KLTClassListCell>();
  ASSERT_EQ(rows.size(), 3u);

  // A failed request by the add button leaves its class as it was.
  answerClass("joinClass", Json{{"error", "不能加入"}}, 400);
  ASSERT_TRUE(driver->tap(rows[0]->btnAdd));
  EXPECT_TRUE(waitUntil([&] { return showsText("不能加入"); }));
  driver->advance(2);
  EXPECT_EQ(rows[0]->look(), KLTClassListCell::Look::NotJoined);

  // A tap on another row joins that class and marks that row, not the one whose button was used before.
  answerClass("joinClass", Json::object());
  ASSERT_TRUE(driver->tap(rows[1]->labName));
  settleRequests();
  EXPECT_EQ(lastClassRequest("joinClass")->field("clazz_id"), "c2");
  // A teacher joins for himself, so no children are named; the parent's request below does carry
  // them.
  EXPECT_FALSE(lastClassRequest("joinClass")->field("student_ids"));
  EXPECT_EQ(rows[1]->look(), KLTClassListCell::Look::Waiting);
  EXPECT_EQ(rows[0]->look(), KLTClassListCell::Look::NotJoined);

  // The success laid down for the row tap still answers this request.
  ASSERT_TRUE(driver->tap(rows[2]->btnAdd));
  settleRequests();
  EXPECT_EQ(lastClassRequest("joinClass")->field("clazz_id"), "c3");
  EXPECT_EQ(rows[2]->look(), KLTClassListCell::Look::Waiting);
  // The refused request counts too: one each for c1, c2 and c3.
  EXPECT_EQ(classRequests("joinClass"), 3u);
}

TEST_F(ClassSearchTest, AParentChoosesChildrenAndReturnsToTheHomeContainer) {
  signInParent(Json::array({Json{{"oid", "s1"}, {"name", "小明"}}, Json{{"oid", "s2"}, {"name", "小红"}}}));
  answerClass("get_class_student_status",
              Json{{"students", {{{"student_id", "s1"}, {"student_status", 2}}, {{"student_id", "s2"}, {"student_status", 2}}}}});
  auto search = openSearch();
  searchFor(search, "123456", Json{{"clazzs", Json::array({clazz("c1", "一班", 4)})}});
  // The class has status 4, yet a parent can still open it to choose children.
  ASSERT_TRUE(driver->tap(onScreen<KLTClassListCell>().at(0)));
  driver->advance(1);
  settleRequests();
  auto choice = topAs<KLTChildSelectController>();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->btnDone->titleForState(views::ControlState::Normal), "完成");
  // Nobody is chosen yet, so this tap has to end in the hint, with no join request sent.
  ASSERT_TRUE(driver->tap(choice->btnDone));
  EXPECT_TRUE(waitUntil([&] { return showsText("请选择要加入班级的孩子"); }));
  driver->advance(2);
  EXPECT_EQ(classRequests("joinClass"), 0u);
  auto rows = onScreen<KLTJoinStudentCell>();
  ASSERT_EQ(rows.size(), 2u);
  // The children were cached as 小明, 小红 and are listed the other way round, so rows[1] is s1.
  EXPECT_EQ(rows[0]->labName->text(), "小红");
  ASSERT_TRUE(driver->tap(rows[1]));
  // The rows are looked up again, so this tap goes to the cell on screen after the first choice.
  ASSERT_TRUE(driver->tap(onScreen<KLTJoinStudentCell>()[0]));
  answerClass("joinClass", Json::object());
  ASSERT_TRUE(driver->tap(choice->btnDone));
  ASSERT_TRUE(waitUntil([&] { return top() == mainStandIn; }));
  const auto* join = lastClassRequest("joinClass");
  EXPECT_EQ(join->field("student_ids"), "s1,s2");
  EXPECT_EQ(join->field("user_type"), "25");
  EXPECT_EQ(events(), (std::vector<std::string>{"class_Join_class2", "class_Join_class5"}));
}

}  // namespace classsearchtest
