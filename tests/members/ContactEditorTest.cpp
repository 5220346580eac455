// The contact editor: caption and starting value by member kind, when "保存" acts, the fields sent for each kind,
// the untrimmed text, the announcement after a save and the failure that keeps the typed text.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTContactDetailEditorController.h"
#include "members/KLTMemberEntity.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "ui/KLTContactEditorCell.h"

namespace contacteditortest {

using namespace memberstest;

// Serves both as the student being edited and as the child handed along with a parent, whose own
// dictionary has no student id or name.
Json childOf() { return {{"oid", "s1"}, {"student_id", "s1"}, {"student_name", "小明"}, {"user_type", 10}}; }

// Each known kind has its editable value under a different key. Other types get just an
// "identity_name", enough to fill the field but with no matching field on the server.
Json member(std::int64_t type) {
  switch (type) {
    case 75:
      return {{"oid", "t2"}, {"name", "李华"}, {"teacher_nick_name", "华老师"}, {"user_type", 75}};
    case 25:
      return {{"oid", "p1"}, {"user_id", "p1"}, {"name", "张丽"}, {"identity_name", "妈妈"}, {"user_type", 25}};
    case 10:
      return childOf();
    default:
      return {{"oid", "x1"}, {"identity_name", "助教"}, {"user_type", type}};
  }
}

class ContactEditorTest : public MembersTest {
 protected:
  // extParams is set for every kind, although the expected fields show it matters for a parent:
  // "student_info[student_id]" and "student_info[student_name]" can come only from there.
  std::shared_ptr<KLTContactDetailEditorController> openEditor(const Json& dictionary) {
    auto editor = std::make_shared<KLTContactDetailEditorController>();
    editor->classEntity = classOf();
    editor->userDictionary = dictionary;
    editor->extParams = childOf();
    push(editor);
    return editor;
  }
  std::shared_ptr<KLTContactEditorCell> row(const KLTContactDetailEditorController& editor) const {
    return std::dynamic_pointer_cast<KLTContactEditorCell>(editor.table->cellForRow({0, 0}));
  }
  // Replaces the text the way a user would, through focus, selection and keys, so the editor's
  // change handling runs. An empty text stops after the delete, which leaves the field cleared.
  void retype(const KLTContactDetailEditorController& editor, const std::string& text) {
    auto field = row(editor)->textField();
    field->becomeFirstResponder();
    field->selectAll();
    driver->pressDelete();
    if (!text.empty()) driver->type(text);
  }
  // Both signs must agree: the button takes taps and its title is blue. A button that only looks
  // enabled, or is enabled but grey, counts as off.
  static bool saveIsOn(const KLTContactDetailEditorController& editor) {
    return editor.saveButton->isUserInteractionEnabled() &&
           editor.saveButton->titleColorForState(views::ControlState::Normal) == views::Color::rgb(47, 171, 247);
  }
};

TEST_F(ContactEditorTest, CaptionKeyAndStartingValueByKind) {
  signInAs(75);
  struct Case {
    std::int64_t type;
    const char* caption;
    const char* key;
    const char* start;
  };
  // The caption and the key are chosen separately. Type 5 shares the nickname caption with
  // teachers and students but edits "identity_name", as a parent does.
  const Case cases[] = {{75, "在本班的昵称", "teacher_nick_name", "华老师"},
                        {25, "与孩子的关系", "identity_name", "妈妈"},
                        {10, "在本班的昵称", "student_name", "小明"},
                        {5, "在本班的昵称", "identity_name", "助教"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto editor = openEditor(member(c.type));
    EXPECT_EQ(editor->editValueKey(), c.key);
    EXPECT_EQ(row(*editor)->topTitleLabel()->text(), c.caption);
    EXPECT_EQ(row(*editor)->textField()->text(), c.start);
    EXPECT_TRUE(showsText("编辑联系人"));
    // The field still holds its starting value, so there is nothing to save yet.
    EXPECT_FALSE(saveIsOn(*editor));
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  // A member without a value under the key starts empty.
  Json bare = member(75);
  bare.erase("teacher_nick_name");
  auto editor = openEditor(bare);
  EXPECT_EQ(row(*editor)->textField()->text(), "");
}

TEST_F(ContactEditorTest, SaveActsOnlyForAChangedNonBlankText) {
  signInAs(75);
  auto editor = openEditor(member(75));
  struct Case {
    const char* text;
    bool on;
  };
  // Spaces are ignored just for deciding whether the text is blank: "   " keeps the button off,
  // while " 小华 " turns it on. Typing the original "华老师" again turns it off, so the comparison is
  // with the starting value and not with whether something was typed.
  const Case cases[] = {{"小华", true}, {"华老师", false}, {"", false}, {"   ", false}, {" 小华 ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    retype(*editor, c.text);
    EXPECT_EQ(saveIsOn(*editor), c.on);
  }
  retype(*editor, "   ");
  // The result of the tap is not asserted, since the button is off; what counts is that no request
  // follows.
  driver->tap(editor->saveButton);
  driver->advance(0.5);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ContactEditorTest, ASaveSendsTheKindsFieldsUntrimmedAnnouncesAndCloses) {
  signInAs(75);
  struct Case {
    std::int64_t type;
    std::vector<std::pair<const char*, const char*>> fields;
  };
  const Case cases[] = {
      {75, {{"teacher_info[teacher_id]", "t2"}, {"teacher_info[teacher_nick_name]", " 小华 "}}},
      {25,
       {{"student_info[student_id]", "s1"},
        {"student_info[student_name]", "小明"},
        {"student_info[parent_id]", "p1"},
        {"student_info[identity_name]", " 小华 "}}},
      {10, {{"student_info[student_id]", "s1"}, {"student_info[student_name]", " 小华 "}}},
  };
  // The full set of keys across the kinds. Checking each one for every case also proves that
  // fields of another kind are not sent.
  const char* all[] = {"teacher_info[teacher_id]",   "teacher_info[teacher_nick_name]", "student_info[student_id]",
                       "student_info[student_name]", "student_info[parent_id]",         "student_info[identity_name]"};
  std::vector<Json> announced;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification& n) { announced.push_back(n.userInfo); });
  answerBook("updatePhone_book", Json::object());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    server.clearRequests();
    announced.clear();
    auto editor = openEditor(member(c.type));
    retype(*editor, " 小华 ");
    ASSERT_TRUE(driver->tap(editor->saveButton));
    ASSERT_TRUE(waitAdvancing([&] { return nav->topViewController() == home; }));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto& r = server.lastRequest();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, bookPath("updatePhone_book"));
    EXPECT_EQ(r.field("clazz_id"), "c1");
    for (const char* key : all) {
      // Stays empty for a key the case does not list, which then requires the request to lack that
      // field altogether. A parent save, for instance, must carry no "teacher_info" key.
      std::optional<std::string> expected;
      for (const auto& [k, v] : c.fields)
        if (std::string(k) == key) expected = v;
      EXPECT_EQ(r.field(key), expected) << key;
    }
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0]["MemberEntityUpdateType"], 2);
    // Listeners get the complete member dictionary with the one edited key replaced, spaces
    // included, so they can swap it in without loading again.
    Json changed = member(c.type);
    changed[editor->editValueKey()] = " 小华 ";
    EXPECT_EQ(announced[0]["MemberEntityUpdateData"], changed);
    // The child was handed to the editor for every kind, yet it must not travel with the
    // announcement.
    EXPECT_FALSE(announced[0].contains("KLTMemberEntityUpdateExt"));
  }
}

TEST_F(ContactEditorTest, AMemberOfAnotherKindCannotBeSaved) {
  // The server has no field for such a member; a save would change nothing yet report success.
  signInAs(75);
  auto editor = openEditor(member(5));
  // The new text is changed and not blank, so the member's kind is the one thing left that can
  // keep the button off.
  retype(*editor, "助理老师");
  EXPECT_FALSE(saveIsOn(*editor));
  driver->tap(editor->saveButton);
  driver->advance(0.5);
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(nav->topViewController(), editor);
}

TEST_F(ContactEditorTest, AFailedSaveToastsAndKeepsTheText) {
  signInAs(75);
  int announced = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification&) { ++announced; });
  // The server's own error text is what the toast must show, not a general message.
  answerBook("updatePhone_book", {{"error", "昵称已被使用"}}, 400);
  auto editor = openEditor(member(75));
  retype(*editor, "小华");
  ASSERT_TRUE(driver->tap(editor->saveButton));
  EXPECT_FALSE(saveIsOn(*editor));  // grey while the request runs
  ASSERT_TRUE(waitAdvancing([&] { return showsText("昵称已被使用"); }));
  driver->advance(2);
  EXPECT_EQ(nav->topViewController(), editor);
  EXPECT_EQ(row(*editor)->textField()->text(), "小华");
  // The button comes back because the typed text still differs from the stored value; the user can
  // retry without typing again.
  EXPECT_TRUE(saveIsOn(*editor));
  // Observers must not hear of a change the server rejected, or they would show "小华" where the old
  // nickname still holds.
  EXPECT_EQ(announced, 0);
}

}  // namespace contacteditortest
