// The class row of the search results: its look by role and join status, following a status change while shown,
// the parent's button, the creation line (and no month of 1970 for a class without a creation time), and the
// title row of the older class list.
#include <gtest/gtest.h>

#include "classes/KLTClassListCell.h"
#include "tests/classes/ClassesFixture.h"

namespace classrowtest {

using namespace classestest;
using Look = KLTClassListCell::Look;

class ClassRowTest : public ClassesTest {
 protected:
  void openResults(const Json& list) {
    openStep(3, [&](KLTClassJoinController& c) {
      c.searchResut = list;
      c.searchKey = "13812345678";
    });
  }
  std::vector<std::shared_ptr<KLTClassListCell>> rows() const { return onScreen<KLTClassListCell>(); }
  KLTClassEntityPtr record(std::size_t i) const {
    return topJoin()->step3ViewModel->tableManager->sections().front()->items().at(i)->datasource()
        .object<KLTClassEntity>();
  }
};

TEST_F(ClassRowTest, ATeachersRowShowsItsStatusAndFollowsAChangeAtOnce) {
  signIn("王芳", 75);
  openResults(Json::array({clazz("c2", "一班", 2), clazz("c4", "二班", 4), clazz("c6", "三班", 6),
                           clazz("c9", "四班", 9)}));
  struct Case {
    const char* name;
    Look look;
    const char* status;
  };
  const Case cases[] = {{"一班", Look::NotJoined, nullptr},
                        {"二班", Look::Joined, "已加入"},
                        {"三班", Look::Waiting, "等待验证"},
                        // A status the row does not know keeps the look of a fresh row: the add button.
                        {"四班", Look::NotJoined, nullptr}};
  auto cells = rows();
  ASSERT_EQ(cells.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& cell = cells[i];
    EXPECT_EQ(cell->labName->text(), cases[i].name);
    EXPECT_EQ(cell->look(), cases[i].look);
    EXPECT_EQ(driver->isVisible(*cell->btnAdd), cases[i].look == Look::NotJoined);
    EXPECT_EQ(driver->isVisible(*cell->labStatus), cases[i].status != nullptr);
    if (cases[i].status) {
      EXPECT_EQ(cell->labStatus->text(), cases[i].status);
    }
    EXPECT_TRUE(cell->btnAdd->imageForState(views::ControlState::Normal).sameAs(views::Image::named("child_add_icon44")));
  }
  // A request sent elsewhere shows on the row at once, without a reload.
  record(0)->setJoin_status(6);
  driver->settle();
  EXPECT_EQ(cells[0]->look(), Look::Waiting);
  EXPECT_TRUE(driver->viewWithText("等待验证"));
  record(2)->setJoin_status(4);
  driver->settle();
  EXPECT_EQ(cells[2]->look(), Look::Joined);
  shot("join-step3-teacher");
}

TEST_F(ClassRowTest, AParentAlwaysSeesTheMoreButton) {
  signInParent(Json::array());
  openResults(Json::array({clazz("c4", "二班", 4), clazz("c6", "三班", 6), clazz("c2", "一班", 2)}));
  auto cells = rows();
  ASSERT_EQ(cells.size(), 3u);
  for (const auto& cell : cells) {
    SCOPED_TRACE(cell->labName->text());
    EXPECT_EQ(cell->look(), Look::NotJoined);
    EXPECT_TRUE(driver->isVisible(*cell->btnAdd));
    EXPECT_TRUE(cell->btnAdd->imageForState(views::ControlState::Normal).sameAs(views::Image::named("class_more")));
  }
}

TEST_F(ClassRowTest, TheCreationLineLeavesTheMonthEmptyWithoutACreationTime) {
  signIn("王芳", 75);
  Json zero = clazz("c0", "零班", 2, 0);
  zero["created_at"] = 0;
  openResults(Json::array({clazz("c1", "一班", 2, 1421000000000), clazz("cx", "无时班", 2, 0), zero}));
  auto cells = rows();
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0]->labCreate->text(), "王芳老师创建于2015年01月");
  EXPECT_EQ(cells[1]->labCreate->text(), "王芳老师创建于");
  EXPECT_EQ(cells[2]->labCreate->text(), "王芳老师创建于");
}

TEST_F(ClassRowTest, TheAddButtonOfARowWithoutAHandlerDoesNothing) {
  signIn("王芳", 75);
  openResults(Json::array({clazz("c2", "一班", 2)}));
  auto item = topJoin()->step3ViewModel->tableManager->sections().front()->items().front();
  std::static_pointer_cast<KLTClassListItem>(item)->classListCellTapAddHandle = nullptr;
  ASSERT_TRUE(driver->tap(rows().front()->btnAdd));
  driver->advance(1);
  EXPECT_EQ(top(), topJoin());
  EXPECT_FALSE(topJoin()->presentedViewController());
}

}  // namespace classrowtest
