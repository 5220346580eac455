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
#include "platform/views/ViewController.h"

namespace screen_routes_test {

TEST(ScreenRoutesTest, EveryRouteHasItsScreenOnceTheFoldersAreRegistered) {
  AppStartup::registerFolders();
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
  };
  for (const auto& c : cases) EXPECT_TRUE(c.registered) << c.route;
}

TEST(ScreenRoutesTest, TheScreenCarriesEveryValueOfItsRoute) {
  AppStartup::registerFolders();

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

  auto detail = std::dynamic_pointer_cast<KLTContactDetailController>(
      routes::screen(routes::ContactDetail{"c1", "u1", "s1"}));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->classId, "c1");
  EXPECT_EQ(detail->userId, "u1");
  EXPECT_EQ(detail->studentId, "s1");

  routes::FeedbackChat chat;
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

  auto help = std::dynamic_pointer_cast<KLTAppHelperController>(
      routes::screen(routes::HelpPage{KLTHelpPageTypeMemberNavigation}));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->type, KLTHelpPageTypeMemberNavigation);
}

struct NobodysRoute {
  static constexpr char kName[] = "NobodysRoute";
};

TEST(ScreenRoutesTest, ARouteNobodyRegisteredThrowsNamingIt) {
  try {
    routes::screen(NobodysRoute{});
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find("NobodysRoute"), std::string::npos) << error.what();
  }
}

}  // namespace screen_routes_test
