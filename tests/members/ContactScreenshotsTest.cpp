// Pictures of the contact screens for review: the teacher, parent (seen by a parent, masked) and student details,
// the edit panel and the contact editor. Each also checks what the picture is meant to show.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTContactDetailEditorController.h"
#include "members/KLTContactDetailNavModels.h"
#include "members/KLTParentsContactDetailController.h"
#include "members/KLTStudentContactDetailController.h"
#include "platform/views/Button.h"

namespace contactscreenshotstest {

using namespace memberstest;

// Nothing is added to the shared fixture; the class gives these tests a suite name of their own.
class ContactScreenshotsTest : public MembersTest {};

TEST_F(ContactScreenshotsTest, TeacherDetailAndItsEditPanel) {
  signInAs(75);
  // The flag keeps the tip out of the first picture and lets the single tap below open the panel.
  KLTAppData::appData().setIsShownTipsMemberDetailEditor(true);
  auto detail = std::make_shared<KLTContactDetailController>();
  detail->classEntity = classOf();
  // The member is set directly, so no server answer is needed. It has both a name and a nickname,
  // and the picture must show the nickname.
  detail->teacherData =
      Json{{"oid", "t2"}, {"name", "李华"}, {"teacher_nick_name", "华华"}, {"phone", "13700000002"}, {"user_type", 75}};
  push(detail);
  EXPECT_TRUE(showsText("华华老师"));
  EXPECT_TRUE(showsText("13700000002"));
  screenshot("contact-detail-teacher");
  ASSERT_TRUE(driver->tap(detail->contactNavModel->editButton));
  // A full second lets the panel finish opening before the picture is taken.
  driver->advance(1);
  EXPECT_TRUE(showsText("从本班移除"));
  screenshot("contact-detail-edit-panel");
}

TEST_F(ContactScreenshotsTest, ParentDetailSeenByAParent) {
  signInAs(25);
  // The parent is cut out of a student's entry to get the same fields as in the book; parent_id is
  // then added for this request's reply.
  Json mother = bookStudent("s1", "小明", "王小明", Json::array({bookParent("p1", "妈妈", "13900001234", "张丽")}))["parents"][0];
  mother["parent_id"] = "p1";
  answerBook("getParentPhoneBookWithStudent", mother);
  auto detail = std::make_shared<KLTParentsContactDetailController>();
  detail->classEntity = classOf("t1");
  detail->oid = "p1";
  detail->studentId = "s1";
  detail->studentName = "小明";
  push(detail);
  // The number comes with the reply, so the test waits for it. The mask keeps the first three and
  // last four digits: 13900001234 becomes 139****1234.
  ASSERT_TRUE(waitAdvancing([&] { return showsText("139****1234"); }));
  screenshot("contact-detail-parent-masked");
}

TEST_F(ContactScreenshotsTest, StudentDetailWithItsParents) {
  signInAs(75);
  KLTAppData::appData().setIsShownTipsMemberDetailEditor(true);
  answerBook("getStudentPhoneBook",
             {{"students", Json::array({bookStudent("s1", "小明", "王小明",
                                                    Json::array({bookParent("p1", "妈妈", "13900001234"),
                                                                 bookParent("p2", "爸爸", "13900005678")}))})}});
  answerBook("getStudentReviewInfo", {{"review_book_number", 4}});
  auto detail = std::make_shared<KLTStudentContactDetailController>();
  detail->classEntity = classOf();
  detail->oid = "s1";
  push(detail);
  // The review count comes from a second request. Waiting for the value 4 ensures that the picture
  // is not taken with the count still missing.
  ASSERT_TRUE(waitAdvancing([&] { return detail->contactViewModel->review_book_number.get() == 4; }));
  driver->advance(0.5);
  // The child's two names differ here, and the header shows both.
  EXPECT_TRUE(showsText("小明同学<王小明>"));
  screenshot("contact-detail-student");
}

TEST_F(ContactScreenshotsTest, ContactEditor) {
  signInAs(75);
  auto editor = std::make_shared<KLTContactDetailEditorController>();
  editor->classEntity = classOf();
  // A parent is edited, with the child passed in extParams; the relation field appears for this
  // kind of member.
  editor->userDictionary = Json{{"oid", "p1"}, {"identity_name", "妈妈"}, {"user_type", 25}};
  editor->extParams = Json{{"oid", "s1"}, {"student_name", "小明"}};
  push(editor);
  EXPECT_TRUE(showsText("与孩子的关系"));
  screenshot("contact-editor");
}

}  // namespace contactscreenshotstest
