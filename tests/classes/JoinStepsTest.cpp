// Join steps 1 to 3: the right item of every step, the name step (checks, the trimmed name sent and the reply's
// name stored, errors), leaving step 2 (back to the root, the swipe one step), the search's decision table, the
// tip, the 11-character key's failures, and step 3's title, taps and new search.
#include <gtest/gtest.h>


#include "classes/KLTClassCreateInfoController.h"
#include "classes/KLTClassListCell.h"
#include "tests/classes/ClassesFixture.h"
#include "ui/KLTColor.h"

namespace joinstepstest {

using namespace classestest;

class JoinStepsTest : public ClassesTest {
 protected:
  void typeInto(const std::shared_ptr<KPTextField>& field, const std::string& text) {
    field->becomeFirstResponder();
    typeKeys(text);
  }
  std::shared_ptr<KLTClassJoinStep2> step2View() const { return topJoin()->step2ViewModel->stepView; }
  // `offContract`: the reply leaves the server contract on purpose, to see the step survive it.
  void search(const std::string& key, const Json& reply, int status = 200, bool offContract = false) {
    answerClass("findClass", reply, status, offContract);
    typeInto(step2View()->tfNumber, key);
    ASSERT_TRUE(driver->tap(rightButton()));
    settleRequests();
  }
  // Closes a dialog and goes back to the stand-in at the root.
  void reset() {
    KPPromptUtil::prompt()->hidePopView();
    nav->popToRootViewController(false);
    driver->advance(1);
  }
};

TEST_F(JoinStepsTest, EveryStepBuildsItsRightItem) {
  signInParent(Json::array({{{"oid", "s1"}, {"name", "小明"}}}));
  answerClass("get_class_student_status", Json{{"students", Json::array()}});
  struct Case {
    std::int64_t step;
    const char* title;
    double width, space;
    bool enabledAtFirst;
  };
  const Case cases[] = {{1, "下一步", 56, -14, true},
                        {2, "下一步", 56, -14, false},
                        {3, "重新查找", 70, -14, true},
                        {4, "加入", 70, -19, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    openStep(c.step, [](KLTClassJoinController& j) { j.classObj = KLTClassEntity::entityWithDictionary(clazz("c1", "一班", 2)); });
    settleRequests();
    const auto& items = top()->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->width(), c.space);
    auto button = rightButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(views::ControlState::Normal), c.title);
    EXPECT_EQ(button->frame().size.width, c.width);
    EXPECT_EQ(button->frame().size.height, 44);
    EXPECT_EQ(button->isEnabled(), c.enabledAtFirst);
    EXPECT_EQ(button->titleColorForState(views::ControlState::Normal), KLTColor::blueColor01());
    EXPECT_EQ(button->titleColorForState(views::ControlState::Disabled), KLTColor::grayColor02());
    reset();
  }
  // A step outside 1–4 is an empty screen without items.
  auto empty = openStep(7);
  EXPECT_TRUE(empty->navigationItem().rightBarButtonItems().empty());
  EXPECT_TRUE(empty->view()->subviews().empty());
  EXPECT_EQ(empty->modelManager->count(), 0u);
}

TEST_F(JoinStepsTest, TheNameStepSendsTheTrimmedNameStoresTheReplysAndGoesOn) {
  signIn(Json(nullptr), 75);
  server.clearRequests();
  auto step1 = openStep(1);
  auto field = step1->step1ViewModel->stepView->tfName;
  EXPECT_TRUE(rightButton()->isEnabled());
  // A blank name is refused, also when a space has enabled the item.
  ASSERT_TRUE(driver->tap(rightButton()));
  EXPECT_TRUE(waitUntil([&] { return showsText("请输入你的姓名"); }));
  typeInto(field, " ");
  EXPECT_TRUE(rightButton()->isEnabled());
  ASSERT_TRUE(driver->tap(rightButton()));
  EXPECT_TRUE(showsText("请输入你的姓名"));
  ASSERT_TRUE(driver->pressDelete());
  EXPECT_FALSE(rightButton()->isEnabled());
  driver->advance(2);
  EXPECT_EQ(requestsTo("editInfo"), 0u);

  // A refusal leaves the step open and the stored name unchanged.
  answer("editInfo", Json{{"error", "姓名不合法"}}, 400);
  typeInto(field, "李#");
  ASSERT_TRUE(driver->tap(rightButton()));
  EXPECT_TRUE(waitUntil([&] { return showsText("姓名不合法"); }));
  EXPECT_EQ(top(), step1);
  EXPECT_EQ(storedName(), Json(nullptr));
  driver->advance(2);

  answer("editInfo", Json{{"name", "李雷老师"}});
  field->setText("");
  typeInto(field, "  李雷 ");
  shot("join-step1");
  ASSERT_TRUE(driver->tap(rightButton()));
  ASSERT_TRUE(waitUntil([&] { return topJoin() && topJoin()->step == 2; }));
  const auto* request = lastRequestTo("editInfo");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field("name"), "李雷");
  EXPECT_TRUE(waitUntil([&] { return storedName() == Json("李雷老师"); }));
  EXPECT_TRUE(indicators().empty());

  // The swipe returns to step 1 (the keyboard gone first); the back item of step 2 closes both.
  topJoin()->view()->endEditing();
  driver->advance(1);
  driver->swipeBack();
  driver->advance(1);
  EXPECT_EQ(top(), step1);
  ASSERT_TRUE(driver->tap(rightButton()));
  ASSERT_TRUE(waitUntil([&] { return topJoin() && topJoin()->step == 2; }));
  driver->advance(1);
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_EQ(top(), mainStandIn);
}

TEST_F(JoinStepsTest, LeavingAStepBeforeItsReplyTakesTheIndicatorDownWhenTheReplyComes) {
  struct Case {
    std::int64_t step;
    const char* key;  // the held request, of the class service unless it is the name's
    std::function<void()> send;
  };
  signInParent(Json::array({{{"oid", "s1"}, {"name", "小明"}}}));
  const Case cases[] = {
      {1, "editInfo",
       [&] {
         typeInto(topJoin()->step1ViewModel->stepView->tfName, "李雷");
         ASSERT_TRUE(driver->tap(rightButton()));
       }},
      {2, "findClass",
       [&] {
         typeInto(step2View()->tfNumber, "123456");
         ASSERT_TRUE(driver->tap(rightButton()));
       }},
      // The children's statuses are asked as the step appears.
      {4, "get_class_student_status", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string service = c.step == 1 ? "KLTUserService" : "KLTClassService";
    hold(c.key, Json::parse(fixture::Reply::minimalFor(c.key).body), service);
    openStep(c.step, [](KLTClassJoinController& j) {
      j.classObj = KLTClassEntity::entityWithDictionary(clazz("c1", "一班", 2));
    });
    c.send();
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] { reset(); }));
    settleRequests();
    EXPECT_EQ(top(), mainStandIn);
  }
}

TEST_F(JoinStepsTest, TheSearchDecidesByKeyListRoleAndFirstStatus) {
  enum Expect { Step3, Dialog, Nothing };
  struct Case {
    const char* name;
    const char* key;
    Json reply;
    std::int64_t role;
    Expect expect;
    const char* dialog;
    bool offContract = false;  // a reply the contract does not allow, which the step survives
  };
  const Json one4 = Json{{"clazzs", Json::array({clazz("c1", "一班", 4)})}};
  const Case cases[] = {
      {"phone, list, any status", "13812345678", one4, 75, Step3, nullptr},
      {"phone, empty list", "13812345678", Json{{"clazzs", Json::array()}}, 25, Dialog,
       "没有找到这个手机号的老师创建的班级，请核对后再试。"},
      {"number of 10, no list", "1234567890", Json::object(), 75, Dialog, "没有找到这个班级号的班级，请核对后再试。",
       true},
      {"number, null list", "123456", Json{{"clazzs", nullptr}}, 25, Dialog,
       "没有找到这个班级号的班级，请核对后再试。", true},
      {"number, parent, joined", "123456", one4, 25, Step3, nullptr},
      {"number, teacher, may join", "123456", Json{{"clazzs", Json::array({clazz("c1", "一班", 2)})}}, 75, Step3,
       nullptr},
      {"number, teacher, waiting", "123456", Json{{"clazzs", Json::array({clazz("c1", "一班", 6)})}}, 75, Dialog,
       "你已申请加入这个班级，请等待验证。"},
      {"number, teacher, joined", "123456", one4, 75, Dialog, "你已经在这个班级里了。"},
      {"number, teacher, unknown status", "123456", Json{{"clazzs", Json::array({clazz("c1", "一班", 9)})}}, 75,
       Nothing, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn("王芳", c.role);
    server.clearRequests();
    auto step2 = openStep(2);
    // Surrounding spaces are not sent (a phone number fills the field's eleven characters).
    const std::string key = std::string(c.key).size() < 10 ? std::string(" ") + c.key + " " : c.key;
    search(key, c.reply, 200, c.offContract);
    const auto* request = lastClassRequest("findClass");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->queryItem("number"), c.key);
    EXPECT_TRUE(indicators().empty());
    if (c.expect == Step3) {
      ASSERT_TRUE(topJoin());
      EXPECT_EQ(topJoin()->step, 3);
      EXPECT_EQ(topJoin()->searchKey, c.key);
      EXPECT_EQ(topJoin()->searchResut, c.reply["clazzs"]);
    } else {
      EXPECT_EQ(top(), step2);
      EXPECT_EQ(dialogText(), c.dialog ? c.dialog : "");
    }
    reset();
  }
  EXPECT_EQ(events(), (std::vector<std::string>{"Tlookupclass-next", "Plookupclass-next", "Tlookupclass-next"}));
}

TEST_F(JoinStepsTest, AnElevenCharacterKeyTellsAServerRefusalFromANetworkFailure) {
  signIn("王芳", 75);
  struct Case {
    const char* name;
    std::string key;
    fixture::Reply reply;
    const char* dialog;
  };
  const Case cases[] = {
      // A server that failed to look says so; only one that turned the number down means no such teacher.
      {"server error, phone", "13812345678", fixture::Reply::json(Json{{"error", "查询失败"}}, 500), "查询失败"},
      {"refused, phone", "13812345678", fixture::Reply::json(Json{{"error", "没有这个用户"}}, 404),
       "没有找到这个手机号的老师创建的班级，请核对后再试。"},
      {"no answer, phone", "13812345678", fixture::Reply::drop(), nullptr},
      {"server error, class number", "123456", fixture::Reply::json(Json{{"error", "查询失败"}}, 500), "查询失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto step2 = openStep(2);
    server.route("*", pathOf("findClass", "KLTClassService"), c.reply);
    typeInto(step2View()->tfNumber, c.key);
    ASSERT_TRUE(driver->tap(rightButton()));
    settleRequests();
    EXPECT_EQ(top(), step2);
    const std::string text = dialogText();
    if (c.dialog) {
      EXPECT_EQ(text, c.dialog);
    } else {
      // The network's own reason, never the "not found" text.
      EXPECT_FALSE(text.empty());
      EXPECT_NE(text, "没有找到这个手机号的老师创建的班级，请核对后再试。");
    }
    reset();
  }
}

TEST_F(JoinStepsTest, TheSearchNeedsANumberAndAnEmptyFieldSendsNothing) {
  signIn("王芳", 75);
  // The right item follows the trimmed field from its first showing, whatever the field starts with.
  struct Case {
    const char* text;
    bool enabled;
  } cases[] = {{"", false}, {"   ", false}, {"123", true}, {" 123 ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    auto step2 = openStep(2, [&](KLTClassJoinController& j) { j.setPhone(c.text); });
    EXPECT_EQ(step2View()->tfNumber->text(), c.text);
    EXPECT_EQ(rightButton()->isEnabled(), c.enabled);
    reset();
  }

  // A tap on the disabled item, or a search asked for all the same, sends nothing and shows nothing.
  server.clearRequests();
  auto step2 = openStep(2);
  ASSERT_FALSE(rightButton()->isEnabled());
  driver->tap(rightButton());
  step2->step2ViewModel->gotoNextStep();
  typeInto(step2View()->tfNumber, "  ");
  step2->step2ViewModel->searchClass();
  settleRequests();
  EXPECT_EQ(classRequests("findClass"), 0u);
  EXPECT_TRUE(indicators().empty());
  EXPECT_EQ(dialogText(), "");
  EXPECT_EQ(top(), step2);

  // Back from a new search of step 3 the field is empty and the item disabled again.
  typeKeys("500301");
  EXPECT_TRUE(rightButton()->isEnabled());
  answerClass("findClass", Json{{"clazzs", Json::array({clazz("c1", "一班", 2)})}});
  ASSERT_TRUE(driver->tap(rightButton()));
  ASSERT_TRUE(waitUntil([&] { return topJoin()->step == 3; }));
  EXPECT_EQ(classRequests("findClass"), 1u);
  EXPECT_EQ(lastClassRequest("findClass")->queryItem("number"), "500301");
  driver->advance(1);
  ASSERT_TRUE(driver->tap(rightButton()));
  driver->advance(1);
  ASSERT_EQ(top(), step2);
  EXPECT_EQ(step2View()->tfNumber->text(), "");
  EXPECT_FALSE(rightButton()->isEnabled());
}

TEST_F(JoinStepsTest, TheNumberFieldTakesElevenCharactersAndTheTipComesOnEveryAppearance) {
  signIn("王芳", 75);
  auto step2 = openStep(2);
  auto view = step2View();
  ASSERT_TRUE(view->popView);
  EXPECT_TRUE(showsText("班级号是老师创建班级后得到的数字编号", false));
  EXPECT_EQ(view->popView->bubbleColor(), views::Color::rgb(67, 69, 75).withAlpha(0.9));
  // Blank input keeps the tip and disables the item; the first other character closes it.
  typeInto(view->tfNumber, " ");
  EXPECT_FALSE(rightButton()->isEnabled());
  EXPECT_TRUE(view->popView);
  shot("join-step2");
  typeKeys("1381234567890");
  EXPECT_EQ(view->tfNumber->text(), " 1381234567");
  EXPECT_TRUE(rightButton()->isEnabled());
  EXPECT_FALSE(view->popView);
  driver->advance(1);
  EXPECT_FALSE(showsText("班级号是老师创建班级后得到的数字编号", false));
  // Back from step 3 the tip shows again and the text stayed.
  answerClass("findClass", Json{{"clazzs", Json::array({clazz("c1", "一班", 2)})}});
  ASSERT_TRUE(driver->tap(rightButton()));
  ASSERT_TRUE(waitUntil([&] { return topJoin()->step == 3; }));
  driver->advance(1);
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_EQ(top(), step2);
  EXPECT_TRUE(view->popView);
  EXPECT_EQ(view->tfNumber->text(), " 1381234567");
}

TEST_F(JoinStepsTest, StepThreeListsTheClassesAndActsByRoleAndStatus) {
  signIn("王芳", 75);
  auto step2 = openStep(2);
  search("13812345678", Json{{"clazzs", Json::array({clazz("c2", "一班", 2), clazz("c4", "二班", 4),
                                                     clazz("c6", "三班", 6)})}});
  auto step3 = topJoin();
  ASSERT_EQ(step3->step, 3);
  EXPECT_EQ(step3->step3ViewModel->stepView->labTitle->text(), "选择要加入的班级\n\n“13812345678”找到3个班级");
  auto cells = onScreen<KLTClassListCell>();
  ASSERT_EQ(cells.size(), 3u);
  // Statuses 4 and 6 do nothing for a teacher.
  ASSERT_TRUE(driver->tap(cells[1]));
  ASSERT_TRUE(driver->tap(cells[2]));
  driver->advance(1);
  EXPECT_EQ(top(), step3);
  EXPECT_FALSE(nav->presentedViewController());
  // The add button does what a tap on the row does: the card opens over the list.
  answerClass("getClassInfo", clazz("c2", "一班", 2));
  ASSERT_TRUE(driver->tap(cells[0]->btnAdd));
  ASSERT_TRUE(waitUntil([&] {
    auto card = std::dynamic_pointer_cast<KLTClassCreateInfoController>(nav->presentedViewController());
    return card && !card->infoViewModel->vClassInfo->isHidden();
  }));
  driver->advance(1);
  const auto* info = lastClassRequest("getClassInfo");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->queryItem("oid"), "c2");
  ASSERT_TRUE(driver->tapText("取消"));
  driver->advance(1);
  EXPECT_FALSE(nav->presentedViewController());
  // A new search returns to step 2 with an empty field.
  ASSERT_TRUE(driver->tap(rightButton()));
  driver->advance(1);
  EXPECT_EQ(top(), step2);
  EXPECT_EQ(step2View()->tfNumber->text(), "");
}

TEST_F(JoinStepsTest, AParentsTapOnAnyClassGoesOnToTheChildren) {
  signInParent(Json::array());
  answerClass("get_class_student_status", Json{{"students", Json::array()}});
  openStep(3, [](KLTClassJoinController& c) {
    c.searchResut = Json::array({clazz("c4", "二班", 4)});
    c.searchKey = "123456";
  });
  ASSERT_TRUE(driver->tap(onScreen<KLTClassListCell>().at(0)));
  driver->advance(1);
  ASSERT_TRUE(topJoin());
  EXPECT_EQ(topJoin()->step, 4);
  EXPECT_EQ(topJoin()->classObj->oid(), "c4");
  // Without children the step opens child creation by itself.
  EXPECT_EQ(events(), (std::vector<std::string>{"class_Join_class2", "addchild"}));
}

}  // namespace joinstepstest
