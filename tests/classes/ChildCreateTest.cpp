// Child creation: the name's 20 units, the tips of each check (a space fails either field), the identity options
// on the first edit only, a created child cached and ticked in step 4, a reply without children, the offer of the
// class's children of that name on error 602 (create anyway, or bind one and leave for the root; one without a text
// id is not bound), and errors.
#include <gtest/gtest.h>

#include "classes/KLTChildCreateController.h"
#include "classes/KLTJoinStudentCell.h"
#include "ui/KLTContactChildConfirmView.h"
#include "tests/classes/ClassesFixture.h"

namespace childcreatetest {

using namespace classestest;

// Drives the form for adding a child, opened from step 4 of joining a class, against a scripted
// server. SetUp signs in a parent who has one child, s1, opens the step and taps its add row, so a
// test starts with the form on screen. Tests script the replies, then call fill and save, and wait
// with closes or waitUntil, because replies arrive separately from the driver's clock. Results are
// read from the recorded requests, the cached children in the container, and step4, which stays
// alive beneath the form.
class ChildCreateTest : public ClassesTest {
 protected:
  // The order matters: the parent and the status reply must be in place before the step opens and
  // asks for them, and the requests must settle before the add row is tapped. A fatal failure here
  // makes gtest skip the test body.
  void SetUp() override {
    ClassesTest::SetUp();
    signInParent(Json::array({Json{{"oid", "s1"}, {"name", "小明"}}}));
    answerClass("get_class_student_status", Json{{"students", {{{"student_id", "s1"}, {"student_status", 4}}}}});
    step4 = openStep(4, [](KLTClassJoinController& c) {
      c.classObj = KLTClassEntity::entityWithDictionary(clazz("c1", "一班", 2));
    });
    settleRequests();
    // The add row opens the form.
    EXPECT_TRUE(driver->tap(onScreen<KLTStudentAddCell>().at(0)));
    driver->advance(1);
    auto presented = std::dynamic_pointer_cast<views::NavigationController>(nav->presentedViewController());
    // The form sits inside a navigation controller of its own. A failed cast leaves form null, and
    // the assertion below stops the test before it is used.
    form = presented ? std::dynamic_pointer_cast<KLTChildCreateController>(presented->topViewController()) : nullptr;
    ASSERT_TRUE(form);
  }
  // Old text is cleared directly, but the new text is typed into the focused field so that the
  // form's own editing rules run. This also lets a test call it repeatedly.
  void fill(const std::string& name, const std::string& identity) {
    form->tfChildName->setText("");
    form->tfRoleName->setText("");
    form->tfChildName->becomeFirstResponder();
    typeKeys(name);
    form->tfRoleName->becomeFirstResponder();
    typeKeys(identity);
  }
  void save() {
    ASSERT_TRUE(driver->tap(form->btnSave));
    driver->advance(0.5);
  }
  // The replies come in and the form's dismissal runs its course.
  bool closes() {
    // Two things must happen in turn: the replies arrive, then the dismissal animation needs clock
    // time. At most 50 rounds of 0.1 seconds are tried, so a form that stays open ends the wait
    // after 5 virtual seconds with false.
    for (int i = 0; i < 50 && formShown(); ++i) {
      waitUntil([&] { return net::requestsInFlight() == 0; });
      driver->advance(0.1);
    }
    return !formShown();
  }
  bool formShown() const { return nav->presentedViewController() != nullptr; }
  std::size_t creates() const { return requestsTo("createStudentV3", "KLTStudentService"); }
  // Null when no such request was sent, so callers check it before reading fields.
  const fixture::RecordedRequest* lastCreate() const { return lastRequestTo("createStudentV3", "KLTStudentService"); }
  std::shared_ptr<KLTContactChildConfirmView> offer() const {
    auto all = driver->findAll<KLTContactChildConfirmView>();
    return all.empty() ? nullptr : all.front();
  }
  // Saves the form as 小刚 (妈妈), waits for the offer of children of that name, and binds the first one.
  void bindFirstOffered() {
    fill("小刚", "妈妈");
    save();
    ASSERT_TRUE(waitUntil([&] { return offer() != nullptr; }));
    // The offer exists before it has finished appearing; its rows are looked up and tapped after
    // this second.
    driver->advance(1);
    ASSERT_FALSE(driver->findAll<KLTConfirmItemCell>().empty());
    ASSERT_TRUE(driver->tap(driver->findAll<KLTConfirmItemCell>().front()));
    driver->advance(0.5);
    ASSERT_TRUE(driver->tapText("确定"));
  }

  // A child as the service writes it.
  static Json child(const std::string& oid, const std::string& name) {
    return fixture::Reply::record("student", {{"oid", oid}, {"name", name}});
  }

  std::shared_ptr<KLTClassJoinController> step4;
  std::shared_ptr<KLTChildCreateController> form;
};

TEST_F(ChildCreateTest, TheNameTakesTwentyUnitsAndTheIdentityOptionsOpenOnTheFirstEditOnly) {
  EXPECT_TRUE(form->createOnly);
  EXPECT_TRUE(showsText("添加孩子"));
  form->tfChildName->becomeFirstResponder();
  // Twenty characters of one unit each fill the field exactly, and the next key is dropped.
  typeKeys("一二三四五六七八九十一二三四五六七八九十");
  typeKeys("多");
  EXPECT_EQ(form->tfChildName->text(), "一二三四五六七八九十一二三四五六七八九十");
  form->tfChildName->setText("");
  // Inserted in one piece, the 21 units are refused as a whole, not cut to 20, so the field stays
  // empty.
  driver->type("一二三四五六七八九十一二三四五六七八九十多");
  EXPECT_EQ(form->tfChildName->text(), "");

  form->tfRoleName->becomeFirstResponder();
  driver->advance(0.5);
  EXPECT_TRUE(driver->isVisible(*form->table));
  ASSERT_TRUE(driver->tapText("爸爸"));
  driver->advance(0.5);
  EXPECT_EQ(form->tfRoleName->text(), "爸爸");
  EXPECT_FALSE(driver->isVisible(*form->table));
  // Focus leaves the identity field and comes back; the options must not open a second time.
  form->tfChildName->becomeFirstResponder();
  form->tfRoleName->becomeFirstResponder();
  driver->advance(0.5);
  EXPECT_FALSE(driver->isVisible(*form->table));
}

TEST_F(ChildCreateTest, EachFailingCheckShowsItsTipAndSendsNothing) {
  struct Case {
    const char* name;
    const char* identity;
    std::size_t tipAt;
    const char* tip;
  };
  // tipAt is the field's index in btnTips, 0 for the name and 1 for the identity. The name is
  // checked first: with both fields empty, its tip is the one shown. Inner and leading spaces fail
  // like any other forbidden character.
  const Case cases[] = {
      {"", "", 0, "请输入孩子的姓名"},
      {"小 刚", "妈妈", 0, "只能填写汉字、字母和数字"},
      {" 小刚", "妈妈", 0, "只能填写汉字、字母和数字"},
      {"小刚!", "妈妈", 0, "只能填写汉字、字母和数字"},
      {"小刚", "", 1, "请输入你和孩子的关系"},
      {"小刚", "妈 妈", 1, "只能填写汉字、字母和数字"},
      {"小刚", "ma@", 1, "只能填写汉字、字母和数字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.identity);
    fill(c.name, c.identity);
    save();
    ASSERT_TRUE(form->tipsView());
    EXPECT_EQ(form->tipsView()->message(), c.tip);
    EXPECT_EQ(form->tipsView()->targetView(), form->btnTips[c.tipAt]);
    EXPECT_FALSE(form->btnTips[c.tipAt]->isHidden());
    // With two buttons, 1 - tipAt is the other one, so the tip left by an earlier row must have
    // gone.
    EXPECT_TRUE(form->btnTips[1 - c.tipAt]->isHidden());
    EXPECT_EQ(form->tipsView()->bubbleColor(), views::Color::rgb(67, 69, 75).withAlpha(0.9));
    if (c.tipAt == 0 && std::string(c.name).empty()) shot("child-create-tip");
  }
  // Typing closes the tip.
  form->tfChildName->becomeFirstResponder();
  driver->type("a");
  EXPECT_FALSE(form->tipsView());
  // Covers all seven saves above: a failed check stops before the request.
  EXPECT_EQ(creates(), 0u);
}

TEST_F(ChildCreateTest, ACreatedChildIsCachedAndShownTickedInTheChildrenStep) {
  answerStudent("createStudentV3", Json{{"students", {child("s9", "小刚")}}});
  answerClass("get_class_student_status", Json{{"students", Json::array()}});
  fill("小刚", "妈妈");
  shot("child-create");
  save();
  ASSERT_TRUE(closes());
  settleRequests();
  const auto* request = lastCreate();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field("name"), "小刚");
  EXPECT_EQ(request->field("identity_name"), "妈妈");
  EXPECT_EQ(request->field("clazz_id"), "c1");
  // A first attempt sends 0, which lets the service answer with children of the same name.
  // Declining that offer sends the request again with 1.
  EXPECT_EQ(request->field("is_must_create"), "0");
  EXPECT_EQ(events(), (std::vector<std::string>{"addchild", "class_Join_class4"}));
  const auto children = container->get<KLTClass>()->parentClasses();
  // The new child joins s1 at the back of the cache, while the step lists it first, as the row
  // check below shows.
  ASSERT_EQ(children->size(), 2u);
  EXPECT_EQ(children->back()->oid(), "s9");
  EXPECT_EQ(*step4->step4ViewModel->selectedDatasource, std::vector<std::string>{"s9"});
  EXPECT_TRUE(rightButton()->isEnabled());
  auto rows = onScreen<KLTJoinStudentCell>();
  // Both children have a row although the status reply now names no student.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->labName->text(), "小刚");
  EXPECT_TRUE(driver->isVisible(*rows[0]->ivSelected));
}

TEST_F(ChildCreateTest, AReplyWithoutChildrenClosesTheFormAndAddsNothing) {
  // A reply off the contract: a created child is always in it.
  server.route("*", pathOf("createStudentV3", "KLTStudentService"),
               fixture::Reply::json(Json::object()).breaksContract());
  fill("小刚", "妈妈");
  save();
  ASSERT_TRUE(closes());
  EXPECT_EQ(container->get<KLTClass>()->parentClasses()->size(), 1u);
  // With no child in the reply, the cache keeps s1 alone and nothing gets ticked.
  EXPECT_TRUE(step4->step4ViewModel->selectedDatasource->empty());
}

TEST_F(ChildCreateTest, ChildrenOfThatNameAreOfferedAndNoneOfThemCreatesAnyway) {
  // A child the class renamed: its name there, and the one its parent gave it.
  const Json users = Json::array({Json{{"student_id", "s5"}, {"student_name", "刚刚"}, {"student_primitive_name", "小刚"},
                                       {"phone", "13812345678"}, {"identity_name", "爸爸"}}});
  // This reply is queued for one request and the next line sets the standing one, so the first
  // create gets the 602 and the repeated one succeeds.
  server.enqueue("*", pathOf("createStudentV3", "KLTStudentService"),
                 fixture::Reply::json(Json{{"error", "孩子已存在"}, {"users", users}}, 602));
  answerStudent("createStudentV3", Json{{"students", {child("s9", "小刚")}}});
  fill("小刚", "妈妈");
  save();
  ASSERT_TRUE(waitUntil([&] { return offer() != nullptr; }));
  driver->advance(1);
  EXPECT_TRUE(showsText("以下有没有你输入的孩子？"));
  EXPECT_EQ(offer()->items().size(), 1u);
  // The name in the class comes first and the parent's own follows in angle brackets, since the
  // two differ.
  EXPECT_TRUE(showsText("刚刚<小刚>"));
  EXPECT_EQ(offer()->frame().size.height, 285);
  EXPECT_EQ(offer()->frame().size.width, views::Screen::main().bounds().width() - 28);
  shot("child-create-602-offer");
  ASSERT_TRUE(driver->tapText("以上孩子都不是"));
  ASSERT_TRUE(closes());
  // The refused attempt and the forced one; the form sends the same name again without being
  // filled in anew.
  ASSERT_EQ(creates(), 2u);
  EXPECT_EQ(lastCreate()->field("is_must_create"), "1");
  EXPECT_EQ(lastCreate()->field("name"), "小刚");
}

TEST_F(ChildCreateTest, BindingAnOfferedChildCompletesTheJoinAndReturnsToTheRoot) {
  const Json users = Json::array({Json{{"student_id", "s5"}, {"student_name", "小刚"}, {"student_primitive_name", "小刚"},
                                       {"phone", "13812345678"}, {"identity_name", "爸爸"}}});
  // A standing 602, unlike the queued one in the test before: here the way out is bindStudent, not
  // a second create.
  answerStudent("createStudentV3", Json{{"error", "孩子已存在"}, {"users", users}}, 602);
  answerStudent("bindStudent", Json{{"students", {child("s5", "小刚")}}});
  ASSERT_NO_FATAL_FAILURE(bindFirstOffered());
  ASSERT_TRUE(closes());
  driver->advance(1);
  EXPECT_EQ(top(), mainStandIn);
  driver->advance(1);
  const auto* bind = lastRequestTo("bindStudent", "KLTStudentService");
  ASSERT_TRUE(bind);
  EXPECT_EQ(bind->field("student_id"), "s5");
  // The identity sent is the one typed into the form, not the 爸爸 that came with the offered child.
  EXPECT_EQ(bind->field("identity_name"), "妈妈");
  EXPECT_EQ(bind->field("clazz_id"), "c1");
  EXPECT_FALSE(formShown());
  EXPECT_EQ(container->get<KLTClass>()->parentClasses()->back()->oid(), "s5");
}

TEST_F(ChildCreateTest, AnOfferedChildWithANumberIdIsNotBound) {
  // The id is a JSON number where the other tests have text. The child is still offered and can be
  // chosen, but confirming it sends nothing.
  const Json users = Json::array({Json{{"student_id", 5},
                                       {"student_name", "小刚"},
                                       {"student_primitive_name", "小刚"},
                                       {"phone", "13812345678"},
                                       {"identity_name", "爸爸"}}});
  server.route("*", pathOf("createStudentV3", "KLTStudentService"),
               fixture::Reply::json(Json{{"error", "孩子已存在"}, {"users", users}}, 602).breaksContract());
  ASSERT_NO_FATAL_FAILURE(bindFirstOffered());
  driver->advance(2);
  // The two seconds before this give a request time to go out, so null means that none was made.
  EXPECT_EQ(lastRequestTo("bindStudent", "KLTStudentService"), nullptr);
  EXPECT_TRUE(formShown());
}

TEST_F(ChildCreateTest, ErrorsWithoutAnOfferKeepTheForm) {
  struct Case {
    const char* name;
    fixture::Reply reply;
    const char* toast;
  };
  // A null toast means that no message is checked for that row, not that none may appear.
  const Case cases[] = {
      // A 602 always offers the children; without them the form stays as it was.
      {"602 without users", fixture::Reply::json(Json{{"error", "孩子已存在"}}, 602).breaksContract(), nullptr},
      {"602 with an empty list", fixture::Reply::json(Json{{"users", Json::array()}}, 602).breaksContract(), nullptr},
      {"602 not JSON", fixture::Reply::text("<html>", 602).breaksContract(), nullptr},
      {"other error", fixture::Reply::json(Json{{"error", "服务器忙"}}, 500), "服务器忙"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The route is set anew for each row, while the same form stays open throughout the loop.
    server.route("*", pathOf("createStudentV3", "KLTStudentService"), c.reply);
    fill("小刚", "妈妈");
    // The reply is waited for before the clock moves, so that its toast (up for a second) is still there.
    ASSERT_TRUE(driver->tap(form->btnSave));
    settleRequests();
    EXPECT_TRUE(formShown());
    EXPECT_FALSE(offer());
    EXPECT_EQ(form->tfChildName->text(), "小刚");
    if (c.toast) {
      EXPECT_TRUE(showsText(c.toast));
    }
    // Lets the toast run out, so the next row cannot find the message of this one.
    driver->advance(2);
  }
}

}  // namespace childcreatetest
