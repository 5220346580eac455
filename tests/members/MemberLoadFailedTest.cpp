// The member screens whose first load fails: the member list says what failed and why over its list and stays open,
// and the button asks again; the three contact screens toast why and close. A reply whose lists are of another type
// is such a failure, not a class or person without members. Once the list shows, a failed reload is a toast over it
// and changes nothing.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTClassMemberControllerV3.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTParentsContactDetailController.h"
#include "members/KLTStudentContactDetailController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "ui/KLTLoadFailedView.h"

namespace memberloadfailedtest {

using namespace memberstest;

// Compared letter for letter with the failed view's reason and looked for on screen as the toast,
// so a change to the client's wording has to be repeated here.
constexpr char kBadReply[] = "服务器返回的数据有误，请稍后再试";

class MemberLoadFailedTest : public MembersTest {
 protected:
  void SetUp() override {
    MembersTest::SetUp();
    // The creator's tip of the member list is used up.
    foundation::UserDefaults::standard().setInteger(KLTClassMemberControllerV3::openTimesKey(), 3);
  }
  // Gives the first failed view that can be seen, or null when there is none. The visibility check
  // matters because a view that is hidden but still in the tree must not count as a failure on
  // show.
  std::shared_ptr<KLTLoadFailedView> failedView() const {
    for (const auto& view : driver->findAll<KLTLoadFailedView>())
      if (driver->isVisible(*view)) return view;
    return nullptr;
  }
  void route(const std::string& key, const fixture::Reply& reply) { server.route("*", bookPath(key), reply); }
};

// Runs each of the four screens through both kinds of failure, eight passes in all. The null or
// set title of the case decides which half of the loop body applies: closing by itself, or staying
// open with a retry.
TEST_F(MemberLoadFailedTest, AFailedFirstLoadSaysWhyOverTheListOrClosesTheContactScreen) {
  signInAs(75);
  struct Screen {
    const char* name;
    const char* key;
    // A factory and not a ready controller, because each screen is opened once per broken reply
    // and needs a fresh controller with its first load still ahead.
    std::function<std::shared_ptr<views::ViewController>()> make;
    fixture::Reply badShape;
    Json good;
    const char* title;  // of the failed state; none for a contact screen, which closes
    const char* shownAfterRetry;
  };
  const Screen screens[] = {
      {"member list", "getPhoneBook",
       [] {
         auto list = std::make_shared<KLTClassMemberControllerV3>();
         list->setClassEntity(classOf());
         return list;
       },
       fixture::Reply::json(Json{{"teachers", "x"}, {"students", 3}}).breaksContract(),
       wholeBook(Json::array({bookTeacher("u1", "王芳")}), Json::array({bookStudent("s1", "张小雨", "张小雨")})),
       "班级成员加载失败", "张小雨"},
      {"contact", "getPhoneBook",
       [] {
         auto detail = std::make_shared<KLTContactDetailController>();
         detail->classEntity = classOf();
         detail->classId = "c1";
         detail->userId = "t2";
         return detail;
       },
       fixture::Reply::json(Json{{"teachers", Json{{"oid", "t2"}}}}).breaksContract(),
       someMembers(Json::array({bookTeacher("t2", "李华")}), Json::array(), Json::array()), nullptr, "李华"},
      {"parent contact", "getParentPhoneBookWithStudent",
       [] {
         auto detail = std::make_shared<KLTParentsContactDetailController>();
         detail->classEntity = classOf();
         detail->oid = "p1";
         detail->studentId = "s1";
         return detail;
       },
       fixture::Reply::json(Json::array({Json{{"user_id", "p1"}}})).breaksContract(),
       [] {
         // The parent record is cut out of a pupil's record, so it has the same shape as in the
         // class book; only parent_id is added for the screen that asks for one parent.
         Json parent = bookStudent("s1", "张小雨", "张小雨",
                                   Json::array({bookParent("p1", "妈妈", "13900000001", "赵敏")}))["parents"][0];
         parent["parent_id"] = "p1";
         return parent;
       }(),
       nullptr, "赵敏"},
      {"pupil contact", "getStudentPhoneBook",
       [] {
         auto detail = std::make_shared<KLTStudentContactDetailController>();
         detail->classEntity = classOf();
         detail->oid = "s1";
         return detail;
       },
       fixture::Reply::json(Json{{"students", "s1"}}).breaksContract(),
       Json{{"students", Json::array({bookStudent("s1", "张小雨", "张小雨")})}}, nullptr, "张小雨"},
  };
  // This answer stays good through all passes; the loop replaces only the route named by the
  // case's key.
  answerBook("getStudentReviewInfo", {{"review_book_number", 0}});
  for (const auto& s : screens) {
    const std::pair<const char*, fixture::Reply> broken[] = {
        {"server error", fixture::Reply::json(Json{{"error", "班级已解散"}}, 400)},
        {"reply of another shape", s.badShape},
    };
    for (const auto& [name, reply] : broken) {
      SCOPED_TRACE(std::string(s.name) + ", " + name);
      // The name is turned into a std::string first, since comparing two const char pointers would
      // compare addresses and not the words.
      const std::string reason = std::string(name) == "server error" ? "班级已解散" : kBadReply;
      // Must come before the push, which starts the first load. On the member list's second pass
      // it also replaces the good answer left by the retry of the first.
      route(s.key, reply);
      auto opened = s.make();
      pushAwaitingReplies(opened);
      // Checked before the clock is moved on, while the toast is still up. On the member list the
      // failed view carries the same words, so there this check alone does not tell the two apart.
      EXPECT_TRUE(showsText(reason));  // the toast
      if (!s.title) {
        EXPECT_TRUE(waitAdvancing([&] { return nav->topViewController() != opened; }));
        EXPECT_FALSE(failedView());
        nav->popToRootViewController(false);
        // Lets the toast run out, so its text is gone before the next pass looks for a reason.
        driver->advance(3);
        continue;
      }
      driver->advance(3);
      EXPECT_EQ(nav->topViewController(), opened);
      auto failed = failedView();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->labTitle->text(), s.title);
      EXPECT_EQ(failed->labReason->text(), reason);
      // Without this check the wait after the retry could be met by a list that had been there all
      // along.
      EXPECT_FALSE(showsText(s.shownAfterRetry));

      // The failed first load is already counted, so the comparison is with this number plus one:
      // one tap sends exactly one request.
      const auto before = requestsTo(s.key, "KLTPhoneBookService");
      answerBook(s.key, s.good);
      ASSERT_TRUE(driver->tap(failed->btnRetry));
      ASSERT_TRUE(waitAdvancing([&] { return showsText(s.shownAfterRetry); }));
      EXPECT_EQ(requestsTo(s.key, "KLTPhoneBookService"), before + 1);
      EXPECT_FALSE(failedView());
      nav->popToRootViewController(false);
      driver->advance(1);
    }
  }
}

// The list is loaded well once and then meets both failures in turn, without a good reload between
// them, so the second pass also shows that the first left everything in place.
TEST_F(MemberLoadFailedTest, AFailedReloadOfAShownListIsAToastAndKeepsTheListAndTheClassCounts) {
  signInAs(75);
  auto entity = classOf();
  answerBook("getPhoneBook",
             wholeBook(Json::array({bookTeacher("u1", "王芳")}),
                       Json::array({bookStudent("s1", "张小雨", "张小雨",
                                                Json::array({bookParent("p1", "妈妈", "13900000001")}))})));
  auto list = std::make_shared<KLTClassMemberControllerV3>();
  // The test keeps its own hold on the entity, because the counts it checks are those the screen
  // leaves on the class object.
  list->setClassEntity(entity);
  push(list);
  ASSERT_TRUE(waitAdvancing([&] { return showsText("张小雨"); }));
  ASSERT_EQ(entity->clazz_student_count(), Json(1));

  const std::pair<const char*, fixture::Reply> broken[] = {
      {"server error", fixture::Reply::json(Json{{"error", "班级已解散"}}, 400)},
      {"reply of another shape", fixture::Reply::json(Json{{"teachers", "x"}, {"students", 3}}).breaksContract()},
  };
  for (const auto& [name, reply] : broken) {
    SCOPED_TRACE(name);
    const std::string reason = std::string(name) == "server error" ? "班级已解散" : kBadReply;
    // A change made on another screen reloads the list when it shows again.
    route("getPhoneBook", reply);
    // The list has to be covered by another screen, so that popping it makes the list show again.
    push(std::make_shared<KLTBaseViewController>());
    KLTMemberEntity::postMemberUpdateNotification(Json{{"oid", "s1"}}, KLTMemberUpdateTypeChange);
    // Counted after the notification and before the pop, so the one extra request is the one sent
    // on the return to the list.
    const auto before = requestsTo("getPhoneBook", "KLTPhoneBookService");
    nav->popViewController(false);
    ASSERT_TRUE(waitAdvancing([&] { return showsText(reason); }));
    EXPECT_EQ(requestsTo("getPhoneBook", "KLTPhoneBookService"), before + 1);
    driver->advance(3);
    EXPECT_FALSE(failedView());
    EXPECT_TRUE(showsText("张小雨"));
    // The misshapen reply has a string for teachers and 3 for students. Read as empty lists it
    // would turn both counts from 1 to 0.
    EXPECT_EQ(entity->clazz_student_count(), Json(1));
    EXPECT_EQ(entity->parent_count(), Json(1));
  }
}

}  // namespace memberloadfailedtest
