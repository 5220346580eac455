// The teacher home: the class list request, rows in the server's order with their text, time and badge, taps
// that clear the count and open the class, rows following their read state, the welcome page and its buttons, the
// reload notification, failures, and the number badge.
#include "tests/home/HomeFixture.h"

#include "frame/DateHelpers.h"
#include "classes/KLTClassCreateControllerV3.h"
#include "classes/KLTClassJoinController.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/views/NavigationController.h"
#include "store/KLTMessage.h"
#include "timeline/KLTMessageController.h"

namespace hometest {
namespace teacherhometest {

class TeacherHomeTest : public HomeTest {
 protected:
  std::shared_ptr<KLTTeacherHomeViewModel> teacher() const { return content()->teacherViewModel(); }
  std::vector<std::shared_ptr<KLTHomeClassCell>> rows() const { return onScreen<KLTHomeClassCell>(); }
  KLTReadEntityPtr readOf(const std::string& clazzId) const {
    return KLTReadEntity::findOrInsertByUserId(std::string("u1"), clazzId);
  }
  void setRead(const std::string& clazzId, const Json& values) {
    auto read = readOf(clazzId);
    read->updateSync([&] { read->setValuesForKeysWithDictionary(values); });
    driver->advance(0.1);
  }
  // The badge a row shows: "" none, "dot", or its text; with its centre in the cell.
  std::string badgeOf(const KLTHomeClassCell& cell, views::Point* centre = nullptr) const {
    if (!cell.labBadge || !cell.labBadge->superview()) return "";
    const auto f = cell.labBadge->frame();
    if (centre) *centre = {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    return cell.labBadge->type() == KPBadgeTypeDot ? "dot" : cell.labBadge->text();
  }
};

TEST_F(TeacherHomeTest, SignInAsksForTheClassesAndShowsThemInTheServersOrder) {
  signInTeacher(Json::array({clazz("c2", "二班"), clazz("c1", "一班", 0), clazz("c3", "三班")}));
  ASSERT_EQ(classListRequests(), 1u);
  EXPECT_EQ(lastRequestTo("getCurrentUserClassList", "KLTClassService")->queryItem("user_type"), "75");
  auto shown = rows();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0]->labName->text(), "二班");
  EXPECT_EQ(shown[1]->labName->text(), "一班");
  EXPECT_EQ(shown[2]->labName->text(), "三班");
  // No message yet: the creation time, none for a creation time of 0.
  EXPECT_EQ(shown[0]->labContent->text(), "还没有消息");
  EXPECT_EQ(shown[0]->labTime->text(), KLTTimeDisplay::displayTimeOrDate(1420070400));
  EXPECT_EQ(shown[1]->labTime->text(), "");
  shot("home-teacher-list");

  // The latest message and its time replace them; the row follows its read state.
  setRead("c2", Json{{"latest_message_content", "明天春游"}, {"latest_message_time", 1430000000000.0},
                     {"unread_message_count", 1}});
  shown = rows();
  EXPECT_EQ(shown[0]->labContent->text(), "明天春游");
  EXPECT_EQ(shown[0]->labTime->text(), KLTTimeDisplay::displayTimeOrDate(1430000000));
  EXPECT_EQ(badgeOf(*shown[0]), "1");
}

// The badge sits just after the class name, never over it: a long name is cut before the badge.
TEST_F(TeacherHomeTest, BadgesFollowTheUnreadMessagesAndCommentsOfTheTeacherOnly) {
  struct Case {
    const char* name;
    std::int64_t messages, comments;
    const char* badge;
    double centreY;
    views::Size size;
  };
  const Case cases[] = {{"一班", 0, 0, "", 0, {}},
                        {"一班", 0, 2, "dot", 15, {8, 8}},
                        {"一班", 3, 0, "3", 14, {15, 15}},
                        {"三年级二班", 12, 1, "N", 14, {15, 15}},
                        {"实验小学三年级二班家长与老师交流群第一分群", 5, 0, "5", 14, {15, 15}},
                        {"一班", 0, 0, "", 0, {}}};
  signInTeacher(Json::array({clazz("c1", cases[0].name)}));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.messages) + "/" + std::to_string(c.comments));
    container->get<KLTClass>()->teacherClasses()->front()->setValueForKey("clazz_name", c.name);
    setRead("c1", Json{{"unread_message_count", c.messages}, {"unread_comment_count", c.comments}});
    auto cell = rows().at(0);
    cell->layoutIfNeeded();
    views::Point centre;
    EXPECT_EQ(badgeOf(*cell, &centre), c.badge);
    if (!*c.badge) continue;
    EXPECT_EQ(centre.y, c.centreY);
    EXPECT_EQ(cell->labBadge->frame().size.height, c.size.height);
    if (*c.badge == 'd') {
      EXPECT_EQ(cell->labBadge->frame().size.width, 8);
    }
    // The name's drawn text ends before the badge starts, and the badge follows it closely.
    const auto& name = *cell->labName;
    const auto text = name.layoutForSize(name.bounds().size, name.numberOfLines())->usedRect();
    const double textEnd = name.frame().x() + text.maxX();
    const double badgeStart = cell->labBadge->frame().x();
    EXPECT_LE(textEnd, badgeStart);
    EXPECT_LE(badgeStart - textEnd, 6);
    if (c.messages == 12) shot("home-teacher-badge");
  }
}

TEST_F(TeacherHomeTest, ATapClearsTheUnreadMessagesAndOpensTheClass) {
  signInTeacher(Json::array({clazz("c1", "一班"), clazz("c2", "二班")}));
  setRead("c2", Json{{"unread_message_count", 4}, {"unread_comment_count", 1}});
  ASSERT_TRUE(driver->tapText("二班"));
  driver->advance(1);
  EXPECT_EQ(readOf("c2")->unread_message_count(), 0);
  auto screen = topAs<KLTMessageController>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->classEntity()->oid(), "c2");
  nav->popToRootViewController(false);
  driver->advance(1);
  // Comments still wait: the badge became a dot.
  EXPECT_EQ(badgeOf(*rows().at(1)), "dot");
}

TEST_F(TeacherHomeTest, WelcomePageWithNameOrPhoneFollowsRenamesAndOpensTheFlows) {
  signInTeacher(Json::array(), "");
  EXPECT_TRUE(showsText("13800000000，欢迎来到班级"));
  setStoredName("李老师");
  EXPECT_TRUE(showsText("李老师，欢迎来到班级"));
  shot("home-teacher-welcome");
  device::Analytics::shared().reset();
  ASSERT_TRUE(driver->tap(teacher()->emptyView()->btnJoin));
  driver->advance(1);
  auto join = topAs<KLTClassJoinController>();
  ASSERT_TRUE(join);
  EXPECT_EQ(join->step, 2);
  nav->popToRootViewController(false);
  driver->advance(1);
  ASSERT_TRUE(driver->tap(teacher()->emptyView()->btnCreate));
  driver->advance(1);
  auto create = topAs<KLTClassCreateControllerV3>();
  ASSERT_TRUE(create);
  EXPECT_EQ(create->step, 2u);
  EXPECT_EQ(events(), (std::vector<std::string>{"Tnew-joinclass", "Tnew-createclass"}));
}

TEST_F(TeacherHomeTest, ReloadsOnTheNotificationOnlyWhileShownAndKeepsTheListOnFailure) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  // A failure shows its toast and keeps the list.
  answerClasses(Json::array(), 601);
  foundation::NotificationCenter::defaultCenter().post(KLTReloadClassesNotification);
  // The request reaching the server is not yet its failure reaching the screen: the reply is awaited too.
  waitUntil([&] { return classListRequests() == 2; });
  settleRequests();
  driver->advance(0.2);
  EXPECT_TRUE(showsText("服务器出错了，请稍后再试"));
  EXPECT_TRUE(showsText("一班"));
  driver->advance(2);
  // An empty list brings the welcome page back.
  answerClasses(Json::array());
  foundation::NotificationCenter::defaultCenter().post(KLTReloadClassesNotification);
  settleRequests();
  EXPECT_EQ(classListRequests(), 3u);
  EXPECT_FALSE(showsText("一班"));
  EXPECT_TRUE(showsText("王老师，欢迎来到班级"));
  // Hidden (another role), the teacher home no longer reloads.
  answerChildren(Json::array());
  setStoredRole(25);
  settleRequests();
  foundation::NotificationCenter::defaultCenter().post(KLTReloadClassesNotification);
  settleRequests();
  EXPECT_EQ(classListRequests(), 3u);
}

TEST_F(TeacherHomeTest, WithoutASessionTheHomeGoesToItsRootAndAsksNothing) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  auto model = teacher();
  me->logout();
  driver->advance(1);
  push(std::make_shared<KLTBaseViewController>());
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  model->loadClasses();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(classListRequests(), 1u);
}

TEST_F(TeacherHomeTest, LoadMessageAsksForTheClassesMessagesSinceTheNewestStoredOneAndStoresTheReply) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  answer("get_clazz_messages", Json{{"messages", Json::array()}}, 200, "KLTMessageService");
  auto classes = container->get<KLTClass>()->teacherClasses();
  // The row that showed asked for its class's messages already; the count starts here.
  const auto before = requestsTo("get_clazz_messages", "KLTMessageService");
  teacher()->loadMessage(classes->front());
  settleRequests();
  const auto* request = lastRequestTo("get_clazz_messages", "KLTMessageService");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->queryItem("clazz_ids"), "c1");
  EXPECT_EQ(request->queryItem("user_type"), "75");
  EXPECT_FALSE(request->queryItem("begin_message_time"));  // nothing stored yet
  EXPECT_TRUE(request->queryItem("end_message_time"));
  // With a stored message, from its time on (milliseconds); the reply's message is stored.
  ASSERT_TRUE(KLTMessage::receiveMessage(
      Json{{"oid", "m1"}, {"clazz_id", "c1"}, {"created_at", 1500000000123}, {"content", "早上好"}}));
  answer("get_clazz_messages",
         Json{{"messages", Json::array({Json{{"oid", "m2"}, {"clazz_id", "c1"}, {"created_at", 1500000100000},
                                              {"content", "明天春游"}, {"send_user_id", "t2"},
                                              {"send_user_name", "周建国"}, {"confirm_status", 0},
                                              {"message_show_type", 10}}})}},
         200, "KLTMessageService");
  teacher()->loadMessage(classes->front());
  settleRequests();
  EXPECT_EQ(requestsTo("get_clazz_messages", "KLTMessageService"), before + 2);
  request = lastRequestTo("get_clazz_messages", "KLTMessageService");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->queryItem("begin_message_time"), "1500000000123");
  EXPECT_EQ(request->queryItem("clazz_ids"), "c1");
  auto latest = KLTMessage::latestMessage(std::string("c1"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->oid(), "m2");
  EXPECT_EQ(latest->content(), "明天春游");
}

TEST_F(TeacherHomeTest, TheNumberBadgeShowsOneToNineThenN) {
  KLTBadgeView badge(views::Rect{0, 0, 20, 20});
  const std::pair<std::int32_t, const char*> cases[] = {{0, nullptr}, {-2, nullptr}, {1, "1"}, {9, "9"}, {10, "N"},
                                                        {99, "N"}};
  for (const auto& [num, text] : cases) {
    SCOPED_TRACE(num);
    badge.setBadgeNum(num);
    EXPECT_EQ(badge.isHidden(), text == nullptr);
    if (text) {
      EXPECT_EQ(badge.labNum->text(), text);
    }
  }
}

}  // namespace teacherhometest
}  // namespace hometest
