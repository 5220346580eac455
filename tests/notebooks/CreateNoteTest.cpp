// Creating and renaming a notebook: the child filled in or chosen, the save button following the form, the two
// requests with their toasts and notifications, failures that keep the form, and the first keystroke that counts.
#include <gtest/gtest.h>

#include "NotebookScreensFixture.h"
#include "ui/KLTContactEditorCell.h"
#include "ui/KPTextField.h"

namespace createnotetest {

using namespace notebookstest;

// Fills in the notebook form by tapping and typing and follows it to the request, the toast, the
// notification and the way back to the opener. One controller serves both uses, and its type
// decides the rows, the titles and the request. Typed text goes into the form's entity with each
// keystroke, the save button follows the entity, and a save sends what the entity holds.
// Notifications are collected in the fixture's updates, so an empty list there means the save was
// not announced.
class CreateNoteTest : public NotebookScreensTest {
 protected:
  // The type is set before the push, because the form's rows and titles depend on it.
  std::shared_ptr<KLTCreateNoteController> openCreate() {
    auto create = std::make_shared<KLTCreateNoteController>();
    create->setEditNoteType(KLTEditNoteTypeCreate);
    push(create);
    return create;
  }
  // Fills the entity before the push, the way a screen with a known notebook would. The name given
  // here is also the one that the save button compares with, so the form opens with saving off.
  std::shared_ptr<KLTCreateNoteController> openRename(const std::string& name = "数学错题") {
    auto rename = std::make_shared<KLTCreateNoteController>();
    rename->setEditNoteType(KLTEditNoteTypeRename);
    rename->entity()->notebookId = "b1";
    rename->entity()->childId = "s1";
    rename->entity()->setChildName(std::string("小明"));
    rename->entity()->setNotebookName(name);
    push(rename);
    return rename;
  }
  // Row 0 is the name and row 1 the child, which only the create form has. A cell of another class
  // gives null.
  static std::shared_ptr<KLTContactEditorCell> row(const KLTCreateNoteController& c, std::int64_t r) {
    return std::dynamic_pointer_cast<KLTContactEditorCell>(c.createNoteViewModel->table()->cellForRow({0, r}));
  }
  // Returns a reference into the form's view model, so it must not be kept longer than the form.
  static const std::shared_ptr<views::Button>& save(const KLTCreateNoteController& c) {
    return c.createNoteViewNavModel->saveButton;
  }
  // Asks for both the taps being accepted and the title in its active colour, so a button that
  // works but looks off, or the reverse, doesn't count as on.
  static bool saveIsOn(const KLTCreateNoteController& c) {
    return save(c)->isUserInteractionEnabled() &&
           save(c)->titleColorForState(views::ControlState::Normal) == views::Color::rgb(47, 171, 247);
  }
  // Adds to the text in the field and taps only when the focus is elsewhere. A failed ASSERT
  // leaves just this helper and not the calling test, which is also why it returns void.
  void typeName(const KLTCreateNoteController& c, const std::string& text) {
    auto field = row(c, 0)->textField();
    if (!field->isFirstResponder()) {
      ASSERT_TRUE(screen->driver->tap(field));
    }
    screen->driver->type(text);
    screen->advance(0.1);
  }
  // Deletes one character at a time, so the form sees the same edits as from a user.
  void clearName(const KLTCreateNoteController& c) {
    auto field = row(c, 0)->textField();
    if (!field->isFirstResponder()) {
      ASSERT_TRUE(screen->driver->tap(field));
    }
    while (!field->text().empty()) screen->driver->pressDelete();
    screen->advance(0.1);
  }
};

TEST_F(CreateNoteTest, OneChildIsFilledInTwoChildrenAreChosenFromAList) {
  auto create = openCreate();
  EXPECT_EQ(create->backTitle(), "新建复习本");
  EXPECT_EQ(save(*create)->titleForState(views::ControlState::Normal), "创建");
  EXPECT_EQ(create->entity()->childName(), "小明");
  EXPECT_EQ(create->entity()->childId, "s1");
  EXPECT_EQ(row(*create, 1)->textField()->text(), "小明");
  EXPECT_EQ(row(*create, 0)->topTitleLabel()->text(), "复习本名称");
  EXPECT_EQ(row(*create, 1)->topTitleLabel()->text(), "所属孩子");
  screen->screenshot("notebooks-create-form");
  // The child is filled in when a form opens, so the second half needs a new form after the reply
  // has changed.
  nav->popToRootViewController(false);
  screen->advance(1);

  answer("getStudentNum",
         Json{{"students", {fixture::Reply::record("student", {{"oid", "s1"}, {"name", "小明"}}),
                            fixture::Reply::record("student", {{"oid", "s2"}, {"name", "小红"}})}}},
         200, "KLTStudentService");
  create = openCreate();
  // With two children there is no obvious one, so both the entity and the row stay empty until the
  // user chooses.
  EXPECT_FALSE(create->entity()->childName());
  EXPECT_EQ(row(*create, 1)->textField()->text(), "");
  ASSERT_TRUE(screen->driver->tap(row(*create, 1)));
  screen->advance(1);
  EXPECT_TRUE(showsText("小明"));
  ASSERT_TRUE(screen->driver->tapText("小红"));
  screen->advance(1);
  EXPECT_EQ(create->entity()->childName(), "小红");
  // The id has to change together with the name, since the request sends the id.
  EXPECT_EQ(create->entity()->childId, "s2");
  EXPECT_EQ(row(*create, 1)->textField()->text(), "小红");
}

TEST_F(CreateNoteTest, SaveFollowsTheFormAndTheFirstKeystrokeCounts) {
  auto create = openCreate();
  EXPECT_FALSE(saveIsOn(*create));
  // One keystroke is a valid name at once, before editing ends.
  typeName(*create, "数");
  EXPECT_EQ(create->entity()->notebookName(), "数");
  EXPECT_TRUE(saveIsOn(*create));
  clearName(*create);
  EXPECT_FALSE(saveIsOn(*create));
  typeName(*create, "   ");
  EXPECT_FALSE(saveIsOn(*create));
  // Empties the log, so that the count after the tap speaks for that tap alone.
  server.clearRequests();
  ASSERT_TRUE(screen->driver->tap(save(*create)));
  screen->advance(1);
  // The tap itself reaches the button, but the blank name keeps the form from sending.
  EXPECT_EQ(requestsTo("add_review_books"), 0u);
  // Spaces around text are valid and sent as typed.
  typeName(*create, "错题 ");
  EXPECT_TRUE(saveIsOn(*create));
  // Clearing the child turns it off again.
  create->entity()->setChildName(std::string());
  // Saving needs both a name and a child; the name is still valid at this point.
  EXPECT_FALSE(saveIsOn(*create));
  create->entity()->setChildName(std::string("小明"));
  ASSERT_TRUE(screen->driver->tap(save(*create)));
  waitUntil([&] { return requestsTo("add_review_books") == 1 && idle(); });
  const auto* r = lastRequestTo("add_review_books");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "POST");
  // The three spaces typed earlier were never cleared, so the field holds them, then 错题 and one
  // more space, and all of it is sent.
  EXPECT_EQ(param(r, "name"), "   错题 ");
  EXPECT_EQ(param(r, "student_id"), "s1");
  EXPECT_TRUE(showsText("复习本创建成功"));
  ASSERT_EQ(updates.size(), 1u);
  // Type 0 announces a new notebook and carries no data about it.
  EXPECT_EQ(updates[0], (Json{{kKLTReviewUpdateDataTypeKey, 0}}));
  screen->advance(1);
  EXPECT_EQ(nav->topViewController(), opener);
}

TEST_F(CreateNoteTest, RenameNeedsANewNameAndSendsIt) {
  auto rename = openRename();
  EXPECT_EQ(rename->backTitle(), "重命名复习本");
  EXPECT_EQ(save(*rename)->titleForState(views::ControlState::Normal), "保存");
  EXPECT_EQ(rename->createNoteViewModel->table()->numberOfRows(0), 1);
  EXPECT_EQ(row(*rename, 0)->textField()->text(), "数学错题");
  EXPECT_FALSE(saveIsOn(*rename));
  typeName(*rename, " ");
  // The added space makes the text differ from the old name, and that is enough; taking it away
  // restores the old name and turns saving off.
  EXPECT_TRUE(saveIsOn(*rename));
  screen->driver->pressDelete();
  screen->advance(0.1);
  EXPECT_FALSE(saveIsOn(*rename));

  // A refusal keeps the form.
  answerReview("modify_review_books_name", Json{{"error", "名称已存在"}}, 400);
  typeName(*rename, "2");
  ASSERT_TRUE(screen->driver->tap(save(*rename)));
  waitUntil([&] { return requestsTo("modify_review_books_name") == 1 && idle(); });
  EXPECT_TRUE(showsText("名称已存在"));
  EXPECT_TRUE(updates.empty());
  EXPECT_EQ(nav->topViewController(), rename);
  // The refused name stays in the entity, so the second save below needs no typing.
  EXPECT_EQ(rename->entity()->notebookName(), "数学错题2");

  answerReview("modify_review_books_name", Json{{"message", "修改成功"}});
  // Lets the toast of the refusal go before the next one is looked for.
  screen->advance(2);
  ASSERT_TRUE(screen->driver->tap(save(*rename)));
  // The count includes the refused request, so the second one brings it to 2.
  waitUntil([&] { return requestsTo("modify_review_books_name") == 2 && idle(); });
  const auto* r = lastRequestTo("modify_review_books_name");
  EXPECT_EQ(r->method, "PUT");
  EXPECT_EQ(param(r, "review_book_id"), "b1");
  EXPECT_EQ(param(r, "student_id"), "s1");
  EXPECT_EQ(param(r, "new_name"), "数学错题2");
  EXPECT_TRUE(showsText("修改成功"));
  ASSERT_EQ(updates.size(), 1u);
  // Type 1 carries the id and the new name, so a receiver knows which notebook changed and how.
  EXPECT_EQ(updates[0], (Json{{kKLTReviewUpdateDataTypeKey, 1},
                              {kKLTReviewUpdateData, {{"name", "数学错题2"}, {"oid", "b1"}}}}));
  screen->advance(1);
  EXPECT_EQ(nav->topViewController(), opener);
}

TEST_F(CreateNoteTest, AFailedCreateKeepsTheForm) {
  answerReview("add_review_books", Json{{"error", "复习本太多了"}}, 400);
  auto create = openCreate();
  typeName(*create, "新本子");
  ASSERT_TRUE(screen->driver->tap(save(*create)));
  waitUntil([&] { return requestsTo("add_review_books") == 1 && idle(); });
  EXPECT_TRUE(showsText("复习本太多了"));
  EXPECT_TRUE(updates.empty());
  EXPECT_EQ(nav->topViewController(), create);
  EXPECT_EQ(create->entity()->notebookName(), "新本子");
  // The button comes back on after the failure, with the name kept, so the same save can be tried
  // again.
  EXPECT_TRUE(saveIsOn(*create));
}

TEST_F(CreateNoteTest, LeavingBeforeTheReplyTakesTheIndicatorDownWhenTheReplyComes) {
  struct Case {
    const char* name;
    const char* key;
    const char* service;
    Json reply;
    // Opens a form, sends its request and hands the form over, so that the test can drop the last
    // pointer to it.
    std::function<std::shared_ptr<KLTCreateNoteController>()> send;
  };
  const Case cases[] = {
      {"a new notebook", "add_review_books", "KLTReviewService", notebook("b9", "数学错题"),
       [&] {
         auto create = openCreate();
         typeName(*create, "数学错题");
         // An EXPECT, because ASSERT returns without a value and can't be used in a lambda that
         // returns the form.
         EXPECT_TRUE(screen->driver->tap(save(*create)));
         return create;
       }},
      {"a new name", "modify_review_books_name", "KLTReviewService", Json{{"message", "修改成功"}},
       [&] {
         auto rename = openRename();
         typeName(*rename, "2");
         EXPECT_TRUE(screen->driver->tap(save(*rename)));
         return rename;
       }},
      // No child came with the form: tapping the child's row asks again, with the indicator.
      {"the children", "getStudentNum", "KLTStudentService", Json(),
       [&] {
         // An empty list at first leaves the form without a child, which is what makes the tap on
         // the row ask again.
         answer("getStudentNum", Json{{"students", Json::array()}}, 200, "KLTStudentService");
         auto create = openCreate();
         // Held only after the form has opened, so that the request made on opening gets its
         // answer and the one from the tap doesn't.
         hold("getStudentNum",
              Json{{"students", {fixture::Reply::record("student", {{"oid", "s1"}, {"name", "小明"}})}}},
              "KLTStudentService");
         EXPECT_TRUE(screen->driver->tap(row(*create, 1)));
         return create;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The children are held inside their own send, since holding them here would catch the request
    // of the opening form instead.
    if (std::string(c.key) != "getStudentNum") hold(c.key, c.reply, c.service);
    auto form = c.send();
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
      nav->popToRootViewController(false);
      // Lets go of the form before the reply is released, so the indicator has to come down
      // without it.
      form.reset();
      screen->advance(1);
    }));
    settle();
    screen->advance(2);
  }
}

}  // namespace createnotetest
