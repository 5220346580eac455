// The add-contact form: the model's validation and change signals, and the editor table's rows, role choice,
// phone length, typed text reaching the model (paste and input-method commits included) and the per-cell notice.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTContactEditorConfig.h"
#include "members/KLTNewContactPersonEntity.h"
#include "platform/views/TableView.h"
#include "ui/KLTContactEditorCell.h"

namespace contactformtest {

using namespace memberstest;

// The false rows each spoil one field of an otherwise valid contact, so a failing row points at
// its cause. Blanks count differently by field: a relation of two blanks passes for a parent,
// while a name of three blanks fails.
TEST(NewContactFormTest, ValidationTable) {
  struct Case {
    const char* name;
    std::int64_t role;
    const char* roleName;
    const char* person;
    const char* relation;
    const char* phone;
    bool valid;
  };
  // Role 25 needs a relation and role 75 does not. The phone must be exactly eleven digits: ten,
  // twelve, a leading +86 and inner blanks are all refused, so nothing is stripped or trimmed
  // before the check.
  const Case cases[] = {
      {"parent", 25, "家长", "小明", "妈妈", "13912345678", true},
      {"parent without relation", 25, "家长", "小明", "", "13912345678", false},
      {"parent with a blank relation", 25, "家长", "小明", "  ", "13912345678", true},
      {"teacher without relation", 75, "老师", "李老师", "", "13912345678", true},
      {"blank name", 75, "老师", "   ", "", "13912345678", false},
      {"empty name", 25, "家长", "", "妈妈", "13912345678", false},
      {"no role name", 25, "", "小明", "妈妈", "13912345678", false},
      {"ten digits", 25, "家长", "小明", "妈妈", "1391234567", false},
      {"twelve digits", 25, "家长", "小明", "妈妈", "139123456789", false},
      {"country code", 25, "家长", "小明", "妈妈", "+8613912345678", false},
      {"inner blank", 25, "家长", "小明", "妈妈", "139 1234 5678", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each case keeps values of one row from making the next one pass.
    auto form = std::make_shared<KLTNewContactPersonEntity>();
    form->setRoleType(static_cast<KLTUserType>(c.role));
    form->setRoleName(c.roleName);
    form->setName(c.person);
    form->setRelationShip(c.relation);
    form->setPhone(c.phone);
    EXPECT_EQ(form->isValidateData(), c.valid);
  }
  // A form nobody has touched is already a parent, role 25 with its name 家长, yet it is not valid
  // until the remaining fields are filled in.
  auto form = std::make_shared<KLTNewContactPersonEntity>();
  EXPECT_EQ(form->roleType(), 25);
  EXPECT_EQ(form->roleName(), "家长");
  EXPECT_FALSE(form->isValidateData());
  EXPECT_FALSE(form->isBindChild());
  // Clearing the optional id explicitly gives the same answer as the default; the form counts as
  // bound to a child once an id is present.
  form->student_id = std::nullopt;
  EXPECT_FALSE(form->isBindChild());
  form->student_id = "s1";
  EXPECT_TRUE(form->isBindChild());
  // The result tests false for ten digits and holds a one-element list with the number for eleven,
  // so callers can use it both as a check and as the value.
  form->setPhone("1391234567");
  EXPECT_FALSE(form->validatePhones());
  form->setPhone("13912345678");
  EXPECT_EQ(form->validatePhones(), (std::vector<std::string>{"13912345678"}));
}

TEST(NewContactFormTest, EveryAssignmentIsAnnouncedAlsoTheSameValue) {
  auto form = std::make_shared<KLTNewContactPersonEntity>();
  int names = 0, changes = 0, phoneLists = 0;
  rx::Lifetime lifetime;
  // Adding the subscriptions to the lifetime keeps them connected until it goes at the end of the
  // test; the counters they capture by reference are declared before it and so outlive it.
  lifetime += form->nameChangedSignal().subscribe([&](const std::string&) { ++names; });
  lifetime += form->entityValueChangedSignal().subscribe([&](const std::shared_ptr<KLTNewContactPersonEntity>& e) {
    EXPECT_EQ(e, form);
    ++changes;
  });
  lifetime += form->phonesShipChangedSignal().subscribe([&](const std::vector<std::string>&) { ++phoneLists; });
  EXPECT_EQ(names + changes, 0);  // nothing on subscription
  form->setName("小明");
  // The repeated value is deliberate: the setter does not compare with the old name, so two equal
  // calls give two signals of each kind.
  form->setName("小明");
  EXPECT_EQ(names, 2);
  EXPECT_EQ(changes, 2);
  // Clearing the list through the returned reference bypasses the setter, so listeners hear
  // nothing. Calling setPhones announces even though the list was already empty.
  form->phones().clear();
  EXPECT_EQ(phoneLists, 0);
  form->setPhones({});
  EXPECT_EQ(phoneLists, 1);
  form->resetData();  // role type, role name, relation, phone and name
  // The 3 is two setName calls plus one setPhones call; the 5 is one announcement for each field
  // the reset assigns.
  EXPECT_EQ(changes, 3 + 5);
}

// The form's table in the window, as the add-contact screen installs it.
class ContactFormTableTest : public MembersTest, public KLTContactEditorHost {
 protected:
  // The base fixture comes first because the home view and the driver used below belong to it.
  // Data source and delegate are both attached before reloadData, which asks them for the rows.
  void SetUp() override {
    MembersTest::SetUp();
    form = std::make_shared<KLTNewContactPersonEntity>();
    table_ = std::make_shared<views::TableView>(views::Rect(0, 64, 375, 400));
    // The fixture is its own editor host, and the test framework owns it. The empty deleter lets
    // the configuration take a shared pointer without the fixture being deleted when the last copy
    // goes.
    hostOwner_ = std::shared_ptr<KLTContactEditorHost>(this, [](KLTContactEditorHost*) {});
    config = KLTContactEditorConfig::make(form, hostOwner_);
    dataSource = std::make_shared<KLTCellDataSource>(config);
    delegate = std::make_shared<KLTCellDelegate>(config);
    table_->setDataSource(dataSource);
    table_->setDelegate(delegate);
    home->view()->addSubview(table_);
    table_->reloadData();
    driver->advance(0.1);
  }
  // The table leaves the window and the fixture's hold on the configuration ends before the base
  // class takes down the rest.
  void TearDown() override {
    table_->removeFromSuperview();
    config.reset();
    MembersTest::TearDown();
  }
  std::shared_ptr<views::TableView> table() const override { return table_; }
  // The configuration reports the row being edited here, and the tests read it back; -1 means that
  // no row is being edited.
  void setEditorItemIndex(std::int64_t index) override { editorItemIndex = index; }

  // The cast gives null when the row has no cell or one of another class. The helpers below
  // dereference the result unchecked, so pass an index of a row that is on show.
  std::shared_ptr<KLTContactEditorCell> row(std::int64_t index) const {
    return std::dynamic_pointer_cast<KLTContactEditorCell>(table_->cellForRow({0, index}));
  }
  // The captions are read from the live cells and not from the configuration, so a table that was
  // not reloaded shows up as a mismatch.
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < table_->numberOfRows(0); ++i) out.push_back(row(i)->topTitleLabel()->text());
    return out;
  }
  // Focus is given directly and not by a tap; the short advance lets the work that follows from it
  // run before anything is typed.
  void edit(std::int64_t index) {
    row(index)->textField()->becomeFirstResponder();
    driver->advance(0.1);
  }

  std::shared_ptr<KLTNewContactPersonEntity> form;
  std::shared_ptr<KLTContactEditorConfig> config;
  std::shared_ptr<KLTCellDataSource> dataSource;
  std::shared_ptr<KLTCellDelegate> delegate;
  std::int64_t editorItemIndex = -1;

 private:
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<KLTContactEditorHost> hostOwner_;
};

TEST_F(ContactFormTableTest, RowsFollowTheRoleAndKeepTypedValues) {
  EXPECT_EQ(captions(), (std::vector<std::string>{"联系人手机号", "孩子姓名", "关系"}));
  // The role choice sits inside the phone row, so row 0 is a subclass of the ordinary editor cell.
  auto phoneRow = std::dynamic_pointer_cast<KLTContactEditorPhoneRoleCell>(row(0));
  ASSERT_TRUE(phoneRow);
  EXPECT_EQ(phoneRow->rightTextField()->text(), "家长");
  EXPECT_TRUE(row(0)->isRequire());
  EXPECT_FALSE(row(1)->isRequire());
  EXPECT_FALSE(row(2)->isRequire());
  EXPECT_EQ(row(0)->textField()->keyboardType(), views::KeyboardType::PhonePad);

  // Both values are typed before the role changes, so the later checks can tell whether a row that
  // vanished or got a new caption kept its text.
  edit(2);
  EXPECT_EQ(editorItemIndex, 2);
  driver->type("妈妈");
  EXPECT_EQ(form->relationShip(), "妈妈");
  edit(1);
  driver->type("小明");
  EXPECT_EQ(form->name(), "小明");

  // Tapping the role part ends editing first, then offers the roles.
  ASSERT_TRUE(driver->tap(phoneRow->rightManagerView()));
  driver->advance(0.5);
  EXPECT_EQ(editorItemIndex, -1);
  ASSERT_TRUE(driver->tapText("老师"));
  driver->advance(0.5);
  EXPECT_EQ(captions(), (std::vector<std::string>{"联系人手机号", "老师姓名"}));
  EXPECT_EQ(form->roleName(), "老师");
  // The name typed under 孩子姓名 now stands under 老师姓名: the rows are rebuilt from the form, which the
  // role change leaves alone.
  EXPECT_EQ(row(1)->textField()->text(), "小明");

  // Index 0 is the parent role and index 1 the teacher. The relation has to come back although its
  // row was gone in between.
  config->setRoleWithIndex(0);
  driver->advance(0.1);
  EXPECT_EQ(captions(), (std::vector<std::string>{"联系人手机号", "孩子姓名", "关系"}));
  EXPECT_EQ(row(2)->textField()->text(), "妈妈");

  // The role already set reloads nothing: the field being edited keeps its cell and the keyboard.
  edit(1);
  // The cell pointer is kept to compare identity: equal text would not show that the cell, and the
  // focus with it, was replaced.
  const auto before = row(1);
  config->setRoleWithIndex(0);
  driver->advance(0.1);
  EXPECT_EQ(row(1), before);
  EXPECT_TRUE(before->textField()->isFirstResponder());

  // A reset for the next contact brings back the three parent rows after a teacher.
  config->setRoleWithIndex(1);
  // The table stood at two rows for a teacher. The reset is called on the form alone, so the table
  // has to follow the form's own change.
  form->resetData();
  driver->advance(0.1);
  EXPECT_EQ(captions(), (std::vector<std::string>{"联系人手机号", "孩子姓名", "关系"}));
}

TEST_F(ContactFormTableTest, ThePhoneTakesElevenCharacters) {
  edit(0);
  driver->type("1391234567");
  // The eleventh character, 8, still fits. The 9 after it is dropped, so both field and model end
  // at 13912345678.
  driver->type("8");
  driver->type("9");
  EXPECT_EQ(row(0)->textField()->text(), "13912345678");
  EXPECT_EQ(form->phone(), "13912345678");
}

TEST_F(ContactFormTableTest, APasteOrOneCommitRightAfterEditingBeganReachesTheModel) {
  // The first change after editing begins is the whole input here (a paste inserts the number in one change); it
  // must not be dropped.
  edit(0);
  // The whole number goes in as one change, unlike the typing in the test above, so no second
  // change could bring a lost value to the model.
  row(0)->textField()->insertText("13912345678");
  EXPECT_EQ(form->phone(), "13912345678");
  edit(1);
  ASSERT_TRUE(driver->composeText("xiaoming"));
  ASSERT_TRUE(driver->commitComposition());
  // The name is compared with the field and not with a literal, since the test does not settle
  // which characters the commit yields. The next check rules out that both are empty.
  EXPECT_EQ(form->name(), row(1)->textField()->text());
  EXPECT_FALSE(form->name().empty());
  // The form is still in its default parent role, which needs a relation before it is valid.
  form->setRelationShip("爸爸");
  EXPECT_TRUE(form->isValidateData());
}

TEST_F(ContactFormTableTest, ANoticeActsOnlyOnItsOwnCell) {
  config->editorTextNotice("手机号格式不正确", 1);
  driver->advance(0.1);
  // The configuration remembers which row has the notice, here 1, matching the index passed above.
  EXPECT_EQ(config->noticeIndex, 1);
  // The notice lives beside the rows, in the cells' superview.
  auto rows = row(1)->superview();
  ASSERT_TRUE(rows);
  // The notice is found by its tag among the subviews of the rows' common parent, not inside the
  // cell; a reused cell would therefore not carry it along.
  auto notice = std::dynamic_pointer_cast<KLTPopoverView>(
      KLTContactEditorCell::noticeView(*rows, KLTContactEditorCell::kNoticeTag));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->popMessage(), "手机号格式不正确");
  // A dismissal addressed to a view that is no row changes nothing in any row.
  foundation::NotificationCenter::defaultCenter().post(TextFieldValueErrorNotification,
                                                       static_cast<const views::View*>(home->view().get()),
                                                       Json{{"isShowAction", false}});
  // The notification's object decides who reacts. It was the home view, so the notice of row 1
  // must still be up.
  EXPECT_TRUE(KLTContactEditorCell::noticeView(*rows, KLTContactEditorCell::kNoticeTag));
  // Dismissal through the configuration sets the index back to -1 and takes down two separately
  // tagged views, the message and its icon.
  config->disMissNotice();
  EXPECT_EQ(config->noticeIndex, -1);
  EXPECT_FALSE(KLTContactEditorCell::noticeView(*rows, KLTContactEditorCell::kNoticeTag));
  EXPECT_FALSE(KLTContactEditorCell::noticeView(*rows, KLTContactEditorCell::kNoticeIconTag));
}

}  // namespace contactformtest
