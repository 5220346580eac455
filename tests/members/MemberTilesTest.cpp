// The member tiles and the index bar on their own: display names, head texts (cut on character boundaries),
// the dot, tag and arrow, a reused tile's head, row heights, and the letters the index bar reports for taps and
// drags.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTClassMemberCell.h"
#include "members/KLTMemberListViews.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"

namespace membertilestest {

using namespace memberstest;

// A pupil's or teacher's shown name is followed by 同学 or 老师, and the actual name follows in angle
// brackets when it is there and differs: 小明 with the actual name 王小明 gives 小明同学<王小明>. A nickname
// that is missing or null falls back to the actual name. The suffix is added without looking at
// the name's own ending, so 王老师 becomes 王老师老师. Without a usable name the result is empty and has
// no bare suffix. A role sent as the string "10" counts like the number.
TEST(MemberTileNames, DisplayNamesJoinTheClassNameAndTheActualName) {
  struct Case {
    Json member;
    const char* name;
  };
  const Case cases[] = {
      {{{"user_type", 75}, {"teacher_nick_name", "华哥"}, {"name", "李华"}}, "华哥老师<李华>"},
      {{{"user_type", 75}, {"teacher_nick_name", "李华"}, {"name", "李华"}}, "李华老师"},
      {{{"user_type", 75}, {"teacher_nick_name", "王老师"}}, "王老师老师"},
      {{{"user_type", 75}, {"name", "李华"}, {"teacher_nick_name", nullptr}}, "李华老师"},
      {{{"user_type", 75}, {"name", ""}}, ""},
      {{{"user_type", 10}, {"student_name", "小明"}, {"student_primitive_name", "王小明"}}, "小明同学<王小明>"},
      {{{"user_type", 10}, {"student_name", "小明"}, {"student_primitive_name", "小明"}}, "小明同学"},
      {{{"user_type", 10}, {"student_primitive_name", "王小明"}}, "王小明同学"},
      {{{"user_type", 10}}, ""},
      {{{"user_type", "10"}, {"student_name", "小明"}}, "小明同学"},
      {{{"user_type", 25}, {"name", "张丽"}}, ""},
  };
  for (const auto& c : cases) {
    // The cases have no names of their own, so a failure is identified by the member's JSON.
    SCOPED_TRACE(c.member.dump());
    EXPECT_EQ(KLTMemberItemView::displayName(c.member), c.name);
  }
}

// A pupil's head takes the last two characters of the actual name (欧阳小明 gives 小明), a teacher's the
// first one. The teacher's nickname plays no part: 李华 with the nickname 华哥 gives 李.
TEST(MemberTileNames, HeadTextsAreCutOnCharacterBoundaries) {
  struct Case {
    Json member;
    // Null and empty are different answers: a parent (25) has no head text at all, while a pupil
    // or teacher without a name has an empty one.
    std::optional<std::string> head;
  };
  const Case cases[] = {
      {{{"user_type", 10}, {"student_primitive_name", "王明"}}, "王明"},
      {{{"user_type", 10}, {"student_primitive_name", "王小明"}}, "小明"},
      {{{"user_type", 10}, {"student_primitive_name", "欧阳小明"}}, "小明"},
      {{{"user_type", 10}}, ""},
      // The last two units would be half of 😀 and "a": the whole character is kept.
      {{{"user_type", 10}, {"student_primitive_name", "王😀a"}}, "😀a"},
      {{{"user_type", 75}, {"name", "李华"}, {"teacher_nick_name", "华哥"}}, "李"},
      {{{"user_type", 75}, {"name", "😀李"}}, "😀"},
      {{{"user_type", 75}}, ""},
      {{{"user_type", 25}, {"name", "张丽"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member.dump());
    EXPECT_EQ(KLTMemberItemView::headText(c.member), c.head);
  }
}

// Tests share a suite through the class they name, so the tiles get their own suite on top of the
// common stage.
class MemberTilesTest : public MembersTest {};

// The signed-in role is the same for the whole table, so the marks differ only through the member
// and the three flags. Status 41 brings the dot to a teacher or a parent but not to a pupil. The
// phone shows for the teacher with isTeacherScan set and stays hidden for the creator, who has a
// number but not the flag.
TEST_F(MemberTilesTest, ATileShowsItsMarksForTheMember) {
  signInAs(75);
  struct Case {
    const char* name;
    Json member;
    // The first three flags are what the tile is given, the four after them are the marks expected
    // to be visible.
    bool isSub, isShowArc, isTeacherScan;
    bool dot, tag, arrow, phone;
    std::string title;
  };
  const Case cases[] = {
      {"an unregistered teacher", {{"user_type", 75}, {"name", "李华"}, {"user_status", 41}, {"phone", "137"}},
       false, false, true, true, false, false, true, "李华老师"},
      {"an unregistered student", {{"user_type", 10}, {"student_name", "小明"}, {"user_status", 41}},
       false, true, true, false, false, true, false, "小明同学"},
      {"the creator", {{"user_type", 75}, {"name", "王芳"}, {"is_create", true}, {"phone", "138"}},
       false, false, false, false, true, false, false, "王芳老师"},
      {"a parent with a relation", {{"user_type", 25}, {"name", "张丽"}, {"identity_name", "妈妈"}, {"user_status", 41}},
       true, false, true, true, false, false, false, "家长 妈妈"},
      {"a parent without one", {{"user_type", 25}, {"name", "张丽"}}, true, false, true, false, false, false, false,
       "家长 张丽"},
      {"a parent with neither", {{"user_type", 25}}, true, false, true, false, false, false, false, "家长 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tile = KLTMemberItemView::make();
    tile->setFrame({0, 0, 339, 52});
    tile->member = c.member;
    tile->isSub = c.isSub;
    tile->isShowArc = c.isShowArc;
    tile->isTeacherScan = c.isTeacherScan;
    // The member and flags are all in place before updateUI, and layout follows, so the checks
    // read a finished tile.
    tile->updateUI();
    tile->layoutIfNeeded();
    EXPECT_EQ(!tile->dotView->isHidden(), c.dot);
    EXPECT_EQ(!tile->labTag->isHidden(), c.tag);
    EXPECT_EQ(!tile->btnAction->isHidden(), c.arrow);
    EXPECT_EQ(!tile->phoneLabel->isHidden(), c.phone);
    // The title may sit in the attributed or in the plain text of the label, so the check reads
    // the attributed one when there is one.
    EXPECT_EQ(tile->labName->attributedText() ? tile->labName->attributedText()->text() : tile->labName->text(),
              c.title);
    // The head goes with the main rows only: the parents' tiles, placed under a pupil with isSub,
    // hide it.
    EXPECT_EQ(tile->headLabel->isHidden(), c.isSub);
  }
}

// The second member has a role without a head text but does have a name, so the empty label must
// come from the role. If the update merely skipped such a member, 李 would stay on the reused tile.
TEST_F(MemberTilesTest, AReusedTileClearsTheHeadOfTheMemberBefore) {
  auto tile = KLTMemberItemView::make();
  tile->member = {{"user_type", 75}, {"name", "李华"}};
  tile->updateUI();
  EXPECT_EQ(tile->headLabel->text(), "李");
  tile->member = {{"user_type", 0}, {"name", "某人"}};
  tile->updateUI();
  EXPECT_EQ(tile->headLabel->text(), "");
}

// An unfolded row adds 52 for each parent: 52 + 3 * 52 = 208. Folded, or unfolded without a
// parents list, it stays at 52.
TEST_F(MemberTilesTest, RowsAre52HighAndGrowByTheUnfoldedParents) {
  struct Case {
    Json member;
    bool unfolded;
    double height;
  };
  // Empty objects are enough, because the height depends on the number of parents and not on their
  // contents.
  const Json three = Json::array({Json::object(), Json::object(), Json::object()});
  const Case cases[] = {
      {{{"user_type", 10}, {"parents", three}}, true, 208},
      {{{"user_type", 10}, {"parents", three}}, false, 52},
      {{{"user_type", 10}}, true, 52},
      {{{"user_type", 75}}, false, 52},
  };
  auto table = std::make_shared<views::TableView>();
  auto manager = views::TableFormManager::make(table);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member.dump());
    auto item = std::make_shared<KLTClassMemberItem>();
    item->setDatasource(c.member);
    item->isShowParents = c.unfolded;
    EXPECT_EQ(KLTClassMemberCell::heightWithItem(item, *manager), c.height);
  }
}

// Puts an index bar into the home screen's view, where the driver's touches can reach it, and
// collects the reported letters in order.
class IndexViewTest : public MembersTest {
 protected:
  // Letters left out keep the bar's default set. The bar is laid out before it is returned, so its
  // buttons and slots can be read at once.
  std::shared_ptr<KPIndexView> place(double height, std::optional<std::string> letters = std::nullopt) {
    auto bar = std::make_shared<KPIndexView>(views::Rect(300, 40, 34, height));
    bar->indexString = std::move(letters);
    bar->onSelectHandler = [this](const std::string& letter) { reported.push_back(letter); };
    home->view()->addSubview(bar);
    bar->layoutIfNeeded();
    driver->advance(0.1);
    return bar;
  }
  // 17 is the middle of the bar's width of 34. The point is converted out of the bar's coordinates
  // because the driver touches the screen, not a view.
  views::Point at(const KPIndexView& bar, double y) const { return bar.convertPoint({17, y}, nullptr); }
  std::vector<std::string> reported;
};

// With edges of 20 the 27 letters share 580 - 40 = 540, which makes each slot 20 high. A slot
// includes its top and excludes its bottom: 39.9 is still "A", 40 is already "B", and 559.9 falls
// in slot 26, "#". 10 and 570 lie in the edges and give no letter.
TEST_F(IndexViewTest, SlotsOfTheDefaultLettersBetweenTheEdges) {
  auto bar = place(580);
  ASSERT_EQ(bar->buttons().size(), 27u);
  struct Case {
    double y;
    std::optional<std::string> letter;
  };
  const Case cases[] = {{20, "A"}, {39.9, "A"}, {40, "B"}, {559.9, "#"}, {10, std::nullopt}, {570, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    const auto index = bar->indexAtPoint({17, c.y});
    // Presence is compared first, so a letter that is missing or unexpected fails here and the
    // guard below keeps an empty index from being dereferenced.
    EXPECT_EQ(index.has_value(), c.letter.has_value());
    if (index && c.letter) {
      EXPECT_EQ(bar->buttons()[*index]->titleForState(views::ControlState::Normal), c.letter);
    }
  }
  // The member screen's edges of 36.
  auto screenBar = place(580 + 72 - 40);
  screenBar->topEdge = 36;
  screenBar->bottomEdge = 36;
  // The bar was already laid out with its former edges, so layoutIfNeeded would have nothing to do
  // without this mark.
  screenBar->setNeedsLayout();
  screenBar->layoutIfNeeded();
  // 612 - 72 leaves 540 again, so the slots stay 20 high and the second one begins at 56.
  EXPECT_NEAR(screenBar->buttons()[1]->frame().origin.y, 36 + (612.0 - 72) / 27, 1e-9);
}

// Within one touch a letter is reported only when it differs from the one before. 45, 50 and 55
// all fall in slot 1, so six points give four letters. The end of the touch forgets the last
// letter, which lets the same one be reported again.
TEST_F(IndexViewTest, ADragReportsEachLetterOnceAndANewTouchReportsAgain) {
  auto bar = place(580);
  // From the middle of "A" down into "D", lingering in "B".
  driver->pan({at(*bar, 25), at(*bar, 45), at(*bar, 50), at(*bar, 55), at(*bar, 70), at(*bar, 90)}, 0.5);
  driver->advance(0.2);
  EXPECT_EQ(reported, (std::vector<std::string>{"A", "B", "C", "D"}));
  reported.clear();
  // Tapping "D" after the drag ended reports it again, and so does a second tap.
  driver->tap(at(*bar, 90));
  driver->advance(0.5);
  driver->tap(at(*bar, 90));
  driver->advance(0.5);
  EXPECT_EQ(reported, (std::vector<std::string>{"D", "D"}));
  reported.clear();
  // Back up from "D" to "B" in a new drag: "D" is reported anew.
  driver->pan({at(*bar, 95), at(*bar, 75), at(*bar, 55)}, 0.3);
  driver->advance(0.2);
  // 95, 75 and 55 fall in slots 3, 2 and 1.
  EXPECT_EQ(reported, (std::vector<std::string>{"D", "C", "B"}));
}

// The drag passes where "A" and "D" lie on a bar with the default letters, so the silence comes
// from the missing buttons and not from the place touched.
TEST_F(IndexViewTest, NoLettersNoReports) {
  auto bar = place(580, std::string());
  EXPECT_TRUE(bar->buttons().empty());
  driver->pan({at(*bar, 25), at(*bar, 90)}, 0.3);
  driver->advance(0.2);
  EXPECT_TRUE(reported.empty());
}

TEST_F(MemberTilesTest, TheHeadReportsEveryHelpTapOnOneSignal) {
  auto head = std::make_shared<KLTMemberListHead>(views::Rect(0, 0, 375, 36));
  home->view()->addSubview(head);
  head->layoutIfNeeded();
  int taps = 0;
  // Declared after the counter, so it is destroyed before the counter that the subscription refers
  // to.
  rx::Lifetime lifetime;
  lifetime += head->helperSignal().subscribe([&](rx::Unit) { ++taps; });
  ASSERT_TRUE(driver->tap(head->helperButton));
  ASSERT_TRUE(driver->tap(head->helperButton));
  driver->advance(0.2);
  EXPECT_EQ(taps, 2);
  head->updateTheSameNameUserCount(3);
  EXPECT_EQ(head->noticeLabel->text(), "通讯录中有3位同名联系人，你可以修改其昵称。");
}

// Each edit reports the field's whole content, not the character typed or removed. Deleting the
// last character reports an empty text, and the begin handler runs once for all four edits.
TEST_F(MemberTilesTest, TheSearchBarReportsTheWholeTextOnEveryChange) {
  auto bar = std::make_shared<KLTSearchBar>();
  bar->setFrame({65, 0, 230, 44});
  std::vector<std::string> texts;
  int began = 0;
  // Both handlers are set before the bar enters the view: it takes the focus by itself there, and
  // a handler set later could miss the beginning.
  bar->onSearchBeginHandler = [&] { ++began; };
  bar->onSearchHandler = [&](const std::string& t) { texts.push_back(t); };
  home->view()->addSubview(bar);
  driver->advance(0.3);
  EXPECT_TRUE(bar->field()->isFirstResponder());
  driver->type("王");
  driver->type("乐");
  driver->pressDelete();
  driver->pressDelete();
  EXPECT_EQ(began, 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"王", "王乐", "王", ""}));
}

}  // namespace membertilestest
