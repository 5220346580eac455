// The typed routes by which one screen folder opens another's screens: every route has its screen once the folders
// are registered, a screen carries the values of its route, and a route nobody registered fails loudly.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "account/KLTFeedbackController.h"
#include "account/KLTAppHelperController.h"
#include "app/AppStartup.h"
#include "frame/KLTUserType.h"
#include "frame/ScreenRoutes.h"
#include "homework/KLTHomeworkViewController.h"
#include "members/KLTContactDetailController.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "platform/views/ViewController.h"
#include "store/KLTTopic.h"

namespace screen_routes_test {

TEST(ScreenRoutesTest, EveryRouteHasItsScreenOnceTheFoldersAreRegistered) {
  // The folders supply the screens, so this has to come before the table below, whose entries are
  // evaluated as soon as it is built.
  AppStartup::registerFolders();
  // hasScreen takes the route as a type, so the routes can't be looped over by name. The table
  // asks once for each type and keeps the answer beside the route's name.
  const struct {
    const char* route;
    bool registered;
  } cases[] = {
      {routes::HelpPage::kName, routes::hasScreen<routes::HelpPage>()},
      {routes::FeedbackChat::kName, routes::hasScreen<routes::FeedbackChat>()},
      {routes::ClassMembers::kName, routes::hasScreen<routes::ClassMembers>()},
      {routes::ContactDetail::kName, routes::hasScreen<routes::ContactDetail>()},
      {routes::ReviewNotebooks::kName, routes::hasScreen<routes::ReviewNotebooks>()},
      {routes::HomeworkViewer::kName, routes::hasScreen<routes::HomeworkViewer>()},
      {routes::TopicDetail::kName, routes::hasScreen<routes::TopicDetail>()},
      {routes::ExerciseBookChooser::kName, routes::hasScreen<routes::ExerciseBookChooser>()},
      {routes::ClassMessage::kName, routes::hasScreen<routes::ClassMessage>()},
      {routes::RoleSwitch::kName, routes::hasScreen<routes::RoleSwitch>()},
      {routes::UserNameOverlay::kName, routes::hasScreen<routes::UserNameOverlay>()},
      {routes::ClassInfo::kName, routes::hasScreen<routes::ClassInfo>()},
      {routes::ClassJoin::kName, routes::hasScreen<routes::ClassJoin>()},
      {routes::ClassCreate::kName, routes::hasScreen<routes::ClassCreate>()},
      {routes::MessageViewers::kName, routes::hasScreen<routes::MessageViewers>()},
      {routes::ConfirmInfo::kName, routes::hasScreen<routes::ConfirmInfo>()},
      {routes::UserConfirm::kName, routes::hasScreen<routes::UserConfirm>()},
      {routes::ClassCommentHistory::kName, routes::hasScreen<routes::ClassCommentHistory>()},
      {routes::NoticeReview::kName, routes::hasScreen<routes::NoticeReview>()},
      {routes::TopicCannotDo::kName, routes::hasScreen<routes::TopicCannotDo>()},
      {routes::AddToReviewNotebook::kName, routes::hasScreen<routes::AddToReviewNotebook>()},
  };
  // EXPECT and not ASSERT, so that one run names every route without a screen and not just the
  // first.
  for (const auto& c : cases) EXPECT_TRUE(c.registered) << c.route;
}

TEST(ScreenRoutesTest, TheScreenCarriesEveryValueOfItsRoute) {
  // Called here again so that the test also works when it is run alone; registering the folders
  // twice in one process has to be harmless.
  AppStartup::registerFolders();

  // The text fields each have a different value, so two that were swapped on the way to the screen
  // would be noticed.
  routes::HomeworkViewer homework;
  homework.userType = KLTUserTypeTeacher;
  homework.clazzId = "c1";
  homework.studentId = "s1";
  homework.studentName = "Lin";
  homework.homeworkId = "h1";
  homework.bookName = "Book";
  homework.messageId = "m1";
  homework.isPreview = true;
  homework.homeworkAttachment = foundation::Json{{"type", "homework"}};
  // routes::screen returns a general view controller. The cast checks that the route leads to the
  // expected class and gives access to its fields; for another class it yields null, and the
  // ASSERT stops the test before the pointer is used.
  auto viewer = std::dynamic_pointer_cast<KLTHomeworkViewController>(routes::screen(homework));
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->userType, KLTUserTypeTeacher);
  EXPECT_EQ(viewer->clazz_id, "c1");
  EXPECT_EQ(viewer->student_id, "s1");
  EXPECT_EQ(viewer->student_name, "Lin");
  EXPECT_EQ(viewer->homework_id, "h1");
  EXPECT_EQ(viewer->book_name, "Book");
  EXPECT_EQ(viewer->message_id, "m1");
  EXPECT_TRUE(viewer->isPreview);
  EXPECT_EQ(viewer->homeworkattachment, homework.homeworkAttachment);

  // The braces fill the route by position: class, user, student. Three different values show that
  // the order is kept.
  auto detail = std::dynamic_pointer_cast<KLTContactDetailController>(
      routes::screen(routes::ContactDetail{"c1", "u1", "s1"}));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->classId, "c1");
  EXPECT_EQ(detail->userId, "u1");
  EXPECT_EQ(detail->studentId, "s1");

  routes::FeedbackChat chat;
  // The origin of the chat is one of the route's own constants, and the screen must hand back the
  // same one.
  chat.from = routes::FeedbackChat::kFromHomeworkTopic;
  chat.classId = "c1";
  chat.defaultContent = "hello";
  chat.backgroundContent = "page";
  auto feedback = std::dynamic_pointer_cast<KLTFeedbackController>(routes::screen(chat));
  ASSERT_TRUE(feedback);
  EXPECT_EQ(feedback->from, routes::FeedbackChat::kFromHomeworkTopic);
  EXPECT_EQ(feedback->classId, "c1");
  EXPECT_EQ(feedback->defaultContent, "hello");
  EXPECT_EQ(feedback->backgroundContent, "page");

  routes::AddToReviewNotebook filing;
  filing.studentId = "s1";
  filing.studentName = "Lin";
  filing.bookName = "Book";
  filing.homeworkId = "h1";
  filing.messageId = "m1";
  filing.classId = "c1";
  filing.subjectLabel = "Maths";
  filing.topicId = "t1";
  filing.topicTitle = "Topic";
  // An empty record is enough, as the check below compares pointers: the screen has to hold this
  // very object, not an equal one.
  filing.topic = std::make_shared<KLTTopicRecord>();
  // The screen refers to its opener only weakly, as the lock() below shows, so this local pointer
  // is what keeps the opener alive until the comparison.
  auto opener = std::make_shared<views::ViewController>();
  filing.from = opener;
  auto flow = std::dynamic_pointer_cast<KLTReviewNoteAddController>(routes::screen(filing));
  ASSERT_TRUE(flow);
  // The step isn't a value of the route; a flow opened this way starts with the choice of the
  // notebook.
  EXPECT_EQ(flow->step, KLTReviewAddStepChooseNotebook);
  EXPECT_EQ(flow->student_id, "s1");
  EXPECT_EQ(flow->student_name, "Lin");
  EXPECT_EQ(flow->book_name, "Book");
  EXPECT_EQ(flow->homework_id, "h1");
  EXPECT_EQ(flow->message_id, "m1");
  EXPECT_EQ(flow->clazz_id, "c1");
  EXPECT_EQ(flow->subject_label, "Maths");
  EXPECT_EQ(flow->topic_id, "t1");
  EXPECT_EQ(flow->topic_title, "Topic");
  EXPECT_EQ(flow->topicData, filing.topic);
  EXPECT_EQ(flow->fromController.lock(), opener);

  // The page type is the route's only value here and decides which help page the screen is for.
  auto help = std::dynamic_pointer_cast<KLTAppHelperController>(
      routes::screen(routes::HelpPage{KLTHelpPageTypeMemberNavigation}));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->type, KLTHelpPageTypeMemberNavigation);
}

// A name is all that a route needs for this test. The code compiles without a registered screen,
// because the lookup happens at run time.
struct NobodysRoute {
  static constexpr char kName[] = "NobodysRoute";
};

TEST(ScreenRoutesTest, ARouteNobodyRegisteredThrowsNamingIt) {
  try {
    // The call has to throw; if it returns, the next line reports that. An exception that isn't a
    // std::logic_error passes the catch below and fails the test as well.
    routes::screen(NobodysRoute{});
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& error) {
    // The message must contain the route's name, so that a forgotten registration can be found
    // from the error text alone.
    EXPECT_NE(std::string(error.what()).find("NobodysRoute"), std::string::npos) << error.what();
  }
}

}  // namespace screen_routes_test
