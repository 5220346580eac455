// What the home screens ask of the sandbox: the teacher's classes, the parent's children with their classes, the
// activities of each role with whole page and picture addresses the service itself serves, and a class's messages since a
// time.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace homeoperationstest {

using HomeOperationsTest = SandboxFixture;

TEST_F(HomeOperationsTest, TheTeacherListsTheClassesAndTheParentTheChildrenWithTheirClasses) {
  auto classes = api("GET", "getCurrentUserClassList", {{"user_type", "75"}}, sessionOf(kTeacher));
  ASSERT_EQ(classes.status, 200) << classes.raw;
  std::vector<std::string> names;
  for (const auto& c : classes.body["clazzs"]) names.push_back(c.value("clazz_name", ""));
  // The order of the reply is not under test. The sort goes by UTF-8 bytes, 三 (E4...) before 四
  // (E5...), and the expected list has to be written in that order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"三年级二班", "四年级一班"}));

  auto children = api("GET", "getStudentNum", {{"user_type", "25"}}, sessionOf(kParent));
  ASSERT_EQ(children.status, 200) << children.raw;
  ASSERT_FALSE(children.body["students"].empty());
  std::size_t inClasses = 0;
  // Adds 1 for a child with a non-empty clazzs and 0 where it is missing or empty; a child without
  // a class is allowed as long as one child has some.
  for (const auto& child : children.body["students"]) inClasses += !child.value("clazzs", Json::array()).empty();
  EXPECT_GE(inClasses, 1u);
  EXPECT_EQ(api("GET", "getCurrentUserClassList", {{"user_type", "75"}}).status, 401);
}

TEST_F(HomeOperationsTest, ActivitiesFollowTheRoleAndTheirPagesAreServed) {
  struct Case {
    std::string phone, role;
    std::vector<std::string> titles;
    std::string first;  // the app's activities page shows the first one listed
  };
  // The two kParent rows use one account under two roles, so it is user_type that makes the lists
  // differ: "25" adds 家长开放日 and puts it first, "0" leaves just the shared activity.
  const Case cases[] = {{kTeacher, "75", {"亲子阅读打卡", "优秀班主任分享会"}, "亲子阅读打卡"},
                        {kParent, "25", {"亲子阅读打卡", "家长开放日"}, "家长开放日"},
                        {kParent, "0", {"亲子阅读打卡"}, "亲子阅读打卡"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    auto reply = api("GET", "get_activities", {{"user_type", c.role}}, sessionOf(c.phone));
    ASSERT_EQ(reply.status, 200) << reply.raw;
    std::vector<std::string> titles;
    for (const auto& a : reply.body["activities"]) {
      titles.push_back(a.value("title", ""));
      const std::string page = a.value("url", "");
      // rfind(x, 0) == 0 is a prefix test: the address has to begin with the service's root, which
      // substr then cuts off because request() is given the path below it.
      ASSERT_EQ(page.rfind(url(""), 0), 0u) << page;
      EXPECT_EQ(request("GET", page.substr(url("").size()) + "?sessionId=x").status, 200);
      // The card's picture is a whole address of a picture the service serves.
      const std::string picture = a.value("img", "");
      ASSERT_EQ(picture.rfind(url(""), 0), 0u) << picture;
      EXPECT_EQ(request("GET", picture.substr(url("").size())).status, 200);
    }
    // front() on an empty vector is undefined, hence the assertion; the first title is compared
    // before the sort loses the served order.
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), c.first);
    std::sort(titles.begin(), titles.end());
    auto expected = c.titles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);
  }
  EXPECT_EQ(api("GET", "get_activities", {}, sessionOf(kTeacher)).status, 400);
}

TEST_F(HomeOperationsTest, ClassMessagesSinceATime) {
  const std::string teacher = sessionOf(kTeacher);
  auto classes = api("GET", "getCurrentUserClassList", {{"user_type", "75"}}, teacher).body["clazzs"];
  ASSERT_FALSE(classes.empty());
  const std::string classId = classes[0].value("oid", "");
  auto all = api("GET", "get_clazz_messages", {{"clazz_ids", classId}, {"user_type", "75"}}, teacher);
  ASSERT_EQ(all.status, 200) << all.raw;
  const auto& messages = all.body["messages"];
  ASSERT_GE(messages.size(), 2u);
  // The maximum is taken over the whole list, so no order of messages is assumed. The 64-bit
  // default makes value() return std::int64_t, as std::max needs two arguments of one type.
  std::int64_t newest = 0;
  for (const auto& m : messages) newest = std::max(newest, m.value("created_at", std::int64_t{0}));
  auto since = api("GET", "get_clazz_messages",
                   {{"clazz_ids", classId}, {"user_type", "75"}, {"begin_message_time", std::to_string(newest)}},
                   teacher);
  ASSERT_EQ(since.status, 200) << since.raw;
  // Strictly fewer holds whether or not a message at exactly the begin time is included: of 3
  // messages with different times, 1 or 0 would come back.
  EXPECT_LT(since.body["messages"].size(), messages.size());
}

}  // namespace homeoperationstest
}  // namespace sandboxtest
